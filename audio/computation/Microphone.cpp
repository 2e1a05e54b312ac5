/*
 * Moves call audio from a ring of device buffers to the owner, one frame per buffer. Init sets up
 * the filters, the ring, the thread and the device in that order, Start begins sampling, and
 * Cancel takes it all down again; a repeated Init goes through Cancel first. While sampling,
 * WaveInCallback only stamps a buffer and posts its index, and HandleBuffer turns it into a frame
 * and queues the same buffer again. The filters and record_ have no lock, so the owner's calls
 * touch them only before the capture thread starts or after it is joined.
 */
#include "audio/computation/Microphone.h"

#include <cstring>

#include "audio/devices/AudioTrace.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

constexpr int kDeviceRate = 48000;
constexpr uint32_t kDeviceBufferBytes = 1920;  // 20 ms at 48000 Hz
// The number of samples going into the decimator, not coming out: 1920 bytes of 16-bit mono are
// 960 samples.
constexpr int kDecimatedSamples = 960;
constexpr float kNominalStep = 200000;  // 20 ms
// Together with the next value, the state in which kPeriodFilter rests on a constant input of
// 200000: 200000 * (1 - b0) = 199992.17 and 200000 * (b2 - a2) = -196469.27. Starting there, the
// filter gives 20 ms from the first interval instead of climbing slowly from zero. Changing the
// coefficients or the nominal step means recomputing both.
constexpr float kDefaultTimeLine1 = 199992.171875f;
constexpr float kDefaultTimeLine2 = -196469.265625f;
constexpr float kOutlierSteps = 6.0f;
constexpr int kResyncMs = 50;
// Second-order Butterworth low-pass at 0.002 of the buffer rate.
constexpr float kPeriodFilter[6] = {3.913020555046387e-05f, 7.826041110092774e-05f, 3.913020555046387e-05f,
                                    1.0f, -1.9822288751602173f, 0.9823854565620422f};
// Negative, so it cannot be mistaken for a buffer index.
constexpr int32_t kWakeOnly = -1;
// A buffer handed on later than this after its last sample came is late.
constexpr int64_t kLateAfter = 200000;

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

void CMicRateMeter::Init(int callRate) {
  estimator_.Init(callRate);
  total_ = 0;
}

// The estimator is given the running total at each time, not the size of the single buffer.
void CMicRateMeter::Feed(uint64_t time100ns, uint32_t bytes) {
  total_ += bytes;
  estimator_.Add(time100ns, total_);
}

// An unreadable name also answers true; Init then fails on its own lookup of the name.
bool CMicrophone::CheckToUse48khz(int deviceId, std::string& productName) {
  if (WaveDeviceName(EDataFlow::Capture, deviceId, productName) != kWaveOk) return true;
  if (StartsWithIgnoringCase(productName, "ESS 1969")) {
    VoiceEngineTrace("Mic - Audiodevice is manufactured by ESS, special handling activated");
    return false;
  }
  return true;
}

