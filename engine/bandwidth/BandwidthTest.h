// The bandwidth test: measures the upload and the download rate between
// this client and the service's bandwidth-test server.
//
// The test finds the server's addresses (a dotted address is used as it is;
// a name goes to the system's resolver, then to the service's own name
// server, then to the service's web DNS page), opens a configuration link,
// sends its client id and "VERSION=2", takes the server's configuration,
// opens the further test links, writes the counted upload series that the
// server acknowledges message by message, then acknowledges the counted
// download series the server writes. Every link is a framework TCP link
// whose messages are frames of type 3 (connection type 1).
//
//   Bandwidth::CTest* test = nullptr;
//   Bandwidth::CTest::Start(&owner, window, &test, "bandwidth.plovik.example", 443);
//   ... owner.QualityParametersReceived(test, window, 256, 512, 100, 2)
//   ... owner.BandwidthUploadProgress(test, window, 37, 180000) ... (100, rate)
//   ... owner.BandwidthDownloadProgress(...) ... owner.BandwidthTestSuccess(test, window)   // owner drops `test`
//   Bandwidth::CTest::Cancel(&test);   // or stops it early: no callback follows
//
// A test ends exactly once: by Cancel, or by BandwidthTestFailed or
// BandwidthTestSuccess, after which the object deletes itself; the owner
// drops its pointer inside those two callbacks. Every way of failing is
// reported: a DNS request the worker refuses counts as a failed stage, a
// link that cannot connect fails the test, and a test that has not ended
// when the deadline passes fails with kReasonDeadline.
//
// Rates are bytes per second over a monotonic clock, in 64 bits, with an
// elapsed time of at least one millisecond.
//
// Threads: every event of the test (DNS results, link events, the
// deadline) arrives with the framework lock held (the TCP engine's lock is
// the framework lock), which serialises them; Start and Cancel take the
// lock themselves. The owner's callbacks run with the lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bandwidth/BandwidthConfiguration.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/DnsQuery.h"
#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Platform {
class IClock;
}

namespace Bandwidth {

class CTest;

// The owner of a test; `window` is the value given to Start, passed back
// unchanged.
class ITest {
 public:
  // The four quality thresholds, -1 for one the server did not send.
  virtual void QualityParametersReceived(CTest* test, uintptr_t window, int32_t qUpload, int32_t qDownload,
                                         int32_t qDelay, int32_t qLoss) = 0;
  virtual void BandwidthUploadProgress(CTest* test, uintptr_t window, int32_t percent, int64_t bytesPerSecond) = 0;
  virtual void BandwidthDownloadProgress(CTest* test, uintptr_t window, int32_t percent,
                                         int64_t bytesPerSecond) = 0;
  // The test is deleted right after these two return.
  virtual void BandwidthTestFailed(CTest* test, uintptr_t window, const std::string& reason) = 0;
  virtual void BandwidthTestSuccess(CTest* test, uintptr_t window) = 0;

