/*
 * Plays the pipeline's 16-bit blocks on a render device in that device's own mix format. A block
 * passes through the converter into the device's buffer, and positions, pending bytes and partly
 * taken blocks are converted back into pipeline bytes with the two ratios that Open computes. When
 * the device's format changes, the session callback just posts a command, and the command thread
 * reopens the device under the framework lock. Device state is guarded by lock_; the name for the
 * callback has a lock of its own.
 */
#include "audio/computation/WmAudio_Play.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/devices/AudioTrace.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {
constexpr uint32_t kCommandSlots = 4;
constexpr uint32_t kChangeDevice = 0;
constexpr uint32_t kMinimumLatencyMs = 60;
// Playback starts once this many blocks are queued.
constexpr uint32_t kBlocksBeforeStart = 2;
}  // namespace

CWmAudio_Play::CWmAudio_Play() {
  // The queue is set up before the thread that waits on it starts.
  commands_.Init(kCommandSlots);
  commandThread_.Start("WmAudio_Play AsyncCommandHandler", [this] { AsyncCommandHandler(); });
}

CWmAudio_Play::~CWmAudio_Play() {
  // Joined, so that no device change taken from the queue runs on a
  // destroyed object.
  commands_.Abort();
  {
    // The command thread takes the framework lock for a device change. Joining it while this
    // thread holds that lock would leave both waiting for each other.
    Ng::CFrameworkUnlock unlock;
    commandThread_.Join();
  }
  std::lock_guard lock(lock_);
  Shutdown();
}

// Called with lock_ held, by Init and ChangeDevice. Once the device is initialized, a later
// failure shuts it down again before returning false.
bool CWmAudio_Play::Open(const std::string& deviceName, const char* context) {
  std::string error;
  if (!CWmAudioDevice::Init(&session_, deviceName, EDataFlow::Render, error)) {
    VoiceEngineTrace("CWmAudio_Play::Init%s - Could not initialize device [%s-%s]", context, deviceName.c_str(),
                     error.c_str());
    return false;
  }
  GetDeviceName(friendlyName_, 256);
  {
    // OnSessionDisconnected reads this copy under nameLock_ alone, so it need not wait for lock_,
    // which is held during the whole reopening.
    std::lock_guard lock(nameLock_);
    commandName_ = friendlyName_;
  }
  if (!Play_Prepare(bufferMs_, mixFormat_, latencyMs_, error)) {
    Shutdown();
    VoiceEngineTrace("CWmAudio_Play::Play_prepare%s for [%s] failed, reason [%s]", context, friendlyName_.c_str(),
                     error.c_str());
    return false;
  }
  if (!converter_.Start(ToWaveFormat(mixFormat_), pipelineRate_)) {
    Shutdown();
    VoiceEngineTrace("CWmAudio_Play::Init%s - no converter for [%s] in %s", context, friendlyName_.c_str(),
                     Describe(mixFormat_).c_str());
    return false;
  }
  deviceRate_ = mixFormat_.rate;
  // For a 16000 Hz pipeline and a 48000 Hz device with 8-byte frames this gives 8 * 48000 / 32000
  // = 12 device bytes, and below it 1.5 frames, per pipeline byte.
  deviceBytesPerPipelineByte_ = mixFormat_.BlockAlign() * deviceRate_ / (pipelineRate_ * 2.0);
  deviceFramesPerPipelineByte_ = deviceRate_ / (pipelineRate_ * 2.0);
  return true;
}

bool CWmAudio_Play::Init(void*, const SGuid& session, uint32_t, uint32_t, int pipelineRate, uint32_t bufferMs,
                         uint32_t, const std::string& deviceName) {
  ZORV_AUDIO_ENTRY("CWmAudio_Play::Init");
  std::lock_guard lock(lock_);
  session_ = session;
  pipelineRate_ = pipelineRate;
  bufferMs_ = bufferMs;
  if (!Open(deviceName, "")) return false;
  writtenBlocks_ = 0;
  ready_ = true;
  return true;
}

bool CWmAudio_Play::ChangeDevice(const std::string& deviceName) {
  ZORV_AUDIO_ENTRY("CWmAudio_Play::ChangeDevice");
  std::lock_guard lock(lock_);
  // Stays false if the reopening fails, and WriteToDevice then drops blocks with played at 0.
  ready_ = false;
  Play_Stop();
  Shutdown();
  if (!Open(deviceName, " (Change device)")) return false;
  // Started here directly: writtenBlocks_ is not reset, so once it has passed two, WriteToDevice
  // would not start the new device.
  if (!Play_Start()) {
    Shutdown();
    VoiceEngineTrace("CWmAudio_Play::Play_start (Change device) for [%s] failed", friendlyName_.c_str());
    return false;
  }
  ready_ = true;
  return true;
}

