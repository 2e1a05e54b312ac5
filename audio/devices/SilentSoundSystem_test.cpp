/*
 * Tests the silent devices and the fallback onto them on a fake clock, so frame counts and times
 * can be compared exactly. The first fixture opens streams directly and moves the clock by hand,
 * then checks what was played, captured, lost or waited for. The second puts a fake machine behind
 * the fallback and collects its reports, to check when the silent device takes over and how often
 * that is reported.
 */
#include "audio/devices/SilentSoundSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <tuple>

#include "audio/devices/FakeSoundSystem.h"
#include "audio/devices/FallbackSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

// The override is declared after the clock it refers to, so it is destroyed first.
class SilentSoundSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<IPcmStream> OpenStream(EDataFlow flow, const SPcmFormat& format, uint32_t period,
                                         uint32_t buffer) {
    std::unique_ptr<IPcmStream> stream;
    std::string error;
    EXPECT_EQ(sound_.Open(CSilentSoundSystem::kDeviceId, flow, &format, stream, error), 0) << error;
    EXPECT_EQ(stream->Configure(period, buffer), 0);
    return stream;
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CSilentSoundSystem sound_;
};

TEST_F(SilentSoundSystemTest, SpeakerPlaysWhatIsWrittenAtItsRateThenSilence) {
  auto stream = OpenStream(EDataFlow::Render, {ESampleType::Int16, 1, 8000}, 80, 800);
  std::vector<int16_t> frames(160, 1000);
  // Written before Start, these frames must stay queued and play once the stream runs.
  ASSERT_EQ(stream->Write(frames.data(), 160), 160);
  ASSERT_EQ(stream->Start(), 0);

  clock_.Advance(10);  // 80 frames at 8 kHz
  uint32_t queued = 0;
  uint64_t played = 0;
  int64_t time = 0;
  ASSERT_EQ(stream->Queued(queued), 0);
  ASSERT_EQ(stream->Position(played, time), 0);
  EXPECT_EQ(queued, 80u);
  EXPECT_EQ(played, 80u);
  // The fake clock stands still between the calls, so the reported time equals the current time
  // exactly.
  EXPECT_EQ(time, Now100ns());

  clock_.Advance(100);  // runs dry after 10 ms more and plays silence
  ASSERT_EQ(stream->Queued(queued), 0);
  ASSERT_EQ(stream->Position(played, time), 0);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(played, 160u);

  // The next write plays again; the ring takes no more than its room.
  std::vector<int16_t> more(1000);
  // The ring is empty after running dry, so the whole buffer of 800 is free and 200 frames are
  // refused.
  EXPECT_EQ(stream->Write(more.data(), 1000), 800);
  clock_.Advance(5);
  ASSERT_EQ(stream->Queued(queued), 0);
  // 5 ms at 8 kHz plays 40 of the 800. The 90 ms of silence before the write must not count
  // against them.
  EXPECT_EQ(queued, 760u);

  // Stop drops what is queued and counts from 0 again.
  ASSERT_EQ(stream->Stop(), 0);
  ASSERT_EQ(stream->Position(played, time), 0);
  ASSERT_EQ(stream->Queued(queued), 0);
  EXPECT_EQ(played, 0u);
  EXPECT_EQ(queued, 0u);
}

