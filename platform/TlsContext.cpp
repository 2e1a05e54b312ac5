#include "platform/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace Zorv::Platform {

namespace {

std::string OpenSslError(const char* what) {
  std::string text = what;
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  ERR_clear_error();
  return text;
}

SSL_CTX* Native(void* context) { return static_cast<SSL_CTX*>(context); }

}  // namespace

CTlsClientContext::~CTlsClientContext() { Reset(); }

bool CTlsClientContext::Init(const std::string& caFile) {
  if (context_) return true;
  errorText_.clear();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    errorText_ = OpenSslError("SSL_CTX_new");
    return false;
  }
  bool ok = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
  if (!ok) errorText_ = OpenSslError("SSL_CTX_set_min_proto_version");
  if (ok) {
    ok = caFile.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                        : SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1;
    if (!ok) errorText_ = OpenSslError(caFile.empty() ? "SSL_CTX_set_default_verify_paths" : "SSL_CTX_load_verify_locations");
  }
  if (!ok) {
    SSL_CTX_free(context);
    return false;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  context_ = context;
  return true;
}

void CTlsClientContext::Reset() {
  if (context_) SSL_CTX_free(Native(context_));
  context_ = nullptr;
}

std::string CTlsClientContext::MinimumProtocol() const {
  if (!context_) return {};
  switch (SSL_CTX_get_min_proto_version(Native(context_))) {
    case TLS1_2_VERSION: return "TLSv1.2";
    case TLS1_3_VERSION: return "TLSv1.3";
    default: return "other";
  }
}

bool CTlsClientContext::VerifiesPeer() const {
  return context_ && (SSL_CTX_get_verify_mode(Native(context_)) & SSL_VERIFY_PEER) != 0;
}

}  // namespace Zorv::Platform
