// The codec's working state: the shared encode buffer, the codec context of
// the outermost encode or decode in progress and the nesting depth of the
// message operations.
//
// All three are kept per thread. A message is handled by one thread at a
// time; each thread that encodes gets its own encode buffer, so the bytes of
// an encode stay valid until the next encode on the same thread, and worker
// threads never race on the buffer or the context.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Messaging {

class CMessageBuffer;

class CCodecContext {
 public:
  // Blanks per nesting level in dumps.
  static constexpr uint32_t kIndentationStep = 2;

  // The option flags of the outermost message being encoded or decoded.
  bool copyBinaryOnDecode = false;
  bool keepUnrecognisedIEs = true;
  // The buffer the outermost encode writes into; nested messages write into
  // the same one.
  CMessageBuffer* currentBuffer = nullptr;
  // Cleared by any encoder that finds no room.
  bool encodeOk = true;

  // Writes an element-level decode failure into the error text of the
  // outermost message being decoded (or keeps it here when no message
  // decode is in progress).
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetErrorSink(std::string* sink) { errorSink_ = sink; }
  const std::string& GetLastError() const { return errorSink_ ? *errorSink_ : lastError_; }

 private:
  std::string* errorSink_ = nullptr;
  std::string lastError_;
};

// This thread's context, encode buffer (100000 bytes at first, never shrunk)
// and nesting depth.
CCodecContext& GetCodecContext();
CMessageBuffer& GetSharedEncodeBuffer();
uint32_t& CodecNestingDepth();

inline constexpr uint32_t kInitialEncodeBufferSize = 100000;

namespace _Private {

// Counts one message operation in progress for as long as it lives; a depth
// of 1 inside it means the operation is the outermost one.
class CNestingScope {
 public:
  CNestingScope() : depth_(++CodecNestingDepth()) {}
  ~CNestingScope() { --CodecNestingDepth(); }
  CNestingScope(const CNestingScope&) = delete;
  CNestingScope& operator=(const CNestingScope&) = delete;
  bool IsOutermost() const { return depth_ == 1; }

 private:
  uint32_t depth_;
};

// Definition errors (two elements with one identifier, a version that does
// not fit its byte, deleted members in a version-1 element) and a message
// beyond 2 GB are programming errors, never data errors: the process stops at
// once with the reason on standard error.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Dump helpers: n blanks (at most 99) and printf-style appends.
void AppendIndent(uint32_t n, std::string& text);
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Names in definition signatures: every '.' and '\'' becomes 'x'.
void AppendSignatureName(const std::string& name, std::string& text);

}  // namespace _Private
}  // namespace Zorv::Ng::Messaging
