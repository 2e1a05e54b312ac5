// The voice engine: the object through which the rest of the program uses
// a call's audio pipeline (CVoipTransport).
//
// Each call owns one, created when it prepares its media; the local
// conference owns one that mixes its calls; the audio test of the options
// owns one that plays the user's own microphone back to the speaker:
//
//   CVoiceEngine engine;
//   engine.Init(framework, kProgramAudioSession, settingsText, 18, 0, micId, speakerId, call,
//               &OnEvent, &OnFrame, true);           // the speaker's mixer is held from here
//   engine.Start(1, call);                          // A-law; OnFrame(call, packet, length) every 20 ms
//   engine.WriteFrame(payload, 160, sequence);      // every received payload
//   settingsText = engine.GetConfiguration();
//   engine.StopAndShutdown();                       // the mixer is given back
//
// The engine forwards every operation to its pipeline. What it adds: the
// reference on the speaker's shared wave-out mixer while the pipeline is
// initialised with device control, the speaker mute re-applied after a
// start, and the engine-wide start, exit and version.
//
// Both the names of the pipeline's operations and the shorter names the
// calls use (IsReady, InitConference, AddToConference, RecordMicSpeaker,
// ...) are offered; they are the same operations.
//
// Threads: no lock of its own. The owner calls one operation at a time
// (the calls and the conference under the framework lock); WriteFrame also
// comes from the threads that receive media.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/VoipTransport.h"
#include "audio/devices/WaveOutMixer.h"

namespace VoiceEngine::Trace {
class ITrace;
}

namespace Zorv::Audio {

class CVoiceEngine {
 public:
  using CWaveOutMixer = Audio::CWaveOutMixer;
  static constexpr int kConfStatsWords = CConferenceMixer::kStatsWords;

  // Engine-wide: registers the trace sink; GlobalExit does nothing.
  static void GlobalInit(VoiceEngine::Trace::ITrace* trace);
  static void GlobalExit() {}
  static void GetVersion(int& high, int& low);

  CVoiceEngine();
  // Neither stops the pipeline nor gives back the mixer: owners call
  // StopAndShutdown first (the pipeline still joins its threads).
  ~CVoiceEngine();
  CVoiceEngine(const CVoiceEngine&) = delete;
  CVoiceEngine& operator=(const CVoiceEngine&) = delete;

  bool Init(void* engine, const SGuid* session, const char* configuration, int headerReserve,
            int packetOverhead, int micDevice, int speakerDevice, void* context, EventCallback eventCallback,
            FrameCallback frameCallback, bool deviceControl);
  // The same with the frame callback before the event callback.
  bool Init(void* engine, const SGuid* session, const char* configuration, int headerReserve,
            int packetOverhead, int micDevice, int speakerDevice, void* context, FrameCallback frameCallback,
            EventCallback eventCallback, bool deviceControl) {
    return Init(engine, session, configuration, headerReserve, packetOverhead, micDevice, speakerDevice, context,
                eventCallback, frameCallback, deviceControl);
  }
  bool InitConferencer(void* engine, const char* configuration, int headerReserve, int packetOverhead,
                       int micDevice, int speakerDevice, void* context, EventCallback eventCallback,
                       ConferenceFrameCallback conferenceFrameCallback, bool deviceControl);
  bool Start(int vocoderType, void* frameContext);
  bool ChangeDevice(int micDevice, int speakerDevice);
  bool StopAndShutdown();
  bool IsStarted() const { return transport_ && transport_->IsStarted(); }
  bool IsInitialised() const { return !transport_ || transport_->IsInitialised(); }

  void WriteFrame(const uint8_t* data, int length, uint16_t sequence) {
    if (transport_) transport_->WriteFrame(data, length, sequence);
  }
  bool ChangeCodec(int vocoderType) { return transport_ && transport_->ChangeCodec(vocoderType); }
  void SetMicMute(bool mute) {
    if (transport_) transport_->SetMicMute(mute);
  }
  bool IsMicMuted() const { return transport_ && transport_->IsMicMuted(); }
  void SetSpeakerMute(bool mute) {
    if (transport_) transport_->SetSpeakerMute(mute);
  }
  bool IsSpeakerMuted() const { return transport_ && transport_->IsSpeakerMuted(); }
  void Hold() {
    if (transport_) transport_->Hold();
  }
  void Resume() {
    if (transport_) transport_->Resume();
  }
  bool PlayStart(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue) {
    return transport_ && transport_->PlayStart(data, bytes, rate, loop, userValue);
  }
  bool PlayStartFormat(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue) {
    return PlayStart(data, bytes, rate, loop, userValue);
  }
  // A sound in the caller's format, converted to the call's as it plays.
  bool PlayStart(const uint8_t* data, uint32_t bytes, const Platform::TWaveFormat& format, bool loop, int userValue) {
    return transport_ && transport_->PlayStart(data, bytes, format, loop, userValue);
  }
  bool PlayStartFormat(const uint8_t* data, uint32_t bytes, const Platform::TWaveFormat& format, bool loop,
                       int userValue) {
    return PlayStart(data, bytes, format, loop, userValue);
  }
  void PlayStop() {
    if (transport_) transport_->PlayStop();
  }
  bool PlayDtmfDigit(char digit, int userValue) { return transport_ && transport_->PlayDtmfDigit(digit, userValue); }

