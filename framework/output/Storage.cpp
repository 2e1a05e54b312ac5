/*
 * Routes each output line, by the settings of its kind, to the remote sink, the local disk writer
 * or both. Settings objects are filled from the configuration, and ApplyLocal and ApplyRemote copy
 * them into the per-kind fields that Write and the queries read. Start loads the settings,
 * subscribes to pushed changes and only then lets local lines through; Exit ends the
 * subscriptions. Line buffers come from a pool by way of a stock of constructed ones, and Write
 * takes over the buffer it is given. Status values go another way: a map under the framework lock,
 * from which a pending message is built.
 */
#include "framework/output/Storage.h"

#include <cstring>
#include <new>

#include "framework/lock/FrameworkLock.h"
#include "framework/output/LocalDiskStorage.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogTraceBase.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/VersionBlock.h"

namespace Zorv::Ng::Storage {

using Configuration::CConfigurationSection;
using Configuration::CConfigurationStore;
using Configuration::CConfigurationValue;
using Configuration::CPushService;

// Local settings of one kind, as the configuration holds them.
class CStorage::CLocalSettings : public CConfigurationSection {
 public:
  // Binding ties each member to a value name, so reading the section fills the members. The size
  // limit serves as its own default in BindInt and must therefore be set in the initialiser list,
  // before the body runs.
  explicit CLocalSettings(uint32_t kind)
      : kind(kind), maxFileSize(static_cast<int32_t>(kind == Log ? kLogMaxFileSize : kOtherMaxFileSize)) {
    BindInt(enable, "enable", 1);
    BindStringWithDefault(directory, "directory", "");
    BindInt(maxFileSize, "maxfilesize", maxFileSize);
  }
  const uint32_t kind;
  int32_t enable = 1;
  std::string directory;
  int32_t maxFileSize;  // an unsigned 32-bit number in its bits
};

// Remote settings of one kind.
class CStorage::CRemoteSettings : public CConfigurationSection {
 public:
  // A connection name that is not configured stays empty, and Start then adds no connection for
  // this kind.
  explicit CRemoteSettings(uint32_t kind) : kind(kind) {
    BindInt(enable, "enable", 1);
    BindStringWithDefault(connectionName, "connectionname", "");
  }
  const uint32_t kind;
  int32_t enable = 1;
  std::string connectionName;
};

// Follows pushed changes of the eight settings keys. A subscription's client
// reference is the address of the settings object it was made with.
class CStorage::CPrivate final : public Configuration::IPushServiceSet {
 public:
  // Made while the storage is still being constructed, so it may only keep the reference here and
  // not use it.
  explicit CPrivate(CStorage& storage) : storage_(storage) {}

  // Makes an empty section of the type and kind that the reference stands for, to be filled with
  // the pushed values. A reference that matches no settings object gives null. ReleaseSection
  // deletes what is made here.
  CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string&) override {
    for (uint32_t kind = 0; kind < kKindCount; ++kind) {
      if (clientReference == Reference(*storage_.localSettings_[kind])) return new CLocalSettings(kind);
      if (clientReference == Reference(*storage_.remoteSettings_[kind])) return new CRemoteSettings(kind);
    }
    return nullptr;
  }

  // The casts hold because CreateSection picks the type by the same reference. The new values go
  // straight to the per-kind fields; the settings object that serves as the reference is not
  // changed. UpdateSwitch reads those fields, so it has to come after the apply.
  void IPushServiceSetChange(uintptr_t clientReference, const std::string&, const CConfigurationSection*,
                             const CConfigurationSection& newSection) override {
    for (uint32_t kind = 0; kind < kKindCount; ++kind) {
      if (clientReference == Reference(*storage_.localSettings_[kind])) {
        storage_.ApplyLocal(kind, static_cast<const CLocalSettings&>(newSection));
        storage_.UpdateSwitch(kind);
        return;
      }
      if (clientReference == Reference(*storage_.remoteSettings_[kind])) {
        // The remote sink learns connection names only at Start.
        storage_.ApplyRemote(kind, static_cast<const CRemoteSettings&>(newSection));
        storage_.UpdateSwitch(kind);
        return;
      }
    }
  }

