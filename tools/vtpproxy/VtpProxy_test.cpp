#include "tools/vtpproxy/VtpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/testpeers/TestPeers.h"
#include "vtp/VtpTestFakes.h"

namespace Zorv::VtpProxy {
namespace {

using namespace Vtp::Test;
using SRecord = CVtpProxy::SRecord;

// A client that speaks the stream byte by byte over plain TCP, with frames
// built from the wire layout (VtpTestFakes.h), not from the codec.
class CRawClient {
 public:
  ~CRawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connect(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  void Send(const Bytes& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // The next `count` bytes, or fewer when the stand-in goes quiet for ten
  // seconds or closes.
  Bytes Read(size_t count) {
    Bytes bytes;
    while (bytes.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      uint8_t buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  // True when the stand-in closed the link.
  bool Closed() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    uint8_t byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
};

Bytes Control(const Bytes& message) { return Frame(0, message); }
Bytes Established(uint32_t channel) { return Control(Concat({TypeIe(12), SessionIe(channel)})); }
Bytes TcpRequest(uint32_t channel, const std::string& destination) {
  return Control(Concat({TypeIe(3), SessionIe(channel), Ie(Id::kDestinationAddress, Concat({Str(destination), Be32(80)}))}));
}

class VtpProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SVtpProxySettings settings;
    settings.address = TestPeers::PickLoopbackAddress();
    ASSERT_TRUE(proxy.Start(settings)) << proxy.ErrorText();
    ASSERT_TRUE(client.Connect(settings.address, proxy.Port()));
    ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.accepted == 1; }));
  }

  CVtpProxy proxy;
  CRawClient client;
};

// The ordinary road: identification recorded, echo answered, a TCP session
// to the echo service opened, its data echoed and acknowledged, and ended
// by the client with the stand-in's confirmation.
TEST_F(VtpProxyTest, RecordsIdentificationAnswersEchoAndRunsASession) {
  client.Send(Control(Concat({TypeIe(1), Ie(Id::kClientIdentification, Concat({Be32(3), Be32(1), Be32(722), Str("Plovik")}))})));
  const Bytes echoRequest = Control(Concat({TypeIe(6), Ie(Id::kEchoData, Bin({1, 0, 0, 0, 9}))}));
  client.Send(echoRequest);
  const Bytes echoAnswer = Control(Concat({TypeIe(7), Ie(Id::kEchoData, Bin({1, 0, 0, 0, 9}))}));
  EXPECT_EQ(client.Read(echoAnswer.size()), echoAnswer);
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.identifications.size() == 1; }));
  const auto identification = proxy.Record().identifications[0];
  EXPECT_EQ(identification.majorVersion, 3);
  EXPECT_EQ(identification.build, 722);
  EXPECT_EQ(identification.description, "Plovik");

  client.Send(TcpRequest(1, "echo"));
  EXPECT_EQ(client.Read(Established(1).size()), Established(1));
  client.Send(Frame(1, SessionData({'h', 'i'})));
  const Bytes echoed = Frame(1, SessionData({'h', 'i'}));
  EXPECT_EQ(client.Read(echoed.size()), echoed);
  client.Send(Frame(1, SessionAck(uint32_t(echoed.size()))));
  client.Send(Control(EndSession(1)));
  EXPECT_EQ(client.Read(Control(EndSession(1)).size()), Control(EndSession(1)));
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) {
    auto it = r.channels.find({1, 1});
    return it != r.channels.end() && !it->second.open && it->second.ackSizes.size() == 1;
  }));
  const auto channel = proxy.Record().channels.at({1, 1});
  EXPECT_EQ(channel.destination, "echo");
  EXPECT_EQ(channel.data, (std::vector<std::string>{"hi"}));
  EXPECT_EQ(channel.ackSizes, (std::vector<uint32_t>{uint32_t(echoed.size())}));
  EXPECT_EQ(proxy.Record().control,
            (std::vector<std::string>{"ClientIdentification", "EchoDataRequest", "VtpTcpSessionRequest 1",
                                      "EndSession 1"}));
}

