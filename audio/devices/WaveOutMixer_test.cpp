/*
 * Checks the speaker mixer on a fake sound system: which volumes Open raises, which states Close
 * restores, and how shared mixers follow their devices. The line states live in CAudioSessions and
 * the shared mixers in process-wide tables, so the fixture clears both after each test. Results
 * are read back from CAudioSessions, which still answers once a mixer is closed.
 */
#include "audio/devices/WaveOutMixer.h"

#include <gtest/gtest.h>

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

using ELine = CAudioSessions::ELine;

// The destructor's body runs before the members go, so shared mixers still open are closed while
// the fake system and the overrides are in place.
class WaveOutMixerTest : public ::testing::Test {
 protected:
  WaveOutMixerTest() {
    sound_.AddDevice({"a", "Speakers", EDataFlow::Render, {}});
    sound_.AddDevice({"b", "Headphones", EDataFlow::Render, {}});
  }
  ~WaveOutMixerTest() override {
    CWaveOutMixer::ForgetSharedForTest();
    CAudioSessions::ResetForTest();
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  CAudioBackEndOverride bufferQueue_{EAudioBackEnd::BufferQueue};
};

TEST_F(WaveOutMixerTest, OpenMakesTheCallAudibleAndCloseRestoresTheMutes) {
  struct Case {
    const char* name;
    uint32_t master, wave;
    uint32_t masterDuring, waveDuring;
  } cases[] = {
      {"wave at 5 is raised", 30000, 5, 30000, 65535},
      {"master at 9 is raised", 9, 30000, 40000, 30000},
      {"master at 10 stays", 10, 30000, 10, 30000},
  };
  for (const Case& c : cases) {
    CAudioSessions::SetLineVolume("Speakers", ELine::Master, c.master);
    CAudioSessions::SetLineVolume("Speakers", ELine::Wave, c.wave);
    CAudioSessions::SetLineMute("Speakers", ELine::Master, true);
    CAudioSessions::SetLineMute("Speakers", ELine::Wave, true);
    CWaveOutMixer mixer;
    ASSERT_TRUE(mixer.Open(0)) << c.name;
    EXPECT_EQ(mixer.GetMainVolume(), c.masterDuring) << c.name;
    EXPECT_EQ(mixer.GetWaveVolume(), c.waveDuring) << c.name;
    EXPECT_FALSE(mixer.IsMainMuted()) << c.name;
    EXPECT_FALSE(mixer.IsWaveMuted()) << c.name;
    // The two lines multiply: master 30000 with wave 65535 gives 30000 / 65535, about 0.458.
    EXPECT_EQ(CAudioSessions::LineGain("Speakers"), static_cast<float>(c.masterDuring / 65535.0 * (c.waveDuring / 65535.0)));
    mixer.Close();
    EXPECT_TRUE(CAudioSessions::IsLineMuted("Speakers", ELine::Master)) << c.name;
    EXPECT_TRUE(CAudioSessions::IsLineMuted("Speakers", ELine::Wave)) << c.name;
    EXPECT_EQ(CAudioSessions::LineVolume("Speakers", ELine::Master), c.masterDuring) << c.name;  // stays raised
  }
  CWaveOutMixer mixer;
  // Only two devices exist, so number 5 has no name and Open fails; the same object can then open
  // device 1.
  EXPECT_FALSE(mixer.Open(5));
  ASSERT_TRUE(mixer.Open(1));
  EXPECT_EQ(mixer.GetMicVolume(), 0u);  // no microphone line in the playback mixer
  EXPECT_FALSE(mixer.IsMicMuted());
}

TEST_F(WaveOutMixerTest, SharedMixersCountTheirUsersAndFollowRenumberedDevices) {
  // Fills the tables; without it both Acquire calls below would be ignored.
  CWaveOutMixer::RefreshWaveOutDevices();
  CAudioSessions::SetLineMute("Headphones", ELine::Wave, true);
  CWaveOutMixer::AcquireWaveOutMixer(1);
  CWaveOutMixer::AcquireWaveOutMixer(1);
  CWaveOutMixer::AcquireWaveOutMixer(7);  // no such device: ignored
  EXPECT_EQ(CWaveOutMixer::SharedUsers(1), 2u);
  EXPECT_FALSE(CAudioSessions::IsLineMuted("Headphones", ELine::Wave));
  // One of two users leaves, so the mixer stays open and the mute stays released.
  CWaveOutMixer::ReleaseWaveOutMixer(1);
  EXPECT_FALSE(CAudioSessions::IsLineMuted("Headphones", ELine::Wave));  // still open

  // A new device comes first: the headphones become number 2 with their users.
  sound_.RemoveDevice("a");
  sound_.AddDevice({"c", "USB Speakers", EDataFlow::Render, {}});
  sound_.AddDevice({"a2", "Speakers", EDataFlow::Render, {}});
  // Removing "a" moves the headphones from 1 to 0, and their one remaining user moves with them.
  CWaveOutMixer::RefreshWaveOutDevices();
  EXPECT_EQ(CWaveOutMixer::SharedUsers(0), 1u);  // "Headphones" is now device 0
  EXPECT_EQ(CWaveOutMixer::SharedUsers(1), 0u);
  CWaveOutMixer::ReleaseWaveOutMixer(0);
  EXPECT_TRUE(CAudioSessions::IsLineMuted("Headphones", ELine::Wave));  // closed, restored

  CWaveOutMixer::AcquireWaveOutMixer(0);
  sound_.RemoveDevice("b");
  // Clears the mute by hand, so that finding it set after the refresh can only come from the
  // mixer's Close.
  CAudioSessions::SetLineMute("Headphones", ELine::Wave, false);
  CWaveOutMixer::RefreshWaveOutDevices();  // gone: its mixer closes and restores
  EXPECT_TRUE(CAudioSessions::IsLineMuted("Headphones", ELine::Wave));
}

TEST_F(WaveOutMixerTest, DoesNothingWithTheCoreAudioDevices) {
  // Has to precede the mixer, whose constructor reads the back end. Open then succeeds even for
  // number 9, which doesn't exist.
  CAudioBackEndOverride coreAudio(EAudioBackEnd::CoreAudio);
  CAudioSessions::SetLineMute("Speakers", ELine::Wave, true);
  CWaveOutMixer mixer;
  EXPECT_TRUE(mixer.Open(9));
  EXPECT_EQ(mixer.GetMainVolume(), 0u);
  mixer.Close();
  EXPECT_TRUE(CAudioSessions::IsLineMuted("Speakers", ELine::Wave));
}

}  // namespace
}  // namespace Zorv::Audio
