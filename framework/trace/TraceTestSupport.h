// For tests only: every trace line written while a CTraceCapture lives,
// taken through the memory trace's entry, which sees each line whether the
// trace output is open or not. One capture at a time: the entry has one hook.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Ng::LogTrace::Testing {

class CTraceCapture {
 public:
  CTraceCapture() {
    {
      std::lock_guard lock(Lock());
      Store().clear();
    }
    CTrace::SetMemoryTraceHook(&Hook);
  }
  ~CTraceCapture() { CTrace::SetMemoryTraceHook(nullptr); }
  CTraceCapture(const CTraceCapture&) = delete;
  CTraceCapture& operator=(const CTraceCapture&) = delete;

  static std::vector<std::string> Lines() {
    std::lock_guard lock(Lock());
    return Store();
  }
  static bool Contains(const std::string& text) {
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every line, each ended by a line feed: for a failing test's message.
  static std::string All() {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  static void Hook(const char* format, va_list args) {
    std::string line = Platform::FormatV(format, args);
    std::lock_guard lock(Lock());
    Store().push_back(std::move(line));
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Store() {
    static std::vector<std::string> lines;
    return lines;
  }
};

}  // namespace Zorv::Ng::LogTrace::Testing
