// Plays one sound held in memory on one playback device, outside any call's
// voice pipeline: the ring tone on the ring device, the knock and ring-back
// tones, the dial pad's key tones, the sounds a call plays locally, and the
// voicemail greeting in the options. Each owner keeps its players for as
// long as it lives.
//
//   CSoundPlayer player;
//   std::string error;
//   player.Open(device, deviceName, sound.IsStereo(), sound.GetSampleRate(), sound.GetBitsPerSample(),
//               nullptr, &error);
//   player.Play(sound.GetData(), sound.GetLength(), kLoops, error);   // the bytes are not copied
//   ... player.IsPlaying() ... player.Stop();
//
// Devices are numbered as the device list numbers playback devices
// (kWaveMapper, -1, is the system's preferred one); the name is kept to tell
// whether a reopen is needed. A player opened with a window posts that
// window a message when its sound ends or is stopped, through the process's
// window-message poster (the user interface's notification bus).
//
// Threads: every operation except Close, the destructor and the device's
// callback runs under the framework lock (callers are the main window's
// thread and the threads that run calls). The callback runs on the device's
// thread, takes no lock, and only sets the done event and posts the
// notification (whose fields have their own small lock). Operations write
// their names to the framework trace.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "audio/devices/WaveDevices.h"
#include "platform/Event.h"

namespace Zorv::Audio {

// A window of the user interface, as the notification bus numbers them;
// 0 is none.
using WindowHandle = uintptr_t;

// Posts a message to a window without waiting (the notification bus).
class IWindowMessagePoster {
 public:
  virtual void PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

 protected:
  ~IWindowMessagePoster() = default;
};

// The process's poster; set by the application before players are opened
// with a window. Without one, notifications are dropped.
void SetWindowMessagePoster(IWindowMessagePoster* poster);

class CSoundPlayer {
 public:
  enum EState : int32_t { kClosed = 0, kOpen = 1, kPlaying = 2 };

  CSoundPlayer();
  virtual ~CSoundPlayer();
  CSoundPlayer(const CSoundPlayer&) = delete;
  CSoundPlayer& operator=(const CSoundPlayer&) = delete;

  // Opens the device for this format; true at once when it is open with
  // these very parameters. On failure the player is closed (the device
  // number and name are kept for the next try), and the code and the
  // system's text go to the outputs that are given.
  bool Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
            uint32_t* errorCode, std::string* errorText);
  // The same, and the end of every sound played is posted to `window` as
  // `message` with `wParam` and `lParam`.
  bool Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
            WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t* errorCode,
            std::string* errorText);
  bool IsOpen();
  // Stops what plays and plays `length` bytes of `data`, `loops` times when
  // above 1. The bytes must stay until the sound ends or is stopped.
  // Failures add their text to `errorText`.
  bool Play(const uint8_t* data, uint32_t length, uint32_t loops, std::string& errorText);
  // True until the device has handed the sound back.
  bool IsPlaying();
  // Ends the sound and waits until the device has handed it back.
  void Stop();
  void Close();

 protected:
  bool PrivateOpen(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t* errorCode,
                   std::string* errorText);
  bool PrivatePlay(const uint8_t* data, uint32_t length, WindowHandle window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam, uint32_t loops, std::string& errorText);
  uint32_t OpenSpeakerDevice(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample);
  static std::string GetMmString(uint32_t code);

 private:
  struct SNotification {
    bool enabled = false;
    WindowHandle window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
  };
  static void DeviceCallback(void* instance, EWaveMessage message, SWaveHeader* header);
  bool OpenWith(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
                const SNotification& notification, uint32_t* errorCode, std::string* errorText);
  void CloseDevice();
  void SetNotification(const SNotification& notification);
  SNotification Notification();

  // Guarded by the framework lock (Close and the destructor: by the owner).
  EState state_ = kClosed;
  int deviceId_ = -1;
  std::string deviceName_;
  CWaveOutDevice device_;
  SWaveHeader header_;
  bool stereo_ = false;
  uint32_t sampleRate_ = 0;
  uint32_t bitsPerSample_ = 0;

  std::mutex notificationLock_;  // guards notification_, read by the callback
  SNotification notification_;
  Platform::CEvent doneEvent_{Platform::CEvent::EReset::Auto};
  Platform::CEvent closedEvent_{Platform::CEvent::EReset::Auto};
};

// The PCM format a player or recorder opens its device with; false when the
// bits are not 8, 16 or 32 or the rate is 0.
bool PcmDeviceFormat(bool stereo, uint32_t sampleRate, uint32_t bitsPerSample, SPcmFormat& format);

}  // namespace Zorv::Audio
