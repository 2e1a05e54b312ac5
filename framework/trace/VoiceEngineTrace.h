// The voice engine's trace.
//
// The audio engine, its devices and the echo canceller do not write to the
// framework trace for their failure and state lines: they hand them to one
// process-wide sink, a
// VoiceEngine::Trace::ITrace that the application registers once at start-up
// (the framework's CTraceInterfaceImplementer in this client). Lines begin
// with the qualified class and method name and a dash:
//
//   VoiceEngineTrace("CJitterBuffer::Init - Could not init concealment");
//
// Without a sink a trace call costs one load and returns 0. Called from
// every audio thread at once; each call formats its own text, and the sink
// accepts concurrent calls. The sink is set before any audio thread starts.
// It lives here, below the voice processing and the audio engine, so that
// both reach it.
#pragma once

#include "framework/trace/TraceInterfaceImplementer.h"

// Registers the sink. The application calls it once, from the voice engine's
// global initialisation, and never undoes it; null removes the sink (tests).
void SetVoiceEngineTrace(VoiceEngine::Trace::ITrace* sink);

// Formats the line and passes it to the sink's Trace, returning its result;
// 0 at once without a sink. Callers do not use the result.
int VoiceEngineTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
