#include "net/NetworkServices.h"

#include "net/tcp/Tcp.h"
#include "net/tls/AsyncTLS.h"

namespace Zorv::Net {

void InstallNetworkServices(Ng::SFrameworkServices& services) {
  services.tcp = &Ng::Connections::CTcpService::GetInstance();
  services.tls = &Ng::Connections::CTlsService::GetInstance();
}

}  // namespace Zorv::Net
