/*
 * Starts and stops the decoder and encoder parts together and converts codec floats to 16-bit
 * samples.
 */
#include "voice/Vocoder_base.h"

#include <cmath>

#include "framework/trace/Trace.h"

int16_t FloatToSample(float value) {
  // NaN would fail both range tests below and reach the integer cast, which is undefined for it.
  if (!(value == value)) return 0;  // NaN
  if (value >= 32767.0f) return 32767;
  if (value <= -32768.0f) return -32768;
  // 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<int16_t>(std::nearbyint(value));  // the default rounding: nearest, ties to even
}

bool CVocoder_base::Init(uint32_t type, int32_t frameBytes, bool concealment) {
  if (!m_Decode.Init(type, frameBytes, concealment)) return false;
  return m_Encode.Init(type, frameBytes);
}

void CVocoder_base::Stop() {
  ZORV_TRACE("%s", "CVocoder_base::Stop");
  ZORV_TRACE_SCOPE();
  m_Decode.Stop();
  m_Encode.Stop();
}

bool CVocoder_base::CUnavailable::Init(int32_t /*frameBytes*/) {
  ZORV_TRACE("CVocoder_base::%s::Init - codec not available in this build", name_);
  return false;
}
