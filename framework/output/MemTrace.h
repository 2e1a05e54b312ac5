// The memory trace: the most recent trace lines kept in memory, whatever the
// trace switch and the trace file say, so that they can be written out after
// the fact.
//
// Every trace line (and the trace's copy of every log line) is offered here
// first (CTrace's memory-trace hook, installed while the memory trace is
// on). The configured level (configuration "Storage\Trace", value
// "MemTraceLevel"; none: off) decides what happens to it:
//   0  off: nothing is offered;
//   1  each line is formatted, nothing kept;
//   2, 3  each line is kept in a ring of the last 10000;
//   4, 5  kept, and every status message the local agent is sent first
//         dumps the ring (MemTraceDump).
// A dump hands the ring to the pool thread "Trace dumpthread", which appends
// it to the trace file's path with its ".trc" made "_dmp.trc"; a new ring
// takes its place. The client switches the local-agent connection off, so
// in the client lines may be kept but no dump is ever written.
//
// Threads: lines are offered from every tracing thread. The memory trace's
// own lock (a leaf lock: nothing is traced or locked while it is held)
// guards the current ring, the format buffer, the list of rings waiting for
// the dump thread and its running flag; the dump thread writes the file
// outside it. The configuration's fields are atomic, changed by the push
// service.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "framework/config/PushService.h"
#include "platform/Mutex.h"

namespace Zorv::Ng::LogTrace::MemTrace {

namespace _Private {

// The level and the buffer rule, loaded from the configuration once it is
// ready and kept up to date by pushed changes.
class CConfig final : public Configuration::IPushService {
 public:
  // Loads the configuration when it is not loaded yet and the store is
  // ready.
  static CConfig& GetInstance();

  static constexpr const char* kKeyPath = "Storage\\Trace";
  static constexpr const char* kLevelName = "MemTraceLevel";
  static constexpr const char* kDynamicName = "MemTraceUseDynamicBufferOnly";
  static constexpr int32_t kMaxLevel = 5;

  // Tests build their own: `store` (null: the process-wide one) is read,
  // and `installHook` says whether the level drives CTrace's hook.
  explicit CConfig(Configuration::CConfigurationStore* store = nullptr, bool installHook = true);
  ~CConfig();

  bool IsLoaded() const { return loaded_.load(); }
  void Load();
  bool IsEnabled() const { return level_.load() != 0; }
  bool IsStoring() const { return level_.load() > 1; }
  bool IsDumpOnStatus() const { return level_.load() >= 4; }
  bool UseDynamicBufferOnly() const { return dynamicOnly_.load(); }
  int32_t GetLevel() const { return level_.load(); }

  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const Configuration::CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t) override {}

 private:
  void SetLevelFrom(const Configuration::CConfigurationValue& value);
  void SetDynamicFrom(const Configuration::CConfigurationValue& value);
  void SetLevel(int32_t level);

  Configuration::CConfigurationStore* const store_;
  const bool installHook_;
  std::atomic<bool> loaded_{false};
  std::atomic<int32_t> level_{0};
  std::atomic<bool> dynamicOnly_{false};
};

// A ring of the most recent lines.
class CTraceArray {
 public:
  static constexpr uint32_t kCapacity = 10000;
  // Texts shorter than this live in the entry itself.
  static constexpr uint32_t kInlineSize = 300;

  struct SEntry {
    char inlineText[kInlineSize];
    char* heapText = nullptr;
    uint32_t heapSize = 0;
    int64_t time = 0;  // seconds since 1970
    uint32_t length = 0;
    const char* Text() const { return heapText ? heapText : inlineText; }
  };

  CTraceArray();
  ~CTraceArray();
  CTraceArray(const CTraceArray&) = delete;
  CTraceArray& operator=(const CTraceArray&) = delete;

  // Keeps the text (the oldest line goes when the ring is full), stamped
  // with `time`. With `dynamicOnly` every entry uses a heap block of at
  // least kInlineSize bytes. False when memory ran out (the line is lost).
  bool Add(std::string_view text, int64_t time, bool dynamicOnly);
  // Entry i counted from the oldest.
  const SEntry& GetItem(uint32_t i) const;
  uint32_t GetCount() const { return count_; }
  bool IsContiguous() const { return contiguous_; }

 private:
  std::unique_ptr<SEntry[]> entries_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  bool contiguous_ = true;
};

}  // namespace _Private

class CMemTrace {
 public:
  static CMemTrace& GetInstance();

  // At most this many rings wait for the dump thread besides the current one.
  static constexpr size_t kMaxWaitingArrays = 5;
  static constexpr uint32_t kFormatStep = 2000;

  // Tests build their own: `config` (null: the process-wide one).
  explicit CMemTrace(_Private::CConfig* config = nullptr);
  ~CMemTrace();
  CMemTrace(const CMemTrace&) = delete;
  CMemTrace& operator=(const CMemTrace&) = delete;

  void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Hands the current ring to the dump thread and starts a new one.
  void Dump();

  // The dump file for a trace file: the file name's ".trc" becomes
  // "_dmp.trc" (a name without it gets "_dmp.trc" added); folders keep
  // their names.
  static std::string DumpPathFor(const std::string& tracePath);
  // The dump file's path; the trace file's by default. For tests.
  void SetDumpPathForTest(const std::string& path);

  // For tests: the lines kept in the current ring, oldest first, and
  // whether the dump thread is still at work.
  std::deque<std::string> CurrentLines();
  bool IsDumpThreadRunning();

 private:
  static void DumpThread(void* self);
  void RunDumps();
  static bool WriteArray(const std::string& path, const _Private::CTraceArray& array);

  _Private::CConfig* const config_;
  Platform::CMutex lock_;
  // Guarded by lock_.
  std::unique_ptr<_Private::CTraceArray> current_;
  std::deque<std::unique_ptr<_Private::CTraceArray>> waiting_;
  bool dumpThreadRunning_ = false;
  std::string formatBuffer_;
  std::string dumpPathOverride_;
};

// CTrace's hook: the line goes to the memory trace when it is enabled.
void MemTraceOffer(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Dumps the process-wide memory trace.
void MemTraceDump();

}  // namespace Zorv::Ng::LogTrace::MemTrace
