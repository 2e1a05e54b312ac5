/*
 * Forwards the facade's calls to a private object that wires the VTP layer together and relays the
 * transport's events to the application. Init installs the trace sink, then brings up the timers,
 * the connector, the optional hooks and last the transport, which receives the private object as
 * its event interface. SetParts has to run before Init, which reads the parts. Exit begins with
 * the transport and ends with the timers.
 */
#include "vtp/facade/Vtp.h"

#include "framework/trace/Trace.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/VtpSettings.h"
#include "vtp/VtpTrace.h"
#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp {

const char* GetApplicationTypeName(uint32_t type) {
  switch (type) {
    case 1: return "Pellaro";
    case 2: return "Quintaro";
    case 3: return "Brevant";
    case 4: return "Lumaro";
    case 5: return "Costiva";
    case 6: return "Ferrano";
    case 7: return "Calvanet";
    case 100: return "QuintaroTest";
    default: return "Unknown";
  }
}

class CVtp::CPrivate final : public IVtpSslTransport {
 public:
  SVtpParts parts;

  // Resolved again at every call, as are the two below: parts replaced between Init and Exit would
  // make Exit act on other objects than Init started.
  win32::CApplicationTimers& Timers() {
    return parts.timers != nullptr ? *parts.timers : win32::CApplicationTimers::GetInstance();
  }
  win32::CSslConnector& Connector() {
    return parts.connector != nullptr ? *parts.connector : win32::CSslConnector::GetInstance();
  }
  CVtpSslTransport& Transport() {
    return parts.transport != nullptr ? *parts.transport : CVtpSslTransport::GetInstance();
  }

  bool Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, uint32_t major, uint32_t minor,
            uint32_t build, const std::string& description, const std::string& applicationName,
            const std::string& applicationVersion, IVtp* vtp, IVtpStorage* storage, IVtpTrace* trace) {
    // Comes first so that the operation line below already reaches the new sink; a null trace
    // turns the layer's tracing off.
    CVtpTrace::GetInstance().SetTrace(trace);
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::Init");
    vtp_ = vtp;
    storage_ = storage;
    // From here on, a failing return has to exit the timers again.
    Timers().Init(lock);
    // A copy: the default trust anchor is filled in here while parts keeps its empty caFile, so a
    // later Init asks TrustAnchorFile again.
    win32::SSslConnectorSettings connectorSettings = parts.connectorSettings;
    if (connectorSettings.caFile.empty()) connectorSettings.caFile = TrustAnchorFile();
    if (!Connector().Init(lock, connectorSettings)) {
      Timers().Exit();
      return false;
    }
    if (parts.startUtcTime) parts.startUtcTime();
    // A missing hook counts as success; only one that returns false stops Init.
    if (parts.initConfiguration && !parts.initConfiguration(lock, storage)) {
      Timers().Exit();
      return false;
    }
    VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::GetInstance().SetConfiguration(parts.configuration);
    if (parts.initBrowserProxy) parts.initBrowserProxy(lock, parts.configuration);

    SClientIdentity identity;
    identity.majorVersion = static_cast<int32_t>(major);
    identity.minorVersion = static_cast<int32_t>(minor);
    identity.build = static_cast<int32_t>(build);
    identity.description = description;
    if (parts.deviceInfo) parts.deviceInfo(identity.deviceModel, identity.deviceVersion);
    identity.applicationType = GetApplicationTypeName(kApplicationType);
    identity.applicationName = applicationName;
    identity.applicationVersion = applicationVersion;
    identity.platform = 1;
    SOsAdaptors adaptors;
    // Timers and connector are resolved to real objects; the adaptors below are passed as the
    // parts hold them, null included.
    adaptors.timers = &Timers();
    adaptors.connector = &Connector();
    adaptors.configuration = parts.configuration;
    adaptors.utcTime = parts.utcTime;
    adaptors.dns = parts.dns;
    adaptors.webRequest = parts.webRequest;
    adaptors.retrievers = parts.retrievers;
    if (Transport().Init(this, identity, adaptors)) return true;
    // The time query keeps running: only these steps are undone.
    Transport().Exit();
    if (parts.exitBrowserProxy) parts.exitBrowserProxy();
    Timers().Exit();
    return false;
  }

  void Start() {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::Start");
    // Keep trying proxies however often probing fails.
    Transport().Start(true);
  }
  void Cancel() {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::Cancel");
    Transport().Cancel();
  }
  void Exit() {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::Exit");
    // The transport was given the timers as an adaptor, so it exits before them. vtp_ stays set,
    // so an event raised during this exit still reaches the application.
    Transport().Exit();
    if (parts.exitBrowserProxy) parts.exitBrowserProxy();
    if (parts.cancelUtcTime) parts.cancelUtcTime();
    Timers().Exit();
  }

  // IVtpSslTransport
  void IVtpSslTransport_Up(int32_t delay) override {
    // Lives until the application's callback returns, so VTP operations started inside the
    // callback are traced indented under this event.
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSslTransport_Up");
    if (vtp_ != nullptr) vtp_->IVtp_TransportUp(delay);
  }
  void IVtpSslTransport_Down() override {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSslTransport_Down");
    if (vtp_ != nullptr) vtp_->IVtp_TransportDown();
  }
  void IVtpSslTransport_Failed(const std::string& reason) override {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSslTransport_Failed");
    if (vtp_ != nullptr) vtp_->IVtp_TransportNotPossible(reason);
  }
  void IVtpSslTransport_NewPreferredWan(int32_t value) override {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSslTransport_NewPreferredWan");
    if (vtp_ != nullptr) vtp_->IVtp_PreferredWanToUseDetermined(value);
  }
  void IVtpSllTransport_StopRequest() override {
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSllTransport_StopRequest");
    if (vtp_ != nullptr) vtp_->IVtp_StopRequest();
  }
  void IVtpSslTransport_ProbeFailed() override {
    // The event ends here: IVtp has no counterpart to pass it to.
    CVtpTraceOperation operation("Vtp::CVtp::CPrivate::IVtpSslTransport_ProbeFailed");
  }
  void IVtpSslTransport_Error(const std::string& text) override {
    if (vtp_ != nullptr) vtp_->IVtp_Error(text);
  }

 private:
  // Not owned. While it is null, the relays above drop their events.
  IVtp* vtp_ = nullptr;
  IVtpStorage* storage_ = nullptr;
};

