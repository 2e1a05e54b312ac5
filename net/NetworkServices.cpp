#include "net/NetworkServices.h"

#include "net/tcp/Tcp.h"

namespace Zorv::Net {

void InstallNetworkServices(Ng::SFrameworkServices& services) {
  services.tcp = &Ng::Connections::CTcpService::GetInstance();
}

}  // namespace Zorv::Net