  // A deleted setting changes nothing: the last values stay in force.
  void IPushServiceSetDelete(uintptr_t, const std::string&, const CConfigurationSection&) override {}
  void OnSetChangesComplete(uintptr_t) override {}
  void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection* section) override { delete section; }

  // The address works as an identity because the settings objects are created once, in the
  // storage's constructor, and stay where they are. Exit needs the same value to unsubscribe.
  static uintptr_t Reference(const CConfigurationSection& section) { return reinterpret_cast<uintptr_t>(&section); }

 private:
  CStorage& storage_;
};

namespace {

// The company and product names of the program's version block, read once;
// empty when the block lacks them.
struct SProgramNames {
  std::string company;
  std::string product;
};

const SProgramNames& ProgramNames() {
  static const SProgramNames names = [] {
    SProgramNames read;
    std::string block;
    uint16_t language = 0;
    uint16_t codePage = 0;
    if (Platform::ReadVersionBlock(Platform::ExecutablePath(), block) &&
        Platform::QueryTranslation(block, language, codePage)) {
      // Version strings are filed under language and code page as eight hex digits: language
      // 0x0409 with code page 0x04b0 gives "\StringFileInfo\040904b0\".
      const std::string strings = Platform::Format("\\StringFileInfo\\%04x%04x\\", language, codePage);
      Platform::QueryVersionValue(block, strings + "CompanyName", read.company);
      Platform::QueryVersionValue(block, strings + "ProductName", read.product);
    }
    // Each is one folder's name.
    for (std::string* name : {&read.company, &read.product}) {
      // A slash or a dot name would lead to some other folder, so such a name is cleared and then
      // counts as absent.
      if (name->find('/') != std::string::npos || *name == "." || *name == "..") name->clear();
    }
    return read;
  }();
  return names;
}

}  // namespace

// Company A and product B give A/B below the user's state folder, and one name alone gives a
// single level. With neither, the application name of the output identity keeps programs apart.
std::string CStorage::DefaultOutputFolder() {
  std::string folder = Platform::UserStateFolder();
  const SProgramNames& names = ProgramNames();
  if (names.company.empty() && names.product.empty()) {
    return Platform::JoinPath(folder, LogTrace::GetOutputIdentity().applicationName);
  }
  for (const std::string& name : {names.company, names.product}) {
    if (!name.empty()) folder = Platform::JoinPath(folder, name);
  }
  return folder;
}

namespace {

// The folder of a kind's file when its settings name none: the environment
// variable of the log or the trace, else the user's state folder of this
// program (DefaultOutputFolder). Status and FunStatus have none (their file
// names alone then, in the current directory).
std::string DefaultDirectory(uint32_t kind) {
  const char* variable = kind == IStorageInterface::Log     ? CStorage::kLogPathVariable
                         : kind == IStorageInterface::Trace ? CStorage::kTracePathVariable
                                                            : nullptr;
  if (variable == nullptr) return {};
  const std::optional<std::string> value = Platform::GetEnv(variable);
  // A variable that is set but empty counts as not set.
  if (value && !value->empty()) return *value;
  return CStorage::DefaultOutputFolder();
}

}  // namespace

// The second static runs after the first is complete, so the log and the trace are handed a fully
// constructed storage, and only once. A storage constructed elsewhere is not installed by this.
CStorage& CStorage::GetInstance() {
  static CStorage storage;
  // The log and the trace write here from now on.
  static const bool installed = (LogTrace::SetOutputStorage(&storage), true);
  (void)installed;
  return storage;
}

CStorage::CStorage() : private_(std::make_unique<CPrivate>(*this)) {
  // Constructed before the storage, destroyed after it: the lock and the
  // clock are used while the disk writer drains at process exit.
  FrameworkLock();
  Platform::Clock();
  for (uint32_t kind = 0; kind < kKindCount; ++kind) {
    localSettings_[kind] = std::make_unique<CLocalSettings>(kind);
    remoteSettings_[kind] = std::make_unique<CRemoteSettings>(kind);
    // Gives the fields usable values before Start has read the configuration.
    ApplyLocal(kind, *localSettings_[kind]);
    ApplyRemote(kind, *remoteSettings_[kind]);
  }
  CLocalSettings& log = *localSettings_[Log];
  log.enable = 1;
  log.directory = DefaultDirectory(Log);
  ApplyLocal(Log, log);
  // Aligned: a line buffer holds a pointer, which an element at an odd
  // address could not hold without undefined behaviour.
  pool_.Init(sizeof(CLineBuffer), false, true, "Fw/Storage/Storage/Private/MemMgr");
}

