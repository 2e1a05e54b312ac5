/*
 * Hands trace calls from the transport and the voice engine to the framework's trace objects
 * through one shared adapter without data of its own. Indentation lands on the calling thread's
 * context, so a thread must close the levels it opened itself.
 */
#include "framework/trace/TraceInterfaceImplementer.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::LogTrace {

CTraceInterfaceImplementer& CTraceInterfaceImplementer::GetInstance() {
  static CTraceInterfaceImplementer adapter;
  return adapter;
}

void CTraceInterfaceImplementer::IVtpTrace_Trace(const char* text) { CLogTraceFacade::GetInstance().TraceText(text); }

void CTraceInterfaceImplementer::IVtpTrace_Indent() { CTraceContext::GetInstance().Indent(ZORV_TRACE_INDENT); }

void CTraceInterfaceImplementer::IVtpTrace_Unindent() { CTraceContext::GetInstance().Unindent(); }

void CTraceInterfaceImplementer::Indent() {
  CFrameworkLock lock;
  CTraceContext::GetInstance().Indent(ZORV_TRACE_INDENT);
}

void CTraceInterfaceImplementer::Unindent() {
  CFrameworkLock lock;
  CTraceContext::GetInstance().Unindent();
}

void CTraceInterfaceImplementer::Log(const char*) {}

int CTraceInterfaceImplementer::Trace(const char*) { return 0; }

void CTraceInterfaceImplementer::IVtpTrace_Resume() { CTrace::GetInstance().Enable(true, true); }

// Resume takes no state and switches both outputs on regardless, so a caller has to keep `wasOn`
// and resume only when it is true.
void CTraceInterfaceImplementer::IVtpTrace_Pause(bool& wasOn) {
  CTrace& trace = CTrace::GetInstance();
  wasOn = trace.IsOn();
  if (wasOn) trace.Enable(false, false);
}

}  // namespace Zorv::Ng::LogTrace
