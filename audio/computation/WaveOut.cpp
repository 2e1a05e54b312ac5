/*
 * Plays 16-bit mono samples through a wave device fed from a fixed set of blocks. Start sizes and
 * queues the blocks, opens the device and runs a calibration thread that samples the play position
 * for the predictor. Write cuts input into block-sized pieces, and WriteToDevice resamples each if
 * needed and queues it. The device callback returns finished block numbers through done_, from
 * where the next write moves them to free_. bytesWritten_ counts at the device's rate, while
 * positions and pending bytes are reported at the call's rate. The position lock guards the
 * predictor and opening and closing.
 */
#include "audio/computation/WaveOut.h"

#include <algorithm>
#include <cstring>

#include "audio/devices/AudioTrace.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "platform/Clock.h"

namespace Zorv::Audio {

namespace {
constexpr int kDeviceRate = 48000;
constexpr uint32_t kCalibrationMs = 20;
// Position readings closer than this (0.1 ms) reuse the last one.
constexpr uint64_t kQueryInterval = 1000;
constexpr uint32_t kStrangePending = 64000;
// Tells a wrapped 32-bit counter from a small step backwards.
constexpr uint32_t kHalfRange = 0x80000000u;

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

CWaveOut::CWaveOut() = default;

CWaveOut::~CWaveOut() { Cancel(); }

std::string CWaveOut::GetDeviceName(int deviceId) {
  std::string name;
  // A failed lookup gives an empty name, which CheckToUse48khz accepts.
  return WaveDeviceName(EDataFlow::Render, deviceId, name) == kWaveOk ? name : std::string();
}

bool CWaveOut::CheckToUse48khz(const std::string& name) {
  if (StartsWithIgnoringCase(name, "ESS 1969")) {
    VoiceEngineTrace("Spk - Audiodevice is manufactured by ESS, special handling activated");
    return false;
  }
  return true;
}

// The rate and bufferMs must not be zero, as both are divisors below. Every failure after the
// calibration thread has started must stop it here, because Cancel returns at once while open_ is
// false.
bool CWaveOut::Start(int deviceId, int callRate, int bufferMs, int bufferingMs) {
  ZORV_AUDIO_ENTRY("CWaveOut::Start");
  Cancel();
  // Reset after Cancel, whose closing sets this event; left set, the next close would not wait for
  // its own notification.
  closed_.Reset();
  callRate_ = callRate;
  // 48000 Hz only for a call rate that divides it: the integer factor of
  // 22050 Hz (2) would neither reach 48000 Hz nor scale positions right.
  if (kDeviceRate % callRate == 0 && CheckToUse48khz(GetDeviceName(deviceId))) {
    // A call at 8000 Hz gets factor 6, while 44100 Hz does not divide 48000 and plays at its own
    // rate with factor 1.
    factor_ = kDeviceRate / callRate;
    deviceRate_ = kDeviceRate;
  } else {
    factor_ = 1;
    deviceRate_ = callRate;
  }
  // Two bytes per sample make rate / 500 bytes per millisecond. At 20 ms, 48000 Hz gives 1920
  // bytes and 8000 Hz gives 320, which is 1920 after resampling by 6.
  deviceBufferBytes_ = bufferMs * (static_cast<int>(deviceRate_) / 500);
  inputBufferBytes_ = bufferMs * (callRate / 500);
  // 3000 ms in blocks of 20 ms would be 150 blocks, subject to the limit.
  bufferCount_ = std::min(bufferingMs / bufferMs, kMaxBuffers);
  latency_ = 60;
  writes_ = 0;
  lastPosition_ = 0;
  lastQuery_ = 0;
  wraps_ = 0;
  StartCalibrationThread();
  try {
    memory_.assign(static_cast<size_t>(bufferCount_) * static_cast<size_t>(deviceBufferBytes_), 0);
  } catch (const std::bad_alloc&) {
    VoiceEngineTrace("CWaveOut::Open - Could not claim memory");
    CancelCalibrationThread();
    return false;
  }
  free_.Init(static_cast<uint32_t>(bufferCount_));
  done_.Init(static_cast<uint32_t>(bufferCount_));
  headers_.fill(SWaveHeader{});
  for (int i = 0; i < bufferCount_; ++i) {
    headers_[i].bufferLength = static_cast<uint32_t>(deviceBufferBytes_);
    headers_[i].data = memory_.data() + static_cast<size_t>(i) * static_cast<size_t>(deviceBufferBytes_);
    // Lets the callback name the block by its number alone.
    headers_[i].user = static_cast<uintptr_t>(i);
    free_.Post(i);
  }
  const SPcmFormat format{ESampleType::Int16, 1, static_cast<uint32_t>(deviceRate_)};
  if (factor_ != 1 && !upSampler_.Start(ToWaveFormat(format), callRate)) {
    memory_.clear();
    free_.Reset();
    CancelCalibrationThread();
    return false;
  }
  uint32_t error;
  {
    // The calibration thread reads the device under the position lock.
    std::lock_guard lock(positionLock_);
    error = OpenSpeakerDevice(deviceId, format);
  }
  if (error != kWaveOk) {
    VoiceEngineTrace("CWaveOut::Open - Could not open device [%s]", WaveErrorText(error).c_str());
    memory_.clear();
    free_.Reset();
    CancelCalibrationThread();
    return false;
  }
  open_ = true;
  return true;
}

uint32_t CWaveOut::OpenSpeakerDevice(int deviceId, const SPcmFormat& format) {
  CloseSpeakerDevice();
  const uint32_t result = device_.Open(deviceId, format, &CWaveOut::WaveOutCallback, this);
  if (result == kWaveOk) {
    // Positions are compared with bytesWritten_, so the counters must start again together with
    // the newly opened device.
    writes_ = 0;
    lastPosition_ = 0;
    lastQuery_ = 0;
    wraps_ = 0;
    bytesWritten_ = 0;
  }
  return result;
}

// The blocks marked done are released before the device is closed, and the queues are dropped
// afterwards. Callers hold the position lock, which the device callback does not take, so the wait
// below cannot block the callback.
void CWaveOut::CloseSpeakerDevice() {
  if (!device_.IsOpen()) return;
  device_.Reset();
  for (int i = 0; i < bufferCount_; ++i)
    if (headers_[i].flags & kWaveHeaderDone) {
      device_.Unprepare(&headers_[i]);
      headers_[i].flags = 0;
    }
  const bool closed = device_.Close() == kWaveOk;
  free_.Reset();
  done_.Reset();
  // The callback's Close message sets the event. After a failed close, waiting could last forever.
  if (closed) closed_.Wait();
}

void CWaveOut::Cancel() {
  if (!open_) return;
  ZORV_AUDIO_ENTRY("CWaveOut::Cancel");
  // Must come before the position lock is taken: the thread needs that lock to notice the stop, so
  // joining it while holding the lock would deadlock.
  CancelCalibrationThread();
  open_ = false;
  Ng::CFrameworkLock lock;
  std::lock_guard position(positionLock_);
  CloseSpeakerDevice();
  // Only after closing, since the headers handed to the device point into this memory.
  memory_.clear();
  muted_ = false;
}

void CWaveOut::WaveOutCallback(void* instance, EWaveMessage message, SWaveHeader* header) {
  auto* self = static_cast<CWaveOut*>(instance);
  if (message == EWaveMessage::Close) {
    self->closed_.Set();
  } else if (message == EWaveMessage::Done) {
    // Just records the block number. Unpreparing the header is left to WriteToDevice, outside the
    // callback.
    std::lock_guard lock(self->handOver_);
    self->done_.Post(static_cast<int32_t>(header->user));
  }
}

void CWaveOut::Write(const int16_t* samples, uint32_t count, uint32_t& taken, bool& underrun) {
  taken = 0;
  underrun = false;
  if (!open_) return;
  uint64_t position = 0;
  if (!GetDevicePlayPos_Samples(position, nullptr)) return;
  const uint64_t written = bytesWritten_;
  // The position is in samples of two bytes, so equality means that everything queued has been
  // played. Before the first write both are 0, which is not an underrun.
  underrun = position * 2 == written && written != 0;
  if (underrun) VoiceEngineTrace("CWaveOut::Write - Underrun detected");
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  const auto input = static_cast<uint32_t>(inputBufferBytes_);
  // With 320-byte blocks, 800 bytes go out as 320, 320 and 160. When a piece is refused, taken
  // keeps the count of those already queued, so the caller can tell where playback stopped
  // accepting.
  while (taken < count) {
    if (count - taken <= input) {
      if (WriteToDevice(reinterpret_cast<const int16_t*>(bytes + taken), count - taken)) taken = count;
      return;
    }
    if (!WriteToDevice(reinterpret_cast<const int16_t*>(bytes + taken), input)) return;
    taken += input;
  }
}

bool CWaveOut::WriteToDevice(const int16_t* samples, uint32_t count) {
  if (!device_.IsOpen()) return false;
  {
    std::lock_guard lock(handOver_);
    int32_t index = 0;
    // Collects finished blocks without waiting and makes them available again before one is
    // needed.
    while (done_.Get(index, 0) == Ng::kQueueOk) {
      SWaveHeader& header = headers_[static_cast<size_t>(index)];
      if (header.flags & kWaveHeaderDone) device_.Unprepare(&header);
      header.flags = 0;
      free_.Post(index);
    }
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(samples);
  size_t bytes = count;
  if (factor_ != 1) upSampler_.Resample(static_cast<int>(deviceRate_), samples, static_cast<int>(count / 2), &data, &bytes);
  int32_t index = 0;
  // The size is tested first, so an oversized piece does not take a block out of free_ and lose
  // it.
  if (bytes > static_cast<size_t>(deviceBufferBytes_) || free_.Get(index, 0) != Ng::kQueueOk) return false;
  SWaveHeader& header = headers_[static_cast<size_t>(index)];
  if (header.flags & kWaveHeaderDone) device_.Unprepare(&header);
  header.flags = 0;
  if (const uint32_t error = device_.Prepare(&header)) {
    VoiceEngineTrace("CWaveOut::WriteToDevice - [%s] when preparing header", WaveErrorText(error).c_str());
    // Without this the block would belong to neither queue and be lost to later writes.
    free_.Post(index);
    return false;
  }
  // Silence is queued in place of the samples, so the play position keeps advancing while muted.
  // The block must be overwritten either way, as it still holds earlier audio.
  if (muted_)
    std::memset(header.data, 0, bytes);
  else
    std::memcpy(header.data, data, bytes);
  header.bufferLength = static_cast<uint32_t>(bytes);
  if (const uint32_t error = device_.Write(&header)) {
    VoiceEngineTrace("CWaveOut::WriteToDevice - [%s] when trying to write to driver", WaveErrorText(error).c_str());
    free_.Post(index);
    return false;
  }
  // The test is for equality, so Restart is called once, at the write that reaches restartCount_,
  // and not for those after it.
  if (++writes_ == restartCount_) device_.Restart();
  bytesWritten_ += bytes;
  return true;
}

bool CWaveOut::GetDevicePlayPos_Samples(uint64_t& samples, uint64_t* time) {
  const uint64_t t = clock_.Now100ns();
  // Within the query interval the last reading stands in for a new one.
  uint32_t raw = lastPosition_;
  if (t == 0 || t - lastQuery_ >= kQueryInterval) {
    if (device_.GetPosition(raw) != kWaveOk) return false;
    lastQuery_ = t;
  }
  // The device counts bytes in 32 bits. A last reading of 4294967000 followed by 200 is a wrap and
  // adds 2^32, whereas 5000 followed by 4900 is not.
  if (raw < lastPosition_ && raw < kHalfRange && lastPosition_ > kHalfRange) {
    VoiceEngineTrace("::GetDevicePlayPos_Samples Play pos has wrapped Sample=%u LastPos=%u", raw, lastPosition_);
    wraps_ += uint64_t{1} << 32;
  }
  lastPosition_ = raw;
  samples = (raw + wraps_) / 2;
  if (time) *time = t;
  return true;
}

bool CWaveOut::GetPlayPosition(uint64_t& position, uint64_t time100ns) {
  std::lock_guard lock(positionLock_);  // the calibration thread feeds the predictor under it
  uint64_t samples = 0;
  predictor_.PredictPosition(bytesWritten_, samples, time100ns);
  // From device samples to call-rate bytes: with factor 6, 48000 samples become 16000 bytes, one
  // second at 8000 Hz.
  position = samples * 2 / static_cast<uint64_t>(factor_);
  return true;
}

bool CWaveOut::GetRateRatio(double& ratio) const {
  std::lock_guard lock(positionLock_);  // the calibration thread measures under it
  return predictor_.GetRateRatio(ratio);
}

uint32_t CWaveOut::GetPendingBytes() {
  std::lock_guard lock(positionLock_);
  const uint64_t written = bytesWritten_;
  uint64_t samples = 0;
  predictor_.PredictPosition(written, samples, 0);
  const auto factor = static_cast<uint64_t>(factor_);
  // With factor 6, 19200 bytes written and 4800 samples played leave 3200 - 1600 = 1600 bytes, or
  // 100 ms at 8000 Hz. A value above the limit is traced but still returned.
  const auto pending = static_cast<uint32_t>(written / factor - samples * 2 / factor);
  if (pending > kStrangePending)
    VoiceEngineTrace("Strange value for bytes in buffer (%llu dataWritten,%llu SamplePos) Return = %u",
                     static_cast<unsigned long long>(written), static_cast<unsigned long long>(samples * 2), pending);
  return pending;
}

void CWaveOut::StartCalibrationThread() {
  {
    std::lock_guard lock(positionLock_);
    predictor_.Reset(static_cast<int>(deviceRate_));
  }
  // Still set from the previous stop; without the reset the new thread would end on its first
  // pass.
  calibrationStop_.Reset();
  calibration_ = std::make_unique<Platform::CThread>();
  calibration_->Start("WavOut calibration", [this] { CalibrationThread(); });
}

void CWaveOut::CancelCalibrationThread() {
  if (!calibration_) return;
  calibrationStop_.Set();
  calibration_->Join();
  calibration_.reset();
}

void CWaveOut::CalibrationThread() {
  for (;;) {
    Platform::Clock().WaitEvent(calibrationStop_, kCalibrationMs);
    std::lock_guard lock(positionLock_);
    ZORV_AUDIO_ENTRY("CWaveOut::CalibrationThread");
    // Tested after the wait and before touching the device, so a stop takes effect without another
    // reading. Setting the event also cuts the wait short.
    if (calibrationStop_.IsSet()) return;
    // Reports no reading until the device is open, which is what allows Start to launch this
    // thread before opening it.
    predictor_.TakeAPosition([this](uint32_t& bytes) { return device_.IsOpen() && device_.GetPosition(bytes) == kWaveOk; });
  }
}

}  // namespace Zorv::Audio
