/*
 * Connects a call to the audio pipeline: calls go down to engine_ almost unchanged, while frames
 * and events come back through two static callbacks that find their object by the context pointer
 * given at Init. Device names are turned into ids on the way, and wave sounds are converted to
 * 16-bit mono before they are played. Init has to come first, since it stores the owner and its
 * callbacks, and the pipeline must be stopped before the object goes away. UseCallVoiceEngine
 * makes this the engine that an environment creates.
 */
#include "calls/CallVoiceEngine.h"

#include <cstring>

#include "audio/sounds/WaveSound.h"
#include "audio/devices/AudioDeviceList.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Calls {

namespace {

constexpr uint16_t kWavePcm = 1;
// What plays for a sound that cannot be had: 20 ms of silence.
constexpr int kSilenceRate = 8000;
// 160 samples of two bytes each; at 8000 samples a second that is the 20 ms.
constexpr size_t kSilenceBytes = 320;

}  // namespace

// Accepts PCM of 8 or 16 bits with one or two channels. False means there is nothing to play: an
// unsupported format leaves samples empty and rate 0, while a sound with no complete frame also
// fails but has its rate set. Earlier contents of samples are discarded either way.
bool SoundAsMono16(const Audio::CWaveSound& sound, std::vector<uint8_t>& samples, int& rate) {
  samples.clear();
  rate = 0;
  const Audio::SWaveFormat* format = sound.GetFormat();
  if (format == nullptr || format->formatTag != kWavePcm || format->channels < 1 || format->channels > 2 ||
      (format->bitsPerSample != 8 && format->bitsPerSample != 16) || format->samplesPerSec == 0)
    return false;
  const uint32_t channels = format->channels;
  const uint32_t bytesPerSample = format->bitsPerSample / 8u;
  // The division drops an incomplete frame at the end, so the loop never reads past the data: 1003
  // bytes of 16-bit stereo make 250 frames, and 3 bytes are left out.
  const uint32_t frames = sound.GetLength() / (channels * bytesPerSample);
  const uint8_t* in = sound.GetData();
  samples.resize(static_cast<size_t>(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* at = in + (static_cast<size_t>(i) * channels + c) * bytesPerSample;
      if (bytesPerSample == 1) {
        // Centres the sample on zero and scales it to 16 bits: 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512.
        sum += (static_cast<int32_t>(at[0]) - 128) * 256;  // 8-bit wave samples are unsigned
      } else {
        int16_t value;
        // Copied bytewise because the sample data need not be aligned for a 16-bit read.
        std::memcpy(&value, at, 2);
        sum += value;
      }
    }
    // The sum is kept in 32 bits and averaged, so two full-scale channels still fit: (32767 +
    // 32767) / 2 = 32767.
    const auto mono = static_cast<int16_t>(sum / static_cast<int32_t>(channels));
    std::memcpy(samples.data() + static_cast<size_t>(i) * 2, &mono, 2);
  }
  rate = static_cast<int>(format->samplesPerSec);
  return !samples.empty();
}

CCallVoiceEngine::CCallVoiceEngine(bool mixer) : mixer_(mixer) {}

// The pipeline holds this object as its callback context, so it is stopped before the members go
// away.
CCallVoiceEngine::~CCallVoiceEngine() { StopAndShutdown(); }

// Resolves names to ids and remembers the names; no device is opened here. For an id that is
// found, the name is read back from the device list, so input_ and output_ hold the list's own
// spelling. A negative id keeps the name and is still handed to the engine by the callers. The
// result is always true.
bool CCallVoiceEngine::OpenDevices(const std::string& input, const std::string& output, int& micId,
                                   int& speakerId) {
  std::string in = input;
  std::string out = output;
  micId = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kCapture, in);
  speakerId = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kPlayback, out);
  if (micId >= 0) in = Audio::CAudioDeviceList::Id2Name(Audio::CAudioDeviceList::kCapture, static_cast<uint32_t>(micId));
  if (speakerId >= 0)
    out = Audio::CAudioDeviceList::Id2Name(Audio::CAudioDeviceList::kPlayback, static_cast<uint32_t>(speakerId));
  input_ = in;
  output_ = out;
  return true;
}

