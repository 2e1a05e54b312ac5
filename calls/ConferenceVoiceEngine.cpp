// The conference's mixer on the audio engine's voice engine: device names
// become the sound system's device numbers, and the engine's per-channel
// frame callback is handed on to the conference with the channel as the
// stream id.
#include <cstring>

#include "audio/VoiceEngine.h"
#include "audio/devices/AudioDeviceList.h"
#include "calls/Conference.h"

namespace Zorv::Calls {
namespace {

class CConferenceVoiceEngine final : public IConferenceMixer {
 public:
  ~CConferenceVoiceEngine() override {
    if (initialised_) engine_.StopAndShutdown();
  }

  bool InitConference(const std::string& configuration, uint32_t headerRoom, const std::string& input,
                      const std::string& output, void* owner, EventCallback events, StreamCallback streams,
                      bool mixer) override {
    owner_ = owner;
    events_ = events;
    streams_ = streams;
    std::string inputName = input, outputName = output;
    const int micDevice = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kCapture, inputName);
    const int speakerDevice = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kPlayback, outputName);
    initialised_ = engine_.InitConference(nullptr, configuration.empty() ? nullptr : configuration.c_str(),
                                          static_cast<int>(headerRoom), 0, micDevice, speakerDevice, this,
                                          &CConferenceVoiceEngine::OnEvent, &CConferenceVoiceEngine::OnFrame, mixer);
    return initialised_;
  }
  bool IsInitialised() override { return initialised_; }
  bool AddToConference(uint32_t codec, int32_t& streamId) override {
    int channel = -1;
    if (!engine_.AddToConference(this, static_cast<int>(codec), &channel)) return false;
    streamId = channel;
    return true;
  }
  void StartConferenceOutput(int32_t streamId) override { engine_.StartConferenceOutput(streamId); }
  void RemoveFromConference(int32_t streamId) override { engine_.RemoveFromConference(streamId, nullptr); }
  void WriteConferenceFrame(int32_t streamId, const uint8_t* frame, uint32_t length, uint16_t sequence) override {
    engine_.WriteConferenceFrame(streamId, frame, static_cast<int>(length), sequence);
  }
  void StopAndShutdown() override {
    engine_.StopAndShutdown();
    initialised_ = false;
  }
  bool GetStatistics(void* record) override {
    Audio::VoiceEngineStatistics statistics;
    engine_.GetStatistics(statistics);
    memcpy(record, &statistics, sizeof statistics);
    return true;
  }
  bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length) override {
    return engine_.RetrieveFilter(buffer, size, &length);
  }
  bool GetPeakLevels(float (&levels)[4]) override {
    return engine_.GetPeakLevels(levels[0], levels[1], levels[2], levels[3]);
  }

 private:
  static void OnFrame(void* context, int channel, uint8_t* data, int length) {
    auto* self = static_cast<CConferenceVoiceEngine*>(context);
    if (length > 0) self->streams_(self->owner_, channel, data, static_cast<uint32_t>(length));
  }
  static void OnEvent(void* context, int32_t kind, int32_t value) {
    auto* self = static_cast<CConferenceVoiceEngine*>(context);
    self->events_(self->owner_, kind, value);
  }

  Audio::CVoiceEngine engine_;
  bool initialised_ = false;
  void* owner_ = nullptr;
  EventCallback events_ = nullptr;
  StreamCallback streams_ = nullptr;
};

}  // namespace

std::unique_ptr<IConferenceMixer> MakeConferenceVoiceEngine() { return std::make_unique<CConferenceVoiceEngine>(); }

}  // namespace Zorv::Calls
