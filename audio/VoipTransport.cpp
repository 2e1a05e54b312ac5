/*
 * Runs the audio of one call or conference, with one set of core-audio or classic wave devices
 * chosen at construction. The life cycle is idle, initialised, started: Init or InitConferencer
 * looks up the devices, Start opens them, and each stop goes back one step. Captured frames enter
 * at OnMicFrame, pass the computation under frameLock_, and are encoded and queued on the sending
 * thread, which calls the owner. Received packets enter at WriteFrame, wait in the jitter buffer,
 * are decoded by DecodeFrame and go to the playout. The codec and its scratch buffers are shared
 * by both directions under codecLock_.
 */
#include "audio/VoipTransport.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "audio/sounds/SoundInsertion.h"
#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioTrace.h"
#include "audio/devices/WaveDevices.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// The speaker noise canceller starts over on a run of digital silence this
// long (bytes) in the first half of a decoded frame.
constexpr int kSilenceRunBytes = 40;

// Looks at bytes, not samples, and at the first half of the frame: 320 bytes have 160 examined,
// and 40 zero bytes in a row are 20 silent samples. A non-zero byte starts the count again, and a
// frame under 80 bytes can't hold a long enough run in its half, so it gives false.
bool HasSilenceRun(const uint8_t* frame, int bytes) {
  int run = 0;
  for (int i = 0; i < bytes / 2; ++i) {
    run = frame[i] == 0 ? run + 1 : 0;
    if (run >= kSilenceRunBytes) return true;
  }
  return false;
}

// A fresh audio-session id (a random version-4 GUID) for a pipeline whose
// owner names none.
SGuid NewSessionGuid() {
  // The id is filled four bytes at a time, so the length of the byte array has to be a multiple of
  // four.
  std::random_device random;
  SGuid guid;
  for (size_t i = 0; i < guid.bytes.size(); i += 4) {
    const uint32_t word = random();
    std::memcpy(guid.bytes.data() + i, &word, 4);
  }
  // The two masks keep the random low bits and set the version and variant bits: 0xA7 in byte 6
  // becomes 0x47, and 0xFF in byte 8 becomes 0xBF.
  guid.bytes[6] = static_cast<uint8_t>((guid.bytes[6] & 0x0F) | 0x40);
  guid.bytes[8] = static_cast<uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

// measured / nominal, when the device has measured its rate.
bool RateRatio(bool measuredOk, double measured, uint32_t nominal, double& ratio) {
  // Without a usable measurement the caller's ratio stays as it was, so the result must be checked
  // first. A device measured at 15992 Hz against a nominal 16000 Hz gives 0.9995.
  if (!measuredOk || nominal == 0 || measured <= 0) return false;
  ratio = measured / nominal;
  return true;
}

}  // namespace

// Both core-audio objects are made or neither is, and the rest of the class relies on it: a test
// of one pointer stands for both, as where Private_Stop tests the microphone and then stops the
// speaker. The session id made here holds until an Init brings one of its own.
CVoipTransport::CVoipTransport() {
  // The device style is chosen once, for the pipeline's life.
  if (UsesCoreAudio()) {
    coreSpeaker_ = std::make_unique<CWmAudio_Play>();
    coreMicrophone_ = std::make_unique<CWmAudio_Record>();
    session_ = NewSessionGuid();
  }
}

CVoipTransport::~CVoipTransport() {
  // The owner stops the pipeline first; should it not, no thread may
  // outlive the object: a started pipeline is stopped, then released.
  Private_Stop();
  Private_Stop();
  // The event thread ends last, as the audio threads stopped above post their messages to it.
  events_.CancelThread();
}

bool CVoipTransport::Init(void* engine, const SGuid* session, int headerReserve, int packetOverhead,
                          int micDevice, int speakerDevice, void* callbackContext, FrameCallback frameCallback,
                          ConferenceFrameCallback conferenceFrameCallback, EventCallback eventCallback,
                          bool deviceControl) {
  ZORV_AUDIO_ENTRY("CVoipTransport::Init");
  return InitPipeline(engine, session, headerReserve, packetOverhead, micDevice, speakerDevice, callbackContext,
                      frameCallback, conferenceFrameCallback, eventCallback, deviceControl, false);
}

bool CVoipTransport::InitConferencer(void* engine, const char* configuration, int headerReserve, int packetOverhead,
                                     int micDevice, int speakerDevice, void* callbackContext,
                                     ConferenceFrameCallback conferenceFrameCallback, EventCallback eventCallback,
                                     bool deviceControl) {
  ZORV_AUDIO_ENTRY("CVoipTransport::InitConferencer");
  // The settings are read before the pipeline is set up, so device records are there when
  // FindMicSpecific is asked for them.
  SupplyConfiguration(configuration);
  return InitPipeline(engine, nullptr, headerReserve, packetOverhead, micDevice, speakerDevice, callbackContext,
                      nullptr, conferenceFrameCallback, eventCallback, deviceControl, true);
}

// Shared by both public Inits and by a device change while nothing is captured. It brings any
// running pipeline down to idle before it touches a field, since the audio threads read these
// fields. The initialised flag is set at the very end, so a failed lookup leaves the pipeline idle
// and Start refuses.
bool CVoipTransport::InitPipeline(void* engine, const SGuid* session, int headerReserve, int packetOverhead,
                                  int micDevice, int speakerDevice, void* callbackContext,
                                  FrameCallback frameCallback, ConferenceFrameCallback conferenceFrameCallback,
                                  EventCallback eventCallback, bool deviceControl, bool conference) {
  Private_Stop();
  Private_Stop();  // a started pipeline stops to initialised, then to idle
  // A null session keeps the present id, which is how a device change stays in the same audio
  // session.
  if (session) session_ = *session;
  events_.Start(callbackContext, eventCallback);
  engine_ = engine;
  packetOverhead_ = packetOverhead;
  // A negative reserve becomes 0, and one above half the packet is cut to half, so at least half
  // the packet is left for the encoded payload.
  headerReserve_ = std::clamp(headerReserve, 0, kPacketBytes / 2);
  callbackContext_ = callbackContext;
  frameCallback_ = frameCallback;
  conferenceFrameCallback_ = conferenceFrameCallback;
  eventCallback_ = eventCallback;
  micDevice_ = micDevice;
  speakerDevice_ = speakerDevice;
  deviceControl_ = deviceControl;
  frameContext_ = nullptr;
  lastLatency_ = 0;
  hold_ = false;
  speakerNoiseCancelling_ = false;
  conferenceMode_ = conference;
  {
    std::lock_guard lock(frameLock_);
    // Written directly, because SetMicMute does nothing while the pipeline is not initialised.
    micMuted_ = false;
  }
  SetSpeakerMute(false);
  if (WaveDeviceName(EDataFlow::Capture, micDevice, micName_) != kWaveOk) {
    VoiceEngineTrace("CVoipTransport::Init - Specified microphone devicenr %d not found", micDevice);
    return false;
  }
  if (WaveDeviceName(EDataFlow::Render, speakerDevice, speakerName_) != kWaveOk) {
    VoiceEngineTrace("CVoipTransport::Init - Specified speaker devicenr %d not found", speakerDevice);
    return false;
  }
  // A conference mixes at a fixed rate, so its mixer can be made ready here and take channels
  // before Start. For a plain call the rate follows from the codec, so Start does this instead.
  if (conference && !conferencer_.Init(engine, this, &OnConferenceStreamFrame, kSpeakerBufferingMs, kConferenceRate,
                                       kConferenceFrameSamples, headerReserve_)) {
    VoiceEngineTrace("CVoipTransport::Init - Conferencer init failed");
    return false;
  }
  initialised_ = true;
  return true;
}

