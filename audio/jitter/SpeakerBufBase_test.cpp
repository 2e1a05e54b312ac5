#include "audio/jitter/SpeakerBufBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/jitter/SpeakerRing.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

using VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

constexpr int kRate = 8000;
constexpr uint32_t kFrameBytes = 320;  // 20 ms
constexpr int kHistoryMs = 100;        // five frames: the ring goes round often

// A device that takes what the test tells it to and keeps what it got.
struct SDevice {
  enum ETake { kAll, kNone, kHalf, kExtra };
  ETake take = kAll;
  bool restart = false;
  std::vector<int16_t> received;

  static void Write(void* context, const int16_t* samples, uint32_t bytes, uint32_t& accepted, bool& restarted) {
    auto* device = static_cast<SDevice*>(context);
    device->received.insert(device->received.end(), samples, samples + bytes / 2);
    accepted = device->take == kAll ? bytes : device->take == kNone ? 0 : device->take == kHalf ? bytes / 2 : bytes + 64;
    restarted = device->restart;
  }
};

// Mixes a constant into what the speaker plays.
class CAddingTap final : public IConferenceTap {
 public:
  void MixIntoSpeaker(int16_t* samples, uint32_t bytes, uint64_t position) override {
    positions.push_back(position);
    for (uint32_t i = 0; i < bytes / 2; ++i) samples[i] = static_cast<int16_t>(samples[i] + 1000);
  }
  std::vector<uint64_t> positions;
};

// Frame k holds the value k + 1 in every sample.
std::vector<int16_t> Frame(int k) { return std::vector<int16_t>(kFrameBytes / 2, static_cast<int16_t>(k + 1)); }

class SpeakerBufBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(history_.Init(&tap_, &device_, &SDevice::Write, kRate, kHistoryMs, 20, 160));
  }
  void WriteFrames(int first, int count) {
    for (int k = first; k < first + count; ++k) history_.WriteFrame(Frame(k).data(), kFrameBytes);
  }
  // The sample values of a returned frame.
  static std::vector<int16_t> Values(const uint8_t* frame) {
    const auto* samples = reinterpret_cast<const int16_t*>(frame);
    return std::vector<int16_t>(samples, samples + kFrameBytes / 2);
  }

  SDevice device_;
  CAddingTap tap_;
  CSpeakerBufBase history_;
};

TEST_F(SpeakerBufBaseTest, AnswersTheFrameEndingAtAPlayPositionAcrossTheRingsWrap) {
  WriteFrames(0, 40);  // eight times round the ring
  EXPECT_EQ(history_.GetBytesWritten(), 40u * kFrameBytes);
  // Every position of the last four frames, odd ones too (bit 0 is
  // cleared): the frame that ends there, straddling two stored frames where
  // the position falls inside one.
  for (uint32_t p = 37 * kFrameBytes; p <= 40 * kFrameBytes; p += 7) {
    SCOPED_TRACE(p);
    bool ahead = true;
    bool restarted = true;
    const std::vector<int16_t> got = Values(history_.GetLastSpeakerFrame(p, ahead, restarted));
    EXPECT_FALSE(ahead);
    EXPECT_FALSE(restarted);
    const uint32_t start = (p & ~1u) - kFrameBytes;
    for (uint32_t i = 0; i < kFrameBytes / 2; ++i) {
      const uint32_t position = start + 2 * i;
      ASSERT_EQ(got[i], static_cast<int16_t>(position / kFrameBytes + 1)) << "sample " << i;
    }
  }
  // The mixed signal, by the frame that starts at the position.
  bool ahead = false;
  bool restarted = false;
  EXPECT_EQ(Values(history_.GetLastSpeakerFrameMix(38 * kFrameBytes, ahead, restarted)),
            std::vector<int16_t>(kFrameBytes / 2, 39 + 1000));
  // The device was given the mixed copy, the tap the position of each frame.
  EXPECT_EQ(device_.received.front(), 1 + 1000);
  EXPECT_EQ(tap_.positions[39], 39u * kFrameBytes);
  EXPECT_LE(history_.GetIndexCount(), history_.MaxIndexEntries());
  EXPECT_EQ(history_.MaxIndexEntries(), kHistoryMs / 20 + 3);
}

TEST_F(SpeakerBufBaseTest, EdgesOfTheHistoryAnswerSilenceOrAhead) {
  bool ahead = true;
  bool restarted = true;
  const std::vector<int16_t> silence(kFrameBytes / 2, 0);
  // Before anything was written: silence, not ahead.
  EXPECT_EQ(Values(history_.GetLastSpeakerFrame(5000, ahead, restarted)), silence);
  EXPECT_FALSE(ahead);
  WriteFrames(0, 3);
  // Position 0 maps to ring offset 0, which answers silence (a position up
  // to a frame is taken as it is, not less a frame).
  EXPECT_EQ(Values(history_.GetLastSpeakerFrame(0, ahead, restarted)), silence);
  EXPECT_FALSE(ahead);
  EXPECT_EQ(Values(history_.GetLastSpeakerFrame(2 * kFrameBytes, ahead, restarted)), Frame(1));
  // At or beyond what was written: ahead.
  history_.GetLastSpeakerFrame(4 * kFrameBytes, ahead, restarted);
  EXPECT_TRUE(ahead);
  history_.GetLastSpeakerFrameMix(3 * kFrameBytes, ahead, restarted);
  EXPECT_TRUE(ahead);
}

