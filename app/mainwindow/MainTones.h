// The main window's sounds on the audio engine (app/RingTones.h): the
// devices from the user's settings, the calls from the engine, the knock's
// repetition from the window's timer table and the PC speaker's ringer, and
// the players' end notices posted to the main window as
// kMainWindowTonePlayer.
//
//   CMainTones tones(kernel, userSettings, [&](bool on) { table.PlayKnock(on); }, window.GetId());
//   tones.Tones().PlayRing(true);
//   tones.DialKey('5');
//
// One per main window; it is the process's poster of the players' notices
// while it lives. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/RingTones.h"
#include "app/UserSettings.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Engine {
class CKernel;
}
namespace Zorv::Audio {
class CPcSpeakerRinger;
}

namespace Zorv::App {

class CMainTones final : public IRingTonesHost, public Audio::IWindowMessagePoster {
 public:
  CMainTones(Engine::CKernel& kernel, const SUserSettings& settings, std::function<void(bool)> knock,
             Ui::WindowId window);
  ~CMainTones() override;
  CMainTones(const CMainTones&) = delete;
  CMainTones& operator=(const CMainTones&) = delete;

  CRingTones& Tones() { return *tones_; }
  // A dial key pressed (on the dial pad or the keyboard): its digit into
  // the connected call, when there is one, and its key tone.
  void DialKey(char key);

  // IRingTonesHost
  std::string OutputDevice() override;
  std::string RingDevice() override;
  bool PcSpeakerOn() override;
  int ConnectedOrHeldCalls() override;
  int RingingInboundCalls() override;
  void KnockRepetition(bool on) override;
  void PcSpeakerRinger(bool on) override;

  // Audio::IWindowMessagePoster
  void PostWindowMessage(Audio::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  Engine::CKernel& kernel_;
  const SUserSettings& settings_;
  std::function<void(bool)> knock_;
  std::unique_ptr<Audio::CPcSpeakerRinger> pcSpeaker_;
  std::unique_ptr<CRingTones> tones_;
};

}  // namespace Zorv::App