// Undoes a Start that failed part of the way. The started flag is raised first because
// Private_Stop releases the devices, codec and threads only when it is set; without it the stop
// would just drop the initialised state. Returns false so that callers can return its result
// directly.
bool CVoipTransport::FailStart(const char* message) {
  if (message) VoiceEngineTrace("%s", message);
  started_ = true;
  Private_Stop();
  return false;
}

// Opens everything from the inside out: codec, computation, playout, jitter buffer, speaker, and
// the microphone last, because its frames drive the rest as soon as they arrive. A second call
// while started succeeds and changes nothing, not even the codec or the context.
bool CVoipTransport::Start(int vocoderType, void* frameContext) {
  ZORV_AUDIO_ENTRY("CVoipTransport::Start");
  if (!initialised_) return false;
  if (started_) return true;
  frameContext_ = frameContext;
  vocoderType_ = vocoderType;
  const int typeRate = VocoderTypeToSampleRate(static_cast<uint32_t>(vocoderType));
  int vocoderFrame;
  narrowband_ = false;
  if (!conferenceMode_) {
    // A type without a known rate is sized as 8000 Hz for the moment; the vocoder check further
    // down then fails the start.
    rate_ = typeRate > 0 ? typeRate : 8000;
    // One frame is 20 ms of 16-bit mono sound, 40 bytes for each 1000 Hz: 320 bytes at 8000 Hz,
    // 640 at 16000 Hz.
    frameBytes_ = rate_ * 40 / 1000;
    vocoderFrame = frameBytes_;
  } else {
    rate_ = kConferenceRate;
    frameBytes_ = 2 * kConferenceFrameSamples;
    vocoderFrame = frameBytes_;
    // An 8000 Hz codec in a conference works on its own 320-byte frames, 160 samples, while
    // devices and mixer stay at the conference rate. The two resamplers join the sides, and are
    // started for wideband types too, since a later local channel may be narrowband.
    if (typeRate == 8000) {
      vocoderFrame = 320;
      narrowband_ = true;
    }
    if (!confUpsampler_.Start(8000, kConferenceRate))
      return FailStart("CVoipTransport::Start - Can not init conf upsampler");
    if (!confDownsampler_.Start(kConferenceRate, 8000))
      return FailStart("CVoipTransport::Start - Can not init conf downsampler");
  }
  // Both scratch buffers are sized here once and used under codecLock_. The receive one also
  // serves the encoder as a working copy, so the two directions must not run in them together.
  sendScratch_.assign(static_cast<size_t>(frameBytes_), 0);
  receiveScratch_.assign(static_cast<size_t>(frameBytes_), 0);
  if (!sender_.Start()) return FailStart("CVoipTransport::Start - Can not start the sending thread");
  char key[600];
  // The key joins the speaker, the microphone and the rate, as in Speakers-Headset[16000], so the
  // same pair of devices has a separate configuration for each rate.
  std::snprintf(key, sizeof(key), "%s-%s[%d]", speakerName_.c_str(), micName_.c_str(), rate_);
  configurationKey_ = key;
  {
    std::lock_guard lock(codecLock_);
    if (typeRate <= 0 || !vocoder_.Init(static_cast<uint32_t>(vocoderType), vocoderFrame, false))
      return FailStart("CVoipTransport::Start - Vocoder init failed");
  }
  speakerNoiseCanceller_.Start(frameBytes_ / 2, rate_, false);
  micFrame_.assign(static_cast<size_t>(frameBytes_) / 2, 0);
  // The computation's speaker-history resampler may read past one frame.
  mixRead_.assign(static_cast<size_t>(frameBytes_) * 2, 0);
  ownRead_.assign(static_cast<size_t>(frameBytes_) * 2, 0);
  {
    std::lock_guard lock(frameLock_);
    if (!computation_.Init(rate_, frameBytes_, micName_, configurationKey_, deviceControl_))
      return FailStart("CVoipTransport::Start - Audio init failed");
  }
  if (coreSpeaker_)
    playout_.Start(coreSpeaker_.get(), &conferencer_, rate_);
  else
    playout_.Start(&speaker_, &conferencer_, rate_);
  // The speaker is not open yet, so its latency is unknown; the jitter buffer begins with a fixed
  // start delay, which is replaced once the speaker has reported.
  if (!jitter_.Init(&playout_, 0, rate_, 16, frameBytes_, kStartDelayMs, packetOverhead_, this))
    return FailStart("CVoipTransport::Start - Jitterbuffer init failed");
  // The detector knows 8000 and 16000 Hz; the received audio of a call at
  // another rate is not examined for digits.
  dtmfRunning_ = (rate_ == 8000 || rate_ == 16000);
  if (dtmfRunning_ && !dtmf_.Init(frameBytes_ / 2, rate_))
    return FailStart("CVoipTransport::Start - Dtmfdetector init failed");
  if (coreSpeaker_) {
    // Opening the device clears its mute; a speaker muted before the call's
    // audio started stays muted, as the classic speaker does.
    const bool muted = coreSpeaker_->IsMuted();
    if (!coreSpeaker_->Init(&conferencer_, session_, static_cast<uint32_t>(frameBytes_) * 9,
                            static_cast<uint32_t>(frameBytes_), rate_, kSpeakerBufferingMs, 50, speakerName_))
      return FailStart("CVoipTransport::Start - Speaker init failed");
    if (muted) coreSpeaker_->Mute(true);
    lastLatency_ = static_cast<int>(coreSpeaker_->GetLatency());
  } else {
    if (!speaker_.Start(nullptr, static_cast<uint32_t>(frameBytes_) * 9, static_cast<uint32_t>(frameBytes_), rate_,
                        kSpeakerBufferingMs, 50, speakerDevice_, speakerName_))
      return FailStart("CVoipTransport::Start - Speaker init failed");
    lastLatency_ = speaker_.GetLatency();
  }
  // The start delay is the speaker's latency plus 20, about one frame more: a latency of 60 ms
  // gives 80. WriteFrame keeps to the same sum when the classic speaker's latency changes.
  jitter_.SetStartDelay(lastLatency_ + 20);
  if (coreMicrophone_) {
    if (!StartCoreMicrophone()) return FailStart("CVoipTransport::Start - WmMicrophone init failed");
  } else if (!microphone_.Init(this, engine_, static_cast<uint32_t>(frameBytes_), rate_, kMicBuffers, micDevice_,
                               deviceControl_)) {
    return FailStart("CVoipTransport::Start - Microphone init failed");
  }
  if (!conferenceMode_ && !conferencer_.Init(engine_, this, &OnConferenceStreamFrame, kSpeakerBufferingMs, rate_,
                                             frameBytes_ / 2, headerReserve_))
    return FailStart("CVoipTransport::Start - Conferencer init failed");
  // Recordings asked for before the start were just noted by SetDiagnostic; they are switched on
  // now that the parts they record exist.
  for (int i = 0; i < kDiagnostics; ++i)
    if (diagnosticOn_[i]) ApplyDiagnostic(static_cast<EDiagnostic>(i));
  // The glitch counters of the devices and the sender run on, so the statistics report the
  // difference from this point.
  glitchBase_ = CountGlitches();
  // Set before the microphone runs, so that a failure from here on is undone by the full stop.
  started_ = true;
  if (coreMicrophone_) {
    if (!coreMicrophone_->Start()) return FailStart("CVoipTransport::Start - start of mic failed");
  } else if (!microphone_.Start()) {
    Private_Stop();
    return false;
  }
  return true;
}

