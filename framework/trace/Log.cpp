/*
 * Formats one printf-style line into the log and then into the trace; with the log off, neither
 * gets it.
 */
#include "framework/trace/Log.h"

#include "framework/trace/Trace.h"

namespace Zorv::Ng::LogTrace {

CLog& CLog::GetInstance() {
  static CLog log;
  return log;
}

CLog::CLog() : CLogTraceBase(Storage::IStorageInterface::Log, sSwitch_), trace_(CTrace::GetInstance()) {}

void CLog::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(format, args);
  va_end(args);
}

void CLog::LogV(const char* format, va_list args) {
  if (!IsEnabled()) return;
  // The arguments are needed twice: the log works from a copy, leaving the original list for the
  // trace.
  va_list copy;
  va_copy(copy, args);
  Write(format, copy);
  va_end(copy);
  trace_.TraceUnfilteredV(format, args);
}

bool CLog::ShowOutputFile() { return ShowFileWindow(GetFilePath()); }

}  // namespace Zorv::Ng::LogTrace
