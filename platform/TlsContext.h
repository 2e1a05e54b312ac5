// The TLS client context: the settings every TLS link of the program starts
// from. TLS 1.2 at least; the server's certificate chain is verified against
// the system's certificate store or a configured CA file, and a link that
// cannot be verified fails its handshake.
//
// The networking layer builds its links on NativeHandle() (an OpenSSL
// SSL_CTX*); nothing outside platform/ includes OpenSSL.
//
// Init and Reset are called by one thread (the framework start and exit);
// a context in use by links is only read.
#pragma once

#include <string>

namespace Zorv::Platform {

class CTlsClientContext {
 public:
  CTlsClientContext() = default;
  ~CTlsClientContext();
  CTlsClientContext(const CTlsClientContext&) = delete;
  CTlsClientContext& operator=(const CTlsClientContext&) = delete;

  // Creates the context; `caFile` (a PEM file) replaces the system store
  // when not empty. False, with the reason in ErrorText, when the library
  // or the certificates cannot be set up. A second call keeps the first
  // context and answers true.
  bool Init(const std::string& caFile = {});
  void Reset();
  bool IsInitialised() const { return context_ != nullptr; }

  // The SSL_CTX*, null before Init.
  void* NativeHandle() const { return context_; }
  const std::string& ErrorText() const { return errorText_; }

  // The protocol floor, as OpenSSL names it ("TLSv1.2").
  std::string MinimumProtocol() const;
  bool VerifiesPeer() const;

 private:
  void* context_ = nullptr;
  std::string errorText_;
};

}  // namespace Zorv::Platform
