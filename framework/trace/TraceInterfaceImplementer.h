// The adapter through which the transport (VTP) and the voice engine write
// into the framework trace. Both define what they need of a trace sink; the
// interfaces live here, below both, so that the framework can implement
// them.
//
// At start-up the client hands the adapter's Vtp::IVtpTrace part to the
// transport and registers its VoiceEngine::Trace::ITrace part with the voice
// engine. Safe from any thread.
#pragma once

namespace Vtp {

// The transport's trace sink.
class IVtpTrace {
 public:
  // One line of text (never a format).
  virtual void IVtpTrace_Trace(const char* text) = 0;
  virtual void IVtpTrace_Indent() = 0;
  virtual void IVtpTrace_Unindent() = 0;
  // Switches the trace on again (with its local output).
  virtual void IVtpTrace_Resume() = 0;
  // Switches the trace off; `wasOn` tells whether it was on.
  virtual void IVtpTrace_Pause(bool& wasOn) = 0;

 protected:
  ~IVtpTrace() = default;
};

}  // namespace Vtp

namespace VoiceEngine::Trace {

// The voice engine's trace sink (framework/trace/VoiceEngineTrace.h registers one).
// Called from every audio thread at once: an implementation must accept
// concurrent calls.
class ITrace {
 public:
  // One level deeper for the following lines; back one level.
  virtual void Indent() = 0;
  virtual void Unindent() = 0;
  // A finished line (never a format).
  virtual void Log(const char* text) = 0;
  virtual int Trace(const char* text) = 0;

 protected:
  ~ITrace() = default;
};

}  // namespace VoiceEngine::Trace

namespace Zorv::Ng::LogTrace {

class CTraceInterfaceImplementer final : public Vtp::IVtpTrace, public VoiceEngine::Trace::ITrace {
 public:
  static CTraceInterfaceImplementer& GetInstance();

  // Vtp::IVtpTrace, without the framework lock.
  void IVtpTrace_Trace(const char* text) override;
  void IVtpTrace_Indent() override;
  void IVtpTrace_Unindent() override;
  void IVtpTrace_Resume() override;
  void IVtpTrace_Pause(bool& wasOn) override;
  // VoiceEngine::Trace::ITrace: the indentation under the framework lock;
  // the voice engine's texts are not written (its own lines stay out of the
  // framework trace).
  void Indent() override;
  void Unindent() override;
  void Log(const char* text) override;
  int Trace(const char* text) override;

 private:
  CTraceInterfaceImplementer() = default;
};

}  // namespace Zorv::Ng::LogTrace
