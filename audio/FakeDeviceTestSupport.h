// For tests only: moving the fake clock under code whose threads wait on it.
//
// AdvanceAndQuiet moves the clock, then waits (in real time, at most 20 s)
// until every other thread of the process sleeps again: a thread woken by the
// clock is runnable from the moment the clock moves until it blocks again,
// so once all sleep, everything the time allowed has been done.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio::Testing {

inline bool OtherThreadsAsleep() {
  const auto self = static_cast<uint32_t>(::gettid());
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return false;
  bool asleep = true;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const auto id = static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (id != self && !Platform::IsThreadAsleep(id)) asleep = false;
  }
  ::closedir(tasks);
  return asleep;
}

inline bool AdvanceAndQuiet(Platform::CFakeClock& clock, uint64_t ms) {
  clock.Advance(ms);
  return Platform::Eventually(OtherThreadsAsleep, std::chrono::seconds(20));
}

}  // namespace Zorv::Audio::Testing
