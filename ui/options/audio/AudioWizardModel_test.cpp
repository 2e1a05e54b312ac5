#include "ui/options/audio/AudioWizardModel.h"

#include <gtest/gtest.h>

#include "ui/options/audio/AudioPageTestSupport.h"
#include "ui/options/audio/DeviceChoice.h"

namespace Zorv::Options {
namespace {

using Testing::CReportQueue;
using Testing::SPageView;

// The remembered device, else a headset, else the first; the pick is
// remembered.
TEST(DeviceChoice, RememberedThenHeadsetThenFirst) {
  struct Case {
    std::vector<std::string> devices;
    std::string remembered, chosen;
    bool found;
  } cases[] = {
      {{"Speakers", "USB Headset"}, "Speakers", "Speakers", true},
      {{"Speakers", "USB Headset"}, "Gone", "USB Headset", true},
      {{"Speakers", "Logitech HEADSET"}, "", "Logitech HEADSET", true},
      {{"Speakers", "Line Out"}, "Gone", "Speakers", true},
      {{}, "Gone", "Gone", false},
  };
  for (const Case& c : cases) {
    Audio::CAudioDeviceList list;
    uint32_t n = 0;
    for (const std::string& d : c.devices) list.Add(d, n++, Audio::CAudioDeviceList::kPlayback);
    std::string name = c.remembered;
    EXPECT_EQ(ChooseDevice(list, name), c.found) << c.remembered;
    EXPECT_EQ(name, c.chosen) << c.remembered;
  }
}

class AudioPages : public ::testing::Test {
 protected:
  void Deliver() {
    speakerQueue_.Deliver(speaker_);
    microphoneQueue_.Deliver(microphone_);
    verifyQueue_.Deliver(verify_);
  }
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      rig_.Run(100, speakerQueue_, speaker_);
      Deliver();
    }
  }
  float Peak(const std::string& id, size_t last) {
    const std::vector<float> air = rig_.Sound().Air(id);
    float peak = 0;
    for (size_t i = air.size() > last ? air.size() - last : 0; i < air.size(); ++i)
      peak = std::max(peak, std::abs(air[i]));
    return peak;
  }
  // Every running test holds a microphone (the speakers also carry the
  // volume sliders' sessions).
  size_t Streams() {
    size_t n = 0;
    for (const char* id : {"mic", "hsmic"}) n += rig_.Sound().OpenStreams(id);
    return n;
  }

  Testing::CAudioPageRig rig_;
  CReportQueue speakerQueue_, microphoneQueue_, verifyQueue_;
  SPageView speakerView_, microphoneView_, verifyView_;
  CSpeakerSetupModel speaker_{speakerView_, rig_.Timers()};
  CMicrophoneSetupModel microphone_{microphoneView_, rig_.Timers()};
  CVerifySetupModel verify_{verifyView_, rig_.Timers()};
  void SetUp() override {
    speaker_.SetPoster(speakerQueue_.Poster());
    microphone_.SetPoster(microphoneQueue_.Poster());
    verify_.SetPoster(verifyQueue_.Poster());
  }
};

// "Play Sound" plays the speaker test on the chosen device with the other
// button grey; pressed again it stops; the sound ending by itself gives the
// buttons back. A new device in the list moves a playing sound.
TEST_F(AudioPages, SpeakerPagePlaysTheTestSoundOnTheChosenDevice) {
  using namespace SpeakerSetup;
  rig_.Sound().SetGenerator("mic", Audio::CFakeSoundSystem::Silence());
  speaker_.SetDevices("Microphone", "Gone", "Speakers");
  speaker_.Start();
  EXPECT_EQ(speakerView_.lists[kSpeakerList], (std::vector<std::string>{"Speakers", "USB Headset"}));
  EXPECT_EQ(speakerView_.lists[kRingList], speakerView_.lists[kSpeakerList]);
  EXPECT_EQ(speaker_.SpeakerDevice(), "USB Headset") << "the remembered speaker is gone: a headset";
  EXPECT_EQ(speakerView_.selected[kSpeakerList], "USB Headset");
  EXPECT_EQ(speakerView_.selected[kRingList], "Speakers");

  speaker_.OnPlaySound(true);
  EXPECT_TRUE(speaker_.IsPlaying(true));
  EXPECT_EQ(speakerView_.Text(kRingPlay), "Stop Play");
  EXPECT_FALSE(speakerView_.Enabled(kSpeakerPlay));
  Run(1000);
  EXPECT_GT(Peak("spk", 4000), 0.1f) << "the ring device plays the test sound";
  EXPECT_LT(Peak("hs", 4000), 0.001f);
  EXPECT_GT(speakerView_.meters[kRingMeter], -30);
  // The ring device's list moves to the headset: the sound goes with it.
  speakerView_.selected[kRingList] = "USB Headset";
  speaker_.OnSelectionChange(true);
  EXPECT_EQ(speaker_.RingDevice(), "USB Headset");
  Run(1000);
  EXPECT_GT(Peak("hs", 4000), 0.1f) << "the sound moved to the headset";
  speaker_.OnPlaySound(true);
  Run(200);
  EXPECT_FALSE(speaker_.IsPlaying(true));
  EXPECT_EQ(speakerView_.Text(kRingPlay), "Play Sound");
  EXPECT_TRUE(speakerView_.Enabled(kSpeakerPlay));
  EXPECT_EQ(speakerView_.meters[kRingMeter], -70);

  // The speaker's sound to its end: 8.3 s.
  speaker_.OnPlaySound(false);
  EXPECT_FALSE(speakerView_.Enabled(kRingPlay));
  Run(8000);
  EXPECT_TRUE(speaker_.IsPlaying(false));
  Run(1500);
  EXPECT_FALSE(speaker_.IsPlaying(false)) << "the sound ended by itself";
  EXPECT_EQ(speakerView_.Text(kSpeakerPlay), "Play Sound");
  EXPECT_TRUE(speakerView_.Enabled(kRingPlay));
  speaker_.OnPageLeave(false);
  EXPECT_TRUE(speaker_.HasTest()) << "the speaker page keeps its test while it lives";
  EXPECT_EQ(Streams(), 0u);
}

