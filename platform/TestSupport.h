// For tests only: small helpers that several test files share.
//
// CTestTempFolder is a fresh folder under $TMPDIR (or /tmp), removed with
// everything in it when the object goes, so that parallel test processes
// never meet. One made with kRemoveAtExit is also removed when the program
// exits, for objects kept for the program's life and never destroyed. Eventually polls a condition in real time, for tests that must
// see another thread or process get somewhere; IsThreadAsleep tells when a
// thread has got as far as blocking.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Zorv::Platform {

class CTestTempFolder {
 public:
  CTestTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorv-test-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // Shared certificates and the like live in objects that are never
  // destroyed (threads may still use them while the program ends); their
  // folder must still go, or every run leaves one behind.
  enum EProgramLife { kRemoveAtExit };
  explicit CTestTempFolder(EProgramLife) : CTestTempFolder() {
    if (!path_.empty()) RemoveAtExit(path_);
  }
  ~CTestTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  CTestTempFolder(const CTestTempFolder&) = delete;
  CTestTempFolder& operator=(const CTestTempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void RemoveAtExit(const std::string& path) {
    static std::mutex mutex;
    static std::vector<std::string>* paths = nullptr;
    std::lock_guard lock(mutex);
    if (!paths) {
      paths = new std::vector<std::string>;
      std::atexit([] {
        std::error_code ignored;
        for (const std::string& each : *paths) std::filesystem::remove_all(each, ignored);
      });
    }
    paths->push_back(path);
  }

  std::string path_;
};

// True while the thread with this id (CurrentThreadId) sleeps in the kernel:
// a thread that has nothing else to wait for is then blocked on the lock or
// event it went for.
inline bool IsThreadAsleep(uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "<id> (<name>) <state> ...": the name may hold blanks and parentheses.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// True as soon as `condition` holds; false when it still does not after
// `limit` (which only a fault should reach). It is asked again every `poll`:
// longer for a condition whose asking costs the one asked (another
// process's measurement that competes with what it measures).
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// Entries of one of this process's /proc folders ("/proc/self/fd",
// "/proc/self/task"); with `linkPrefix`, only those whose link target starts
// with it (such as "socket:"). 0 when the folder cannot be read.
inline size_t CountProcessEntries(const char* folder, const char* linkPrefix = nullptr) {
  size_t count = 0;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (linkPrefix == nullptr) {
      ++count;
      continue;
    }
    char target[256] = {};
    const std::string path = std::string(folder) + "/" + entry->d_name;
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(linkPrefix, 0) == 0) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace Zorv::Platform
