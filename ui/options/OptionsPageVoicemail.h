// COptionsPageVoicemail: a page the options sheet constructs without a row
// and without a window (template 200): the voicemail that answers calls
// while the program runs. Its values are the sheet's (enabled, the delay,
// the SMS notice and its numbers, the numbers allowed to call in, the own
// greeting); its controls follow the enabling rule below. "Play" plays the
// greeting a caller hears (the user's recording when chosen and made, else
// the program's built-in one) on the main window's output device and
// toggles to "Stop"; "Record..." records the user's own greeting (22050 Hz,
// 16-bit mono) from the main window's input device until pressed again and
// writes it where the engine finds it.
//
// The player tells the page the end of every sound it played, also of one
// that was stopped; such a late end of an older greeting leaves the button
// of a newer one that still plays as it is.
//
// GUI thread only; the player and the recorder take their locks.
#pragma once

#include <cstdint>

#include "audio/sounds/SoundPlayer.h"
#include "audio/sounds/SoundRecorder.h"
#include "audio/sounds/WaveSound.h"
#include "ui/options/OptionsPage.h"
#include "ui/platform/AppMessage.h"
#include "ui/skin/controls/GdiImageCtrl.h"

namespace Zorv::Options {

class COptionsPageVoicemail final : public COptionsPage {
 public:
  static constexpr int kTemplate = 200;
  static constexpr int kTitle = 1454, kPicture = 1287, kNotice = 1213;
  static constexpr int kEnabled = 1049, kDelayLabel = 1417, kDelay = 1452, kSecondsLabel = 1418;
  static constexpr int kNotifyBySms = 1048, kSmsNumbers = 1451;
  static constexpr int kAllowNumbers = 1050, kNumbers = 1453;
  static constexpr int kCustomGreeting = 1051, kRecord = 1099, kPlay = 1047;
  static constexpr int kPictureId = 961;
  static constexpr uint32_t kGreetingSound = 873;
  // What the player posts the page when a sound ended.
  static constexpr uint32_t kPlaybackEnded = Ui::kAppMessage;
  static constexpr uint32_t kRecordingRate = 22050;

  COptionsPageVoicemail(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}
  ~COptionsPageVoicemail() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnDestroy() override;

 private:
  // Which controls take input, from the check boxes as they are.
  void UpdateControls();
  void TogglePlay();
  void ToggleRecord();
  // Loads the greeting a caller would hear now.
  void LoadGreeting();
  void StopSounds();

  Ui::CGdiImageCtrl picture_;
  // The player plays the sound's bytes: the sound goes after it.
  Audio::CWaveSound sound_;
  Audio::CSoundPlayer player_;
  Audio::CSoundRecorder recorder_;
};

}  // namespace Zorv::Options
