/*
 * Connects the tracking of sound devices to the rest of the main window. Watch arranges for timer
 * 60 to fire, either repeatedly or shortly after the system reports a change; OnWatchTimer then
 * polls, and a real difference is handed to the device-change logic. That logic calls back through
 * the host methods here, which forward to the settings, sounds, mixer, engine and control
 * interface. Collaborators that may be absent are tested before use, so their steps are simply
 * skipped.
 */
#include "app/mainwindow/MainDevices.h"

#include <QSocketNotifier>

#include "app/MainTimers.h"
#include "app/MainViews.h"
#include "app/RingTones.h"
#include "app/UserSettings.h"
#include "app/mainwindow/MainControl.h"
#include "engine/Kernel.h"

namespace Zorv::App {

CMainDevices::CMainDevices(Engine::CKernel& kernel, CUserSettings& settings, CRingTones* tones,
                           std::function<void(const std::string&)> changeMixer, IActiveCallsView* activeCalls,
                           CMainControl* control, std::function<void()> refillLists)
    : kernel_(kernel),
      settings_(settings),
      tones_(tones),
      changeMixer_(std::move(changeMixer)),
      activeCalls_(activeCalls),
      control_(control),
      refillLists_(std::move(refillLists)) {}

void CMainDevices::RefillDeviceLists() {
  if (refillLists_) refillLists_();
}

void CMainDevices::Watch(CMainTimers& timers) {
  // No descriptor to listen on: the timer keeps running and each tick compares the devices.
  if (watch_.Fd() < 0) {
    timers.Set(kWatchTimer, CDeviceWatch::kPollMs);
    return;
  }
  told_ = std::make_unique<QSocketNotifier>(watch_.Fd(), QSocketNotifier::Read);
  // The handler keeps a reference to timers, which therefore must stay valid as long as the
  // notifier can fire.
  QObject::connect(told_.get(), &QSocketNotifier::activated, [this, &timers] {
    // A card's nodes come one by one: the lists are read once they are all there.
    if (watch_.TakeEvents()) timers.Set(kWatchTimer, CDeviceWatch::kSettleMs);
  });
}

void CMainDevices::OnWatchTimer(CMainTimers& timers) {
  // With a notifier the timer is only the settling delay, so it ends after one tick; when polling
  // it has to go on.
  if (told_) timers.Kill(kWatchTimer);
  Poll();
}

// Defined here because the header only forward-declares QSocketNotifier, and the unique_ptr needs
// the full type to delete it.
CMainDevices::~CMainDevices() = default;

void CMainDevices::Poll() {
  if (watch_.Changed()) changes_.OnMultiMediaDeviceChange();
}

SUserSettings& CMainDevices::Settings() { return settings_.Values(); }

void CMainDevices::SaveSettings() { settings_.SaveSettings(); }

void CMainDevices::StopOutputPlayers() {
  if (tones_ != nullptr) tones_->StopOutputPlayers();
}

void CMainDevices::StopRingPlayer() {
  if (tones_ != nullptr) tones_->StopRingPlayer();
}

void CMainDevices::RestartRingback() {
  if (tones_ != nullptr) tones_->RestartRingback();
}

void CMainDevices::ChangeMixer(const std::string& output) {
  if (changeMixer_) changeMixer_(output);
}

bool CMainDevices::IsEngineInitialised() { return kernel_.IsInitialised(); }

std::vector<int> CMainDevices::ActiveCallIds() {
  std::vector<int> ids;
  // Without a calls view the result is an empty list, the same as with no calls.
  if (activeCalls_ == nullptr) return ids;
  for (int i = 0; i < activeCalls_->GetCallCount(); ++i) ids.push_back(activeCalls_->GetCallIdAt(i));
  return ids;
}

void CMainDevices::ControlDevicesChanged() {
  if (control_ != nullptr) control_->DevicesChanged();
}

// The call id is not passed on; attached programs learn just the devices and which pair they
// belong to.
void CMainDevices::ControlCallDevices(int, const std::string& input, const std::string& output, bool speakerPhone) {
  if (control_ != nullptr) control_->NotifyAudioDevices(input, output, speakerPhone);
}

bool CMainDevices::IsCallInProgress(int callId) { return kernel_.IsCallInProgress(callId); }

void CMainDevices::SetCallDevices(const std::string& input, const std::string& output) {
  kernel_.SetCallDevices(input, output);
}

}  // namespace Zorv::App
