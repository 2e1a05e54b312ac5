// The bandwidth test against the stand-in server on loopback, through the
// framework TCP engine and, for names, the DNS worker asking dnsmasq and a
// web DNS page. The deadline runs on a fake clock.
#include "engine/bandwidth/BandwidthTest.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "net/dns/DnsTestSupport.h"
#include "net/web/WebTestPeers.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"

namespace Bandwidth {
namespace {

using namespace std::chrono_literals;
using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::FrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::Tools::CBandwidthStandIn;
using Zorv::Tools::EBandwidthFault;
using Zorv::Tools::SBandwidthSession;
using Zorv::Tools::SBandwidthStandInOptions;
namespace TestPeers = Zorv::TestPeers;

// Limit in real time on each wait for an event from another thread. The fake clocks have no part
// in it.
constexpr auto kWait = 60s;
// Token given to CTest::Start. Each report must bring it back unchanged, or Enter counts a fault.
constexpr uintptr_t kWindow = 0x5A5A;

struct SProgress {
  int32_t percent;
  int64_t rate;
};

// The owner: records every report. The reports come with the framework
// lock held, and never two at once.
class COwner final : public ITest {
 public:
  // A test that has not ended is stopped: it must not call a gone owner.
  ~COwner() {
    // `test` is non-null only while the test runs, as both end reports clear it, so an ended test
    // is never cancelled here. Taking the lock keeps a report from coming between the check and
    // the cancel.
    CFrameworkLock lock;
    if (test) CTest::Cancel(&test);
  }
  void QualityParametersReceived(CTest* t, uintptr_t window, int32_t up, int32_t down, int32_t delay,
                                 int32_t loss) override {
    Enter(t, window);
    // The order is up, down, delay, loss, the same as in the expected {256, 512, 100, 2}.
    quality = {up, down, delay, loss};
    Leave();
  }
  void BandwidthUploadProgress(CTest* t, uintptr_t window, int32_t percent, int64_t rate) override {
    Enter(t, window);
    uploads.push_back({percent, rate});
    Leave();
  }
  void BandwidthDownloadProgress(CTest* t, uintptr_t window, int32_t percent, int64_t rate) override {
    Enter(t, window);
    downloads.push_back({percent, rate});
    Leave();
  }
  void BandwidthTestFailed(CTest* t, uintptr_t window, const std::string& text) override {
    Enter(t, window);
    reason = text;
    ++ends;
    // Cleared only after Enter, which compares the reporting test with this pointer. A second end
    // report would then raise `ends` and count a fault as well, because no test matches null.
    test = nullptr;
    Leave();
  }
  void BandwidthTestSuccess(CTest* t, uintptr_t window) override {
    Enter(t, window);
    succeeded = true;
    ++ends;
    test = nullptr;
    Leave();
  }

  // Runs `f` under the framework lock and passes on its result. The reports write the fields below
  // under that lock, so the test thread reads them through here. A failed ASSERT inside `f` leaves
  // only `f`, not the whole test.
  template <typename F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  void Start(const std::string& destination, int32_t port, const STestSettings& settings) {
    // Held across both steps, so that no report can end the test between the start and the reading
    // of its client id.
    CFrameworkLock lock;
    CTest::Start(this, kWindow, &test, destination, port, settings);
    // `test` can be null already if the start failed at once. The id then stays 0.
    if (test) clientId = test->ClientId();
  }
  bool WaitForEnd() {
    // The lock is taken anew for each look and released in between. Holding it through the whole
    // wait would keep out the very report that is waited for.
    return Eventually([&] { return Locked([&] { return ends > 0; }); }, kWait);
  }
  std::string State() {
    // "ended" stands for a null pointer, so it is also the answer after a cancel and before any
    // start.
    return Locked([&] { return test ? std::string(test->StateName()) : std::string("ended"); });
  }

  CTest* test = nullptr;
  uint64_t clientId = 0;
  std::vector<int32_t> quality;
  std::vector<SProgress> uploads, downloads;
  std::string reason;
  bool succeeded = false;
  int ends = 0;
  int faults = 0;  // a report without the lock, for another test, or overlapping another

