// The audio pipeline of one call, of the audio test or of the local
// conference: everything between the sound devices and the network side.
//
//   send:    microphone (DC removal, mute, sounds) -> audio computation (echo and noise
//            cancelling, level control, drift, hold, conference mix,
//            recordings) -> encoder -> frame callback
//   receive: WriteFrame -> jitter buffer -> DecodeFrame (decoder, DC
//            removal, received-signal noise cancelling, DTMF detection)
//            -> speaker
//            (with the conference channels mixed in)
//
// The devices: the core-audio style microphone and speaker (WmAudio_Record.h,
// WmAudio_Play.h) or the classic ones (Microphone.h, Speaker_waveout.h), as
// the audio back-end setting (devices/AudioBackEnd.h) says when the
// pipeline is built. Every step that touches a device asks which it has.
//
// Frames are 20 ms of 16-bit mono PCM: rate x 40 / 1000 bytes. A call's
// pipeline runs at its vocoder type's rate; a conference pipeline always at
// 16000 Hz, with a narrowband local channel resampled on both sides.
//
// The owner drives it through CVoiceEngine: Init (or InitConferencer),
// Start with the vocoder type, WriteFrame for every received payload, the
// controls, StopAndShutdown at the end. Encoded payloads leave through the
// frame callback with `headerReserve` free bytes in front; events reach the
// owner on the "CallbackEvents" thread (CallbackEvents.h).
//
// Threads: the owner calls one operation at a time (the calls hold the
// framework lock). WriteFrame comes from the threads that receive media and
// only queues into the jitter buffer. The microphone's thread
// ("HandleMicFrameThreadItf", or "CWmAudio_Record") runs the audio
// computation and the encoder under the pipeline's frame lock and queues
// each payload; the sending thread ("VoiceFrameSender", FrameSender.h) makes
// the frame callbacks under the framework lock. The jitter buffer's thread
// ("JitterBuffer") decodes and plays. Neither the microphone's nor the jitter
// buffer's thread takes the framework lock, so a user interface or engine
// that holds it for long leaves no gap in the audio; the glitches that do
// happen (capture overruns, playback underruns, late frames) are counted in
// the statistics. The codec lock keeps a codec change from overlapping an
// encode or a decode; the conference mixer has its own lock; the flags the
// audio threads read are atomic. Stop joins every thread before the stages
// go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/CallbackEvents.h"
#include "audio/conference/ConferenceMixer.h"
#include "audio/jitter/FrameDecoder.h"
#include "audio/FrameSender.h"
#include "audio/jitter/JitterBuffer.h"
#include "audio/computation/AudioComputation.h"
#include "audio/computation/SettingsStore.h"
#include "audio/computation/Microphone.h"
#include "audio/computation/PipelinePlayout.h"
#include "audio/computation/Speaker_waveout.h"
#include "audio/computation/WmAudio_Play.h"
#include "audio/computation/WmAudio_Record.h"
#include "audio/devices/AudioSessions.h"
#include "voice/DtmfDetector.h"
#include "voice/IppNoiseCanceller.h"
#include "voice/Resample48khz.h"
#include "voice/Vocoder.h"

