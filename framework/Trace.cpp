// First cut of the trace: the output is not named yet, so every line is
// dropped, as the framework does before its start. The outputs, the storage
// and the writers replace this.
#include "framework/Trace.h"

namespace Zorv::Ng::LogTrace {

CTrace& CTrace::GetInstance() {
  static CTrace trace;
  return trace;
}

void CTrace::Trace(CTrace&, uint32_t, uintptr_t, const char*, ...) {}
void CTrace::TraceUnfiltered(const char*, ...) {}
void CTrace::TraceUnfilteredV(const char*, va_list) {}
bool CTrace::IsEnabled(uint32_t, uintptr_t) const { return false; }
bool CTrace::IsOn() const { return false; }

CTraceScope::CTraceScope(uint32_t, uintptr_t, bool, uint32_t) : active_(false) {}
CTraceScope::CTraceScope(uint32_t) : active_(true) {}
CTraceScope::~CTraceScope() = default;

CLogTraceFacade& CLogTraceFacade::GetInstance() {
  static CLogTraceFacade facade;
  return facade;
}
void CLogTraceFacade::Log(const char*, ...) {}
void CLogTraceFacade::Trace(const char*, ...) {}

}  // namespace Zorv::Ng::LogTrace
