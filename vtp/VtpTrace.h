// The trace sink of the VTP layer: every class of the layer writes its trace
// lines through CVtpTrace, which hands them to the application's
// Vtp::IVtpTrace (the framework's trace adapter in this program). Until the
// facade's Init installs one, every trace call does nothing.
//
// The convention of the layer: an operation traces its qualified name and
// indents the trace until it returns; its parameters follow as lines that
// begin with "* ".
//
//   void CVtpSslTransport::Start(bool keepTrying) {
//     CVtpTraceOperation operation("Vtp::CVtpSslTransport::Start");
//     CVtpTrace::GetInstance().Trace("* keepTrying = %d", keepTrying);
//   }
//
// The sink is installed once, before any other VTP operation runs, and read
// without a lock afterwards (the pointer is atomic so that tests may swap it).
#pragma once

#include <atomic>

#include "framework/trace/TraceInterfaceImplementer.h"

namespace Vtp {

class CVtpTrace {
 public:
  static CVtpTrace& GetInstance();

  void SetTrace(IVtpTrace* trace) { trace_.store(trace, std::memory_order_release); }
  bool IsSet() const { return trace_.load(std::memory_order_acquire) != nullptr; }

  // A printf-style line. Text from outside is never the format: pass it as
  // an argument of "%s".
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Indent();
  void Unindent();

 private:
  CVtpTrace() = default;
  std::atomic<IVtpTrace*> trace_{nullptr};
};

// Indents the VTP trace for a scope.
class CVtpTraceScope {
 public:
  CVtpTraceScope() { CVtpTrace::GetInstance().Indent(); }
  ~CVtpTraceScope() { CVtpTrace::GetInstance().Unindent(); }
  CVtpTraceScope(const CVtpTraceScope&) = delete;
  CVtpTraceScope& operator=(const CVtpTraceScope&) = delete;
};

// An operation's entry: its qualified name as a trace line, then the
// indentation until the operation returns.
class CVtpTraceOperation {
 public:
  explicit CVtpTraceOperation(const char* qualifiedName) {
    CVtpTrace::GetInstance().Trace("%s", qualifiedName);
    CVtpTrace::GetInstance().Indent();
  }
  ~CVtpTraceOperation() { CVtpTrace::GetInstance().Unindent(); }
  CVtpTraceOperation(const CVtpTraceOperation&) = delete;
  CVtpTraceOperation& operator=(const CVtpTraceOperation&) = delete;
};

}  // namespace Vtp