 private:
  void Enter(CTest* t, uintptr_t window) {
    // The exchange returns the former value: true means that another report has entered and not
    // yet left. It is atomic because overlapping reports would come from different threads.
    if (!FrameworkLock().IsHeldByCurrentThread() || t != test || window != kWindow || inside_.exchange(true)) {
      ++faults;
    }
  }
  void Leave() { inside_ = false; }
  std::atomic<bool> inside_{false};
};

std::vector<int32_t> Percentages(const std::vector<SProgress>& reports) {
  std::vector<int32_t> percentages;
  for (const SProgress& p : reports) percentages.push_back(p.percent);
  return percentages;
}

// A listener that takes the first link and then lets no other in: with
// its queue full, further connects hang in the kernel's SYN retries.
class CStuckServer {
 public:
  CStuckServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind. getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 0);
    const timeval limit{60, 0};  // accept waits no longer
    setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~CStuckServer() {
    if (link_ >= 0) close(link_);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t Port() const { return port_; }
  // Takes the configuration link, reads the client id and version frames
  // and answers with `configuration`; with `stopListening` it listens no
  // more from the moment it has the link, so that further links are refused.
  bool Serve(const std::string& configuration, bool stopListening = false) {
    link_ = accept(listener_, nullptr, nullptr);
    if (link_ < 0) return false;
    // Bounds each read on the link, so that ReadAll and LinkEnded give up on a silent client
    // instead of hanging the test.
    const timeval limit{60, 0};
    setsockopt(link_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (stopListening) {
      // Closed before the configuration goes out: when the client learns that it needs further
      // links, the port already refuses them. The -1 keeps the destructor from closing the
      // descriptor twice.
      close(listener_);
      listener_ = -1;
    }
    for (int frame = 0; frame < 2; ++frame) {
      // Four bytes of payload length, highest first, then one byte that is not looked at here. A
      // head starting 00 00 00 0A is followed by 10 bytes.
      uint8_t head[5];
      if (!ReadAll(head, 5)) return false;
      // The cast matters for the top byte: shifted by 24 as an int, a value from 0x80 up would
      // reach the sign bit. The other shifts stay within an int.
      std::string payload((size_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3], '\0');
      if (!ReadAll(payload.data(), payload.size())) return false;
    }
    // The closing zero byte belongs to the payload and is counted in its length: 30 characters of
    // configuration give a length of 31.
    const std::string payload = configuration + '\0';
    std::string frame = {char(payload.size() >> 24), char(payload.size() >> 16), char(payload.size() >> 8),
                         char(payload.size()), char(3)};
    frame += payload;
    // A short write counts as a failure too, as the client would be left with half a frame.
    return write(link_, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
  }
  void CloseLink() {
    close(link_);
    link_ = -1;
  }
  // True when the configuration link has ended from the other side.
  bool LinkEnded() {
    // Data still arriving is read and dropped until the end shows. A reset counts as an end as
    // well, because a side that closes with unread data sends a reset instead of an orderly close.
    char byte;
    for (;;) {
      const ssize_t n = read(link_, &byte, 1);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return errno == ECONNRESET;  // a time-out is no end
    }
  }

 private:
  // Loops because a read on a stream may return less than asked for. End of stream, an error and a
  // time-out all give false. With `n` at 0 it succeeds without reading, which an empty payload
  // needs.
  bool ReadAll(void* buffer, size_t n) {
    auto* bytes = static_cast<char*>(buffer);
    while (n > 0) {
      const ssize_t got = read(link_, bytes, n);
      if (got <= 0) return false;
      bytes += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int listener_ = -1;
  int link_ = -1;
  uint16_t port_ = 0;
};

// Gives each test its own engine, timers, DNS worker and registry folder. The settings hold
// pointers to these members, so a test object must be gone before TearDown. The COwner objects see
// to that, being local to the test bodies.
class BandwidthTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zorv::Ng::CFrameworkThreadPool::GetInstance().Init();
    Zorv::Platform::SetRegistryFolder(folder_.Path());
    ASSERT_TRUE(tcp_.Init(FrameworkLock(), 0, 3, false, false));
    ASSERT_TRUE(timers_.Init());
    settings_.tcp = &tcp_;
    settings_.timers = &timers_;
    settings_.dns = &dns_;  // not started: it refuses every query
    settings_.nameServer = "127.0.0.1";
    // Placeholders on loopback, like the name server above. The test of the three DNS stages puts
    // real peers in their place.
    settings_.clientWebDnsPage = "http://127.0.0.1:1/dnsserver.aspx";
    settings_.commonWebDnsPage = "http://127.0.0.1:1/dnsserver.aspx";
  }
  void TearDown() override {
    dns_.Stop();
    tcp_.Shutdown();
    tcp_.WaitUntilStopped(30000);
    Zorv::Ng::Dns::SetResolvConfPath("");
    Zorv::Platform::SetRegistryFolder("");
  }

  // Starts a stand-in on an address of its own.
  void StartServer(CBandwidthStandIn& server, const SBandwidthStandInOptions& options) {
    std::string error;
    ASSERT_TRUE(server.Start(TestPeers::PickLoopbackAddress(), 0, options, &error)) << error;
  }
  // Waits until the stand-in has the client's version on its configuration link.
  bool VersionArrived(CBandwidthStandIn& server) {
    // A version text shows that the client has connected and sent its opening frames, so the tests
    // can then expect the state WaitingForConfig. This needs a server that has exactly one
    // session.
    return Eventually(
        [&] {
          const auto sessions = server.Sessions();
          return sessions.size() == 1 && !sessions[0].versionText.empty();
        },
        kWait);
  }
  // Waits until the stand-in has seen every link of the session close.
  bool AllLinksClosed(CBandwidthStandIn& server) {
    // The server notices a close some time after the test has ended, hence the polling. With no
    // session, or with two, it runs out its time and gives false.
    return Eventually(
        [&] {
          const auto sessions = server.Sessions();
          return sessions.size() == 1 && sessions[0].closedLinks == static_cast<int64_t>(sessions[0].links.size());
        },
        kWait);
  }

  Zorv::Platform::CTestTempFolder folder_;
  Zorv::Ng::Connections::CAsyncTcp64 tcp_;
  Zorv::Platform::CFakeClock deadlineClock_;
  // Takes the address of the clock, which is declared before it and so is built earlier and
  // destroyed later.
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers_{&deadlineClock_};
  Zorv::Ng::DnsOld::CDnsQuery dns_;
  STestSettings settings_;
};

TEST_F(BandwidthTestTest, AGoodServerGivesRatesThroughBothPhases) {
  struct Case {
    const char* what;
    SBandwidthStandInOptions options;
    std::vector<int64_t> uploadsPerLink;  // in the order the links joined
  };
  // Keeps the default options. The expected {50, 50} shows them to mean two links and 100 uploads.
  SBandwidthStandInOptions two;
  SBandwidthStandInOptions one;
  one.connectionCount = 1;
  SBandwidthStandInOptions none = one;
  none.connectionCount = 0;
  SBandwidthStandInOptions four;
  // 1000 uploads in turn over 4 links make 250 for each.
  four.connectionCount = 4;
  four.uploadCount = 1000;
  four.downloadCount = 1000;
  four.messageSize = 200;
  SBandwidthStandInOptions seven;
  // An odd count over two links shows where the turn begins: messages 1, 3, 5 and 7 go to the
  // first link, 2, 4 and 6 to the second.
  seven.uploadCount = 7;
  SBandwidthStandInOptions lowerCase;
  // This text replaces the one made from the options, but the byte check below still multiplies by
  // `options.messageSize`. The message size here must therefore equal the default one.
  lowerCase.configuration =
      "version=2;connectioncount=2;uploadcount=100;downloadcount=100;messagesize=1000;burstcount=5;"
      "minoutstanding=3;q upload=256;q download=512;q delay=100;q loss=2";
  const Case cases[] = {
      {"two links", two, {50, 50}},
      {"one link starts uploading at once", one, {100}},
      {"no link count still runs on the configuration link", none, {100}},
      {"four links", four, {250, 250, 250, 250}},
      {"seven messages alternate, the first on the configuration link", seven, {4, 3}},
      {"keys in lower case", lowerCase, {50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBandwidthStandIn server;
    StartServer(server, c.options);
    COwner owner;
    owner.Start(server.Address(), server.Port(), settings_);
    ASSERT_TRUE(owner.WaitForEnd());
    // Comes before the session is read, so that the counts compared below are final.
    ASSERT_TRUE(AllLinksClosed(server));
    owner.Locked([&] {
      EXPECT_TRUE(owner.succeeded) << owner.reason;
      EXPECT_EQ(owner.ends, 1);
      EXPECT_EQ(owner.faults, 0);
      EXPECT_EQ(owner.quality, (std::vector<int32_t>{256, 512, 100, 2}));
      // Each phase ends with 100 and a rate; reports before rise strictly.
      for (const auto* reports : {&owner.uploads, &owner.downloads}) {
        ASSERT_FALSE(reports->empty());
        EXPECT_EQ(reports->back().percent, 100);
        EXPECT_GT(reports->back().rate, 0);
        // Starts at 1 to compare neighbours, so a single report of 100 passes as well.
        for (size_t i = 1; i < reports->size(); ++i) {
          EXPECT_LT((*reports)[i - 1].percent, (*reports)[i].percent);
        }
      }
    });
    const SBandwidthSession session = server.Sessions().at(0);
    // Only Start writes `clientId`, on this same thread, so it is read without the lock.
    EXPECT_EQ(session.clientId, owner.clientId);
    EXPECT_EQ(session.versionText, "VERSION=2");
    ASSERT_EQ(session.links.size(), c.uploadsPerLink.size());
    EXPECT_EQ(session.configLink, session.links[0]);
    for (size_t i = 0; i < session.links.size(); ++i) {
      const uint32_t link = session.links[i];
      EXPECT_EQ(session.uploadsPerLink.at(link), c.uploadsPerLink[i]) << "link " << i;
      // In the case of four links this is 250 messages of 200 bytes, so 50,000 bytes on each link.
      EXPECT_EQ(session.uploadBytesPerLink.at(link), c.uploadsPerLink[i] * c.options.messageSize);
    }
  }
}

TEST_F(BandwidthTestTest, ProgressIsReportedWhenThePercentageChanges) {
  CBandwidthStandIn server;
  SBandwidthStandInOptions options;
  // With 1000 messages one percent is 10 messages, so every percentage can turn up. The counts
  // below ask for 95 reports and not all of them, since one step may pass over a percentage.
  options.uploadCount = 1000;
  options.downloadCount = 1000;
  options.messageSize = 100;
  StartServer(server, options);
  COwner owner;
  owner.Start(server.Address(), server.Port(), settings_);
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] {
    ASSERT_TRUE(owner.succeeded) << owner.reason;
    const std::vector<int32_t> upload = Percentages(owner.uploads), download = Percentages(owner.downloads);
    // The first acknowledgements make 0 %, the percentage the test starts
    // from: the first report is 1 %. The upload's last report before its
    // end is 99 %.
    ASSERT_GE(upload.size(), 95u);
    EXPECT_EQ(upload.front(), 1);
    // The size check above ends the lambda on a short list, so this index cannot fall below zero.
    EXPECT_EQ(upload[upload.size() - 2], 99);
    EXPECT_EQ(upload.back(), 100);
    // The download goes on from the upload's 99 %, so its own 0 % is new.
    ASSERT_GE(download.size(), 95u);
    EXPECT_EQ(download.front(), 0);
    EXPECT_EQ(download[1], 1);
    EXPECT_EQ(download.back(), 100);
  });
}

// The rates count MESSAGESIZE per message in 64 bits; a phase that takes no
// measurable time counts as one millisecond.
TEST_F(BandwidthTestTest, RatesHoldInSixtyFourBitsAndNeverDivideByZero) {
  // Times the phases and is separate from the clock of the deadline. The settings keep its
  // address, so it is declared before the owner, whose destructor cancels a test still running.
  Zorv::Platform::CFakeClock stopwatch;  // never advanced: every phase takes 0 ms
  settings_.clock = &stopwatch;
  CBandwidthStandIn server;
  SBandwidthStandInOptions options;
  options.connectionCount = 1;
  options.uploadCount = 1;
  options.downloadCount = 3000;
  // 1,048,576 bytes. 3000 such messages make 3,145,728,000 bytes, more than a signed 32-bit number
  // holds, and the rate is a thousand times that.
  options.messageSize = 1 << 20;
  // Keeps the traffic at about 48,000 bytes instead of 3 GB.
  options.downloadFrameSize = 16;  // counted as whole messages all the same
  StartServer(server, options);
  COwner owner;
  owner.Start(server.Address(), server.Port(), settings_);
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] {
    ASSERT_TRUE(owner.succeeded) << owner.reason;
    // The only message takes the upload from nothing straight to 100 %, so there is one report.
    ASSERT_EQ(owner.uploads.size(), 1u);
    // 1,048,576 bytes in the assumed millisecond, times 1000 for a full second: 1,048,576,000.
    EXPECT_EQ(owner.uploads[0].rate, int64_t(1) * (1 << 20) * 1000);
    ASSERT_FALSE(owner.downloads.empty());
    EXPECT_EQ(owner.downloads.back().rate, int64_t(3000) * (1 << 20) * 1000);
  });
}

TEST_F(BandwidthTestTest, EveryFailureIsReportedOnceWithItsReason) {
  TestPeers::CRawTcpPeer refusing(false);
  struct Case {
    const char* what;
    std::function<void(SBandwidthStandInOptions&)> change;
    std::string reason;
    bool nobodyListens = false;
  };
  // Each row changes the default options in one way. The count of 1 << 32 has only zeros in its
  // low 32 bits, so a reader that cut it down would see 0 and not the real number.
  const Case cases[] = {
      {"nobody listens", [](SBandwidthStandInOptions&) {}, kReasonConnectFailed, true},
      {"the configuration link closes", [](SBandwidthStandInOptions& o) { o.fault = EBandwidthFault::kCloseAfterVersion; },
       kReasonConfigLinkClosed},
      {"version 1", [](SBandwidthStandInOptions& o) { o.configuration = "VERSION=1;UPLOADCOUNT=5;DOWNLOADCOUNT=5;MESSAGESIZE=100;BURSTCOUNT=5;MINOUTSTANDING=3"; },
       kReasonInvalidConfiguration},
      {"messages of 10 bytes", [](SBandwidthStandInOptions& o) { o.messageSize = 10; }, kReasonInvalidConfiguration},
      {"messages too large to allocate", [](SBandwidthStandInOptions& o) {
         // 2147483648 is 2^31, one more than the largest signed 32-bit number.
         o.configuration = CBandwidthStandIn::ConfigurationText(o) + ";MESSAGESIZE=2147483648";
       },
       kReasonInvalidConfiguration},
      {"a count beyond 32 bits", [](SBandwidthStandInOptions& o) { o.uploadCount = int64_t(1) << 32; },
       kReasonInvalidConfiguration},
      {"a link closes while uploading", [](SBandwidthStandInOptions& o) { o.fault = EBandwidthFault::kCloseWhileUploading; },
       kReasonLinkClosedUploading},
      {"a link closes while downloading",
       [](SBandwidthStandInOptions& o) { o.fault = EBandwidthFault::kCloseWhileDownloading; },
       kReasonLinkClosedDownloading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBandwidthStandIn server;
    SBandwidthStandInOptions options;
    // Must run before the start, which is when the server is given the options.
    c.change(options);
    StartServer(server, options);
    COwner owner;
    owner.Start(c.nobodyListens ? "127.0.0.1" : server.Address(), c.nobodyListens ? refusing.Port() : server.Port(),
                settings_);
    ASSERT_TRUE(owner.WaitForEnd()) << owner.State();
    owner.Locked([&] {
      EXPECT_EQ(owner.reason, c.reason);
      EXPECT_FALSE(owner.succeeded);
      EXPECT_EQ(owner.ends, 1);
      EXPECT_EQ(owner.faults, 0);
    });
    // No link of the test stays open.
    if (!c.nobodyListens) {
      EXPECT_TRUE(AllLinksClosed(server));
    }
  }

  // A name the DNS worker refuses to look up fails at once.
  COwner owner;
  // Not four dotted numbers, so it counts as a name. The DNS worker is never started in this test,
  // which makes it refuse the query.
  owner.Start("server.zorv.test", 443, settings_);
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] { EXPECT_EQ(owner.reason, kReasonDnsFailed); });
}

// A link that closes while the further links connect; those hang in the
// kernel, so the test is surely still waiting for them.
TEST_F(BandwidthTestTest, ALinkClosingWhileTheOthersConnectFailsTheTest) {
  CStuckServer server;
  COwner owner;
  owner.Start("127.0.0.1", server.Port(), settings_);
  // Runs on the thread that called Start, which has returned by now without waiting for an answer.
  // The kernel completes the connect through the listen queue until accept takes the link.
  ASSERT_TRUE(server.Serve(CBandwidthStandIn::ConfigurationText([] {
    SBandwidthStandInOptions o;
    // One configuration link and five more, beyond what a listen queue of length 0 takes in, so
    // some of them stay connecting.
    o.connectionCount = 6;
    return o;
  }())));
  // Closing before this state would hit a test that still waits for its configuration, and that
  // ends with another reason, kReasonConfigLinkClosed.
  ASSERT_TRUE(Eventually([&] { return owner.State() == "StartingTestConnections"; }, kWait));
  server.CloseLink();
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] { EXPECT_EQ(owner.reason, kReasonLinkClosed); });
}

