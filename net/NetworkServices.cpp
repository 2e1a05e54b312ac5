#include "net/NetworkServices.h"

#include "net/tcp/Tcp.h"
#include "net/tls/AsyncTLS.h"
#include "net/udp/Udp.h"

namespace Zorv::Net {

void InstallNetworkServices(Ng::SFrameworkServices& services) {
  services.tcp = &Ng::Connections::CTcpService::GetInstance();
  services.tls = &Ng::Connections::CTlsService::GetInstance();
  services.udp = &Ng::Connections::CUdp::GetInstance();
}

}  // namespace Zorv::Net
