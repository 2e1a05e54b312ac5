/*
 * Runs the bandwidth test and, over UDP, a WAN quality test after it, and turns both into a star
 * rating on the view. Start cancels old work, clears the display and starts the test; its
 * callbacks store thresholds and rates, and success or failure sets rating_ to 1 before points are
 * added. StartWanTestIfPossible then decides whether Finish runs at once or waits for a WAN
 * callback. The callbacks take no lock themselves: their caller must hold the framework lock that
 * Start, Stop, Clear and Close take.
 */
#include "ui/options/bandwidth/BandwidthTestModel.h"

#include <algorithm>
#include <limits>

#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Options {

using namespace BandwidthPage;

// osName keeps its default "Linux" here, so without a port setting Start ends up at 443 through
// PortFor.
SBandwidthPageSettings DefaultBandwidthPageSettings() {
  SBandwidthPageSettings settings;
  settings.server =
      Engine::ReadEngineText(Engine::kBandwidthTestServerValue, "bandwidthtest." + Engine::GetLabelDomain());
  settings.port = Engine::ReadEngineInt(Engine::kBandwidthTestPortValue, 0);
  settings.test = Bandwidth::DefaultTestSettings();
  return settings;
}

CBandwidthTestModel::CBandwidthTestModel(IBandwidthTestView& view, IBandwidthTestEnvironment& environment,
                                         SBandwidthPageSettings settings)
    : view_(view), environment_(environment), settings_(std::move(settings)) {}

// Both tests hold this model as their listener, so they are cancelled before it goes.
CBandwidthTestModel::~CBandwidthTestModel() { Close(); }

int32_t CBandwidthTestModel::PortFor(const std::string& osName) {
  // A substring match, so edition, service pack and build text after the name do not matter; the
  // registered sign must be there.
  const bool old = osName.find("Microsoft\u00ae Windows 7") != std::string::npos ||
                   osName.find("Microsoft\u00ae Server 2008 R2") != std::string::npos;
  return old ? 8888 : 443;
}

int32_t CBandwidthTestModel::Kbps(int64_t bytesPerSecond) {
  // Dividing first drops what is below 1000 bytes and keeps the product from overflowing: 1999
  // gives 1 * 8 = 8, 999 gives 0. The clamp keeps -1 free to mean that no rate has come.
  const int64_t kbps = bytesPerSecond / 1000 * 8;
  return static_cast<int32_t>(std::clamp<int64_t>(kbps, 0, std::numeric_limits<int32_t>::max()));
}

void CBandwidthTestModel::ResetDisplay() {
  Ng::CFrameworkLock lock;
  SetRating(-1);
  SetProgress(kUploadBar, kUploadRate, 0, 0);
  SetProgress(kDownloadBar, kDownloadRate, 0, 0);
  // The -1 picks the percent form, so the WAN field reads "0 %" where the rate fields read "0
  // kbps".
  SetProgress(kWanBar, kWanPercent, 0, -1);
  SetWanTestResult(-1, -1);
}

void CBandwidthTestModel::Start() {
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("CBandwidthTestModel::Start (%p)", static_cast<void*>(this));
  Ng::CFrameworkLock lock;
  // Close, like ResetDisplay, takes the lock again under this one, so the lock has to be
  // re-entrant.
  Close();
  state_ = EState::kRunning;
  uploadKbps_ = downloadKbps_ = -1;
  // Thresholds of an earlier run must not rate this one if the server sends none.
  qUpload_ = qDownload_ = qDelay_ = qLoss_ = -1;
  ResetDisplay();
  // A reason from an earlier run would stand beside this run's rates.
  view_.SetText(kFailure, "");
  view_.EnableProgressBars();
  const int32_t port = settings_.port != 0 ? settings_.port : PortFor(settings_.osName);
  Bandwidth::CTest::Start(this, reinterpret_cast<uintptr_t>(this), &test_, settings_.server, port, settings_.test);
}

void CBandwidthTestModel::Stop() {
  Ng::CFrameworkLock lock;
  state_ = EState::kStopped;
  Close();
}

void CBandwidthTestModel::Close() {
  Ng::CFrameworkLock lock;
  if (test_) Bandwidth::CTest::Cancel(&test_);
  // Clearing wanTest_ also turns away a late WAN result: IWanTestFailed and IWanTestSuccess return
  // when it is null.
  if (wanTest_) {
    environment_.CancelWanTest(wanTest_);
    wanTest_ = nullptr;
  }
}

// Resets the rates and the display only; state_, the thresholds and a running test stay as they
// are.
void CBandwidthTestModel::Clear() {
  Ng::CFrameworkLock lock;
  uploadKbps_ = downloadKbps_ = -1;
  ResetDisplay();
}

CBandwidthTestModel::EState CBandwidthTestModel::State() {
  Ng::CFrameworkLock lock;
  return state_;
}
bool CBandwidthTestModel::IsRunning() { return State() == EState::kRunning; }
bool CBandwidthTestModel::IsStopped() { return State() == EState::kStopped; }
bool CBandwidthTestModel::IsFinished() { return State() == EState::kFinished; }
int32_t CBandwidthTestModel::Rating() {
  Ng::CFrameworkLock lock;
  return shownRating_;
}

