/*
 * Keeps the configuration in a sorted map and falls back to registry values where the map has
 * none. A caller's key path is lower-cased and resolved into the map's key, and that resolved path
 * is then translated into a registry path for the fallback. Reads copy what they need under one
 * mutex and release it before touching the registry. An enumeration works on a merged snapshot
 * kept per section, while a walk remembers only the key it delivered last. Requests to the
 * physical store travel with a heap-allocated context, which comes back through
 * OnPhysicalStoreCompleted if the answer was pending.
 */
#include "framework/config/ConfigurationStore.h"

#include <algorithm>
#include <cstring>

#include "framework/config/ConfigurationSection.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

using namespace Platform;

// The record of one forwarded request, kept by the physical store while it
// is pending.
struct TRequestContext {
  // Handed back to the requester as it came; the store itself reads nothing from it.
  uintptr_t cookie = 0;
  // Not owned, and null when nobody wants the outcome; otherwise it must outlive the pending
  // request.
  IConfigurationStore* requester = nullptr;
};

namespace {

constexpr char kSeparator = '\\';

// One registry value as a configuration value; false for types the
// configuration has not.
bool ToConfigurationValue(uint32_t type, const std::string& data, CConfigurationValue& value) {
  // The size is checked because exactly four bytes are copied; a DWORD of any other length is
  // refused like an unsupported type.
  if (type == kRegDword && data.size() == 4) {
    int32_t number = 0;
    std::memcpy(&number, data.data(), 4);
    value.SetInt(number);
    return true;
  }
  if (type == kRegSz || type == kRegExpandSz) {
    value.SetString(data.c_str());  // up to the terminating zero
    return true;
  }
  return false;
}

// Owns an open registry key for the length of a scope. A handle of 0 stands for a key that could
// not be opened, so callers test Get() first. Copying is barred because two owners would close the
// same handle twice.
class CKey {
 public:
  CKey(HRegKey root, const std::string& path, uint32_t access) {
    // Resets the handle whatever a failed open left in it, so that neither Get() nor the
    // destructor takes it for an open key.
    if (RegistryOpenKey(root, path, access, key_) != kErrorSuccess) key_ = 0;
  }
  ~CKey() {
    if (key_) RegistryCloseKey(key_);
  }
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;
  HRegKey Get() const { return key_; }

 private:
  HRegKey key_ = 0;
};

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == kSeparator; }

// The levels of a key path: its backslashes, a trailing one not counted.
size_t Depth(const std::string& keyPath) {
  // "\a\b" gives 2, "\a\b\" gives 3 - 1 = 2 and "\" gives 0. The subtraction cannot wrap, since a
  // trailing backslash has itself been counted.
  const size_t count = static_cast<size_t>(std::count(keyPath.begin(), keyPath.end(), kSeparator));
  return EndsWithSeparator(keyPath) ? count - 1 : count;
}

// Adds a separator only where one is missing: "\" and "a" make "\a", and "\a" and "b" make "\a\b".
std::string Join(const std::string& keyPath, const std::string& name) {
  return EndsWithSeparator(keyPath) ? keyPath + name : keyPath + kSeparator + name;
}

// Hands a value to the section by its type; a value of type none is dropped, which leaves a
// binding of that name unfilled.
void Apply(CConfigurationSection& section, const std::string& name, const CConfigurationValue& value) {
  if (value.GetType() == CConfigurationValue::kTypeInt) {
    section.ApplyInt(name, value.GetInt());
  } else if (value.GetType() == CConfigurationValue::kTypeString) {
    section.ApplyString(name, value.GetString());
  }
}

}  // namespace

// Ranking the backslash first keeps a key and all its sub-keys in one unbroken run. "\a\b" sorts
// before "\a!" although '!' is the smaller byte; in plain byte order "\a!" would fall between "\a"
// and "\a\b". FindFirst and DeliverUnder stop at the first key outside the base and so depend on
// this run.
int CompareKeyPaths(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == kSeparator) return -1;
    if (b[i] == kSeparator) return 1;
    // The casts make the order the same whether plain char is signed or not: 0xc3 counts as -61
    // and sorts before 'a', which is 97.
    return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A matching prefix is not enough. With base "\a", the path "\ab" has 'b' where a separator is
// needed and is refused, while "\a\b" passes. A base that ends in a backslash already brings the
// separator with it.
bool IsAtOrBelow(const std::string& keyPath, const std::string& base) {
  if (keyPath == base) return true;
  if (keyPath.size() <= base.size() || keyPath.compare(0, base.size(), base) != 0) return false;
  return EndsWithSeparator(base) || keyPath[base.size()] == kSeparator;
}