// Opens the microphone without letting it run; the Start without arguments that follows at both
// callers does that. The pipeline is passed as context, which the two static callbacks cast back
// to reach the object.
bool CVoipTransport::StartCoreMicrophone() {
  return coreMicrophone_->Start(session_, static_cast<uint32_t>(frameBytes_), rate_, micName_, deviceControl_, this,
                                &OnCoreMicFrame, &OnCoreSoundEvent);
}

// The test for a running pipeline in WriteFrame, in device changes and in StartConfOutput, where
// it decides between altering live parts and starting afresh.
bool CVoipTransport::IsCapturing() const {
  return coreMicrophone_ ? coreMicrophone_->IsCapturing() : microphone_.IsStarted();
}

bool CVoipTransport::StopAndShutdown() {
  ZORV_AUDIO_ENTRY("CVoipTransport::StopAndShutdown");
  return Private_Stop();
}

// Goes down one state per call: started to initialised, then initialised to idle. Returns true if
// there was a state to leave and false when already idle, so two calls in a row reach idle from
// anywhere.
bool CVoipTransport::Private_Stop() {
  if (started_) {
    started_ = false;
    // What feeds a part stops before the part itself: first the jitter buffer, then the devices,
    // then the playout, the computation and the codec. The last two are stopped under their locks,
    // so a frame in progress finishes first.
    jitter_.Cancel();
    if (coreMicrophone_) {
      coreMicrophone_->Cancel();
      coreSpeaker_->Stop();
    } else {
      microphone_.Cancel();
      speaker_.Cancel();
    }
    playout_.Stop();
    {
      std::lock_guard lock(frameLock_);
      computation_.Stop();
    }
    {
      std::lock_guard lock(codecLock_);
      vocoder_.Stop();
    }
    // Nothing queued is sent after the stop.
    sender_.Stop();
    conferencer_.Release();
    localChannelId_ = -1;
    dtmf_.Stop();
    dtmfRunning_ = false;
    static constexpr EDiagnostic kOrder[] = {kDiagEcDtd,      kDiagEcStates, kDiagEcPerform,   kDiagJitter,
                                             kDiagMicSpeaker, kDiagMicVad,   kDiagSpeakerVad};
    // Switching off takes effect although the started flag is already down, as SetDiagnostic
    // applies an off at once. Recordings therefore end with the call and have to be asked for
    // again.
    for (EDiagnostic which : kOrder) SetDiagnostic(which, false, {});
    conferenceMode_ = false;
    narrowband_ = false;
    return true;
  }
  if (initialised_) {
    initialised_ = false;
    conferencer_.Release();
    return true;
  }
  return false;
}

bool CVoipTransport::ChangeDevice(int micDevice, int speakerDevice) {
  ZORV_AUDIO_ENTRY("CVoipTransport::ChangeDevice");
  return Private_ChangeDevice(micDevice, speakerDevice);
}