TEST_F(SilentSoundSystemTest, MicrophoneCapturesSilenceWithItsTimesAndLosesWhatNobodyReads) {
  // At 16 kHz one millisecond is 16 frames, so the ring of 480 holds 30 ms.
  auto stream = OpenStream(EDataFlow::Capture, {ESampleType::UInt8, 2, 16000}, 160, 480);
  const int64_t start = Now100ns();
  ASSERT_EQ(stream->Start(), 0);
  clock_.Advance(20);  // 320 frames

  uint32_t available = 0;
  ASSERT_EQ(stream->Available(available), 0);
  EXPECT_EQ(available, 320u);
  // One byte for each of two channels, filled with 1 so that finding 0x80 proves that Read wrote
  // the silence.
  std::vector<uint8_t> data(2 * 200, 1);
  SCapturePacket packet;
  ASSERT_EQ(stream->Read(data.data(), 200, packet), 0);
  EXPECT_EQ(packet.frames, 200u);
  EXPECT_EQ(packet.devicePosition, 0u);
  EXPECT_EQ(packet.time100ns, start);
  EXPECT_FALSE(packet.overrun);
  for (uint8_t sample : data) ASSERT_EQ(sample, 0x80) << "unsigned 8-bit silence";

  ASSERT_EQ(stream->Read(data.data(), 200, packet), 0);
  // Only 120 of the 320 captured frames are left, fewer than the 200 asked for.
  EXPECT_EQ(packet.frames, 120u);
  EXPECT_EQ(packet.devicePosition, 200u);
  // The packet's time follows its first frame, not the moment of reading: 200 frames at 16 kHz are
  // 125,000 units, or 12.5 ms after the start.
  EXPECT_EQ(packet.time100ns, start + 200 * 10'000'000LL / 16000);

  clock_.Advance(100);  // 1,600 frames into a ring of 480: the oldest are lost
  ASSERT_EQ(stream->Read(data.data(), 200, packet), 0);
  EXPECT_TRUE(packet.overrun);
  // 1,920 frames were captured in all and the newest 480 kept, so reading resumes at 1,440.
  EXPECT_EQ(packet.devicePosition, 320u + 1600u - 480u);
}

TEST_F(SilentSoundSystemTest, WaitReturnsWhenTheClockBringsTheFramesOrOnInterrupt) {
  // The write below fills the whole ring of 960, so no room appears until the clock moves.
  auto stream = OpenStream(EDataFlow::Render, {ESampleType::Float32, 2, 48000}, 480, 960);
  std::vector<float> frames(2 * 960);
  ASSERT_EQ(stream->Write(frames.data(), 960), 960);
  ASSERT_EQ(stream->Start(), 0);
  EXPECT_EQ(stream->Wait(480, 0), 0) << "full: no room yet";

  int result = -1;
  // The loop below holds the test back until the thread is waiting on the fake clock, so that the
  // advance has to wake a real waiter.
  std::thread waiter([&] { result = stream->Wait(480, Platform::kInfinite); });
  while (clock_.Waiters() == 0) std::this_thread::yield();
  clock_.Advance(10);  // 480 frames played
  waiter.join();
  EXPECT_EQ(result, 1);

  // Fills the 480 frames just played, so the ring is full again. The clock isn't moved after this,
  // which leaves Interrupt as the only thing that can end the wait.
  ASSERT_EQ(stream->Write(frames.data(), 480), 480);
  std::thread interrupted([&] { result = stream->Wait(480, Platform::kInfinite); });
  while (clock_.Waiters() == 0) std::this_thread::yield();
  stream->Interrupt();
  interrupted.join();
  EXPECT_EQ(result, 0);
}

// The refusals come first and leave `stream` empty; the last open succeeds, and that stream is
// then used before it is configured.
TEST_F(SilentSoundSystemTest, RefusesOtherDevicesUnusableFormatsAndUnconfiguredStreams) {
  std::unique_ptr<IPcmStream> stream;
  std::string error;
  EXPECT_EQ(sound_.Open("hw:0", EDataFlow::Render, nullptr, stream, error), -ENODEV);
  const SPcmFormat noRate{ESampleType::Int16, 1, 0};
  EXPECT_EQ(sound_.Open(CSilentSoundSystem::kDeviceId, EDataFlow::Render, &noRate, stream, error), -EINVAL);
  ASSERT_EQ(sound_.Open("", EDataFlow::Capture, nullptr, stream, error), 0) << "the default device";
  EXPECT_EQ(stream->Format(), CSilentSoundSystem::kFormat);
  EXPECT_EQ(stream->Start(), -EBADFD);
  EXPECT_EQ(stream->Configure(0, 100), -EINVAL);
}

// ---- the fallback ---------------------------------------------------------

