#include "audio/sounds/SoundInsertion.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

struct SEvents {
  std::vector<std::pair<int, int>> list;  // (event, sound id)
  static void Record(void* owner, int event, int id) { static_cast<SEvents*>(owner)->list.emplace_back(event, id); }
};

Platform::TWaveFormat Pcm16(uint32_t rate) {
  Platform::TWaveFormat format;
  format.channels = 1;
  format.samplesPerSec = rate;
  format.avgBytesPerSec = rate * 2;
  format.blockAlign = 2;
  format.bitsPerSample = 16;
  return format;
}

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> x(count);
  for (size_t i = 0; i < count; ++i) x[i] = static_cast<int16_t>(i + 1);
  return x;
}

class SoundInsertionTest : public ::testing::Test {
 protected:
  SoundInsertionTest() { inserter_.Init(8000, &events_, &SEvents::Record); }
  // One 20 ms frame of microphone samples (all 7); true when replaced.
  bool Frame(std::vector<int16_t>* out = nullptr) {
    std::vector<int16_t> frame(160, 7);
    const bool replaced = inserter_.SoundInsertion(reinterpret_cast<uint8_t*>(frame.data()), 320);
    if (out) *out = frame;
    return replaced;
  }
  void Play(const std::vector<int16_t>& sound, bool loop, int id) {
    inserter_.PlayStart(reinterpret_cast<const uint8_t*>(sound.data()), static_cast<int>(sound.size() * 2), Pcm16(8000),
                        loop, id);
  }
  SEvents events_;
  CSoundInsertion inserter_;
};

// 100 ms in chunks of 40, 40 and 20 ms: started, then finished and released
// in the frame that ends it; the microphone comes back after.
TEST_F(SoundInsertionTest, ASoundReplacesTheFramesItSpans) {
  const auto sound = Ramp(800);
  Play(sound, false, 9);
  std::vector<int16_t> heard, frame;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Frame(&frame)) << i;
    heard.insert(heard.end(), frame.begin(), frame.end());
    if (i == 0) {
      EXPECT_EQ(events_.list, (std::vector<std::pair<int, int>>{{2, 9}}));
    }
  }
  EXPECT_EQ(heard, sound);
  EXPECT_EQ(events_.list, (std::vector<std::pair<int, int>>{{2, 9}, {0, 9}, {1, 9}}));
  EXPECT_FALSE(Frame(&frame));
  EXPECT_EQ(frame, std::vector<int16_t>(160, 7));
  EXPECT_FALSE(inserter_.IsPlaying());
}

TEST_F(SoundInsertionTest, StopDiscardsTheQueuedChunksAndDropsTheOneInHand) {
  struct Case {
    size_t samples;
    std::vector<std::pair<int, int>> events;
  } cases[] = {
      {800, {{2, 4}, {5, 4}}},  // the last chunk was queued: discarded
      {320, {{2, 4}, {1, 4}}},  // the chunk in hand was the last: released
  };
  for (const Case& c : cases) {
    SEvents events;
    CSoundInsertion inserter;
    inserter.Init(8000, &events, &SEvents::Record);
    const auto sound = Ramp(c.samples);
    inserter.PlayStart(reinterpret_cast<const uint8_t*>(sound.data()), static_cast<int>(sound.size() * 2), Pcm16(8000),
                       false, 4);
    std::vector<int16_t> frame(160, 7);
    EXPECT_TRUE(inserter.SoundInsertion(reinterpret_cast<uint8_t*>(frame.data()), 320));
    EXPECT_EQ(inserter.PlayStop(), c.samples > 320);
    EXPECT_FALSE(inserter.SoundInsertion(reinterpret_cast<uint8_t*>(frame.data()), 320));
    EXPECT_EQ(events.list, c.events) << c.samples;
  }
}

