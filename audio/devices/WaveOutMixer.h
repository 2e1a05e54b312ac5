// The speaker device's mixer during a call, for the buffer-queue devices.
//
// Open makes sure the master and wave lines of a playback device are
// audible (raising a volume below 10, releasing the mutes) and Close puts
// the mutes back. The lines are the software lines of our own streams on
// that device (AudioSessions.h): the desktop's sound server owns the
// hardware mixer, so there is no microphone line in the playback mixer here
// and the microphone operations do nothing. With the core-audio style
// devices (AudioBackEnd.h) the object exists but does nothing.
//
// One mixer per playback device is shared by reference count between a
// call's voice engine and the main window's ring and key-tone players:
// AcquireWaveOutMixer opens it on the first user, ReleaseWaveOutMixer closes
// it with the last, RefreshWaveOutDevices follows devices whose numbers
// changed (and closes the mixers of devices that went away).
//
// A mixer object is used by one thread at a time; the shared tables are
// guarded by one process-wide lock.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Audio {

class CWaveOutMixer {
 public:
  CWaveOutMixer();
  ~CWaveOutMixer() { Close(); }
  CWaveOutMixer(const CWaveOutMixer&) = delete;
  CWaveOutMixer& operator=(const CWaveOutMixer&) = delete;

  bool Open(int waveOutId);
  void Close();
  bool IsOpen() const { return open_; }

  uint32_t GetMainVolume();
  void SetMainVolume(uint32_t volume);
  bool IsMainMuted();
  void SetMainMute(bool muted);
  uint32_t GetWaveVolume();
  void SetWaveVolume(uint32_t volume);
  bool IsWaveMuted();
  void SetWaveMute(bool muted);
  uint32_t GetMicVolume();
  void SetMicVolume(uint32_t volume);
  bool IsMicMuted();
  void SetMicMute(bool muted);

  bool SetMicMonitor(bool on);
  bool IsMicMonitor() const { return micMonitor_; }
  void SetVolume(uint16_t volume);

  // The shared mixers.
  static void AcquireWaveOutMixer(int waveOutId);
  static void ReleaseWaveOutMixer(int waveOutId);
  static void RefreshWaveOutDevices();
  // Users of the shared mixer of a device (tests).
  static uint32_t SharedUsers(int waveOutId);
  static void ForgetSharedForTest();

 private:
  bool modern_;
  bool open_ = false;
  std::string device_;
  bool waveFound_ = false;
  bool micFound_ = false;
  uint32_t savedWaveVolume_ = 0;
  uint32_t savedMasterVolume_ = 0;
  uint32_t savedMicVolume_ = 0;
  bool savedMasterMuted_ = false;
  bool savedWaveMuted_ = false;
  bool savedMicMuted_ = false;
  bool micMonitor_ = false;
};

}  // namespace Zorv::Audio
