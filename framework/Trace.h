// The trace: the framework's diagnostic text output.
//
// A traced method opens a scope and writes lines that begin with its
// qualified name, " - " and the message:
//
//   void CQueue::Post(...) {
//     ZORV_TRACE_SCOPE();
//     if (!slot) ZORV_TRACE("CQueue::Post - no free slot (%u in use)", used);
//   }
//
// Every trace call of the system passes application part 1 and activity 0,
// and every scope an indentation of 2 blanks; the macros below do that. Text
// that comes from outside (server texts, user input, file names) is never a
// format: write it with ZORV_TRACE("CClass::Method - name %s", name) or
// ZORV_TRACE_TEXT. No password, key or session secret is ever traced.
//
// Lines are dropped until the framework start has named the output
// (CLogTraceFacade::Init); the trace can be switched off at any time, and a
// line costs only a flag test then.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "framework/LogTraceFacade.h"
#include "framework/TraceContext.h"

namespace Zorv::Ng::LogTrace {

class CTrace {
 public:
  static CTrace& GetInstance();

  // The program-wide entry of all tracing: a printf-style line, written when
  // the trace is on and (part, activity) is selected.
  static void Trace(CTrace& trace, uint32_t applicationPart, uintptr_t activity, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // The same without the application-part check.
  void TraceUnfiltered(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceUnfilteredV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  bool IsEnabled(uint32_t applicationPart, uintptr_t activity) const;
  bool IsOn() const;

  // Lines written since the calling thread opened its outermost scope.
  uint32_t LineCounter() const { return lineCounter_.load(std::memory_order_relaxed); }
  void ResetLineCounter() { lineCounter_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> lineCounter_{0};
};

// A stack object that indents the trace for the lines written inside it.
class CTraceScope {
 public:
  CTraceScope(uint32_t applicationPart, uintptr_t activity, bool active, uint32_t units);
  // Always indents, without checking the trace switch.
  explicit CTraceScope(uint32_t units);
  ~CTraceScope();
  CTraceScope(const CTraceScope&) = delete;
  CTraceScope& operator=(const CTraceScope&) = delete;

 private:
  bool active_;
};

}  // namespace Zorv::Ng::LogTrace

// Application part and activity of every trace call in this system.
#define ZORV_TRACE_PART 1u
#define ZORV_TRACE_ACTIVITY 0u
#define ZORV_TRACE_INDENT 2u

#define ZORV_TRACE(...)                                                                       \
  ::Zorv::Ng::LogTrace::CTrace::Trace(::Zorv::Ng::LogTrace::CTrace::GetInstance(), ZORV_TRACE_PART, \
                                      ZORV_TRACE_ACTIVITY, __VA_ARGS__)
#define ZORV_TRACE_TEXT(text) ZORV_TRACE("%s", (text))
#define ZORV_TRACE_IS_ON() \
  (::Zorv::Ng::LogTrace::CTrace::GetInstance().IsEnabled(ZORV_TRACE_PART, ZORV_TRACE_ACTIVITY))

#define ZORV_TRACE_CONCAT_INNER(a, b) a##b
#define ZORV_TRACE_CONCAT(a, b) ZORV_TRACE_CONCAT_INNER(a, b)
#define ZORV_TRACE_SCOPE()                                                                 \
  ::Zorv::Ng::LogTrace::CTraceScope ZORV_TRACE_CONCAT(zorvTraceScope, __LINE__)(          \
      ZORV_TRACE_PART, ZORV_TRACE_ACTIVITY, true, ZORV_TRACE_INDENT)

#define ZORV_LOG(...) ::Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log(__VA_ARGS__)
#define ZORV_LOG_TEXT(text) ::Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().LogText(text)