namespace Zorv::Audio {

// What GetStatistics fills; read by the calls for their end messages. The
// glitch counts (since the start or the last ClearStats) sit where the
// other fields leave alignment room: the record keeps its size and every
// other field its place.
struct VoiceEngineStatistics {
  uint32_t packetsReceived = 0;
  uint32_t captureOverruns = 0;  // times captured audio was lost: the device's buffer ran full
  uint64_t bytesReceived = 0;
  uint32_t concealedFrames = 0;
  uint32_t playbackUnderruns = 0;  // times the speaker had played everything it was given
  double lossPercentage = 0;
  uint32_t receivedRate = 0;  // kbit/s of 1024 bits
  uint32_t jitter = 0;
  uint32_t jitter2 = 0;
  uint32_t latePackets = 0;
  uint32_t reserved = 0;
  // Microphone frames handled more than a frame after their capture, and
  // payloads the sending thread could not take.
  uint32_t lateFrames = 0;
  double compressionPercentage = 0;
  double expansionPercentage = 0;
  uint32_t silenceEpisodes = 0;
  uint32_t speakerBuffer = 0;  // ms
  double effectiveSampleRate = 0;
  int32_t qualityLevel = -1;  // 4 best to 0 worst, -1 unknown
  uint32_t glitches = 0;      // the three above together
};
static_assert(sizeof(VoiceEngineStatistics) == 96);
static_assert(offsetof(VoiceEngineStatistics, bytesReceived) == 8 &&
              offsetof(VoiceEngineStatistics, lossPercentage) == 24 &&
              offsetof(VoiceEngineStatistics, compressionPercentage) == 56 &&
              offsetof(VoiceEngineStatistics, effectiveSampleRate) == 80 &&
              offsetof(VoiceEngineStatistics, qualityLevel) == 88);

class CVoipTransport final : public IFrameDecoder, private IMicrophoneOwner, private IAudioComputationOwner {
 public:
  static constexpr int kPacketBytes = 1466;
  static constexpr int kStartDelayMs = 65;
  static constexpr int kSpeakerBufferingMs = 3000;
  static constexpr int kMicBuffers = 50;
  static constexpr int kConferenceRate = 16000;
  static constexpr int kConferenceFrameSamples = 320;
  static constexpr int kVersionHigh = 7;
  static constexpr int kVersionLow = 8;

  CVoipTransport();
  ~CVoipTransport() override;
  CVoipTransport(const CVoipTransport&) = delete;
  CVoipTransport& operator=(const CVoipTransport&) = delete;

  bool Init(void* engine, const SGuid* session, int headerReserve, int packetOverhead, int micDevice,
            int speakerDevice, void* callbackContext, FrameCallback frameCallback,
            ConferenceFrameCallback conferenceFrameCallback, EventCallback eventCallback, bool deviceControl);
  bool InitConferencer(void* engine, const char* configuration, int headerReserve, int packetOverhead, int micDevice,
                       int speakerDevice, void* callbackContext, ConferenceFrameCallback conferenceFrameCallback,
                       EventCallback eventCallback, bool deviceControl);
  bool Start(int vocoderType, void* frameContext);
  bool IsStarted() const { return started_; }
  bool IsInitialised() const { return initialised_; }
  bool ChangeDevice(int micDevice, int speakerDevice);
  bool ChangeCodec(int vocoderType);
  bool StopAndShutdown();
  void WriteFrame(const uint8_t* data, int length, uint16_t sequence);

  // Controls.
  void SetMicMute(bool mute);
  bool IsMicMuted() const;
  void SetSpeakerMute(bool mute);
  bool IsSpeakerMuted() const;
  void Hold();
  void Resume();
  // A sound of 16-bit mono PCM at `rate` (false for no rate), or in the
  // caller's format; nothing is queued before the microphone starts.
  bool PlayStart(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue);
  bool PlayStart(const uint8_t* data, uint32_t bytes, const Platform::TWaveFormat& format, bool loop, int userValue);
  void PlayStop();
  bool PlayDtmfDigit(char digit, int userValue);
  void SetEchoCancelerOn(bool on) { computation_.SetEchoCancelerOn(on); }
  bool IsEchoCancelerOn() const { return computation_.IsEchoCancelerOn(); }
  void SetFreezeFilterOn(bool on) { computation_.SetFreezeFilterOn(on); }
  bool IsFreezeFilterOn() const { return computation_.IsFreezeFilterOn(); }
  void SetNoiseCancellingOn(bool on) { computation_.SetNoiseCancellingOn(on); }
  bool IsNoiseCancellingOn() const { return computation_.IsNoiseCancellingOn(); }
  // The microphone's analogue side: the level controller's requests and
  // the owner's alike go to the microphone's mixer, or to the capture
  // session's volume of the core-audio microphone (which has no boost).
  void SetMicBoost(bool on) override;
  bool IsMicBoostOn() const;
  void SetMicVolume(uint16_t volume) override;
  void SetSpeakerNoiseCancellingOn(bool on) { speakerNoiseCancelling_ = on; }
  bool IsSpeakerNoiseCancellingOn() const { return speakerNoiseCancelling_; }
  // The echo canceller's leading taps as floats; `length` in bytes.
  bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t* length);

