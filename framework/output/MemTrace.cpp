/*
 * Keeps the latest trace lines in a memory ring and appends them to a dump file on request. Lines
 * arrive through MemTraceOffer, the hook that the configuration installs while the level is not
 * zero, and AddV formats them into the current ring. Dump moves that ring to a waiting list and
 * starts a pool thread, which writes the waiting rings oldest first and ends when the list is
 * empty. One lock guards the current ring, the list, the format buffer and the running flag; it is
 * not held while a file is written.
 */
#include "framework/output/MemTrace.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileTime.h"
#include "platform/Text.h"

namespace Zorv::Ng::LogTrace::MemTrace {

using Configuration::CConfigurationStore;
using Configuration::CConfigurationValue;
using Configuration::CPushService;

namespace _Private {

namespace {

constexpr const char* kLevelInvalidText = "Value of configuration key 'Storage\\Trace\\MemTraceLevel' is not valid";
constexpr const char* kLevelTypeText =
    "Configuration key 'Storage\\Trace\\MemTraceLevel' is not of type DWORD and therefore ignored";
constexpr const char* kDynamicTypeText =
    "Configuration key 'Storage\\Trace\\MemTraceUseDynamicBufferOnly' is not of type DWORD and therefore ignored";

}  // namespace

CConfig& CConfig::GetInstance() {
  // Never destroyed: tracing threads may still offer lines while the
  // process ends.
  static CConfig* const config = new CConfig;
  // Tried again on each call until the store is ready, so an early caller gets the object with its
  // initial settings.
  if (!config->IsLoaded() && CConfigurationStore::GetInstance().IsReady()) config->Load();
  return *config;
}

CConfig::CConfig(CConfigurationStore* store, bool installHook) : store_(store), installHook_(installHook) {}

CConfig::~CConfig() {
  // The push service was given a pointer to this object, so both registrations must go before it
  // does. The hook needs removing only at a level other than zero, since SetLevel(0) has already
  // taken it out.
  if (loaded_.load()) CPushService::GetInstance().UnregisterAll(reinterpret_cast<uintptr_t>(this));
  if (installHook_ && level_.load() != 0) CTrace::SetMemoryTraceHook(nullptr);
}

// The level is stored before the hook goes in, so a line arriving through the new hook already
// meets the new level. Level 0 removes the hook. An object made without installHook leaves the
// process-wide hook alone.
void CConfig::SetLevel(int32_t level) {
  level_.store(level);
  if (installHook_) CTrace::SetMemoryTraceHook(level != 0 ? &MemTraceOffer : nullptr);
}

// A value of the wrong type is ignored and the level stays as it was, while a number outside 0 to
// kMaxLevel, such as -1, switches memory tracing off.
void CConfig::SetLevelFrom(const CConfigurationValue& value) {
  if (value.GetType() != CConfigurationValue::kTypeInt) {
    CLogTraceFacade::GetInstance().LogText(kLevelTypeText);
    return;
  }
  const int32_t level = value.GetInt();
  if (level < 0 || level > kMaxLevel) {
    CLogTraceFacade::GetInstance().LogText(kLevelInvalidText);
    SetLevel(0);
    return;
  }
  SetLevel(level);
}

void CConfig::SetDynamicFrom(const CConfigurationValue& value) {
  if (value.GetType() != CConfigurationValue::kTypeInt) {
    CLogTraceFacade::GetInstance().LogText(kDynamicTypeText);
    return;
  }
  dynamicOnly_.store(value.GetInt() != 0);
}

void CConfig::Load() {
  // One load, also when two threads ask at once.
  if (loaded_.exchange(true)) return;
  CConfigurationStore& store = store_ ? *store_ : CConfigurationStore::GetInstance();
  // The object's address marks both registrations, so the destructor can withdraw them with one
  // call.
  const uintptr_t reference = reinterpret_cast<uintptr_t>(this);
  CConfigurationValue value;
  if (store.GetValue(kKeyPath, kLevelName, value)) SetLevelFrom(value);
  CPushService::GetInstance().Register(kKeyPath, kLevelName, this, reference);
  if (store.GetValue(kKeyPath, kDynamicName, value)) SetDynamicFrom(value);
  CPushService::GetInstance().Register(kKeyPath, kDynamicName, this, reference);
}

// Applies a change of either setting while the program runs. A deleted value means level 0 or, for
// the other setting, false; names are compared without regard to case.
void CConfig::OnValueChanged(uintptr_t, const std::string&, const std::string& valueName,
                             const CConfigurationValue& value, bool deleted) {
  if (Platform::EqualsNoCase(valueName, kLevelName)) {
    if (deleted) {
      SetLevel(0);
    } else {
      SetLevelFrom(value);
    }
  } else if (Platform::EqualsNoCase(valueName, kDynamicName)) {
    if (deleted) {
      dynamicOnly_.store(false);
    } else {
      SetDynamicFrom(value);
    }
  } else {
    CLogTraceFacade::GetInstance().Log("Invalid configuration change received (%s)", valueName.c_str());
  }
}

// ---- the ring ----

CTraceArray::CTraceArray() : entries_(new SEntry[kCapacity]()) {}

CTraceArray::~CTraceArray() {
  for (uint32_t i = 0; i < kCapacity; ++i) delete[] entries_[i].heapText;
}

// Writes the line into the slot at next_, which in a full ring is the oldest line. The text goes
// to the heap when dynamicOnly is set or when it does not fit the inline buffer with its
// terminator. Returns false when memory runs out.
bool CTraceArray::Add(std::string_view text, int64_t time, bool dynamicOnly) {
  SEntry& entry = entries_[next_];
  const uint32_t n = uint32_t(text.size()) + 1;
  // Frees the old block before asking for the new one, so the old text is lost even if that fails.
  // Pointer and size are then null and 0, which keeps later deletes harmless.
  auto replaceHeap = [&entry](uint32_t size) {
    delete[] entry.heapText;
    entry.heapText = new (std::nothrow) char[size];
    entry.heapSize = entry.heapText ? size : 0;
    return entry.heapText != nullptr;
  };
  bool stored = true;
  if (dynamicOnly) {
    // An unused slot has size 0 and gets its first block here, at least kInlineSize long. The
    // second case shrinks a block that a long line left behind, so that rare long lines do not
    // hold memory for good.
    if (n >= entry.heapSize) {
      stored = replaceHeap(std::max(n, kInlineSize));
    } else if (n < kInlineSize && entry.heapSize > kInlineSize) {
      stored = replaceHeap(kInlineSize);
    }
    if (stored) std::memcpy(entry.heapText, text.data(), text.size());
    if (stored) entry.heapText[text.size()] = '\0';
  } else if (n < kInlineSize) {
    // Gives back the block that an earlier line left in this slot.
    delete[] entry.heapText;
    entry.heapText = nullptr;
    entry.heapSize = 0;
    std::memcpy(entry.inlineText, text.data(), text.size());
    entry.inlineText[text.size()] = '\0';
  } else {
    if (!entry.heapText || entry.heapSize <= n) stored = replaceHeap(n);
    if (stored) std::memcpy(entry.heapText, text.data(), text.size());
    if (stored) entry.heapText[text.size()] = '\0';
  }
  // The slot is emptied and next_ does not move, so the next line tries the same slot again.
  if (!stored) {
    entry.inlineText[0] = '\0';
    entry.length = 0;
    return false;
  }
  entry.time = time;
  entry.length = uint32_t(text.size());

  // The line is kept only now; a full ring has just lost its oldest line.
  if (count_ == kCapacity) {
    contiguous_ = false;
  } else {
    ++count_;
  }
  next_ = next_ + 1 == kCapacity ? 0 : next_ + 1;
  return true;
}

// Index 0 is the oldest line and i must be below the count. Until a line is overwritten the order
// is that of the slots. Afterwards the oldest stands at next_: three lines after the ring has
// filled up, next_ is 3 and GetItem(0) is the fourth line ever added.
const CTraceArray::SEntry& CTraceArray::GetItem(uint32_t i) const {
  if (contiguous_) return entries_[i];
  return entries_[(next_ + i) % kCapacity];
}

}  // namespace _Private

using _Private::CConfig;
using _Private::CTraceArray;

namespace {

constexpr const char* kDumpSuffix = "_dmp.trc";
constexpr std::string_view kTraceExtension = ".trc";
// States the limit as fixed text, so it has to change together with kMaxWaitingArrays, which Dump
// checks.
constexpr const char* kThrownAwayText = "MemTraceArray thrown away because 5 arrays are already on the queue";
constexpr const char* kDumpFailedText = "Something went wrong while writing a trace dump";

// A box of stars 41 characters wide around the notice.
constexpr std::string_view kBanner =
    "*****************************************\r\n"
    "*                                       *\r\n"
    "*         file is not contiguous        *\r\n"
    "*                                       *\r\n"
    "*****************************************\r\n";

}  // namespace

CMemTrace& CMemTrace::GetInstance() {
  // Never destroyed, like its configuration.
  static CMemTrace* const memTrace = new CMemTrace;
  return *memTrace;
}

// Without a config of its own the object uses the process-wide one. If the ring cannot be
// allocated, current_ stays null and AddV tries again with the next stored line.
CMemTrace::CMemTrace(CConfig* config) : config_(config), current_(new (std::nothrow) CTraceArray) {
  formatBuffer_.resize(kFormatStep);
}

CMemTrace::~CMemTrace() {
  // The dump thread works on this object until it has emptied the list.
  while (IsDumpThreadRunning()) Platform::SleepMs(1);
}

void CMemTrace::Add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AddV(format, args);
  va_end(args);
}

