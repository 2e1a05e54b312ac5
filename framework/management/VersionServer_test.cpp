#include "framework/management/VersionServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/util/ComponentVersion.h"
#include "net/dns/DnsTestSupport.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::VersionServer::_Private {
namespace {

using M = CVersionServerMessage;

// A stand-in version server on its own loopback address, port 1084: each
// accepted link takes the next behaviour (an answer value, 0: close without
// answering, -1: an answer without the response, -2: bytes that are no
// message) and records the request it got.
class CVersionServerStandIn final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  explicit CVersionServerStandIn(Connections::CAsyncTcp64& engine) : engine_(engine) {}
  ~CVersionServerStandIn() {
    CFrameworkLock lock;
    if (listener_ != 0) engine_.Server().CloseListenSocket(listener_);
    // No report of its links may reach it once it is gone.
    for (uint32_t link : links_) engine_.Client().Cancel(link);
  }
  bool Listen(const std::string& address) {
    CFrameworkLock lock;
    in_addr parsed{};
    inet_pton(AF_INET, address.c_str(), &parsed);
    return engine_.Server().AddListenSocket(this, nullptr, CVersionServer::kPort, listener_,
                                            Connections::kConnectionTypeZorvAsync, false, ntohl(parsed.s_addr),
                                            nullptr, nullptr);
  }
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t newLink) override {
    // Only links the engine really handed over are remembered, as the destructor cancels whatever
    // is in the set.
    if (engine_.Client().AcceptConnection(newLink, this, nullptr)) links_.insert(newLink);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const Connections::SConnectionError*) override {
    links_.erase(link);
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  // Takes no lock itself because link events arrive with the framework lock held. Each call is
  // decoded as one whole request.
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    M request;
    EXPECT_TRUE(request.Decode(data, length)) << request.GetErrorText();
    requests.push_back(request);
    // Once the script is used up, every further request is answered with 4, the current version.
    const int32_t behaviour = behaviours.empty() ? 4 : behaviours.front();
    if (!behaviours.empty()) behaviours.pop_front();
    if (behaviour == 0) {
      engine_.Client().Close(link);
      return;
    }
    if (behaviour == -2) {
      const uint8_t junk[] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3};
      engine_.Client().Write(link, junk, sizeof junk);
      return;
    }
    M answer;
    answer.m_cMessageType.SetPresent(true);
    answer.m_cMessageType.MessageType.Set(M::mtVersionResponse);
    // Behaviour -1 skips this block, so the answer has its message type but no response element.
    if (behaviour > 0) {
      answer.m_cVersionResponse.SetPresent(true);
      answer.m_cVersionResponse.Response.Set(static_cast<M::EResponse>(behaviour));
    }
    answer.Encode();
    // The encoded bytes end at GetEncodedEnd, not at the start of the buffer: with an end of 100
    // and a length of 12, they begin at offset 88.
    const uint8_t* start = answer.GetEncodedData() + answer.GetEncodedEnd() - answer.GetEncodedLength();
    engine_.Client().Write(link, start, answer.GetEncodedLength());
  }
  size_t RequestCount() {
    CFrameworkLock lock;
    return requests.size();
  }

  std::deque<int32_t> behaviours;  // guarded by the framework lock
  std::vector<M> requests;         // guarded by the framework lock

 private:
  Connections::CAsyncTcp64& engine_;
  uint32_t listener_ = 0;
  std::set<uint32_t> links_;
};

