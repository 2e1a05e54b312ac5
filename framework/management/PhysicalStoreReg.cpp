#include "framework/management/PhysicalStoreReg.h"

#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "platform/LastError.h"
#include "framework/management/RegistryAccess.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::Configuration {

namespace {

std::string Trimmed(const std::string& path) {
  const size_t first = path.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  const size_t last = path.find_last_not_of('\\');
  return path.substr(first, last - first + 1);
}

// The text of a string value's bytes: up to the first zero (for a list of
// strings, its first one).
std::string FirstString(const std::string& data) {
  const size_t zero = data.find('\0');
  return zero == std::string::npos ? data : data.substr(0, zero);
}

}  // namespace

CPhysicalStoreReg::CPhysicalStoreReg() : CPhysicalStoreReg(SParts{}) {}

CPhysicalStoreReg::CPhysicalStoreReg(SParts parts)
    : store_(parts.store ? *parts.store : CConfigurationStore::GetInstance()),
      timers_(parts.timers ? *parts.timers : TimersV2::_Private::TimersImplementation::GetInstance()),
      status_(parts.status ? *parts.status : Fcr::CFcrMessageConnection::GetInstance()),
      pool_(parts.pool ? *parts.pool : CFrameworkThreadPool::GetInstance()) {}

CPhysicalStoreReg::~CPhysicalStoreReg() { Stop(); }

void CPhysicalStoreReg::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    stopping_ = false;
    workQueued_ = !queue_.empty();
    ++threads_;
  }
  if (!pool_.StartThread(&CPhysicalStoreReg::WorkerThread, this, "CPhysicalStoreReg::CPhysicalStoreReg")) {
    ZORV_LOG("CPhysicalStoreReg - the worker thread did not start");
    std::lock_guard lock(mutex_);
    started_ = false;
    --threads_;
  }
}

void CPhysicalStoreReg::Stop() {
  {
    CFrameworkLock lock;
    if (retryTimer_ != TimersV2::kNoTimer) {
      timers_.StopTimer(retryTimer_);
      retryTimer_ = TimersV2::kNoTimer;
    }
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    sink_ = nullptr;
  }
  changed_.notify_all();
  {
    // The worker and the load job take the framework lock to report.
    CFrameworkUnlock unlock;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return threads_ == 0; });
  }
  std::deque<SRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    state_ = 0;
    dropped.swap(queue_);
  }
  // What was never written is reported as failed to whoever asked (its
  // request record is freed with the report).
  if (dropped.empty()) return;
  CFrameworkLock lock;
  for (const SRequest& request : dropped) {
    if (request.sink != nullptr) request.sink->OnPhysicalStoreCompleted(request.context, false, kStoppedText, request.lastOne);
  }
}

void CPhysicalStoreReg::ThreadEnded() {
  // Notified under the lock: once Stop sees no thread left, the object may go.
  std::lock_guard lock(mutex_);
  --threads_;
  changed_.notify_all();
}

// ---- the load ----

uint32_t CPhysicalStoreReg::LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) {
  {
    std::lock_guard lock(mutex_);
    if (loadStarted_) return kDone;
    loadStarted_ = true;
    sink_ = sink;
    loadContext_ = context;
    ++threads_;
  }
  if (!pool_.StartThread(&CPhysicalStoreReg::LoadThread, this, "CPhysicalStoreReg::LoadConfiguration")) {
    // Without a thread the load runs here; its one result still follows.
    RunLoad();
  }
  return kPending;
}

void CPhysicalStoreReg::LoadThread(void* self) { static_cast<CPhysicalStoreReg*>(self)->RunLoad(); }

void CPhysicalStoreReg::RunLoad() {
  const bool ok = LoadKey("");
  IPhysicalStore* sink = nullptr;
  TRequestContext* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    sink = stopping_ ? nullptr : sink_;
    context = loadContext_;
  }
  if (sink != nullptr) {
    CFrameworkLock lock;
    sink->OnPhysicalStoreCompleted(context, ok, ok ? kLoadedText : kLoadFailedText, true);
  }
  ThreadEnded();
}

