// CSpeakerSetupModel: the audio wizard's speaker and ring device page
// (template 1023) without its window. Two lists of the playback devices,
// each with a "Play Sound" button that plays the built-in speaker test
// (sound 1035) on its device through the page's CAudioTest, a level meter
// and a volume slider bound to the device's mixer:
//
//   CSpeakerSetupModel page(view);
//   page.SetDevices(mic, speaker, ring);     // the remembered names
//   page.Start();                            // lists, picks, mixers
//   page.OnPlaySound(false);                 // the speaker's "Play Sound"
//
// Only one sound plays at a time (the other button is grey); a sound that
// ends by itself gives its button back. Changing a list while its sound
// plays moves the sound to the new device. GUI thread.
#pragma once

#include <string>

#include "audio/devices/MixerHandle.h"
#include "ui/options/audio/AudioTestPage.h"

namespace Zorv::Options {

namespace SpeakerSetup {
inline constexpr int kTemplate = 1023;
inline constexpr int kSpeakerList = 1615;
inline constexpr int kRingList = 1616;
inline constexpr int kSpeakerPlay = 1639;
inline constexpr int kRingPlay = 1640;
inline constexpr int kSpeakerMeter = 1641;
inline constexpr int kRingMeter = 1629;
inline constexpr int kSpeakerVolume = 1637;
inline constexpr int kRingVolume = 1636;
inline constexpr int kCustomSlider = 1618;
inline constexpr int kHint = 1649;
inline constexpr int kClose = 1021;
inline constexpr int kTestSound = 1035;
}  // namespace SpeakerSetup

class CSpeakerSetupModel final : public CAudioTestPage {
 public:
  explicit CSpeakerSetupModel(IAudioPageView& view, Ng::TimersV2::Timers* timers = nullptr)
      : CAudioTestPage(timers), view_(view) {}
  ~CSpeakerSetupModel() override;

  void SetDevices(const std::string& input, const std::string& speaker, const std::string& ring);
  void PrepareTest();
  void UpdateDevices();
  // "Play Sound" of the speaker (false) or of the ring device (true).
  void OnPlaySound(bool ring);
  // The selection of a list changed; a list was opened.
  void OnSelectionChange(bool ring);
  void OnDropDown() { UpdateDevices(); }
  void StopPlaySound(bool restoreButtons);
  void OnAudioTestReport(uint32_t code, uint32_t value) override;

  // The page protocol.
  void Start();
  void Stop() { StopPlaySound(true); }
  void Clear() { StopPlaySound(true); }
  bool OnPageLeave(bool) {
    StopPlaySound(true);
    return true;
  }

  const std::string& SpeakerDevice() const { return speaker_; }
  const std::string& RingDevice() const { return ring_; }
  bool IsPlaying(bool ring) const { return ring ? ringPlaying_ : speakerPlaying_; }
  Audio::CMixerHandle& Mixer(bool ring) { return ring ? ringMixer_ : speakerMixer_; }

 private:
  void ReadLists();

  IAudioPageView& view_;
  Audio::CMixerHandle speakerMixer_;
  Audio::CMixerHandle ringMixer_;
  std::string input_;
  std::string speaker_;
  std::string ring_;
  bool speakerPlaying_ = false;
  bool ringPlaying_ = false;
};

}  // namespace Zorv::Options
