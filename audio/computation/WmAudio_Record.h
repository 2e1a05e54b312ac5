// A call's microphone on a core-audio style capture endpoint.
//
// Start (with parameters) opens and prepares the endpoint in the program's
// audio session and a converter from the endpoint's own format to 16-bit
// mono at the pipeline's rate; Start () begins capturing: the thread
// "CWmAudio_Record" waits for each 20 ms period of the device, converts it,
// removes its DC offset, silences it when the microphone is muted, lets
// queued sounds (prompts, DTMF tones) replace it and hands it to the frame
// consumer with its capture time. The capture thread never takes the
// framework lock: a user interface or engine that holds it for long does not
// hold up the call's audio (the consumer keeps off it too). Sounds replace
// the frame after the mute: a muted call still sends its tones. The sound
// inserter reports its events through the notification, with the
// consumer's context.
//
//   CWmAudio_Record mic;
//   mic.Start(kProgramAudioSession, frameBytes, 16000, "USB Microphone", true, context, &OnFrame, &OnSound);
//   mic.Start();                    // OnFrame(context, samples, bytes, time, modified) every 20 ms
//   mic.Cancel();
//
// When the endpoint's stream breaks (its format changed, the device was
// suspended or went away) the session reports it, and the command thread
// "CWmAudio_Record::AsyncCommandHandler" re-opens the microphone under the
// framework lock with the same parameters and consumer, capturing again if
// it was capturing.
//
// Threads: the owner's calls, the capture thread and the command thread.
// A restart runs under the framework lock and cancels (joins) the capture
// thread before it touches the device, so it never overlaps a period in
// progress; Cancel gives up the framework lock while it joins. A volume
// asked for on the capture thread (the level controller's) is set by the
// command thread, under the framework lock as every session volume is.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/sounds/SoundInsertion.h"
#include "audio/devices/WmAudioDevice.h"
#include "framework/threads/WaitableQueue.h"
#include "platform/Thread.h"
#include "voice/MicResample.h"

namespace Zorv::Audio {

class CWmAudio_Record final : public CWmAudioDevice {
 public:
  // consumer(context, samples, bytes, capture time in 100 ns, modified)
  using FrameConsumer = void (*)(void* context, const int16_t* samples, uint32_t bytes, int64_t time100ns,
                                 bool modified);
  // Called by the sound inserter with the consumer context when an inserted
  // sound ends or is dropped.
  using SoundNotification = void (*)(void* context, int event, int soundId);

  CWmAudio_Record();
  ~CWmAudio_Record() override;

  bool Start(const SGuid& session, uint32_t frameBytes, int pipelineRate, const std::string& deviceName,
             bool sessionControl, void* context, FrameConsumer consumer, SoundNotification notification);
  bool Start();
  void Cancel();

  bool IsCapturing() const { return capturing_; }
  void SetMicMuted(bool muted) { silence_ = muted; }
  // Sounds sent in place of the captured signal (SoundInsertion.h); nothing
  // is queued before the parameterised Start.
  bool PlayStart(const uint8_t* data, int length, const Platform::TWaveFormat& format, bool loop, int id) {
    return sounds_.PlayStart(data, length, format, loop, id);
  }
  bool PlayStop() { return sounds_.PlayStop(); }
  bool IsMicMuted() const { return silence_; }
  // From the capture thread the volume is handed to the command thread and
  // set a moment later.
  bool SetMicVolume(uint16_t volume);
  // Frames handed on more than a frame after their last sample was
  // captured, over the object's life. Any thread.
  uint32_t LateFrames() const { return lateFrames_.load(); }
  bool GetCaptureRate(double& measured, uint32_t& nominal) const { return GetRecordRate(measured, nominal); }
  const std::string& DeviceName() const { return friendlyName_; }

  void OnSessionVolumeChanged(float volume, bool muted) override;
  void OnSessionDisconnected(EDisconnectReason reason) override;

 private:
  bool StartMicThread();
  void CancelMicThread();
  void CaptureLoop();
  void Deliver(const uint8_t* data, uint32_t bytes, int64_t time100ns);
  void AsyncCommandHandler();

  // Read by the capture thread (the frame consumer may set the volume)
  // while Cancel, which runs without the framework lock, clears it.
  std::atomic<bool> started_{false};
  std::atomic<bool> silence_{false};
  std::atomic<bool> capturing_{false};
  SPcmFormat mixFormat_;
  Voice::CMicResample converter_;
  CDcRemovalFilter dcFilter_;  // the capture thread
  CSoundInsertion sounds_;
  std::string friendlyName_;

  // Start parameters, kept for restarts.
  SGuid session_{};
  uint32_t frameBytes_ = 0;
  int pipelineRate_ = 0;
  std::string deviceName_;
  bool sessionControl_ = false;
  void* context_ = nullptr;
  std::atomic<FrameConsumer> consumer_{nullptr};
  SoundNotification notification_ = nullptr;

  std::atomic<bool> stop_{false};
  Platform::CEvent stopped_{Platform::CEvent::EReset::Manual};
  std::unique_ptr<Platform::CThread> micThread_;
  std::atomic<Platform::ThreadId> captureThread_{0};
  // A volume the command thread sets against the session's end in Cancel,
  // which may come from an owner without the framework lock.
  std::mutex volumeLock_;
  std::atomic<uint32_t> lateFrames_{0};

  enum ECommand : uint32_t { kRestart, kSetVolume };
  struct SCommand {
    ECommand command = kRestart;
    uint16_t volume = 0;
  };
  Ng::CWaitableQueue<SCommand> commands_;
  Platform::CThread commandThread_;
};

}  // namespace Zorv::Audio