// Refusals come from the services: a TCP session fails with the service's
// reason (or the default one for a name nobody serves), a PAS or RTP
// session is refused.
TEST_F(VtpProxyTest, RefusesAsItsServicesSay) {
  proxy.RegisterService("db", std::make_shared<CRefusingService>(61, "refused by db"));
  proxy.RegisterService("PAS", std::make_shared<CRefusingService>(0, ""));
  client.Send(TcpRequest(1, "db"));
  client.Send(TcpRequest(2, "nowhere"));
  client.Send(Control(Concat({TypeIe(5), SessionIe(3)})));
  const Bytes expected = Concat({Control(Concat({TypeIe(13), SessionIe(1), ReasonIe(61, "refused by db")})),
                                 Control(Concat({TypeIe(13), SessionIe(2), ReasonIe(0, "A connection could not be established")})),
                                 Control(Concat({TypeIe(10), SessionIe(3)}))});
  EXPECT_EQ(client.Read(expected.size()), expected);
}

// What the stand-in sends of its own accord, cut into writes by a pattern
// and joined while held: the bytes arrive whole and in order.
TEST_F(VtpProxyTest, SendsItsOwnMessagesAndFramesWhereverCut) {
  client.Send(TcpRequest(1, "echo"));
  client.Send(Control(Concat({TypeIe(2), SessionIe(2), Ie(Id::kRtpSessionInfo, Concat({{8}, Be32(160), Be32(3)})),
                              Ie(Id::kDestinationAddress, Concat({Str("10.0.0.1"), Be32(5004)}))})));
  EXPECT_EQ(client.Read(Established(1).size()), Established(1));
  proxy.SetWritePattern({1, 3, 0});
  proxy.HoldWrites();
  proxy.SendPreferredWan(2);
  proxy.SendShutdownRequested();
  proxy.SendStopRequest(1);
  proxy.SendSessionStopRequest(1);
  proxy.SendSessionData(1, "abc");
  proxy.SendRtp(2, 7, "xyz");
  proxy.SendRtpVariable(2, 8, "vv");
  proxy.SendRaw({0xEE});
  proxy.ReleaseWrites();
  proxy.SendEndSession(1, 4, "bye");
  const Bytes expected = Concat({Control(Concat({TypeIe(8), Ie(Id::kPreferredWan, Be32(2))})), Control(TypeIe(9)),
                                 Control(Concat({TypeIe(11), SessionIe(1)})), Frame(1, TypeIe(3)),
                                 Frame(1, SessionData({'a', 'b', 'c'})), RtpFromProxy(2, 7, {'x', 'y', 'z'}),
                                 RtpVariableFromProxy(2, 8, {'v', 'v'}), {0xEE}, Control(EndSession(1, 4, "bye"))});
  EXPECT_EQ(client.Read(expected.size()), expected);
  // The client's confirmation closes the channel without another answer;
  // its RTP frames carry the payload size it asked for.
  client.Send(Control(EndSession(1, 4, "bye")));
  client.Send({2, 'p', 'q', 'r', 2, 's', 't', 'u'});
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) {
    auto rtp = r.channels.find({1, 2});
    return !r.channels.at({1, 1}).open && rtp != r.channels.end() && rtp->second.data.size() == 2;
  }));
  EXPECT_EQ(proxy.Record().channels.at({1, 2}).data, (std::vector<std::string>{"pqr", "stu"}));
  EXPECT_EQ(proxy.Record().channels.at({1, 2}).payloadSize, 3);
  proxy.SendShutdownRequested();
  EXPECT_EQ(client.Read(Control(TypeIe(9)).size()), Control(TypeIe(9)));  // nothing came in between
}

TEST_F(VtpProxyTest, DropsALinkThatAnnouncesAFrameBeyondItsLimit) {
  client.Send(Concat({{0}, Be32(1024 * 1024 + 1), Bytes(10, 0)}));
  EXPECT_TRUE(client.Closed());
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.closed == 1; }));
}

// Echo control: the first echo held back, the second dropped, the third
// answered at once, and the link closed when the fourth arrives.
TEST_F(VtpProxyTest, EchoControlDelaysDropsAndCloses) {
  SEchoControl control;
  control.delayMs[1] = 50;
  control.dropped = {2};
  control.closeAtEcho = 4;
  proxy.SetEchoControl(control);
  auto echo = [](uint8_t type, uint8_t sequence) {
    return Control(Concat({TypeIe(type), Ie(Id::kEchoData, Bin({sequence, 0, 0, 0, 9}))}));
  };
  client.Send(Concat({echo(6, 1), echo(6, 2), echo(6, 3)}));
  EXPECT_EQ(client.Read(echo(7, 3).size()), echo(7, 3));
  EXPECT_EQ(client.Read(echo(7, 1).size()), echo(7, 1));
  client.Send(echo(6, 4));
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(proxy.Record().echoes.size(), 4u);
}

}  // namespace
}  // namespace Zorv::VtpProxy
