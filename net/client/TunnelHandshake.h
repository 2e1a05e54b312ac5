// CTunnelHandshake: the client side of one proxy handshake (SOCKS 4, SOCKS 5
// with optional RFC 1929 user name and password, HTTP CONNECT with optional
// Basic authorisation), without any socket.
//
// The tunnelling engine (ZorvAsyncSocks.h) keeps one per link: it sends
// what Start gives, feeds every received chunk to Receive and acts on the
// answer. A reply is gathered until it is complete however the proxy's bytes
// are cut into receives, and Receive says how many bytes of the chunk were
// the reply's: the rest already belongs to the tunnelled link.
//
//   CTunnelHandshake handshake(ETunnelKind::kSocks5, target, "user", "secret");
//   Send(handshake.Start());
//   STunnelStep step = handshake.Receive(chunk, size);  // per receive
//   switch (step.action) { ... }
//
// Buffers grow as the bytes arrive and never beyond kMaxReplyBytes. Not
// thread-safe: the owner serialises the calls (one receive per link).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Net::Client {

enum class ETunnelKind : uint32_t {
  kSocks4 = 0,
  kSocks5 = 1,
  kHttpConnect = 2,
};

// Where a SOCKS 5 handshake stands (the numbers are the ones the trace shows).
enum class ESocks5State : uint32_t {
  kGreetingSent = 0,
  kCredentialsSent = 1,
  kConnectSent = 2,
  kTunnelUp = 3,
};

struct STunnelStep {
  enum EAction {
    kWait,     // the reply is not complete yet
    kSend,     // send `bytes` (the next request), then wait
    kUp,       // the tunnel stands; `reply` is the proxy's reply
    kRefused,  // the proxy said no; `text` says why, `status` is its code
    kClose,    // end the link: the proxy broke the protocol or said no
               // (SOCKS 5: ClosedText() then says why)
  };
  EAction action = kWait;
  std::vector<uint8_t> bytes;
  std::string reply;
  std::string text;
  uint32_t status = 0;
  // Bytes of the chunk that were the handshake's (kUp: the rest is data of
  // the tunnelled link).
  size_t used = 0;
};

class CTunnelHandshake {
 public:
  // No proxy reply is longer (an HTTP proxy's headers included).
  static constexpr size_t kMaxReplyBytes = 16384;
  // SOCKS 5 carries each credential behind one length byte.
  static constexpr size_t kMaxSocks5Credential = 255;

  // `target` gives the address and port (network order) to reach.
  CTunnelHandshake(ETunnelKind kind, const sockaddr_in& target, std::string user, std::string password);

  ETunnelKind Kind() const { return kind_; }
  // The target, once known (a name is resolved while the link to the proxy
  // is made); before Start.
  void SetTarget(const sockaddr_in& target) { target_ = target; }
  const sockaddr_in& Target() const { return target_; }
  // The first request, to send once the link to the proxy stands.
  std::vector<uint8_t> Start();
  STunnelStep Receive(const uint8_t* data, size_t size);
  // Finished: the tunnel stands or the proxy refused.
  bool Done() const { return done_; }
  bool Up() const { return up_; }
  ESocks5State Socks5State() const { return socks5State_; }
  // The last refusal code of a SOCKS 5 proxy (0 when none).
  uint8_t Socks5Reply() const { return socks5Reply_; }
  // Why the handshake failed when the proxy's link closed before it was
  // done (after a kClose, or by the proxy's own close).
  std::string ClosedText() const;

  // The requests, for tests and the fuzz target.
  static std::vector<uint8_t> Socks4Connect(const sockaddr_in& target);
  static std::vector<uint8_t> Socks5Greeting();
  static std::vector<uint8_t> Socks5Credentials(const std::string& user, const std::string& password);
  static std::vector<uint8_t> Socks5Connect(const sockaddr_in& target);
  static std::string HttpConnect(const sockaddr_in& target, const std::string& user, const std::string& password);
  static std::string Base64(const std::string& bytes);
  static const char* Socks4RefusalText(uint8_t status);
  static const char* Socks5ReplyText(uint8_t reply);

 private:
  STunnelStep ReceiveSocks4();
  STunnelStep ReceiveSocks5();
  STunnelStep ReceiveHttp();
  // Takes `count` gathered bytes as this step's and keeps the rest.
  void Consume(size_t count);
  STunnelStep Finish(STunnelStep step);

  const ETunnelKind kind_;
  sockaddr_in target_;
  const std::string user_;
  const std::string password_;
  ESocks5State socks5State_ = ESocks5State::kGreetingSent;
  uint8_t socks5Reply_ = 0;
  bool done_ = false;
  bool up_ = false;
  bool overflow_ = false;
  // Reply bytes gathered and not yet taken.
  std::string pending_;
  // How many bytes of pending_ came before the current chunk.
  size_t before_ = 0;
};

}  // namespace Zorv::Net::Client
