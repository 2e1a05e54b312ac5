// The log: the framework's output for operational messages, written to
// "<application>[<instance>].log". Every log line is also copied to the
// trace (with the trace's indentation) when the trace is on.
//
// Framework code writes through the macros of Trace.h (ZORV_LOG,
// ZORV_LOG_TEXT) or CLogTraceFacade::Log; text from outside never goes in as
// a format. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdarg>

#include "framework/trace/LogTraceBase.h"

namespace Zorv::Ng::LogTrace {

class CTrace;

class CLog final : public CLogTraceBase {
 public:
  static CLog& GetInstance();

  // When the log is on, writes the line to the log and hands the same line
  // to the trace (CTrace::TraceUnfiltered).
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Opens the log file for the user.
  bool ShowOutputFile();

 private:
  CLog();

  static inline std::atomic<bool> sSwitch_{true};
  CTrace& trace_;
};

}  // namespace Zorv::Ng::LogTrace