// A stop followed at once by the next sound (a ring tone stopped for the
// voicemail greeting): the chunk the first had in hand does not play on, the
// next frame is the new sound's first. (The new sound cleared the stop, and
// half of the old chunk went out first.)
TEST_F(SoundInsertionTest, AStopFollowedByANewSoundDropsTheChunkInHand) {
  Play(Ramp(800), false, 4);
  std::vector<int16_t> frame;
  ASSERT_TRUE(Frame(&frame));
  EXPECT_EQ(frame[0], 1);
  inserter_.PlayStop();
  Play(std::vector<int16_t>(320, -5), false, 5);
  ASSERT_TRUE(Frame(&frame));
  EXPECT_EQ(frame[0], -5) << "the stopped sound's chunk played on";
  EXPECT_EQ(frame[159], -5);
  const std::vector<std::pair<int, int>> expected = {{2, 4}, {5, 4}, {2, 5}};
  ASSERT_GE(events_.list.size(), 3u);
  events_.list.resize(3);
  EXPECT_EQ(events_.list, expected);
}

TEST_F(SoundInsertionTest, ALoopingSoundPlaysUntilStopped) {
  const auto sound = Ramp(400);  // 50 ms: chunks of 320 and 80 samples
  Play(sound, true, 3);
  std::vector<int16_t> heard, frame;
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(Frame(&frame)) << i;
    heard.insert(heard.end(), frame.begin(), frame.end());
  }
  // Each pass ends with a part frame whose rest is the microphone's.
  const std::vector<int16_t> pass(heard.begin(), heard.begin() + 400);
  EXPECT_EQ(pass, sound);
  EXPECT_EQ(std::vector<int16_t>(heard.begin() + 480, heard.begin() + 880), sound);
  int starts = 0;
  for (const auto& event : events_.list) starts += event.first == 2;
  EXPECT_EQ(starts, 4);
  inserter_.PlayStop();
  Frame();
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(inserter_.IsPlaying());
}

// The capture thread runs flat out while the control thread queues a loop:
// every pass it inserts is the whole sound in order.
TEST_F(SoundInsertionTest, ALoopIsNeverStartedHalfQueued) {
  const auto sound = Ramp(8000);  // 1 s, 25 chunks: more than the queue's slots
  std::atomic<bool> stop{false};
  std::vector<int16_t> heard;
  std::thread capture([&] {
    std::vector<int16_t> frame(160);
    while (!stop) {
      std::fill(frame.begin(), frame.end(), int16_t{0});
      if (inserter_.SoundInsertion(reinterpret_cast<uint8_t*>(frame.data()), 320) && heard.size() < 3 * 8000)
        heard.insert(heard.end(), frame.begin(), frame.end());
      if (heard.size() >= 3 * 8000) stop = true;
    }
  });
  Play(sound, true, 1);
  capture.join();
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], sound[i % 8000]) << i;
  inserter_.Cancel();
}

TEST_F(SoundInsertionTest, AFormatTheConverterRefusesIsSkipped) {
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
  auto format = Pcm16(8000);
  format.formatTag = 0x55;  // compressed
  const auto sound = Ramp(320);
  inserter_.PlayStart(reinterpret_cast<const uint8_t*>(sound.data()), 640, format, false, 2);
  std::vector<int16_t> frame;
  EXPECT_FALSE(Frame(&frame));
  EXPECT_EQ(frame, std::vector<int16_t>(160, 7));
  EXPECT_TRUE(trace.Contains("SoundInsertion - Unsupported format"));
  EXPECT_FALSE(Frame());
}

TEST_F(SoundInsertionTest, SoundsAreConvertedToTheCallRate) {
  // 200 ms at 16000 Hz into an 8000 Hz call: 1600 samples, 10 frames.
  std::vector<int16_t> sound(3200);
  for (size_t i = 0; i < sound.size(); ++i)
    sound[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 500 * static_cast<double>(i) / 16000));
  inserter_.PlayStart(reinterpret_cast<const uint8_t*>(sound.data()), 6400, Pcm16(16000), false, 6);
  int replaced = 0;
  while (Frame()) ++replaced;
  EXPECT_EQ(replaced, 10);
  EXPECT_EQ(events_.list.back(), std::make_pair(1, 6));
}

