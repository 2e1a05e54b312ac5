/*
 * Turns a proxy's reply bytes into steps for the owner of the link: wait, send the next request,
 * tunnel up, refused or close. Start gives the first request; Receive appends each chunk to
 * pending_ and hands over to the reader for the proxy's kind, which looks at the gathered bytes
 * afresh each time. SOCKS 4 and HTTP CONNECT take one reply, SOCKS 5 two or three, with
 * socks5State_ naming the one awaited. Finish ends every handshake and works out how much of the
 * last chunk was the proxy's; ClosedText afterwards explains a SOCKS 5 failure from the state it
 * stopped in.
 */
#include "net/client/TunnelHandshake.h"

#include <arpa/inet.h>

#include <cstring>

#include "net/io/CompletionPort.h"
#include "platform/Text.h"
#include "platform/ValueCipher.h"

namespace Zorv::Net::Client {

namespace {

constexpr uint8_t kSocks4Version = 0x04;
constexpr uint8_t kSocks4ReplyVersion = 0x00;
constexpr uint8_t kSocks4Granted = 0x5a;
constexpr size_t kSocks4ReplyBytes = 8;
constexpr uint8_t kSocks5Version = 0x05;
constexpr uint8_t kSocks5MethodNone = 0x00;
constexpr uint8_t kSocks5MethodUserPassword = 0x02;
constexpr uint8_t kUserPasswordVersion = 0x01;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kAddressIPv4 = 0x01;
constexpr uint8_t kAddressName = 0x03;
constexpr uint8_t kAddressIPv6 = 0x04;
// The HTTP request always names this port, whatever the caller connects to:
// HTTP proxies commonly allow CONNECT only to the TLS port.
constexpr uint16_t kHttpConnectPort = 443;
constexpr const char* kHeaderEnd = "\r\n\r\n";
constexpr const char* kClosedInHandshake = "Proxy closed the connection during the handshake";

// Grown first, then copied: inserting a small range lets GCC 12 warn
// falsely about reads past it.
void AppendBytes(std::vector<uint8_t>& out, const void* bytes, size_t size) {
  const size_t at = out.size();
  out.resize(at + size);
  std::memcpy(out.data() + at, bytes, size);
}

// Address and port already lie in network order in the sockaddr_in, so they are copied as they
// stand; converting them would swap the bytes on little-endian machines.
void AppendAddress(std::vector<uint8_t>& out, const sockaddr_in& target) {
  AppendBytes(out, &target.sin_addr.s_addr, sizeof target.sin_addr.s_addr);
}

void AppendPort(std::vector<uint8_t>& out, const sockaddr_in& target) {
  AppendBytes(out, &target.sin_port, sizeof target.sin_port);
}

// A plain char may be signed: without the cast a length byte of 0xC8 could read as -56 instead of
// 200.
uint8_t At(const std::string& bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

// "HTTP/1.1 407 Proxy Authentication Required": the status code, and what
// follows the version (code and reason); false when the line is not one.
bool ParseStatusLine(const std::string& line, uint32_t& status, std::string& rest) {
  if (line.compare(0, 5, "HTTP/") != 0) return false;
  const size_t space = line.find(' ');
  // The three digits must be there, the reason need not: in "HTTP/1.1 200" the blank is at 8 and
  // the size is 12, so 8 + 4 just fits.
  if (space == std::string::npos || space + 4 > line.size()) return false;
  status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    status = status * 10 + static_cast<uint32_t>(line[i] - '0');
  }
  // Rejects a longer number: "HTTP/1.1 2000" has a digit where the blank or the end of the line
  // must be.
  if (space + 4 < line.size() && line[space + 4] != ' ') return false;
  rest = line.substr(space + 1);
  return true;
}

}  // namespace

CTunnelHandshake::CTunnelHandshake(ETunnelKind kind, const sockaddr_in& target, std::string user,
                                   std::string password)
    : kind_(kind), target_(target), user_(std::move(user)), password_(std::move(password)) {}

// Leaves done_ as it is, so an object serves one handshake: after the end, Receive takes nothing
// more.
std::vector<uint8_t> CTunnelHandshake::Start() {
  pending_.clear();
  switch (kind_) {
    case ETunnelKind::kSocks4:
      return Socks4Connect(target_);
    case ETunnelKind::kSocks5:
      socks5State_ = ESocks5State::kGreetingSent;
      return Socks5Greeting();
    case ETunnelKind::kHttpConnect: {
      const std::string request = HttpConnect(target_, user_, password_);
      return std::vector<uint8_t>(request.begin(), request.end());
    }
  }
  return {};
}

STunnelStep CTunnelHandshake::Receive(const uint8_t* data, size_t size) {
  // After the end the answer is kWait with used 0: the whole chunk belongs to the tunnelled link.
  if (done_) return {};
  // Must be read before the append; Finish and the SOCKS 5 steps subtract it to find the current
  // chunk's share.
  before_ = pending_.size();
  pending_.append(reinterpret_cast<const char*>(data), size);
  switch (kind_) {
    case ETunnelKind::kSocks4:
      return ReceiveSocks4();
    case ETunnelKind::kSocks5:
      return ReceiveSocks5();
    case ETunnelKind::kHttpConnect:
      return ReceiveHttp();
  }
  return {};
}

void CTunnelHandshake::Consume(size_t count) { pending_.erase(0, count); }

// Example: 5 bytes of a SOCKS 4 reply came earlier and the chunk brings 10. The reply has 8, so
// used is 8 - 5 = 3 and the other 7 are tunnel data. The subtraction cannot wrap, because a reply
// already complete would have ended the handshake in an earlier call. On any other ending the
// whole chunk counts as used.
STunnelStep CTunnelHandshake::Finish(STunnelStep step) {
  done_ = true;
  up_ = step.action == STunnelStep::kUp;
  if (up_) {
    step.used = step.reply.size() - before_;
  } else {
    step.used = pending_.size() - before_;
  }
  pending_.clear();
  return step;
}

STunnelStep CTunnelHandshake::ReceiveSocks4() {
  // The reply has a fixed size, so nothing is judged before all eight bytes are in; bytes after
  // them stay out of `reply`.
  if (pending_.size() < kSocks4ReplyBytes) return {};
  STunnelStep step;
  step.reply = pending_.substr(0, kSocks4ReplyBytes);
  if (At(pending_, 0) == kSocks4ReplyVersion && At(pending_, 1) == kSocks4Granted) {
    step.action = STunnelStep::kUp;
  } else {
    step.action = STunnelStep::kRefused;
    step.status = At(pending_, 1);
    step.text = Socks4RefusalText(At(pending_, 1));
  }
  return Finish(std::move(step));
}

// Each state waits for enough bytes, checks them and either moves on or ends with `close`. A
// failure leaves socks5State_ where it was, because ClosedText picks its text by that state.
STunnelStep CTunnelHandshake::ReceiveSocks5() {
  STunnelStep close;
  close.action = STunnelStep::kClose;
  switch (socks5State_) {
    case ESocks5State::kGreetingSent: {
      if (pending_.size() < 2) return {};
      // A proxy answers nothing before it is asked: more than the choice is wrong.
      if (pending_.size() > 2 || At(pending_, 0) != kSocks5Version) return Finish(close);
      const uint8_t method = At(pending_, 1);
      STunnelStep step;
      step.action = STunnelStep::kSend;
      // Must come before Consume: with one byte from an earlier chunk this is 2 - 1 = 1, but after
      // the erase it would be 0 - 1 and wrap.
      step.used = pending_.size() - before_;
      if (method == kSocks5MethodNone) {
        socks5State_ = ESocks5State::kConnectSent;
        step.bytes = Socks5Connect(target_);
      } else if (method == kSocks5MethodUserPassword) {
        socks5State_ = ESocks5State::kCredentialsSent;
        step.bytes = Socks5Credentials(user_, password_);
      } else {
        // The proxy chose a method that was not offered, or none (0xFF); the kSend step prepared
        // above is dropped.
        return Finish(close);
      }
      Consume(2);
      return step;
    }
    case ESocks5State::kCredentialsSent: {
      if (pending_.size() < 2) return {};
      // Any status but 0 means the user name or password was turned down. Surplus bytes are wrong
      // here too, since the connect request has not been sent yet.
      if (pending_.size() > 2 || At(pending_, 0) != kUserPasswordVersion || At(pending_, 1) != 0) {
        return Finish(close);
      }
      STunnelStep step;
      step.action = STunnelStep::kSend;
      step.used = pending_.size() - before_;
      socks5State_ = ESocks5State::kConnectSent;
      step.bytes = Socks5Connect(target_);
      Consume(2);
      return step;
    }
    case ESocks5State::kConnectSent: {
      if (pending_.size() < 3) return {};
      if (At(pending_, 0) != kSocks5Version || At(pending_, 2) != 0) return Finish(close);
      // Three bytes are enough for a refusal, so the address part is not waited for. The code is
      // stored for ClosedText, which is asked after the close.
      if (At(pending_, 1) != 0) {
        socks5Reply_ = At(pending_, 1);
        return Finish(close);
      }
      // The reply ends with the proxy's bound address and port; data of the
      // tunnel may follow at once, so its length must be known exactly.
      if (pending_.size() < 4) return {};
      size_t length = 0;
      switch (At(pending_, 3)) {
        case kAddressIPv4:
          length = 4 + 4 + 2;
          break;
        case kAddressIPv6:
          length = 4 + 16 + 2;
          break;
        case kAddressName:
          if (pending_.size() < 5) return {};
          // The name's own length byte counts as well: a 9-byte name makes 4 + 1 + 9 + 2 = 16. The
          // largest reply is 4 + 1 + 255 + 2 = 262 bytes.
          length = 4 + 1 + At(pending_, 4) + 2;
          break;
        default:
          return Finish(close);
      }
      if (pending_.size() < length) return {};
      socks5State_ = ESocks5State::kTunnelUp;
      STunnelStep step;
      step.action = STunnelStep::kUp;
      step.reply = pending_.substr(0, length);
      return Finish(std::move(step));
    }
    case ESocks5State::kTunnelUp:
      break;
  }
  return {};
}

STunnelStep CTunnelHandshake::ReceiveHttp() {
  // Searches all gathered bytes, not just the new chunk, so an end of headers cut between two
  // receives is still found.
  const size_t end = pending_.find(kHeaderEnd);
  STunnelStep step;
  if (end == std::string::npos || end + 4 > kMaxReplyBytes) {
    // Without an end of headers the wait goes on only below the limit. An end found beyond the
    // limit means there are more bytes than that already, so it is refused here as well.
    if (pending_.size() < kMaxReplyBytes) return {};
    step.action = STunnelStep::kRefused;
    step.text = Platform::Format("HTTP proxy reply longer than %zu bytes", kMaxReplyBytes);
    return Finish(std::move(step));
  }
  step.reply = pending_.substr(0, end + 4);
  // The header end itself begins with a line break, so this search finds one even when the reply
  // is a status line alone.
  const std::string line = pending_.substr(0, pending_.find("\r\n"));
  std::string rest;
  if (!ParseStatusLine(line, step.status, rest)) {
    step.action = STunnelStep::kRefused;
    // Parsing may stop halfway: "HTTP/1.1 4x7" leaves 4 in status, which must not be reported as a
    // code.
    step.status = 0;
    step.text = "Invalid HTTP proxy reply";
  } else if (step.status >= 200 && step.status <= 299) {
    // Any success means the proxy now relays the bytes both ways.
    step.action = STunnelStep::kUp;
  } else {
    step.action = STunnelStep::kRefused;
    step.text = rest;
  }
  return Finish(std::move(step));
}

std::string CTunnelHandshake::ClosedText() const {
  if (kind_ != ETunnelKind::kSocks5) return kClosedInHandshake;
  // The proxy's close cut a reply short, or came instead of the reply to
  // the connect request: no refusal was heard, so none is named.
  if (!done_ && (!pending_.empty() || socks5State_ == ESocks5State::kConnectSent)) return kClosedInHandshake;
  switch (socks5State_) {
    case ESocks5State::kGreetingSent:
      return "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 "
             "User/Password authorisation";
    case ESocks5State::kCredentialsSent:
      return "Socks5 server replies User authentication failed";
    case ESocks5State::kConnectSent:
      // Reached only after Finish. A proxy that answered 5 gives "Connection refused"; a malformed
      // reply leaves socks5Reply_ at 0 and gives "Unspecified error".
      return Socks5ReplyText(socks5Reply_);
    case ESocks5State::kTunnelUp:
      break;
  }
  return {};
}

std::vector<uint8_t> CTunnelHandshake::Socks4Connect(const sockaddr_in& target) {
  std::vector<uint8_t> out{kSocks4Version, kCommandConnect};
  AppendPort(out, target);
  AppendAddress(out, target);
  out.push_back(0);  // an empty user id
  return out;
}

std::vector<uint8_t> CTunnelHandshake::Socks5Greeting() {
  // The 2 counts the methods that follow and must change with them.
  return {kSocks5Version, 2, kSocks5MethodNone, kSocks5MethodUserPassword};
}

std::vector<uint8_t> CTunnelHandshake::Socks5Credentials(const std::string& user, const std::string& password) {
  std::vector<uint8_t> out{kUserPasswordVersion};
  for (const std::string* field : {&user, &password}) {
    // The caller keeps both within one length byte (CZorvAsyncSocks::Init checks).
    const size_t length = std::min(field->size(), kMaxSocks5Credential);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), field->begin(), field->begin() + static_cast<ptrdiff_t>(length));
  }
  return out;
}