// The instance is built on the first call, and the language guarantees that this happens once even
// when threads race for it.
CConfigurationStore& CConfigurationStore::GetInstance() {
  static CConfigurationStore store;
  return store;
}

CConfigurationStore::CConfigurationStore() = default;
CConfigurationStore::~CConfigurationStore() = default;

// ---- set-up ----

void CConfigurationStore::SetMachineBasePath(const std::string& computer, const std::string& application,
                                             const std::string& instance) {
  std::lock_guard lock(mutex_);
  // The closing backslash matters: ResolveLocked appends scope names straight to the base, and
  // RegistryPathLocked uses the base as a prefix that ends at a component.
  basePath_ = ToLowerAscii("\\machines\\" + computer + "\\" + application + "\\" + instance + "\\");
  machineBased_ = true;
}

void CConfigurationStore::SetMachineBasePath(const std::string& machine) {
  std::lock_guard lock(mutex_);
  basePath_ = ToLowerAscii("\\machines\\" + machine + "\\");
  machineBased_ = false;
}

void CConfigurationStore::TerminateBasePath() {
  std::lock_guard lock(mutex_);
  basePath_ = "\\";
  machineBased_ = false;
}

std::string CConfigurationStore::GetBasePath() const {
  std::lock_guard lock(mutex_);
  return basePath_;
}

bool CConfigurationStore::IsMachineBased() const {
  std::lock_guard lock(mutex_);
  return machineBased_;
}

// The pointer is only borrowed: the store does not delete it, so the physical store must stay
// alive while requests can still be forwarded.
void CConfigurationStore::SetPhysicalStore(CPhysicalStore* store) {
  std::lock_guard lock(mutex_);
  physicalStore_ = store;
}

// Only raises the flag; loading is a separate request, LoadConfiguration.
void CConfigurationStore::Init() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

bool CConfigurationStore::IsReady() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

// An empty key path turns the registry fallback off, as GetValue and FindFirst both test for it
// before they build a registry path.
void CConfigurationStore::SetRegistryKey(HRegKey root, const std::string& keyPath) {
  std::lock_guard lock(mutex_);
  registryRoot_ = root;
  registryKey_ = keyPath;
}

// ---- key paths ----

std::string CConfigurationStore::ResolveLocked(const std::string& keyPath, int32_t scope) const {
  // The caller must hold mutex_, which is not recursive; this is why ResolveKeyPath exists as the
  // locking variant. An absolute path returns before any trimming, so "\tooling\" and "\tooling"
  // remain two different keys.
  std::string path = ToLowerAscii(keyPath);
  if (!path.empty() && path.front() == kSeparator) return path;
  // Any scope other than system and application is treated as the base scope. With base "\",
  // "Storage\Trace\" in the system scope becomes "\system\storage\trace\", and the loop below then
  // trims the last backslash. Its size test preserves a lone "\".
  if (scope == kScopeSystem) {
    path = basePath_ + "system\\" + path;
  } else if (scope == kScopeApplication) {
    path = basePath_ + "application\\" + path;
  } else {
    path = basePath_ + path;
  }
  while (path.size() > 1 && path.back() == kSeparator) path.pop_back();
  return path;
}

std::string CConfigurationStore::ResolveKeyPath(const std::string& keyPath, int32_t scope) const {
  std::lock_guard lock(mutex_);
  return ResolveLocked(keyPath, scope);
}

std::string CConfigurationStore::MakeRelativeKeyPath(const std::string& keyPath) const {
  std::string path = ToLowerAscii(keyPath);
  std::lock_guard lock(mutex_);
  if (path.empty() || path.front() != kSeparator || basePath_ == "\\") return path;
  // The longer prefixes come first because the bare base matches wherever they do; tried first, it
  // would leave "system\storage" instead of "storage". While the base is empty, the last prefix
  // matches with length 0 and the path returns whole.
  for (const std::string& prefix : {basePath_ + "application\\", basePath_ + "system\\", basePath_}) {
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  }
  return path;
}

std::string CConfigurationStore::RegistryPathLocked(const std::string& resolved) const {
  // Needs mutex_ held. With base "\machines\h\a\0\", the path "\machines\h\a\0\system\x" leads to
  // "system\x" below the settings key. A path outside the base, such as "\machines\m1", keeps all
  // its components.
  std::string rest = resolved;
  if (basePath_.size() > 1 && resolved.compare(0, basePath_.size(), basePath_) == 0) {
    rest = resolved.substr(basePath_.size());
  } else if (basePath_.size() > 1 && resolved == basePath_.substr(0, basePath_.size() - 1)) {
    // This is the base itself: resolving trimmed its closing backslash, so it is one character too
    // short for the prefix test above.
    rest.clear();
  }
  // Leading backslashes go so that the join has exactly one; when nothing remains, the settings
  // key itself is meant.
  const size_t start = rest.find_first_not_of(kSeparator);
  return start == std::string::npos ? registryKey_ : registryKey_ + kSeparator + rest.substr(start);
}

