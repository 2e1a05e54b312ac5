// The classic speaker of a call's pipeline: the jitter buffer plays decoded
// frames into it, and it queues them on a buffer-queue playback device
// (WaveOut.h), answering the play position, the bytes still queued and the
// measured play rate for echo cancelling and drift control.
//
//   CSpeaker_waveout speaker;
//   speaker.Start(nullptr, frameBytes * 9, frameBytes, 8000, 3000, 50, deviceId, "Speakers");
//   speaker.Write(frame, frameBytes);            // the jitter buffer's thread
//
// Still to come with the speaker history of the audio engine: frames are
// not kept by position for the echo canceller and the conference tap yet;
// Write hands them straight to the device.
//
// Threads as CWaveOut's; the owner serialises Start, ChangeDevice and
// Cancel against writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/computation/WaveOut.h"

namespace Zorv::Audio {

class CSpeaker_waveout {
 public:
  ~CSpeaker_waveout() { Cancel(); }

  // The second and sixth arguments mirror the core-audio speaker's and are
  // not used; the pipeline passes 3000 ms of device buffering.
  bool Start(void* conferenceTap, uint32_t reserved, uint32_t frameBytes, int callRate, int bufferingMs,
             uint32_t reserved2, int deviceId, const std::string& deviceName);
  bool ChangeDevice(int deviceId);
  void Cancel();

  void Mute(bool muted) { device_.Mute(muted); }
  bool IsMuted() const { return device_.IsMuted(); }
  uint32_t GetPendingBytes() { return started_ ? device_.GetPendingBytes() : 0; }
  void Write(const int16_t* samples, uint32_t bytes);
  // Call-rate bytes played at a time (0: now), low 32 bits.
  uint32_t GetPlayOutPosition(uint64_t time100ns);
  int GetLatency() const { return device_.GetLatency(); }
  bool GetRateRatio(double& ratio) const { return device_.GetRateRatio(ratio); }
  // The speaker buffer's device callback: the bytes the device took and
  // whether it had played everything before.
  static void WriteToDeviceItf(void* context, const int16_t* samples, uint32_t bytes, uint32_t& taken, bool& underrun);

  const CWaveOut& Device() const { return device_; }

 private:
  std::atomic<bool> started_{false};
  CWaveOut device_;
  int callRate_ = 0;
  int bufferMs_ = 20;
  uint32_t frameBytes_ = 0;
  int bufferingMs_ = 0;
};

}  // namespace Zorv::Audio
