/*
 * Drives the volume slider's handle against simulated devices, once for each audio back end. Each
 * test sets a volume, binds the slider by device name, moves it and checks both the slider and the
 * stored volume.
 */
#include "audio/devices/MixerHandle.h"

#include <gtest/gtest.h>

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

// Records what the handle does to it; the -1 values show what was never set.
struct SSlider final : IMixerSlider {
  bool enabled = false;
  int minimum = -1, maximum = -1, position = -1;
  void Enable(bool on) override { enabled = on; }
  void SetRange(int lo, int hi) override { minimum = lo, maximum = hi; }
  void SetPos(int at) override { position = at; }
  int GetPos() const override { return position; }
};

// Marks a volume change as coming from someone other than the handle.
constexpr SGuid kDesktopMixer{{7}};

class MixerHandleTest : public ::testing::Test {
 protected:
  MixerHandleTest() {
    sound_.AddDevice({"a", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"b", "Ring Bell", EDataFlow::Render, {ESampleType::Int16, 1, 44100}});
  }
  // Volumes are kept in static state that outlives a test, so they are cleared for the next one.
  ~MixerHandleTest() override { CAudioSessions::ResetForTest(); }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  SSlider slider_;
};

TEST_F(MixerHandleTest, SliderFollowsAndSetsTheSessionVolume) {
  // Must come before the handle, which reads the back end in its constructor and keeps to it.
  CAudioBackEndOverride coreAudio(EAudioBackEnd::CoreAudio);
  const SSessionKey ring{kProgramAudioSession, EDataFlow::Render, "Ring Bell"};
  CAudioSessions::SetVolume(ring, 0.3f, &kDesktopMixer);
  CMixerHandle handle;
  handle.Attach(&slider_);
  handle.ChangeMixer("Ring Bell");
  EXPECT_TRUE(slider_.enabled);
  EXPECT_EQ(slider_.maximum, 100);
  EXPECT_EQ(slider_.position, 30);
  slider_.position = 50;
  handle.OnSliderMoved(&slider_);
  EXPECT_EQ(CAudioSessions::Volume(ring), 0.5f);
  CAudioSessions::SetVolume(ring, 0.8f, &kDesktopMixer);  // someone else moves it
  EXPECT_EQ(slider_.position, 80);

  handle.ChangeMixer("");  // not listed: the default device, "Speakers"
  // Nobody has changed the volume of "Speakers", so it is at full.
  EXPECT_EQ(slider_.position, 100);
  CFakeSoundSystem none;
  // With no devices at all, neither the name nor a default can be found, so the slider is disabled
  // and set to 0.
  CSoundSystemOverride useNone(none);
  handle.ChangeMixer("Speakers");
  EXPECT_FALSE(slider_.enabled);
  EXPECT_EQ(slider_.position, 0);
}

TEST_F(MixerHandleTest, SliderWorksOnTheMasterLineOfTheBufferQueueMixer) {
  CAudioBackEndOverride bufferQueue(EAudioBackEnd::BufferQueue);
  CAudioSessions::SetLineVolume("Ring Bell", CAudioSessions::ELine::Master, 32767);
  CMixerHandle handle;
  handle.Attach(&slider_);
  handle.ChangeMixer("Ring Bell");
  EXPECT_TRUE(slider_.enabled);
  EXPECT_EQ(slider_.minimum, 0);
  EXPECT_EQ(slider_.maximum, 100);  // 65535 / 655
  EXPECT_EQ(slider_.position, 50);  // 32767 / 655
  slider_.position = 50;
  handle.OnSliderMoved(&slider_);
  // 50 * 655 = 32750, slightly below the 32767 it started from.
  EXPECT_EQ(CAudioSessions::LineVolume("Ring Bell", CAudioSessions::ELine::Master), 32750u);
  EXPECT_EQ(handle.ControlId(), 1u);
}

}  // namespace
}  // namespace Zorv::Audio
