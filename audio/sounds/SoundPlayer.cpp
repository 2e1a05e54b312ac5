/*
 * Plays one buffer of PCM samples at a time on a wave output device and moves the player between
 * closed, open and playing. Opening turns the parameters into a device format and registers a
 * static callback with the player as its context; playing prepares the single header and hands it
 * to the device. The callback reports the end through an event and leaves the state alone, so a
 * finished sound still counts as playing until a poll or a stop consumes that event. A sound needs
 * a successful open first, and closing takes the buffer back before it closes the device.
 */
#include "audio/sounds/SoundPlayer.h"

#include <atomic>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Audio {

namespace {

// Atomic because the application sets it while device threads read it. The poster is not owned,
// and clearing the pointer does not wait for a callback that has already loaded it, so the poster
// must outlive such a post.
std::atomic<IWindowMessagePoster*> gPoster{nullptr};

}  // namespace

void SetWindowMessagePoster(IWindowMessagePoster* poster) { gPoster.store(poster); }

// A refused format may be partly filled: 24 bits sets channels and rate but no type, and a rate of
// 0 fails only at the end. Use the result only after true.
bool PcmDeviceFormat(bool stereo, uint32_t sampleRate, uint32_t bitsPerSample, SPcmFormat& format) {
  format.channels = stereo ? 2 : 1;
  format.rate = sampleRate;
  switch (bitsPerSample) {
    case 8: format.type = ESampleType::UInt8; break;
    case 16: format.type = ESampleType::Int16; break;
    case 32: format.type = ESampleType::Int32; break;
    default: return false;
  }
  return sampleRate != 0;
}

CSoundPlayer::CSoundPlayer() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s (%p)", "CSoundPlayer::CSoundPlayer", this);
}

CSoundPlayer::~CSoundPlayer() {
  ZORV_TRACE("%s (%p)", "CSoundPlayer::~CSoundPlayer", this);
  ZORV_TRACE_SCOPE();
  // The device holds pointers to this object and to header_, so it has to let go of both before
  // the members are destroyed.
  Close();
}

bool CSoundPlayer::Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate,
                        uint32_t bitsPerSample, uint32_t* errorCode, std::string* errorText) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s (%p)", "CSoundPlayer::Open", this);
  ZORV_TRACE_SCOPE();
  return OpenWith(deviceId, deviceName, stereo, sampleRate, bitsPerSample, SNotification{}, errorCode, errorText);
}

bool CSoundPlayer::Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate,
                        uint32_t bitsPerSample, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam, uint32_t* errorCode, std::string* errorText) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s (%p)", "CSoundPlayer::Open", this);
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("* hwWindow       = %p", reinterpret_cast<void*>(window));
  ZORV_TRACE("* uiMsg          = %u", message);
  return OpenWith(deviceId, deviceName, stereo, sampleRate, bitsPerSample,
                  SNotification{window != 0, window, message, wParam, lParam}, errorCode, errorText);
}

bool CSoundPlayer::OpenWith(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate,
                            uint32_t bitsPerSample, const SNotification& notification, uint32_t* errorCode,
                            std::string* errorText) {
  ZORV_TRACE("* iDeviceID      = %d", deviceId);
  ZORV_TRACE("* sDevice        = %s", deviceName.c_str());
  ZORV_TRACE("* bStereo        = %s", stereo ? "yes" : "no");
  ZORV_TRACE("* iSampleRate    = %u", sampleRate);
  ZORV_TRACE("* iBitsPerSample = %u", bitsPerSample);
  // Ring tones are opened again before every ring: the same device and
  // format keep the open device (and the notification it had).
  if (state_ != kClosed && deviceId == deviceId_ && deviceName == deviceName_ && stereo == stereo_ &&
      sampleRate == sampleRate_ && bitsPerSample == bitsPerSample_)
    return true;
  // Close comes before the assignments: it still needs the old header_ to unprepare it, and it
  // resets deviceId_ to -1 and clears the notification.
  Close();
  deviceId_ = deviceId;
  deviceName_ = deviceName;
  header_ = SWaveHeader{};
  SetNotification(notification);
  closedEvent_.Reset();
  return PrivateOpen(deviceId, stereo, sampleRate, bitsPerSample, errorCode, errorText);
}

bool CSoundPlayer::PrivateOpen(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
                               uint32_t* errorCode, std::string* errorText) {
  ZORV_TRACE("%s (%p)", "CSoundPlayer::PrivateOpen", this);
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("* iDeviceID      = %d", deviceId);
  ZORV_TRACE("* bStereo        = %s", stereo ? "yes" : "no");
  ZORV_TRACE("* iSampleRate    = %u", sampleRate);
  ZORV_TRACE("* iBitsPerSample = %u", bitsPerSample);
  const uint32_t result = OpenSpeakerDevice(deviceId, stereo, sampleRate, bitsPerSample);
  if (result != kWaveOk) {
    // OpenSpeakerDevice has already closed any earlier device, so the state must not stay at open
    // or playing after a failure.
    state_ = kClosed;
    const std::string text = GetMmString(result);
    ZORV_TRACE("CSoundPlayer::PrivateOpen - [%s]", text.c_str());
    if (errorText) *errorText = text;
    if (errorCode) *errorCode = result;
    return false;
  }
  state_ = kOpen;
  stereo_ = stereo;
  sampleRate_ = sampleRate;
  bitsPerSample_ = bitsPerSample;
  return true;
}

uint32_t CSoundPlayer::OpenSpeakerDevice(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample) {
  ZORV_TRACE("%s (%p)", "CSoundPlayer::OpenSpeakerDevice", this);
  ZORV_TRACE_SCOPE();
  CloseDevice();
  SPcmFormat format;
  // An unusable format is reported with a wave error code, so it takes the same path to the
  // caller's code and text as a refusal by the device.
  if (!PcmDeviceFormat(stereo, sampleRate, bitsPerSample, format)) return kWaveBadFormat;
  return device_.Open(deviceId, format, &CSoundPlayer::DeviceCallback, this);
}

