#include "audio/computation/WmAudio_Record.h"

#include <cstring>

#include "audio/devices/AudioTrace.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {
constexpr uint32_t kPeriodMs = 20;
constexpr uint32_t kBufferMs = 3000;
constexpr uint32_t kCommandSlots = 4;
// A capture wait gives up after this long and looks at the stop flag again.
constexpr uint32_t kWaitSliceMs = 200;
// The converter's rates do not include it.
constexpr uint32_t kRefusedRate = 11025;
// A frame handed on later than this after its last sample came is late.
constexpr int64_t kLateAfter = int64_t{kPeriodMs} * 10000;
}  // namespace

CWmAudio_Record::CWmAudio_Record() {
  commands_.Init(kCommandSlots);
  commandThread_.Start("CWmAudio_Record::AsyncCommandHandler", [this] { AsyncCommandHandler(); });
}

CWmAudio_Record::~CWmAudio_Record() {
  // The command thread is joined, so that no restart taken from the queue
  // runs on a destroyed object.
  commands_.Abort();
  {
    Ng::CFrameworkUnlock unlock;
    commandThread_.Join();
  }
  Cancel();
  Shutdown();
}

bool CWmAudio_Record::Start(const SGuid& session, uint32_t frameBytes, int pipelineRate, const std::string& deviceName,
                            bool sessionControl, void* context, FrameConsumer consumer,
                            SoundNotification notification) {
  ZORV_AUDIO_ENTRY("CWmAudio_Record::Start");
  session_ = session;
  frameBytes_ = frameBytes;
  pipelineRate_ = pipelineRate;
  deviceName_ = deviceName;
  sessionControl_ = sessionControl;
  context_ = context;
  consumer_ = consumer;
  notification_ = notification;
  silence_ = false;
  sounds_.Init(pipelineRate_, context_, notification_);

  std::string error;
  if (!Init(&session_, deviceName_, EDataFlow::Capture, error)) {
    VoiceEngineTrace("CWmAudio_Record::Start - Could not init audio device [%s]", error.c_str());
    sounds_.Cancel();
    return false;
  }
  GetDeviceName(friendlyName_, 256);
  if (!Record_Prepare(kPeriodMs, kBufferMs, mixFormat_, error)) {
    VoiceEngineTrace("CWmAudio_Record::Start - Could not prepare audio capture device [%s-%s]", friendlyName_.c_str(),
                     error.c_str());
    Shutdown();
    sounds_.Cancel();
    return false;
  }
  if (mixFormat_.rate == kRefusedRate) {
    VoiceEngineTrace("CWmAudio_Record::Start - Samplerate of 11025 khz can not be supported [%s]", friendlyName_.c_str());
    Shutdown();
    sounds_.Cancel();
    return false;
  }
  if (!converter_.Start(ToWaveFormat(mixFormat_), pipelineRate_)) {
    VoiceEngineTrace(
        "CWmAudio_Record::Start - Could not prepare resampler unsupported format is configure for capture device [%s]",
        friendlyName_.c_str());
    Shutdown();
    sounds_.Cancel();
    return false;
  }
  started_ = true;
  return true;
}

bool CWmAudio_Record::Start() {
  ZORV_AUDIO_ENTRY("CWmAudio_Record::Start");
  if (sessionControl_) SetMute(false);
  if (!StartMicThread()) {
    Shutdown();
    sounds_.Cancel();
    return false;
  }
  return true;
}

bool CWmAudio_Record::StartMicThread() {
  if (!Record_Start()) {
    VoiceEngineTrace("CWmAudio_Record::StartMicThread - Could not start capture device");
    return false;
  }
  stop_ = false;
  stopped_.Reset();
  micThread_ = std::make_unique<Platform::CThread>();
  if (!micThread_->Start("CWmAudio_Record", [this] { CaptureLoop(); })) {
    VoiceEngineTrace("CWmAudio_Record::StartMicThread - Could not start the capture thread");
    micThread_.reset();
    Record_Stop();
    return false;
  }
  capturing_ = true;
  return true;
}

