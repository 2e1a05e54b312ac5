#include "framework/trace/LogTraceBase.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/TraceContext.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::Ng::LogTrace {

using Storage::CLineBuffer;
using Storage::IStorageInterface;

namespace {

// The time of a line whose local time cannot be computed (split so that no
// two question marks and a dash read as a trigraph).
constexpr const char* kUnknownTime = "????" "-??" "-??" " ??:??:??";

std::mutex gIdentityMutex;
SOutputIdentity* gIdentity = nullptr;  // guarded by gIdentityMutex; made on first use

SOutputIdentity& IdentityLocked() {
  if (gIdentity == nullptr) {
    // Never freed: outputs may name their files during process exit.
    gIdentity = new SOutputIdentity;
    std::string name = Platform::FileNameOf(Platform::ExecutablePath());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    gIdentity->applicationName = name.empty() ? "Unknown" : name;
  }
  return *gIdentity;
}

// The "date time [thread] " part of a line prefix, kept per thread and made
// again only when the second changes: converting to local time on every line
// would cost more than the rest of the line.
const std::string& TimeAndThreadPrefix() {
  struct SCache {
    Platform::IClock* clock = nullptr;
    int64_t second = -1;
    std::string text;
  };
  thread_local SCache cache;
  Platform::IClock& clock = Platform::Clock();
  int64_t second = clock.UnixTime();
  if (&clock == cache.clock && second == cache.second) return cache.text;
  Platform::SSystemTime time;
  for (;;) {
    // Read the local time within one second of the key, so the text belongs
    // to the second it is kept for.
    time = clock.LocalTime();
    const int64_t after = clock.UnixTime();
    if (after == second) break;
    second = after;
  }
  const uint32_t thread = Platform::CurrentThreadId();
  if (time.year == 0) {
    cache.text = Platform::Format("%s [%.5u] ", kUnknownTime, thread);
  } else {
    cache.text = Platform::Format("%04d-%02d-%02d %02d:%02d:%02d [%.5u] ", time.year, time.month, time.day, time.hour,
                                  time.minute, time.second, thread);
  }
  cache.clock = &clock;
  cache.second = second;
  return cache.text;
}

}  // namespace

void SetOutputIdentity(const SOutputIdentity& identity) {
  std::lock_guard lock(gIdentityMutex);
  IdentityLocked() = identity;
}

SOutputIdentity GetOutputIdentity() {
  std::lock_guard lock(gIdentityMutex);
  return IdentityLocked();
}

const char* OutputFileExtension(uint32_t kind) {
  switch (kind) {
    case IStorageInterface::Status: return ".status";
    case IStorageInterface::FunStatus: return ".funstatus";
    case IStorageInterface::Log: return ".log";
    case IStorageInterface::Trace: return ".trc";
    default: return ".unknown";
  }
}

bool ShowFileWindow(const std::string& path) { return Platform::OpenWithDesktop(path); }

namespace {
std::atomic<IStorageInterface*> gOutputStorage{nullptr};
}  // namespace

void SetOutputStorage(IStorageInterface* storage) { gOutputStorage.store(storage); }

IStorageInterface* GetOutputStorage() { return gOutputStorage.load(); }

CLogTraceBase::CLogTraceBase(EStorageType kind, std::atomic<bool>& switchFlag) : switch_(switchFlag), kind_(kind) {}

IStorageInterface* CLogTraceBase::StorageInUse() const {
  IStorageInterface* storage = storage_.load();
  return storage ? storage : gOutputStorage.load();
}

void CLogTraceBase::InitFileName() {
  const SOutputIdentity identity = GetOutputIdentity();
  fileName_.Set(Platform::Format("%s[%u]%s", identity.applicationName.c_str(), identity.instanceNumber,
                                 OutputFileExtension(kind_)));
  named_.store(true, std::memory_order_release);
}

void CLogTraceBase::ExitOutput() { named_.store(false, std::memory_order_release); }

void CLogTraceBase::Enable(bool on, bool alsoStorage) {
  switch_.store(on, std::memory_order_relaxed);
  if (!alsoStorage) return;
  if (IStorageInterface* storage = StorageInUse()) storage->SetLocalEnabled(kind_, true);
}

void CLogTraceBase::EnableLocalOutput(bool on) {
  if (IStorageInterface* storage = StorageInUse()) storage->SetLocalEnabled(kind_, on);
}

bool CLogTraceBase::IsLocalOutputEnabled() const {
  IStorageInterface* storage = StorageInUse();
  return storage && storage->IsLocalEnabled(kind_);
}

std::string CLogTraceBase::GetFilePath() const {
  std::string directory;
  if (IStorageInterface* storage = StorageInUse()) {
    CFrameworkLock lock;
    directory = storage->GetDirectory(kind_);
  }
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + fileName_.Get();
}

void CLogTraceBase::Write(const char* format, va_list args) {
  if (!named_.load(std::memory_order_acquire)) return;
  IStorageInterface* storage = StorageInUse();
  if (storage == nullptr) return;

  CLineBuffer* buffer = storage->AllocateBuffer(kInitialBufferSize);
  const size_t formatLength = std::strlen(format);
  while (buffer->Capacity() < formatLength) buffer->Resize(buffer->Capacity() * 2);

  // Kept per thread: its capacity stays, so a line costs no allocation here.
  thread_local std::string prefix;
  prefix = TimeAndThreadPrefix();
  std::string endOfLine;
  if (kind_ == IStorageInterface::Trace) {
    const CTraceContext& context = CTraceContext::GetInstance();
    prefix += context.LinePrefix();
    endOfLine = context.EndOfLine();
  }

  uint32_t length = 0;
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int result = std::vsnprintf(buffer->Data(), buffer->Capacity(), format, copy);
    va_end(copy);
    if (result >= 0 && static_cast<uint32_t>(result) < buffer->Capacity()) {
      length = static_cast<uint32_t>(result);
      break;
    }
    if (result >= 0) {
      uint32_t capacity = buffer->Capacity();
      while (capacity <= static_cast<uint32_t>(result)) capacity *= 2;
      buffer->Resize(capacity);
      continue;
    }
    // An argument could not be converted: the marker and the raw format.
    const size_t markerLength = std::strlen(kFormatErrorMarker);
    if (markerLength + formatLength + 1 <= buffer->Capacity()) {
      std::memcpy(buffer->Data(), kFormatErrorMarker, markerLength);
      std::memcpy(buffer->Data() + markerLength, format, formatLength + 1);
      length = static_cast<uint32_t>(markerLength + formatLength);
      break;
    }
    buffer->Resize(buffer->Capacity() * 2);
  }
  storage->Write(kind_, fileName_.Get(), IStorageInterface::DataType2, prefix, buffer, length + 1, endOfLine);
}

}  // namespace Zorv::Ng::LogTrace
