#include "net/ManagementServerConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "messaging/ManagementServerConnectionMessage.h"
#include "net/ConfigurationConnectionTestSupport.h"
#include "net/tcp/AsyncTcp64TestSupport.h"

namespace Zorv::Ng::Connections::Testing {
namespace {

using Storage::IStorageInterface;
constexpr const char* kName = "ManagementServer";

// One output line in a storage buffer: `size` bytes with the terminating zero.
struct SLine {
  SLine(uint32_t size, char fill) : size(size) {
    buffer.Init(size);
    std::memset(buffer.Data(), fill, size - 1);
    buffer.Data()[size - 1] = '\0';
  }
  ~SLine() { buffer.Release(); }
  Storage::CLineBuffer buffer;
  uint32_t size;
};

struct SDecoded {
  uint32_t kind = 0;
  std::vector<std::string> lines;  // cData of each element
  bool flowControlPresent = false;
  uint32_t lost = 0;
  bool sourcePresent = false;
};

SDecoded Decode(const std::string& bytes) {
  CManagementServerConnectionMessage message;
  EXPECT_TRUE(message.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())))
      << message.GetErrorText();
  SDecoded decoded;
  decoded.kind = message.m_cStorageInformation.eStorageType.Get();
  for (uint32_t i = 0; i < message.m_aStorageData.GetCount(); ++i) {
    const auto& element = message.m_aStorageData.GetElement(i);
    decoded.lines.emplace_back(reinterpret_cast<const char*>(element.cData.GetData()), element.cData.GetLength());
    EXPECT_EQ(element.sStartOfLine.Get(), "prefix ");
    EXPECT_EQ(element.sEndOfLine.Get(), "\r\n");
    EXPECT_EQ(element.sFilterOwner.Get(), "");
  }
  decoded.flowControlPresent = message.m_cFlowControlInfo.IsPresent();
  decoded.lost = message.m_cFlowControlInfo.uiLostMessages.Get();
  decoded.sourcePresent = message.m_cSourceInformation.IsPresent();
  return decoded;
}

// The sink on a configured link to a peer of the test's own, which reads
// with our codec; `send_` may stand between the sink and the link.
class ManagementServerConnectionTest : public ConfigurationConnectionTest {
 protected:
  void SetUp() override {
    ConfigurationConnectionTest::SetUp();
    ListenAndDefine();
    service_.Start();
    sink_.Start();
    sink_.AddConnection(kName);
    ASSERT_TRUE(Platform::Eventually([&] { return sink_.HasConnection(kName); }));
  }
  virtual void ListenAndDefine() {
    uint32_t link = 0;
    in_addr bind{};
    inet_pton(AF_INET, address_.c_str(), &bind);
    uint16_t port = 0;
    ASSERT_TRUE(engine_.Server().AddListenSocket(&peer_, nullptr, 0, link, kConnectionTypeSync, false,
                                                 ntohl(bind.s_addr), &port, &error_));
    Define(port, false);
  }
  void Define(uint16_t port, bool flowControl) {
    WriteDefinition("Connections\\tcp\\links\\management",
                    {{"Name", kName}, {"Address", address_}, {"PortNr", std::to_string(port)}, {"ConnectionType", "1"},
                     {"FlowControl", flowControl ? "1" : "0"}});
  }
  void Write(IStorageInterface::EStorageType kind, const SLine& line) {
    sink_.Write(kName, kind, IStorageInterface::DataType2, "prefix ", line.buffer, line.size, "\r\n");
  }
  std::vector<std::string> Received() {
    return peer_.Locked([&] {
      return peer_.accepted.empty() ? std::vector<std::string>{} : peer_.messages[peer_.accepted.back()];
    });
  }

  CTestOwner peer_{engine_};
  // What the sink sent (before the link); `refuse` messages are refused
  // with a full send queue.
  std::vector<std::string> sent_;
  int refuse_ = 0;
  bool forward_ = true;
  std::vector<uint32_t> refusedCodes_;  // by the link
  CManagementServerConnection sink_{{&service_, &timers_, [this](uint32_t link, const void* data, uint32_t length,
                                                                 SConnectionError* error) {
                                       sent_.emplace_back(static_cast<const char*>(data), length);
                                       if (refuse_ > 0) {
                                         --refuse_;
                                         error->Set(eFlowControlMaxQueuedMessagesReached, 500);
                                         return false;
                                       }
                                       const bool sent = !forward_ || service_.Send(link, data, length, error);
                                       if (!sent) refusedCodes_.push_back(error->code);
                                       return sent;
                                     }}};
};