// Swaps devices in place while capturing, and otherwise sets the pipeline up again with the new
// numbers. If a device does not open during a swap, the pipeline is stopped and false is returned.
bool CVoipTransport::Private_ChangeDevice(int micDevice, int speakerDevice) {
  if (!initialised_) return false;
  std::string speakerName, micName;
  WaveDeviceName(EDataFlow::Render, speakerDevice, speakerName);
  WaveDeviceName(EDataFlow::Capture, micDevice, micName);
  // Name and number are both compared, because a number can come to mean another device when
  // devices are plugged in or removed. If both agree for both devices, nothing is interrupted.
  const bool micChanged = micName != micName_ || micDevice != micDevice_;
  const bool speakerChanged = speakerName != speakerName_ || speakerDevice != speakerDevice_;
  if (!micChanged && !speakerChanged) return true;
  char key[600];
  std::snprintf(key, sizeof(key), "%s-%s[%d]", speakerName.c_str(), micName.c_str(), rate_);
  configurationKey_ = key;
  if (IsCapturing()) {
    if (micChanged) {
      if (coreMicrophone_)
        coreMicrophone_->Cancel();
      else
        microphone_.Cancel();
    }
    {
      // The changed microphone is cancelled by now and not reopened yet, so the computation takes
      // up the new key before a frame from the new device reaches it. The lock covers the case
      // where just the speaker changes and frames keep coming.
      std::lock_guard lock(frameLock_);
      computation_.ChangeDevice(configurationKey_);
    }
    if (micChanged) {
      micDevice_ = micDevice;
      micName_ = micName;
      bool ok;
      if (coreMicrophone_) {
        // The cancelled microphone opens the new device afresh; the object
        // stays, as the receiving threads ask it whether it captures.
        ok = StartCoreMicrophone() && coreMicrophone_->Start();
      } else {
        ok = microphone_.Init(this, engine_, static_cast<uint32_t>(frameBytes_), rate_, kMicBuffers, micDevice_,
                              deviceControl_) &&
             microphone_.Start();
      }
      if (!ok) {
        VoiceEngineTrace("CVoipTransport::Start - Microphone init failed");
        Private_Stop();
        return false;
      }
    } else if (!coreMicrophone_) {
      microphone_.NewSpeakerDevice();
    }
    if (speakerChanged) {
      speakerDevice_ = speakerDevice;
      speakerName_ = speakerName;
      // The core speaker is chosen by name and the classic one by number.
      if (coreSpeaker_ ? !coreSpeaker_->ChangeDevice(speakerName) : !speaker_.ChangeDevice(speakerDevice)) {
        VoiceEngineTrace("CVoipTransport::ChangeDevice - Speaker init failed");
        Private_Stop();
        return false;
      }
    }
    return true;
  }
  Private_Stop();
  // The stored values are handed back as arguments, so what the owner gave to the first Init
  // carries over to the new devices.
  return InitPipeline(engine_, nullptr, headerReserve_, packetOverhead_, micDevice, speakerDevice, callbackContext_,
                      frameCallback_, conferenceFrameCallback_, eventCallback_, deviceControl_, conferenceMode_);
}

// Replaces the codec under its lock, so that no frame is coded half by the old and half by the
// new. The frame size follows the type's own rate, 320 bytes for 8000 Hz, and the stored type
// changes with it because WriteFrame checks packet lengths against it.
bool CVoipTransport::InitVocoder(int vocoderType) {
  const int rate = VocoderTypeToSampleRate(static_cast<uint32_t>(vocoderType));
  std::lock_guard lock(codecLock_);
  vocoder_.Stop();
  vocoderType_ = vocoderType;
  return vocoder_.Init(static_cast<uint32_t>(vocoderType), rate * 40 / 1000, false);
}

bool CVoipTransport::ChangeCodec(int vocoderType) {
  ZORV_AUDIO_ENTRY("CVoipTransport::ChangeCodec");
  if (vocoderType == vocoderType_) return true;
  const int rate = VocoderTypeToSampleRate(static_cast<uint32_t>(vocoderType));
  // Devices, buffers and resamplers were set up for one rate, so a codec of another rate is
  // refused: 8000 to 8000 Hz is fine, 8000 to 16000 Hz gives false and leaves the running codec
  // alone.
  if (rate <= 0 || rate != VocoderTypeToSampleRate(static_cast<uint32_t>(vocoderType_.load()))) return false;
  return InitVocoder(vocoderType);
}

void CVoipTransport::WriteFrame(const uint8_t* data, int length, uint16_t sequence) {
  // Packets that come before capture runs or during a hold are dropped, not kept for later.
  if (!initialised_ || hold_ || !IsCapturing()) return;
  // Zero means that the type has no fixed payload length, and then packets of any length go on to
  // the jitter buffer.
  const int required = RequiredPayloadLength(vocoderType_);
  if (required && length != required) {
    VoiceEngineTrace("CVoipTransport::WriteFrame - Invalid datasize [%d] received ignored, %d bytes expected", length,
                     required);
    return;
  }
  jitter_.WriteFrame(data, length, sequence);
  // The core-audio speaker's latency is known once, when it opens.
  if (coreSpeaker_) return;
  const int latency = speaker_.GetLatency();
  // The exchange stores the new latency and returns the old one, so the delay is set just on a
  // change: going from 60 to 80 moves it from 80 to 100.
  if (latency != lastLatency_.exchange(latency)) jitter_.SetStartDelay(latency + 20);
}

// Turns one payload into PCM at the pipeline's rate. On entry outputBytes is the room in the
// output buffer, on return the bytes written, which may be 0. The result is 0 in every case, so
// the length is what tells whether there is sound.
int CVoipTransport::DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                                uint16_t) {
  auto* pcm = reinterpret_cast<int16_t*>(output);
  int32_t produced = 0;
  {
    std::lock_guard lock(codecLock_);
    vocoder_.Decode(payload, payloadBytes, pcm, produced);
    receivedDcFilter_.Process(pcm, produced / 2);
    // The canceller was started for one frame length, so a decoded frame of any other length
    // passes by it unchanged. It works before the upsampling below, on the codec's own samples.
    if (speakerNoiseCancelling_ && produced / 2 == speakerNoiseCanceller_.FrameLength()) {
      if (HasSilenceRun(output, produced)) speakerNoiseCanceller_.Restart();
      speakerNoiseCanceller_.ProcessFrame16(pcm);
    }
    if (narrowband_ && produced > 0) {
      int count = 0;
      confUpsampler_.Resample(pcm, produced / 2, receiveScratch_.data(), &count);
      // The resampler writes to the scratch buffer, as the output still holds its source. The
      // result is cut to the room given: 320 samples need 640 bytes, and with less room the tail
      // is dropped.
      produced = std::min(count * 2, outputBytes);
      std::memcpy(output, receiveScratch_.data(), static_cast<size_t>(produced));
    }
  }
  outputBytes = produced;
  char digit = 0;
  // Digits are looked for after the lock is released, so the sending side can encode meanwhile.
  // The detector takes whole frames at the pipeline's rate, so shorter output is left out.
  if (dtmfRunning_ && produced / 2 == frameBytes_ / 2 && dtmf_.Process(pcm, &digit))
    events_.SendCallbackMessage(kEventDtmfDigit, static_cast<unsigned char>(digit));
  return 0;
}

