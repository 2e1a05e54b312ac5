// For the shell's tests only: a profile of their own (the registry's files
// and the user's data folder in a temporary folder, the application's key
// named, a machine secret of the test's), and the trace lines written
// meanwhile.
#pragma once

#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "platform/ValueCipher.h"

namespace Zorv::App::Testing {

class CProfileScope {
 public:
  CProfileScope() : savedData_(Platform::GetEnv("XDG_DATA_HOME")) {
    Platform::SetRegistryFolder(folder_ / "registry");
    Platform::SetEnv("XDG_DATA_HOME", folder_ / "data");
    Ng::SetAppRegistryKey("Plovik", "Plovik");
    Platform::SetMachineSecretForTest("the test's machine");
  }
  ~CProfileScope() {
    Platform::SetMachineSecretForTest(std::nullopt);
    Platform::SetRegistryFolder("");
    if (savedData_) {
      Platform::SetEnv("XDG_DATA_HOME", *savedData_);
    } else {
      Platform::UnsetEnv("XDG_DATA_HOME");
    }
  }
  CProfileScope(const CProfileScope&) = delete;
  CProfileScope& operator=(const CProfileScope&) = delete;

  std::string Path() const { return folder_.Path(); }
  std::string RegistryFolder() const { return folder_ / "registry"; }
  std::string CurrentUserFile() const { return Platform::RegistryRootFile(Platform::kRegCurrentUser); }

 private:
  Platform::CTestTempFolder folder_;
  std::optional<std::string> savedData_;
};

class CTraceCapture {
 public:
  CTraceCapture() {
    {
      std::lock_guard lock(Lock());
      Store().clear();
    }
    Ng::LogTrace::CTrace::SetMemoryTraceHook(&Hook);
  }
  ~CTraceCapture() { Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr); }
  CTraceCapture(const CTraceCapture&) = delete;
  CTraceCapture& operator=(const CTraceCapture&) = delete;

  static bool Contains(const std::string& text) {
    std::lock_guard lock(Lock());
    for (const std::string& line : Store()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static std::vector<std::string> Lines() {
    std::lock_guard lock(Lock());
    return Store();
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

}  // namespace Zorv::App::Testing
