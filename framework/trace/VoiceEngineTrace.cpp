/*
 * Formats printf-style lines and hands them to one atomically held sink pointer, using a stack
 * buffer first and a heap string when the line is too long for it.
 */
#include "framework/trace/VoiceEngineTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<VoiceEngine::Trace::ITrace*> gSink{nullptr};

}  // namespace

void SetVoiceEngineTrace(VoiceEngine::Trace::ITrace* sink) { gSink.store(sink, std::memory_order_release); }

int VoiceEngineTrace(const char* format, ...) {
  VoiceEngine::Trace::ITrace* sink = gSink.load(std::memory_order_acquire);
  if (!sink) return 0;
  // Most lines fit the stack buffer; a longer one is formatted again at its
  // full length.
  char line[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return sink->Trace(format);
  // vsnprintf's count leaves out the terminator, so 511 characters still fit and 512 take the
  // longer path.
  if (static_cast<size_t>(length) < sizeof line) return sink->Trace(line);
  std::string longLine(static_cast<size_t>(length), '\0');
  // The first pass used up args, so the second needs its own va_start.
  va_start(args, format);
  std::vsnprintf(longLine.data(), longLine.size() + 1, format, args);
  va_end(args);
  return sink->Trace(longLine.c_str());
}