void CVoipTransport::OnMicFrame(const int16_t* samples, uint32_t bytes, uint64_t time100ns, bool replaced) {
  // Held for the whole frame. Mute, hold, a device change and the removal of a channel take the
  // same lock, and so come between two frames and not within one.
  std::lock_guard lock(frameLock_);
  // A frame must fill the buffer exactly, 320 bytes for 160 samples; one of another size is
  // dropped.
  if (!computation_.IsInitialised() || bytes != micFrame_.size() * 2) return;
  std::memcpy(micFrame_.data(), samples, bytes);
  // A frame already marked as replaced keeps its sound during a mute; the microphone's own samples
  // are set to zero and the frame is then marked as well.
  if (micMuted_ && !replaced) {
    // Captured while the mute came: silent as the next ones.
    std::fill(micFrame_.begin(), micFrame_.end(), int16_t{0});
    replaced = true;
  }
  computation_.ProcessFrame(micFrame_.data(), static_cast<int>(bytes), time100ns, replaced);
}

void CVoipTransport::OnSoundEvent(int event, int soundId) {
  if (initialised_) events_.SendCallbackMessage(event, soundId);
}

void CVoipTransport::OnCoreMicFrame(void* pipeline, const int16_t* samples, uint32_t bytes, int64_t time100ns,
                                    bool modified) {
  auto* self = static_cast<CVoipTransport*>(pipeline);
  self->OnMicFrame(samples, bytes, static_cast<uint64_t>(time100ns), modified);
  // Frames the device had no room for when the jitter buffer wrote them go
  // in now, once per captured frame.
  if (self->coreSpeaker_->Flush()) VoiceEngineTrace("Played data from double buffer");
}

void CVoipTransport::OnCoreSoundEvent(void* pipeline, int event, int soundId) {
  static_cast<CVoipTransport*>(pipeline)->OnSoundEvent(event, soundId);
}

bool CVoipTransport::GetMicRateRatio(double& ratio) {
  // The classic devices work out the ratio themselves, while the core-audio ones give the measured
  // and nominal rates, which are divided here.
  if (!coreMicrophone_) return microphone_.GetCaptureRateRatio(ratio);
  double measured = 0;
  uint32_t nominal = 0;
  const bool ok = coreMicrophone_->GetCaptureRate(measured, nominal);
  return RateRatio(ok, measured, nominal, ratio);
}

bool CVoipTransport::GetSpeakerRateRatio(double& ratio) {
  if (!coreSpeaker_) return speaker_.GetRateRatio(ratio);
  double measured = 0;
  uint32_t nominal = 0;
  const bool ok = coreSpeaker_->GetPlayRate(measured, nominal);
  return RateRatio(ok, measured, nominal, ratio);
}

bool CVoipTransport::FindMicSpecific(const std::string& identity, MicSpecificRecord& record) {
  return settings_.FindMicSpecific(identity, record);
}

void CVoipTransport::StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record) {
  settings_.StoreMicSpecific(identity, record);
}

// Encodes a processed frame into the packet behind the reserved header bytes. Without a context
// nobody is there to receive it, so nothing is encoded; RemoveFromConf uses this to silence the
// sending side.
void CVoipTransport::SendEncodedFrame(int16_t* samples, int bytes) {
  if (!frameContext_.load()) return;
  // In: the room behind the header. Out: the encoded length. With 12 bytes reserved and 20
  // encoded, the packet sent is 32 bytes long, its first 12 left free.
  int32_t payload = kPacketBytes - headerReserve_;
  {
    std::lock_guard lock(codecLock_);
    const int16_t* pcm = samples;
    int pcmBytes = bytes;
    if (narrowband_) {
      // The down-sampler filters its source in place; the frame step still
      // needs the frame for the call recording.
      std::memcpy(receiveScratch_.data(), samples, static_cast<size_t>(bytes));
      int count = 0;
      confDownsampler_.Resample(receiveScratch_.data(), bytes / 2, sendScratch_.data(), &count);
      pcm = sendScratch_.data();
      pcmBytes = count * 2;
    }
    vocoder_.Encode(pcm, pcmBytes, packet_ + headerReserve_, payload);
  }
  if (payload > 0) DispatchFrame(packet_, headerReserve_ + payload);
}

// On the microphone's thread: the sending thread makes the callback.
void CVoipTransport::DispatchFrame(uint8_t* packet, int length) {
  // Just one of the two callbacks is set, and which one tells the sender how to call the owner.
  // With neither set the frame is dropped.
  CFrameSender::STarget target;
  target.context = frameContext_.load();
  if (conferenceMode_) {
    // Every channel's frames carry the context the owner added it with.
    target.conference = conferenceFrameCallback_;
    target.channel = localChannelId_;
  } else {
    target.frame = frameCallback_;
  }
  if (target.frame || target.conference) sender_.Post(target, packet, length);
}

// Takes the frames the mixer encoded for the other channels. They join the same sending queue as
// the local channel's, so the owner hears of them all from the sending thread.
void CVoipTransport::OnConferenceStreamFrame(void* pipeline, void* conference, int channelId, uint8_t* data,
                                             int length) {
  auto* self = static_cast<CVoipTransport*>(pipeline);
  if (!self->conferenceFrameCallback_) return;
  CFrameSender::STarget target;
  target.conference = self->conferenceFrameCallback_;
  target.context = conference;
  target.channel = channelId;
  self->sender_.Post(target, data, length);
}

// Does not look at the hold state, so sound for the listener can still be written while WriteFrame
// turns the received packets away.
void CVoipTransport::WriteHoldFrame(const int16_t* samples, int bytes, uint16_t sequence) {
  jitter_.WritePcmFrame(samples, bytes, sequence, 0);
}

uint32_t CVoipTransport::GetLastSpeakerPlayOutPosition(uint64_t captureTime) {
  // Positions name whole samples.
  if (coreSpeaker_) return coreSpeaker_->GetLastSpeakerPlayOutPosition(static_cast<int64_t>(captureTime)) & ~1u;
  return speaker_.GetPlayOutPosition(captureTime) & ~1u;
}

