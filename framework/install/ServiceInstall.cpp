/*
 * Connects the framework's start and exit sequence to the services behind it. Small adapters with
 * process-wide lifetime turn the framework's calls into calls on the service singletons, and one
 * of them builds and owns the management connection. InstallFrameworkServices stores the setup in
 * the adapters that need it and then places their addresses in the configuration object and in the
 * application's slots. Nothing is started at that point: settings and the program's identity are
 * read when the framework calls Start or Init, so installation has to come first.
 */
#include "framework/install/ServiceInstall.h"

#include <arpa/inet.h>

#include <memory>

#include "framework/FrameworkServices.h"
#include "framework/config/Configuration.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/management/ConfigurationServerConnection.h"
#include "framework/management/PhysicalStoreReg.h"
#include "framework/management/VersionServer.h"
#include "framework/queue/MQSender.h"
#include "framework/services/EventAnalysis.h"
#include "framework/services/ItemOperations.h"
#include "framework/services/Mail.h"
#include "framework/services/PortalService.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Ng {

namespace {

// The node's management network, started by the configuration's start
// (only when the framework connects to the management service) and stopped
// by its stop. The connection is built at the start, when the program's
// identity and the configuration kind are known.
class CServerConnectionService final : public Configuration::IConfigurationServerConnection {
 public:
  // Keeps a pointer to the application, which must outlive this service, and a copy of the setup.
  // A connection already running is not touched; new values take effect at the next Start.
  void Setup(CFrameworkApplication& application, const SServiceSetup& setup) {
    application_ = &application;
    setup_ = setup;
  }

  // Fails without a prior Setup, on a listen address that cannot be parsed, or when the connection
  // does not start. A missing initial configuration is just logged and the start still succeeds.
  bool Start() override {
    using Configuration::CConfigurationServerConnection;
    if (application_ == nullptr) return false;
    const SFrameworkIdentity identity = application_->GetIdentity();
    CConfigurationServerConnection::SSettings settings;
    settings.identity = {Configuration::CConfiguration::GetInstance().GetKind(), identity.computerName,
                         identity.applicationName, identity.instanceText, identity.versionText};
    settings.serverAddress = setup_.managementServerAddress;
    settings.serverName = setup_.managementServerName;
    settings.dnsServer = setup_.managementDnsServer;
    settings.root = setup_.managementRoot;
    settings.listen = !setup_.managementListenAddress.empty();
    if (settings.listen) {
      in_addr parsed{};
      // inet_pton answers 1 for a valid dotted address, so host names and malformed text end the
      // start here, before an existing connection is touched.
      if (inet_pton(AF_INET, setup_.managementListenAddress.c_str(), &parsed) != 1) {
        ZORV_LOG("Configuration-server connection: the listen address \"%s\" is no address",
                 setup_.managementListenAddress.c_str());
        return false;
      }
      settings.listenAddress = ntohl(parsed.s_addr);
    }
    // Ends a connection left from an earlier start, so that two never run side by side.
    Stop();
    auto connection = std::make_unique<CConfigurationServerConnection>(settings);
    {
      CFrameworkLock lock;
      // The push service gets the handler before the connection starts. Moving the unique_ptr
      // afterwards leaves the connection at the same address, so the pointer stays valid.
      Configuration::CPushService::GetInstance().SetManagementRegistrations(&connection->Handler());
      connection_ = std::move(connection);
    }
    // Starts outside the lock scope above. After a failure connection_ stays set, and the next
    // Stop or Start clears it away.
    if (!connection_->Start()) {
      ZORV_LOG("Configuration-server connection: %s", connection_->GetErrorText().c_str());
      return false;
    }
    // Waiting makes sense only with a node above: a root, or a node with neither address nor name,
    // would sit out the whole wait for nothing.
    const bool hasUpstream = !settings.serverAddress.empty() || !settings.serverName.empty();
    if (!settings.root && hasUpstream && !connection_->WaitForInitialConfiguration(setup_.initialConfigurationWaitMs)) {
      ZORV_LOG("Configuration-server connection: no initial configuration within %u ms, the start goes on without it",
               setup_.initialConfigurationWaitMs);
    }
    return true;
  }

  // Called by the configuration's stop (under the framework lock at the
  // framework's exit, without it at process exit).
  void Stop() override {
    std::unique_ptr<Configuration::CConfigurationServerConnection> connection;
    {
      CFrameworkLock lock;
      // Taking the pointer out under the lock makes a repeated or concurrent Stop find nothing and
      // return.
      if (!connection_) return;
      // The push service must let go of the handler before the connection that owns it is
      // destroyed, or it would keep a dangling pointer.
      Configuration::CPushService::GetInstance().SetManagementRegistrations(nullptr);
      connection = std::move(connection_);
    }
    connection->Stop();
    // Its links' reports take the framework lock: they must be able to run
    // out while it goes.
    CFrameworkUnlock unlock;
    // The explicit reset matters: at the end of the function the unlock, declared later, would be
    // undone first, and the connection would then be destroyed with the lock taken again.
    connection.reset();
  }

