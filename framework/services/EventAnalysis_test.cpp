// Event analysis on loopback: events to a plain UDP socket of the test (the
// sink), events from it to the service's server socket; configuration
// pushed as the management side does.
#include "framework/services/EventAnalysis.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "messaging/CodecTestSupport.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::EventAnalysis {
namespace {

using Configuration::CConfigurationValue;
using Configuration::PushedInt;
using Messages::CEventAnalysisMessage;
using _Private::CEventAnalysis;

// An upper limit for work done on other threads, not a fixed pause: the waits poll a condition and
// go on once it holds.
constexpr auto kWait = std::chrono::seconds(30);

// inet_pton already stores the address in network byte order, so the result goes straight into
// s_addr; another htonl would reverse it on a little-endian machine.
uint32_t NetworkOrder(const std::string& dotted) {
  in_addr address{};
  ::inet_pton(AF_INET, dotted.c_str(), &address);
  return address.s_addr;
}

// A plain UDP socket on a loopback address: receives what the service sends
// and sends to the service's server socket.
class CSink {
 public:
  explicit CSink(const std::string& address) : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // sin_port stays 0, which lets the system pick a free port; getsockname below reads back which
    // one it was. Tests running side by side thus do not compete for a fixed port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = NetworkOrder(address);
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~CSink() { ::close(fd_); }
  uint16_t Port() const { return port_; }

  // The next datagram, waiting at most 30 s; empty when none came.
  std::vector<uint8_t> Receive() {
    pollfd entry{fd_, POLLIN, 0};
    // poll gives 1 when the socket has something to report, 0 after the timeout and -1 on an
    // error; the last two both come back as an empty result.
    if (::poll(&entry, 1, 30000) != 1) return {};
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so recv cannot cut a datagram
    // short.
    std::vector<uint8_t> bytes(65536);
    const ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
    // An error and a datagram of zero length both end as an empty vector, so a caller cannot tell
    // them from a timeout.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }
  // False when nothing came in time and also when the bytes do not decode.
  bool ReceiveEvent(CEventAnalysisMessage& event) {
    const std::vector<uint8_t> bytes = Receive();
    return !bytes.empty() && event.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Sends from the same bound socket that receives, so the service sees Port() as the source; the
  // test of the server socket compares exactly that.
  bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = NetworkOrder(address_);
    to.sin_port = htons(port);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }

 private:
  std::string address_;
  int fd_ = -1;
  uint16_t port_ = 0;
};

// True when a plain socket can bind the port: nobody holds it any more.
bool PortIsFree(const std::string& address, uint16_t port) {
  // The probe sets no address-reuse option, so bind fails while another socket holds the same
  // address and port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = NetworkOrder(address);
  local.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  ::close(fd);
  // The probe has closed its own socket again, so the answer describes one moment. Callers poll
  // it, since the service may release a port a little after it reports the change.
  return bound;
}

// Copies what the tests compare out of the event during the call, so nothing refers to the message
// afterwards. Its own mutex guards the list, because the test thread reads it without holding the
// framework lock.
class CReceiver final : public IEventAnalysisReceiver {
 public:
  struct SEvent {
    int32_t type;
    uint32_t sequence;
    std::string feature;
    uint16_t fromPort;
  };
  void OnEvent(CEventAnalysisMessage& event, const sockaddr_in& from) override {
    // The service must hold the framework lock while it calls a receiver; checked here on the very
    // thread that delivers.
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::string feature;
    // The count is checked first, since an event may carry no text feature; the recorded text is
    // then empty.
    if (event.m_aStringFeatures.GetCount() > 0) feature = event.m_aStringFeatures.GetElement(0).sValue.Get();
    std::lock_guard lock(mutex_);
    events_.push_back({event.m_cEventType.eEventType.Get(), event.m_cSequenceNumber.uiSequenceNumber.Get(), feature,
                       ntohs(from.sin_port)});
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // Returns a copy, because a later push_back may move the elements. An index past the end throws
  // instead of reading stray memory.
  SEvent At(size_t index) {
    std::lock_guard lock(mutex_);
    return events_.at(index);
  }

 private:
  std::mutex mutex_;
  std::vector<SEvent> events_;
};

// Fills an event of the type with one text feature (none when empty).
void Fill(CEventAnalysisMessage& event, CEventAnalysisMessage::EventType type, const std::string& feature = "") {
  // Tests fill the same message repeatedly; clearing it keeps the feature and the sequence number
  // of the previous send out of the next one.
  event.Clear();
  event.m_cEventType.SetPresent(true);
  event.m_cEventType.eEventType.Set(type);
  if (!feature.empty()) {
    auto& element = event.m_aStringFeatures.GetElement(0);
    element.sName.Set("what");
    element.sValue.Set(feature);
  }
}

// These bytes go to the server socket without passing through SendEvent, which would otherwise
// supply the number, so the sequence is set by hand.
std::vector<uint8_t> EncodedEvent(CEventAnalysisMessage::EventType type, const std::string& feature, uint32_t seq) {
  CEventAnalysisMessage event;
  Fill(event, type, feature);
  event.m_cSequenceNumber.SetPresent(true);
  event.m_cSequenceNumber.uiSequenceNumber.Set(seq);
  return Messaging::Test::Encoded(event);
}

class EventAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that whatever is initialised after it already finds the temporary registry
    // folder.
    Platform::SetRegistryFolder(folder_.Path());
    CFrameworkThreadPool::GetInstance().Init();
    // A fatal failure here skips the test body, while TearDown still runs.
    ASSERT_TRUE(Connections::CUdp::GetInstance().Init());
  }
  void TearDown() override {
    // The service stops before the UDP engine exits, since its sockets live there. The wait that
    // follows lets the engine run empty before the fixture's service and receiver, which its
    // callbacks use, are destroyed.
    service_.Stop();
    Connections::CUdp::GetInstance().Exit();
    EXPECT_TRUE(Connections::CUdp::GetInstance().WaitUntilEmpty(30000));
    Platform::SetRegistryFolder("");
  }
  // With `deleted` set, the listed names are pushed as removals; the tests pass `{}` as their
  // value.
  void Configure(const char* key, const Configuration::TPushedValues& values, bool deleted = false) {
    Configuration::PushValues(key, values, deleted, store_, push_);
  }
  void PointAtSink() {
    Configure(CEventAnalysis::kClientKey,
              {{"destinationipaddress", CConfigurationValue(address_)}, {"destinationport", PushedInt(sink_.Port())}});
  }
  // Polls, because the service may open the socket of a pushed port after the push has returned.
  bool WaitServerPort(uint16_t port) {
    return Platform::Eventually([&] { return service_.GetServerPort() == port; }, kWait);
  }