bool CPhysicalStoreReg::LoadKey(const std::string& relative) {
  CRegistryAccess& registry = CRegistryAccess::GetInstance();
  Platform::HRegKey key = 0;
  if (!registry.OpenKey(key, Platform::kRegCurrentUser, prefix_ + relative, false)) return true;  // nothing to load

  // The subkeys first, each on its own: a failure in one ends only its load.
  std::string name;
  for (uint32_t index = 0; registry.EnumSubKey(key, index, name); ++index) {
    LoadKey(relative.empty() ? name : relative + "\\" + name);
  }

  const std::string keyPath = "\\" + relative;
  bool ok = true;
  for (uint32_t index = 0;; ++index) {
    uint32_t type = 0;
    std::string data;
    bool noMore = false;
    if (!registry.EnumValue(key, index, name, type, data, &noMore)) {
      ok = noMore;
      break;
    }
    CConfigurationValue value;
    if (type == Platform::kRegSz || type == Platform::kRegExpandSz || type == Platform::kRegMultiSz) {
      const std::string text = FirstString(data);
      const size_t markerLength = std::strlen(kEncryptedMarker);
      const bool encrypted = text.compare(0, markerLength, kEncryptedMarker) == 0;
      value.SetString(encrypted ? text.substr(markerLength) : text);
      value.SetEncrypted(encrypted);
    } else if (type == Platform::kRegDword || type == Platform::kRegDwordBigEndian) {
      if (data.size() < sizeof(uint32_t)) {
        ok = false;
        break;
      }
      uint32_t number = 0;
      std::memcpy(&number, data.data(), sizeof number);
      value.SetInt(static_cast<int32_t>(number));
    } else {
      continue;
    }
    store_.SetValue(keyPath, name, value);
  }
  registry.CloseKey(key);
  return ok;
}

// ---- writes and deletes ----

uint32_t CPhysicalStoreReg::WriteValue(const std::string& keyPath, const std::string& valueName,
                                       const CConfigurationValue& value, IPhysicalStore* sink,
                                       TRequestContext* context, bool lastOne) {
  Post({false, keyPath, valueName, value, context, sink, lastOne});
  return kPending;
}

uint32_t CPhysicalStoreReg::RemoveValue(const std::string& keyPath, const std::string& valueName,
                                        IPhysicalStore* sink, TRequestContext* context, bool lastOne) {
  Post({true, keyPath, valueName, CConfigurationValue(), context, sink, lastOne});
  return kPending;
}

void CPhysicalStoreReg::Post(SRequest request) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(request));
    workQueued_ = true;
  }
  changed_.notify_all();
}

void CPhysicalStoreReg::WorkerThread(void* self) { static_cast<CPhysicalStoreReg*>(self)->Worker(); }

// The queue's idle state: the worker works it off whenever work is queued.
// (Keys outside the store's own prefix are never touched, also not at start.)
void CPhysicalStoreReg::Worker() {
  for (;;) {
    bool idle = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return workQueued_ || stopping_; });
      if (stopping_) break;
      workQueued_ = false;
      idle = state_ == 0;
    }
    // In the retry state only the timer works the queue.
    if (idle) IdleHandler();
  }
  ThreadEnded();
}

void CPhysicalStoreReg::IdleHandler() {
  EAnswer answer = kProcessed;
  while ((answer = ProcessNextRequest()) == kProcessed) {
  }
  if (answer != kFailed) return;
  CFrameworkLock lock;
  {
    std::lock_guard hold(mutex_);
    if (stopping_) return;
  }
  // The retry state shows once its timer runs (the timer cannot expire
  // before the framework lock is given up).
  StartRetryTimer("Zorv::Ng::Configuration::CPhysicalStoreReg::StateIdleHandler");
  std::lock_guard hold(mutex_);
  state_ = 1;
}

void CPhysicalStoreReg::ITimersTimerExpired(TimersV2::TimerHandle handle, void*) {
  if (handle != retryTimer_) return;
  retryTimer_ = TimersV2::kNoTimer;  // a one-shot timer is gone once it expired
  RetryHandler();
}

// The retry state, on the timer thread with the framework lock held.
void CPhysicalStoreReg::RetryHandler() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  ++retryCount_;
  if (retryCount_ % 5 == 0) SendRetryStatus(false);
  EAnswer answer = ProcessNextRequest();
  if (answer == kProcessed) {
    retryCount_ = 0;
    SendRetryStatus(true);
    while ((answer = ProcessNextRequest()) == kProcessed) {
    }
  }
  if (answer == kFailed) {
    StartRetryTimer("Zorv::Ng::Configuration::CPhysicalStoreReg::StateRetryHandler");
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    state_ = 0;
    // Work queued after the queue was found empty would wait for the next
    // request otherwise: the worker skipped it while the state was retry.
    wake = !queue_.empty();
    workQueued_ = workQueued_ || wake;
  }
  if (wake) changed_.notify_all();
}

void CPhysicalStoreReg::StartRetryTimer(const char* name) {
  timers_.StartTimer(kRetryMs, this, nullptr, &retryTimer_, name);
}

