/*
 * Passes a call's operations to its pipeline and keeps one reference on the speaker's shared mixer
 * in step with them. The reference is taken after a successful initialisation and given back on a
 * new initialisation, a failed start or a shutdown; a device change moves it. mixerHeld_ and
 * speakerDevice_ together record which speaker's reference is out, so the number may change only
 * while none is held.
 */
#include "audio/VoiceEngine.h"

#include <cstring>
#include <new>

#include "audio/devices/AudioTrace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

void CVoiceEngine::GlobalInit(VoiceEngine::Trace::ITrace* trace) { SetVoiceEngineTrace(trace); }

void CVoiceEngine::GetVersion(int& high, int& low) {
  high = CVoipTransport::kVersionHigh;
  low = CVoipTransport::kVersionLow;
}

// A failed allocation leaves the pointer null instead of throwing, which is why the operations
// test it first.
CVoiceEngine::CVoiceEngine() : transport_(new (std::nothrow) CVoipTransport) {}

CVoiceEngine::~CVoiceEngine() = default;

void CVoiceEngine::AcquireMixer() {
  // Without device control no reference is ever taken, so the matching release does nothing
  // either.
  if (!deviceControl_ || mixerHeld_) return;
  CWaveOutMixer::AcquireWaveOutMixer(speakerDevice_);
  mixerHeld_ = true;
}

void CVoiceEngine::ReleaseMixer() {
  if (!mixerHeld_) return;
  CWaveOutMixer::ReleaseWaveOutMixer(speakerDevice_);
  mixerHeld_ = false;
}

bool CVoiceEngine::Init(void* engine, const SGuid* session, const char* configuration, int headerReserve,
                        int packetOverhead, int micDevice, int speakerDevice, void* context,
                        EventCallback eventCallback, FrameCallback frameCallback, bool deviceControl) {
  ZORV_AUDIO_ENTRY("CVoiceEngine::Init");
  if (!transport_) return false;
  if (configuration) transport_->SupplyConfiguration(configuration);
  // A second Init stops the first run, whose reference goes with it.
  ReleaseMixer();
  // Set only after the release above, which still needs the old number: going from speaker 0 to 1
  // gives back 0, then takes 1.
  deviceControl_ = deviceControl;
  speakerDevice_ = speakerDevice;
  const bool ok = transport_->Init(engine, session, headerReserve, packetOverhead, micDevice, speakerDevice, context,
                                   frameCallback, nullptr, eventCallback, deviceControl);
  if (ok) AcquireMixer();
  return ok;
}

bool CVoiceEngine::InitConferencer(void* engine, const char* configuration, int headerReserve, int packetOverhead,
                                   int micDevice, int speakerDevice, void* context, EventCallback eventCallback,
                                   ConferenceFrameCallback conferenceFrameCallback, bool deviceControl) {
  ZORV_AUDIO_ENTRY("CVoiceEngine::InitConferencer");
  if (!transport_) return false;
  ReleaseMixer();
  // The same order as in Init: the old speaker's reference is gone before its number is
  // overwritten.
  deviceControl_ = deviceControl;
  speakerDevice_ = speakerDevice;
  const bool ok = transport_->InitConferencer(engine, configuration, headerReserve, packetOverhead, micDevice,
                                              speakerDevice, context, conferenceFrameCallback, eventCallback,
                                              deviceControl);
  if (ok) AcquireMixer();
  return ok;
}

bool CVoiceEngine::Start(int vocoderType, void* frameContext) {
  ZORV_AUDIO_ENTRY("CVoiceEngine::Start");
  if (!transport_) return false;
  const bool ok = transport_->Start(vocoderType, frameContext);
  const bool muted = transport_->IsSpeakerMuted();
  // Start never takes the reference again, so after a failure it stays released until an
  // initialisation or a device change succeeds.
  if (!ok) ReleaseMixer();
  // The speaker's start may clear its mute; the owner's choice stands.
  if (muted) transport_->SetSpeakerMute(true);
  return ok;
}

bool CVoiceEngine::ChangeDevice(int micDevice, int speakerDevice) {
  ZORV_AUDIO_ENTRY("CVoiceEngine::ChangeDevice");
  if (!transport_) return false;
  // Remembered here because ReleaseMixer clears the flag.
  const bool held = mixerHeld_;
  ReleaseMixer();
  const bool ok = transport_->ChangeDevice(micDevice, speakerDevice);
  // After a failed change the old number stays, so a reference held on speaker 0 is taken on 0
  // again.
  if (ok) speakerDevice_ = speakerDevice;
  // The second condition covers an engine that held nothing, for example after a failed start, but
  // whose pipeline is initialised on the new devices.
  if (held || (ok && transport_->IsInitialised())) AcquireMixer();
  return ok;
}

bool CVoiceEngine::StopAndShutdown() {
  ZORV_AUDIO_ENTRY("CVoiceEngine::StopAndShutdown");
  if (!transport_) return false;
  const bool ok = transport_->StopAndShutdown();
  // Given back after the pipeline has been told to stop, and whatever that returned. A repeated
  // shutdown finds the flag clear and releases nothing twice.
  ReleaseMixer();
  return ok;
}

// The array parameter is really a pointer, so the size to clear is computed from kConfStatsWords;
// the caller must supply that many words.
void CVoiceEngine::GetConfChannelStats(int channelId, uint32_t record[kConfStatsWords]) {
  if (transport_)
    transport_->GetConfChannelStats(channelId, record);
  else
    std::memset(record, 0, kConfStatsWords * sizeof(uint32_t));
}

void CVoiceEngine::GetStatistics(VoiceEngineStatistics& statistics) {
  if (transport_)
    transport_->GetStatistics(statistics);
  else
    statistics = VoiceEngineStatistics{};
}

// Without a pipeline all four outputs are 0, and only the false result tells them from measured
// levels.
bool CVoiceEngine::GetPeakLevels(float& l1, float& l2, float& l3, float& l4) {
  float levels[4] = {0, 0, 0, 0};
  if (transport_) transport_->GetPeakLevels(levels);
  l1 = levels[0];
  l2 = levels[1];
  l3 = levels[2];
  l4 = levels[3];
  return transport_ != nullptr;
}

}  // namespace Zorv::Audio