// Records each status as its number and outcome, such as "1239 Error", in the order sent. It has
// its own mutex, so Seen can be called without the framework lock.
class CStatuses final : public Fcr::IStatusMessageInterface {
 public:
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::to_string(message.GetNumber()) + (message.GetType() == Fcr::CStatusMessage::kOk ? " Ok" : " Error"));
    message.Clear();
    return true;
  }
  void Stop() override {}
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class VersionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFrameworkThreadPool::GetInstance().Init();
    services_.Start(true, true);
    ASSERT_TRUE(timersV2_.Init());
    ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, false));
    status_.SetInterface(&statuses_);
    status_.Init({"app", 0, 0, true});
    serverAddress_ = TestPeers::PickLoopbackAddress();
    dnsAddress_ = TestPeers::PickLoopbackAddress();
    ASSERT_TRUE(TestPeers::StartDnsmasq(dns_, dnsFolder_.Path(), dnsAddress_,
                                        {"host-record=versions.zorv.test," + serverAddress_}))
        << dns_.Output();
    settings_.hostName = "versions.zorv.test";
    settings_.dnsServer = dnsAddress_;
    // The names are given in lower or mixed case on purpose: the request is expected to carry them
    // in upper case.
    settings_.applicationName = "myApp";
    settings_.instanceText = "b2";
    settings_.computerName = "pc-7";
    settings_.majorVersion = 4;
    settings_.minorVersion = 12;
    settings_.buildVersion = 3301;
  }
  void TearDown() override {
    client_.reset();
    stub_.reset();
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
    timersV2_.Stop();
    services_.Stop();
  }
  // Replaces any client from an earlier round, so each call begins with no answer and an empty
  // failure list.
  void StartClient() {
    client_ = std::make_unique<CVersionServer>(CVersionServer::SParts{&engine_, &timersV2_, &status_});
    client_->Configure(settings_);
    client_->Start();
  }
  bool WaitFailures(size_t count) {
    return Platform::Eventually([&] { return client_->GetFailures().size() >= count; }, std::chrono::seconds(30));
  }
  // The retry is armed: move the clock past it.
  void Retry() {
    // The wait must come first: a timer armed after the clock has moved would count its 10000 ms
    // from the later time and not expire.
    ASSERT_TRUE(Platform::Eventually([&] { return client_->HasRetryPending(); }, std::chrono::seconds(30)));
    clock_.Advance(CVersionServer::kRetryMs);
  }

  Platform::CTestTempFolder dnsFolder_;
  TestPeers::CPeerProcess dns_;
  Dns::DnsTest::CDnsTestServices services_;
  // Clock and pool are declared before timersV2_, which takes their addresses, and are therefore
  // destroyed after it.
  Platform::CFakeClock clock_;
  CFrameworkThreadPool pool_;
  TimersV2::_Private::TimersImplementation timersV2_{&clock_, &pool_};
  Connections::CAsyncTcp64 engine_;
  Fcr::CFcrMessageConnection status_;
  CStatuses statuses_;
  std::string serverAddress_, dnsAddress_;
  CVersionServer::SSettings settings_;
  std::unique_ptr<CVersionServerStandIn> stub_;
  std::unique_ptr<CVersionServer> client_;
};

TEST_F(VersionServerTest, TheRequestDescribesTheApplicationAndEachAnswerIsReturned) {
  // Each pair is the server's answer and whether it should clear the status. The 9 is no EResponse
  // value: it must come back unchanged and count as not accepted.
  const std::pair<int32_t, bool> answers[] = {{4, true}, {3, true}, {5, true}, {1, false}, {2, false}, {9, false}};
  stub_ = std::make_unique<CVersionServerStandIn>(engine_);
  ASSERT_TRUE(stub_->Listen(serverAddress_));
  for (const auto& [answer, ok] : answers) {
    {
      CFrameworkLock lock;
      stub_->behaviours = {answer};
      stub_->requests.clear();
    }
    // The statuses pile up over the rounds, so only those after this count belong to the current
    // one. With two for each accepted answer and one for each other, it is 0, 2, 4, 6, 7 and 8.
    const size_t before = statuses_.Seen().size();
    StartClient();
    int32_t got = 0;
    ASSERT_TRUE(client_->WaitForResult(30000, got)) << answer;
    EXPECT_EQ(got, answer);
    // Read without waiting, so the client has to send its Ok before it releases WaitForResult.
    std::vector<std::string> seen = statuses_.Seen();
    seen.erase(seen.begin(), seen.begin() + static_cast<long>(before));
    const std::vector<std::string> expected =
        ok ? std::vector<std::string>{"1239 Error", "1239 Ok"} : std::vector<std::string>{"1239 Error"};
    EXPECT_EQ(seen, expected)
        << answer << ": an accepted version clears the status";
    // A refusal is still an answer, so it must not be listed as a failure.
    EXPECT_TRUE(client_->GetFailures().empty());
    CFrameworkLock lock;
    ASSERT_EQ(stub_->requests.size(), 1u);
    const auto& info = stub_->requests[0].m_cVersionInfo;
    EXPECT_EQ(stub_->requests[0].m_cMessageType.MessageType.Get(), M::mtVersionRequest);
    EXPECT_EQ(info.ApplicationName.Get(), "MYAPP");
    EXPECT_EQ(info.Specifier.Get(), "B2");
    EXPECT_EQ(info.Hostname.Get(), "PC-7");
    EXPECT_EQ(info.MajorVersion.Get(), 4);
    EXPECT_EQ(info.MinorVersion.Get(), 12);
    EXPECT_EQ(info.BuildVersion.Get(), 3301);
    EXPECT_EQ(info.FrameworkVersion.Get(), 327);
    EXPECT_EQ(info.AppLanguage.Get(), "C++");
    EXPECT_EQ(info.LibraryVersion.GetCount(), GetComponentVersions().size());
    bool framework = false;
    for (uint32_t i = 0; i < info.LibraryVersion.GetCount(); ++i) {
      // Name and version must match in the same entry; one such entry is enough.
      framework |= info.LibraryVersion.GetElement(i).Name.Get() == kFrameworkComponentName &&
                   info.LibraryVersion.GetElement(i).Version.Get() == kFrameworkComponentVersion;
    }
    EXPECT_TRUE(framework);
  }
}