std::vector<uint8_t> CTunnelHandshake::Socks5Connect(const sockaddr_in& target) {
  // The 0 is the reserved byte. The target goes out as an IPv4 address, so the proxy has no name
  // to resolve.
  std::vector<uint8_t> out{kSocks5Version, kCommandConnect, 0, kAddressIPv4};
  AppendAddress(out, target);
  AppendPort(out, target);
  return out;
}

std::string CTunnelHandshake::HttpConnect(const sockaddr_in& target, const std::string& user,
                                          const std::string& password) {
  // HTTP/1.1 asks for a Host header in every request, and some proxies
  // refuse one without it; it names the request's own authority.
  const std::string authority =
      Net::Io::FormatIPv4(ntohl(target.sin_addr.s_addr)) + ":" + std::to_string(kHttpConnectPort);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  // Credentials hang on the user name: with an empty one no header is sent, even if a password is
  // set.
  if (!user.empty()) request += "Proxy-authorization: Basic " + Base64(user + ":" + password) + "\r\n";
  return request + "\r\n";
}

std::string CTunnelHandshake::Base64(const std::string& bytes) { return Platform::Base64Encode(bytes); }

const char* CTunnelHandshake::Socks4RefusalText(uint8_t status) {
  switch (status) {
    case 0x5b:
      return "Socks4 request rejected or failed";
    case 0x5c:
      return "Socks4 request rejected because SOCKS server connect connect to identd on the client";
    case 0x5d:
      return "Request rejected because the client program and identd report different user-ids";
    default:
      return "Socks4 reports undefined error";
  }
}

const char* CTunnelHandshake::Socks5ReplyText(uint8_t reply) {
  // Indexed by the reply code itself; the null entry for 0 keeps the numbers aligned and is never
  // returned, since the range check below starts at 1.
  static constexpr const char* kTexts[] = {
      nullptr,
      "Socks5 - general SOCKS server failure",
      "Socks5 - connection not allowed by ruleset",
      "Socks5 - Network unreachable",
      "Socks5 - Host unreachable",
      "Socks5 - Connection refused",
      "Socks5 - TTL expired",
      "Socks5 - Command not supported",
      "Socks5 - Address type not supported",
  };
  if (reply >= 1 && reply <= 8) return kTexts[reply];
  return "Socks5 - Unspecified error";
}

}  // namespace Zorv::Net::Client