// ---- the user's settings ----

bool CConfigurationStore::ReadSettingsValue(HRegKey root, const std::string& path, const std::string& valueName,
                                            CConfigurationValue& value) const {
  CKey key(root, path, kKeyQueryValue);
  if (!key.Get()) return false;
  uint32_t type = 0;
  std::string data;
  if (RegistryQueryValue(key.Get(), valueName, &type, &data) != kErrorSuccess) return false;
  return ToConfigurationValue(type, data, value);
}

// The values of the key at `path` and of its direct sub-keys, under
// `keyPath` and its sub-keys' paths; what `into` holds already stays.
void CConfigurationStore::ReadSettingsKey(HRegKey root, const std::string& path, const std::string& keyPath,
                                          CTable& into) const {
  // This key is opened for listing sub-keys as well as values, its children below only for their
  // values.
  CKey key(root, path, kKeyRead);
  if (!key.Get()) return;
  std::string name;
  uint32_t type = 0;
  std::string data;
  // emplace leaves an entry that is already there, which is how table values collected earlier win
  // over the registry.
  for (uint32_t index = 0; RegistryEnumValue(key.Get(), index, name, &type, &data) == kErrorSuccess; ++index) {
    CConfigurationValue value;
    if (ToConfigurationValue(type, data, value)) into.emplace(TConfigurationKey{keyPath, ToLowerAscii(name)}, value);
  }
  std::vector<std::string> children;
  for (uint32_t index = 0; RegistryEnumKey(key.Get(), index, name) == kErrorSuccess; ++index) children.push_back(name);
  for (const std::string& child : children) {
    // The child is opened under the registry's spelling, but its entries are filed under the
    // lower-cased path so that they merge with the table's. One level is enough, since FindNext
    // passes over anything deeper.
    CKey sub(root, path + kSeparator + child, kKeyQueryValue);
    if (!sub.Get()) continue;
    const std::string childPath = Join(keyPath, ToLowerAscii(child));
    for (uint32_t index = 0; RegistryEnumValue(sub.Get(), index, name, &type, &data) == kErrorSuccess; ++index) {
      CConfigurationValue value;
      if (ToConfigurationValue(type, data, value)) {
        into.emplace(TConfigurationKey{childPath, ToLowerAscii(name)}, value);
      }
    }
  }
}

// ---- reading ----

bool CConfigurationStore::GetValue(const std::string& keyPath, const std::string& valueName,
                                   CConfigurationValue& value, int32_t scope) {
  // Root and path are copied out under the lock, so that the slower registry read runs without it.
  HRegKey root = 0;
  std::string registryPath;
  {
    std::lock_guard lock(mutex_);
    const TConfigurationKey key{ResolveLocked(keyPath, scope), ToLowerAscii(valueName)};
    const auto found = table_.find(key);
    if (found != table_.end()) {
      value = found->second;
      return true;
    }
    if (registryKey_.empty()) return false;
    root = registryRoot_;
    registryPath = RegistryPathLocked(key.keyPath);
  }
  // Read into a local first, so that the caller's value stays untouched if the registry has
  // nothing usable.
  CConfigurationValue read;
  if (!ReadSettingsValue(root, registryPath, valueName, read)) return false;
  value = read;
  return true;
}

bool CConfigurationStore::FindFirst(const std::string& keyPath, CConfigurationSection& section, int32_t scope) {
  CTable merged;
  std::string base;
  HRegKey root = 0;
  std::string registryPath;
  {
    std::lock_guard lock(mutex_);
    base = ResolveLocked(keyPath, scope);
    // An empty value name sorts before all others, so this bound lands on the base key's first
    // value.
    for (auto it = table_.lower_bound({base, ""}); it != table_.end() && IsAtOrBelow(it->first.keyPath, base); ++it) {
      merged.insert(*it);
    }
    root = registryRoot_;
    // Stays empty when the fallback is off, and thus also serves as the flag for the registry read
    // below.
    if (!registryKey_.empty()) registryPath = RegistryPathLocked(base);
  }
  // The table's values win over the user's settings of the same key.
  if (!registryPath.empty()) ReadSettingsKey(root, registryPath, base, merged);

  SEnumeration enumeration;
  enumeration.entries.assign(merged.begin(), merged.end());
  // For base "\a" the depth is 1, so FindNext delivers keys of depth 1 and 2 and skips "\a\b\c"
  // with 3.
  enumeration.depth = Depth(base);
  {
    // Another FindFirst on the same section replaces its snapshot. The block must end before
    // FindNext, which locks the same mutex.
    std::lock_guard lock(mutex_);
    enumerations_[&section] = std::move(enumeration);
  }
  return FindNext(section);
}

