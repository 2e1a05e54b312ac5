// The callbacks of the TLS layers of configured connections
// (SslClientLayer.h, SslServerLayer.h), implemented by their owner, who
// moves the link's bytes itself.
#pragma once

#include <cstdint>

namespace Zorv::Ng::Connections {
// The TCP engine's error record, filled by a failed write; passed through.
struct SConnectionError;
}  // namespace Zorv::Ng::Connections

namespace Zorv::Ng::Connections::_Private::Ssl {

// Every operation receives the layer instance's system reference and the
// owner's context first. Called with the framework lock held, from inside
// the layer call that caused it (or from the server's handshake timer); the
// owner may destroy the instance from inside any of them.
class ISsl {
 public:
  // Decrypted application data; a whole message when framing is on.
  virtual void ISslData(uint32_t reference, uintptr_t ownerContext, const uint8_t* data, uint32_t length) = 0;
  // Write these bytes unchanged to the TCP link; false when that fails.
  virtual bool ISslWrite(uint32_t reference, uintptr_t ownerContext, SConnectionError* error, const uint8_t* data,
                         uint32_t length) = 0;
  // The layer failed: the owner ends the link.
  virtual void ISslClose(uint32_t reference, uintptr_t ownerContext) = 0;
  // The handshake has completed and the peer was accepted.
  virtual void ISslConnect(uint32_t reference, uintptr_t ownerContext) = 0;

 protected:
  ~ISsl() = default;
};

}  // namespace Zorv::Ng::Connections::_Private::Ssl
