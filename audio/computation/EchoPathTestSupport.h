// For tests and benchmarks only: a room on the fake sound system. A
// speaker plays the far end, a microphone hears the near end plus the
// speaker's air through an echo path (a delay and a decaying response).
// Frame by frame, on the fake clock, it hands out what the speaker played
// during the frame and what the microphone captured.
//
//   CEchoRoom room(8000);
//   room.SetEcho(4, RoomResponse(8000, 50, 1));
//   room.SetNear(nearSamples);
//   room.Step(farFrame, played, captured);   // 20 ms each
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio::Testing {

// An exponentially decaying random response: -60 dB after `decayMs`, its
// energy gain `gain` (0.5: the echo is 6 dB below the speaker's signal).
inline std::vector<float> RoomResponse(int rate, double decayMs, unsigned seed, double gain = 0.5) {
  const size_t length = static_cast<size_t>(rate * decayMs / 1000);
  std::vector<float> h(length);
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, 1);
  const double perSample = std::log(1000.0) / static_cast<double>(length);
  for (size_t i = 0; i < length; ++i)
    h[i] = static_cast<float>(value(random) * std::exp(-perSample * static_cast<double>(i)));
  double energy = 0;
  for (float tap : h) energy += static_cast<double>(tap) * tap;
  for (float& tap : h) tap = static_cast<float>(tap * gain / std::sqrt(energy));
  return h;
}

class CEchoRoom {
 public:
  static constexpr int kLatencyFrames = 3;  // the speaker is kept this far ahead

  explicit CEchoRoom(int rate, double speakerSkewPpm = 0, double micSkewPpm = 0)
      : rate_(rate), frame_(static_cast<uint32_t>(rate / 50)) {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, static_cast<uint32_t>(rate)},
                      speakerSkewPpm});
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, static_cast<uint32_t>(rate)},
                      micSkewPpm});
    sound_.SetGenerator("mic", CFakeSoundSystem::Silence());
  }
  ~CEchoRoom() {
    if (render_) render_->Stop();
    if (capture_) capture_->Stop();
  }

  void SetEcho(double delayMs, std::vector<float> impulse) { sound_.SetEcho("spk", "mic", delayMs, std::move(impulse)); }
  void SetNear(const std::vector<int16_t>& samples) {
    std::vector<float> values(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) values[i] = samples[i] / 32768.0f;
    sound_.SetSource("mic", std::move(values), false);
  }
  CFakeSoundSystem& Sound() { return sound_; }
  Platform::CFakeClock& Clock() { return clock_; }
  uint32_t FrameSamples() const { return frame_; }

  // Opens and starts both streams; the speaker gets kLatencyFrames of
  // silence ahead.
  bool Start() {
    std::string error;
    if (sound_.Open("spk", EDataFlow::Render, nullptr, render_, error) != 0 ||
        sound_.Open("mic", EDataFlow::Capture, nullptr, capture_, error) != 0)
      return false;
    if (render_->Configure(frame_, frame_ * 50) != 0 || capture_->Configure(frame_, frame_ * 50) != 0) return false;
    std::vector<int16_t> silence(frame_ * kLatencyFrames, 0);
    render_->Write(silence.data(), static_cast<uint32_t>(silence.size()));
    written_.assign(silence.begin(), silence.end());
    return capture_->Start() == 0 && render_->Start() == 0;
  }

  // Queues one far frame, lets 20 ms pass and captures the microphone's
  // frame; `played` is what the speaker played while it was captured,
  // `packet` (when given) the first capture packet's description.
  bool Step(const int16_t* far, std::vector<int16_t>& played, std::vector<int16_t>& captured,
            SCapturePacket* packet = nullptr) {
    render_->Write(far, frame_);
    written_.insert(written_.end(), far, far + frame_);
    uint64_t before = 0, after = 0;
    int64_t time = 0;
    render_->Position(before, time);
    clock_.Advance(20);
    render_->Position(after, time);
    // A microphone slower than the clock lags a little behind it now and
    // then: the time it needs more.
    SCapturePacket local;
    SCapturePacket& p = packet ? *packet : local;
    bool first = true;
    while (pending_.size() < frame_) {
      uint32_t available = 0;
      if (capture_->Available(available) != 0) return false;
      if (available == 0) {
        clock_.Advance(1);
        continue;
      }
      std::vector<int16_t> more(available);
      SCapturePacket next;
      if (capture_->Read(more.data(), available, next) != 0 || next.frames == 0) return false;
      if (first) p = next, first = false;
      pending_.insert(pending_.end(), more.begin(), more.begin() + next.frames);
    }
    if (first) p.time100ns = pendingTime_;
    captured.assign(pending_.begin(), pending_.begin() + frame_);
    pending_.erase(pending_.begin(), pending_.begin() + frame_);
    // The next frame's first sample was captured this much later.
    pendingTime_ = p.time100ns + static_cast<int64_t>(frame_) * 10000000 / rate_;
    const uint32_t got = frame_;
    played.assign(frame_, 0);
    for (uint32_t i = 0; i < frame_ && before + i < written_.size(); ++i) played[i] = written_[before + i];
    return got == frame_;
  }

  IPcmStream& Render() { return *render_; }
  IPcmStream& Capture() { return *capture_; }
  const std::vector<int16_t>& Written() const { return written_; }

 private:
  int rate_;
  uint32_t frame_;
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  std::unique_ptr<IPcmStream> render_, capture_;
  std::vector<int16_t> written_;
  std::vector<int16_t> pending_;  // captured, not handed out yet
  int64_t pendingTime_ = 0;
};

}  // namespace Zorv::Audio::Testing
