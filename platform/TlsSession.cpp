/*
 * Runs one TLS connection through OpenSSL with two memory buffers in place of a socket. Received
 * bytes go into input_ through Feed, the handshake and Read take them from there, and whatever
 * OpenSSL wants to send collects in output_ until the owner has sent it and calls ConsumeOutput.
 * StartClient or StartServer must come first; both go through Start, which creates the SSL object
 * and its buffers. Errors in a later step pass through Fail, which sets failed_ and so stops
 * further handshakes, reads and writes.
 */
#include "platform/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/TlsContext.h"
#include "platform/TlsOpenSsl.h"

namespace Zorv::Platform {

namespace {

SSL* Ssl(void* ssl) { return static_cast<SSL*>(ssl); }
BIO* Bio(void* bio) { return static_cast<BIO*>(bio); }

bool IsIpAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

CTlsSession::~CTlsSession() {
  if (ssl_) SSL_free(Ssl(ssl_));  // frees both memory buffers
}

// Creates the SSL object and both buffers as locals and stores them in the members only when all
// of it has worked, so a failed start leaves the session unstarted. A session that is already
// started is refused, because replacing ssl_ would lose the running connection.
bool CTlsSession::Start(void* context, bool server) {
  errorText_.clear();
  if (ssl_) {
    errorText_ = "session already started";
    return false;
  }
  if (!context) {
    errorText_ = "TLS context not initialised";
    return false;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context));
  BIO* input = BIO_new(BIO_s_mem());
  BIO* output = BIO_new(BIO_s_mem());
  if (!ssl || !input || !output) {
    errorText_ = OpenSslError("SSL_new");
    // Until SSL_set_bio the three objects are separate and each is freed on its own; the free
    // functions accept null for those that were not created.
    SSL_free(ssl);
    BIO_free(input);
    BIO_free(output);
    return false;
  }
  // An empty input buffer means "wait for more", not the end of the stream.
  BIO_set_mem_eof_return(input, -1);
  BIO_set_mem_eof_return(output, -1);
  // Ownership of both buffers passes to the SSL object here. From now on SSL_free releases them,
  // and freeing them separately would free them twice.
  SSL_set_bio(ssl, input, output);
  if (server) {
    SSL_set_accept_state(ssl);
  } else {
    SSL_set_connect_state(ssl);
  }
  ssl_ = ssl;
  input_ = input;
  output_ = output;
  return true;
}

bool CTlsSession::StartClient(const CTlsClientContext& context, const std::string& peerName,
                              bool presentClientCertificate) {
  if (peerName.empty()) {
    errorText_ = "no server name or address to check the certificate against";
    return false;
  }
  if (presentClientCertificate && !context.HasClientCertificate()) {
    errorText_ = "no client certificate configured";
    return false;
  }
  // The handle is fetched before SystemTrustFailed is asked, so that a null handle caused by the
  // system's store gets its own message. Any other null handle goes on to Start, which reports an
  // uninitialised context.
  void* native = context.NativeHandle();
  if (native == nullptr && context.SystemTrustFailed()) {
    errorText_ = "the system's certificate store cannot be read";
    return false;
  }
  if (!Start(native, false)) return false;
  SSL* ssl = Ssl(ssl_);
  // These parameters belong to this SSL object, so the expected name applies to this session and
  // not to others on the same context.
  X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
  bool ok;
  if (IsIpAddress(peerName)) {
    // An address is matched against the certificate's IP entries and is not sent as the server
    // name indication, which carries host names only.
    ok = X509_VERIFY_PARAM_set1_ip_asc(check, peerName.c_str()) == 1;
  } else {
    // With this flag "*.example" can still match a host, but a pattern such as "w*.example"
    // cannot.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = X509_VERIFY_PARAM_set1_host(check, peerName.c_str(), peerName.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, peerName.c_str()) == 1;
  }
  if (ok && presentClientCertificate) {
    ok = SSL_use_cert_and_key(ssl, static_cast<X509*>(context.ClientCertificate()),
                              static_cast<EVP_PKEY*>(context.ClientKey()),
                              static_cast<STACK_OF(X509)*>(context.ClientChain()), 1) == 1;
  }
  if (!ok) {
    errorText_ = OpenSslError("cannot set the name to check: " + peerName);
    SSL_free(ssl);
    // SSL_free has released the buffers too, so all three pointers are cleared together.
    // IsStarted() is false again and the session can be started anew.
    ssl_ = input_ = output_ = nullptr;
  }
  return ok;
}

bool CTlsSession::StartServer(const CTlsServerContext& context) { return Start(context.NativeHandle(), true); }

bool CTlsSession::Feed(const uint8_t* data, size_t length) {
  if (!ssl_) return false;
  // An empty chunk counts as success and leaves the buffer alone, so a caller may pass on a peer's
  // output even when there is none.
  if (length == 0) return true;
  return BIO_write(Bio(input_), data, static_cast<int>(length)) == static_cast<int>(length);
}

void CTlsSession::Fail(const char* what, int result) {
  failed_ = true;
  // SSL_get_error looks at the error queue, so it has to run before OpenSslError, which empties
  // that queue.
  const int kind = SSL_get_error(Ssl(ssl_), result);
  std::string text = OpenSslError(what);
  const long verify = SSL_get_verify_result(Ssl(ssl_));
  if (verify != X509_V_OK) {
    text += " (certificate: ";
    text += X509_verify_cert_error_string(verify);
    text += ")";
  } else if (kind == SSL_ERROR_SYSCALL && text == what) {
    text += ": unexpected end of the stream";
  }
  errorText_ = text;
}

ETlsStep CTlsSession::Handshake() {
  if (!ssl_ || failed_) return ETlsStep::Failed;
  const int result = SSL_do_handshake(Ssl(ssl_));
  if (result == 1) return ETlsStep::Done;
  const int kind = SSL_get_error(Ssl(ssl_), result);
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
    // Leftover entries in the thread's error queue would make a later SSL_get_error report a
    // failure that did not happen. Calling Handshake again after completion is harmless and
    // answers Done.
    ERR_clear_error();
    return ETlsStep::Continue;
  }
  Fail("handshake", result);
  return ETlsStep::Failed;
}