  Platform::CTestTempFolder folder_;
  // Declared before the sink and the service because both are built from it; members are
  // initialised in declaration order.
  const std::string address_ = TestPeers::PickLoopbackAddress();
  CSink sink_{address_};
  Configuration::CConfigurationStore store_;
  Configuration::CPushService push_{&store_};
  // The name, application and instance given here are what the originator of a sent event must
  // show. The service keeps pointers to the store and the push service, so both are declared above
  // it and destroyed after it.
  CEventAnalysis service_{{&store_, &push_, "host-7", "plovik-test", 3, NetworkOrder(address_)}};
  // Destroyed before the service, being declared after it; that is sound because TearDown has
  // already stopped the service.
  CReceiver receiver_;
};

// Four threads send 25 events each, 100 in all, and the numbers 0 to 99 must each appear exactly
// once although the callers race for them.
TEST_F(EventAnalysisTest, EventsGoOutOneDatagramEachNumberedAcrossCallersOnlyOnceADestinationIsSet) {
  ASSERT_TRUE(service_.Start());
  // No destination: nothing is sent and no number is used.
  CEventAnalysisMessage unsent;
  Fill(unsent, CEventAnalysisMessage::ClientLogon);
  service_.SendEvent(unsent);
  EXPECT_EQ(service_.GetSequence(), 0u);
  EXPECT_FALSE(unsent.m_cSequenceNumber.IsPresent());

  PointAtSink();
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value: the loop goes on changing it while the threads run, and by
    // reference they could see another thread's number.
    callers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        CEventAnalysisMessage event;
  // The text, "0/0" to "3/24", is unique to one event, so the events can be counted apart from
  // their numbers.
  Fill(event, CEventAnalysisMessage::Sms, std::to_string(t) + "/" + std::to_string(i));
        // The caller's own originator is replaced.
        event.m_cOriginator.SetPresent(true);
        event.m_cOriginator.sMachineName.Set("forged");
        service_.SendEvent(event);
      }
    });
  }
  // Joining first makes sure that all the sends have returned before the counter is read. The sink
  // is not read until then, so its socket buffer has to hold all 100 datagrams.
  for (std::thread& caller : callers) caller.join();
  // GetSequence gives the next number to use: 100 once 0 to 99 are taken.
  EXPECT_EQ(service_.GetSequence(), uint32_t(kThreads * kEach));

  // Sets make the check independent of the order of arrival, and a repeated number or text would
  // leave its set smaller than 100.
  std::set<uint32_t> sequences;
  std::set<std::string> features;
  for (int i = 0; i < kThreads * kEach; ++i) {
    CEventAnalysisMessage event;
    ASSERT_TRUE(sink_.ReceiveEvent(event)) << "datagram " << i;
    EXPECT_EQ(event.m_cEventType.eEventType.Get(), CEventAnalysisMessage::Sms);
    ASSERT_TRUE(event.m_cSequenceNumber.IsPresent());
    sequences.insert(event.m_cSequenceNumber.uiSequenceNumber.Get());
    features.insert(event.m_aStringFeatures.GetElement(0).sValue.Get());
    ASSERT_TRUE(event.m_cOriginator.IsPresent());
    EXPECT_EQ(event.m_cOriginator.sMachineName.Get(), "host-7");
    EXPECT_EQ(event.m_cOriginator.sApplicationName.Get(), "plovik-test");
    EXPECT_EQ(event.m_cOriginator.iApplicationInstance.Get(), 3);
  }
  // Every number once, 0 to 99, and every event once.
  ASSERT_EQ(sequences.size(), size_t(kThreads * kEach));
  // 100 different numbers with 0 as the smallest and 99 as the largest leave no room for a gap.
  EXPECT_EQ(*sequences.begin(), 0u);
  EXPECT_EQ(*sequences.rbegin(), uint32_t(kThreads * kEach - 1));
  EXPECT_EQ(features.size(), size_t(kThreads * kEach));
}

