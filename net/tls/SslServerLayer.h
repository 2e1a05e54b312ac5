// The TLS server layer of configured connections: one server certificate
// for the process, and one instance per accepted link whose bytes the owner
// moves itself. An instance that has not completed its handshake within
// five minutes tells its owner ISslClose.
//
//   layer.Init("/etc/.../server.p12", true);          // when a server starts
//   uint32_t reference = 0;
//   layer.CreateInstance(linkId, this, &reference, true);   // per accepted link
//   layer.Receive(reference, bytes, length);
//   layer.Send(reference, &error, data, length, &failure);  // once connected
//   layer.DestroyInstance(reference);
//
// The certificate is a PEM file (its key inside or beside it, ".key") or a
// PKCS#12 file; passwords and trust files come from Configure. The server
// offers TLS 1.2 and 1.3 with forward-secret AEAD cipher suites only.
//
// Every operation takes the framework lock (the handshake timer fires under
// it); an instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/timers/TimersImplementation.h"
#include "net/tls/ISsl.h"
#include "platform/TlsContext.h"

namespace Zorv::Ng::Connections::_Private::Ssl {

class SslServerLayerInstance;

class SslServerLayer {
 public:
  static SslServerLayer& GetInstance();

  // Tests build their own with their timer service (nullptr: the
  // framework's).
  explicit SslServerLayer(TimersV2::Timers* timers = nullptr);
  ~SslServerLayer();
  SslServerLayer(const SslServerLayer&) = delete;
  SslServerLayer& operator=(const SslServerLayer&) = delete;

  // The password of certificate files and the trust files that Init's own
  // check uses; the certificate file itself is named by Init.
  void Configure(const Platform::STlsServerSettings& defaults);

  // Loads the server certificate named `certificate` (a file path) for
  // instances created from now on; with `verifyOwnCertificate` it must be
  // valid now, chain to a trusted authority, be usable by a TLS server and
  // not be revoked. False (traced) otherwise; no certificate remains then.
  bool Init(const std::string& certificate, bool verifyOwnCertificate);
  bool Init(const Platform::STlsServerSettings& settings, bool verifyOwnCertificate);
  // Forgets the certificate; running instances keep theirs.
  void Release();

  bool CreateInstance(uintptr_t ownerContext, ISsl* owner, uint32_t* reference, bool useFraming);
  void DestroyInstance(uint32_t reference);
  bool Send(uint32_t reference, SConnectionError* error, const uint8_t* data, uint32_t length,
            std::string* failureText);
  void Receive(uint32_t reference, const uint8_t* data, uint32_t length);

  int InstanceCount();

 private:
  SslServerLayerInstance* Find(uint32_t reference);

  TimersV2::Timers& timers_;
  Platform::STlsServerSettings defaults_;
  std::unique_ptr<Platform::CTlsServerContext> context_;
  std::unordered_map<uint32_t, SslServerLayerInstance*> instances_;  // guarded by the framework lock
};

}  // namespace Zorv::Ng::Connections::_Private::Ssl