TEST_F(BandwidthTestTest, AFurtherLinkThatCannotConnectFailsTheTest) {
  CStuckServer server;
  COwner owner;
  owner.Start("127.0.0.1", server.Port(), settings_);
  SBandwidthStandInOptions three;
  three.connectionCount = 3;
  // The test needs two further links, and the `true` makes the port refuse both.
  ASSERT_TRUE(server.Serve(CBandwidthStandIn::ConfigurationText(three), true));
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] { EXPECT_EQ(owner.reason, kReasonConnectFailed); });
  // The configuration link is closed with the test.
  EXPECT_TRUE(server.LinkEnded());
}

TEST_F(BandwidthTestTest, CancelClosesEveryLinkAndReportsNothing) {
  CStuckServer stuck;
  COwner waitingForLinks;
  waitingForLinks.Start("127.0.0.1", stuck.Port(), settings_);
  ASSERT_TRUE(stuck.Serve(CBandwidthStandIn::ConfigurationText([] {
    SBandwidthStandInOptions o;
    o.connectionCount = 6;
    return o;
  }())));
  ASSERT_TRUE(Eventually([&] { return waitingForLinks.State() == "StartingTestConnections"; }, kWait));
  // Cancel gets the address of the pointer and clears it, as checked at the end, so the owner's
  // destructor will not cancel again.
  waitingForLinks.Locked([&] { CTest::Cancel(&waitingForLinks.test); });
  EXPECT_TRUE(stuck.LinkEnded());

  CBandwidthStandIn silent;
  SBandwidthStandInOptions options;
  options.fault = EBandwidthFault::kSilent;
  StartServer(silent, options);
  COwner waitingForConfig;
  waitingForConfig.Start(silent.Address(), silent.Port(), settings_);
  ASSERT_TRUE(VersionArrived(silent));
  ASSERT_EQ(waitingForConfig.State(), "WaitingForConfig");
  waitingForConfig.Locked([&] { CTest::Cancel(&waitingForConfig.test); });
  EXPECT_TRUE(AllLinksClosed(silent));

  // Checked last, once the links have closed, to give a stray report time to arrive. Any report
  // after the cancel, even one of progress, counts as a fault, because `test` is null by then.
  for (COwner* owner : {&waitingForLinks, &waitingForConfig}) {
    owner->Locked([&] {
      EXPECT_EQ(owner->test, nullptr);
      EXPECT_EQ(owner->ends, 0);
      EXPECT_EQ(owner->faults, 0);
    });
  }
}