// The pointer leads into a member buffer that the next call fills again, so the caller must be
// done with it by then. The restarted flag comes back false each time.
const uint8_t* CVoipTransport::GetLastSpeakerFrameMix(uint32_t position, bool& ahead, bool& restarted) {
  restarted = false;
  // The signed 32-bit difference stays right when the byte counter wraps: position 0x10 against
  // 0xFFFFFFF0 written gives 32, so it is ahead. A position equal to the written count is ahead
  // too, since its data has not been written yet.
  ahead = static_cast<int32_t>(position - static_cast<uint32_t>(playout_.BytesWritten())) >= 0;
  // The whole buffer is filled: at 8000 Hz it has 640 samples, 1280 bytes, which is four frames
  // from the position on.
  playout_.ReadMixHistory(position, mixRead_.data(), static_cast<uint32_t>(mixRead_.size() * 2));
  return reinterpret_cast<const uint8_t*>(mixRead_.data());
}

// Works like the mix version but on the pipeline's own sound and in a buffer of its own, so a
// caller can hold both results at once.
const uint8_t* CVoipTransport::GetLastSpeakerFrame(uint32_t position, bool& ahead, bool& restarted) {
  restarted = false;
  ahead = static_cast<int32_t>(position - static_cast<uint32_t>(playout_.BytesWritten())) >= 0;
  playout_.ReadOwnHistory(position, ownRead_.data(), static_cast<uint32_t>(ownRead_.size() * 2));
  return reinterpret_cast<const uint8_t*>(ownRead_.data());
}

void CVoipTransport::MixPlayedFrames(uint32_t position, int16_t* frame) { conferencer_.MixPlayedFrames(position, frame); }

void CVoipTransport::MixMicrophone(int16_t* frame, const int16_t* ownFrame) {
  conferencer_.MixMicrophone(frame, ownFrame);
}

// Controls.

void CVoipTransport::SetMicMute(bool mute) {
  if (!initialised_) return;
  {
    // The frames handed on from now are silent, the one in hand included,
    // and what was captured before and not sent yet stays here: once muted,
    // nothing of the microphone leaves.
    std::lock_guard lock(frameLock_);
    micMuted_ = mute;
    if (coreMicrophone_)
      coreMicrophone_->SetMicMuted(mute);
    else
      microphone_.SetMicMute(mute);
  }
  // This comes after the lock is released: a frame in progress has queued its packet by then, and
  // the next ones are silent. Clearing earlier could leave that last packet in the queue.
  if (mute) sender_.Clear();
}

bool CVoipTransport::IsMicMuted() const {
  if (!initialised_) return false;
  return coreMicrophone_ ? coreMicrophone_->IsMicMuted() : microphone_.IsMicMuted();
}

// Works in any state, unlike the microphone's mute. InitPipeline depends on that, since it unmutes
// before the pipeline counts as initialised.
void CVoipTransport::SetSpeakerMute(bool mute) {
  if (coreSpeaker_)
    coreSpeaker_->Mute(mute);
  else
    speaker_.Mute(mute);
}

bool CVoipTransport::IsSpeakerMuted() const { return coreSpeaker_ ? coreSpeaker_->IsMuted() : speaker_.IsMuted(); }

void CVoipTransport::SetMicBoost(bool on) {
  // Core audio has no boost here: the request is ignored and IsMicBoostOn reports false.
  if (!coreMicrophone_) microphone_.SetMicBoost(on);
}

bool CVoipTransport::IsMicBoostOn() const { return !coreMicrophone_ && microphone_.IsMicBoostOn(); }

void CVoipTransport::SetMicVolume(uint16_t volume) {
  if (coreMicrophone_)
    coreMicrophone_->SetMicVolume(volume);
  else
    microphone_.SetMicVolume(volume);
}

void CVoipTransport::Hold() {
  ZORV_AUDIO_ENTRY("CVoipTransport::Hold");
  if (!initialised_) return;
  // Set first, so no more received packets enter the jitter buffer that is reset below.
  hold_ = true;
  {
    // No frame goes out once held, not even one captured before.
    std::lock_guard lock(frameLock_);
    computation_.Hold();
  }
  // Follows the computation's hold, so that a packet from the last frame in progress is already
  // queued and is removed with the others.
  sender_.Clear();
  jitter_.Reset();
}

void CVoipTransport::Resume() {
  ZORV_AUDIO_ENTRY("CVoipTransport::Resume");
  if (!initialised_) return;
  hold_ = false;
  // Reset at both ends of a hold, so that the sound written during it and the call's own packets
  // do not run into each other.
  jitter_.Reset();
  computation_.Resume();
}

bool CVoipTransport::PlayStart(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue) {
  if (rate <= 0) return false;
  // Raw data given with just a rate is taken as 16-bit mono PCM; other layouts need the version
  // that takes a format.
  const auto format = Platform::TWaveFormat::Plain(Platform::kWaveFormatPcm, 1, static_cast<uint32_t>(rate), 16);
  return PlayStart(data, bytes, format, loop, userValue);
}

bool CVoipTransport::PlayStart(const uint8_t* data, uint32_t bytes, const Platform::TWaveFormat& format, bool loop,
                               int userValue) {
  // The microphones take the length as a signed int, so a larger one is refused before it could
  // turn negative.
  if (!initialised_ || !data || bytes > static_cast<uint32_t>(INT32_MAX)) return false;
  if (coreMicrophone_) return coreMicrophone_->PlayStart(data, static_cast<int>(bytes), format, loop, userValue);
  return microphone_.PlayStart(data, static_cast<int>(bytes), format, loop, userValue);
}

void CVoipTransport::PlayStop() {
  if (!initialised_) return;
  if (coreMicrophone_)
    coreMicrophone_->PlayStop();
  else
    microphone_.PlayStop();
}

bool CVoipTransport::PlayDtmfDigit(char digit, int userValue) {
  // Before the first Start no rate is set yet, and the tone is made at 8000 Hz. A character for
  // which no tone can be made gives false.
  const int rate = rate_ ? rate_ : 8000;
  std::vector<int16_t> tone;
  if (!MakeDtmfTone(digit, rate, tone)) return false;
  return PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), static_cast<uint32_t>(tone.size() * 2), rate, false,
                   userValue);
}

bool CVoipTransport::RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t* length) {
  if (length) *length = 0;
  if (!buffer || size < sizeof(float)) return false;
  // Whole floats are handed out: a 10-byte buffer has room for two, and the last two bytes are not
  // touched. The copy through a vector spares the caller's byte buffer from having to be aligned
  // for floats.
  std::vector<float> taps(size / sizeof(float));
  int count = 0;
  computation_.RetrieveFilter(taps.data(), static_cast<int>(taps.size()), count);
  std::memcpy(buffer, taps.data(), static_cast<size_t>(count) * sizeof(float));
  if (length) *length = static_cast<uint32_t>(count) * sizeof(float);
  return count > 0;
}