// Settings and time are taken before the lock, so lines of two threads can stand in the ring with
// times slightly out of order. The text is formatted even when the level does not store it.
void CMemTrace::AddV(const char* format, va_list args) {
  CConfig& config = config_ ? *config_ : CConfig::GetInstance();
  const bool storing = config.IsStoring();
  const bool dynamicOnly = config.UseDynamicBufferOnly();
  const int64_t now = Platform::Clock().UnixTime();

  std::lock_guard<Platform::CMutex> hold(lock_);
  int length = 0;
  for (;;) {
    va_list copy;
    // vsnprintf uses up its argument list, so each attempt needs a fresh copy.
    va_copy(copy, args);
    length = std::vsnprintf(formatBuffer_.data(), formatBuffer_.size(), format, copy);
    va_end(copy);
    if (length < 0) return;  // the format itself is broken
    // The length excludes the terminator, so a length equal to the buffer size was cut off. At
    // exactly kFormatStep characters the buffer grows to two steps, which leaves room for the
    // terminator.
    if (size_t(length) < formatBuffer_.size()) break;
    // Grown in whole steps, to the size the text needs.
    formatBuffer_.resize((size_t(length) / kFormatStep + 1) * kFormatStep);
  }
  if (!storing) return;
  if (!current_) current_.reset(new (std::nothrow) CTraceArray);
  if (current_) current_->Add(std::string_view(formatBuffer_.data(), size_t(length)), now, dynamicOnly);
}

