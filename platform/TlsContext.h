// TLS contexts: the settings every TLS link of the program starts from.
//
// CTlsClientContext: TLS 1.2 at least; the server's certificate chain is
// verified against the system's certificate store or a configured CA file,
// revocation lists are checked when a CRL file is configured, and a link
// that cannot be verified fails its handshake. It may carry a client
// certificate, which a link presents only when asked to.
//
// CTlsServerContext: the server's certificate and key, TLS 1.2 at least and
// only forward-secret AEAD cipher suites.
//
// Certificates come from PEM files (the chain, the key in the same file or
// beside it) or PKCS#12 files. Passwords and keys are never put into an
// error text.
//
// The links themselves run in CTlsSession (TlsSession.h). Only platform/
// includes OpenSSL; NativeHandle() is an SSL_CTX* for the session.
//
// Init and Reset are called by one thread (the framework start and exit, a
// layer's configuration); a context in use by sessions is only read.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace Zorv::Platform {

// A certificate with its private key: a PEM file holding the certificate
// (and its chain), or a PKCS#12 file (.p12, .pfx) holding all of it.
struct STlsCertificateFiles {
  std::string certificateFile;
  // PEM key. Empty: the key is in the certificate file, or, when it is not,
  // in the file of the same name ending in ".key".
  std::string keyFile;
  // For a PKCS#12 file or an encrypted PEM key; never logged.
  std::string password;

  bool IsSet() const { return !certificateFile.empty(); }
};

struct STlsClientSettings {
  // PEM file of trusted authorities; empty: the system's store.
  std::string caFile;
  // PEM file of revocation lists; set, the server's certificate must be
  // covered by one and not be on it.
  std::string crlFile;
  // Presented to servers that ask, by links that are told to.
  STlsCertificateFiles clientCertificate;
};

struct STlsServerSettings {
  STlsCertificateFiles certificate;
  // For VerifyOwnCertificate: trusted authorities (empty: the system's
  // store) and revocation lists (empty: none checked).
  std::string caFile;
  std::string crlFile;
};

class CTlsClientContext {
 public:
  CTlsClientContext() = default;
  ~CTlsClientContext();
  CTlsClientContext(const CTlsClientContext&) = delete;
  CTlsClientContext& operator=(const CTlsClientContext&) = delete;

  // Creates the context; `caFile` (a PEM file) replaces the system store
  // when not empty. The system store is read once per process and shared
  // by every context that trusts it alone (no anchor file, no revocation
  // lists), at the first NativeHandle of such a context, so that a program
  // that starts its contexts early does not wait for the bundle then; the
  // others read their files into a store of their own here. False, with
  // the reason in ErrorText, when the library or the certificates cannot be
  // set up. A second call keeps the first context and answers true.
  bool Init(const std::string& caFile = {});
  bool Init(const STlsClientSettings& settings);
  void Reset();
  bool IsInitialised() const { return context_ != nullptr; }

  // The SSL_CTX*, null before Init. A context on the system's store gets
  // the store at the first call (from any thread); null while the store
  // cannot be read (SystemTrustFailed then tells, the next call tries again).
  void* NativeHandle() const;
  bool SystemTrustFailed() const { return trustFailed_.load(); }
  const std::string& ErrorText() const { return errorText_; }

  // The protocol floor, as OpenSSL names it ("TLSv1.2").
  std::string MinimumProtocol() const;
  bool VerifiesPeer() const;
  bool ChecksRevocation() const { return checksRevocation_; }

  bool HasClientCertificate() const { return clientCertificate_ != nullptr; }
  // The client certificate's subject, one line ("CN=zorv test client").
  std::string ClientCertificateSubject() const;
  // X509*, EVP_PKEY*, STACK_OF(X509)* (may be null) for the session.
  void* ClientCertificate() const { return clientCertificate_; }
  void* ClientKey() const { return clientKey_; }
  void* ClientChain() const { return clientChain_; }

 private:
  void* context_ = nullptr;
  void* clientCertificate_ = nullptr;
  void* clientKey_ = nullptr;
  void* clientChain_ = nullptr;
  bool checksRevocation_ = false;
  std::string errorText_;
  mutable std::mutex trustLock_;
  mutable std::atomic<bool> trustPending_{false};  // the system's store is still to be attached
  mutable std::atomic<bool> trustFailed_{false};
};

class CTlsServerContext {
 public:
  CTlsServerContext() = default;
  ~CTlsServerContext();
  CTlsServerContext(const CTlsServerContext&) = delete;
  CTlsServerContext& operator=(const CTlsServerContext&) = delete;

  // Loads the certificate and key (they must belong together) and creates
  // the context; replaces an earlier one. False with the reason in
  // ErrorText.
  bool Init(const STlsServerSettings& settings);
  void Reset();
  bool IsInitialised() const { return context_ != nullptr; }

  // Checks the own certificate as a client would: within its validity
  // period, a chain to a trusted authority, usable for a TLS server, not
  // revoked when revocation lists are configured. False with the reason in
  // ErrorText.
  bool VerifyOwnCertificate();

  void* NativeHandle() const { return context_; }
  const std::string& ErrorText() const { return errorText_; }
  std::string Subject() const;

 private:
  void* context_ = nullptr;
  void* certificate_ = nullptr;  // X509*, also kept by the context
  STlsServerSettings settings_;
  std::string errorText_;
};

}  // namespace Zorv::Platform
