/*
 * Connects the ring tones to the settings, the kernel and the window's messages. The tones object
 * calls back into this host for devices and call counts, and the players' notices leave through it
 * as posted messages. The poster is installed before the tones exist and removed after they are
 * gone.
 */
#include "app/mainwindow/MainTones.h"

#include "app/mainwindow/MainMessages.h"
#include "audio/devices/WaveOutMixer.h"
#include "audio/sounds/PcSpeakerRinger.h"
#include "engine/Kernel.h"
#include "ui/views/model/ViewsHost.h"

namespace Zorv::App {

CMainTones::CMainTones(Engine::CKernel& kernel, const SUserSettings& settings, std::function<void(bool)> knock,
                       Ui::WindowId window)
    : kernel_(kernel), settings_(settings), knock_(std::move(knock)) {
  Audio::SetWindowMessagePoster(this);
  // The players hold the shared mixers of the devices present now.
  Audio::CWaveOutMixer::RefreshWaveOutDevices();
  tones_ = std::make_unique<CRingTones>(*this, window, Ui::kMainWindowTonePlayer);
}

CMainTones::~CMainTones() {
  // The tones hold a reference to this host, so they go while the poster and pcSpeaker_ still
  // exist.
  tones_.reset();
  if (pcSpeaker_) pcSpeaker_->Stop();
  Audio::SetWindowMessagePoster(nullptr);
}

std::string CMainTones::OutputDevice() {
  // Read from the referenced settings at each call, so a changed device counts from the next
  // question on.
  return settings_.speakerPhone ? settings_.outputSpeakerPhone : settings_.output;
}

std::string CMainTones::RingDevice() { return settings_.ring; }

bool CMainTones::PcSpeakerOn() { return settings_.pcSpeaker != 0; }

void CMainTones::DialKey(char key) {
  Views::SendDtmfToConnectedCall(kernel_, key);
  tones_->PlayKeyTone(key);
}

int CMainTones::ConnectedOrHeldCalls() { return kernel_.CountConnectedCalls(); }

int CMainTones::RingingInboundCalls() { return kernel_.CountLocalRingingCalls(); }

void CMainTones::KnockRepetition(bool on) {
  if (knock_) knock_(on);
}

void CMainTones::PcSpeakerRinger(bool on) {
  if (!on) {
    if (pcSpeaker_) pcSpeaker_->Stop();
    return;
  }
  // Created at the first start and kept for later ones; a stop before that has nothing to do.
  if (!pcSpeaker_) pcSpeaker_ = std::make_unique<Audio::CPcSpeakerRinger>();
  pcSpeaker_->Start();
}

void CMainTones::PostWindowMessage(Audio::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Ui::PostAppMessage(static_cast<Ui::WindowId>(window), message, wParam, lParam);
}

}  // namespace Zorv::App
