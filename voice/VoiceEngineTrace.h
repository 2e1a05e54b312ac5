// The voice engine's trace lives in the framework's trace, below both the
// voice processing and the audio engine.
#pragma once

#include "framework/trace/VoiceEngineTrace.h"
