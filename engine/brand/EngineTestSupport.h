// For the engine's tests only: the user's data folder ($XDG_DATA_HOME) in a
// temporary folder for the scope, and the program's folder inside it; a
// time zone for the scope.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "engine/brand/UserFolders.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace EngineTest {

class CDataFolderScope {
 public:
  CDataFolderScope() : saved_(Zorv::Platform::GetEnv("XDG_DATA_HOME")) {
    Zorv::Platform::SetEnv("XDG_DATA_HOME", folder_.Path());
  }
  ~CDataFolderScope() {
    if (saved_) {
      Zorv::Platform::SetEnv("XDG_DATA_HOME", *saved_);
    } else {
      Zorv::Platform::UnsetEnv("XDG_DATA_HOME");
    }
  }
  CDataFolderScope(const CDataFolderScope&) = delete;
  CDataFolderScope& operator=(const CDataFolderScope&) = delete;

  const std::string& Root() const { return folder_.Path(); }
  // The program's folder (created).
  std::string AppData() const {
    std::string folder;
    GetAppDataFolder(folder);
    return folder;
  }

 private:
  Zorv::Platform::CTestTempFolder folder_;
  std::optional<std::string> saved_;
};

// The local time zone (and with it local dates) for the scope.
class CTimeZone {
 public:
  explicit CTimeZone(const char* zone) : saved_(Zorv::Platform::GetEnv("TZ")) { Set(zone); }
  ~CTimeZone() { Set(saved_ ? saved_->c_str() : nullptr); }
  CTimeZone(const CTimeZone&) = delete;
  CTimeZone& operator=(const CTimeZone&) = delete;

 private:
  static void Set(const char* zone) {
    if (zone != nullptr) {
      Zorv::Platform::SetEnv("TZ", zone);
    } else {
      Zorv::Platform::UnsetEnv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

}  // namespace EngineTest