TEST_F(BandwidthTestTest, ATestThatDoesNotEndFailsAtItsDeadline) {
  CBandwidthStandIn silent;
  SBandwidthStandInOptions options;
  options.fault = EBandwidthFault::kSilent;
  StartServer(silent, options);
  settings_.deadlineMs = 60'000;
  COwner owner;
  owner.Start(silent.Address(), silent.Port(), settings_);
  ASSERT_TRUE(VersionArrived(silent));
  ASSERT_EQ(owner.State(), "WaitingForConfig");
  // One millisecond short of the deadline, so the test must still be running. The state is looked
  // at only once somebody waits on the clock.
  deadlineClock_.Advance(59'999);
  ASSERT_TRUE(Eventually([&] { return deadlineClock_.Waiters() > 0; }, kWait));
  EXPECT_EQ(owner.State(), "WaitingForConfig");
  // Makes exactly 60,000 ms: the deadline falls due when it is reached, not one tick later.
  deadlineClock_.Advance(1);
  ASSERT_TRUE(owner.WaitForEnd());
  owner.Locked([&] {
    EXPECT_EQ(owner.reason, kReasonDeadline);
    EXPECT_EQ(owner.ends, 1);
  });
  EXPECT_TRUE(AllLinksClosed(silent));
}

// Many links deliver at once on the engine's workers; the test's reports
// never overlap and all of them come under the framework lock.
TEST_F(BandwidthTestTest, ManyLinksAtOnceAreServedOneEventAtATime) {
  CBandwidthStandIn server;
  SBandwidthStandInOptions options;
  options.connectionCount = 8;
  options.uploadCount = 2000;
  options.downloadCount = 2000;
  options.messageSize = 64;
  options.burstCount = 40;
  options.minOutstanding = 20;
  options.downloadWindow = 64;
  StartServer(server, options);
  COwner owner;
  owner.Start(server.Address(), server.Port(), settings_);
  // Kept in a variable instead of asserted here, so that a hang first prints how far both sides
  // got. The ASSERT after that ends the test.
  const bool ended = owner.WaitForEnd();
  if (!ended) {
    const SBandwidthSession stuck = server.Sessions().at(0);
    owner.Locked([&] {
      ADD_FAILURE() << owner.State() << " uploads " << stuck.uploads << " downloads sent " << stuck.downloadsSent
                    << " acks " << stuck.downloadAcks << " links " << stuck.links.size() << " reports "
                    << owner.uploads.size() << "/" << owner.downloads.size();
    });
  }
  ASSERT_TRUE(ended);
  owner.Locked([&] {
    EXPECT_TRUE(owner.succeeded) << owner.reason;
    EXPECT_EQ(owner.faults, 0);
  });
  const SBandwidthSession session = server.Sessions().at(0);
  EXPECT_EQ(session.uploads, 2000);
  for (const auto& [link, count] : session.uploadsPerLink) {
    // 2000 uploads over 8 links. The exact 250 shows that the links keep taking turns even while
    // their acknowledgements come in at the same time.
    EXPECT_EQ(count, 250);
  }
}

// The three DNS stages: the system's resolver, the service's name server
// (dnsmasq each), the web DNS page (an https file server). A stage whose
// answer has addresses but no name moves on to the next.
TEST_F(BandwidthTestTest, TheServerIsFoundInThreeStages) {
  CBandwidthStandIn server;
  StartServer(server, SBandwidthStandInOptions{});
  const std::string target = server.Address();

  Zorv::Platform::CTestTempFolder systemFolder, nameServerFolder;
  const std::string systemDns = TestPeers::PickLoopbackAddress(), nameServer = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess systemPeer, nameServerPeer;
  // Only `full` is an alias here, so only its answer carries a name. `bare`, `web` and `root`
  // yield addresses alone and send the search on.
  ASSERT_TRUE(TestPeers::StartDnsmasq(systemPeer, systemFolder.Path(), systemDns,
                                      {"cname=full.zorv.test,target.zorv.test", "host-record=target.zorv.test," + target,
                                       "host-record=bare.zorv.test," + target, "host-record=web.zorv.test," + target,
                                       "host-record=root.zorv.test," + target}))
      << systemPeer.Output();
  // `bare` is an alias at this server, `web` again has only an address, and `root` is missing.
  ASSERT_TRUE(TestPeers::StartDnsmasq(nameServerPeer, nameServerFolder.Path(), nameServer,
                                      {"cname=bare.zorv.test,other.zorv.test", "host-record=other.zorv.test," + target,
                                       "host-record=web.zorv.test," + target}))
      << nameServerPeer.Output();
  Zorv::Ng::Dns::DnsTest::UseSystemServer(folder_, systemDns);

  using namespace Zorv::Ng::Web::Testing;
  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string www = folder_ / "www";
  ASSERT_TRUE(Zorv::Platform::CreateFolders(www + "/client"));
  ASSERT_TRUE(Zorv::Platform::CreateFolders(www + "/common"));
  // The client site's page knows only the name the name server failed on,
  // the common site's only the one it answered too little for.
  ASSERT_TRUE(CTlsFileServer::Put(www, "client/dnsserver.aspx?dnsrequest=root.zorv.test",
                                  "ADDRESS=" + target + "\r\nNAME=root.zorv.test\r\n"));
  // The file's name includes the query, so each site has an answer for just one host name.
  ASSERT_TRUE(CTlsFileServer::Put(www, "common/dnsserver.aspx?dnsrequest=web.zorv.test",
                                  "ADDRESS=" + target + "\r\nNAME=web.zorv.test\r\n"));
  CTlsFileServer page;
  ASSERT_TRUE(page.Start(www, made.address, made.certs.serverCert, made.certs.serverKey));
  Zorv::Ng::Web::SWebSettings web;
  // The page's certificate comes from the test's own authority, which the web client must be told
  // to accept.
  web.caFile = made.certs.caCert;
  CWebSettingsScope webScope(web);

  dns_.SetResolverTimeout(500, 1);
  ASSERT_TRUE(dns_.Start(&FrameworkLock())) << dns_.ErrorText();
  settings_.nameServer = nameServer;
  settings_.clientWebDnsPage = page.Url("/client/dnsserver.aspx");
  settings_.commonWebDnsPage = page.Url("/common/dnsserver.aspx");

  struct Case {
    const char* what;
    const char* name;
    bool found;
  };
  // Traced for `bare`: the system's resolver gives the target's address without a name, then the
  // name server follows the alias to `other` and supplies one. `none` has no entry anywhere and
  // ends with kReasonDnsFailed.
  const Case cases[] = {
      {"an alias at the system's resolver", "full.zorv.test", true},
      {"an address alone there, an alias at the name server", "bare.zorv.test", true},
      {"addresses alone at both, the common site's page", "web.zorv.test", true},
      {"the name server knows nothing, the client site's page", "root.zorv.test", true},
      {"nobody knows the name", "none.zorv.test", false},
  };
  // Sessions the server should have seen so far. The name that nobody knows must not add one.
  int64_t sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COwner owner;
    owner.Start(c.name, server.Port(), settings_);
    ASSERT_TRUE(owner.WaitForEnd());
    owner.Locked([&] {
      EXPECT_EQ(owner.succeeded, c.found) << owner.reason;
      EXPECT_EQ(owner.reason, c.found ? "" : kReasonDnsFailed);
      EXPECT_EQ(owner.faults, 0);
    });
    if (c.found) ++sessions;
    EXPECT_EQ(static_cast<int64_t>(server.Sessions().size()), sessions);
  }
}

TEST(BandwidthDestination, FourDottedNumbersAreAnAddress) {
  // True means a name to look up. Four numbers at the start decide it, whatever follows them, so a
  // port or ".example" after them still gives false. Three numbers, a leading letter or an empty
  // text give true.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", false}, {"10.1.2.3:443", false}, {"1.2.3.4.example", false},
      {"bandwidth.plovik.example", true}, {"1.2.3", true}, {"", true}, {"a.1.2.3", true},
  };
  for (const auto& [destination, isUrl] : cases) {
    EXPECT_EQ(CTest::DestinationIsUrl(destination), isUrl) << destination;
  }
}

}  // namespace
}  // namespace Bandwidth