bool CMicrophone::Init(IMicrophoneOwner* owner, void*, uint32_t frameBytes, int callRate, int bufferCount,
                       int deviceId, bool enforceMicrophone) {
  ZORV_AUDIO_ENTRY("CVoipTransport::CMicrophone::Init");
  // Must come before the assignments below: Cancel stores the previous run's record through the
  // old owner_ under the old identity_.
  Cancel();
  owner_ = owner;
  sounds_.Init(callRate, this, &CMicrophone::OnSoundEvent);
  frameBytes_ = frameBytes;
  enforce_ = enforceMicrophone;
  bufferCount_ = bufferCount;
  // 48000 Hz only for a call rate that divides it (the integer factor of
  // 22050 Hz would reach neither rate): other rates record at their own.
  if (kDeviceRate % callRate == 0 && CheckToUse48khz(deviceId, productName_)) {
    bufferBytes_ = kDeviceBufferBytes;
    factor_ = kDeviceRate / callRate;
    // frameBytes must be 20 ms at the call rate, since the decimator's output goes here: at 8000
    // Hz, 960 / 6 = 160 samples, so 320 bytes.
    decimated_.assign(frameBytes / 2, 0);
    if (!decimator_.Start(kDeviceRate, callRate)) {
      decimated_.clear();
      VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not allocate memory for ds-object");
      return false;
    }
  } else {
    factor_ = 1;
    // 20 ms of 16-bit mono: callRate * 2 / 50, for example 320 bytes at 8000 Hz.
    bufferBytes_ = static_cast<uint32_t>(callRate / 25);
  }
  // Looked up here for both branches, because a call rate that does not divide 48000 skips
  // CheckToUse48khz and leaves the name unset.
  if (WaveDeviceName(EDataFlow::Capture, deviceId, productName_) != kWaveOk) {
    VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not open device [%s]",
                     WaveErrorText(kWaveBadDeviceId).c_str());
    decimated_.clear();
    return false;
  }
  const int captureRate = factor_ < 2 ? callRate : kDeviceRate;
  identity_ = productName_ + "_" + std::to_string(captureRate);

  // What this microphone's last call learned.
  record_ = MicSpecificRecord{};
  if (owner_ && owner_->FindMicSpecific(identity_, record_)) {
    if (record_.StepSize > 250000 || record_.StepSize < 150000) record_.StepSize = kNominalStep;
  }
  // A zero means nothing was learned yet. Both values are replaced together, as they are one
  // filter state.
  if (record_.TimeLine1 == 0 || record_.TimeLine2 == 0) {
    record_.TimeLine1 = kDefaultTimeLine1;
    record_.TimeLine2 = kDefaultTimeLine2;
  }
  // Catches the case without a stored record, where StepSize is still 0; HandleBuffer divides by
  // it.
  if (record_.StepSize < 100000 || record_.StepSize > 300000) record_.StepSize = kNominalStep;
  for (Voice::CIirFilter& filter : filters_) {
    if (!filter.Init(kPeriodFilter, 2)) {
      VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not allocate memory for filter1");
      ReleaseAll();
      return false;
    }
    // Both filters start from the one stored state, which Cancel takes from the first filter.
    const float delay[2] = {record_.TimeLine1, record_.TimeLine2};
    filter.SetDelayLine(delay);
  }

  try {
    stamps_.assign(static_cast<size_t>(bufferCount_), 0);
    headers_.assign(static_cast<size_t>(bufferCount_), SWaveHeader{});
    memory_.assign(static_cast<size_t>(bufferCount_) * bufferBytes_, 0);
  } catch (const std::bad_alloc&) {
    VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not allocate enough memory");
    ReleaseAll();
    return false;
  }
  for (int i = 0; i < bufferCount_; ++i) {
    headers_[i].bufferLength = bufferBytes_;
    headers_[i].user = static_cast<uintptr_t>(i);
    headers_[i].data = memory_.data() + static_cast<size_t>(i) * bufferBytes_;
  }
  // The thread runs before the device opens, so the queue exists before the callback can post to
  // it. The ring must already have its final size, since the callback and the thread index into
  // it.
  StartThread();
  const SPcmFormat format{ESampleType::Int16, 1, static_cast<uint32_t>(captureRate)};
  if (const uint32_t error = device_.Open(deviceId, format, &CMicrophone::WaveInCallback, this)) {
    VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not open device [%s]", WaveErrorText(error).c_str());
    // The thread is joined before ReleaseAll clears the vectors it reads. Cancel would not do
    // this, because initialised_ is still false.
    CancelThread();
    ReleaseAll();
    return false;
  }
  for (SWaveHeader& header : headers_) {
    if (const uint32_t error = device_.Prepare(&header))
      VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not prepare input buffer [%s]",
                       WaveErrorText(error).c_str());
    else if (const uint32_t added = device_.AddBuffer(&header))
      VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not add input buffer [%s]",
                       WaveErrorText(added).c_str());
  }
  if (enforce_ && mixer_.Open(device_.DeviceName())) mixer_.EnforceMicrophone();
  started_ = false;
  initialised_ = true;
  {
    std::lock_guard lock(meterLock_);
    rateMeter_.Init(callRate);
  }
  VoiceEngineTrace("Mic - Init [%s] completed", productName_.c_str());
  return true;
}

bool CMicrophone::Start() {
  ZORV_AUDIO_ENTRY("CVoipTransport::CMicrophone::Start");
  if (!initialised_) return false;
  if (started_) return true;
  if (const uint32_t error = device_.Start()) {
    VoiceEngineTrace("CVoipTransport::CMicrophone::Init - Could not start microphone sampling [%s]",
                     WaveErrorText(error).c_str());
    return false;
  }
  started_ = true;
  return true;
}

