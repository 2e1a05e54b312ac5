/*
 * Builds OpenSSL contexts for both ends of a TLS link from files on disk. LoadCertificateAndKey
 * picks the PEM or PKCS#12 reader and fills an SCertificateAndKey, which frees whatever nobody
 * takes over. Both Init methods work on a local SSL_CTX and store it in context_ only once the
 * steps before have succeeded. A client trusting the system's store alone gets it later, in
 * NativeHandle; the server's trust settings serve only VerifyOwnCertificate. Failure reasons
 * mostly pass through OpenSslError, which also empties the thread's OpenSSL error queue.
 */
#include "platform/TlsContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/TlsOpenSsl.h"

namespace Zorv::Platform {

namespace {

SSL_CTX* Native(void* context) { return static_cast<SSL_CTX*>(context); }

// The password callback's user data: the password, never copied elsewhere.
int PasswordCallback(char* buffer, int size, int /*writing*/, void* user) {
  const std::string* password = static_cast<const std::string*>(user);
  if (!password || size <= 0) return 0;
  // Capped at OpenSSL's buffer. The returned length marks the end of the password; no terminator
  // is written.
  const int length = static_cast<int>(std::min<size_t>(password->size(), static_cast<size_t>(size)));
  std::memcpy(buffer, password->data(), static_cast<size_t>(length));
  return length;
}

// Chooses the format by content, not by file extension: the marker may follow other text but must
// lie within the first 4095 bytes. A file that cannot be opened or is empty answers false, so
// LoadPkcs12 then meets it and supplies the error text.
bool StartsWithPem(const std::string& path) {
  BIO* file = BIO_new_file(path.c_str(), "rb");
  if (!file) return false;
  char head[4096];
  // One byte is held back for the terminator that strstr needs.
  const int got = BIO_read(file, head, sizeof head - 1);
  BIO_free(file);
  if (got <= 0) return false;
  head[got] = '\0';
  return std::strstr(head, "-----BEGIN") != nullptr;
}

// Swaps the extension for ".key": "certs/server.pem" gives "certs/server.key". A dot counts only
// after the last slash, so "conf.d/server" has no extension and gives "conf.d/server.key".
std::string SiblingKeyFile(const std::string& certificateFile) {
  const size_t slash = certificateFile.find_last_of('/');
  const size_t dot = certificateFile.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? certificateFile.substr(0, dot) : certificateFile) + ".key";
}

// Null when the file cannot be opened or holds no key that the password opens; the reason stays in
// OpenSSL's queue for the caller. The const_cast only satisfies the callback's void* parameter,
// PasswordCallback just reads the string. The caller owns the key.
EVP_PKEY* ReadPemKey(const std::string& path, const std::string& password) {
  BIO* file = BIO_new_file(path.c_str(), "rb");
  if (!file) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(file, nullptr, PasswordCallback, const_cast<std::string*>(&password));
  BIO_free(file);
  return key;
}

// The first certificate in the file is taken as the own one and those after it as its chain, so
// their order in the file matters. On failure `out` may be partly filled; its destructor frees
// that.
bool LoadPem(const STlsCertificateFiles& files, SCertificateAndKey& out, std::string& error) {
  BIO* file = BIO_new_file(files.certificateFile.c_str(), "rb");
  if (!file) {
    error = OpenSslError("certificate file " + files.certificateFile);
    return false;
  }
  out.certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  if (out.certificate) {
    out.chain = sk_X509_new_null();
    while (X509* more = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) sk_X509_push(out.chain, more);
  }
  BIO_free(file);
  ERR_clear_error();  // the end of the file reads as "no start line"
  if (!out.certificate) {
    error = "no certificate in " + files.certificateFile;
    return false;
  }
  // A key file that is named is the only one tried. Without one, the certificate file is searched
  // first and then its ".key" neighbour.
  if (!files.keyFile.empty()) {
    out.key = ReadPemKey(files.keyFile, files.password);
  } else {
    out.key = ReadPemKey(files.certificateFile, files.password);
    if (!out.key) {
      // Drops the reason of the first attempt, so that a final error text describes the
      // neighbouring key file.
      ERR_clear_error();
      out.key = ReadPemKey(SiblingKeyFile(files.certificateFile), files.password);
    }
  }
  if (!out.key) {
    error = OpenSslError("no usable private key for " + files.certificateFile);
    return false;
  }
  return true;
}

bool LoadPkcs12(const STlsCertificateFiles& files, SCertificateAndKey& out, std::string& error) {
  BIO* file = BIO_new_file(files.certificateFile.c_str(), "rb");
  if (!file) {
    error = OpenSslError("certificate file " + files.certificateFile);
    return false;
  }
  PKCS12* bundle = d2i_PKCS12_bio(file, nullptr);
  BIO_free(file);
  if (!bundle) {
    error = OpenSslError("not a PEM or PKCS#12 file: " + files.certificateFile);
    return false;
  }
  // PKCS12_parse hands over new objects, which `out` owns from here on; the bundle itself can be
  // freed at once.
  const bool parsed = PKCS12_parse(bundle, files.password.c_str(), &out.key, &out.certificate, &out.chain) == 1;
  PKCS12_free(bundle);
  if (!parsed || !out.certificate || !out.key) {
    error = OpenSslError("cannot open the PKCS#12 file " + files.certificateFile + " (wrong password?)");
    return false;
  }
  return true;
}

// Adds each list in the file to the store and turns on revocation checking. A file without a list
// is an error, because with checking on and no list to consult, verification would fail later with
// a less clear reason.
bool LoadCrls(X509_STORE* store, const std::string& crlFile, std::string& error) {
  BIO* file = BIO_new_file(crlFile.c_str(), "rb");
  if (!file) {
    error = OpenSslError("revocation list " + crlFile);
    return false;
  }
  int count = 0;
  while (X509_CRL* crl = PEM_read_bio_X509_CRL(file, nullptr, nullptr, nullptr)) {
    X509_STORE_add_crl(store, crl);
    // The store holds its own reference to the list, so the one from the read is given back.
    X509_CRL_free(crl);
    ++count;
  }
  BIO_free(file);
  ERR_clear_error();
  if (count == 0) {
    error = "no revocation list in " + crlFile;
    return false;
  }
  // This flag checks the end certificate alone, not the authorities above it.
  X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  return true;
}

// An empty `caFile` means OpenSSL's default locations. A named file is used instead of them, not
// in addition.
bool LoadTrust(X509_STORE* store, const std::string& caFile, std::string& error) {
  const bool ok = caFile.empty() ? X509_STORE_set_default_paths(store) == 1
                                 : X509_STORE_load_file(store, caFile.c_str()) == 1;
  if (!ok) error = OpenSslError(caFile.empty() ? "SSL_CTX_set_default_verify_paths" : "SSL_CTX_load_verify_locations");
  return ok;
}

// The system's trust store, read once per process. Reading its bundle costs
// tens of milliseconds and the program starts several contexts that trust
// exactly the system's anchors, so they all hold this one store (OpenSSL
// counts its users and locks its cache). Nothing may change it after it is
// made: a context with an anchor file or revocation lists of its own reads
// them into a store of its own. A failed read is not kept, the next context
// tries again. Never freed: contexts of links still ending may hold it.
X509_STORE* SharedSystemTrust(std::string& error) {
  static std::mutex lock;
  static X509_STORE* shared = nullptr;
  // Held during the read as well, so that threads asking at the same time wait for one read and
  // share its result.
  std::lock_guard<std::mutex> hold(lock);
  if (shared) return shared;
  X509_STORE* store = X509_STORE_new();
  if (!store) {
    error = OpenSslError("X509_STORE_new");
    return nullptr;
  }
  if (!LoadTrust(store, {}, error)) {
    X509_STORE_free(store);
    return nullptr;
  }
  // Kept only after the anchors were loaded, so a later caller cannot receive a store without
  // them.
  shared = store;
  return shared;
}

// Decides whether the shared store may be used. Either file would have to be loaded into the
// store, and the shared one must stay unchanged.
bool UsesSystemTrustOnly(const std::string& caFile, const std::string& crlFile) {
  return caFile.empty() && crlFile.empty();
}

// Empty without a certificate; a longer subject is cut to fit the 512-byte buffer.
std::string SubjectOf(void* certificate) {
  if (!certificate) return {};
  char line[512];
  X509_NAME_oneline(X509_get_subject_name(static_cast<X509*>(certificate)), line, sizeof line);
  return line;
}

// Cipher suites below TLS 1.3, for both ends: forward secret and
// authenticated encryption only (TLS 1.3 has no others).
constexpr const char* kCipherList =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

}  // namespace