void CWmAudio_Play::Stop() {
  ZORV_AUDIO_ENTRY("CWmAudio_Play::Stop");
  std::lock_guard lock(lock_);
  ready_ = false;
  Play_Stop();
  Shutdown();
  writtenBlocks_ = 0;
  deviceRate_ = 0;
}

void CWmAudio_Play::Mute(bool muted) {
  std::lock_guard lock(lock_);
  Play_Mute(muted);
}

bool CWmAudio_Play::IsMuted() const {
  std::lock_guard lock(lock_);
  return IsPlayMuted();
}

bool CWmAudio_Play::Flush() {
  std::lock_guard lock(lock_);
  return FlushPlay();
}

bool CWmAudio_Play::GetPlayRate(double& measured, uint32_t& nominal) const {
  std::lock_guard lock(lock_);
  // Qualified, since the bare name would call this method again.
  return CWmAudioDevice::GetPlayRate(measured, nominal);
}

std::string CWmAudio_Play::DeviceName() const {
  std::lock_guard lock(lock_);
  return friendlyName_;
}

uint32_t CWmAudio_Play::GetLatency() const {
  std::lock_guard lock(lock_);
  return std::max(latencyMs_, kMinimumLatencyMs);
}

uint32_t CWmAudio_Play::GetLastSpeakerPlayOutPosition(int64_t time100ns) {
  std::lock_guard lock(lock_);
  if (time100ns == 0) time100ns = Now100ns();
  if (deviceFramesPerPipelineByte_ <= 0) return 0;
  const uint64_t frames = GetPlayPosition(time100ns);
  const auto bytes = static_cast<uint64_t>(static_cast<double>(frames) / deviceFramesPerPipelineByte_);
  // Rounds up to a whole 16-bit sample: 321 becomes 322, 320 stays.
  return static_cast<uint32_t>((bytes + 1) & ~uint64_t{1});
}

uint32_t CWmAudio_Play::GetPendingBytes() {
  std::lock_guard lock(lock_);
  if (deviceBytesPerPipelineByte_ <= 0) return 0;
  // Rounded up, so a remainder still counts as pending: 100 device bytes at 12 to one are 9
  // pipeline bytes.
  return static_cast<uint32_t>(std::ceil(GetPendingPlayBytes() / deviceBytesPerPipelineByte_));
}

void CWmAudio_Play::Write(const int16_t* frame, uint32_t bytes) {
  uint32_t played = 0;
  bool underrun = false;
  WriteToDevice(frame, bytes, played, underrun);
}

void CWmAudio_Play::WriteToDevice(const int16_t* block, uint32_t bytes, uint32_t& played, bool& underrun) {
  std::lock_guard lock(lock_);
  played = 0;
  underrun = false;
  if (!ready_) return;
  const uint8_t* converted = nullptr;
  size_t convertedBytes = 0;
  converter_.Resample(static_cast<int>(deviceRate_), block, static_cast<int>(bytes / 2), &converted, &convertedBytes);
  uint32_t taken = 0;
  WritePlay(converted, static_cast<uint32_t>(convertedBytes), taken, underrun);
  if (++writtenBlocks_ == kBlocksBeforeStart) Play_Start();
  if (taken == convertedBytes) {
    played = bytes;
    return;
  }
  // What the device did not take, back in pipeline bytes.
  const double missing = (static_cast<double>(convertedBytes) - taken) / deviceBytesPerPipelineByte_;
  // With 640 bytes converted to 7680 and 7200 taken, 480 / 12 = 40 are missing and 600 count as
  // played. The floor at zero keeps the unsigned result from wrapping.
  const auto x = static_cast<uint32_t>(std::max(0.0, bytes - std::floor(missing)));
  played = (x + 1) & ~1u;
  VoiceEngineTrace("CWmAudio_Play::WriteToDevice - Playout difference org=%u playedout=%u", bytes, played);
}

void CWmAudio_Play::OnSessionVolumeChanged(float, bool) {}

void CWmAudio_Play::OnSessionDisconnected(EDisconnectReason reason) {
  if (reason != EDisconnectReason::FormatChanged) return;
  // The device is named in full: the device list's names are not cut short.
  SCommand command{kChangeDevice, {}};
  {
    std::lock_guard lock(nameLock_);
    // The command was zeroed above, so the byte that strncpy leaves untouched ends the string.
    std::strncpy(command.device, commandName_.c_str(), sizeof command.device - 1);
  }
  commands_.Post(command);
}

void CWmAudio_Play::AsyncCommandHandler() {
  SCommand command{};
  // Waits without a time limit; the Abort in the destructor is what ends the loop.
  while (commands_.Get(command, Platform::kInfinite) == Ng::kQueueOk) {
    if (command.command != kChangeDevice) continue;
    // Taken per command, after the wait and before ChangeDevice takes lock_, so the framework lock
    // is not held while the queue is empty.
    Ng::CFrameworkLock lock;
    VoiceEngineTrace("CWmAudio_Play::AsyncCommandHandler");
    ChangeDevice(command.device);
  }
}

}  // namespace Zorv::Audio
