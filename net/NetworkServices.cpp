#include "net/NetworkServices.h"

#include "framework/output/Storage.h"
#include "net/ConfigurationConnection.h"
#include "net/ManagementServerConnection.h"
#include "framework/lock/FrameworkLock.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsHostResolver.h"
#include "net/dns/DnsQuery.h"
#include "net/tcp/Tcp.h"
#include "net/tls/AsyncTLS.h"
#include "net/udp/Udp.h"
#include "net/web/WebTransfer.h"

namespace Zorv::Net {

namespace {

// The configured connections: started with the connections (before the
// output storage starts and names the connections of its remote outputs,
// which go through the management-server sink), stopped at the exit.
class CConfigurationConnectionService final : public Ng::IFrameworkService {
 public:
  bool Init() override { return true; }
  bool Start() override {
    Ng::Storage::CStorage::GetInstance().SetRemoteStorage(&Ng::Connections::CManagementServerConnection::GetInstance());
    return Ng::Connections::CConfigurationConnection::GetInstance().Start();
  }
  void Exit() override { Ng::Connections::CConfigurationConnection::GetInstance().Stop(); }
};

// The framework's DNS worker: started with the framework lock at the start
// (the start goes on without it), stopped at the exit.
class CDnsWorkerService final : public Ng::IFrameworkService {
 public:
  bool Init() override { return true; }
  bool Start() override { return Ng::DnsOld::CDnsQuery::GetInstance().Start(&Ng::FrameworkLock()); }
  void Exit() override {
    // The exit holds the framework lock here, and the worker takes it to
    // hand over an answer: the wait for its thread is made without it.
    Ng::CFrameworkUnlock unlock;
    Ng::DnsOld::CDnsQuery::GetInstance().Stop();
  }
};

// The web requests: those still running at the exit end at once (each
// reports its failure), so that the exit's wait for the pool's threads is
// not held up by a stalled server.
class CWebService final : public Ng::IFrameworkService {
 public:
  bool Init() override { return true; }
  bool Start() override { return true; }
  void Exit() override { Ng::Web::StopAllTransfers(); }
};

// The framework TCP engine, whose host names the framework's DNS requests
// resolve. At the exit the requests still pending end first, each with its
// failure, while the UDP and TCP engines they run on still run: a request
// whose link was cancelled while its name resolved waits for no one, and
// would otherwise outlive the program.
class CTcpAndNamesService final : public Ng::IFrameworkService {
 public:
  bool Init() override { return Ng::Connections::CTcpService::GetInstance().Init(); }
  bool Start() override { return Ng::Connections::CTcpService::GetInstance().Start(); }
  void Exit() override {
    {
      Ng::CFrameworkLock lock;
      Ng::Dns::StopAllQueries();
    }
    Ng::Connections::CTcpService::GetInstance().Exit();
  }
};

}  // namespace

void InstallNetworkServices(Ng::SFrameworkServices& services) {
  static CConfigurationConnectionService configurationConnection;
  static CDnsWorkerService dnsWorker;
  static CWebService web;
  static CTcpAndNamesService tcp;
  services.dnsWorker = &dnsWorker;
  services.web = &web;
  // The engine lies below the DNS requests; they resolve its host names.
  Ng::Connections::CTcp::GetInstance().SetHostResolver(&Ng::Dns::CTcpHostResolver::GetInstance());
  services.tcp = &tcp;
  services.tls = &Ng::Connections::CTlsService::GetInstance();
  services.udp = &Ng::Connections::CUdp::GetInstance();
  services.configurationConnection = &configurationConnection;
}

}  // namespace Zorv::Net