bool CConfigurationStore::FindNext(CConfigurationSection& section) {
  // The lock is held while the section is filled, so the section's methods must not call back into
  // the store.
  std::lock_guard lock(mutex_);
  const auto found = enumerations_.find(&section);
  if (found == enumerations_.end()) return false;
  SEnumeration& e = found->second;
  const CEntries& entries = e.entries;
  // Every entry lies at or below the base; keys two or more levels below it
  // are passed over.
  for (;;) {
    while (e.next < entries.size() && Depth(entries[e.next].first.keyPath) > e.depth + 1) ++e.next;
    // Erasing ends the enumeration and destroys what `e` and `entries` refer to, so nothing may
    // use them after this.
    if (e.next >= entries.size()) {
      enumerations_.erase(found);
      return false;
    }
    // Drops what the previous key filled in, so that it cannot pass for a value of this one.
    section.ResetBindings();
    const std::string current = entries[e.next].first.keyPath;
    // The values of one key are adjacent, so this consumes the whole group. `next` is past it
    // before CompleteKey decides, and a refused key simply leads to the next round.
    for (; e.next < entries.size() && entries[e.next].first.keyPath == current; ++e.next) {
      Apply(section, entries[e.next].first.valueName, entries[e.next].second);
    }
    if (section.CompleteKey(current)) return true;
  }
}

bool CConfigurationStore::GetFirstEntry(std::string& keyPath, std::string& valueName, CConfigurationValue& value) {
  std::lock_guard lock(mutex_);
  // Reset even for an empty table, so that GetNextEntry cannot continue an older walk.
  walk_ = SWalk{};
  if (table_.empty()) return false;
  const auto first = table_.begin();
  walk_.last = first->first;
  keyPath = first->first.keyPath;
  valueName = first->first.valueName;
  value = first->second;
  return true;
}

bool CConfigurationStore::GetNextEntry(std::string& keyPath, std::string& valueName, CConfigurationValue& value) {
  std::lock_guard lock(mutex_);
  if (!walk_.last || walk_.under) return false;
  // Searching from the last key instead of keeping an iterator lets entries be added or erased
  // between calls, even the one delivered last.
  const auto next = table_.upper_bound(*walk_.last);
  if (next == table_.end()) return false;
  walk_.last = next->first;
  keyPath = next->first.keyPath;
  valueName = next->first.valueName;
  value = next->second;
  return true;
}

// Shared by both steps of a walk under a key; needs mutex_ held and walk_.base set. Only a
// delivered entry moves walk_.last, so a first call that finds nothing leaves no walk to continue.
bool CConfigurationStore::DeliverUnder(CTable::const_iterator at, std::string& relativePath,
                                       std::string& fullKeyPath, std::string& valueName, CConfigurationValue& value) {
  if (at == table_.end() || !IsAtOrBelow(at->first.keyPath, walk_.base)) return false;
  walk_.last = at->first;
  std::string relative = at->first.keyPath.substr(walk_.base.size());
  const size_t start = relative.find_first_not_of(kSeparator);
  const size_t end = relative.find_last_not_of(kSeparator);
  // For base "\system\x" and key "\system\x\y\z" the remainder is "\y\z", with start 1 and end 3,
  // giving "y\z". The base key itself leaves nothing, hence the npos case.
  relativePath = start == std::string::npos ? std::string() : relative.substr(start, end - start + 1);
  fullKeyPath = at->first.keyPath;
  valueName = at->first.valueName;
  value = at->second;
  return true;
}

bool CConfigurationStore::GetFirstValueUnder(const std::string& keyPath, std::string& relativePath,
                                             std::string& fullKeyPath, std::string& valueName,
                                             CConfigurationValue& value, int32_t scope) {
  std::lock_guard lock(mutex_);
  walk_ = SWalk{};
  walk_.under = true;
  walk_.base = ResolveLocked(keyPath, scope);
  return DeliverUnder(table_.lower_bound({walk_.base, ""}), relativePath, fullKeyPath, valueName, value);
}

