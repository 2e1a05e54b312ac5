/*
 * Keeps repeating timers in a map by id and leaves the waiting to its owner. Set and Kill change
 * the map and notify the owner, which can ask NextDueInMs how long to wait before it calls RunDue.
 * RunDue works from a snapshot, so an expiry may set or kill timers while it runs.
 */
#include "app/MainTimers.h"

#include <algorithm>
#include <vector>

#include "platform/Clock.h"

namespace Zorv::App {

uint64_t CMainTimers::Now() { return (clock_ != nullptr ? *clock_ : Platform::Clock()).TickCount64(); }

void CMainTimers::Set(uint32_t id, uint32_t intervalMs) {
  // The new generation lets a running RunDue see that its snapshot entry is outdated.
  timers_[id] = {intervalMs, Now() + intervalMs, ++generation_};
  Changed();
}

void CMainTimers::Kill(uint32_t id) {
  if (timers_.erase(id) != 0) Changed();
}

std::optional<uint32_t> CMainTimers::Interval(uint32_t id) const {
  auto it = timers_.find(id);
  if (it == timers_.end()) return std::nullopt;
  return it->second.intervalMs;
}

std::optional<uint64_t> CMainTimers::NextDueInMs() {
  if (timers_.empty()) return std::nullopt;
  uint64_t earliest = UINT64_MAX;
  for (const auto& [id, timer] : timers_) earliest = std::min(earliest, timer.due);
  const uint64_t now = Now();
  // The values are unsigned, so subtracting for an overdue timer would wrap to a huge wait.
  return earliest <= now ? 0 : earliest - now;
}

size_t CMainTimers::RunDue() {
  const uint64_t now = Now();
  struct SDue {
    uint64_t due;
    uint32_t id;
    uint64_t generation;
  };
  std::vector<SDue> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.due <= now) due.push_back({timer.due, id, timer.generation});
  }
  // Equal expiries in the order they were armed.
  std::sort(due.begin(), due.end(),
            [](const SDue& a, const SDue& b) { return a.due != b.due ? a.due < b.due : a.generation < b.generation; });
  size_t expired = 0;
  for (const SDue& one : due) {
    // An earlier expiry may have killed or set this timer again.
    auto it = timers_.find(one.id);
    if (it == timers_.end() || it->second.generation != one.generation) continue;
    // Moved on before the expiry runs, so that a Set or Kill made there has the last word. Missed
    // intervals are not made up, and the minimum of 1 keeps a zero interval from being due again
    // at the same tick.
    it->second.due = now + std::max<uint32_t>(it->second.intervalMs, 1);
    ++expired;
    if (expiry_) expiry_(one.id);
  }
  if (!due.empty()) Changed();
  return expired;
}

}  // namespace Zorv::App