// The same message is filled and sent again after each push, and the sequence numbers show which
// sends really went out.
TEST_F(EventAnalysisTest, DestinationChangesAsPushed) {
  PointAtSink();  // before the start: read at start
  ASSERT_TRUE(service_.Start());
  CEventAnalysisMessage event;
  Fill(event, CEventAnalysisMessage::CallEnd, "first");
  service_.SendEvent(event);
  CEventAnalysisMessage received;
  ASSERT_TRUE(sink_.ReceiveEvent(received));
  EXPECT_EQ(received.m_cSequenceNumber.uiSequenceNumber.Get(), 0u);

  // Deleting the port keeps the last one.
  Configure(CEventAnalysis::kClientKey, {{"destinationport", {}}}, true);
  Fill(event, CEventAnalysisMessage::CallEnd, "port deleted");
  service_.SendEvent(event);
  ASSERT_TRUE(sink_.ReceiveEvent(received));
  EXPECT_EQ(received.m_aStringFeatures.GetElement(0).sValue.Get(), "port deleted");

  // A new port moves the events to another sink.
  CSink other(address_);
  // Pushes the port alone; the address from the first push must stay in force.
  Configure(CEventAnalysis::kClientKey, {{"destinationport", PushedInt(other.Port())}});
  Fill(event, CEventAnalysisMessage::CallEnd, "moved");
  service_.SendEvent(event);
  ASSERT_TRUE(other.ReceiveEvent(received));
  EXPECT_EQ(received.m_aStringFeatures.GetElement(0).sValue.Get(), "moved");
  // The numbers belong to the service and not to the destination: "first" took 0, "port deleted"
  // took 1, so "moved" carries 2 although it is the first event at this sink.
  EXPECT_EQ(received.m_cSequenceNumber.uiSequenceNumber.Get(), 2u);

  // Deleting the address stops sending; no number is used.
  Configure(CEventAnalysis::kClientKey, {{"destinationipaddress", {}}}, true);
  Fill(event, CEventAnalysisMessage::CallEnd, "not sent");
  service_.SendEvent(event);
  // Still 3 after four calls of SendEvent, because the last one had no destination and used no
  // number.
  EXPECT_EQ(service_.GetSequence(), 3u);
}

