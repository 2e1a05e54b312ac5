// The framework TCP engine's host names resolved by framework DNS requests
// (addresses over UDP, at the system's servers). The networking service
// plugs it into the engine with CAsyncTcp64::SetHostResolver.
//
// Called with the framework lock held, as DNS requests are.
#pragma once

#include "net/tcp/HostResolver.h"

namespace Zorv::Ng::Dns {

class CTcpHostResolver final : public Connections::ITcpHostResolver {
 public:
  static CTcpHostResolver& GetInstance();

  bool StartQuery(const std::string& host, Connections::ITcpHostResolverResult* requester,
                  uintptr_t context) override;
};

}  // namespace Zorv::Ng::Dns