CStorage::~CStorage() {
  // Lines written during the rest of the process exit are dropped.
  if (LogTrace::GetOutputStorage() == this) LogTrace::SetOutputStorage(nullptr);
  // Stocked buffers are live objects in pool memory, so each needs its destructor called by hand
  // before its element goes back.
  for (CLineBuffer* buffer : stock_) {
    buffer->~CLineBuffer();
    pool_.Free(buffer);
  }
}

// Without a writer set, the process-wide disk storage is fetched at the moment of use, so
// constructing CStorage does not bring it into being.
CLocalDiskStorage& CStorage::Writer() {
  CLocalDiskStorage* writer = writer_.load();
  return writer ? *writer : CLocalDiskStorage::GetInstance();
}

void CStorage::ApplyLocal(uint32_t kind, const CLocalSettings& settings) {
  std::string directory = settings.directory;
  // The default is worked out at each apply, so the environment variable is read again whenever
  // settings with an empty directory arrive.
  if (directory.empty()) directory = DefaultDirectory(kind);
  local_[kind].enable.store(settings.enable);
  local_[kind].directory.Set(directory);
  // Turns the configured signed number back into the unsigned one it stands for: -1 becomes
  // 4294967295.
  local_[kind].maxFileSize.store(static_cast<uint32_t>(settings.maxFileSize));
}

void CStorage::ApplyRemote(uint32_t kind, const CRemoteSettings& settings) {
  remote_[kind].enable.store(settings.enable);
  remote_[kind].connectionName.Set(settings.connectionName);
}

// The log or the trace runs as long as at least one of its outputs is on, so local 0 with remote 1
// still means on. The other kinds have no switch here.
void CStorage::UpdateSwitch(uint32_t kind) {
  const bool on = local_[kind].enable.load() != 0 || remote_[kind].enable.load() != 0;
  if (kind == Log) LogTrace::CLog::GetInstance().Enable(on, false);
  if (kind == Trace) LogTrace::CTrace::GetInstance().Enable(on, false);
}

// Loads one settings key, applies it and then subscribes to it. A key that exists without an
// "enable" value leaves the output on, the default given at binding, whereas a missing key turns
// it off, except for the local log.
void CStorage::RegisterSettings(uint32_t kind, bool local) {
  const std::string keyPath = Platform::Format("Storage\\%s\\%s", KindName(kind), local ? "local" : "remote");
  CConfigurationSection& section =
      local ? static_cast<CConfigurationSection&>(*localSettings_[kind]) : *remoteSettings_[kind];
  const bool found = CConfigurationStore::GetInstance().FindFirst(keyPath, section);
  if (local) {
    CLocalSettings& settings = *localSettings_[kind];
    if (!found) {
      // The local log stays on without any configuration, so a program that has none still logs to
      // its default folder.
      settings.enable = kind == Log ? 1 : 0;
      settings.directory.clear();
    }
    ApplyLocal(kind, settings);  // an empty directory takes its default there
  } else {
    CRemoteSettings& settings = *remoteSettings_[kind];
    if (!found) settings.enable = 0;
    ApplyRemote(kind, settings);
  }
  // Subscribes last, when the values just read are already in the fields. The section's address is
  // the reference by which CPrivate finds the kind again.
  CPushService::GetInstance().RegisterKey(keyPath, private_.get(), CPrivate::Reference(section));
}

// The remote sink is started before any connection is added to it. Each kind's switch is set once
// both of its keys are loaded, since it depends on the two together.
void CStorage::Start() {
  IRemoteStorage* remote = remoteSink_.load();
  if (remote) remote->Start();
  for (uint32_t kind = 0; kind < kKindCount; ++kind) {
    RegisterSettings(kind, true);
    RegisterSettings(kind, false);
    const std::string& connection = remote_[kind].connectionName.Get();
    if (remote && remote_[kind].enable.load() != 0 && !connection.empty()) remote->AddConnection(connection);
    UpdateSwitch(kind);
  }
  // Set last: until then Write drops local lines, so none goes to a default directory that the
  // configuration is about to replace.
  started_.store(true);
}