void CBandwidthTestModel::SetProgress(int barId, int fieldId, int percent, int32_t kbps) {
  view_.SetProgress(barId, percent);
  view_.SetText(fieldId, kbps == -1 ? Platform::Format("%d %%", percent) : Platform::Format("%d kbps", kbps));
}

void CBandwidthTestModel::SetWanTestProgress(int percent) {
  view_.SetProgress(kWanBar, percent);
  view_.SetText(kWanPercent, Platform::Format("%d %%", percent));
}

void CBandwidthTestModel::SetWanTestResult(int32_t loss, int32_t delay) {
  view_.SetText(kLoss, loss == -1 ? std::string("--") : Platform::Format("%d%%", loss));
  view_.SetText(kDelay, delay == -1 ? std::string("--") : Platform::Format("%d", delay));
}

void CBandwidthTestModel::SetRating(int32_t rating) {
  // shownRating_ starts at -2, which is no rating, so the first -1 still reaches the view.
  if (rating == shownRating_) return;
  shownRating_ = rating;
  view_.SetRating(rating);
}

void CBandwidthTestModel::Finish() {
  SetRating(rating_);
  state_ = EState::kFinished;
}

// --- The bandwidth test ----------------------------------------------------

void CBandwidthTestModel::QualityParametersReceived(Bandwidth::CTest*, uintptr_t, int32_t qUpload,
                                                    int32_t qDownload, int32_t qDelay, int32_t qLoss) {
  qUpload_ = qUpload;
  qDownload_ = qDownload;
  qDelay_ = qDelay;
  qLoss_ = qLoss;
}

void CBandwidthTestModel::BandwidthUploadProgress(Bandwidth::CTest*, uintptr_t, int32_t percent,
                                                  int64_t bytesPerSecond) {
  uploadKbps_ = Kbps(bytesPerSecond);
  view_.SetProgress(kUploadBar, percent);
  view_.SetText(kUploadRate, Platform::Format("%d kbps", uploadKbps_));
}

void CBandwidthTestModel::BandwidthDownloadProgress(Bandwidth::CTest*, uintptr_t, int32_t percent,
                                                    int64_t bytesPerSecond) {
  downloadKbps_ = Kbps(bytesPerSecond);
  view_.SetProgress(kDownloadBar, percent);
  view_.SetText(kDownloadRate, Platform::Format("%d kbps", downloadKbps_));
}

void CBandwidthTestModel::BandwidthTestFailed(Bandwidth::CTest*, uintptr_t, const std::string& reason) {
  test_ = nullptr;  // it deletes itself
  view_.SetText(kFailure, reason);
  rating_ = 1;
  if (!StartWanTestIfPossible()) {
    // Stands in for the WAN points, so a failed test without UDP ends at 2 stars.
    rating_ += 1;
    Finish();
  }
}

void CBandwidthTestModel::BandwidthTestSuccess(Bandwidth::CTest*, uintptr_t) {
  test_ = nullptr;  // it deletes itself
  rating_ = 1;
  // 250000 bytes a second are 2000 kbps, which beat a threshold of 256 but not one of 2000. With
  // no threshold (-1) any reported rate, even 0, earns the point.
  if (uploadKbps_ > qUpload_) ++rating_;
  if (downloadKbps_ > qDownload_) ++rating_;
  if (!StartWanTestIfPossible()) {
    rating_ += 1;
    Finish();
  }
}

bool CBandwidthTestModel::StartWanTestIfPossible() {
  if (!environment_.ConnectionIsUdp()) return false;
  view_.ShowWanTestControls();
  environment_.CancelMainWindowWanTest();
  if (wanTest_) environment_.CancelWanTest(wanTest_);
  wanTest_ = environment_.StartWanTest(this);
  // True leaves Finish to the WAN callbacks; state_ does not change until then.
  return true;
}

// --- The WAN test ----------------------------------------------------------

void CBandwidthTestModel::IWanTestProgress(uintptr_t, uint32_t percent) {
  // Capped while still unsigned, so a huge value cannot turn negative in the cast.
  SetWanTestProgress(static_cast<int>(std::min<uint32_t>(percent, 100)));
}

void CBandwidthTestModel::IWanTestFailed(uintptr_t, const std::string& text) {
  ZORV_TRACE("CBandwidthTestModel::IWanTestFailed (%p) %s", static_cast<void*>(this), text.c_str());
  if (!wanTest_) return;
  wanTest_ = nullptr;
  // The page finishes with the bandwidth test's points.
  Finish();
}

void CBandwidthTestModel::IWanTestSuccess(uintptr_t, int32_t wanNumber) {
  if (!wanTest_) return;
  // Both figures are read through wanTest_, so this comes before it is cleared. With thresholds of
  // 100 and 2, a delay of 80 and a loss of 3 earn one point.
  const int32_t delay = environment_.WanTestDelay(wanTest_, wanNumber);
  const int32_t loss = environment_.WanTestLoss(wanTest_, wanNumber);
  if (delay < qDelay_) ++rating_;
  if (loss < qLoss_) ++rating_;
  SetWanTestResult(loss, delay);
  SetWanTestProgress(100);
  wanTest_ = nullptr;
  Finish();
}

}  // namespace Zorv::Options