TEST_F(SoundInsertionTest, CancelReleasesWhatIsQueued) {
  Play(Ramp(800), false, 8);
  Frame();
  inserter_.Cancel();
  EXPECT_EQ(events_.list, (std::vector<std::pair<int, int>>{{2, 8}, {1, 8}, {1, 8}}));
  Play(Ramp(800), false, 9);
  EXPECT_FALSE(Frame()) << "nothing is queued after Cancel";
}

TEST(MakeDtmfTone, MakesTheKeysToneThenSilence) {
  std::vector<int16_t> tone;
  ASSERT_TRUE(MakeDtmfTone('#', 8000, tone));
  ASSERT_EQ(tone.size(), 1600u);
  for (size_t i = 0; i < 800; ++i) {
    const double expected = 32768 * (0.32 * std::cos(2 * std::numbers::pi * 941 * static_cast<double>(i) / 8000) +
                                     0.4 * std::cos(2 * std::numbers::pi * 1477 * static_cast<double>(i) / 8000));
    ASSERT_NEAR(tone[i], expected, 0.5) << i;
  }
  for (size_t i = 800; i < 1600; ++i) ASSERT_EQ(tone[i], 0) << i;
  EXPECT_TRUE(MakeDtmfTone('d', 16000, tone));
  EXPECT_EQ(tone.size(), 3200u);
  EXPECT_FALSE(MakeDtmfTone('E', 8000, tone));
  EXPECT_TRUE(tone.empty());
  EXPECT_FALSE(MakeDtmfTone('\0', 8000, tone));
}

// spandsp's receiver hears our keys as the keys they are.
TEST(MakeDtmfTone, APeerReceiverDetectsEveryKey) {
  const std::string keys = "123456789*0#ABCD";
  std::vector<int16_t> signal;
  for (char key : keys) {
    std::vector<int16_t> tone;
    ASSERT_TRUE(MakeDtmfTone(key, 8000, tone));
    signal.insert(signal.end(), tone.begin(), tone.end());
  }
  std::string digits;
  dtmf_rx_state_t* rx = dtmf_rx_init(
      nullptr, [](void* user, const char* d, int len) { static_cast<std::string*>(user)->append(d, len); }, &digits);
  for (size_t at = 0; at < signal.size(); at += 160) dtmf_rx(rx, signal.data() + at, 160);
  dtmf_rx_free(rx);
  EXPECT_EQ(digits, keys);
}

TEST(DcRemovalFilter, RemovesAnOffsetAndKeepsTheVoiceBand) {
  CDcRemovalFilter filter;
  std::vector<int16_t> x(8000 * 5);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<int16_t>(2000 + 5000 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 8000));
  filter.Process(x.data(), static_cast<int>(x.size()));
  double mean = 0, high = -32768, low = 32767;
  for (size_t i = x.size() - 8000; i < x.size(); ++i) mean += x[i], high = std::max<double>(high, x[i]), low = std::min<double>(low, x[i]);
  mean /= 8000;
  // The pole at 1 - 3/32768: the offset falls by e every 10923 samples.
  EXPECT_LT(std::abs(mean), 2000 * std::exp(-4 * 8000 * 3.0 / 32768) + 5);
  EXPECT_NEAR((high - low) / 2, 5000, 40);  // the offset still falls a little
}

TEST(DcRemovalFilter, AFullScaleStepIsLimitedNotWrapped) {
  CDcRemovalFilter filter;
  std::vector<int16_t> x(100, -32768);
  filter.Process(x.data(), 100);
  EXPECT_EQ(x[0], -31000);
  std::vector<int16_t> y(10, 32767);
  filter.Process(y.data(), 10);
  for (int16_t v : y) EXPECT_EQ(v, 31000);
}

}  // namespace
}  // namespace Zorv::Audio
