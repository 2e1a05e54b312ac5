// The echo canceller through a whole call's pipeline: the real voice engine
// on the fake sound system, whose microphone hears the engine's own speaker
// through a room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "audio/computation/EchoPathTestSupport.h"
#include "audio/VoiceEngine.h"
#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "voice/TestSignals.h"

namespace Zorv::Audio {
namespace {

using Testing::SEngineOwner;

constexpr uint32_t kDeviceRate = 48000;
// The echo canceller's filter spans 64 ms at both call rates.
constexpr double kFilterMs = 64;
// The converters on the way (the speaker's up to the device's rate, the
// microphone's down from it) delay the echo a little behind its reference:
// that much of the filter's span goes before the echo's start.
constexpr double kConverterDelayMs = 2;
constexpr int kFrames = 200;         // 4 s of call
constexpr int kMeasuredFrom = 150;   // ERLE over the fourth second
// A row counts as within the modelled path when the part of the room's echo
// that falls beyond the filter's span is at least this far below the echo.
constexpr double kUnmodelledDb = -33;
constexpr double kLeastErleDb = 30;

// The share (dB) of a response's energy from `fromMs` on, at 48 kHz.
double EnergyBeyondDb(const std::vector<float>& response, double fromMs) {
  double total = 0, beyond = 0;
  const auto first = static_cast<size_t>(std::max(0.0, fromMs) * kDeviceRate / 1000);
  for (size_t k = 0; k < response.size(); ++k) {
    total += static_cast<double>(response[k]) * response[k];
    if (k >= first) beyond += static_cast<double>(response[k]) * response[k];
  }
  return 10 * std::log10(std::max(beyond, 1e-30) / total);
}

// A call whose microphone hears nothing but what its own speaker plays of
// the far end (noise at about -6 dBFS), `delayMs` late through a room whose
// echo dies away to -60 dB in `rt60Ms`: the echo return loss enhancement
// over the fourth second, from what the microphone heard to what the call
// sent.
double PipelineErle(EAudioBackEnd backEnd, int rate, double delayMs, const std::vector<float>& room) {
  CAudioBackEndOverride useBackEnd(backEnd);
  Platform::CFakeClock clock;
  Platform::CClockOverride useClock(clock);
  CFakeSoundSystem sound;
  CSoundSystemOverride useSound(sound);
  sound.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Float32, 2, kDeviceRate}});
  sound.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, kDeviceRate}});
  sound.SetGenerator("mic", CFakeSoundSystem::Silence());
  sound.SetEcho("spk", "mic", delayMs, room);
  SEngineOwner owner;
  CVoiceEngine engine;
  if (!engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SEngineOwner::OnEvent,
                   &SEngineOwner::OnFrame, false) ||
      !engine.Start(rate == 8000 ? 9 : 11, &owner)) {  // linear PCM: the payloads are the samples sent
    ADD_FAILURE() << "no call";
    return 0;
  }
  // The residual is measured as the canceller leaves it, not as the noise
  // canceller would smooth it further.
  engine.SetNoiseCancellingOn(false);
  const std::vector<int16_t>& far = TestSignals::Noise(rate, 5);
  const size_t frame = static_cast<size_t>(rate / 50);
  if (far.size() < kFrames * frame) {
    ADD_FAILURE() << "no far-end signal";
    return 0;
  }
  for (int k = 0; k < kFrames; ++k) {
    engine.WriteFrame(reinterpret_cast<const uint8_t*>(far.data() + k * frame), static_cast<int>(frame * 2),
                      static_cast<uint16_t>(k));
    if (!Testing::AdvanceAndQuiet(clock, 20)) {
      ADD_FAILURE() << "the pipeline never settled";
      return 0;
    }
  }
  engine.StopAndShutdown();
  CAudioSessions::ResetForTest();

  // What the microphone heard over the second measured: the speaker's air
  // through the room, as the fake sound system adds it (every fourth sample
  // of the white echo is power enough).
  const std::vector<float> air = sound.Air("spk");
  const auto delay = static_cast<int64_t>(std::llround(delayMs * kDeviceRate / 1000));
  const int64_t from = int64_t{kMeasuredFrom} * kDeviceRate / 50, to = int64_t{kFrames} * kDeviceRate / 50;
  double heard = 0;
  int64_t heardCount = 0;
  for (int64_t n = from; n < to; n += 4, ++heardCount) {
    double echo = 0;
    for (size_t k = 0; k < room.size(); ++k) {
      const int64_t at = n - delay - static_cast<int64_t>(k);
      if (at >= 0 && at < static_cast<int64_t>(air.size())) echo += room[k] * air[static_cast<size_t>(at)];
    }
    heard += echo * echo;
  }
  double sent = 0;
  size_t sentCount = 0;
  {
    std::lock_guard lock(owner.mutex);
    for (size_t i = kMeasuredFrom; i < std::min<size_t>(owner.payloads.size(), kFrames); ++i) {
      const auto& payload = owner.payloads[i];
      for (size_t j = 0; j + 1 < payload.size(); j += 2, ++sentCount) {
        const double v = static_cast<int16_t>(payload[j] | (payload[j + 1] << 8)) / 32768.0;
        sent += v * v;
      }
    }
  }
  if (heardCount == 0 || sentCount == 0) {
    ADD_FAILURE() << "nothing measured";
    return 0;
  }
  return 10 * std::log10((heard / static_cast<double>(heardCount)) /
                         std::max(sent / static_cast<double>(sentCount), 1e-15));
}