bool CConfigurationStore::GetNextValueUnder(std::string& relativePath, std::string& fullKeyPath,
                                            std::string& valueName, CConfigurationValue& value) {
  std::lock_guard lock(mutex_);
  if (!walk_.last || !walk_.under) return false;
  return DeliverUnder(table_.upper_bound(*walk_.last), relativePath, fullKeyPath, valueName, value);
}

// ---- changing ----

bool CConfigurationStore::SetValue(const std::string& keyPath, const std::string& valueName,
                                   const CConfigurationValue& value) {
  // The path is not resolved here. A relative one is stored as given, so callers wanting a scope
  // pass it through ResolveKeyPath first.
  TConfigurationKey key{ToLowerAscii(keyPath), ToLowerAscii(valueName)};
  std::lock_guard lock(mutex_);
  const auto [at, inserted] = table_.insert_or_assign(std::move(key), value);
  return inserted;
}

void CConfigurationStore::DeleteValue(const std::string& keyPath, const std::string& valueName) {
  const std::string path = ToLowerAscii(keyPath);
  std::lock_guard lock(mutex_);
  if (!valueName.empty()) {
    table_.erase({path, ToLowerAscii(valueName)});
    return;
  }
  // Starts at the key's first value and stops at the first different path, which may already be a
  // sub-key.
  auto it = table_.lower_bound({path, ""});
  while (it != table_.end() && it->first.keyPath == path) it = table_.erase(it);
}

// ---- forwarding ----

template <typename Request>
uint32_t CConfigurationStore::Forward(IConfigurationStore* requester, uintptr_t cookie, Request&& request) {
  // The pointer is copied and the lock released before the request runs, so the physical store may
  // call SetValue from within it without deadlock.
  CPhysicalStore* store = nullptr;
  {
    std::lock_guard lock(mutex_);
    store = physicalStore_;
  }
  if (store == nullptr) return CPhysicalStore::kDone;
  auto* context = new TRequestContext{cookie, requester};
  const uint32_t result = request(*store, context);
  // Decides who owns the context. A pending one belongs to the request until
  // OnPhysicalStoreCompleted deletes it; with any other answer it dies here, so the physical store
  // must not keep or complete it.
  if (result != CPhysicalStore::kPending) delete context;
  return result;
}

uint32_t CConfigurationStore::LoadConfiguration(IConfigurationStore* requester, uintptr_t cookie) {
  return Forward(requester, cookie,
                 [this](CPhysicalStore& store, TRequestContext* context) { return store.LoadConfiguration(this, context); });
}

uint32_t CConfigurationStore::WriteValue(const std::string& keyPath, const std::string& valueName,
                                         const CConfigurationValue& value, IConfigurationStore* requester,
                                         uintptr_t cookie, bool lastOne) {
  // Capturing these locals by reference works because Forward runs the request before it returns.
  // A physical store that answers pending must copy what it still needs. The table is not changed
  // here.
  const std::string path = ToLowerAscii(keyPath);
  const std::string name = ToLowerAscii(valueName);
  return Forward(requester, cookie, [&](CPhysicalStore& store, TRequestContext* context) {
    return store.WriteValue(path, name, value, this, context, lastOne);
  });
}

uint32_t CConfigurationStore::RemoveValue(const std::string& keyPath, const std::string& valueName,
                                          IConfigurationStore* requester, uintptr_t cookie, bool lastOne) {
  const std::string path = ToLowerAscii(keyPath);
  const std::string name = ToLowerAscii(valueName);
  return Forward(requester, cookie, [&](CPhysicalStore& store, TRequestContext* context) {
    return store.RemoveValue(path, name, this, context, lastOne);
  });
}

uint32_t CConfigurationStore::CommitWrites(IConfigurationStore* requester, uintptr_t cookie) {
  return Forward(requester, cookie,
                 [this](CPhysicalStore& store, TRequestContext* context) { return store.CommitWrites(this, context); });
}

uint32_t CConfigurationStore::ReloadConfiguration(IConfigurationStore* requester, uintptr_t cookie) {
  return Forward(requester, cookie, [this](CPhysicalStore& store, TRequestContext* context) {
    return store.ReloadConfiguration(this, context);
  });
}

void CConfigurationStore::OnPhysicalStoreCompleted(TRequestContext* context, bool success, const std::string& text,
                                                   bool lastOne) {
  if (context == nullptr) return;
  // The requester is told while the context still exists, since the cookie lives in it. The
  // context is then gone, so a pending request may be completed only once.
  if (context->requester != nullptr) context->requester->OnConfigurationResult(context->cookie, success, text, lastOne);
  delete context;
}

}  // namespace Zorv::Ng::Configuration