class FallbackSoundSystemTest : public ::testing::Test {
 protected:
  using SReport = std::tuple<EDataFlow, std::string, std::string>;

  int Open(const std::string& id, EDataFlow flow, std::unique_ptr<IPcmStream>& stream) {
    const SPcmFormat format{ESampleType::Int16, 1, 16000};
    std::string error;
    return sound_.Open(id, flow, &format, stream, error);
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem machine_;
  std::vector<SReport> reports_;
  // Declared last because it refers to machine_ and its callback appends to reports_; both must
  // outlive it.
  CFallbackSoundSystem sound_{machine_, [this](EDataFlow flow, const std::string& device, const std::string& reason) {
                                reports_.emplace_back(flow, device, reason);
                              }};
};

// machine_ gets no devices here, so lists, default and open all have to come from the silent
// system.
TEST_F(FallbackSoundSystemTest, WithoutDevicesTheSilentOnesAreListedAndOpen) {
  const std::vector<SSoundDevice> speakers = sound_.Devices(EDataFlow::Render);
  ASSERT_EQ(speakers.size(), 1u);
  EXPECT_EQ(speakers[0].name, CSilentSoundSystem::kDeviceName);
  EXPECT_EQ(sound_.DefaultDevice(EDataFlow::Capture), CSilentSoundSystem::kDeviceId);

  std::unique_ptr<IPcmStream> stream;
  ASSERT_EQ(Open(speakers[0].id, EDataFlow::Render, stream), 0);
  EXPECT_EQ(stream->Format().rate, 16000u) << "the format asked for";
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(std::get<0>(reports_[0]), EDataFlow::Render);
  EXPECT_TRUE(sound_.IsSilent(EDataFlow::Render));
  // Silence is tracked per direction, and no capture stream has been opened yet.
  EXPECT_FALSE(sound_.IsSilent(EDataFlow::Capture));
}

// Runs through a failure, the same failure again, a success in the other direction, a success on
// the failed device, and a new failure. Only the first and last add a report.
TEST_F(FallbackSoundSystemTest, ADeviceThatCannotOpenFallsBackAndIsReportedOncePerDirectionUntilOneOpens) {
  machine_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
  machine_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 16000}});
  EXPECT_EQ(sound_.Devices(EDataFlow::Render).at(0).name, "Speakers") << "the machine's own devices";

  machine_.SetOpenError("spk", -EBUSY);
  std::unique_ptr<IPcmStream> first;
  std::unique_ptr<IPcmStream> second;
  ASSERT_EQ(Open("spk", EDataFlow::Render, first), 0);
  ASSERT_EQ(Open("spk", EDataFlow::Render, second), 0);
  ASSERT_EQ(reports_.size(), 1u) << "one report for the same failure";
  EXPECT_EQ(std::get<1>(reports_[0]), "spk");
  EXPECT_FALSE(std::get<2>(reports_[0]).empty());
  EXPECT_EQ(machine_.OpenStreams("spk"), 0u) << "both went to the silent device";

  std::unique_ptr<IPcmStream> microphone;
  ASSERT_EQ(Open("mic", EDataFlow::Capture, microphone), 0);
  EXPECT_EQ(machine_.OpenStreams("mic"), 1u);
  EXPECT_EQ(reports_.size(), 1u) << "the microphone opened";

  // Clearing the error lets the speaker open for real, which ends the silent state and makes the
  // next failure count as new.
  machine_.SetOpenError("spk", 0);
  std::unique_ptr<IPcmStream> real;
  ASSERT_EQ(Open("spk", EDataFlow::Render, real), 0);
  EXPECT_EQ(machine_.OpenStreams("spk"), 1u);
  EXPECT_FALSE(sound_.IsSilent(EDataFlow::Render));
  machine_.SetOpenError("spk", -EBUSY);
  std::unique_ptr<IPcmStream> again;
  ASSERT_EQ(Open("spk", EDataFlow::Render, again), 0);
  EXPECT_EQ(reports_.size(), 2u) << "a new failure after the device had opened";
}

}  // namespace
}  // namespace Zorv::Audio