TEST_F(SpeakerBufBaseTest, PositionsFollowWhatTheDeviceTook) {
  CRecordingVoiceEngineTrace trace;
  bool ahead = false;
  bool restarted = false;
  WriteFrames(0, 2);
  struct Case {
    const char* name;
    SDevice::ETake take;
    uint64_t advance;
    const char* line;
  } cases[] = {
      {"none taken: nothing kept", SDevice::kNone, 0,
       "CSpeakerBufBase::WriteFrame - Data lost due to speakerbuffer full or device not running"},
      {"half taken", SDevice::kHalf, kFrameBytes / 2, "Data lost due to speakerbuffer full or device not running"},
      {"more taken: silence kept beyond the frame", SDevice::kExtra, kFrameBytes + 64,
       "CSpeakerBufBase::WriteFrame - Speaker was underrun for 64 octets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = history_.GetBytesWritten();
    device_.take = c.take;
    history_.WriteFrame(Frame(7).data(), kFrameBytes);
    EXPECT_EQ(history_.GetBytesWritten(), before + c.advance);
    EXPECT_TRUE(trace.Contains(c.line));
    if (c.take == SDevice::kExtra) {
      const auto* frame =
          reinterpret_cast<const int16_t*>(history_.GetLastSpeakerFrame(static_cast<uint32_t>(before + c.advance),
                                                                        ahead, restarted));
      // The frame ending at the new end: the last 64 bytes are silence.
      EXPECT_EQ(frame[kFrameBytes / 2 - 33], 8);
      EXPECT_EQ(frame[kFrameBytes / 2 - 32], 0);
      EXPECT_EQ(frame[kFrameBytes / 2 - 1], 0);
    }
  }
  // A restart is reported by the next query, once.
  device_.take = SDevice::kAll;
  device_.restart = true;
  history_.WriteFrame(Frame(9).data(), kFrameBytes);
  device_.restart = false;
  history_.GetLastSpeakerFrame(0, ahead, restarted);
  EXPECT_TRUE(restarted);
  history_.GetLastSpeakerFrame(0, ahead, restarted);
  EXPECT_FALSE(restarted);
  // A new device starts the positions over.
  history_.Reset();
  EXPECT_EQ(history_.GetBytesWritten(), 0u);
  EXPECT_EQ(history_.GetIndexCount(), 0);
}

TEST(SpeakerRingTest, PlayPositionsArePlacedInTheirEpoch) {
  constexpr uint64_t kEpoch = uint64_t{1} << 32;
  struct Case {
    const char* name;
    uint32_t position;
    uint64_t written;
    bool endingAt;
    uint64_t expected;
  } cases[] = {
      {"first epoch", 1000, 5000, true, 680},
      {"bit 0 cleared", 1001, 5000, false, 1000},
      {"no frame taken below a frame", 200, 5000, true, 200},
      {"second epoch", 1000, kEpoch + 5000, true, kEpoch + 680},
      {"slightly ahead stays", 6000, kEpoch + 5000, false, kEpoch + 6000},
      // Written just past the 32-bit wrap, the device still reports a
      // position from before it.
      {"wrapped device position", 0xFFFFF000u, kEpoch + 0x100, false, 0xFFFFF000u},
      {"wrapped, frame ending there", 0xFFFFF000u, kEpoch + 0x100, true, 0xFFFFF000u - 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerRing::PlacePosition(c.position, c.written, 320, c.endingAt), c.expected);
  }
}

TEST(SpeakerBufBaseThreadTest, QueriesFromAnotherThreadGetWholeFrames) {
  SDevice device;
  CSpeakerBufBase history;
  ASSERT_TRUE(history.Init(nullptr, &device, &SDevice::Write, kRate, kHistoryMs, 20, 160));
  std::atomic<bool> done{false};
  std::thread speaker([&] {
    for (int k = 0; k < 2000; ++k) {
      // The value of each sample is its frame number + 1 (modulo 30000).
      const std::vector<int16_t> frame(kFrameBytes / 2, static_cast<int16_t>(k % 30000 + 1));
      history.WriteFrame(frame.data(), kFrameBytes);
      if (k % 500 == 0) device.received.clear();
    }
    done.store(true);
  });
  while (!done.load()) {
    const uint64_t written = history.GetBytesWritten();
    if (written < 3 * kFrameBytes) continue;
    const auto position = static_cast<uint32_t>(written - kFrameBytes / 2);
    bool ahead = false;
    bool restarted = false;
    const auto* frame = reinterpret_cast<const int16_t*>(history.GetLastSpeakerFrame(position, ahead, restarted));
    // Only an answer from within the history is exact: the writer may have
    // gone round meanwhile.
    if (history.GetBytesWritten() - written > kHistoryMs * 16 - 2 * kFrameBytes) continue;
    const uint64_t start = written - kFrameBytes / 2 - kFrameBytes;
    for (uint32_t i = 0; i < kFrameBytes / 2; ++i)
      ASSERT_EQ(frame[i], static_cast<int16_t>((start + 2 * i) / kFrameBytes % 30000 + 1));
  }
  speaker.join();
  EXPECT_EQ(history.GetBytesWritten(), 2000u * kFrameBytes);
}

}  // namespace
}  // namespace Zorv::Audio
