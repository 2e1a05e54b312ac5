// Scopes over the trace.
//
// CTraceScope indents the calling thread's trace lines for as long as it
// lives (ZORV_TRACE_SCOPE in Trace.h opens one). Its members are inline in
// Trace.h, which includes this header: code that opens scopes includes
// Trace.h. A scope opened while the
// trace is off leaves the indentation alone even when the trace is switched
// on before it closes; a scope that indented always removes its level.
//
// CTraceOutputPause switches the trace off for a scope around frequent work
// on the media path (RTP data, voice frames, the call timer) and back on
// afterwards, when it was on before:
//
//   CTraceOutputPause pause(length == kVoiceFrameLength);
#pragma once

#include <cstdint>

namespace Zorv::Ng::LogTrace {

class CTraceScope {
 public:
  // Indents by `units` blanks when `active` and the trace is enabled for
  // (part, activity).
  CTraceScope(uint32_t applicationPart, uintptr_t activity, bool active, uint32_t units);
  // Always indents, without checking the trace switch.
  explicit CTraceScope(uint32_t units);
  ~CTraceScope();
  CTraceScope(const CTraceScope&) = delete;
  CTraceScope& operator=(const CTraceScope&) = delete;

 private:
  bool active_;
};

// Switches the trace off when it is on; true when it did.
bool TraceOutputPause();
// Switches the trace, and the storage's local trace output, on again.
void TraceOutputResume();

class CTraceOutputPause {
 public:
  CTraceOutputPause() : paused_(TraceOutputPause()) {}
  // Pauses only when `pause` is true.
  explicit CTraceOutputPause(bool pause) : paused_(pause && TraceOutputPause()) {}
  ~CTraceOutputPause() {
    if (paused_) TraceOutputResume();
  }
  CTraceOutputPause(const CTraceOutputPause&) = delete;
  CTraceOutputPause& operator=(const CTraceOutputPause&) = delete;

 private:
  bool paused_;
};

}  // namespace Zorv::Ng::LogTrace
