/*
 * Adapts the conference's mixer interface to one voice engine, converting argument types and
 * device names on the way in and callbacks on the way out. InitConference has to come first,
 * because it stores the owner and the two callbacks that the static functions OnFrame and OnEvent
 * call. The engine is given this object as its context, and those functions cast it back to find
 * the owner. The initialised flag records whether the engine still has to be stopped.
 */
#include "calls/ConferenceVoiceEngine.h"

#include <cstring>

#include "audio/devices/AudioDeviceList.h"

namespace Zorv::Calls {

// The engine is a member and still exists while this body runs, so it is stopped before the object
// its callbacks point to disappears.
CConferenceVoiceEngine::~CConferenceVoiceEngine() {
  if (initialised_) engine_.StopAndShutdown();
}

bool CConferenceVoiceEngine::InitConference(const std::string& configuration, uint32_t headerRoom,
                                            const std::string& input, const std::string& output, void* owner,
                                            EventCallback events, StreamCallback streams, bool mixer) {
  // Stored before the engine is started, since OnFrame and OnEvent call these pointers without a
  // null check and may run on an engine thread as soon as it starts.
  owner_ = owner;
  events_ = events;
  streams_ = streams;
  // An unknown name stands for the default device of its kind.
  std::string inputName = input, outputName = output;
  const int micDevice = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kCapture, inputName);
  const int speakerDevice = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kPlayback, outputName);
  // An empty configuration is passed as a null pointer rather than as an empty string.
  initialised_ = engine_.InitConference(nullptr, configuration.empty() ? nullptr : configuration.c_str(),
                                        static_cast<int>(headerRoom), 0, micDevice, speakerDevice, this,
                                        &CConferenceVoiceEngine::OnEvent, &CConferenceVoiceEngine::OnFrame, mixer);
  return initialised_;
}

bool CConferenceVoiceEngine::AddToConference(uint32_t codec, int32_t& streamId) {
  // The engine writes to a local int, so the caller's streamId changes only when adding succeeds.
  int channel = -1;
  if (!engine_.AddToConference(this, static_cast<int>(codec), &channel)) return false;
  streamId = channel;
  return true;
}

void CConferenceVoiceEngine::WriteConferenceFrame(int32_t streamId, const uint8_t* frame, uint32_t length,
                                                  uint16_t sequence) {
  engine_.WriteConferenceFrame(streamId, frame, static_cast<int>(length), sequence);
}

void CConferenceVoiceEngine::StopAndShutdown() {
  engine_.StopAndShutdown();
  // Clearing the flag keeps the destructor from stopping the engine a second time.
  initialised_ = false;
}

bool CConferenceVoiceEngine::GetStatistics(void* record) {
  Audio::VoiceEngineStatistics statistics;
  engine_.GetStatistics(statistics);
  // The record must have room for a whole VoiceEngineStatistics, as no size is passed along with
  // it.
  memcpy(record, &statistics, sizeof statistics);
  return true;
}

bool CConferenceVoiceEngine::RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length) {
  return engine_.RetrieveFilter(buffer, size, &length);
}

bool CConferenceVoiceEngine::GetPeakLevels(float (&levels)[4]) {
  return engine_.GetPeakLevels(levels[0], levels[1], levels[2], levels[3]);
}

void CConferenceVoiceEngine::OnFrame(void* context, int channel, uint8_t* data, int length) {
  auto* self = static_cast<CConferenceVoiceEngine*>(context);
  // Empty frames stop here. The test also keeps a negative length from becoming a huge unsigned
  // one: -1 would turn into 4294967295.
  if (length > 0) self->streams_(self->owner_, channel, data, static_cast<uint32_t>(length));
}

void CConferenceVoiceEngine::OnEvent(void* context, int32_t kind, int32_t value) {
  auto* self = static_cast<CConferenceVoiceEngine*>(context);
  self->events_(self->owner_, kind, value);
}

std::unique_ptr<IConferenceMixer> MakeConferenceVoiceEngine() { return std::make_unique<CConferenceVoiceEngine>(); }

}  // namespace Zorv::Calls
