// CBandwidthTestModel: the bandwidth and quality test page without its
// window. Start runs a bandwidth test against the service's test server and
// shows the upload and download rates; then, when the client's connection
// to the service runs over UDP, the WAN quality test with its network delay
// and lost packets; and at last a rating of one to five stars:
//
//   1 for a finished bandwidth test, +1 for an upload rate above the
//   server's Q UPLOAD and +1 for a download rate above Q DOWNLOAD (kbit/s,
//   strictly); then +1 for a delay below Q DELAY (ms) and +1 for a loss
//   below Q LOSS (%), strictly, or +1 in place of both when the WAN test
//   cannot run. A threshold the server did not send is -1.
//
// A failed bandwidth test shows its reason in the failure field and counts
// 1 point before the WAN step; a failed WAN test finishes the page with the
// points the bandwidth test earned.
//
// Threads: the tests report on framework threads with the framework lock
// held; Start, Stop, Clear and Close take the lock, which guards the
// model's state. The view is called with that lock held, from any thread:
// a window posts the changes to its own thread and never waits there.
#pragma once

#include <cstdint>
#include <string>

#include "engine/bandwidth/BandwidthTest.h"
#include "vtp/wantest/WanTest.h"

namespace Zorv::Options {

// Controls of the page (template 1018).
namespace BandwidthPage {
inline constexpr int kUploadBar = 1628;
inline constexpr int kDownloadBar = 1040;
inline constexpr int kWanBar = 1630;
inline constexpr int kDelay = 1618;
inline constexpr int kLoss = 1619;
inline constexpr int kUploadRate = 1620;
inline constexpr int kDownloadRate = 1621;
inline constexpr int kWanPercent = 1622;
inline constexpr int kLink = 1635;
inline constexpr int kStars = 1636;
inline constexpr int kVoiceLabel = 1757;
inline constexpr int kDelayLabel = 1755;
inline constexpr int kMsLabel = 1756;
inline constexpr int kLossLabel = 1754;
inline constexpr int kFailure = 1758;
}  // namespace BandwidthPage

// What the model shows; any thread, never waiting for the window.
class IBandwidthTestView {
 public:
  // Replaces the control's text when it differs.
  virtual void SetText(int controlId, const std::string& text) = 0;
  virtual void SetProgress(int barId, int percent) = 0;
  virtual void EnableProgressBars() = 0;
  // Shows the rows of the WAN test.
  virtual void ShowWanTestControls() = 0;
  // The stars: -1 grey, else that many filled.
  virtual void SetRating(int32_t rating) = 0;

 protected:
  ~IBandwidthTestView() = default;
};

// What the page needs of the rest of the client.
class IBandwidthTestEnvironment {
 public:
  // The connection to the service runs over UDP.
  virtual bool ConnectionIsUdp() = 0;
  // Cancels the main window's own WAN test, when one runs.
  virtual void CancelMainWindowWanTest() = 0;
  virtual WanTest::WanTestRef StartWanTest(WanTest::IWanTest* listener) = 0;
  virtual void CancelWanTest(WanTest::WanTestRef test) = 0;
  // Inside IWanTestSuccess only.
  virtual int32_t WanTestDelay(WanTest::WanTestRef test, int32_t wan) = 0;
  virtual int32_t WanTestLoss(WanTest::WanTestRef test, int32_t wan) = 0;

 protected:
  ~IBandwidthTestEnvironment() = default;
};

struct SBandwidthPageSettings {
  // The service's bandwidth-test server: the engine setting
  // "BandwidthTestServer", by default "bandwidthtest." below the brand domain.
  std::string server;
  // The system's name; its port rule below.
  std::string osName = "Linux";
  // The engine setting "BandwidthTestPort"; 0: the port the rule gives.
  int32_t port = 0;
  Bandwidth::STestSettings test;
};
SBandwidthPageSettings DefaultBandwidthPageSettings();

class CBandwidthTestModel final : public Bandwidth::ITest, public WanTest::IWanTest {
 public:
  enum class EState { kIdle = 0, kRunning = 1, kStopped = 2, kFinished = 3 };

  CBandwidthTestModel(IBandwidthTestView& view, IBandwidthTestEnvironment& environment,
                      SBandwidthPageSettings settings = DefaultBandwidthPageSettings());
  // Cancels what still runs.
  ~CBandwidthTestModel();
  CBandwidthTestModel(const CBandwidthTestModel&) = delete;
  CBandwidthTestModel& operator=(const CBandwidthTestModel&) = delete;

  // The page operations.
  void Start();
  void Stop();
  void Clear();
  // Cancels both tests without changing the state.
  void Close();
  bool IsRunning();
  bool IsStopped();
  bool IsFinished();
  EState State();
  int32_t Rating();

  // The display as the page opens (and as Start and Clear leave it).
  void ResetDisplay();

  // 8888 on the two systems whose name says so, else 443.
  static int32_t PortFor(const std::string& osName);
  // Bytes per second as the page shows them: whole kilobytes times 8.
  static int32_t Kbps(int64_t bytesPerSecond);

  // Bandwidth::ITest
  void QualityParametersReceived(Bandwidth::CTest*, uintptr_t, int32_t qUpload, int32_t qDownload, int32_t qDelay,
                                 int32_t qLoss) override;
  void BandwidthUploadProgress(Bandwidth::CTest*, uintptr_t, int32_t percent, int64_t bytesPerSecond) override;
  void BandwidthDownloadProgress(Bandwidth::CTest*, uintptr_t, int32_t percent, int64_t bytesPerSecond) override;
  void BandwidthTestFailed(Bandwidth::CTest*, uintptr_t, const std::string& reason) override;
  void BandwidthTestSuccess(Bandwidth::CTest*, uintptr_t) override;
  // WanTest::IWanTest
  void IWanTestProgress(uintptr_t, uint32_t percent) override;
  void IWanTestFailed(uintptr_t, const std::string& text) override;
  void IWanTestSuccess(uintptr_t, int32_t wanNumber) override;

 private:
  void SetProgress(int barId, int fieldId, int percent, int32_t kbps);
  void SetWanTestProgress(int percent);
  void SetWanTestResult(int32_t loss, int32_t delay);
  void SetRating(int32_t rating);
  // The WAN step after the bandwidth test; false when the connection is not UDP.
  bool StartWanTestIfPossible();
  // The rating is final.
  void Finish();

  IBandwidthTestView& view_;
  IBandwidthTestEnvironment& environment_;
  SBandwidthPageSettings settings_;
  EState state_ = EState::kIdle;
  int32_t shownRating_ = -2;  // none shown yet
  Bandwidth::CTest* test_ = nullptr;
  int32_t rating_ = 0;
  int32_t uploadKbps_ = -1;
  int32_t downloadKbps_ = -1;
  int32_t qUpload_ = -1, qDownload_ = -1, qDelay_ = -1, qLoss_ = -1;
  WanTest::WanTestRef wanTest_ = nullptr;
};

}  // namespace Zorv::Options