CPhysicalStoreReg::EAnswer CPhysicalStoreReg::ProcessNextRequest() {
  SRequest request;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || stopping_) return kQueueEmpty;
    request = queue_.front();
  }
  const bool ok = request.remove ? DeleteFromRegistry(request) : WriteToRegistry(request);
  if (!ok) return kFailed;
  IPhysicalStore* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) queue_.pop_front();
    // A request written before any load was asked for, or while the store
    // stops, reports to the sink it came with (its request record is freed
    // with the report).
    sink = sink_ != nullptr ? sink_ : request.sink;
  }
  if (sink != nullptr) {
    CFrameworkLock lock;
    sink->OnPhysicalStoreCompleted(request.context, true, "", request.lastOne);
  }
  return kProcessed;
}

bool CPhysicalStoreReg::WriteToRegistry(const SRequest& request) {
  CRegistryAccess& registry = CRegistryAccess::GetInstance();
  Platform::HRegKey key = 0;
  if (!registry.OpenKey(key, Platform::kRegCurrentUser, prefix_ + Trimmed(request.keyPath), true)) return false;
  bool ok = true;
  if (request.value.GetType() == CConfigurationValue::kTypeInt) {
    ok = registry.WriteDword(key, request.valueName, static_cast<uint32_t>(request.value.GetInt()));
  } else if (request.value.GetType() == CConfigurationValue::kTypeString) {
    const std::string& text = request.value.GetString();
    ok = registry.WriteString(key, request.valueName,
                              request.value.IsEncrypted() ? std::string(kEncryptedMarker) + text : text);
  }
  registry.CloseKey(key);
  return ok;
}

bool CPhysicalStoreReg::DeleteFromRegistry(const SRequest& request) {
  CRegistryAccess& registry = CRegistryAccess::GetInstance();
  std::string path = prefix_ + Trimmed(request.keyPath);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  Platform::HRegKey key = 0;
  // A value whose key is not there is gone already: done.
  if (registry.OpenKey(key, Platform::kRegCurrentUser, path, false)) {
    bool missing = false;
    const bool deleted = registry.DeleteValue(key, request.valueName, &missing);
    registry.CloseKey(key);
    if (!deleted && !missing) return false;
  } else {
    Platform::HRegKey probe = 0;
    // Only a key that is missing counts as done; another failure is retried.
    if (Platform::RegistryOpenKey(Platform::kRegCurrentUser, path, Platform::kKeyQueryValue, probe) !=
        Platform::kErrorFileNotFound) {
      if (probe != 0) Platform::RegistryCloseKey(probe);
      return false;
    }
  }
  store_.DeleteValue(request.keyPath, request.valueName);
  PruneEmptyKeys(path);
  return true;
}

// Removes the key when it is empty, then each emptied key above it, down to
// (not including) the prefix key.
void CPhysicalStoreReg::PruneEmptyKeys(std::string path) {
  CRegistryAccess& registry = CRegistryAccess::GetInstance();
  std::string root = prefix_;
  while (!root.empty() && root.back() == '\\') root.pop_back();
  while (path.size() > root.size() && path.compare(0, root.size(), root) == 0) {
    Platform::HRegKey key = 0;
    if (!registry.OpenKey(key, Platform::kRegCurrentUser, path, false)) return;
    const bool empty = registry.CountSubKeys(key) == 0 && registry.CountValues(key) == 0;
    registry.CloseKey(key);
    if (!empty) return;
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return;
    const std::string parentPath = path.substr(0, slash);
    Platform::HRegKey parent = 0;
    if (!registry.OpenKey(parent, Platform::kRegCurrentUser, parentPath, false)) return;
    registry.DeleteSubKey(parent, path.substr(slash + 1));
    registry.CloseKey(parent);
    path = parentPath;
  }
}

void CPhysicalStoreReg::SendRetryStatus(bool recovered) {
  Fcr::CStatusMessage message(kStatusNumber, recovered ? Fcr::CStatusMessage::kOk : Fcr::CStatusMessage::kError);
  if (recovered) {
    message.AddFormattedStringField(kStatusTextField, "Too many {%u} retry attempts writing to the registry. Error{%s} ",
                                    retryCount_, CRegistryAccess::GetInstance().GetLastErrorText().c_str());
  }
  status_.SendStatusMessage(message, "", 0, -1, 0, 1);
}

size_t CPhysicalStoreReg::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool CPhysicalStoreReg::IsRetrying() const {
  std::lock_guard lock(mutex_);
  return state_ == 1;
}

}  // namespace Zorv::Ng::Configuration
