// For tests and benchmarks only: a jitter buffer driven through a scripted
// stream of arrivals on a virtual clock, into a speaker that plays at its
// nominal rate on that clock.
//
// CScriptClock is the clock of the jitter buffer and its queue. Time moves
// only inside the jitter buffer's waits: a wait runs the scripted actions
// (a packet written, a setting changed) that fall before its deadline, at
// their times, and otherwise ends at its deadline. The whole run therefore
// happens on the jitter buffer's own thread, in order, the same every time;
// the test thread only waits until the script is done (the clock has
// passed its end) and then looks at the results.
//
//   CScriptClock clock(2000);                   // the run ends at 2000 ms
//   CPlayingSpeaker speaker(clock, 8000);
//   CJitterBuffer jitter(&clock);
//   clock.At(0, [&] { jitter.WriteFrame(...); });
//   jitter.Init(&speaker, 0, 8000, 16, 320, 65, 0, nullptr);
//   clock.WaitUntilDone();
//   jitter.Cancel();
#pragma once

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <string>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "audio/jitter/JitterBufferPlayout.h"
#include "audio/sounds/WaveFile.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Audio::Testing {

class CScriptClock final : public Platform::IClock {
 public:
  explicit CScriptClock(uint64_t endMs, uint64_t startMs = 0) : now_(startMs), endMs_(endMs) {}

  // Runs `action` on the jitter buffer's thread when the time reaches
  // `atMs`; actions of one time run in the order they were added. Add them
  // all before the jitter buffer starts.
  void At(uint64_t atMs, std::function<void()> action) { actions_.emplace(atMs, std::move(action)); }

  // Waits (really) until the script has run past its end.
  void WaitUntilDone() { done_.Wait(); }
  bool IsDone() { return done_.Wait(0); }

  uint64_t NowMs() const { return now_; }

  uint32_t TickCount() override { return static_cast<uint32_t>(now_); }
  uint64_t TickCount64() override { return now_; }
  uint32_t MultimediaTime() override { return static_cast<uint32_t>(now_); }
  int64_t PerformanceCounter() override { return static_cast<int64_t>(now_) * 1000; }
  int64_t PerformanceFrequency() override { return 1000000; }
  Platform::SSystemTime LocalTime() override { return {}; }
  Platform::SSystemTime UtcTime() override { return {}; }
  int64_t UnixTime() override { return 1'700'000'000 + static_cast<int64_t>(now_ / 1000); }
  bool GetTimerCaps(Platform::STimerCaps& caps) override {
    caps.periodMin = 1;
    caps.periodMax = 1000000;
    return true;
  }
  bool BeginTimerPeriod(uint32_t) override { return true; }
  void EndTimerPeriod(uint32_t) override {}
  bool WaitEvent(Platform::CEvent& event, uint32_t timeoutMs) override {
    return WaitEventUntil(event, timeoutMs == Platform::kInfinite ? Platform::kNoDeadline : now_ + timeoutMs);
  }
  void Sleep(uint32_t ms) override { now_ += ms; }

  bool WaitEventUntil(Platform::CEvent& event, uint64_t deadline) override {
    for (;;) {
      if (event.Wait(0)) return true;
      const bool haveAction = !actions_.empty();
      const uint64_t next = haveAction ? actions_.begin()->first : Platform::kNoDeadline;
      // An action at the deadline comes too late for this wait.
      if (haveAction && next < deadline && next <= endMs_) {
        now_ = std::max(now_, next);
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
        continue;
      }
      if (deadline != Platform::kNoDeadline && deadline <= endMs_) {
        now_ = std::max(now_, deadline);
        return false;
      }
      // Past the end: the run is over at its end time; the wait lasts
      // until the jitter buffer is cancelled.
      now_ = std::max(now_, endMs_);
      done_.Set();
      event.Wait();
      return true;
    }
  }

 private:
  uint64_t now_;  // only the jitter buffer's thread moves it
  const uint64_t endMs_;
  std::multimap<uint64_t, std::function<void()>> actions_;
  Platform::CEvent done_{Platform::CEvent::EReset::Manual};
};

// A speaker that plays what it holds at its nominal rate on the clock, and
// keeps everything written with the time it was written.
class CPlayingSpeaker final : public IJitterBufferPlayout {
 public:
  struct SWrite {
    uint64_t atMs;
    size_t firstSample;
    size_t samples;
    int pendingBefore;  // bytes
  };

  CPlayingSpeaker(CScriptClock& clock, int rate) : clock_(clock), bytesPerMs_(rate / 500) {}

  int GetPendingBytes() override {
    Play();
    return static_cast<int>(pending_);
  }
  void Write(const int16_t* pcm, uint32_t bytes) override {
    Play();
    if (pending_ == 0 && !written_.empty()) ++underruns_;
    writes_.push_back({clock_.NowMs(), written_.size(), bytes / 2, static_cast<int>(pending_)});
    written_.insert(written_.end(), pcm, pcm + bytes / 2);
    pending_ += bytes;
  }

  const std::vector<int16_t>& Samples() const { return written_; }
  const std::vector<SWrite>& Writes() const { return writes_; }
  // Writes that found the speaker played out after it had started.
  int Underruns() const { return underruns_; }
  // The time at which sample i reaches the listener.
  double PlayTimeMs(size_t sample) const {
    // The write that holds the sample, and what was queued before it.
    auto it = std::upper_bound(writes_.begin(), writes_.end(), sample,
                               [](size_t s, const SWrite& w) { return s < w.firstSample; });
    const SWrite& w = *(it - 1);
    return static_cast<double>(w.atMs) + static_cast<double>(w.pendingBefore) / bytesPerMs_ +
           static_cast<double>(sample - w.firstSample) * 2.0 / bytesPerMs_;
  }

 private:
  void Play() {
    const uint64_t now = clock_.NowMs();
    if (now > lastMs_) {
      const uint64_t played = (now - lastMs_) * static_cast<uint64_t>(bytesPerMs_);
      pending_ = pending_ > played ? pending_ - played : 0;
      lastMs_ = now;
    }
  }

  CScriptClock& clock_;
  const int bytesPerMs_;
  uint64_t lastMs_ = 0;
  uint64_t pending_ = 0;
  int underruns_ = 0;
  std::vector<int16_t> written_;
  std::vector<SWrite> writes_;
};

// amplitude * sin(2 pi f n / rate), rounded.
inline std::vector<int16_t> Sine(double frequency, double rate, size_t count, double amplitude) {
  std::vector<int16_t> samples(count);
  for (size_t n = 0; n < count; ++n)
    samples[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979323846 * frequency *
                                                                         static_cast<double>(n) / rate)));
  return samples;
}

// Six seconds of espeak-ng's speech at 8000 Hz (audio/jitter/testdata).
inline std::vector<int16_t> Speech() {
  SWaveFormat format;
  std::vector<uint8_t> bytes;
  ReadWaveFile(std::string(ZORV_SOURCE_DIR) + "/audio/jitter/testdata/speech-8k.wav", format, bytes);
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The largest step between neighbouring samples of a signal.
inline int LargestStep(const std::vector<int16_t>& signal, size_t first = 0, size_t last = 0) {
  if (last == 0 || last > signal.size()) last = signal.size();
  int largest = 0;
  for (size_t i = std::max<size_t>(first, 1); i < last; ++i)
    largest = std::max(largest, std::abs(static_cast<int>(signal[i]) - static_cast<int>(signal[i - 1])));
  return largest;
}

}  // namespace Zorv::Audio::Testing