// Leaves started_ set and the disk writer alone, so local lines are still accepted afterwards;
// only pushed changes and the remote sink end here.
void CStorage::Exit() {
  for (uint32_t kind = 0; kind < kKindCount; ++kind) {
    CPushService::GetInstance().UnregisterAll(CPrivate::Reference(*localSettings_[kind]));
    CPushService::GetInstance().UnregisterAll(CPrivate::Reference(*remoteSettings_[kind]));
  }
  if (IRemoteStorage* remote = remoteSink_.load()) remote->Stop();
}

// Prefers the buffer stocked last and goes to the pool only when the stock is empty. The lock
// covers just the stock and the pool; constructing and Init happen outside it, since the buffer
// then belongs to this caller alone. The caller gives it back through FreeBuffer or passes it to
// Write.
CLineBuffer* CStorage::AllocateBuffer(uint32_t capacity) {
  CLineBuffer* buffer = nullptr;
  {
    std::lock_guard lock(poolLock_);
    if (!stock_.empty()) {
      buffer = stock_.back();
      stock_.pop_back();
    }
  }
  if (buffer == nullptr) {
    void* element = nullptr;
    {
      std::lock_guard lock(poolLock_);
      element = pool_.Alloc();
    }
    buffer = new (element) CLineBuffer;
  }
  buffer->Init(capacity);
  return buffer;
}

void CStorage::FreeBuffer(CLineBuffer* buffer) {
  if (buffer == nullptr) return;
  // Kept constructed in the stock: taking it again then writes nothing of
  // it that need not change.
  buffer->Release();
  std::lock_guard lock(poolLock_);
  stock_.push_back(buffer);
}

// Returns many buffers under a single lock. Unlike FreeBuffer it does not accept null entries.
void CStorage::FreeBuffers(CLineBuffer* const* buffers, size_t count) {
  for (size_t i = 0; i < count; ++i) buffers[i]->Release();
  std::lock_guard lock(poolLock_);
  stock_.insert(stock_.end(), buffers, buffers + count);
}

// Gives what the stock holds beyond kBufferStockKept back to the pool, for instance after a burst
// of lines. The list's own memory shrinks only above twice that number, so small swings do not
// make it reallocate each time.
void CStorage::TrimBuffers() {
  std::lock_guard lock(poolLock_);
  while (stock_.size() > kBufferStockKept) {
    stock_.back()->~CLineBuffer();
    pool_.Free(stock_.back());
    stock_.pop_back();
  }
  if (stock_.capacity() > 2 * kBufferStockKept) stock_.shrink_to_fit();
}

// Copies the whole capacity, because the length in use travels beside the buffer and is not known
// here. The copy belongs to the caller.
CLineBuffer* CStorage::CopyBuffer(const CLineBuffer& buffer) {
  CLineBuffer* copy = AllocateBuffer(buffer.Capacity());
  std::memcpy(copy->Data(), buffer.Data(), buffer.Capacity());
  return copy;
}

// Owns the buffer from the call on: each path either passes it to the disk writer or frees it, so
// the caller must not touch it again.
void CStorage::Write(EStorageType kind, const std::string& fileName, EStorageDataType dataType,
                     const std::string& prefix, CLineBuffer* buffer, uint32_t length, const std::string& endOfLine) {
  if (!IsKind(kind)) {
    FreeBuffer(buffer);
    return;
  }
  if (remote_[kind].enable.load() != 0) {
    // Without a sink the remote output has nowhere to go.
    if (IRemoteStorage* remote = remoteSink_.load()) {
      // Comes before the local write because the sink only gets a reference, while the disk writer
      // takes the buffer over and it may be gone afterwards.
      remote->Write(remote_[kind].connectionName.Get(), kind, dataType, prefix, *buffer, length, endOfLine);
    }
  }
  // started_ holds back the local output alone; the remote write above does not wait for it.
  if (local_[kind].enable.load() != 0 && started_.load()) {
    Writer().Write(local_[kind].directory.Get(), kind, fileName, dataType, prefix, buffer, length, endOfLine,
                   local_[kind].maxFileSize.load());
    return;
  }
  FreeBuffer(buffer);
}

// Holds until settings for this kind are applied again, at Start or by a pushed change, which
// overwrite it. An unknown kind is ignored.
void CStorage::SetDirectory(EStorageType kind, const std::string& directory) {
  if (IsKind(kind)) local_[kind].directory.Set(directory);
}

std::string CStorage::GetDirectory(EStorageType kind) {
  return IsKind(kind) ? local_[kind].directory.Get() : std::string();
}