bool CVoipTransport::StartSpeakerRecording(const std::string& fileName) {
  return computation_.StartSpeakerRecording(fileName);
}

void CVoipTransport::StopSpeakerRecording() { computation_.StopSpeakerRecording(); }

bool CVoipTransport::StartCallRecording(const std::string& fileName) { return computation_.StartCallRecording(fileName); }

void CVoipTransport::StopCallRecording() { computation_.StopCallRecording(); }

// Keeps the wish and carries it out at once if the pipeline is started; an on given earlier waits
// for Start. An off is applied in any state and leaves the stored file name as it is.
void CVoipTransport::SetDiagnostic(EDiagnostic which, bool on, const std::string& fileName) {
  diagnosticOn_[which] = on;
  if (on) diagnosticFiles_[which] = fileName;
  if (started_ || !on) ApplyDiagnostic(which);
}

void CVoipTransport::ApplyDiagnostic(EDiagnostic which) {
  const bool on = diagnosticOn_[which];
  const std::string& file = diagnosticFiles_[which];
  switch (which) {
    // The jitter buffer makes its own recording; those that follow belong to the computation.
    case kDiagJitter:
      jitter_.SetRecording(on, file);
      break;
    case kDiagEcStates:
      computation_.SetEcStatesRecording(on, file);
      break;
    case kDiagEcDtd:
      computation_.SetEcDtdRecording(on, file);
      break;
    case kDiagEcPerform:
      computation_.SetEcPerformRecording(on, file);
      break;
    case kDiagMicSpeaker:
      computation_.SetMicSpeakerRecording(on, file);
      break;
    case kDiagMicVad:
      computation_.SetMicVadRecording(on, file);
      break;
    case kDiagSpeakerVad:
      computation_.SetSpeakerVadRecording(on, file);
      break;
    case kDiagnostics:
      break;
  }
}

void CVoipTransport::SetJitterBufferRecording(bool on, const std::string& f) { SetDiagnostic(kDiagJitter, on, f); }
void CVoipTransport::SetEcStatesRecording(bool on, const std::string& f) { SetDiagnostic(kDiagEcStates, on, f); }
void CVoipTransport::SetEcDtdRecording(bool on, const std::string& f) { SetDiagnostic(kDiagEcDtd, on, f); }
void CVoipTransport::SetEcPerformRecording(bool on, const std::string& f) { SetDiagnostic(kDiagEcPerform, on, f); }
void CVoipTransport::SetMicSpeakerRecording(bool on, const std::string& f) { SetDiagnostic(kDiagMicSpeaker, on, f); }
void CVoipTransport::SetMicVadRecording(bool on, const std::string& f) { SetDiagnostic(kDiagMicVad, on, f); }
void CVoipTransport::SetSpeakerVadRecording(bool on, const std::string& f) { SetDiagnostic(kDiagSpeakerVad, on, f); }

// Conference channels.

bool CVoipTransport::AddToConf(void* context, int vocoderType, int* channelId) {
  ZORV_AUDIO_ENTRY("CVoipTransport::AddToConf");
  if (!conferenceMode_ || !channelId) return false;
  // The mixer says which channel is the local one. That channel runs through this pipeline's own
  // jitter buffer and codec, the others through the mixer, and the remembered number steers the
  // calls below.
  bool local = false;
  if (!conferencer_.Add(vocoderType, context, channelId, &local)) return false;
  if (local) localChannelId_ = *channelId;
  return true;
}

void CVoipTransport::StartConfOutput(int channelId) {
  ZORV_AUDIO_ENTRY("CVoipTransport::StartConfOutput");
  if (!conferenceMode_) return;
  // The local channel needs the devices. If they run already, codec and context are switched to
  // it; if not, the whole pipeline starts with its type. An unknown channel returns before the
  // mixer's output is started.
  if (channelId == localChannelId_) {
    void* context = nullptr;
    int type = 0;
    if (!conferencer_.GetChannel(channelId, &context, &type, nullptr)) return;
    if (IsCapturing()) {
      // The codec is replaced just when the type differs, because a new one loses the state built
      // up from earlier frames.
      if (type != vocoderType_) InitVocoder(type);
      narrowband_ = VocoderTypeToSampleRate(static_cast<uint32_t>(type)) == 8000;
      frameContext_ = context;
    } else {
      vocoderType_ = type;
      Start(type, context);
    }
  }
  conferencer_.StartOutput(channelId);
}

// After this the owner of the channel may be gone, so the order matters: cut the context, take the
// channel out, wait for the frame in progress, then drop what is queued. If the local channel
// left, a started one takes its place.
void CVoipTransport::RemoveFromConf(int channelId, void** context) {
  ZORV_AUDIO_ENTRY("CVoipTransport::RemoveFromConf");
  if (!conferenceMode_) return;
  void* local = nullptr;
  // Taking the context out stops SendEncodedFrame at its first check, and the old value is kept to
  // clear the queue with.
  if (channelId == localChannelId_) local = frameContext_.exchange(nullptr);
  conferencer_.Remove(channelId, context);
  {
    // A frame in progress has queued what it had for the channel.
    std::lock_guard lock(frameLock_);
  }
  // What is still queued for it is not sent: its owner may go now.
  if (local) sender_.Forget(local);
  // The context the mixer returns may be the same one as above, and then its frames are already
  // gone.
  if (context && *context && *context != local) sender_.Forget(*context);
  if (channelId != localChannelId_) return;
  int next = -1;
  // With no started channel left the devices keep running, but as the context is null nothing is
  // encoded for sending.
  if (!conferencer_.FindStartedChannel(&next)) {
    localChannelId_ = -1;
    return;
  }
  void* nextContext = nullptr;
  int type = 0;
  conferencer_.GetChannel(next, &nextContext, &type, nullptr);
  conferencer_.MakeLocal(next);
  // The received lengths are checked against the type now in use.
  InitVocoder(type);
  narrowband_ = VocoderTypeToSampleRate(static_cast<uint32_t>(type)) == 8000;
  localChannelId_ = next;
  // Set last: until then SendEncodedFrame sends nothing, so the first frame for the new local
  // channel finds its codec, bandwidth and channel number in place.
  frameContext_ = nextContext;
}

