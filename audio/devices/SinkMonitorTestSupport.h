// What a test sound server's null sink played, heard through its monitor on
// a wave capture device: every 20 ms buffer is kept and queued again.
//
//   Testing::CSinkMonitor monitor;
//   ASSERT_TRUE(monitor.Start(capture));
//   ... play something on the sink ...
//   monitor.StopRequeue();
//   monitor.Reset(); monitor.Close();
//   std::vector<int16_t> heard = monitor.Heard();
//
// Threads: the device's callback keeps the buffers; the test reads through
// the same lock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/WaveDevices.h"

namespace Zorv::Audio::Testing {

// The wave device of `flow` named `wanted`; -1 when there is none.
inline int WaveDeviceNamed(EDataFlow flow, const std::string& wanted) {
  for (int i = 0; i < static_cast<int>(WaveDeviceCount(flow)); ++i) {
    std::string name;
    if (WaveDeviceName(flow, i, name) == kWaveOk && name == wanted) return i;
  }
  return -1;
}

class CSinkMonitor {
 public:
  CSinkMonitor() = default;
  CSinkMonitor(const CSinkMonitor&) = delete;
  CSinkMonitor& operator=(const CSinkMonitor&) = delete;
  // However the test ends, buffers are no longer queued again once the
  // device is being taken down.
  ~CSinkMonitor() { StopRequeue(); }

  // Opens `capture` at 8 kHz mono with a second of buffers queued (so that a
  // loaded machine loses nothing here) and starts it.
  ::testing::AssertionResult Start(int capture) {
    {
      std::lock_guard lock(mutex_);
      requeue_ = true;
    }
    if (uint32_t result = in_.Open(capture, {ESampleType::Int16, 1, 8000}, &CSinkMonitor::Callback, this);
        result != kWaveOk)
      return ::testing::AssertionFailure() << "open: " << result;
    for (size_t i = 0; i < kBuffers; ++i) {
      headers_[i].data = reinterpret_cast<uint8_t*>(buffers_[i].data());
      headers_[i].bufferLength = kBufferSamples * 2;
      if (in_.Prepare(&headers_[i]) != kWaveOk || in_.AddBuffer(&headers_[i]) != kWaveOk)
        return ::testing::AssertionFailure() << "buffer " << i << " not queued";
    }
    if (uint32_t result = in_.Start(); result != kWaveOk) return ::testing::AssertionFailure() << "start: " << result;
    return ::testing::AssertionSuccess();
  }

  void StopRequeue() {
    std::lock_guard lock(mutex_);
    requeue_ = false;
  }
  uint32_t Reset() { return in_.Reset(); }
  uint32_t Close() { return in_.Close(); }

  size_t Count() {
    std::lock_guard lock(mutex_);
    return heard_.size();
  }
  // What was heard from sample `from` on.
  std::vector<int16_t> Heard(size_t from = 0) {
    std::lock_guard lock(mutex_);
    if (from >= heard_.size()) return {};
    return {heard_.begin() + static_cast<long>(from), heard_.end()};
  }
  // Samples from `from` on whose magnitude is above `threshold`.
  size_t CountLoud(int16_t threshold, size_t from = 0) {
    std::lock_guard lock(mutex_);
    if (from >= heard_.size()) return 0;
    return static_cast<size_t>(std::count_if(heard_.begin() + static_cast<long>(from), heard_.end(),
                                             [&](int16_t v) { return v > threshold || v < -threshold; }));
  }

 private:
  static constexpr size_t kBuffers = 50;
  static constexpr size_t kBufferSamples = 160;

  static void Callback(void* instance, EWaveMessage message, SWaveHeader* header) {
    auto* self = static_cast<CSinkMonitor*>(instance);
    if (message != EWaveMessage::Done) return;
    std::lock_guard lock(self->mutex_);
    const auto* samples = reinterpret_cast<const int16_t*>(header->data);
    self->heard_.insert(self->heard_.end(), samples, samples + header->bytesRecorded / 2);
    if (self->requeue_) {
      self->in_.Prepare(header);
      self->in_.AddBuffer(header);
    }
  }

  // Declared before the device, so that they outlive its last callback.
  std::mutex mutex_;
  std::vector<int16_t> heard_;
  bool requeue_ = false;
  std::vector<std::vector<int16_t>> buffers_ = std::vector<std::vector<int16_t>>(kBuffers, std::vector<int16_t>(kBufferSamples));
  std::vector<SWaveHeader> headers_ = std::vector<SWaveHeader>(kBuffers);
  CWaveInDevice in_;
};

}  // namespace Zorv::Audio::Testing