 protected:
  ~ITest() = default;
};

// Why a test failed: the reason texts the owner shows as they stand.
inline constexpr const char* kReasonDnsFailed = "The dns query failed";
inline constexpr const char* kReasonConnectFailed = "Failed to connect to the testserver";
inline constexpr const char* kReasonInvalidConfiguration = "The received configuration is invalid";
inline constexpr const char* kReasonConfigLinkClosed = "The connection to the testserver was terminated";
inline constexpr const char* kReasonLinkClosed = "One of the testconnections was disconnected";
inline constexpr const char* kReasonLinkClosedUploading =
    "One of the testconnections was disconnected during the uploadtest";
inline constexpr const char* kReasonLinkClosedDownloading =
    "One of the testconnections was disconnected during the downloadtest";
inline constexpr const char* kReasonDeadline = "The test did not finish in time";

// Where the test looks for the server and what it runs on.
struct STestSettings {
  // The service's own name server (the second DNS stage).
  std::string nameServer;
  // The web DNS page on the brand's client site (the third stage when the
  // name server failed) and on its common site (when it answered too little).
  std::string clientWebDnsPage;
  std::string commonWebDnsPage;
  // How long a whole test may take.
  uint32_t deadlineMs = 180'000;
  // nullptr: the process's own (tests give theirs).
  Zorv::Ng::Connections::CAsyncTcp64* tcp = nullptr;
  Zorv::Ng::DnsOld::CDnsQuery* dns = nullptr;
  Zorv::Ng::TimersV2::Timers* timers = nullptr;
  Zorv::Platform::IClock* clock = nullptr;
};

// The brand's addresses: "ns." below the brand domain, and "dnsserver.aspx"
// at the root of the client and the common site.
STestSettings DefaultTestSettings();

class CTest final : public Zorv::Ng::DnsOld::IDnsQuery,
                    public Zorv::Ng::Connections::IAsyncTcp64ClientOutbound,
                    public Zorv::Ng::TimersV2::ITimers {
 public:
  class CState;

  // Creates a test and starts it; *test holds it before anything can be
  // reported, so a failure found at once reaches an owner that has it.
  static void Start(ITest* owner, uintptr_t window, CTest** test, const std::string& destination, int32_t port,
                    const STestSettings& settings = DefaultTestSettings());
  // Stops the test without a callback and deletes it; *test becomes null.
  static void Cancel(CTest** test);

  // The id this run gives the server.
  uint64_t ClientId() const { return clientId_; }
  const char* StateName() const;

  // True unless the destination begins with four numbers separated by dots.
  static bool DestinationIsUrl(const std::string& destination);

 private:
  // The states; nested, so they reach the test's members.
  class CStateNull;
  class CStateWaitingForAddresses;
  class CStateConnectingForConfig;
  class CStateWaitingForConfig;
  class CStateStartingTestConnections;
  class CStateUploading;
  class CStateDownloading;

  CTest(ITest* owner, uintptr_t window, const STestSettings& settings);
  ~CTest();

  // DnsOld::IDnsQuery
  void IDnsQueryFailed(uint32_t stage, const std::string& errorText, const uint32_t& errorCode) override;
  void IDnsQuerySuccess(uint32_t stage, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& names, const std::vector<std::string>& texts) override;
  // Connections::IAsyncTcp64ClientOutbound
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                              const Zorv::Ng::Connections::SConnectionError*) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override;
  void IAsyncTcp64ClientConnect(void*, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t,
                                     const Zorv::Ng::Connections::SConnectionError*) override;
  // TimersV2::ITimers
  void ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle handle, void*) override;

  Zorv::Ng::Connections::CAsyncTcp64& Tcp();
  Zorv::Ng::DnsOld::CDnsQuery& Dns();
  Zorv::Ng::TimersV2::Timers& Timers();
  uint64_t Now();

  void SetState(CState& state) { state_ = &state; }
  // Reports the reason and deletes the test.
  void Failed(const std::string& reason);

  // A query of the given stage; a stage the worker refuses moves on.
  void StartDnsQuery(uint32_t stage);
  void CancelDnsQuery();
  void SaveAddressList(std::vector<std::string> list);
  // False when the engine refused to open the link.
  bool StartConfigConnection(const std::string& address);
  bool StartExtraConnections();
  void CancelAllConnections();
  void SendClientId(uint32_t link);
  void SendClientConfig(uint32_t link);
  void SendMessages(int64_t n);
  void SendMessageAck(uint32_t link);
  void Send(const std::string& text, uint32_t link);
  void StartStopwatch() { stopwatchStart_ = Now(); }
  void StopStopwatch() { stopwatchStop_ = Now(); }
  bool ConnectionsComplete() const;
  bool OutstandingMessagesLessThan(int64_t n) const { return sent_ - acknowledged_ < n; }
  // Starts uploading once every link is there; true when it did.
  bool StartUploadWhenComplete();
  // The upload and download phases, one message each.
  void OnUploadMessage(const std::string& text);
  void OnDownloadMessage(const std::string& text);
  // Percentage of count in total, truncated.
  static int32_t Percentage(int64_t count, int64_t total);
  // count messages of MESSAGESIZE over elapsed ms (at least 1), in bytes per second.
  int64_t Rate(int64_t count, uint64_t elapsedMs) const;

  ITest* owner_;
  uintptr_t window_;
  STestSettings settings_;
  std::vector<uint32_t> establishedLinks_;
  std::vector<uint32_t> pendingLinks_;
  std::string destination_;
  int32_t port_ = 0;
  std::vector<std::string> addressList_;
  size_t addressIndex_ = 0;
  uint64_t clientId_ = 0;
  int64_t sent_ = 0;
  int64_t acknowledgementsSent_ = 0;
  int64_t acknowledged_ = 0;
  int64_t received_ = 0;
  uint64_t stopwatchStart_ = 0;
  uint64_t stopwatchStop_ = 0;
  int32_t lastPercentage_ = 0;
  // Stage 2 answered, though with too little (the third stage then asks the
  // common site's page).
  bool nameServerAnswered_ = false;
  SBandwidthConfiguration config_;
  CState* state_;
  Zorv::Ng::TimersV2::TimerHandle deadline_ = Zorv::Ng::TimersV2::kNoTimer;
};

}  // namespace Bandwidth