CVtp& CVtp::GetInstance() {
  static CVtp instance;
  return instance;
}

CVtp::CVtp() : p_(new CPrivate) {}
// Frees the private object without calling Exit, so the layer has to be exited first: the
// transport was given a pointer to that object.
CVtp::~CVtp() { delete p_; }

// The struct is copied, but the objects its pointers name are not: they have to live until Exit is
// done.
void CVtp::SetParts(const SVtpParts& parts) { p_->parts = parts; }

bool CVtp::Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, uint32_t majorVersion,
                uint32_t minorVersion, uint32_t build, const std::string& description,
                const std::string& applicationName, const std::string& applicationVersion, IVtp* vtp,
                IVtpStorage* storage, IVtpTrace* trace) {
  return p_->Init(lock, majorVersion, minorVersion, build, description, applicationName, applicationVersion, vtp,
                  storage, trace);
}

void CVtp::Start() {
  CVtpTraceOperation operation("Vtp::CVtp::Start");
  p_->Start();
}

void CVtp::Cancel() {
  CVtpTraceOperation operation("Vtp::CVtp::Cancel");
  p_->Cancel();
}

void CVtp::SetEmergencyVtpProxyAddress(const std::string& address, const std::string& serviceName) {
  ZORV_TRACE("Vtp::CVtp::SetEmergencyVtpProxyAddress");
  // Passed as "%s" arguments, so a percent sign in either text is printed as it stands.
  CVtpTrace::GetInstance().Trace("* csAddress     = %s", address.c_str());
  CVtpTrace::GetInstance().Trace("* csServiceName = %s", serviceName.c_str());
  CVtpTraceOperation operation("Vtp::CVtp::CPrivate::SetEmergencyVtpProxyAddress");
}

void CVtp::Exit() {
  // Unindents through the sink after the private Exit has returned. The sink is not removed here,
  // so it has to outlive this call and later VTP traces.
  CVtpTraceOperation operation("Vtp::CVtp::Exit");
  p_->Exit();
}

}  // namespace Vtp