  bool StartSpeakerRecording(const std::string& fileName);
  void StopSpeakerRecording();
  bool StartCallRecording(const std::string& fileName);
  void StopCallRecording();
  void SetJitterBufferRecording(bool on, const std::string& fileName);
  void SetEcStatesRecording(bool on, const std::string& fileName);
  void SetEcDtdRecording(bool on, const std::string& fileName);
  void SetEcPerformRecording(bool on, const std::string& fileName);
  void SetMicSpeakerRecording(bool on, const std::string& fileName);
  void SetMicVadRecording(bool on, const std::string& fileName);
  void SetSpeakerVadRecording(bool on, const std::string& fileName);

  bool AddToConf(void* context, int vocoderType, int* channelId);
  void StartConfOutput(int channelId);
  void RemoveFromConf(int channelId, void** context);
  void WriteConfFrame(int channelId, const uint8_t* data, int length, uint16_t sequence);
  bool ChangeConfCodec(int channelId, int vocoderType);
  void GetConfChannelStats(int channelId, uint32_t record[CConferenceMixer::kStatsWords]);

  void GetStatistics(VoiceEngineStatistics& statistics);
  void ClearStats();
  void GetPeakLevels(float levels[4]) { computation_.GetPeakLevels(levels[0], levels[1], levels[2], levels[3]); }

  void SupplyConfiguration(const char* text);
  std::string GetConfiguration();

  // The vocoder type whose payload lengths WriteFrame checks.
  int VocoderType() const { return vocoderType_; }
  int SampleRate() const { return rate_; }
  int FrameBytes() const { return frameBytes_; }
  int LocalChannelId() const { return localChannelId_; }
  // Whether the pipeline was built with the core-audio devices.
  bool UsesCoreAudioDevices() const { return coreMicrophone_ != nullptr; }