bool CCallVoiceEngine::Init(const std::string& configuration, uint32_t headerRoom, const std::string& input,
                            const std::string& output, void* owner, FrameCallback frames, EventCallback events) {
  ZORV_TRACE("%s", "CCallVoiceEngine::Init");
  // The owner and callbacks are stored before the engine is initialised, because it receives this
  // object as context and may call back from then on.
  owner_ = owner;
  frames_ = frames;
  events_ = events;
  int micId = -1;
  int speakerId = -1;
  OpenDevices(input, output, micId, speakerId);
  return engine_.Init(nullptr, &Audio::kProgramAudioSession, configuration.c_str(), static_cast<int>(headerRoom), 0,
                      micId, speakerId, this, &CCallVoiceEngine::OnEvent, &CCallVoiceEngine::OnFrame, mixer_);
}

bool CCallVoiceEngine::IsReady() { return engine_.IsReady(); }
bool CCallVoiceEngine::IsStarted() { return engine_.IsStarted(); }
bool CCallVoiceEngine::Start(uint32_t codec) { return engine_.Start(static_cast<int>(codec), this); }
// Other threads can take the framework lock while this runs, so a caller that held it must not
// assume that the state it guards is unchanged afterwards. This holds for the destructor too.
void CCallVoiceEngine::StopAndShutdown() {
  // The pipeline's threads take the framework lock while they hold their
  // own (the speaker's pending bytes), and stopping takes theirs: the stop
  // runs without the framework lock, as the joins inside it already do.
  // The call no longer reaches this engine by then.
  Ng::CFrameworkUnlock unlock;
  engine_.StopAndShutdown();
}
bool CCallVoiceEngine::ChangeCodec(uint32_t codec) { return engine_.ChangeCodec(static_cast<int>(codec)); }

// Looks the names up again as Init does, so input_ and output_ change even if the engine then
// refuses the devices.
bool CCallVoiceEngine::ChangeDevice(const std::string& input, const std::string& output) {
  int micId = -1;
  int speakerId = -1;
  OpenDevices(input, output, micId, speakerId);
  return engine_.ChangeDevice(micId, speakerId);
}

void CCallVoiceEngine::SetMicMute(bool mute) { engine_.SetMicMute(mute); }
void CCallVoiceEngine::SetSpeakerMute(bool mute) { engine_.SetSpeakerMute(mute); }
void CCallVoiceEngine::SetSpeakerNoiseCancellingOn(bool on) { engine_.SetSpeakerNoiseCancellingOn(on); }
void CCallVoiceEngine::SetEchoCancelerOn(bool on) { engine_.SetEchoCancelerOn(on); }
void CCallVoiceEngine::Hold() { engine_.Hold(); }
void CCallVoiceEngine::Resume() { engine_.Resume(); }

// Returns nothing, so a sound that cannot be loaded or converted is replaced by silence instead of
// being reported.
void CCallVoiceEngine::PlaySound(uint32_t resourceId, bool loop, uint32_t playId) {
  std::vector<uint8_t> samples;
  int rate = 0;
  Audio::CWaveSound sound;
  if (!sound.LoadFromResource(resourceId) || !SoundAsMono16(sound, samples, rate)) {
    // The call waits for the sound's end: a moment of silence in its place
    // ends the same way, later, on the pipeline's event thread.
    ZORV_TRACE("CCallVoiceEngine::PlaySound - no sound %u", resourceId);
    samples.assign(kSilenceBytes, 0);
    rate = kSilenceRate;
    // Looped silence would not end by itself, and the call would go on waiting.
    loop = false;
  }
  // The pipeline keeps its own copy of the samples.
  if (!engine_.PlayStart(samples.data(), static_cast<uint32_t>(samples.size()), rate, loop, static_cast<int>(playId)))
    ZORV_TRACE("CCallVoiceEngine::PlaySound - sound %u refused", resourceId);
}

