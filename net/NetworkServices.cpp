#include "net/NetworkServices.h"

#include "framework/output/Storage.h"
#include "net/ConfigurationConnection.h"
#include "net/ManagementServerConnection.h"
#include "net/tcp/Tcp.h"
#include "net/tls/AsyncTLS.h"
#include "net/udp/Udp.h"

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

}  // namespace

void InstallNetworkServices(Ng::SFrameworkServices& services) {
  static CConfigurationConnectionService configurationConnection;
  services.tcp = &Ng::Connections::CTcpService::GetInstance();
  services.tls = &Ng::Connections::CTlsService::GetInstance();
  services.udp = &Ng::Connections::CUdp::GetInstance();
  services.configurationConnection = &configurationConnection;
}

}  // namespace Zorv::Net