  int DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                  uint16_t sequence) override;

 private:
  enum EDiagnostic { kDiagJitter, kDiagEcStates, kDiagEcDtd, kDiagEcPerform, kDiagMicSpeaker, kDiagMicVad,
                     kDiagSpeakerVad, kDiagnostics };

  bool InitPipeline(void* engine, const SGuid* session, int headerReserve, int packetOverhead, int micDevice,
                    int speakerDevice, void* callbackContext, FrameCallback frameCallback,
                    ConferenceFrameCallback conferenceFrameCallback, EventCallback eventCallback, bool deviceControl,
                    bool conference);
  bool Private_Stop();
  bool Private_ChangeDevice(int micDevice, int speakerDevice);
  bool FailStart(const char* message);
  void SetDiagnostic(EDiagnostic which, bool on, const std::string& fileName);
  void ApplyDiagnostic(EDiagnostic which);
  bool InitVocoder(int vocoderType);
  void DispatchFrame(uint8_t* packet, int length);
  static void OnConferenceStreamFrame(void* pipeline, void* conference, int channelId, uint8_t* data, int length);
  // The core-audio microphone's consumers.
  static void OnCoreMicFrame(void* pipeline, const int16_t* samples, uint32_t bytes, int64_t time100ns,
                             bool modified);
  static void OnCoreSoundEvent(void* pipeline, int event, int soundId);
  bool StartCoreMicrophone();
  bool IsCapturing() const;
  // The devices' and the sender's glitch counts over their lives.
  struct SGlitches {
    uint32_t overruns = 0;
    uint32_t underruns = 0;
    uint32_t late = 0;
  };
  SGlitches CountGlitches() const;

  // IMicrophoneOwner
  void OnMicFrame(const int16_t* samples, uint32_t bytes, uint64_t time100ns, bool replaced) override;
  void OnSoundEvent(int event, int soundId) override;
  bool FindMicSpecific(const std::string& identity, MicSpecificRecord& record) override;
  void StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record) override;
  // IAudioComputationOwner
  uint32_t GetLastSpeakerPlayOutPosition(uint64_t captureTime) override;
  bool GetMicRateRatio(double& ratio) override;
  bool GetSpeakerRateRatio(double& ratio) override;
  const uint8_t* GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) override;
  const uint8_t* GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) override;
  void MixPlayedFrames(uint32_t position, int16_t* frame) override;
  void MixMicrophone(int16_t* frame, const int16_t* ownFrame) override;
  void SendEncodedFrame(int16_t* samples, int bytes) override;
  void WriteHoldFrame(const int16_t* samples, int bytes, uint16_t sequence) override;
  bool IsMicBoostSupported() override { return !coreMicrophone_ && microphone_.IsMicBoostSupported(); }
  CSettingsStore& SettingsStore() override { return settings_; }

  SGuid session_{};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> started_{false};
  FrameCallback frameCallback_ = nullptr;
  std::atomic<void*> frameContext_{nullptr};
  EventCallback eventCallback_ = nullptr;
  void* callbackContext_ = nullptr;
  void* engine_ = nullptr;
  int micDevice_ = -1;
  int speakerDevice_ = -1;
  std::string micName_;
  std::string speakerName_;
  int rate_ = 0;
  int packetOverhead_ = 0;
  int headerReserve_ = 0;
  std::atomic<int> vocoderType_{0};
  std::atomic<bool> hold_{false};
  bool deviceControl_ = false;
  CMicrophone microphone_;
  CSpeaker_waveout speaker_;
  // Both set when the pipeline uses the core-audio devices, else both null.
  std::unique_ptr<CWmAudio_Play> coreSpeaker_;
  std::unique_ptr<CWmAudio_Record> coreMicrophone_;
  CPipelinePlayout playout_;
  std::mutex frameLock_;  // a microphone frame against the computation's set-up, mute and hold
  bool micMuted_ = false;  // under frameLock_
  CAudioComputation computation_{this};
  std::vector<int16_t> micFrame_;  // the microphone's thread
  std::vector<int16_t> mixRead_, ownRead_;  // the microphone's thread: history reads, with room
  CJitterBuffer jitter_;
  std::string configurationKey_;
  CSettingsStore settings_;
  CDcRemovalFilter receivedDcFilter_;  // the jitter buffer's thread
  Voice::CDtmfDetector dtmf_;
  bool dtmfRunning_ = false;
  CCallbackEvents events_;
  std::atomic<int> lastLatency_{0};
  std::atomic<bool> speakerNoiseCancelling_{false};
  ConferenceFrameCallback conferenceFrameCallback_ = nullptr;
  CConferenceMixer conferencer_;
  Voice::CResample48khz confUpsampler_;
  Voice::CResample48khz confDownsampler_;
  std::vector<int16_t> sendScratch_;
  CFrameSender sender_;
  SGlitches glitchBase_;  // the counts at the start or the last ClearStats
  std::atomic<int> localChannelId_{-1};
  std::atomic<bool> conferenceMode_{false};
  std::atomic<bool> narrowband_{false};
  int frameBytes_ = 0;
  std::mutex codecLock_;  // the vocoder and the resamplers around it
  CVocoder vocoder_;
  std::vector<int16_t> receiveScratch_;
  uint8_t packet_[kPacketBytes] = {};
  Voice::IppNoiseCanceller speakerNoiseCanceller_;
  // Diagnostic recordings asked for before the start open with it.
  std::string diagnosticFiles_[kDiagnostics];
  bool diagnosticOn_[kDiagnostics] = {};
};

}  // namespace Zorv::Audio
