// Inside platform/ only: what the TLS contexts and sessions share of
// OpenSSL. Nothing outside platform/ includes this header.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "platform/TlsContext.h"

namespace Zorv::Platform {

// `what`, followed by the reason of OpenSSL's oldest queued error (when
// there is one); clears the queue.
std::string OpenSslError(const std::string& what);

// A certificate, its key and the rest of its chain; freed with the object.
struct SCertificateAndKey {
  SCertificateAndKey() = default;
  ~SCertificateAndKey();
  SCertificateAndKey(const SCertificateAndKey&) = delete;
  SCertificateAndKey& operator=(const SCertificateAndKey&) = delete;

  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  STACK_OF(X509)* chain = nullptr;
};

// Reads a PEM or PKCS#12 certificate with its key; false with the reason
// (never the password or the key) in `error`.
bool LoadCertificateAndKey(const STlsCertificateFiles& files, SCertificateAndKey& out, std::string& error);

}  // namespace Zorv::Platform
