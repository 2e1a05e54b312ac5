// CMicrophoneSetupModel: the audio wizard's microphone page (template 1024)
// without its window: a list of the capture devices and a level meter over
// a live test of the chosen microphone through the page's CAudioTest; the
// user hears himself on the speaker the host gave (muted without one).
//
//   CMicrophoneSetupModel page(view);
//   page.SetDevices(mic, speaker);   // lists and picks
//   page.Start();                    // the live test; levels on the meter
//   page.OnPageLeave(false);         // stops and drops the test
//
// GUI thread.
#pragma once

#include <string>

#include "ui/options/audio/AudioTestPage.h"

namespace Zorv::Options {

namespace MicrophoneSetup {
inline constexpr int kTemplate = 1024;
inline constexpr int kList = 1637;
inline constexpr int kMeter = 1638;
inline constexpr int kSentence = 1649;
inline constexpr int kHint = 1650;
inline constexpr int kNext = 1651;
inline constexpr int kClose = 1021;
}  // namespace MicrophoneSetup

class CMicrophoneSetupModel final : public CAudioTestPage {
 public:
  explicit CMicrophoneSetupModel(IAudioPageView& view, Ng::TimersV2::Timers* timers = nullptr)
      : CAudioTestPage(timers), view_(view) {}

  void SetDevices(const std::string& input, const std::string& output);
  void PrepareTest();
  void UpdateDevices();
  // On activation and when the selection changes.
  void StartTest();
  void OnDropDown() { UpdateDevices(); }
  void OnAudioTestReport(uint32_t code, uint32_t value) override;

  void Start() {
    PrepareTest();
    StartTest();
  }
  void Stop() { StopTest(); }
  void Clear() { StopTest(); }
  bool OnPageLeave(bool) {
    StopTest();
    return true;
  }

  const std::string& InputDevice() const { return input_; }

 private:
  IAudioPageView& view_;
  std::string input_;
  std::string output_;
};

}  // namespace Zorv::Options