bool CTlsSession::IsEstablished() const { return ssl_ && SSL_is_init_finished(Ssl(ssl_)); }

ETlsRead CTlsSession::Read(uint8_t* buffer, size_t capacity, size_t& length) {
  length = 0;
  if (!ssl_ || failed_) return ETlsRead::Failed;
  const int result = SSL_read_ex(Ssl(ssl_), buffer, capacity, &length);
  if (result == 1) return ETlsRead::Data;
  const int kind = SSL_get_error(Ssl(ssl_), result);
  switch (kind) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // Nothing to clear: OpenSSL answers "want" only with an empty error
      // queue, and this ends every turn of reading.
      return ETlsRead::NeedMore;
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      return ETlsRead::Closed;
    default:
      Fail("decrypt", result);
      return ETlsRead::Failed;
  }
}

// Cuts the data into pieces of at most kMaxFragment: 40,000 bytes become 16,384, 16,384 and 7,232.
// Any result but success marks the session as failed, including a wait for handshake bytes, so
// writing belongs after Handshake has answered Done.
bool CTlsSession::Write(const uint8_t* data, size_t length) {
  if (!ssl_ || failed_) return false;
  while (length > 0) {
    const size_t piece = length < kMaxFragment ? length : kMaxFragment;
    size_t written = 0;
    const int result = SSL_write_ex(Ssl(ssl_), data, piece, &written);
    if (result != 1) {
      Fail("encrypt", result);
      return false;
    }
    data += written;
    length -= written;
  }
  return true;
}

void CTlsSession::Shutdown() {
  // OpenSSL treats a shutdown in the middle of a handshake as an error, hence the check. The call
  // queues our close notification and does not wait for the peer's.
  if (ssl_ && SSL_is_init_finished(Ssl(ssl_))) SSL_shutdown(Ssl(ssl_));
  ERR_clear_error();
}

// The pointer leads into the buffer's own memory and no copy is made, so a later write or
// ConsumeOutput may invalidate it.
const uint8_t* CTlsSession::OutputData() const {
  if (!output_) return nullptr;
  char* data = nullptr;
  BIO_get_mem_data(Bio(output_), &data);
  return reinterpret_cast<const uint8_t*>(data);
}

size_t CTlsSession::OutputLength() const { return output_ ? BIO_ctrl_pending(Bio(output_)) : 0; }

// Empties the whole buffer, whatever was sent. An owner that could send only part must keep the
// rest itself before calling this.
void CTlsSession::ConsumeOutput() {
  if (output_) (void)BIO_reset(Bio(output_));
}

std::string CTlsSession::Protocol() const { return ssl_ ? SSL_get_version(Ssl(ssl_)) : ""; }

std::string CTlsSession::Cipher() const {
  if (!ssl_) return {};
  const char* name = SSL_get_cipher_name(Ssl(ssl_));
  return name ? name : "";
}

std::string CTlsSession::PeerSubject() const {
  if (!ssl_) return {};
  // This call adds no reference, so the certificate must not be freed here. A subject too long for
  // the 512 bytes is cut off.
  X509* peer = SSL_get0_peer_certificate(Ssl(ssl_));
  if (!peer) return {};
  char line[512];
  X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line);
  return line;
}

}  // namespace Zorv::Platform