// The microphone page's live test shows the microphone on the meter and
// plays it on the speaker the host gave; without one the speaker stays
// silent. Leaving the page drops the test.
TEST_F(AudioPages, MicrophonePageShowsTheLevelOfTheChosenMicrophone) {
  using namespace MicrophoneSetup;
  struct Case {
    const char* output;
    bool heard;
  } cases[] = {{"Speakers", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    microphone_.SetDevices("Gone", c.output);
    EXPECT_EQ(microphoneView_.lists[kList], (std::vector<std::string>{"Microphone", "Headset Microphone"}));
    EXPECT_EQ(microphone_.InputDevice(), "Headset Microphone") << "a headset for the one that is gone";
    microphoneView_.selected[kList] = "Microphone";
    microphone_.Start();
    EXPECT_EQ(microphone_.InputDevice(), "Microphone");
    Run(2000);
    EXPECT_GT(microphoneView_.meters[kMeter], -40);
    if (c.heard) {
      EXPECT_GT(Peak("spk", 8000), 0.02f) << "the user hears himself";
    } else {
      EXPECT_LT(Peak("spk", 8000), 0.001f);
    }
    EXPECT_TRUE(microphone_.OnPageLeave(false));
    EXPECT_FALSE(microphone_.HasTest());
    Deliver();
    EXPECT_EQ(microphoneView_.meters[kMeter], -70);
    EXPECT_EQ(Streams(), 0u);
  }
}

struct SWizardView final : IAudioWizardView {
  void ShowPage(int index, bool show) override {
    if (show) shown = index;
  }
  void EnableBack(bool enable) override { back = enable; }
  void SetNextText(const std::string& text) override { next = text; }
  void SetFinishText(const std::string& html) override { finish = html; }
  void InvalidateTitle() override { ++titles; }
  void EndDialog(int r) override { result = r; }
  int shown = -1, titles = 0, result = 0;
  bool back = true;
  std::string next, finish;
};

// Through the five pages: each page starts its test when shown and stops it
// when left; "Finish" ends with OK and the devices chosen on the pages.
TEST_F(AudioPages, TheWizardWalksThePagesAndEndsWithTheChosenDevices) {
  SWizardView view;
  CAudioWizardModel wizard(view);
  wizard.SetAudioSettings("Microphone", "Speakers", "Speakers", 10, false);
  wizard.ActivatePage(2);
  EXPECT_EQ(wizard.CurrentPage(), 2);
  EXPECT_EQ(view.shown, -1) << "without the pages only the index is kept";
  wizard.SetPages(&speaker_, &microphone_, &verify_);
  wizard.ActivatePage(0);
  EXPECT_EQ(view.shown, 0);
  EXPECT_FALSE(view.back);
  EXPECT_EQ(wizard.TitleHtml(), "<font color=\"#9E9E9E\" size=14><b>Welcome</b></font>");
  wizard.OnNext();
  EXPECT_EQ(view.shown, 1);
  EXPECT_TRUE(view.back);
  wizard.OnNext();
  EXPECT_EQ(view.shown, 2);
  EXPECT_TRUE(microphone_.HasTest());
  Run(500);
  EXPECT_GT(rig_.Sound().OpenStreams("mic"), 0u);
  // Back to the speaker page: the microphone's test stops.
  wizard.OnPrevious();
  EXPECT_EQ(view.shown, 1);
  EXPECT_FALSE(microphone_.HasTest());
  speakerView_.selected[SpeakerSetup::kSpeakerList] = "USB Headset";
  speaker_.OnSelectionChange(false);
  wizard.OnNext();
  microphoneView_.selected[MicrophoneSetup::kList] = "Headset Microphone";
  microphone_.StartTest();  // the list's selection changed
  wizard.OnNext();
  EXPECT_EQ(view.shown, 3);
  EXPECT_EQ(wizard.TitleHtml(), "<font color=\"#9E9E9E\" size=14><b>Step 3: Verify setup</b></font>");
  EXPECT_FALSE(microphone_.HasTest());
  verify_.StartStopRecord(true);
  Run(300);
  EXPECT_GT(rig_.Sound().OpenStreams("hsmic"), 0u) << "the verification records the chosen microphone";
  wizard.OnNext();
  EXPECT_EQ(view.shown, 4);
  EXPECT_EQ(Streams(), 0u) << "leaving the verification stops its recording";
  EXPECT_EQ(view.next, "Finish");
  EXPECT_EQ(view.finish, "Click <b>'Finish'</b> to continue");
  wizard.OnNext();
  EXPECT_EQ(view.result, CAudioWizardModel::kIdOk);
  EXPECT_EQ(wizard.InputDevice(), "Headset Microphone");
  EXPECT_EQ(wizard.OutputDevice(), "USB Headset");
  EXPECT_EQ(wizard.RingDevice(), "Speakers");

  CAudioWizardModel noAudio(view);
  noAudio.SetAudioSettings("", "", "", 10, true);
  EXPECT_EQ(noAudio.TitleHtml(), "<font color=\"#9E9E9E\" size=14><b>Audio problems detected</b></font>");
}

}  // namespace
}  // namespace Zorv::Options