std::string CSoundPlayer::GetMmString(uint32_t code) { return WaveErrorText(code).substr(0, 1024); }

bool CSoundPlayer::IsOpen() {
  Ng::CFrameworkLock lock;
  return state_ == kOpen || state_ == kPlaying;
}

bool CSoundPlayer::Play(const uint8_t* data, uint32_t length, uint32_t loops, std::string& errorText) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s (%p)", "CSoundPlayer::Play", this);
  ZORV_TRACE_SCOPE();
  // Stop takes the framework lock again while Play holds it, so that lock must allow nesting. Stop
  // also brings a sound that ended unnoticed back to kOpen, the one state PrivatePlay accepts.
  Stop();
  const SNotification notification = Notification();
  return PrivatePlay(data, length, notification.window, notification.message, notification.wParam,
                     notification.lParam, loops, errorText);
}

bool CSoundPlayer::PrivatePlay(const uint8_t* data, uint32_t length, WindowHandle window, uint32_t message,
                               uintptr_t wParam, intptr_t lParam, uint32_t loops, std::string& errorText) {
  ZORV_TRACE("%s (%p)", "CSoundPlayer::PrivatePlay", this);
  ZORV_TRACE_SCOPE();
  if (state_ != kOpen) {
    errorText += "Device not open for playing";
    return false;
  }
  // The header stays prepared after its sound ends. It is released here, before the next line
  // clears the flag that records this, or in CloseDevice.
  if (header_.flags & kWaveHeaderPrepared) device_.Unprepare(&header_);
  header_ = SWaveHeader{};
  header_.data = const_cast<uint8_t*>(data);  // the device only reads a playback buffer
  header_.bufferLength = length;
  if (uint32_t result = device_.Prepare(&header_); result != kWaveOk) {
    errorText = GetMmString(result);
    return false;
  }
  // One buffer both begins and ends the loop, so the whole sound repeats: 80 samples with loops 3
  // play as 240. With 0 or 1 no loop flags are set and it plays once. The flags are added with |=
  // to keep those already in the header.
  if (loops > 1) {
    header_.flags |= kWaveHeaderBeginLoop | kWaveHeaderEndLoop;
    header_.loops = loops;
  }
  SetNotification(SNotification{window != 0, window, message, wParam, lParam});
  // Closing during a sound can leave this event set with nobody waiting, and IsPlaying would then
  // take the new sound for finished. The reset and the notification both precede Write, since the
  // callback may run as soon as the device has the buffer.
  doneEvent_.Reset();
  if (uint32_t result = device_.Write(&header_); result != kWaveOk) {
    errorText = GetMmString(result);
    return false;
  }
  state_ = kPlaying;
  return true;
}

bool CSoundPlayer::IsPlaying() {
  Ng::CFrameworkLock lock;
  if (state_ != kPlaying) return false;
  // A successful wait consumes the auto-reset event, so the state must change with it; otherwise a
  // later Stop would wait for a signal that is already used up.
  if (!doneEvent_.Wait(0)) return true;
  state_ = kOpen;
  return false;
}

void CSoundPlayer::Stop() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s (%p)", "CSoundPlayer::Stop", this);
  ZORV_TRACE_SCOPE();
  if (state_ != kPlaying) return;
  device_.Reset();
  // The device hands the buffer back before Reset returns; its callback
  // takes no lock, so waiting here under the framework lock is safe.
  doneEvent_.Wait();
  state_ = kOpen;
}

void CSoundPlayer::Close() {
  ZORV_TRACE("%s (%p)", "CSoundPlayer::Close", this);
  ZORV_TRACE_SCOPE();
  CloseDevice();
  // Cleared only after the device is closed, so a sound cut short by closing still posts its end
  // to the old window.
  SetNotification(SNotification{});
  state_ = kClosed;
  deviceId_ = -1;
}

void CSoundPlayer::CloseDevice() {
  if (!device_.IsOpen()) return;
  device_.Reset();
  if (header_.flags & kWaveHeaderPrepared) device_.Unprepare(&header_);
  // Only the device's Close message sets closedEvent_, so the wait depends on a successful close;
  // without that message it would block for ever.
  if (device_.Close() == kWaveOk) closedEvent_.Wait();
}

void CSoundPlayer::SetNotification(const SNotification& notification) {
  std::lock_guard lock(notificationLock_);
  notification_ = notification;
}

// Returns a copy, so the callback gets fields that belong together and posts without holding the
// lock.
CSoundPlayer::SNotification CSoundPlayer::Notification() {
  std::lock_guard lock(notificationLock_);
  return notification_;
}

void CSoundPlayer::DeviceCallback(void* instance, EWaveMessage message, SWaveHeader*) {
  // state_ is not touched here because it belongs to the framework lock, which this thread does
  // not take.
  auto* self = static_cast<CSoundPlayer*>(instance);
  switch (message) {
    case EWaveMessage::Close:
      self->closedEvent_.Set();
      break;
    case EWaveMessage::Done: {
      // Posted before the done event is set: once IsPlaying has answered
      // false (or Stop has returned) the window's message is on its way.
      const SNotification notification = self->Notification();
      IWindowMessagePoster* poster = gPoster.load();
      if (notification.enabled && poster)
        poster->PostWindowMessage(notification.window, notification.message, notification.wParam,
                                  notification.lParam);
      self->doneEvent_.Set();
      break;
    }
    case EWaveMessage::Open:
      break;
  }
}

}  // namespace Zorv::Audio
