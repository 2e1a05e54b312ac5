// The fallback writer: when the framework fails to start, its error text is
// appended straight to "<application>[<instance>].trc" in the current
// directory, without the storage or the disk writer (which may be what
// failed).
//
// Safe from any thread: every call formats into a buffer of its own.
#pragma once

#include <string>

namespace Zorv::Ng::LogTrace {

class CLogBuffer {
 public:
  static CLogBuffer& GetInstance();

  // Appends "<local time> <text>\n"; the line is lost when the file cannot
  // be opened.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The file the lines go to.
  static std::string FileName();
};

}  // namespace Zorv::Ng::LogTrace
