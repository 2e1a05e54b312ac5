// A call's speaker on a buffer-queue playback device (the classic speaker's
// device side).
//
// Start opens the device at 48000 Hz (or, for the one chip family that
// cannot, at the call's rate) with a pool of 20 ms device buffers (150 of
// them for 3000 ms of buffering) and an up-sampler from the call's rate;
// Write splits a frame into input buffers, up-samples each and queues it,
// recycling the buffers the device handed back. A calibration thread ("WavOut
// calibration") samples the device's play position every 20 ms into a
// predictor, which answers the play position at any time, the bytes still
// queued and the measured play rate. A write that finds the device played
// out reports the underrun (the echo canceller starts over on it).
//
//   CWaveOut out;
//   out.Start(deviceId, 8000, 20, 3000);
//   out.Write(frame, 320, taken, underrun);
//   out.GetPlayPosition(position, 0);      // call-rate bytes played by now
//
// Threads: the jitter buffer's thread writes; the device's thread hands
// buffers back into the done queue (under the critical section that the
// writer's recycling takes); the calibration thread samples under the
// position lock, under which the pipeline's threads also query the play
// position, the pending bytes and the measured rate. Cancel joins the
// calibration thread before it takes the framework lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/computation/WavePosPrediction.h"
#include "audio/devices/WaveDevices.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/util/MillisecondClock.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "voice/SpeakerResample.h"

namespace Zorv::Audio {

class CWaveOut {
 public:
  static constexpr int kMaxBuffers = 150;

  CWaveOut();
  ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;

  bool Start(int deviceId, int callRate, int bufferMs, int bufferingMs);
  void Cancel();
  bool IsOpen() const { return open_; }
  void Write(const int16_t* samples, uint32_t count, uint32_t& taken, bool& underrun);
  void Mute(bool muted) { muted_ = muted; }
  bool IsMuted() const { return muted_; }
  // Call-rate bytes played at a time (0: now), limited by what was written.
  bool GetPlayPosition(uint64_t& position, uint64_t time100ns);
  uint32_t GetPendingBytes();
  // Measured over nominal play rate; false before the predictor has enough
  // readings.
  bool GetRateRatio(double& ratio) const;
  int GetLatency() const { return latency_; }
  // Times the device had played everything it was given when more came,
  // over the object's life.
  uint32_t Underruns() const { return device_.Underruns(); }

  int DeviceRate() const { return static_cast<int>(deviceRate_); }
  int Factor() const { return factor_; }
  int DeviceBufferBytes() const { return deviceBufferBytes_; }
  int InputBufferBytes() const { return inputBufferBytes_; }
  int BufferCount() const { return bufferCount_; }

  static bool CheckToUse48khz(const std::string& name);

 private:
  uint32_t OpenSpeakerDevice(int deviceId, const SPcmFormat& format);
  void CloseSpeakerDevice();
  bool WriteToDevice(const int16_t* samples, uint32_t count);
  bool GetDevicePlayPos_Samples(uint64_t& samples, uint64_t* time);
  static std::string GetDeviceName(int deviceId);
  static void WaveOutCallback(void* instance, EWaveMessage message, SWaveHeader* header);
  void StartCalibrationThread();
  void CancelCalibrationThread();
  void CalibrationThread();

  std::atomic<bool> open_{false};
  int deviceBufferBytes_ = 0;
  int inputBufferBytes_ = 0;
  int latency_ = 60;
  double deviceRate_ = 0;
  int restartCount_ = 4;
  std::atomic<bool> muted_{false};
  Ng::CMillisecondClock clock_;
  int factor_ = 1;
  int callRate_ = 0;
  Voice::CSpeakerResample upSampler_;
  CWaveOutDevice device_;
  std::array<SWaveHeader, kMaxBuffers> headers_{};
  Platform::CEvent closed_;
  int bufferCount_ = 0;
  std::vector<uint8_t> memory_;
  int writes_ = 0;
  uint32_t lastPosition_ = 0;
  uint64_t lastQuery_ = 0;
  uint64_t wraps_ = 0;
  std::atomic<uint64_t> bytesWritten_{0};
  std::mutex handOver_;  // the device's done buffers against the writer's recycling
  Ng::CWaitableQueue<int32_t> free_;
  Ng::CWaitableQueue<int32_t> done_;
  // Guards the predictor and the device's opening and closing against the
  // calibration thread. A leaf lock: the jitter buffer's thread asks for the
  // pending bytes while it holds its own lock, and a call holds the framework
  // lock while it resets the jitter buffer, so the framework lock must not be
  // taken here.
  mutable std::mutex positionLock_;
  CWavePosPrediction predictor_;
  Platform::CEvent calibrationStop_{Platform::CEvent::EReset::Manual};
  std::unique_ptr<Platform::CThread> calibration_;
};

}  // namespace Zorv::Audio
