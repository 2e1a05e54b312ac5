// The conference's mixer on the audio engine's voice engine: device names
// become the sound system's device numbers, and the engine's per-channel
// frame callback is handed on to the conference with the channel as the
// stream id.
//
// Threads: the conference calls it under the framework lock; the frame and
// event callbacks come from the voice engine's threads.
#pragma once

#include <string>

#include "audio/VoiceEngine.h"
#include "calls/Conference.h"

namespace Zorv::Calls {

class CConferenceVoiceEngine final : public IConferenceMixer {
 public:
  CConferenceVoiceEngine() = default;
  ~CConferenceVoiceEngine() override;

  bool InitConference(const std::string& configuration, uint32_t headerRoom, const std::string& input,
                      const std::string& output, void* owner, EventCallback events, StreamCallback streams,
                      bool mixer) override;
  bool IsInitialised() override { return initialised_; }
  bool AddToConference(uint32_t codec, int32_t& streamId) override;
  void StartConferenceOutput(int32_t streamId) override { engine_.StartConferenceOutput(streamId); }
  void RemoveFromConference(int32_t streamId) override { engine_.RemoveFromConference(streamId, nullptr); }
  void WriteConferenceFrame(int32_t streamId, const uint8_t* frame, uint32_t length, uint16_t sequence) override;
  void StopAndShutdown() override;
  bool GetStatistics(void* record) override;
  bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length) override;
  bool GetPeakLevels(float (&levels)[4]) override;

  // The voice engine itself, for its signal-processing switches.
  Audio::CVoiceEngine& VoiceEngine() { return engine_; }

 private:
  static void OnFrame(void* context, int channel, uint8_t* data, int length);
  static void OnEvent(void* context, int32_t kind, int32_t value);

  Audio::CVoiceEngine engine_;
  bool initialised_ = false;
  void* owner_ = nullptr;
  EventCallback events_ = nullptr;
  StreamCallback streams_ = nullptr;
};

}  // namespace Zorv::Calls
