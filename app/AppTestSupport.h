// For the shell's tests only: a profile of their own (the registry's files
// and the user's data folder in a temporary folder, the application's key
// named, a machine secret of the test's), and the trace lines written
// meanwhile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/trace/TraceTestSupport.h"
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

using Ng::LogTrace::Testing::CTraceCapture;

}  // namespace Zorv::App::Testing