// When the waiting list is full, the current ring is discarded and the waiting ones are kept.
// Either way tracing goes on in a new ring. Logging and starting the thread happen after the lock
// is released, so they do not hold up threads that add lines.
void CMemTrace::Dump() {
  bool thrownAway = false;
  bool startThread = false;
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    if (waiting_.size() >= kMaxWaitingArrays) {
      thrownAway = true;
      current_.reset();
    } else if (current_) {
      waiting_.push_back(std::move(current_));
    }
    current_.reset(new (std::nothrow) CTraceArray);
    // The flag is set under the lock, before the thread exists, so two dumps at once start only
    // one thread. A thread already running finds the new array by itself.
    if (!dumpThreadRunning_ && !waiting_.empty()) {
      dumpThreadRunning_ = true;
      startThread = true;
    }
  }
  if (thrownAway) CLogTraceFacade::GetInstance().LogText(kThrownAwayText);
  if (startThread && !CFrameworkThreadPool::GetInstance().StartThread(&CMemTrace::DumpThread, this, "Trace dumpthread")) {
    // No thread took the dump: the next dump tries again with the arrays
    // still waiting, instead of believing a writer is on its way.
    std::lock_guard<Platform::CMutex> hold(lock_);
    dumpThreadRunning_ = false;
  }
}