// Each failure is logged with its text and retried 10 s later, until an answer comes.
TEST_F(VersionServerTest, FailuresAreRetriedEveryTenSecondsUntilAnAnswerComes) {
  stub_ = std::make_unique<CVersionServerStandIn>(engine_);
  ASSERT_TRUE(stub_->Listen(serverAddress_));
  // In order: close, answer without response, junk bytes, then a valid 5. The first three produce
  // the three texts below.
  stub_->behaviours = {0, -1, -2, 5};
  StartClient();
  const char* texts[] = {"Connection was closed before a response was received",
                         "Versionserver response misses versionresponse ie",
                         "Versionserver responded with an invalid message type"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitFailures(i + 1));
    EXPECT_EQ(client_->GetFailures()[i], texts[i]);
    // The fake clock has not moved yet, so a further request here would mean the client did not
    // wait for its timer.
    EXPECT_EQ(stub_->RequestCount(), i + 1) << "nothing before the retry";
    Retry();
  }
  int32_t got = 0;
  ASSERT_TRUE(client_->WaitForResult(30000, got));
  EXPECT_EQ(got, 5);
  // Three failed requests and the answered one.
  EXPECT_EQ(stub_->RequestCount(), 4u);
  EXPECT_FALSE(client_->HasRetryPending());
}

TEST_F(VersionServerTest, NoServerAndNoNameAreRetriedToo) {
  struct SCase {
    const char* hostName;
    const char* text;
  };
  // The first name resolves but nobody listens there; the empty and the unknown name already fail
  // at the lookup.
  for (const SCase c : {SCase{"versions.zorv.test", "Could not connect to versionserver ["},
                        SCase{"", "DNS query failed (code="}, SCase{"unknown.zorv.test", "DNS query failed (code="}}) {
    settings_.hostName = c.hostName;
    StartClient();
    ASSERT_TRUE(WaitFailures(1)) << c.hostName;
    // Searching back from position 0 can match only at the start, so this is a prefix check; the
    // rest of the text varies.
    EXPECT_EQ(client_->GetFailures()[0].rfind(c.text, 0), 0u) << client_->GetFailures()[0];
    Retry();
    ASSERT_TRUE(WaitFailures(2)) << c.hostName << ": tried again after 10 s";
    client_.reset();
  }
}

// The clock is never advanced here, so the second request can come only from the second Start, not
// from the waiting timer.
TEST_F(VersionServerTest, StartWhileARetryWaitsAsksAtOnce) {
  stub_ = std::make_unique<CVersionServerStandIn>(engine_);
  ASSERT_TRUE(stub_->Listen(serverAddress_));
  stub_->behaviours = {0, 4};
  StartClient();
  ASSERT_TRUE(WaitFailures(1));
  ASSERT_TRUE(Platform::Eventually([&] { return client_->HasRetryPending(); }, std::chrono::seconds(30)));
  client_->Start();
  int32_t got = 0;
  ASSERT_TRUE(client_->WaitForResult(30000, got));
  EXPECT_EQ(got, 4);
  client_->Start();  // answered: a second start asks again but changes no answer
}

}  // namespace
}  // namespace Zorv::Ng::VersionServer::_Private