 private:
  CFrameworkApplication* application_ = nullptr;
  SServiceSetup setup_;
  std::unique_ptr<Configuration::CConfigurationServerConnection> connection_;  // changed under the framework lock
};

// The version check: the client configured with who this program is.
class CVersionServerService final : public IVersionServerService {
 public:
  void Setup(CFrameworkApplication& application, const SServiceSetup& setup) {
    application_ = &application;
    setup_ = setup;
  }
  // Relies on Setup having set application_. The settings go to the client before its start, so it
  // has the server and the program's identity from the beginning.
  void Init() override {
    using VersionServer::_Private::CVersionServer;
    const SFrameworkIdentity identity = application_->GetIdentity();
    CVersionServer::SSettings settings;
    settings.hostName = setup_.versionServerHost;
    settings.port = setup_.versionServerPort;
    settings.dnsServer = setup_.versionServerDnsServer;
    settings.applicationName = identity.applicationName;
    settings.instanceText = identity.instanceText;
    settings.computerName = identity.computerName;
    settings.majorVersion = static_cast<int32_t>(identity.major);
    settings.minorVersion = static_cast<int32_t>(identity.minor);
    settings.buildVersion = static_cast<int32_t>(identity.build);
    settings.osSpecificInfo = application_->Options().versionCheckText;
    CVersionServer& client = CVersionServer::GetVersionServer();
    client.Configure(settings);
    client.Start();
  }
  // Blocks in the client until it has a result, then hands that result on as a plain number.
  void WaitForVerdict(uint32_t& verdict) override {
    verdict = static_cast<uint32_t>(VersionServer::_Private::CVersionServer::GetVersionServer().WaitForResult());
  }
  void Exit() override { VersionServer::_Private::CVersionServer::GetVersionServer().Stop(); }

 private:
  CFrameworkApplication* application_ = nullptr;
  SServiceSetup setup_;
};

// Init has nothing to prepare; the singleton does its work from Start, and the framework's Exit
// becomes its Stop.
class CItemOperationsService final : public IFrameworkService {
 public:
  bool Init() override { return true; }
  bool Start() override { return ItemOperations::CItemOperations::Instance().Start(); }
  void Exit() override { ItemOperations::CItemOperations::Instance().Stop(); }
};

class CEventAnalysisService final : public IFrameworkService {
 public:
  bool Init() override { return true; }
  bool Start() override { return EventAnalysis::_Private::CEventAnalysis::Instance().Start(); }
  void Exit() override { EventAnalysis::_Private::CEventAnalysis::Instance().Stop(); }
};

class CMessageQueueSenderService final : public IMessageQueueSenderService {
 public:
  void Setup(const SServiceSetup& setup) { runtime_ = setup.queueRuntime; }
  void Init() override {
    // The run time is set before the start, so the sender has it from its first moment.
    Sender().SetRuntime(runtime_);
    Sender().Start();
  }
  // The stop is split into begin, wait and end, which lets the framework place each part at its
  // own point of the exit; the steps must run in this order.
  void ExitStep1() override { Sender().StopBegin(); }
  void ExitStep2() override { Sender().StopWait(); }
  void ExitStep3() override { Sender().StopEnd(); }

 private:
  static Connections::MQ::_Private::CMQSender& Sender() { return Connections::MQ::_Private::CMQSender::Instance(); }
  Connections::MQ::IMQRuntime* runtime_ = nullptr;
};

}  // namespace

// The adapters are function-level statics, so a second call reuses the same objects and addresses
// and replaces just the setup they hold.
void InstallFrameworkServices(CFrameworkApplication& application, const SServiceSetup& setup) {
  // The configuration object keeps these two to the end of the process (its
  // destructor stops them): they are never destroyed.
  static CServerConnectionService& serverConnection = *new CServerConnectionService;
  static Configuration::CPhysicalStoreReg& registryStore = *new Configuration::CPhysicalStoreReg;
  static CVersionServerService versionServer;
  static CItemOperationsService itemOperations;
  static CEventAnalysisService eventAnalysis;
  static CMessageQueueSenderService messageQueueSender;

  // Each setup is stored before the adapter is handed out below, so no caller can reach one that
  // is still unconfigured.
  serverConnection.Setup(application, setup);
  versionServer.Setup(application, setup);
  messageQueueSender.Setup(setup);
  Configuration::CConfiguration::GetInstance().SetServerConnection(&serverConnection);
  Configuration::CConfiguration::GetInstance().SetRegistryStore(&registryStore);

  SFrameworkServices& services = application.Services();
  // The slots hold plain pointers and own nothing; the statics above live until the process ends.
  services.versionServer = &versionServer;
  services.itemOperations = &itemOperations;
  services.eventAnalysis = &eventAnalysis;
  services.messageQueueSender = &messageQueueSender;
  // The framework's exit drains the portals' sessions, then ends the mail
  // requests still outstanding and destroys the portals.
  services.portals = &PortalV2::_Private::CPortalList::GetInstance();
  // Like the portal list, the mail singleton fits its slot directly and needs no adapter.
  services.mail = &Mail::_Private::CMail::Instance();
}

}  // namespace Zorv::Ng
