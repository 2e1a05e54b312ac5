// The trace: the framework's diagnostic text output, "<application>[<n>].trc".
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
// A line is written when the trace switch is on and its application part (1
// to 4) is switched on, or its (part, activity) pair is in the configured
// activity set ("storage\trace\activities\..."). Before any of these checks
// each line is offered to the memory trace, when one is installed. Lines are
// dropped until the framework start has named the output (CLogTraceFacade::
// Init). While the trace is off and no memory trace is installed a trace
// call costs two flag tests.
//
// Trace calls come from every thread. The indentation is the calling
// thread's own (TraceContext.h); the switch, the line counter, the
// application-part flags are atomic and the activity set has its own lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "framework/trace/LogTraceBase.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/TraceContext.h"
#include "framework/trace/TraceScope.h"
#include "platform/Mutex.h"

namespace Zorv::Ng::LogTrace {

class CTrace final : public CLogTraceBase {
 public:
  static constexpr uint32_t kApplicationParts = 4;

  static CTrace& GetInstance();

  // The program-wide entry of all tracing: a printf-style line, written when
  // the trace is on and (part, activity) is selected.
  static void Trace(CTrace& trace, uint32_t applicationPart, uintptr_t activity, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void TraceV(uint32_t applicationPart, uintptr_t activity, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  // The same without the selection (the log's copies, the facade's lines).
  void TraceUnfiltered(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceUnfilteredV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // False while the switch is off.
  bool IsEnabled(uint32_t applicationPart, uintptr_t activity) const;
  bool IsEnabled() const override { return IsOn(); }
  bool IsOn() const { return sSwitch_.load(std::memory_order_relaxed); }
  // The trace's application parts 1 to 4 each have a switch; other part
  // numbers have none (false, and setting changes nothing).
  bool IsApplicationPartEnabled(uint32_t applicationPart) const;
  void SetApplicationPartEnabled(uint32_t applicationPart, bool enabled);
  bool IsActivitySelected(uint32_t applicationPart, uintptr_t activity) const;

  // Load the activity settings once and follow their changes; stop
  // following. Called by the facade's Start and Exit.
  void StartActivities();
  void StopActivities();

  // Lines written since the outermost trace scope of a thread opened.
  uint32_t LineCounter() const { return lineCounter_.load(std::memory_order_relaxed); }
  void ResetLineCounter() { lineCounter_.store(0, std::memory_order_relaxed); }

  bool ShowOutputFile();

  // The memory trace's entry: every line is offered to it first, formatted
  // or not, whether the trace is on or off. Install it only while the memory
  // trace is enabled (a trace call then always costs the offer); null
  // removes it.
  using MemoryTraceHook = void (*)(const char* format, va_list args);
  static void SetMemoryTraceHook(MemoryTraceHook hook) { sMemoryTraceHook_.store(hook); }

  // Whether a trace call has anything to do: the macros test this inline.
  static bool IsActive() {
    return sSwitch_.load(std::memory_order_relaxed) || sMemoryTraceHook_.load(std::memory_order_relaxed) != nullptr;
  }
  static bool IsSwitchOn() { return sSwitch_.load(std::memory_order_relaxed); }

 private:
  class CPrivate;
  friend class CPrivate;
  CTrace();
  ~CTrace() override;

  void Offer(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  bool IsSelected(uint32_t applicationPart, uintptr_t activity) const;
  void AddActivity(uint32_t applicationPart, uintptr_t activity);
  void RemoveActivity(uint32_t applicationPart, uintptr_t activity);

  static inline std::atomic<bool> sSwitch_{true};
  static inline std::atomic<MemoryTraceHook> sMemoryTraceHook_{nullptr};

  std::atomic<uint32_t> lineCounter_{0};
  std::atomic<bool> activitiesLoaded_{false};
  std::atomic<bool> partEnabled_[kApplicationParts] = {true, true, true, true};
  mutable Platform::CMutex activityLock_;                   // guards activities_
  std::set<std::pair<uint32_t, uintptr_t>> activities_;     // (part, activity)
  std::unique_ptr<CPrivate> private_;
};

// A scope costs a flag test while the trace is off.
inline CTraceScope::CTraceScope(uint32_t applicationPart, uintptr_t activity, bool active, uint32_t units)
    : active_(active && CTrace::IsSwitchOn() && CTrace::GetInstance().IsEnabled(applicationPart, activity)) {
  if (active_) CTraceContext::GetInstance().Indent(units);
}

inline CTraceScope::CTraceScope(uint32_t units) : active_(true) { CTraceContext::GetInstance().Indent(units); }

inline CTraceScope::~CTraceScope() {
  if (active_) CTraceContext::GetInstance().Unindent();
}

}  // namespace Zorv::Ng::LogTrace

// Application part and activity of every trace call in this system.
#define ZORV_TRACE_PART 1u
#define ZORV_TRACE_ACTIVITY 0u
#define ZORV_TRACE_INDENT 2u

#define ZORV_TRACE(...)                                                                            \
  (::Zorv::Ng::LogTrace::CTrace::IsActive()                                                        \
       ? ::Zorv::Ng::LogTrace::CTrace::Trace(::Zorv::Ng::LogTrace::CTrace::GetInstance(), ZORV_TRACE_PART, \
                                             ZORV_TRACE_ACTIVITY, __VA_ARGS__)                     \
       : void())
#define ZORV_TRACE_TEXT(text) ZORV_TRACE("%s", (text))
#define ZORV_TRACE_IS_ON()                   \
  (::Zorv::Ng::LogTrace::CTrace::IsSwitchOn() && \
   ::Zorv::Ng::LogTrace::CTrace::GetInstance().IsEnabled(ZORV_TRACE_PART, ZORV_TRACE_ACTIVITY))

#define ZORV_TRACE_CONCAT_INNER(a, b) a##b
#define ZORV_TRACE_CONCAT(a, b) ZORV_TRACE_CONCAT_INNER(a, b)
#define ZORV_TRACE_SCOPE()                                                        \
  ::Zorv::Ng::LogTrace::CTraceScope ZORV_TRACE_CONCAT(zorvTraceScope, __LINE__)( \
      ZORV_TRACE_PART, ZORV_TRACE_ACTIVITY, true, ZORV_TRACE_INDENT)

#define ZORV_LOG(...) ::Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().Log(__VA_ARGS__)
#define ZORV_LOG_TEXT(text) ::Zorv::Ng::LogTrace::CLogTraceFacade::GetInstance().LogText(text)
