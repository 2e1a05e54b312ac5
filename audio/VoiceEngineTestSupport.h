// For tests and benchmarks only: voice engines on the fake sound system, and
// what their owners receive. Without gtest, as the benchmarks use it too.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <vector>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/VoiceEngine.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Zorv::Audio::Testing {

// An owner of an engine: keeps every payload (without the reserve) and
// every event, and can hand its payloads on to another engine.
struct SEngineOwner {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<int> channels;  // conference frames: the channel of each payload
  std::vector<uint64_t> times;  // the process clock's tick when each payload left
  std::vector<std::pair<int, int>> events;
  std::vector<std::string> eventThreads;
  int reserve = 0;
  CVoiceEngine* forwardTo = nullptr;  // receives every payload
  int forwardChannel = -1;            // ... as a conference channel's
  uint16_t sequence = 0;
  std::function<bool(uint16_t)> drop;  // payloads not handed on (a lossy network)

  static void OnFrame(void* context, uint8_t* data, int length) {
    static_cast<SEngineOwner*>(context)->Take(-1, data, length);
  }
  static void OnConferenceFrame(void* context, int channel, uint8_t* data, int length) {
    static_cast<SEngineOwner*>(context)->Take(channel, data, length);
  }
  static void OnEvent(void* context, int32_t code, int32_t value) {
    auto* self = static_cast<SEngineOwner*>(context);
    std::lock_guard lock(self->mutex);
    self->events.emplace_back(code, value);
    self->eventThreads.push_back(Platform::CurrentThreadName());
  }
  void Take(int channel, uint8_t* data, int length) {
    CVoiceEngine* target;
    int targetChannel;
    uint16_t s;
    {
      std::lock_guard lock(mutex);
      payloads.emplace_back(data + reserve, data + length);
      channels.push_back(channel);
      times.push_back(Platform::Clock().TickCount64());
      target = forwardTo;
      targetChannel = forwardChannel;
      s = sequence++;
    }
    if (!target || (drop && drop(s))) return;
    if (targetChannel < 0)
      target->WriteFrame(data + reserve, length - reserve, s);
    else
      target->WriteConfFrame(targetChannel, data + reserve, length - reserve, s);
  }
  size_t PayloadCount() {
    std::lock_guard lock(mutex);
    return payloads.size();
  }
  std::vector<std::pair<int, int>> Events() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// A call's owner: like a call, it takes the framework lock for every
// payload it is handed, and sends it straight back into the engine, so the
// speaker plays what the microphone heard.
struct SLockingOwner {
  CVoiceEngine* engine = nullptr;
  std::atomic<uint16_t> sequence{0};
  static void OnFrame(void* context, uint8_t* data, int length) {
    auto* self = static_cast<SLockingOwner*>(context);
    Ng::CFrameworkLock lock;
    self->engine->WriteFrame(data, length, self->sequence++);
  }
  static void OnEvent(void*, int32_t, int32_t) { Ng::CFrameworkLock lock; }
};

// The power (dB of full scale) of `frequency` in `samples`, by correlation.
inline double TonePowerDb(const std::vector<float>& samples, size_t from, size_t count, double frequency, int rate) {
  if (from + count > samples.size() || count == 0) return -200;
  double re = 0, im = 0;
  for (size_t i = 0; i < count; ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    re += samples[from + i] * std::cos(phase);
    im += samples[from + i] * std::sin(phase);
  }
  const double amplitude = 2 * std::sqrt(re * re + im * im) / static_cast<double>(count);
  return amplitude > 0 ? 20 * std::log10(amplitude) : -200;
}

// The same on 16-bit samples of full scale 32768.
inline double TonePowerDb(const std::vector<int16_t>& samples, size_t from, size_t count, double frequency, int rate) {
  std::vector<float> f(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) f[i] = samples[i] / 32768.0f;
  return TonePowerDb(f, from, count, frequency, rate);
}

}  // namespace Zorv::Audio::Testing