void CVoipTransport::WriteConfFrame(int channelId, const uint8_t* data, int length, uint16_t sequence) {
  if (!conferenceMode_) return;
  // The local channel shares the path of a plain call, including its hold and length checks.
  if (channelId == localChannelId_)
    WriteFrame(data, length, sequence);
  else
    conferencer_.WriteFrame(channelId, data, length, sequence);
}

bool CVoipTransport::ChangeConfCodec(int channelId, int vocoderType) {
  ZORV_AUDIO_ENTRY("CVoipTransport::ChangeConfCodec");
  if (!conferenceMode_) return false;
  int current = 0;
  if (!conferencer_.GetChannel(channelId, nullptr, &current, nullptr)) return false;
  const int rate = VocoderTypeToSampleRate(static_cast<uint32_t>(vocoderType));
  // The rule of ChangeCodec, applied to the channel's own present type: the rate must stay the
  // same.
  if (rate <= 0 || rate != VocoderTypeToSampleRate(static_cast<uint32_t>(current))) return false;
  if (channelId == localChannelId_) return InitVocoder(vocoderType);
  return conferencer_.ChangeCodec(channelId, vocoderType);
}

void CVoipTransport::GetConfChannelStats(int channelId, uint32_t record[CConferenceMixer::kStatsWords]) {
  // Cleared first, so a call outside a conference or for an unknown channel gives zeros, not
  // leftovers.
  std::memset(record, 0, CConferenceMixer::kStatsWords * sizeof(uint32_t));
  if (!conferenceMode_) return;
  bool local = false;
  // The mixer fills the record for its own channels. For the local one it has no figures and just
  // says so, and they are gathered from this pipeline below.
  if (conferencer_.GetChannelStats(channelId, record, &local) || !local) return;
  VoiceEngineStatistics s;
  GetStatistics(s);
  uint32_t late = 0, expansions = 0, compressions = 0, decisions = 0, received = 0, concealed = 0, silence = 0;
  uint32_t jitter = 0, jitter2 = 0;
  uint64_t bytes = 0, kbps = 0;
  int level = -1;
  jitter_.GetStatistics(jitter, jitter2, late, expansions, compressions, decisions, received, bytes, concealed, kbps,
                        silence, level);
  // The order of the words is fixed for the reader of the record. The 64-bit byte count is split,
  // low half first: 0x100000002 becomes 2 and then 1. A quality level of -1 appears as 0xFFFFFFFF.
  const uint32_t words[CConferenceMixer::kStatsWords] = {
      s.speakerBuffer, jitter,   jitter2,   late,    expansions,  compressions,
      decisions,       received, static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes >> 32),
      concealed,       static_cast<uint32_t>(kbps), silence, static_cast<uint32_t>(level)};
  std::memcpy(record, words, sizeof(words));
}

// Statistics and configuration.

void CVoipTransport::GetStatistics(VoiceEngineStatistics& s) {
  s = VoiceEngineStatistics{};
  uint32_t decisions = 0, expansions = 0, compressions = 0;
  uint64_t kbps = 0;
  int level = -1;
  jitter_.GetStatistics(s.jitter, s.jitter2, s.latePackets, expansions, compressions, decisions, s.packetsReceived,
                        s.bytesReceived, s.concealedFrames, kbps, s.silenceEpisodes, level);
  s.receivedRate = static_cast<uint32_t>(kbps);
  s.qualityLevel = level;
  // With no packets yet the divisor is 1, not 0. With 95 received and 5 concealed the loss is 5
  // percent.
  const double received = s.packetsReceived ? s.packetsReceived : 1;
  s.lossPercentage = s.concealedFrames * 100.0 / (received + s.concealedFrames);
  // Without decisions both percentages keep their initial value instead of dividing by zero; 3
  // expansions in 200 decisions are 1.5 percent.
  if (decisions) {
    s.compressionPercentage = compressions * 100.0 / decisions;
    s.expansionPercentage = expansions * 100.0 / decisions;
  }
  // Sound waiting to be played, as time: at 8000 Hz 16 bytes are one millisecond, so 1600 pending
  // bytes are 100 ms.
  s.speakerBuffer = static_cast<uint32_t>(jitter_.BytesToMs(playout_.GetPendingBytes()));
  s.effectiveSampleRate = computation_.GetCorrectedRate();
  const SGlitches now = CountGlitches();
  // Counted since the start or the last ClearStats: 12 now against a base of 9 gives 3.
  s.captureOverruns = now.overruns - glitchBase_.overruns;
  s.playbackUnderruns = now.underruns - glitchBase_.underruns;
  s.lateFrames = now.late - glitchBase_.late;
  s.glitches = s.captureOverruns + s.playbackUnderruns + s.lateFrames;
}

void CVoipTransport::ClearStats() {
  jitter_.ClearStatistics();
  // The counters themselves are not reset; the present counts become the new base.
  glitchBase_ = CountGlitches();
}

CVoipTransport::SGlitches CVoipTransport::CountGlitches() const {
  SGlitches counts;
  if (coreMicrophone_) {
    counts.overruns = coreMicrophone_->CaptureOverruns();
    counts.underruns = coreSpeaker_->RenderUnderruns();
    counts.late = coreMicrophone_->LateFrames();
  } else {
    counts.overruns = microphone_.CaptureOverruns();
    counts.underruns = speaker_.Device().Underruns();
    counts.late = microphone_.LateFrames();
  }
  // Frames the sender dropped did not reach the owner in time, so they count as late for both
  // kinds of device.
  counts.late += sender_.Dropped();
  return counts;
}

void CVoipTransport::SupplyConfiguration(const char* text) {
  if (!text) return;
  std::string reason;
  // An empty text is not parsed and gives no error, but the note about a missing device
  // configuration still follows. A null text does nothing at all.
  if (*text && !settings_.Read(text, &reason))
    VoiceEngineTrace("CVoipTransport::SupplyConfiguration - %s", reason.c_str());
  if (settings_.DeviceSpecific().GetCount() == 0) VoiceEngineTrace("No previous device configuration loaded");
}

std::string CVoipTransport::GetConfiguration() {
  // Includes what StoreMicSpecific has added, so the text can be given to SupplyConfiguration in a
  // later run.
  return settings_.Write(CSettingsStore::kVersionHigh, CSettingsStore::kVersionLow);
}

}  // namespace Zorv::Audio
