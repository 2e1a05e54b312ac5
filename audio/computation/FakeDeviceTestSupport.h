// For tests only: moving the fake clock under code whose threads wait on it,
// and WAVE files in and out of the fake devices.
//
// AdvanceAndQuiet moves the clock, then waits (in real time, at most 20 s)
// until every other thread of the process sleeps again: a thread woken by the
// clock is runnable from the moment the clock moves until it blocks again,
// so once all sleep, everything the time allowed has been done.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "audio/sounds/WaveFile.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio::Testing {

// Whether every thread of the process but this one and `running` (threads
// that go their own way in real time) is blocked.
inline bool OtherThreadsAsleep(const std::set<uint32_t>& running = {}) {
  const auto self = static_cast<uint32_t>(::gettid());
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return false;
  bool asleep = true;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const auto id = static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (id != self && running.count(id) == 0 && !Platform::IsThreadAsleep(id)) asleep = false;
  }
  ::closedir(tasks);
  return asleep;
}

// Waits (at most 20 s) until every thread but this one and `running` sleeps.
inline bool WaitUntilOthersAsleep(const std::set<uint32_t>& running = {}) {
  // Twice, a millisecond apart: a woken thread may sleep for a moment on the
  // lock of the event that woke it.
  return Platform::Eventually([&running] {
    if (!OtherThreadsAsleep(running)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return OtherThreadsAsleep(running);
  }, std::chrono::seconds(20));
}

inline bool AdvanceAndQuiet(Platform::CFakeClock& clock, uint64_t ms) {
  clock.Advance(ms);
  return WaitUntilOthersAsleep();
}

// A capture device hears a 16-bit PCM file (its channels mixed), once or in
// a loop; the file's rate must be the device's.
inline bool CaptureFromWave(CFakeSoundSystem& sound, const std::string& id, const std::string& path, bool loop,
                            std::string& reason) {
  SWaveFormat format;
  std::vector<uint8_t> bytes;
  if (!ReadWaveFile(path, format, bytes, &reason)) return false;
  if (format.formatTag != kWaveFormatPcm || format.bitsPerSample != 16 || format.channels == 0) {
    reason = "not 16-bit PCM";
    return false;
  }
  if (format.samplesPerSec != sound.Format(id).rate) {
    reason = "the file's rate is not the device's";
    return false;
  }
  std::vector<float> samples(bytes.size() / format.blockAlign);
  for (size_t i = 0; i < samples.size(); ++i) {
    float sum = 0;
    for (uint16_t c = 0; c < format.channels; ++c) {
      int16_t v;
      std::memcpy(&v, bytes.data() + i * format.blockAlign + c * 2u, 2);
      sum += v / 32768.0f;
    }
    samples[i] = sum / format.channels;
  }
  sound.SetSource(id, std::move(samples), loop);
  return true;
}

// What a render device played so far, as a 16-bit mono file at its rate.
inline bool WriteAirToWave(CFakeSoundSystem& sound, const std::string& id, const std::string& path) {
  const std::vector<float> air = sound.Air(id);
  std::vector<uint8_t> bytes(air.size() * 2);
  for (size_t i = 0; i < air.size(); ++i) {
    const float clipped = std::clamp(air[i], -1.0f, 32767.0f / 32768);
    const auto v = static_cast<int16_t>(std::lround(clipped * 32768));
    std::memcpy(bytes.data() + i * 2, &v, 2);
  }
  SWaveFormat format;
  MakePcmFormat(false, sound.Format(id).rate, 16, format);
  return WriteWaveFile(path, format, bytes.data(), bytes.size());
}

}  // namespace Zorv::Audio::Testing