// Changes the field only and does not call UpdateSwitch, so the log or the trace itself stays
// switched as it was.
void CStorage::SetLocalEnabled(EStorageType kind, bool enabled) {
  if (IsKind(kind)) local_[kind].enable.store(enabled ? 1 : 0);
}

bool CStorage::IsLocalEnabled(EStorageType kind) { return IsKind(kind) && local_[kind].enable.load() != 0; }

uint32_t CStorage::GetMaxFileSize(EStorageType kind) const {
  return IsKind(kind) ? local_[kind].maxFileSize.load() : 0;
}

bool CStorage::IsRemoteEnabled(EStorageType kind) const { return IsKind(kind) && remote_[kind].enable.load() != 0; }

// Returns before asking for the writer when local output is off or not started, so a mere query
// does not create the disk storage.
uint32_t CStorage::GetQueueLength(EStorageType kind, const std::string& fileName) {
  if (!IsLocalEnabled(kind) || !started_.load()) return 0;
  return Writer().GetQueueLength(local_[kind].directory.Get(), fileName);
}

std::optional<Platform::SSystemTime> CStorage::GetFlowControlTime(EStorageType kind, const std::string& fileName) {
  if (!IsLocalEnabled(kind) || !started_.load()) return std::nullopt;
  return Writer().GetFlowControlTime(local_[kind].directory.Get(), fileName);
}

// ---- status values ----

void CStorage::BuildMessage(bool clear) {
  // False keeps the message as it is, so that RefreshStatus can add several values to one message.
  if (!clear) return;
  const LogTrace::SOutputIdentity identity = LogTrace::GetOutputIdentity();
  pendingMessage_ = SStatusMessage{};
  pendingMessage_.messageType = SStatusMessage::kTypeStatus;
  pendingMessage_.identificationPresent = true;
  pendingMessage_.applicationName = identity.applicationName;
  pendingMessage_.versionText = identity.versionText;
}

void CStorage::AddToMessage(const std::pair<std::string, std::string>& key, const CConfigurationValue& value) {
  // Whatever is not an integer is sent as text.
  if (value.GetType() == CConfigurationValue::kTypeInt) {
    pendingMessage_.numbers.push_back({key.first, key.second, value.GetInt()});
  } else {
    pendingMessage_.texts.push_back({key.first, key.second, value.GetString()});
  }
}

// The map keeps the latest value of every key for later refreshes, while the pending message is
// started anew and holds this one value only. The lock spans both, so they agree.
void CStorage::SetStatusValue(const std::string& keyPath, const std::string& valueName, int32_t value) {
  CFrameworkLock lock;
  CConfigurationValue record;
  record.SetInt(value);
  auto key = std::make_pair(keyPath, valueName);
  statusValues_[key] = record;
  BuildMessage(true);
  AddToMessage(key, record);
}

void CStorage::SetStatusValue(const std::string& keyPath, const std::string& valueName, const std::string& value) {
  CFrameworkLock lock;
  CConfigurationValue record;
  record.SetString(value);
  auto key = std::make_pair(keyPath, valueName);
  statusValues_[key] = record;
  BuildMessage(true);
  AddToMessage(key, record);
}

// With a value name, rebuilds the message from that one value; without, from each value whose key
// path begins with keyPath. When nothing matches, the pending message stays as it was.
void CStorage::RefreshStatus(const std::string& keyPath, const std::string& valueName) {
  CFrameworkLock lock;
  if (!valueName.empty()) {
    auto it = statusValues_.find(std::make_pair(keyPath, valueName));
    if (it == statusValues_.end()) return;
    BuildMessage(true);
    AddToMessage(it->first, it->second);
    return;
  }
  bool first = true;
  for (const auto& [key, value] : statusValues_) {
    // Compares plain text, not whole path parts: "Queue" matches "Queue\A" and also "Queue2".
    if (key.first.compare(0, keyPath.size(), keyPath) != 0) continue;
    // Only the first match clears the message; the later ones are added to it.
    BuildMessage(first);
    first = false;
    AddToMessage(key, value);
  }
}

// Returns a copy made under the lock, so the caller can read it while new values are being set.
SStatusMessage CStorage::GetPendingStatusMessage() const {
  CFrameworkLock lock;
  return pendingMessage_;
}

}  // namespace Zorv::Ng::Storage
