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
  CProfileScope() : savedData_(Platform::GetEnv("XDG_DATA_HOME")), savedConfig_(Platform::GetEnv("XDG_CONFIG_HOME")) {
    Platform::SetRegistryFolder(folder_ / "registry");
    // The desktop entries the window writes (autostart, the link handler)
    // go here too, never into the user's own folders.
    Platform::SetEnv("XDG_DATA_HOME", folder_ / "data");
    Platform::SetEnv("XDG_CONFIG_HOME", folder_ / "config");
    Ng::SetAppRegistryKey("Plovik", "Plovik");
    Platform::SetMachineSecretForTest("the test's machine");
  }
  ~CProfileScope() {
    Platform::SetMachineSecretForTest(std::nullopt);
    Platform::SetRegistryFolder("");
    for (const auto& [name, saved] : {std::pair{"XDG_DATA_HOME", &savedData_}, std::pair{"XDG_CONFIG_HOME", &savedConfig_}}) {
      if (*saved) {
        Platform::SetEnv(name, **saved);
      } else {
        Platform::UnsetEnv(name);
      }
    }
  }
  CProfileScope(const CProfileScope&) = delete;
  CProfileScope& operator=(const CProfileScope&) = delete;

  std::string Path() const { return folder_.Path(); }
  std::string RegistryFolder() const { return folder_ / "registry"; }
  std::string CurrentUserFile() const { return Platform::RegistryRootFile(Platform::kRegCurrentUser); }

 private:
  Platform::CTestTempFolder folder_;
  std::optional<std::string> savedData_, savedConfig_;
};

using Ng::LogTrace::Testing::CTraceCapture;

}  // namespace Zorv::App::Testing