  void SetEchoCancelerOn(bool on) {
    if (transport_) transport_->SetEchoCancelerOn(on);
  }
  bool IsEchoCancelerOn() const { return transport_ && transport_->IsEchoCancelerOn(); }
  void SetFreezeFilterOn(bool on) {
    if (transport_) transport_->SetFreezeFilterOn(on);
  }
  bool IsFreezeFilterOn() const { return transport_ && transport_->IsFreezeFilterOn(); }
  void SetNoiseCancellingOn(bool on) {
    if (transport_) transport_->SetNoiseCancellingOn(on);
  }
  bool IsNoiseCancellingOn() const { return transport_ && transport_->IsNoiseCancellingOn(); }
  void SetMicBoost(bool on) {
    if (transport_) transport_->SetMicBoost(on);
  }
  bool IsMicBoostOn() const { return transport_ && transport_->IsMicBoostOn(); }
  void SetMicVolume(uint16_t volume) {
    if (transport_) transport_->SetMicVolume(volume);
  }
  void SetSpeakerNoiseCancellingOn(bool on) {
    if (transport_) transport_->SetSpeakerNoiseCancellingOn(on);
  }
  bool IsSpeakerNoiseCancellingOn() const { return transport_ && transport_->IsSpeakerNoiseCancellingOn(); }
  bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t* length) {
    return transport_ && transport_->RetrieveFilter(buffer, size, length);
  }

  bool StartSpeakerRecording(const std::string& file) { return transport_ && transport_->StartSpeakerRecording(file); }
  void StopSpeakerRecording() {
    if (transport_) transport_->StopSpeakerRecording();
  }
  bool StartCallRecording(const std::string& file) { return transport_ && transport_->StartCallRecording(file); }
  void StopCallRecording() {
    if (transport_) transport_->StopCallRecording();
  }
  void SetJitterBufferRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetJitterBufferRecording(on, file);
  }
  void SetEcStatesRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetEcStatesRecording(on, file);
  }
  void SetEcDtdRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetEcDtdRecording(on, file);
  }
  void SetEcPerformRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetEcPerformRecording(on, file);
  }
  void SetMicSpeakerRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetMicSpeakerRecording(on, file);
  }
  void SetMicVadRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetMicVadRecording(on, file);
  }
  void SetSpeakerVadRecording(bool on, const std::string& file) {
    if (transport_) transport_->SetSpeakerVadRecording(on, file);
  }

  bool AddToConf(void* context, int vocoderType, int* channelId) {
    return transport_ && transport_->AddToConf(context, vocoderType, channelId);
  }
  void StartConfOutput(int channelId) {
    if (transport_) transport_->StartConfOutput(channelId);
  }
  void RemoveFromConf(int channelId, void** context) {
    if (transport_) transport_->RemoveFromConf(channelId, context);
  }
  void WriteConfFrame(int channelId, const uint8_t* data, int length, uint16_t sequence) {
    if (transport_) transport_->WriteConfFrame(channelId, data, length, sequence);
  }
  bool ChangeConfCodec(int channelId, int vocoderType) {
    return transport_ && transport_->ChangeConfCodec(channelId, vocoderType);
  }
  void GetConfChannelStats(int channelId, uint32_t record[kConfStatsWords]);

  void GetStatistics(VoiceEngineStatistics& statistics);
  void ClearStats() {
    if (transport_) transport_->ClearStats();
  }
  bool GetPeakLevels(float& l1, float& l2, float& l3, float& l4);
  void SupplyConfiguration(const char* text) {
    if (transport_) transport_->SupplyConfiguration(text);
  }
  std::string GetConfiguration() { return transport_ ? transport_->GetConfiguration() : std::string(); }

  // The names the calls use for the same operations.
  bool IsReady() const { return IsInitialised(); }
  bool InitConference(void* engine, const char* configuration, int headerReserve, int packetOverhead, int micDevice,
                      int speakerDevice, void* context, EventCallback eventCallback,
                      ConferenceFrameCallback conferenceFrameCallback, bool deviceControl) {
    return InitConferencer(engine, configuration, headerReserve, packetOverhead, micDevice, speakerDevice, context,
                           eventCallback, conferenceFrameCallback, deviceControl);
  }
  bool AddToConference(void* context, int vocoderType, int* channelId) {
    return AddToConf(context, vocoderType, channelId);
  }
  void StartConferenceOutput(int channelId) { StartConfOutput(channelId); }
  void RemoveFromConference(int channelId, void** context) { RemoveFromConf(channelId, context); }
  void WriteConferenceFrame(int channelId, const uint8_t* data, int length, uint16_t sequence) {
    WriteConfFrame(channelId, data, length, sequence);
  }
  void RecordMicSpeaker(bool on, const std::string& file) { SetMicSpeakerRecording(on, file); }
  void RecordEchoCancellerPerformance(bool on, const std::string& file) { SetEcPerformRecording(on, file); }
  void RecordEchoCancellerStates(bool on, const std::string& file) { SetEcStatesRecording(on, file); }
  void RecordDoubleTalkDetection(bool on, const std::string& file) { SetEcDtdRecording(on, file); }

  // The speaker number whose mixer the engine holds or will hold.
  int SpeakerDevice() const { return speakerDevice_; }
  bool HoldsMixer() const { return mixerHeld_; }

 private:
  void AcquireMixer();
  void ReleaseMixer();

  std::unique_ptr<CVoipTransport> transport_;
  bool deviceControl_ = true;
  int speakerDevice_ = -1;
  // Whether a reference on the speaker's mixer is held: it is given back
  // exactly once for each time it was taken.
  bool mixerHeld_ = false;
};

// The engine-wide start and exit under the names the calls use.
inline void InitVoiceEngineGlobals(VoiceEngine::Trace::ITrace* trace) { CVoiceEngine::GlobalInit(trace); }
inline void ExitVoiceEngineGlobals() { CVoiceEngine::GlobalExit(); }

}  // namespace Zorv::Audio