class EchoThroughThePipelineTest : public ::testing::TestWithParam<std::tuple<EAudioBackEnd, int>> {
 protected:
  ~EchoThroughThePipelineTest() override { CAudioSessions::ResetForTest(); }
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
};

std::string RowName(const ::testing::TestParamInfo<std::tuple<EAudioBackEnd, int>>& info) {
  return std::string(std::get<0>(info.param) == EAudioBackEnd::CoreAudio ? "CoreAudio" : "Classic") + "_" +
         std::to_string(std::get<1>(info.param)) + "Hz";
}

INSTANTIATE_TEST_SUITE_P(Devices, EchoThroughThePipelineTest,
                         ::testing::Combine(::testing::Values(EAudioBackEnd::BufferQueue, EAudioBackEnd::CoreAudio),
                                            ::testing::Values(8000, 16000)),
                         RowName);

// Echoes that come back from 0 to 60 ms after playback in a dry room
// (RT60 30 ms) and a livelier one (100 ms). Wherever the echo falls within
// the canceller's 64 ms filter, all but a share of it 33 dB down, the
// pipeline cancels it by 30 dB or more within three seconds; the other rows
// are printed. The microphone's frames line up with the speaker's history
// on both device kinds: the core-audio microphone stamps a period with its
// first sample, which read the reference a frame too old, and the classic
// one took 2 ms off its stamps; the echo of the first 20 ms (3 ms) after
// playback then came before its reference and stayed.
TEST_P(EchoThroughThePipelineTest, TheEchoIsCancelledAtEveryDelayTheFilterSpans) {
  const auto [backEnd, rate] = GetParam();
#if defined(__SANITIZE_THREAD__)
  // Each row is a call of its own, slow under the thread sanitizer: the
  // pipeline's threads are checked on the shortest and a middle delay.
  const double delays[] = {0, 20};
  const double rooms[] = {30};
#else
  const double delays[] = {0, 2, 5, 10, 20, 40, 60};
  const double rooms[] = {30, 100};
#endif
  for (const double rt60 : rooms) {
    const std::vector<float> room = Testing::RoomResponse(kDeviceRate, rt60, 7);
    for (const double delay : delays) {
      const double unmodelled = EnergyBeyondDb(room, kFilterMs - kConverterDelayMs - delay);
      const bool modelled = unmodelled <= kUnmodelledDb;
      const double erle = PipelineErle(backEnd, rate, delay, room);
      std::printf("%s, %d Hz, RT60 %3.0f ms, echo %2.0f ms late: ERLE %5.1f dB (%s)\n",
                  backEnd == EAudioBackEnd::CoreAudio ? "core audio" : "classic", rate, rt60, delay, erle,
                  modelled ? "within the filter" : "beyond the filter");
      if (modelled) {
        EXPECT_GE(erle, kLeastErleDb) << "RT60 " << rt60 << " ms, echo " << delay << " ms late";
      }
    }
  }
}

}  // namespace
}  // namespace Zorv::Audio
