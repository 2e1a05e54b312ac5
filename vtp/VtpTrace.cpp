/*
 * Formats trace lines and passes them, with the indentation calls, to the installed sink; with
 * none installed, a call returns before formatting anything.
 */
#include "vtp/VtpTrace.h"

#include <cstdarg>
#include <string>

#include "platform/Text.h"

namespace Vtp {

CVtpTrace& CVtpTrace::GetInstance() {
  static CVtpTrace instance;
  return instance;
}

void CVtpTrace::Trace(const char* format, ...) {
  // Loaded once, so the null check and the call below see the same pointer.
  IVtpTrace* trace = trace_.load(std::memory_order_acquire);
  if (!trace) return;
  va_list args;
  va_start(args, format);
  const std::string text = Zorv::Platform::FormatV(format, args);
  va_end(args);
  trace->IVtpTrace_Trace(text.c_str());
}

void CVtpTrace::Indent() {
  if (IVtpTrace* trace = trace_.load(std::memory_order_acquire)) trace->IVtpTrace_Indent();
}

void CVtpTrace::Unindent() {
  if (IVtpTrace* trace = trace_.load(std::memory_order_acquire)) trace->IVtpTrace_Unindent();
}

}  // namespace Vtp