void CMicrophone::StartThread() {
  frames_.Init(static_cast<uint32_t>(bufferCount_));
  // Buffers the previous run's device handed back after its thread ended
  // are not this run's frames: the new thread would read their headers
  // while Init queues them again.
  frames_.Reset();
  stop_ = false;
  thread_ = std::make_unique<Platform::CThread>();
  thread_->Start("HandleMicFrameThreadItf", [this] { HandleMicFrameThread(); });
}

void CMicrophone::CancelThread() {
  if (!thread_) return;
  // Set before Abort, so that an index the queue still delivers ends the loop instead of being
  // handled.
  stop_ = true;
  frames_.Abort();
  {
    // The owner's frame handler may wait for the framework lock.
    Ng::CFrameworkUnlock unlock;
    thread_->Join();
  }
  thread_.reset();
}

// Does nothing unless Init succeeded, so it can be called twice and from the destructor. The owner
// must still exist here, as it is handed the record.
void CMicrophone::Cancel() {
  if (!initialised_) return;
  ZORV_AUDIO_ENTRY("CVoipTransport::CMicrophone::Cancel");
  initialised_ = false;
  started_ = false;
  if (const uint32_t error = device_.Reset(); error != kWaveOk && error != kWaveNoDriver)
    VoiceEngineTrace("CVoipTransport::CMicrophone::Stop - error [%s] in waveInReset", WaveErrorText(error).c_str());
  CancelThread();
  // The capture thread may have queued another buffer between the first reset and its end; this
  // takes that one back too, so that it can be unprepared.
  device_.Reset();
  for (SWaveHeader& header : headers_)
    if (header.flags & kWaveHeaderDone) device_.Unprepare(&header);
  if (const uint32_t error = device_.Close(); error != kWaveOk)
    VoiceEngineTrace("CVoipTransport::CMicrophone::Stop - error [%s] in waveInClose", WaveErrorText(error).c_str());
  if (enforce_) mixer_.Close();
  float delay[2] = {record_.TimeLine1, record_.TimeLine2};
  // Only after the join: the capture thread changes the filters and record_ without a lock.
  filters_[0].GetDelayLine(delay);
  record_.TimeLine1 = delay[0];
  record_.TimeLine2 = delay[1];
  {
    std::lock_guard lock(meterLock_);
    rateMeter_.Stop();
  }
  if (owner_) owner_->StoreMicSpecific(identity_, record_);
  sounds_.Cancel();
  ReleaseAll();
}

void CMicrophone::ReleaseAll() {
  for (Voice::CIirFilter& filter : filters_) filter.Exit();
  stamps_.clear();
  headers_.clear();
  memory_.clear();
  decimated_.clear();
}

void CMicrophone::NewSpeakerDevice() {
  if (thread_) frames_.Post(kWakeOnly);
}

bool CMicrophone::GetCaptureRateRatio(double& ratio) {
  std::lock_guard lock(meterLock_);
  return rateMeter_.GetRatio(ratio);
}

void CMicrophone::SoundEventsCallback(int event, int soundId) {
  if (owner_) owner_->OnSoundEvent(event, soundId);
}

void CMicrophone::OnSoundEvent(void* self, int event, int soundId) {
  static_cast<CMicrophone*>(self)->SoundEventsCallback(event, soundId);
}

void CMicrophone::WaveInCallback(void* instance, EWaveMessage message, SWaveHeader* header) {
  if (message != EWaveMessage::Done) return;
  auto* self = static_cast<CMicrophone*>(instance);
  // The stamp is written before the index is posted, so the capture thread finds it when it takes
  // the index from the queue.
  const auto index = static_cast<size_t>(header->user);
  // Our devices hand a buffer back once its last sample is in, so the time
  // of the hand-back is the buffer's capture time, never earlier. (Stamps
  // put 2 ms before it read the echo canceller's reference 2 ms too old:
  // the echo of a speaker within 3 ms of the microphone came before its
  // reference and was not cancelled.)
  self->stamps_[index] = self->clock_.Now100ns();
  self->frames_.Post(static_cast<int32_t>(index));
}

void CMicrophone::HandleMicFrameThread() {
  uint64_t previous = 0;
  uint64_t expected = 0;
  int deviation = 0;
  int32_t index = 0;
  while (frames_.Get(index, Platform::kInfinite) == Ng::kQueueOk) {
    if (stop_) return;
    if (index == kWakeOnly || headers_.empty()) continue;
    // A buffer handed back part-filled by a reset holds no whole period:
    // neither a frame nor a time for the interval filters.
    if (headers_[static_cast<size_t>(index)].bytesRecorded < bufferBytes_) continue;
    HandleBuffer(index, previous, expected, deviation);
  }
}

