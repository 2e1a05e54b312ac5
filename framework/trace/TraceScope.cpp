#include "framework/trace/TraceScope.h"

#include "framework/trace/Trace.h"

namespace Zorv::Ng::LogTrace {

bool TraceOutputPause() {
  CTrace& trace = CTrace::GetInstance();
  if (!trace.IsOn()) return false;
  trace.Enable(false, false);
  return true;
}

void TraceOutputResume() {
  // Also switches the local trace output on, whatever its configured state.
  CTrace::GetInstance().Enable(true, true);
}

}  // namespace Zorv::Ng::LogTrace
