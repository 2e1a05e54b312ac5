// A call's speaker on a core-audio style render endpoint.
//
// Init opens and prepares the endpoint in the program's audio session and a
// converter from 16-bit mono at the pipeline's rate to the endpoint's own
// format. The jitter buffer's thread writes each decoded frame (Write); it
// goes to the device through WriteToDevice, and the stream starts with the
// second block, so that two are queued. The pipeline reads back the bytes
// still queued (GetPendingBytes), the play position in pipeline bytes at a
// capture time (GetLastSpeakerPlayOutPosition), the measured rate, and
// flushes staged frames into the device once per microphone frame (Flush).
//
// When the endpoint's stream breaks (its format changed, the device was
// suspended or went away) the command thread "WmAudio_Play
// AsyncCommandHandler" re-opens the same device under the framework lock and
// plays on at once. Stop and a device change clear the speaker's mute.
//
// Threads: the jitter buffer's thread writes; the pipeline's threads query
// and control under the framework lock; the command thread changes the
// device under the framework lock. The speaker's own lock (an inner lock)
// keeps a device change from overlapping a write or a query.
//
// Still to come with the speaker history of the audio engine: the frames
// written are not kept by position for the echo canceller yet; Write hands
// them straight to the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/devices/WmAudioDevice.h"
#include "framework/threads/WaitableQueue.h"
#include "platform/Thread.h"
#include "voice/SpeakerResample.h"

namespace Zorv::Audio {

class CWmAudio_Play final : public CWmAudioDevice {
 public:
  CWmAudio_Play();
  ~CWmAudio_Play() override;

  // The third, fourth and seventh arguments mirror the classic speaker's and
  // are not used; the pipeline passes 3000 ms of buffering.
  bool Init(void* jitterContext, const SGuid& session, uint32_t bufferBytes, uint32_t frameBytes, int pipelineRate,
            uint32_t bufferMs, uint32_t reserved, const std::string& deviceName);
  bool ChangeDevice(const std::string& deviceName);
  void Stop();

  void Mute(bool muted);
  bool IsMuted() const;
  bool Flush();
  uint32_t GetLatency() const;
  // The play position at a time (100-ns units; 0 for now) in pipeline bytes,
  // always even.
  uint32_t GetLastSpeakerPlayOutPosition(int64_t time100ns);
  bool GetPlayRate(double& measured, uint32_t& nominal) const;
  std::string DeviceName() const;

  // The jitter buffer's side: pipeline bytes still queued, and one frame.
  uint32_t GetPendingBytes();
  void Write(const int16_t* frame, uint32_t bytes);
  // The device side of one block of pipeline audio.
  void WriteToDevice(const int16_t* block, uint32_t bytes, uint32_t& played, bool& underrun);

  void OnSessionVolumeChanged(float volume, bool muted) override;
  void OnSessionDisconnected(EDisconnectReason reason) override;

 private:
  struct SCommand {
    uint32_t command;  // 0: change the device
    char device[256];
  };
  bool Open(const std::string& deviceName, const char* context);
  void AsyncCommandHandler();

  mutable std::recursive_mutex lock_;  // guards the device and the members below
  std::atomic<bool> ready_{false};
  Voice::CSpeakerResample converter_;
  std::string friendlyName_;
  uint32_t latencyMs_ = 65;
  SPcmFormat mixFormat_;
  SGuid session_{};
  uint32_t writtenBlocks_ = 0;
  int pipelineRate_ = 0;
  uint32_t bufferMs_ = 0;
  double deviceRate_ = 0;
  double deviceBytesPerPipelineByte_ = 0;
  double deviceFramesPerPipelineByte_ = 0;

  // The device a format change re-opens; its lock is taken last of all
  // (session events arrive holding their sink's lock).
  std::mutex nameLock_;
  std::string commandName_;

  Ng::CWaitableQueue<SCommand> commands_;
  Platform::CThread commandThread_;
};

}  // namespace Zorv::Audio
