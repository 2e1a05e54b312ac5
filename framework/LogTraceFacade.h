// The log and trace entry points that framework code uses.
#pragma once

namespace Zorv::Ng::LogTrace {

// The log and trace entry points that framework code uses.
class CLogTraceFacade {
 public:
  static CLogTraceFacade& GetInstance();

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogText(const char* text) { Log("%s", text); }
  void TraceText(const char* text) { Trace("%s", text); }
};

}  // namespace Zorv::Ng::LogTrace