std::string OpenSslError(const std::string& what) {
  std::string text = what;
  // Takes the oldest queued error, normally the one nearest the cause. With an empty queue the
  // text is just `what`.
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  // Errors left in the queue would otherwise turn up in the text of a later, unrelated failure.
  ERR_clear_error();
  return text;
}

// Frees what is still held. An owner that takes a pointer over must leave null behind, as
// CTlsClientContext::Init does with std::exchange.
SCertificateAndKey::~SCertificateAndKey() {
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (chain) sk_X509_pop_free(chain, X509_free);
}

bool LoadCertificateAndKey(const STlsCertificateFiles& files, SCertificateAndKey& out, std::string& error) {
  const bool loaded = StartsWithPem(files.certificateFile) ? LoadPem(files, out, error)
                                                           : LoadPkcs12(files, out, error);
  if (!loaded) return false;
  // The two may come from different files, so a mismatch is reported here by name rather than
  // surfacing in a handshake.
  if (X509_check_private_key(out.certificate, out.key) != 1) {
    error = OpenSslError("the private key does not belong to the certificate " + files.certificateFile);
    return false;
  }
  return true;
}

// --- client ----------------------------------------------------------------

CTlsClientContext::~CTlsClientContext() { Reset(); }

bool CTlsClientContext::Init(const std::string& caFile) {
  STlsClientSettings settings;
  settings.caFile = caFile;
  return Init(settings);
}