TEST_F(EventAnalysisTest, TheServerSocketFollowsThePushedPortAndHandsEventsToTheReceiver) {
  const uint16_t first = TestPeers::FreeUdpPort(address_);
  Configure(CEventAnalysis::kServerKey, {{"port", PushedInt(first)}});
  ASSERT_TRUE(service_.Start());
  ASSERT_TRUE(WaitServerPort(first));

  // Without a receiver a datagram is dropped; so is one that does not decode.
  ASSERT_TRUE(sink_.SendTo(first, EncodedEvent(CEventAnalysisMessage::WebLogon, "dropped", 1)));
  // Waiting for the count before the receiver is set matters: otherwise the datagram might still
  // be queued and reach the receiver after all.
  ASSERT_TRUE(Platform::Eventually([&] { return service_.GetDroppedCount() == 1; }, kWait));
  service_.SetReceiver(&receiver_);
  // Sent ahead of the good event from the same socket. Once the good one is heard, this one has
  // been dealt with, so the dropped count below is compared without waiting.
  ASSERT_TRUE(sink_.SendTo(first, {0xde, 0xad, 0xbe, 0xef}));
  ASSERT_TRUE(sink_.SendTo(first, EncodedEvent(CEventAnalysisMessage::WebLogon, "heard", 2)));
  ASSERT_TRUE(Platform::Eventually([&] { return receiver_.Count() == 1; }, kWait));
  EXPECT_EQ(receiver_.At(0).feature, "heard");
  EXPECT_EQ(receiver_.At(0).sequence, 2u);
  EXPECT_EQ(receiver_.At(0).fromPort, sink_.Port());
  EXPECT_EQ(service_.GetDroppedCount(), 2u);

  // A pushed port closes the old socket and opens the new one.
  const uint16_t second = TestPeers::FreeUdpPort(address_);
  Configure(CEventAnalysis::kServerKey, {{"port", PushedInt(second)}});
  ASSERT_TRUE(WaitServerPort(second));
  // Polled, since the old socket may still be closing when the new port is already reported.
  ASSERT_TRUE(Platform::Eventually([&] { return PortIsFree(address_, first); }, kWait));
  ASSERT_TRUE(sink_.SendTo(second, EncodedEvent(CEventAnalysisMessage::WebLogon, "moved", 3)));
  ASSERT_TRUE(Platform::Eventually([&] { return receiver_.Count() == 2; }, kWait));
  EXPECT_EQ(receiver_.At(1).feature, "moved");

  // Cleared receiver: dropped again.
  service_.ClearReceiver();
  ASSERT_TRUE(sink_.SendTo(second, EncodedEvent(CEventAnalysisMessage::WebLogon, "unheard", 4)));
  // Goes from 2 to 3. As above, the drop must be seen before a receiver is set again, or "unheard"
  // might be delivered.
  ASSERT_TRUE(Platform::Eventually([&] { return service_.GetDroppedCount() == 3; }, kWait));
  service_.SetReceiver(&receiver_);
  ASSERT_TRUE(sink_.SendTo(second, EncodedEvent(CEventAnalysisMessage::WebLogon, "again", 5)));
  ASSERT_TRUE(Platform::Eventually([&] { return receiver_.Count() == 3; }, kWait));
  EXPECT_EQ(receiver_.At(2).feature, "again");

  // Deleting the port closes the socket and opens none.
  Configure(CEventAnalysis::kServerKey, {{"port", {}}}, true);
  // Read without waiting: the reported port has to be 0 as soon as the push returns, while the
  // release of the socket itself is polled below.
  EXPECT_EQ(service_.GetServerPort(), 0);
  ASSERT_TRUE(Platform::Eventually([&] { return PortIsFree(address_, second); }, kWait));
}

// Reports the loss of the client socket by hand, since a real one is hard to provoke on loopback,
// and expects a new socket under a new reference.
TEST_F(EventAnalysisTest, AClientSocketThatStopsReadingIsReplacedAndEventsGoOn) {
  PointAtSink();
  ASSERT_TRUE(service_.Start());
  const uint32_t before = service_.GetClientReference();
  ASSERT_NE(before, 0u);
  {
    // The inner block gives the lock back before the checks that follow, so the workers that need
    // it can carry on.
    CFrameworkLock lock;  // as the UDP layer reports
    Connections::Udp::IUdp& udp = service_;
    udp.IUdp_Down(before, 1, {104, "Connection reset by peer"});
  }
  // Read without polling, so the replacement must be in place by the time the report returns.
  const uint32_t after = service_.GetClientReference();
  EXPECT_NE(after, 0u);
  EXPECT_NE(after, before);
  CEventAnalysisMessage event;
  Fill(event, CEventAnalysisMessage::ClientLogoff, "after");
  // No destination is pushed again: it must outlive the socket it was used with.
  service_.SendEvent(event);
  CEventAnalysisMessage received;
  ASSERT_TRUE(sink_.ReceiveEvent(received));
  EXPECT_EQ(received.m_aStringFeatures.GetElement(0).sValue.Get(), "after");
  // The old socket is gone: one client socket and no server socket.
  EXPECT_TRUE(Platform::Eventually([] { return Connections::CUdp::GetInstance().ListenerCount() == 1; }, kWait));
}

}  // namespace
}  // namespace Zorv::Ng::EventAnalysis
