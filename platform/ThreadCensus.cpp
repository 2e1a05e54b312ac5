/*
 * Compares two readings of /proc/self/task: the constructor stores the kernel ids present, and
 * Left later reads the directory again and names the threads whose ids are not in that set. Left
 * repeats the look until nothing remains or the grace has passed. The stored set does not change
 * after construction.
 */
#include "platform/ThreadCensus.h"

#include <filesystem>
#include <thread>

#include "platform/File.h"

namespace Zorv::Platform {

namespace {

// The process's threads by kernel id.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ids.insert(task.path().filename().string());
  }
  return ids;
}

}  // namespace

CThreadCensus::CThreadCensus() {
  std::thread([] {}).join();
  before_ = ThreadIds();
}

std::string CThreadCensus::Left(const std::set<std::string>& ignored, std::chrono::milliseconds grace) const {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // The first look comes before the clock is checked, so a grace of 0 still gives one full answer.
  std::string left = LeftNow(ignored);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    left = LeftNow(ignored);
  }
  return left;
}

std::string CThreadCensus::LeftNow(const std::set<std::string>& ignored) const {
  std::string names;
  for (const std::string& id : ThreadIds()) {
    if (before_.count(id)) continue;
    std::string name;
    // A thread whose entry went while the list was read has ended.
    if (!ReadWholeFile("/proc/self/task/" + id + "/comm", name)) continue;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (ignored.count(name)) continue;
    names += (names.empty() ? "" : ", ") + (name.empty() ? id : name);
  }
  return names;
}

}  // namespace Zorv::Platform