bool CTlsClientContext::Init(const STlsClientSettings& settings) {
  // The new settings are not even looked at while a context exists; Reset must come first to
  // change them.
  if (context_) return true;
  errorText_.clear();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    errorText_ = OpenSslError("SSL_CTX_new");
    return false;
  }
  bool ok = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(context, kCipherList) == 1;
  if (!ok) errorText_ = OpenSslError("client protocol and cipher settings");
  const bool systemTrust = UsesSystemTrustOnly(settings.caFile, settings.crlFile);
  // A context on the system's store alone skips this and keeps the empty store it was created with
  // until NativeHandle attaches the shared one.
  if (ok && !systemTrust) {
    ok = LoadTrust(SSL_CTX_get_cert_store(context), settings.caFile, errorText_);
  }
  if (ok && !settings.crlFile.empty()) ok = LoadCrls(SSL_CTX_get_cert_store(context), settings.crlFile, errorText_);
  // Declared outside the steps so that an early return frees whatever was loaded.
  SCertificateAndKey client;
  if (ok && settings.clientCertificate.IsSet()) ok = LoadCertificateAndKey(settings.clientCertificate, client, errorText_);
  if (!ok) {
    SSL_CTX_free(context);
    return false;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // A link lives for one connection: no session is ever resumed.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  context_ = context;
  trustPending_.store(systemTrust);
  trustFailed_.store(false);
  checksRevocation_ = !settings.crlFile.empty();
  // Ownership moves to the members. The nulls left behind keep the local's destructor from freeing
  // the same objects, and Reset frees them later.
  clientCertificate_ = std::exchange(client.certificate, nullptr);
  clientKey_ = std::exchange(client.key, nullptr);
  clientChain_ = std::exchange(client.chain, nullptr);
  return true;
}

// Attaches the shared store at the first use. The flag is tested without the lock, so later calls
// cost one atomic read, and again under it, because another thread may have attached the store
// meanwhile. Before Init the flag is false and context_ null, so the answer is null.
void* CTlsClientContext::NativeHandle() const {
  if (!trustPending_.load()) return context_;
  std::lock_guard<std::mutex> hold(trustLock_);
  if (trustPending_.load()) {
    std::string error;
    X509_STORE* shared = SharedSystemTrust(error);
    trustFailed_.store(shared == nullptr);
    // The pending flag stays set, which is what makes the next call try again.
    if (!shared) return nullptr;
    // The set1 form takes a reference of its own, so freeing this context later leaves the shared
    // store alive.
    SSL_CTX_set1_cert_store(Native(context_), shared);
    // Cleared only after the store is attached: a thread that sees false uses the context without
    // taking the lock.
    trustPending_.store(false);
  }
  return context_;
}

