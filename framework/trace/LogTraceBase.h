// The common part of the framework's two text outputs, the log (Log.h) and
// the trace (Trace.h): the output's switch, its file name and the writing of
// one line.
//
// A line is formatted into a buffer lent by the output storage (Storage.h),
// gets a prefix with the local time and the calling thread's id (and, for
// the trace, the thread's indentation), and is handed to the storage under
// the output's kind:
//
//   2024-05-01 12:00:00 [04711]   CQueue::Post - no free slot (3 in use)
//
// Nothing is written until the output is named (InitFileName, done by the
// facade's Init): its file is "<application>[<instance>].log" or ".trc" in
// the folder the storage gives its kind.
//
// Write runs on any thread at once: each call has its own buffer and the
// storage and its writers take their own locks. The switch and the name are
// atomic.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "framework/trace/SharedText.h"
#include "framework/trace/StorageInterface.h"

namespace Zorv::Ng::LogTrace {

// Who the program is, as the output files and the status messages name it.
// The framework start sets it; until then the application name is the
// executable's file name without its extension, the instance number 0.
struct SOutputIdentity {
  std::string applicationName;
  uint32_t instanceNumber = 0;
  std::string versionText;
};
void SetOutputIdentity(const SOutputIdentity& identity);
SOutputIdentity GetOutputIdentity();

class CLogTraceBase {
 public:
  using EStorageType = Storage::IStorageInterface::EStorageType;

  // The buffer a line starts with; it grows for longer lines.
  static constexpr uint32_t kInitialBufferSize = 1024;
  // What a line becomes when an argument cannot be converted, followed by
  // the format itself, unformatted.
  static constexpr const char* kFormatErrorMarker =
      "- ### UNICODE FORMAT ERROR. CHECK IF ALL %%s ARE OF TYPE TCHAR ### -";

  virtual ~CLogTraceBase() = default;
  CLogTraceBase(const CLogTraceBase&) = delete;
  CLogTraceBase& operator=(const CLogTraceBase&) = delete;

  // The output's switch.
  virtual bool IsEnabled() const { return switch_.load(std::memory_order_relaxed); }

  // Names the file from the output identity; lines are written from now on.
  void InitFileName();
  // Writes one line; lost while the output is not named.
  void Write(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Sets the switch; with `alsoStorage` the storage's local output of this
  // kind is switched on too, whatever `on` is.
  void Enable(bool on, bool alsoStorage);
  void EnableLocalOutput(bool on);
  bool IsLocalOutputEnabled() const;
  // The storage's directory of this kind joined with the file name.
  std::string GetFilePath() const;
  // Stops writing: the output is no longer named.
  void ExitOutput();

  bool IsNamed() const { return named_.load(std::memory_order_acquire); }
  const std::string& GetFileName() const { return fileName_.Get(); }
  EStorageType GetKind() const { return kind_; }

  // The storage lines go to; null: the process-wide one. For tests.
  void SetStorage(Storage::IStorageInterface* storage) { storage_.store(storage); }

 protected:
  // `switchFlag` is the output's switch, on at construction.
  CLogTraceBase(EStorageType kind, std::atomic<bool>& switchFlag);

 private:
  std::atomic<bool>& switch_;
  const EStorageType kind_;
  // The storage in use; null when there is none yet.
  Storage::IStorageInterface* StorageInUse() const;

  std::atomic<Storage::IStorageInterface*> storage_{nullptr};  // null: GetOutputStorage()
  std::atomic<bool> named_{false};
  CSharedText fileName_{"Unknown"};
};

// The storage the outputs hand their lines to when none of their own is set
// (CLogTraceBase::SetStorage). The process-wide output storage installs
// itself here when it is made; until then lines are dropped, as they would
// be anyway before the storage starts.
void SetOutputStorage(Storage::IStorageInterface* storage);
Storage::IStorageInterface* GetOutputStorage();

// The extension of an output kind's files: ".status", ".funstatus", ".log",
// ".trc", else ".unknown".
const char* OutputFileExtension(uint32_t kind);

// Shows a file to the user: opens it with the desktop's application for it.
bool ShowFileWindow(const std::string& path);

}  // namespace Zorv::Ng::LogTrace
