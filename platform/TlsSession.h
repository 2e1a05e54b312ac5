// One TLS connection over memory buffers: it never touches a socket. Its
// owner feeds the bytes received from the peer, drives the handshake, reads
// the decrypted data, writes data to encrypt, and sends what Output() holds
// after each step.
//
//   CTlsSession session;
//   session.StartClient(context, "service.example", false);
//   session.Handshake();                     // the first flight ...
//   Send(session.Output()); session.ConsumeOutput();
//   // for every chunk received:
//   session.Feed(bytes, length);
//   if (session.Handshake() == ETlsStep::Failed) ... session.ErrorText()
//   Send(session.Output()); session.ConsumeOutput();
//
// A client checks the server's chain (the context's trust, revocation lists)
// and that the certificate names the peer: a host name, or an IP address
// when the peer is one. Every session has its own state; a session is used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zorv::Platform {

class CTlsClientContext;
class CTlsServerContext;

enum class ETlsStep {
  Done,      // the handshake has completed
  Continue,  // more bytes from the peer are needed (send Output() first)
  Failed,    // the connection is unusable; see ErrorText()
};

enum class ETlsRead {
  Data,      // `length` decrypted bytes were read
  NeedMore,  // no whole record is buffered
  Closed,    // the peer closed the TLS connection in good order
  Failed,    // a record did not decrypt or the peer sent an alert
};

class CTlsSession {
 public:
  // The largest plaintext one record carries.
  static constexpr size_t kMaxFragment = 16384;

  CTlsSession() = default;
  ~CTlsSession();
  CTlsSession(const CTlsSession&) = delete;
  CTlsSession& operator=(const CTlsSession&) = delete;

  // `peerName`: the host name or IP address the server's certificate must
  // name (a host name also goes out as the server name indication). An
  // empty name fails: a certificate is never accepted unchecked. With
  // `presentClientCertificate` the context's client certificate is offered
  // when the server asks (false when the context has none).
  bool StartClient(const CTlsClientContext& context, const std::string& peerName,
                   bool presentClientCertificate);
  bool StartServer(const CTlsServerContext& context);
  bool IsStarted() const { return ssl_ != nullptr; }

  // Bytes received from the peer, buffered until a step uses them.
  bool Feed(const uint8_t* data, size_t length);
  // Runs the handshake as far as the buffered bytes allow.
  ETlsStep Handshake();
  bool IsEstablished() const;

  // Decrypts the next buffered record's data into `buffer` (at most
  // `capacity` bytes; kMaxFragment holds any record).
  ETlsRead Read(uint8_t* buffer, size_t capacity, size_t& length);
  // Encrypts `length` bytes (records of kMaxFragment bytes at most) into
  // Output(). False once the session has failed.
  bool Write(const uint8_t* data, size_t length);
  // Sends a close notification into Output().
  void Shutdown();

  // Bytes to send to the peer; valid until the next call on the session.
  const uint8_t* OutputData() const;
  size_t OutputLength() const;
  void ConsumeOutput();

  // Why the last step failed: OpenSSL's reason, and the certificate check's
  // result when the server's certificate was refused.
  const std::string& ErrorText() const { return errorText_; }
  // The negotiated protocol ("TLSv1.3") and cipher suite, once established.
  std::string Protocol() const;
  std::string Cipher() const;
  // The peer certificate's subject, one line; empty when it sent none.
  std::string PeerSubject() const;

 private:
  bool Start(void* context, bool server);
  void Fail(const char* what, int result);

  void* ssl_ = nullptr;      // SSL*
  void* input_ = nullptr;    // BIO*, owned by ssl_
  void* output_ = nullptr;   // BIO*, owned by ssl_
  // Once a step failed, every later one fails too and the first reason stays.
  bool failed_ = false;
  std::string errorText_;
};

}  // namespace Zorv::Platform
