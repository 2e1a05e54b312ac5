// The framework's configuration store: the process-wide table of the
// configuration, every value addressed by a key path and a value name.
//
// Framework services read their settings here, one value at a time
// (GetValue) or a key at a time into a configuration section (FindFirst,
// FindNext, ConfigurationSection.h). A physical store (PhysicalStore.h),
// chosen by the configuration object (Configuration.h), fills the table when
// the configuration is loaded; the management side changes it afterwards
// (SetValue, DeleteValue) and then tells the subscribers through the push
// service (PushService.h). The store forwards load, write, remove, commit and
// reload requests to its physical store and hands the physical store's
// completion back to the requester (IConfigurationStore).
//
// Key paths are backslash-separated and kept in lower case, as are value
// names, so look-ups ignore case. A key path that begins with a backslash is
// absolute; any other is resolved under the base path (ResolveKeyPath): in
// the system scope (0) below base + "system\", in the application scope (1)
// below base + "application\", in the base scope (2) below the base itself.
// The configuration object sets the base path once: in the client
// "\machines\<computer>\<application>\<instance>\", in the other kinds "\"
// or "\machines\<computer>\".
//
//   CConfigurationValue value;
//   if (CConfigurationStore::GetInstance().GetValue("Storage\\Trace", "MemTraceLevel", value) &&
//       value.GetType() == CConfigurationValue::kTypeInt) ...
//
// The user's own settings. Besides its table the store reads the settings
// file of the user (the registry, platform/Registry.h, below
// HKEY_CURRENT_USER "Software\Zorv\Ng\Configuration" unless told otherwise)
// where its table holds no value: a key path below the base path is looked
// up at its place relative to the base path ("\<base>system\engine" is the
// registry key "...\Configuration\system\Engine"), any other absolute key
// path as it stands. The client's settings (its service addresses, the
// trace switches) live there; GetValue and FindFirst see them, the walks
// over the table (GetFirstEntry, GetFirstValueUnder) and the physical
// stores do not.
//
// Keys are ordered by key path with the backslash before every other
// character, then by value name (CConfigurationKeyLess), so the values of a
// key are followed at once by those of its sub-keys.
//
// Threads: the store has a lock of its own (a leaf: it calls nothing while
// it holds it), so it may be read from any thread. An enumeration belongs to
// the section it fills, so enumerations into different sections may run at
// once; the walks share one cursor (one walk at a time, under the framework
// lock as the management side runs them).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/config/ConfigurationValue.h"
#include "framework/config/PhysicalStore.h"
#include "platform/Registry.h"

namespace Zorv::Ng::Configuration {

class CConfigurationSection;

// A key of the configuration: a key path and a value name, both lower case.
struct TConfigurationKey {
  std::string keyPath;
  std::string valueName;
  bool operator==(const TConfigurationKey& other) const = default;
};

// -1, 0 or 1 as `a` sorts before, with or after `b`: character by character,
// a backslash before every other character and the end of a path before a
// backslash; other characters as signed bytes.
int CompareKeyPaths(const std::string& a, const std::string& b);

// The order of the configuration's keys: by key path (CompareKeyPaths),
// then by value name in plain byte order.
struct CConfigurationKeyLess {
  bool operator()(const TConfigurationKey& a, const TConfigurationKey& b) const {
    const int byPath = CompareKeyPaths(a.keyPath, b.keyPath);
    return byPath != 0 ? byPath < 0 : a.valueName < b.valueName;
  }
};

// Whether `keyPath` is `base` or lies below it (a sub-key, at any depth):
// "\a" holds "\a\b" but not "\ab".
bool IsAtOrBelow(const std::string& keyPath, const std::string& base);

// The requester of a forwarded request, told its outcome.
class IConfigurationStore {
 public:
  virtual void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) = 0;

 protected:
  ~IConfigurationStore() = default;
};

class CConfigurationStore : public IPhysicalStore {
 public:
  static constexpr int32_t kScopeSystem = 0;
  static constexpr int32_t kScopeApplication = 1;
  static constexpr int32_t kScopeBase = 2;

  static CConfigurationStore& GetInstance();
  // Tests build their own.
  CConfigurationStore();
  ~CConfigurationStore();
  CConfigurationStore(const CConfigurationStore&) = delete;
  CConfigurationStore& operator=(const CConfigurationStore&) = delete;

  // ---- set-up (the configuration object) ----
  // "\machines\<computer>\<application>\<instance>\", marked machine-based.
  void SetMachineBasePath(const std::string& computer, const std::string& application, const std::string& instance);
  // "\machines\<machine>\".
  void SetMachineBasePath(const std::string& machine);
  // "\": every relative key path lies below the root.
  void TerminateBasePath();
  std::string GetBasePath() const;
  bool IsMachineBased() const;
  // The target of forwarded requests; nullptr: none (requests are done at once).
  void SetPhysicalStore(CPhysicalStore* store);
  // Marks the store initialised; readers that must not load before it (the
  // memory trace's configuration) ask IsReady.
  void Init();
  bool IsReady() const;

