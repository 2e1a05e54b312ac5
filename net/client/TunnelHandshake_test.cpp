#include "net/client/TunnelHandshake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::Net::Client {
namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

sockaddr_in Target(const char* address, uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, address, &target.sin_addr);
  return target;
}

TEST(TunnelHandshake, RequestsCarryTheTargetInNetworkOrder) {
  const sockaddr_in target = Target("10.1.2.3", 0x1234);
  EXPECT_EQ(Bytes(CTunnelHandshake::Socks4Connect(target)), std::string("\x04\x01\x12\x34\x0a\x01\x02\x03\x00", 9));
  EXPECT_EQ(Bytes(CTunnelHandshake::Socks5Greeting()), std::string("\x05\x02\x00\x02", 4));
  EXPECT_EQ(Bytes(CTunnelHandshake::Socks5Connect(target)),
            std::string("\x05\x01\x00\x01\x0a\x01\x02\x03\x12\x34", 10));
  EXPECT_EQ(Bytes(CTunnelHandshake::Socks5Credentials("ann", "pw")), std::string("\x01\x03" "ann" "\x02" "pw", 8));
  // The HTTP request names port 443 whatever the target's port, and names
  // it again in the Host header HTTP/1.1 asks for.
  EXPECT_EQ(CTunnelHandshake::HttpConnect(target, "", "x"),
            "CONNECT 10.1.2.3:443 HTTP/1.1\r\nHost: 10.1.2.3:443\r\n\r\n");
  EXPECT_EQ(CTunnelHandshake::HttpConnect(target, "Aladdin", "open sesame"),
            "CONNECT 10.1.2.3:443 HTTP/1.1\r\nHost: 10.1.2.3:443\r\n"
            "Proxy-authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST(TunnelHandshake, Base64FollowsRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CTunnelHandshake::Base64(in), out) << in;
}

// How the proxy's answers are cut into receives.
enum class ECut { kWhole, kByteByByte, kWithData };

struct SOutcome {
  STunnelStep::EAction action = STunnelStep::kWait;
  std::string text;  // the refusal's text, or ClosedText() after a kClose
  std::string reply;
  std::string sent;  // every request after the first, run together
  std::string data;  // bytes of the chunks behind the reply
};

// Plays the proxy's answers, one per request, each cut as `cut` says; with
// kWithData the last answer arrives together with "DATA".
SOutcome Play(ETunnelKind kind, const std::string& user, const std::vector<std::string>& answers, ECut cut) {
  CTunnelHandshake handshake(kind, Target("10.1.2.3", 443), user, "pw");
  handshake.Start();
  SOutcome outcome;
  for (size_t a = 0; a < answers.size() && !handshake.Done(); ++a) {
    std::string bytes = answers[a];
    if (cut == ECut::kWithData && a + 1 == answers.size()) bytes += "DATA";
    const size_t step = cut == ECut::kByteByByte ? 1 : bytes.size();
    for (size_t at = 0; at < bytes.size(); at += step) {
      const size_t size = std::min(step, bytes.size() - at);
      const STunnelStep result = handshake.Receive(reinterpret_cast<const uint8_t*>(bytes.data() + at), size);
      if (result.action == STunnelStep::kWait) continue;
      outcome.action = result.action;
      outcome.sent += Bytes(result.bytes);
      outcome.reply = result.reply;
      outcome.text = result.action == STunnelStep::kClose ? handshake.ClosedText() : result.text;
      if (result.action == STunnelStep::kUp) {
        EXPECT_LE(result.used, size);
        outcome.data = bytes.substr(at + result.used);
      }
      if (result.action != STunnelStep::kSend) break;
    }
  }
  return outcome;
}

TEST(TunnelHandshake, RepliesHoweverTheyArriveAndWhatFollowsThem) {
  const std::string s5Connect("\x05\x01\x00\x01\x0a\x01\x02\x03\x01\xbb", 10);
  const std::string s5Granted("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\x00", 10);
  const std::string s5GrantedName("\x05\x00\x00\x03\x04host\x10\x00", 11);
  const std::string s5GrantedV6 = std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x01') + std::string("\x10\x00", 2);
  const std::string http200 = "HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n";
  struct SCase {
    const char* name;
    ETunnelKind kind;
    std::string user;
    std::vector<std::string> answers;
    STunnelStep::EAction action;
    std::string text;
    std::string sent;
  } cases[] = {
      {"socks4 granted", ETunnelKind::kSocks4, "", {std::string("\x00\x5a\x01\x02\x03\x04\x05\x06", 8)},
       STunnelStep::kUp, "", ""},
      {"socks4 rejected", ETunnelKind::kSocks4, "", {std::string("\x00\x5b\0\0\0\0\0\0", 8)}, STunnelStep::kRefused,
       "Socks4 request rejected or failed", ""},
      {"socks4 identd", ETunnelKind::kSocks4, "", {std::string("\x00\x5c\0\0\0\0\0\0", 8)}, STunnelStep::kRefused,
       "Socks4 request rejected because SOCKS server connect connect to identd on the client", ""},
      {"socks4 user ids", ETunnelKind::kSocks4, "", {std::string("\x00\x5d\0\0\0\0\0\0", 8)},
       STunnelStep::kRefused, "Request rejected because the client program and identd report different user-ids",
       ""},
      {"socks4 other", ETunnelKind::kSocks4, "", {std::string("\x04\x5a\0\0\0\0\0\0", 8)}, STunnelStep::kRefused,
       "Socks4 reports undefined error", ""},
      {"socks5 no authentication", ETunnelKind::kSocks5, "", {std::string("\x05\x00", 2), s5Granted},
       STunnelStep::kUp, "", s5Connect},
      {"socks5 user and password", ETunnelKind::kSocks5, "ann",
       {std::string("\x05\x02", 2), std::string("\x01\x00", 2), s5Granted}, STunnelStep::kUp, "",
       std::string("\x01\x03" "ann" "\x02" "pw", 8) + s5Connect},
      {"socks5 bound name", ETunnelKind::kSocks5, "", {std::string("\x05\x00", 2), s5GrantedName}, STunnelStep::kUp,
       "", s5Connect},
      {"socks5 bound IPv6", ETunnelKind::kSocks5, "", {std::string("\x05\x00", 2), s5GrantedV6}, STunnelStep::kUp,
       "", s5Connect},
      {"socks5 refused", ETunnelKind::kSocks5, "", {std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01", 4)},
       STunnelStep::kClose, "Socks5 - Connection refused", s5Connect},
      {"socks5 unknown reply", ETunnelKind::kSocks5, "",
       {std::string("\x05\x00", 2), std::string("\x05\x09\x00\x01", 4)}, STunnelStep::kClose,
       "Socks5 - Unspecified error", s5Connect},
      {"socks5 bad address type", ETunnelKind::kSocks5, "",
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x07", 4)}, STunnelStep::kClose,
       "Socks5 - Unspecified error", s5Connect},
      {"socks5 wrong password", ETunnelKind::kSocks5, "ann", {std::string("\x05\x02", 2), std::string("\x01\x01", 2)},
       STunnelStep::kClose, "Socks5 server replies User authentication failed",
       std::string("\x01\x03" "ann" "\x02" "pw", 8)},
      {"socks5 no acceptable method", ETunnelKind::kSocks5, "", {std::string("\x05\xff", 2)}, STunnelStep::kClose,
       "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 User/Password "
       "authorisation",
       ""},
      {"socks5 not socks", ETunnelKind::kSocks5, "", {"HT"}, STunnelStep::kClose,
       "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 User/Password "
       "authorisation",
       ""},
      {"http 200", ETunnelKind::kHttpConnect, "", {http200}, STunnelStep::kUp, "", ""},
      {"http 407", ETunnelKind::kHttpConnect, "", {"HTTP/1.1 407 Proxy Authentication Required\r\nA: b\r\n\r\n"},
       STunnelStep::kRefused, "407 Proxy Authentication Required", ""},
      {"http status without reason", ETunnelKind::kHttpConnect, "", {"HTTP/1.1 403\r\n\r\n"}, STunnelStep::kRefused,
       "403", ""},
      {"http 200 in the reason only", ETunnelKind::kHttpConnect, "", {"HTTP/1.1 502 Not 200 OK\r\n\r\n"},
       STunnelStep::kRefused, "502 Not 200 OK", ""},
      {"not http", ETunnelKind::kHttpConnect, "", {"SSH-2.0 200 \r\n\r\n"}, STunnelStep::kRefused,
       "Invalid HTTP proxy reply", ""},
  };
  for (const SCase& c : cases) {
    for (const ECut cut : {ECut::kWhole, ECut::kByteByByte, ECut::kWithData}) {
      SCOPED_TRACE(testing::Message() << c.name << ", cut " << static_cast<int>(cut));
      const SOutcome outcome = Play(c.kind, c.user, c.answers, cut);
      EXPECT_EQ(outcome.action, c.action);
      EXPECT_EQ(outcome.text, c.text);
      EXPECT_EQ(outcome.sent, c.sent);
      if (c.action == STunnelStep::kUp) {
        EXPECT_EQ(outcome.reply, c.answers.back());
        EXPECT_EQ(outcome.data, cut == ECut::kWithData ? "DATA" : "");
      }
    }
  }
}

// What the owner hears when the proxy closes before the handshake is done:
// where the handshake stood, unless the close cut a reply short or came in
// place of the answer to the connect request.
TEST(TunnelHandshake, AProxysCloseNamesWhereTheHandshakeStood) {
  const std::string closed = "Proxy closed the connection during the handshake";
  struct SCase {
    const char* name;
    ETunnelKind kind;
    std::string user;
    std::vector<std::string> answers;  // what came before the close
    std::string text;
  } cases[] = {
      {"socks5 before any choice", ETunnelKind::kSocks5, "", {},
       "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 User/Password "
       "authorisation"},
      {"socks5 in the middle of its choice", ETunnelKind::kSocks5, "", {std::string("\x05", 1)}, closed},
      {"socks5 before the password's answer", ETunnelKind::kSocks5, "ann", {std::string("\x05\x02", 2)},
       "Socks5 server replies User authentication failed"},
      {"socks5 in the middle of the password's answer", ETunnelKind::kSocks5, "ann",
       {std::string("\x05\x02", 2), std::string("\x01", 1)}, closed},
      {"socks5 before the connect reply", ETunnelKind::kSocks5, "", {std::string("\x05\x00", 2)}, closed},
      {"socks5 in the middle of the connect reply", ETunnelKind::kSocks5, "",
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x01\x7f\x00", 6)}, closed},
      {"socks4 in the middle of its reply", ETunnelKind::kSocks4, "", {std::string("\x00\x5a\x00", 3)}, closed},
      {"http in the middle of its reply", ETunnelKind::kHttpConnect, "", {"HTTP/1.1 200 OK\r\n"}, closed},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTunnelHandshake handshake(c.kind, Target("10.1.2.3", 443), c.user, "pw");
    handshake.Start();
    for (const std::string& answer : c.answers) {
      const STunnelStep step = handshake.Receive(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
      EXPECT_NE(step.action, STunnelStep::kClose);
    }
    EXPECT_FALSE(handshake.Done());
    EXPECT_EQ(handshake.ClosedText(), c.text);
  }
}

TEST(TunnelHandshake, AnHttpReplyWithoutEndIsRefusedAtTheCap) {
  CTunnelHandshake handshake(ETunnelKind::kHttpConnect, Target("10.1.2.3", 443), "", "");
  handshake.Start();
  const std::string filler(1000, 'x');
  STunnelStep step;
  size_t fed = 0;
  while (step.action == STunnelStep::kWait && fed <= CTunnelHandshake::kMaxReplyBytes) {
    step = handshake.Receive(reinterpret_cast<const uint8_t*>(filler.data()), filler.size());
    fed += filler.size();
  }
  EXPECT_EQ(step.action, STunnelStep::kRefused);
  EXPECT_EQ(step.text, "HTTP proxy reply longer than 16384 bytes");
  EXPECT_GE(fed, CTunnelHandshake::kMaxReplyBytes);
}

}  // namespace
}  // namespace Zorv::Net::Client
