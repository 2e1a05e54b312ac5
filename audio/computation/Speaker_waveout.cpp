/*
 * Adapts a call's playback to a CWaveOut device, which does the buffering, resampling and position
 * tracking. Start must succeed before Write or the position query does anything; until then they
 * do nothing or answer 0.
 */
#include "audio/computation/Speaker_waveout.h"

#include "audio/devices/AudioTrace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {
constexpr int kBufferMs = 20;
}  // namespace

bool CSpeaker_waveout::Start(void*, uint32_t, uint32_t frameBytes, int callRate, int bufferingMs, uint32_t,
                             int deviceId, const std::string& deviceName) {
  ZORV_AUDIO_ENTRY("CSpeaker_waveout::Start");
  // Kept so that ChangeDevice can open another device with the same rate and buffering. It
  // therefore needs an earlier Start.
  callRate_ = callRate;
  bufferMs_ = kBufferMs;
  frameBytes_ = frameBytes;
  bufferingMs_ = bufferingMs;
  if (!device_.Start(deviceId, callRate, kBufferMs, bufferingMs)) return false;
  started_ = true;
  VoiceEngineTrace("CSpeaker_waveout::Start - Init [%s] ok", deviceName.c_str());
  return true;
}

bool CSpeaker_waveout::ChangeDevice(int deviceId) {
  ZORV_AUDIO_ENTRY("CSpeaker_waveout::ChangeDevice");
  device_.Cancel();
  return device_.Start(deviceId, callRate_, bufferMs_, bufferingMs_);
}

void CSpeaker_waveout::Cancel() {
  device_.Cancel();
  started_ = false;
}

// Returns no result: the count of bytes taken and the underrun flag are dropped here, and callers
// who need them use WriteToDeviceItf.
void CSpeaker_waveout::Write(const int16_t* samples, uint32_t bytes) {
  if (!started_) return;
  uint32_t taken = 0;
  bool underrun = false;
  WriteToDeviceItf(this, samples, bytes, taken, underrun);
}

uint32_t CSpeaker_waveout::GetPlayOutPosition(uint64_t time100ns) {
  if (!started_) return 0;
  uint64_t position = 0;
  device_.GetPlayPosition(position, time100ns);
  // Keeps the low 32 bits, so the position wraps after 4 GiB.
  return static_cast<uint32_t>(position);
}

void CSpeaker_waveout::WriteToDeviceItf(void* context, const int16_t* samples, uint32_t bytes, uint32_t& taken,
                                        bool& underrun) {
  static_cast<CSpeaker_waveout*>(context)->device_.Write(samples, bytes, taken, underrun);
}

}  // namespace Zorv::Audio