// Unlike PlaySound this reports failure to the caller and plays nothing in place of the file.
bool CCallVoiceEngine::PlaySoundFile(const std::string& path, uint32_t playId) {
  std::vector<uint8_t> samples;
  int rate = 0;
  Audio::CWaveSound sound;
  if (!sound.LoadFromFile(path) || !SoundAsMono16(sound, samples, rate)) {
    ZORV_TRACE("CCallVoiceEngine::PlaySoundFile - %s cannot be played", path.c_str());
    return false;
  }
  return engine_.PlayStart(samples.data(), static_cast<uint32_t>(samples.size()), rate, false,
                           static_cast<int>(playId));
}

void CCallVoiceEngine::PlayStop() { engine_.PlayStop(); }
bool CCallVoiceEngine::PlayDtmfDigit(char digit) { return engine_.PlayDtmfDigit(digit, 0); }

void CCallVoiceEngine::WriteFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) {
  engine_.WriteFrame(frame, static_cast<int>(length), sequence);
}

// The statistics are copied as raw bytes, so record must point to at least
// sizeof(Audio::VoiceEngineStatistics) writable bytes.
bool CCallVoiceEngine::GetStatistics(void* record) {
  Audio::VoiceEngineStatistics statistics;
  engine_.GetStatistics(statistics);
  std::memcpy(record, &statistics, sizeof statistics);
  return true;
}

void CCallVoiceEngine::StartSpeakerRecording(const std::string& path) { engine_.StartSpeakerRecording(path); }
std::string CCallVoiceEngine::GetConfiguration() { return engine_.GetConfiguration(); }

bool CCallVoiceEngine::GetPeakLevels(float (&levels)[4]) {
  // An engine that is not started gives false and leaves the levels as the caller set them.
  if (!engine_.IsStarted()) return false;
  return engine_.GetPeakLevels(levels[0], levels[1], levels[2], levels[3]);
}

void CCallVoiceEngine::SetDebugRecordings(bool on, const std::string& folder) {
  // A folder is required only for switching on; switching off goes through without one. The four
  // recordings are switched together.
  if (on && folder.empty()) {
    ZORV_TRACE("%s", "CCallVoiceEngine::SetDebugRecordings - no folder for the recordings");
    return;
  }
  const std::string at = folder + "/";
  engine_.RecordMicSpeaker(on, at + "VE_MicSpeaker.wav");
  engine_.RecordEchoCancellerPerformance(on, at + "VE_ECperform.wav");
  engine_.RecordEchoCancellerStates(on, at + "VE_ECstates.wav");
  engine_.RecordDoubleTalkDetection(on, at + "VE_ECdtd.wav");
}

void CCallVoiceEngine::OnFrame(void* context, uint8_t* data, int length) {
  auto* self = static_cast<CCallVoiceEngine*>(context);
  // Lengths of zero or less are dropped before the cast, since -1 would turn into 4294967295. The
  // owner's callback runs on the pipeline's calling thread, and no lock is taken here.
  if (self->frames_ != nullptr && length > 0) self->frames_(self->owner_, data, static_cast<uint32_t>(length));
}

void CCallVoiceEngine::OnEvent(void* context, int32_t code, int32_t value) {
  auto* self = static_cast<CCallVoiceEngine*>(context);
  // Code and value are passed on as unsigned, so a negative value such as -1 arrives as 4294967295
  // and the receiver has to cast it back.
  if (self->events_ != nullptr)
    self->events_(self->owner_, static_cast<uint32_t>(code), static_cast<uint32_t>(value));
}

std::unique_ptr<ICallVoiceEngine> MakeCallVoiceEngine() { return std::make_unique<CCallVoiceEngine>(); }

// Has to run before an engine is created through env; engines that already exist are not affected.
void UseCallVoiceEngine(SCallEnvironment& env) { env.createVoiceEngine = &MakeCallVoiceEngine; }

}  // namespace Zorv::Calls