// Twenty trace lines 10 ms apart go out as one message when the twentieth
// arrives; a lone line goes out 2500 ms later.
TEST_F(ManagementServerConnectionTest, TraceLinesLingerUntilTheTwentiethOrTheirTime) {
  for (char c = 'a'; c < 'a' + 20; ++c) {
    Write(IStorageInterface::Trace, SLine(100, c));
    clock_.Advance(10);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return Received().size() == 1; }));
  SDecoded first = Decode(Received()[0]);
  EXPECT_EQ(first.kind, IStorageInterface::Trace);
  ASSERT_EQ(first.lines.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(first.lines[i], std::string(99, char('a' + i)) + '\0');
  EXPECT_TRUE(first.sourcePresent);
  EXPECT_FALSE(first.flowControlPresent);

  Write(IStorageInterface::Trace, SLine(100, 'z'));
  ASSERT_TRUE(AdvanceUntil(2500, [&] { return Received().size() == 2; }));
  EXPECT_EQ(Decode(Received()[1]).lines, (std::vector<std::string>{std::string(99, 'z') + '\0'}));
}

// Which lines make their slot go out: (kind, line sizes, ms between lines)
// and the element counts of the messages sent.
TEST_F(ManagementServerConnectionTest, SlotsGoOutAtTheirCountSizeOrAge) {
  forward_ = false;
  struct SCase {
    IStorageInterface::EStorageType kind;
    std::vector<uint32_t> sizes;
    uint32_t apartMs;
    std::vector<size_t> messages;
  } cases[] = {
      {IStorageInterface::Log, {2000, 2000, 96}, 0, {3}},  // 4096 bytes
      {IStorageInterface::Log, {2000, 2000, 95}, 0, {}},
      {IStorageInterface::Status, {600, 424}, 0, {2}},  // 1024 bytes
      {IStorageInterface::FunStatus, std::vector<uint32_t>(10, 10), 0, {10}},
      {IStorageInterface::FunStatus, std::vector<uint32_t>(9, 10), 0, {}},
      {IStorageInterface::Log, {10, 10}, 2000, {2}},
      {IStorageInterface::Trace, {10, 10}, 1999, {}},
      {IStorageInterface::Status, {10, 10}, 1000, {2}},
  };
  for (const SCase& c : cases) {
    sent_.clear();
    for (uint32_t size : c.sizes) {
      Write(c.kind, SLine(size, 'x'));
      clock_.Advance(c.apartMs);
    }
    std::vector<size_t> counts;
    for (const std::string& message : sent_) {
      const SDecoded decoded = Decode(message);
      EXPECT_EQ(decoded.kind, c.kind);
      counts.push_back(decoded.lines.size());
    }
    EXPECT_EQ(counts, c.messages) << "kind " << c.kind << ", " << c.sizes.size() << " lines";
    // Empty the slot for the next case.
    sink_.Stop();
    sink_.Start();
    sink_.AddConnection(kName);  // the link is up: known again at once
    ASSERT_TRUE(sink_.HasConnection(kName));
  }
}

// Messages refused for a full queue are counted; the next one that goes out
// carries the count, the one after it none.
TEST_F(ManagementServerConnectionTest, RefusedMessagesAreCountedInTheNextOneSent) {
  refuse_ = 3;
  for (int message = 0; message < 5; ++message) {
    Write(IStorageInterface::Status, SLine(600, 'a'));
    Write(IStorageInterface::Status, SLine(600, 'b'));
  }
  ASSERT_EQ(sent_.size(), 5u);
  ASSERT_TRUE(Platform::Eventually([&] { return Received().size() == 2; }));
  const SDecoded counted = Decode(Received()[0]), next = Decode(Received()[1]);
  EXPECT_TRUE(counted.flowControlPresent);
  EXPECT_EQ(counted.lost, 3u);
  EXPECT_FALSE(next.flowControlPresent);
  EXPECT_EQ(next.lines.size(), 2u);
}

// A management server that accepts and never reads: the link's queue fills
// and refuses, and Write keeps returning at once.
class StalledManagementServerTest : public ManagementServerConnectionTest {
 protected:
  void ListenAndDefine() override {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(socket_, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    Define(ntohs(address.sin_port), true);
  }
  void TearDown() override {
    ManagementServerConnectionTest::TearDown();
    close(socket_);
  }
  int socket_ = -1;
};

TEST_F(StalledManagementServerTest, FullQueueNeverBlocksTheWriter) {
  const SLine line(600, 's');
  for (int message = 0; message < 2000 && refusedCodes_.empty(); ++message) {
    Write(IStorageInterface::Status, line);
    Write(IStorageInterface::Status, line);
  }
  ASSERT_FALSE(refusedCodes_.empty());
  EXPECT_EQ(refusedCodes_[0], static_cast<uint32_t>(eFlowControlMaxQueuedMessagesReached));
}

}  // namespace
}  // namespace Zorv::Ng::Connections::Testing
