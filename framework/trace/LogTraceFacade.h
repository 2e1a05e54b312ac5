// The log and trace entry points that framework code uses, and the
// framework application's handle on both outputs.
//
// Init names the output files (the framework's first step, under the
// framework lock), Start loads the trace's activity settings, Exit stops the
// trace (the log keeps writing until the disk writer stops). Log and Trace
// are printf-style and carry the compiler's format check; text from outside
// goes through LogText and TraceText, never as a format.
//
// Safe from any thread.
#pragma once

namespace Zorv::Ng::LogTrace {

class CLog;
class CTrace;
class CTraceContext;

class CLogTraceFacade {
 public:
  static CLogTraceFacade& GetInstance();

  void Init();
  void Start();
  void Exit();

  // When the log is on: the line to the log and a copy to the trace.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // When the trace is on: the line to the trace, without the application-part check.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogText(const char* text) { Log("%s", text); }
  void TraceText(const char* text) { Trace("%s", text); }

  CLog& GetLog() { return log_; }
  CTrace& GetTrace() { return trace_; }
  // The calling thread's trace context.
  CTraceContext& GetTraceContext();

 private:
  CLogTraceFacade();

  CLog& log_;
  CTrace& trace_;
};

}  // namespace Zorv::Ng::LogTrace