// Turns one full buffer into a frame. The three references carry the timing from frame to frame:
// the last stamp, the time to give this frame, and the summed drift in milliseconds.
void CMicrophone::HandleBuffer(int32_t index, uint64_t& previous, uint64_t& expected, int& deviation) {
  SWaveHeader& header = headers_[static_cast<size_t>(index)];
  auto bytes = header.bytesRecorded / static_cast<uint32_t>(factor_);
  auto* samples = reinterpret_cast<int16_t*>(header.data);
  if (factor_ >= 2) {
    int produced = 0;
    decimator_.Resample(samples, kDecimatedSamples, decimated_.data(), &produced);
    samples = decimated_.data();
  }
  // Runs before the mute, so the filter keeps following the real signal while the call is muted.
  dcFilter_.Process(samples, static_cast<int>(bytes / 2));
  bool replaced = false;
  if (muted_) {
    std::memset(samples, 0, bytes);
    replaced = true;
  }
  if (sounds_.SoundInsertion(reinterpret_cast<uint8_t*>(samples), static_cast<int>(bytes))) replaced = true;

  const uint64_t t = stamps_[static_cast<size_t>(index)];
  // Zero marks the first frame of the run: it takes its stamp as its time and gives the filters no
  // interval.
  if (expected == 0) {
    expected = t;
    previous = t;
  } else {
    auto interval = static_cast<float>(static_cast<int64_t>(t - previous));
    // At a step of 200000 this is a gap of more than 120 ms. The filters then get the current step
    // instead, so one stall does not stretch the following frame times.
    if (interval / record_.StepSize > kOutlierSteps) {
      VoiceEngineTrace("Outlier detected, Previous time = %llu Newtime = %llu Ratio=%f NewDif=%f",
                       static_cast<unsigned long long>(previous), static_cast<unsigned long long>(t),
                       static_cast<double>(interval / record_.StepSize), static_cast<double>(interval));
      interval = record_.StepSize;
    }
    // The filters run in series through StepSize: the first one's output is the second one's
    // input.
    filters_[0].FilterOne(interval, &record_.StepSize);
    filters_[1].FilterOne(record_.StepSize, &record_.StepSize);
    previous = t;
  }
  {
    std::lock_guard lock(meterLock_);
    // The bytes are counted after decimation, which matches the call rate the meter was
    // initialised with.
    rateMeter_.Feed(t, bytes);
  }
  if (header.captured != 0 && Now100ns() - header.captured > kLateAfter) lateFrames_.fetch_add(1);
  // Whole milliseconds of drift, summed; beyond 50 the time jumps back.
  deviation += static_cast<int32_t>(static_cast<uint32_t>(expected - t)) / 10000;
  // The difference is cut to whole milliseconds, so an offset under 1 ms adds nothing. A stamp 30
  // ms ahead of the expected time adds -30 per frame; the second such frame makes -60, and the
  // time jumps to the stamp.
  if (deviation > kResyncMs || deviation < -kResyncMs) {
    deviation = 0;
    expected = t;
  }
  // The samples lie in the device's buffer or in decimated_, both reused for later frames, so the
  // owner must copy what it keeps.
  if (owner_) owner_->OnMicFrame(samples, bytes, expected, replaced);
  expected += static_cast<uint64_t>(record_.StepSize);

  // Back to the device.
  if (const uint32_t error = device_.Unprepare(&header))
    VoiceEngineTrace("CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be unprepared [%s]",
                     WaveErrorText(error).c_str());
  if (const uint32_t error = device_.Prepare(&header)) {
    VoiceEngineTrace("CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be prepared [%s]",
                     WaveErrorText(error).c_str());
    if (error == kWaveNoDriver) return;
  }
  // Tried even after most failures of Prepare; the resulting kWaveUnprepared is not traced, since
  // the failure itself already was.
  if (const uint32_t error = device_.AddBuffer(&header)) {
    if (error == kWaveNoDriver)
      VoiceEngineTrace("CVoipTransport::CMicrophone::HandleMicFrameThread - Driver stopped, quit processing");
    else if (error != kWaveUnprepared)
      VoiceEngineTrace("CVoipTransport::CMicrophone::HandleMicFrameThread - Buffer could not be added [%s]",
                       WaveErrorText(error).c_str());
  }
}

}  // namespace Zorv::Audio