// Puts the suffix in place of a ".trc" ending in any case: "logs/app.trc" gives
// "logs/app_dmp.trc". Another ending stays, so "app.log" gives "app.log_dmp.trc".
std::string CMemTrace::DumpPathFor(const std::string& tracePath) {
  const size_t slash = tracePath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string path = tracePath;
  const size_t nameLength = path.size() - nameStart;
  if (nameLength >= kTraceExtension.size() &&
      Platform::EqualsNoCase(std::string_view(path).substr(path.size() - kTraceExtension.size()), kTraceExtension)) {
    path.resize(path.size() - kTraceExtension.size());
  }
  return path + kDumpSuffix;
}

void CMemTrace::SetDumpPathForTest(const std::string& path) {
  std::lock_guard<Platform::CMutex> hold(lock_);
  dumpPathOverride_ = path;
}

void CMemTrace::DumpThread(void* self) { static_cast<CMemTrace*>(self)->RunDumps(); }

// The path is settled once for the whole run. The framework lock is taken before lock_, and both
// are free again before any writing starts.
void CMemTrace::RunDumps() {
  std::string path;
  {
    CFrameworkLock lock;
    {
      std::lock_guard<Platform::CMutex> hold(lock_);
      path = dumpPathOverride_;
    }
    if (path.empty()) path = DumpPathFor(CLogTraceFacade::GetInstance().GetTrace().GetFilePath());
  }
  for (;;) {
    std::unique_ptr<CTraceArray> array;
    {
      std::lock_guard<Platform::CMutex> hold(lock_);
      // The empty list is seen and the flag cleared under one lock. An array added by Dump is
      // therefore either taken by this thread or finds the flag down and starts a new one.
      if (waiting_.empty()) {
        dumpThreadRunning_ = false;
        return;
      }
      array = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // A failed array is not tried again; the loop goes on with the next.
    if (!WriteArray(path, *array)) CLogTraceFacade::GetInstance().LogText(kDumpFailedText);
  }
}

// Appends, so successive dumps follow one another in the file. The banner is written only when the
// ring has lost its oldest lines. After a failure, what was already written stays in the file.
bool CMemTrace::WriteArray(const std::string& path, const CTraceArray& array) {
  // The dump goes out at the pool thread's own priority: an idle priority
  // could not be undone, and the thread serves other jobs afterwards.
  Platform::CFile file;
  if (!file.Open(path, Platform::CFile::EMode::Append)) return false;
  if (!array.IsContiguous() && !file.Write(kBanner)) return false;
  for (uint32_t i = 0; i < array.GetCount(); ++i) {
    const CTraceArray::SEntry& entry = array.GetItem(i);
    std::string line = Platform::FormatLocalTime(entry.time, "%Y-%m-%d %H:%M:%S ");
    line.append(entry.Text(), entry.length);
    line += "\r\n";
    if (!file.Write(line)) return false;
  }
  return true;
}

// Copies the lines, oldest first, so the caller can read them without the lock. Lines already
// handed to a dump are not included.
std::deque<std::string> CMemTrace::CurrentLines() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  std::deque<std::string> lines;
  if (!current_) return lines;
  for (uint32_t i = 0; i < current_->GetCount(); ++i) {
    const CTraceArray::SEntry& entry = current_->GetItem(i);
    lines.emplace_back(entry.Text(), entry.length);
  }
  return lines;
}

bool CMemTrace::IsDumpThreadRunning() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  return dumpThreadRunning_;
}

void MemTraceOffer(const char* format, va_list args) {
  if (CConfig::GetInstance().IsEnabled()) CMemTrace::GetInstance().AddV(format, args);
}

// Does not look at the level: an empty ring is queued as well, and its dump opens the file but
// adds no lines.
void MemTraceDump() { CMemTrace::GetInstance().Dump(); }

}  // namespace Zorv::Ng::LogTrace::MemTrace