  // Where the user's settings live; an empty key path reads none.
  static constexpr const char* kDefaultRegistryKey = "Software\\Zorv\\Ng\\Configuration";
  void SetRegistryKey(Platform::HRegKey root, const std::string& keyPath);

  // ---- reading ----
  // Copies the value into `value`; false (and `value` untouched) when absent.
  bool GetValue(const std::string& keyPath, const std::string& valueName, CConfigurationValue& value,
                int32_t scope = kScopeSystem);
  // Enumerates the key itself and the keys one level below it, in key order,
  // filling `section` with the values of one key per call (its key path
  // resolved); a key that leaves a binding without default unset is passed
  // over. True when the section was filled, false when no key is left.
  bool FindFirst(const std::string& keyPath, CConfigurationSection& section, int32_t scope = kScopeSystem);
  bool FindNext(CConfigurationSection& section);
  // Every value of the table, in key order.
  bool GetFirstEntry(std::string& keyPath, std::string& valueName, CConfigurationValue& value);
  bool GetNextEntry(std::string& keyPath, std::string& valueName, CConfigurationValue& value);
  // Every value at or below a key, at any depth; `relativePath` is the
  // value's key path below the key, without leading or trailing backslash.
  bool GetFirstValueUnder(const std::string& keyPath, std::string& relativePath, std::string& fullKeyPath,
                          std::string& valueName, CConfigurationValue& value, int32_t scope = kScopeSystem);
  bool GetNextValueUnder(std::string& relativePath, std::string& fullKeyPath, std::string& valueName,
                         CConfigurationValue& value);

  // The absolute, lower-cased form of a key path in a scope; an absolute
  // one keeps a trailing backslash, a resolved one loses it. Before the base
  // path is set a relative key path stays relative ("system\storage").
  std::string ResolveKeyPath(const std::string& keyPath, int32_t scope = kScopeSystem) const;
  // The lower-cased key path with the base path (and its "application\" or
  // "system\") cut off, when it begins with one; unchanged with base "\".
  std::string MakeRelativeKeyPath(const std::string& keyPath) const;

  // ---- changing (key path and value name only lower-cased) ----
  // True when the key was new; false when its record was overwritten.
  bool SetValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value);
  // One value; with an empty value name every value of exactly that key
  // path (the values of its sub-keys stay).
  void DeleteValue(const std::string& keyPath, const std::string& valueName);

  // ---- forwarded to the physical store ----
  // Each answers the physical store's result: CPhysicalStore::kPending when
  // `requester` (may be null) will be told the outcome with `cookie`; any
  // other answer is final and nobody is told.
  uint32_t LoadConfiguration(IConfigurationStore* requester, uintptr_t cookie);
  uint32_t WriteValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value,
                      IConfigurationStore* requester, uintptr_t cookie, bool lastOne);
  uint32_t RemoveValue(const std::string& keyPath, const std::string& valueName, IConfigurationStore* requester,
                       uintptr_t cookie, bool lastOne);
  uint32_t CommitWrites(IConfigurationStore* requester, uintptr_t cookie);
  uint32_t ReloadConfiguration(IConfigurationStore* requester, uintptr_t cookie);

  // The physical store's completion of a pending request.
  void OnPhysicalStoreCompleted(TRequestContext* context, bool success, const std::string& text,
                                bool lastOne) override;

 private:
  using CTable = std::map<TConfigurationKey, CConfigurationValue, CConfigurationKeyLess>;
  using CEntries = std::vector<std::pair<TConfigurationKey, CConfigurationValue>>;
  struct SEnumeration {
    CEntries entries;  // the base key and what lies below it, in key order
    size_t next = 0;
    size_t depth = 0;  // components of the base
  };
  struct SWalk {
    std::optional<TConfigurationKey> last;  // the key delivered last
    std::string base;                       // of a walk under a key; empty: the whole table
    bool under = false;
  };

  std::string ResolveLocked(const std::string& keyPath, int32_t scope) const;
  std::string RegistryPathLocked(const std::string& resolved) const;
  bool ReadSettingsValue(Platform::HRegKey root, const std::string& path, const std::string& valueName,
                         CConfigurationValue& value) const;
  void ReadSettingsKey(Platform::HRegKey root, const std::string& path, const std::string& keyPath,
                       CTable& into) const;
  bool DeliverUnder(CTable::const_iterator at, std::string& relativePath, std::string& fullKeyPath,
                    std::string& valueName, CConfigurationValue& value);
  template <typename Request>
  uint32_t Forward(IConfigurationStore* requester, uintptr_t cookie, Request&& request);

  mutable std::mutex mutex_;  // guards everything below
  bool machineBased_ = false;
  bool ready_ = false;
  std::string basePath_;
  CPhysicalStore* physicalStore_ = nullptr;
  Platform::HRegKey registryRoot_ = Platform::kRegCurrentUser;
  std::string registryKey_ = kDefaultRegistryKey;
  CTable table_;
  std::map<const CConfigurationSection*, SEnumeration> enumerations_;
  SWalk walk_;
};

}  // namespace Zorv::Ng::Configuration
