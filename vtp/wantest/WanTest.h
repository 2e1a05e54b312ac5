// The WAN quality test: measures round trip and loss from this machine to
// the service's test servers, grouped by WAN, and names the best WAN.
//
// The main test server's DNS text records list the servers as
// "<wan>-<server>.<domain>"; each is resolved, then 50 RTP packets of 172
// bytes go to every server in turn, one every 20 ms over one UDP socket; the
// echoes are timed. When every echo is in, or 5 s after the last packet,
// servers and WANs are sorted by loss and delay, the results are stored on
// the user server when the web configuration asks for it, and the listener
// hears the best WAN.
//
//   WanTest::WanTestRef test = nullptr;
//   WanTest::CWanTest::GetInstance().Start(&listener, context, test);
//   ... listener.IWanTestProgress(context, 2) ... (98)
//   ... listener.IWanTestSuccess(context, wan)  // GetAverageDelay(test, wan) inside it
//   WanTest::CWanTest::GetInstance().Cancel(test);   // or: ends without a callback
//
// A datagram that is too short, names a sequence number never sent, or does
// not come from the server that packet went to is ignored: it does not end
// the test.
//
// Threads: the test's events (DNS reports, UDP datagrams, timers) all arrive
// with the framework lock held, which serialises them; Start and Cancel take
// the lock themselves.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::TimersV2 {
class Timers;
}
namespace Zorv::Platform {
class IClock;
}

namespace WanTest {

class IWanTest {
 public:
  virtual void IWanTestProgress(uintptr_t, uint32_t) {}
  virtual void IWanTestFailed(uintptr_t context, const std::string& text) = 0;
  virtual void IWanTestSuccess(uintptr_t context, int32_t wanNumber) = 0;

 protected:
  ~IWanTest() = default;
};

// What the test needs of the engine for storing its results.
class IWanTestEnvironment {
 public:
  // The web-configuration flag "WANTESTRESULTENABLED".
  virtual bool IWanTestEnvironment_StoreResults() = 0;
  virtual std::string IWanTestEnvironment_UserName() = 0;
  // The public address the peer-to-peer layer detected.
  virtual std::string IWanTestEnvironment_PublicAddress() = 0;

 protected:
  ~IWanTestEnvironment() = default;
};

struct SWanTestSettings {
  // The main test server, whose text records list the test servers.
  std::string mainName = "wantest.plovik.example";
  uint16_t serverPort = 80;
  // nullptr: the process-wide timer service and clock (tests give their own).
  Zorv::Ng::TimersV2::Timers* timers = nullptr;
  Zorv::Platform::IClock* clock = nullptr;
  // nullptr: results are never stored.
  IWanTestEnvironment* environment = nullptr;
  // The test socket's local port (0: one from the port allocator).
  uint16_t localPort = 0;
};

namespace _Private {
class CWanTest;
}
using WanTestRef = _Private::CWanTest*;

class CWanTest {
 public:
  static constexpr uint32_t kPacketsPerServer = 50;
  static constexpr uint32_t kPacketSize = 172;
  static constexpr uint32_t kSendIntervalMs = 20;
  static constexpr uint32_t kWaitMs = 5000;

  static CWanTest& GetInstance();

  // Settings for the tests started from now on.
  void SetSettings(const SWanTestSettings& settings);
  SWanTestSettings GetSettings() const;

  void Start(IWanTest* listener, uintptr_t context, WanTestRef& test);
  // Ends the test at once, without a callback.
  void Cancel(WanTestRef test);
  // Of the best server of the WAN; 0 for an unknown WAN. Inside IWanTestSuccess.
  int32_t GetAverageDelay(WanTestRef test, int32_t wanNumber);
  uint32_t GetLossPercentage(WanTestRef test, int32_t wanNumber);
  // For tests: the echoes counted so far.
  uint32_t GetRepliesReceived(WanTestRef test);

 private:
  SWanTestSettings settings_;
};

}  // namespace WanTest
