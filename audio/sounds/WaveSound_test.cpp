#include "audio/sounds/WaveSound.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/sounds/SoundResources.h"
#include "audio/sounds/WaveTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using namespace Testing;

TEST(WaveSound, TheRingToneIsBuiltIn) {
  CWaveSound ring;
  ASSERT_TRUE(ring.LoadFromResource(185));
  EXPECT_FALSE(ring.IsStereo());
  EXPECT_EQ(ring.GetSampleRate(), 8000u);
  EXPECT_EQ(ring.GetBitsPerSample(), 16);
  // Eight beeps of 100 ms and a second of pause.
  EXPECT_EQ(ring.GetLength(), 1.8 * 8000 * 2);
  ASSERT_NE(ring.GetFormat(), nullptr);
  EXPECT_EQ(ring.GetFormat()->formatTag, kWaveFormatPcm);
}

// Every sound the main window, the calls, the voicemail options and the
// audio wizard load is there, and each is a wave image that opens a player.
TEST(WaveSound, EveryBuiltInSoundLoadsWithAFormat) {
  const std::set<uint32_t> expected = {185, 836, 180, 718, 183, 181, 184, 182, 832, 835, 834, 873, 874, 875, 1035};
  std::set<uint32_t> found;
  for (const SSoundResource& resource : SoundResources()) found.insert(resource.number);
  EXPECT_EQ(found, expected);
  for (uint32_t number : expected) {
    SCOPED_TRACE(number);
    CWaveSound sound;
    ASSERT_TRUE(sound.LoadFromResource(number));
    EXPECT_GT(sound.GetSampleRate(), 0u);
    EXPECT_GT(sound.GetLength(), 0u);
  }
}

TEST(WaveSound, AMissingResourceLeavesTheSoundEmpty) {
  CWaveSound sound;
  ASSERT_TRUE(sound.LoadFromResource(874));
  EXPECT_FALSE(sound.LoadFromResource(9999));
  EXPECT_EQ(sound.GetLength(), 0u);
  EXPECT_EQ(sound.GetData(), nullptr);
  EXPECT_EQ(sound.GetFormat(), nullptr);
  EXPECT_EQ(sound.GetSampleRate(), 0u);
}

// A resource that is no wave image is kept whole as raw bytes; its rate and
// bits are 0, which no player opens with.
TEST(WaveSound, AResourceThatIsNoWaveImageIsKeptRaw) {
  const Bytes raw = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'};
  CWaveSound sound;
  EXPECT_TRUE(sound.LoadFromResourceImage(raw));
  EXPECT_EQ(Bytes(sound.GetData(), sound.GetData() + sound.GetLength()), raw);
  EXPECT_EQ(sound.GetFormat(), nullptr);
  EXPECT_EQ(sound.GetSampleRate(), 0u);
  EXPECT_EQ(sound.GetBitsPerSample(), 0);
  EXPECT_FALSE(sound.IsStereo());
}

TEST(WaveSound, LoadFromFileTakesTheReadersResult) {
  Platform::CTestTempFolder folder;
  const std::string good = folder / "stereo.wav", bad = folder / "bad.wav";
  ASSERT_TRUE(Platform::WriteFileAtomically(good, [] {
    const Bytes image = Riff("WAVE", {Chunk("fmt ", PcmFmt(2, 44100, 16)), Chunk("data", Samples(8))});
    return std::string(image.begin(), image.end());
  }()));
  ASSERT_TRUE(Platform::WriteFileAtomically(bad, "RIFF"));
  CWaveSound sound;
  ASSERT_TRUE(sound.LoadFromFile(good));
  EXPECT_TRUE(sound.IsStereo());
  EXPECT_EQ(sound.GetSampleRate(), 44100u);
  EXPECT_EQ(sound.GetLength(), 8u);
  EXPECT_FALSE(sound.LoadFromFile(bad));
  EXPECT_EQ(sound.GetLength(), 0u) << "what the sound held is gone";
  EXPECT_EQ(sound.GetFormat(), nullptr);
}

}  // namespace
}  // namespace Zorv::Audio
