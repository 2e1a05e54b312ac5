// The main window's volume track bars on the audio engine's fake sound
// system, with both kinds of devices: the session volume of the core-audio
// style devices and the master line of the buffer-queue devices' mixers.
#include "app/VolumeControl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::App {
namespace {

using Audio::CAudioSessions;
using Audio::EAudioBackEnd;

// The desktop's mixer changes the volume with a context of its own.
constexpr Audio::SGuid kDesktopMixer{{1, 2, 3}};

// What the view was last told about one bar. The -1 values mark what has not been set, and the
// defaulted comparison lets a test check all four at once.
struct SBar {
  bool enabled = false;
  int minimum = -1, maximum = -1, position = -1;
  bool operator==(const SBar&) const = default;
};

// Records calls per bar in a map, where an entry appears with the first call that changes the bar.
// A bar without an entry was therefore left alone.
class CFakeVolumeView final : public IVolumeView {
 public:
  bool HasTrackBar(int bar) override { return present.count(bar) != 0; }
  void EnableTrackBar(int bar, bool enabled) override { bars[bar].enabled = enabled; }
  void SetTrackBarRange(int bar, int minimum, int maximum) override {
    bars[bar].minimum = minimum;
    bars[bar].maximum = maximum;
  }
  void SetTrackBarPos(int bar, int position) override { bars[bar].position = position; }
  void RefreshControls() override {}
  // Passes the level on directly instead of posting it to another thread, so a test sees the bars
  // move as soon as the volume changes. Without a control set, the level is dropped.
  void PostDeviceVolume(float level) override {
    if (control != nullptr) control->OnDeviceVolumeChanged(level);
  }

  std::set<int> present{kMainBar, kActiveCallsBar};
  std::map<int, SBar> bars;
  CVolumeControl* control = nullptr;
};

// Runs a test on one kind of device. The override is a member of the fixture, so it is in force
// before a test builds its CVolumeControl, which reads the kind once in its constructor.
template <EAudioBackEnd kBackEnd>
class VolumeControlTest : public ::testing::Test {
 protected:
  VolumeControlTest() {
    sound_.AddDevice({"spk", "Speakers", Audio::EDataFlow::Render, {}});
    sound_.AddDevice({"head", "Headset", Audio::EDataFlow::Render, {}});
  }
  // The session volumes are reached through static functions and would otherwise carry over into
  // the next test.
  ~VolumeControlTest() override { CAudioSessions::ResetForTest(); }
  static Audio::SSessionKey Session(const std::string& device) {
    return {Audio::kProgramAudioSession, Audio::EDataFlow::Render, device};
  }

