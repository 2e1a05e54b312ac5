// CCallVoiceEngine: a call's voice engine (ICallVoiceEngine) over the audio
// engine's CVoiceEngine, the pipeline between the sound devices and the
// call's media.
//
// The call makes one through its environment's createVoiceEngine; the
// program's start-up puts the real one there once the audio engine is up:
//
//   Audio::InitVoiceEngineGlobals(trace);
//   UseCallVoiceEngine(DefaultCallEnvironment());    // every later call gets one
//
// What it adds to CVoiceEngine: device names turned into the sound system's
// numbers, the program's sounds played by resource number (kept in 16-bit
// mono as the pipeline plays them), and the call's callbacks in the
// interface's form (kinds 1 play complete, 3 DTMF, 5 play cancelled).
//
// Threads: the call uses it under the framework lock. Frames reach the call
// on the pipeline's microphone thread; events on its "CallbackEvents"
// thread, which holds the framework lock while it delivers. StopAndShutdown
// (and the destructor) let go of the framework lock for the whole stop:
// the owner must have taken the engine out of its reach first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/VoiceEngine.h"
#include "audio/sounds/WaveSound.h"
#include "calls/CallEnvironment.h"

namespace Zorv::Calls {

class CCallVoiceEngine final : public ICallVoiceEngine {
 public:
  // `mixer`: the pipeline holds the speaker's mixer while it runs.
  explicit CCallVoiceEngine(bool mixer = true);
  // Stops a pipeline that still runs.
  ~CCallVoiceEngine() override;
  CCallVoiceEngine(const CCallVoiceEngine&) = delete;
  CCallVoiceEngine& operator=(const CCallVoiceEngine&) = delete;

  bool Init(const std::string& configuration, uint32_t headerRoom, const std::string& input,
            const std::string& output, void* owner, FrameCallback frames, EventCallback events) override;
  bool IsReady() override;
  bool IsStarted() override;
  bool Start(uint32_t codec) override;
  void StopAndShutdown() override;
  bool ChangeCodec(uint32_t codec) override;
  bool ChangeDevice(const std::string& input, const std::string& output) override;
  void SetMicMute(bool mute) override;
  void SetSpeakerMute(bool mute) override;
  void SetSpeakerNoiseCancellingOn(bool on) override;
  void SetEchoCancelerOn(bool on) override;
  void Hold() override;
  void Resume() override;
  void PlaySound(uint32_t resourceId, bool loop, uint32_t playId) override;
  bool PlaySoundFile(const std::string& path, uint32_t playId) override;
  void PlayStop() override;
  bool PlayDtmfDigit(char digit) override;
  void WriteFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) override;
  bool GetStatistics(void* record) override;
  void StartSpeakerRecording(const std::string& path) override;
  std::string GetConfiguration() override;
  bool GetPeakLevels(float (&levels)[4]) override;
  void SetDebugRecordings(bool on, const std::string& folder) override;

  // The device names the pipeline was opened with (the sound system's own
  // names of the devices found for the names asked).
  const std::string& InputDevice() const { return input_; }
  const std::string& OutputDevice() const { return output_; }
  Audio::CVoiceEngine& Engine() { return engine_; }

 private:
  static void OnFrame(void* context, uint8_t* data, int length);
  static void OnEvent(void* context, int32_t code, int32_t value);
  bool OpenDevices(const std::string& input, const std::string& output, int& micId, int& speakerId);

  Audio::CVoiceEngine engine_;
  bool mixer_ = true;
  void* owner_ = nullptr;
  FrameCallback frames_ = nullptr;
  EventCallback events_ = nullptr;
  std::string input_;
  std::string output_;
};

// A new real voice engine for a call.
std::unique_ptr<ICallVoiceEngine> MakeCallVoiceEngine();

// Start-up: calls made with `env` get the real voice engine.
void UseCallVoiceEngine(SCallEnvironment& env);

// A sound (PCM, 8 or 16 bits, one or two channels) as 16-bit mono samples
// at `rate`; false when it is empty or in another format.
bool SoundAsMono16(const Audio::CWaveSound& sound, std::vector<uint8_t>& samples, int& rate);

}  // namespace Zorv::Calls