void CTlsClientContext::Reset() {
  // Without this, NativeHandle after a Reset would try to attach a store to a null context.
  trustPending_.store(false);
  trustFailed_.store(false);
  if (context_) SSL_CTX_free(Native(context_));
  X509_free(static_cast<X509*>(clientCertificate_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(clientKey_));
  if (clientChain_) sk_X509_pop_free(static_cast<STACK_OF(X509)*>(clientChain_), X509_free);
  context_ = clientCertificate_ = clientKey_ = clientChain_ = nullptr;
  checksRevocation_ = false;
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

std::string CTlsClientContext::ClientCertificateSubject() const { return SubjectOf(clientCertificate_); }

// --- server ----------------------------------------------------------------

CTlsServerContext::~CTlsServerContext() { Reset(); }

// Unlike the client's Init, this drops the earlier context first, so after a failure the object
// holds none.
bool CTlsServerContext::Init(const STlsServerSettings& settings) {
  Reset();
  errorText_.clear();
  SCertificateAndKey own;
  if (!settings.certificate.IsSet()) {
    errorText_ = "no server certificate configured";
    return false;
  }
  if (!LoadCertificateAndKey(settings.certificate, own, errorText_)) return false;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) {
    errorText_ = OpenSslError("SSL_CTX_new");
    return false;
  }
  bool ok = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(context, kCipherList) == 1;
  if (!ok) errorText_ = OpenSslError("server protocol and cipher settings");
  if (ok) {
    // Set before the certificate is loaded, so that OpenSSL applies the level to it too: an RSA
    // key under 2048 bits, for example, makes Init fail.
    SSL_CTX_set_security_level(context, 2);
    // With server preference, the order of kCipherList decides among the suites both ends support,
    // not the client's order.
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context, 0);
    // The context takes its own references, and `own` releases its share on return. The final 1
    // lets the call replace a certificate already set.
    ok = SSL_CTX_use_cert_and_key(context, own.certificate, own.key, own.chain, 1) == 1;
    if (!ok) errorText_ = OpenSslError("SSL_CTX_use_cert_and_key");
  }
  if (!ok) {
    SSL_CTX_free(context);
    return false;
  }
  // A second reference for certificate_, since `own` gives up its one at the end of this method
  // and Reset frees the member separately from the context.
  X509_up_ref(own.certificate);
  certificate_ = own.certificate;
  context_ = context;
  // Kept for VerifyOwnCertificate, which reads the trust and revocation files at each call.
  settings_ = settings;
  return true;
}

void CTlsServerContext::Reset() {
  if (context_) SSL_CTX_free(Native(context_));
  X509_free(static_cast<X509*>(certificate_));
  context_ = certificate_ = nullptr;
  settings_ = {};
}

// Builds the chain from the own certificate through the chain certificates sent with it up to a
// trusted anchor. Init does not call this, so a certificate that fails here can still be served.
bool CTlsServerContext::VerifyOwnCertificate() {
  errorText_.clear();
  if (!certificate_) {
    errorText_ = "no server certificate";
    return false;
  }
  const bool systemOnly = UsesSystemTrustOnly(settings_.caFile, settings_.crlFile);
  X509_STORE* store = systemOnly ? SharedSystemTrust(errorText_) : X509_STORE_new();
  // The store is freed at the end in either case. The extra reference balances that for the shared
  // store, while a new store already starts with one.
  if (store && systemOnly) X509_STORE_up_ref(store);
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  bool ok = store && check && (systemOnly || LoadTrust(store, settings_.caFile, errorText_));
  // Never reaches the shared store: a configured revocation file makes `systemOnly` false.
  if (ok && !settings_.crlFile.empty()) ok = LoadCrls(store, settings_.crlFile, errorText_);
  // Borrowed from the context and so not freed here. These certificates only help to build the
  // path; they are not trusted themselves.
  STACK_OF(X509)* chain = nullptr;
  SSL_CTX_get0_chain_certs(Native(context_), &chain);
  if (ok) ok = X509_STORE_CTX_init(check, store, static_cast<X509*>(certificate_), chain) == 1;
  if (ok) {
    // Makes the check refuse a certificate whose extensions rule out use as a TLS server.
    X509_STORE_CTX_set_purpose(check, X509_PURPOSE_SSL_SERVER);
    ok = X509_verify_cert(check) == 1;
    if (!ok) {
      errorText_ = std::string("own certificate refused: ") +
                   X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
    }
  }
  ERR_clear_error();
  X509_STORE_CTX_free(check);
  X509_STORE_free(store);
  return ok;
}

std::string CTlsServerContext::Subject() const { return SubjectOf(certificate_); }

}  // namespace Zorv::Platform
