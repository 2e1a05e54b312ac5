/*
 * Passes the framework's calls on to the log and the trace, to which the constructor binds
 * references. Log and Trace test their switch before they touch the variable arguments.
 */
#include "framework/trace/LogTraceFacade.h"

#include <cstdarg>

#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceContext.h"

namespace Zorv::Ng::LogTrace {

CLogTraceFacade& CLogTraceFacade::GetInstance() {
  static CLogTraceFacade facade;
  return facade;
}

// Fetching the trace here completes its construction before the facade's, so at program end it is
// destroyed after the facade.
CLogTraceFacade::CLogTraceFacade() : log_(CLog::GetInstance()), trace_(CTrace::GetInstance()) {}

CTraceContext& CLogTraceFacade::GetTraceContext() { return CTraceContext::GetInstance(); }

void CLogTraceFacade::Init() {
  trace_.InitFileName();
  log_.InitFileName();
  // Clears just the context of the thread that runs Init.
  CTraceContext::GetInstance().Clear();
}

void CLogTraceFacade::Start() { trace_.StartActivities(); }

void CLogTraceFacade::Exit() {
  trace_.StopActivities();
  trace_.ExitOutput();
}

void CLogTraceFacade::Log(const char* format, ...) {
  if (!log_.IsEnabled()) return;
  va_list args;
  va_start(args, format);
  log_.LogV(format, args);
  va_end(args);
}

void CLogTraceFacade::Trace(const char* format, ...) {
  if (!trace_.IsOn()) return;
  va_list args;
  va_start(args, format);
  trace_.TraceUnfilteredV(format, args);
  va_end(args);
}

}  // namespace Zorv::Ng::LogTrace
