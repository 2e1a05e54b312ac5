#include "vtp/VtpTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Vtp {

CVtpTrace& CVtpTrace::GetInstance() {
  static CVtpTrace instance;
  return instance;
}

void CVtpTrace::Trace(const char* format, ...) {
  IVtpTrace* trace = trace_.load(std::memory_order_acquire);
  if (!trace) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length >= 0) {
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    trace->IVtpTrace_Trace(text.c_str());
  }
  va_end(args);
}

void CVtpTrace::Indent() {
  if (IVtpTrace* trace = trace_.load(std::memory_order_acquire)) trace->IVtpTrace_Indent();
}

void CVtpTrace::Unindent() {
  if (IVtpTrace* trace = trace_.load(std::memory_order_acquire)) trace->IVtpTrace_Unindent();
}

}  // namespace Vtp
