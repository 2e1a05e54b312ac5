/*
 * Gives each thread its own codec context, encode buffer and nesting counter, created on first use
 * and handed out by reference without locks. Such a reference dies with its thread. The remaining
 * helpers append to a caller's string or end the process.
 */
#include "messaging/CodecContext.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "messaging/MessageBuffer.h"
#include "platform/Text.h"

namespace Zorv::Ng::Messaging {
namespace {

struct SCodecThreadState {
  CCodecContext context;
  CMessageBuffer encodeBuffer;
  uint32_t nestingDepth = 0;
};

SCodecThreadState& ThreadState() {
  thread_local SCodecThreadState state;
  return state;
}

}  // namespace

// The text is complete before the target is overwritten, so an argument may point into the old
// error.
void CCodecContext::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Platform::FormatV(format, args);
  va_end(args);
  (errorSink_ ? *errorSink_ : lastError_) = std::move(text);
}

CCodecContext& GetCodecContext() { return ThreadState().context; }

// Callers on one thread share this buffer, so nested use would overwrite it.
CMessageBuffer& GetSharedEncodeBuffer() {
  CMessageBuffer& buffer = ThreadState().encodeBuffer;
  if (buffer.GetCapacity() == 0) buffer.Allocate(kInitialEncodeBufferSize);
  return buffer;
}

uint32_t& CodecNestingDepth() { return ThreadState().nestingDepth; }

namespace _Private {

void FatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

// Caps at 99 spaces: n = 150 appends 99.
void AppendIndent(uint32_t n, std::string& text) { text.append(n > 99 ? 99 : n, ' '); }

void AppendFormat(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  text += Platform::FormatV(format, args);
  va_end(args);
}

// Quotes and dots delimit signatures, so "a.b'c" becomes "axbxc".
void AppendSignatureName(const std::string& name, std::string& text) {
  for (char c : name) text += (c == '.' || c == '\'') ? 'x' : c;
}

}  // namespace _Private
}  // namespace Zorv::Ng::Messaging
