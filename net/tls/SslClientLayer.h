// The TLS client layer of configured connections: one instance per
// outbound link whose bytes the owner moves itself (it never touches a
// socket). The owner creates an instance when the TCP link has connected;
// the instance sends its first handshake message through the owner's
// ISslWrite at once, and tells ISslConnect when the server was accepted.
//
//   uint32_t reference = 0;
//   layer.CreateInstance(linkId, this, false, "service.example", 2, true, &reference, true);
//   layer.Receive(reference, bytes, length);          // every chunk received
//   layer.Send(reference, &error, data, length, &failure);  // once connected
//   layer.DestroyInstance(reference);                 // when the link ends
//
// The server's certificate chain is always verified (the configured CA
// file or the system store, revocation lists when configured) and must name
// the server: the given server name, or, when that is empty, the link's
// address. TLS 1.2 at least, whatever protocol choice the caller gives.
//
// A reference that no longer exists makes a call do nothing (or return
// false). Instances are used by one thread at a time, with the framework
// lock held; the instance table has its own leaf lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "net/tls/ISsl.h"
#include "platform/Mutex.h"
#include "platform/TlsContext.h"

namespace Zorv::Ng::Connections::_Private::Ssl {

class SslClientLayerInstance;

class SslClientLayer {
 public:
  static SslClientLayer& GetInstance();

  // Tests build their own. The context trusts the system store until
  // Configure says otherwise.
  SslClientLayer();
  ~SslClientLayer();
  SslClientLayer(const SslClientLayer&) = delete;
  SslClientLayer& operator=(const SslClientLayer&) = delete;

  // Trust, revocation lists and the client certificate for instances
  // created from now on. False (traced, the earlier settings kept) when
  // they cannot be loaded.
  bool Configure(const Platform::STlsClientSettings& settings);

  // `serverName`: the name the server's certificate must carry, also sent as
  // the server name indication; empty: `remoteAddress` is checked instead.
  // `protocolChoice` 0, 1, 2 and any other value all mean TLS 1.2 at
  // least; `checkServer` 0 still checks (a link is never left unchecked).
  // With `useClientCertificate` the configured client certificate is offered.
  // False when the instance cannot start (no name to check, no client
  // certificate, the first handshake message not written).
  bool CreateInstance(uintptr_t ownerContext, ISsl* owner, bool useClientCertificate, const std::string& serverName,
                      uint32_t protocolChoice, bool checkServer, uint32_t* reference, bool useFraming,
                      const std::string& remoteAddress = {});
  void DestroyInstance(uint32_t reference);
  // False (with a reason in `failureText`) unless the instance has
  // completed its handshake, or when the data could not be written.
  bool Send(uint32_t reference, SConnectionError* error, const uint8_t* data, uint32_t length,
            std::string* failureText);
  void Receive(uint32_t reference, const uint8_t* data, uint32_t length);

  int InstanceCount();

 private:
  SslClientLayerInstance* Find(uint32_t reference);

  Platform::CMutex lock_;
  std::shared_ptr<Platform::CTlsClientContext> context_;  // guarded by lock_
  std::unordered_map<uint32_t, SslClientLayerInstance*> instances_;  // guarded by lock_
};

}  // namespace Zorv::Ng::Connections::_Private::Ssl