  // The order matters: each override refers to the object declared before it and is destroyed
  // ahead of it.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  Audio::CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  Audio::CAudioBackEndOverride backEnd_{kBackEnd};
  CFakeVolumeView view;
};

using CoreVolumeTest = VolumeControlTest<EAudioBackEnd::CoreAudio>;
using MixerVolumeTest = VolumeControlTest<EAudioBackEnd::BufferQueue>;

TEST_F(CoreVolumeTest, TheBarsShowSetAndFollowTheDevicesSessionVolume) {
  // Set before the control exists, so the 50 expected below comes from the level read while
  // binding, not from a notification.
  CAudioSessions::SetVolume(Session("Headset"), 0.5f, &kDesktopMixer);
  CVolumeControl volume(view);
  view.control = &volume;
  volume.ChangeMixer("Headset");
  ASSERT_TRUE(volume.HasDeviceVolume());
  EXPECT_EQ(view.bars[IVolumeView::kMainBar], (SBar{true, 0, 100, 50}));
  EXPECT_EQ(view.bars[IVolumeView::kActiveCallsBar], (SBar{true, 0, 100, 50}));

  volume.OnTrackBarMoved(IVolumeView::kMainBar, 30);
  EXPECT_FLOAT_EQ(CAudioSessions::Volume(Session("Headset")), 0.3f);
  EXPECT_FLOAT_EQ(CAudioSessions::Volume(Session("Speakers")), 1.0f) << "only the chosen device";
  volume.OnTrackBarMoved(IVolumeView::kActiveCallsBar, 90);  // only the window's own bar sets it
  EXPECT_FLOAT_EQ(CAudioSessions::Volume(Session("Headset")), 0.3f);

  // The desktop's mixer moves both bars.
  CAudioSessions::SetVolume(Session("Headset"), 0.8f, &kDesktopMixer);
  EXPECT_EQ(view.bars[IVolumeView::kMainBar].position, 80);
  EXPECT_EQ(view.bars[IVolumeView::kActiveCallsBar].position, 80);

  // Another device: the old one's changes no longer reach the bars.
  volume.ChangeMixer("Speakers");
  // The Speakers session is still at 1.0, hence 100. If the Headset were still followed, the next
  // change would move the bar to 10.
  EXPECT_EQ(view.bars[IVolumeView::kMainBar].position, 100);
  CAudioSessions::SetVolume(Session("Headset"), 0.1f, &kDesktopMixer);
  EXPECT_EQ(view.bars[IVolumeView::kMainBar].position, 100);
}

TEST_F(CoreVolumeTest, AnUnknownDeviceTakesTheDefaultAndWithoutOneTheBarsGoDisabledAtZero) {
  // The level 0.25 marks the Speakers: a bar at 25 shows that the unknown name led to the default
  // device.
  CAudioSessions::SetVolume(Session("Speakers"), 0.25f, &kDesktopMixer);
  view.present = {IVolumeView::kMainBar};  // a skin without the active-calls bar
  CVolumeControl volume(view);
  volume.ChangeMixer("USB headset that went away");
  EXPECT_EQ(view.bars[IVolumeView::kMainBar], (SBar{true, 0, 100, 25}));
  EXPECT_EQ(view.bars.count(IVolumeView::kActiveCallsBar), 0u);

  sound_.RemoveDevice("spk");
  sound_.RemoveDevice("head");
  volume.ChangeMixer("Speakers");
  EXPECT_FALSE(volume.HasDeviceVolume());
  // The range 0 to 100 remains from the earlier binding, since losing the device changes only the
  // position and the enabled state.
  EXPECT_EQ(view.bars[IVolumeView::kMainBar], (SBar{false, 0, 100, 0}));
}

TEST_F(MixerVolumeTest, TheBarsWorkOnTheMastersLineInStepsOf655) {
  // 26200 / 655 = 40, the position both bars should show.
  CAudioSessions::SetLineVolume("Headset", CAudioSessions::ELine::Master, 26200);
  CVolumeControl volume(view);
  volume.ChangeMixer("Headset");
  EXPECT_FALSE(volume.HasDeviceVolume());
  // The line's range 0..65535 gives bars of 0..100.
  EXPECT_EQ(view.bars[IVolumeView::kMainBar], (SBar{true, 0, 100, 40}));
  EXPECT_EQ(view.bars[IVolumeView::kActiveCallsBar], (SBar{true, 0, 100, 40}));
  volume.OnTrackBarMoved(IVolumeView::kMainBar, 50);
  // 50 * 655 = 32750. The Speakers' line keeps its full 65535, so the move reached the chosen
  // device alone.
  EXPECT_EQ(CAudioSessions::LineVolume("Headset", CAudioSessions::ELine::Master), 32750u);
  EXPECT_EQ(CAudioSessions::LineVolume("Speakers", CAudioSessions::ELine::Master), 65535u);

  sound_.RemoveDevice("spk");
  sound_.RemoveDevice("head");
  volume.ChangeMixer("Headset");
  EXPECT_EQ(view.bars[IVolumeView::kMainBar], (SBar{false, 0, 100, 0}));
}

}  // namespace
}  // namespace Zorv::App
