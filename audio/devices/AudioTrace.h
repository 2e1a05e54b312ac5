// The entry line and trace scope every operation of the audio classes opens:
// its qualified name and the object's address in the framework trace, with
// the lines traced inside it indented for as long as it runs.
//
//   void CWmAudio_Play::Stop() {
//     ZORV_AUDIO_ENTRY("CWmAudio_Play::Stop");
//
// Failure and state lines go to VoiceEngineTrace instead.
#pragma once

#include "framework/trace/Trace.h"

#define ZORV_AUDIO_ENTRY(name)                                   \
  ZORV_TRACE("%s (%p)", name, static_cast<const void*>(this)); \
  ZORV_TRACE_SCOPE()

// The same for functions without an object.
#define ZORV_AUDIO_ENTRY_STATIC(name) \
  ZORV_TRACE("%s", name);             \
  ZORV_TRACE_SCOPE()