void CWmAudio_Record::CancelMicThread() {
  if (micThread_) {
    stop_ = true;
    stopped_.Set();
    InterruptRecordWait();
    {
      // The thread takes the framework lock for every period.
      Ng::CFrameworkUnlock unlock;
      micThread_->Join();
    }
    micThread_.reset();
  }
  Record_Stop();
  capturing_ = false;
}

void CWmAudio_Record::Cancel() {
  ZORV_AUDIO_ENTRY("CWmAudio_Record::Cancel");
  consumer_ = nullptr;
  if (!started_.exchange(false)) return;
  CancelMicThread();
  {
    std::lock_guard volume(volumeLock_);
    Shutdown();
  }
  sounds_.Cancel();
}

bool CWmAudio_Record::SetMicVolume(uint16_t volume) {
  if (!sessionControl_ || !started_) return false;
  if (Platform::CurrentThreadId() == captureThread_.load()) {
    // The session's volume is set under the framework lock, which the
    // capture thread never waits for.
    commands_.Post(SCommand{kSetVolume, volume});
    return true;
  }
  return SetVolume(volume / 65535.0f);
}

void CWmAudio_Record::CaptureLoop() {
  captureThread_ = Platform::CurrentThreadId();
  while (!stop_) {
    if (!WaitForRecord(kWaitSliceMs) && !IsRecordPrepared()) {
      // The stream broke: nothing more comes until the restart cancels us.
      stopped_.Wait();
      return;
    }
    const uint8_t* data;
    uint32_t bytes;
    int64_t time;
    while (!stop_ && ReadRecord(data, bytes, time)) Deliver(data, bytes, time);
  }
}

void CWmAudio_Record::Deliver(const uint8_t* data, uint32_t bytes, int64_t time100ns) {
  const int16_t* samples = nullptr;
  int count = 0;
  converter_.Resample(data, bytes, &samples, &count);
  if (!samples || count <= 0) return;
  bool modified = false;
  const auto length = static_cast<uint32_t>(count * 2);
  // The converter's buffer is ours until the next call.
  auto* frame = const_cast<int16_t*>(samples);
  dcFilter_.Process(frame, count);
  if (silence_) {
    std::memset(frame, 0, length);
    modified = true;
  }
  if (sounds_.SoundInsertion(reinterpret_cast<uint8_t*>(frame), static_cast<int>(length))) modified = true;
  // The device stamps a period with its first sample; the frame goes on
  // stamped with its end, when its last sample was captured: the echo
  // canceller's reference is the speaker's play-out up to that time (a
  // period earlier, the echo of the first 20 ms after playback came before
  // its reference and was not cancelled).
  const int64_t end = time100ns + int64_t{kPeriodMs} * 10000;
  if (Now100ns() - end > kLateAfter) lateFrames_.fetch_add(1);
  if (FrameConsumer consumer = consumer_; consumer && context_) consumer(context_, samples, length, end, modified);
}

void CWmAudio_Record::OnSessionVolumeChanged(float, bool) {}

void CWmAudio_Record::OnSessionDisconnected(EDisconnectReason reason) {
  if (reason == EDisconnectReason::FormatChanged) commands_.Post(SCommand{kRestart, 0});
}

void CWmAudio_Record::AsyncCommandHandler() {
  SCommand command;
  while (commands_.Get(command, Platform::kInfinite) == Ng::kQueueOk) {
    Ng::CFrameworkLock lock;
    if (command.command == kSetVolume) {
      std::lock_guard volume(volumeLock_);
      if (sessionControl_ && started_) SetVolume(command.volume / 65535.0f);
      continue;
    }
    VoiceEngineTrace("CWmAudio_Record::AsyncCommandHandler - restarting [%s]", deviceName_.c_str());
    const bool wasCapturing = capturing_;
    FrameConsumer consumer = consumer_;  // Cancel clears it
    Cancel();
    if (Start(session_, frameBytes_, pipelineRate_, deviceName_, sessionControl_, context_, consumer, notification_) &&
        wasCapturing)
      Start();
  }
}

}  // namespace Zorv::Audio
