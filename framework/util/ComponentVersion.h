// The component version registry: which named components (the framework,
// the message codec, the VTP client, ...) the program is built from, and
// their versions.
//
// Every source file declares, at file level, one CComponentVersion record
// for each component whose declarations it uses:
//
//   static const Zorv::Ng::CComponentVersion kFrameworkComponent("zorv.framework", 327);
//
// Constructing the record during static initialisation enters the pair into
// the process-wide registry, so the registry holds one entry per component
// (the last registration of a name wins) before main runs. The version-server
// client reads it: it copies the map and reports the entries in key order.
//
// No lock: every write happens during static initialisation on the main
// thread, before any other thread exists; afterwards readers only copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Zorv::Ng {

// Component name -> version, in byte order of the names (case matters).
using ComponentVersionMap = std::map<std::string, int32_t>;

// The registry, constructed by its first call, whichever source file's
// initialiser makes it; destroyed after every record.
ComponentVersionMap& GetComponentVersions();

class CComponentVersion {
 public:
  // Stores the pair and registers it.
  CComponentVersion(const char* name, int32_t version);
  // Copies do not register again.
  CComponentVersion(const CComponentVersion& other) = default;
  CComponentVersion& operator=(const CComponentVersion& other) = default;
  // Leaves the registry as it is: entries are never removed.
  ~CComponentVersion() = default;

  const std::string& Name() const { return name_; }
  int32_t Version() const { return version_; }

 private:
  std::string name_;
  int32_t version_;
};

// The framework's own component and version, which every framework source
// file that uses the framework registers.
inline constexpr const char* kFrameworkComponentName = "zorv.framework";
inline constexpr int32_t kFrameworkComponentVersion = 327;

// The component of the message codec and the legacy signalling message,
// which their source files register.
inline constexpr const char* kCommonComponentName = "zorv.common";
inline constexpr int32_t kCommonComponentVersion = 1;

}  // namespace Zorv::Ng
