// CRingTones: the sounds of the main window apart from a call's voice — the
// ring tone of an incoming call on the ring device, the knock when a call
// comes in during another, the ring-back tone while an outgoing call rings,
// the key tone of each dial key (its digit goes into a connected call
// through the main window's CMainTones::DialKey) and the dialling sound. Each sound has its own player, so they can
// overlap; each is opened anew before it plays, so a changed device is taken
// at the next sound.
//
//   CRingTones tones(host, window, kDiallingSoundEnd);   // host: devices and the engine
//   tones.PlayKeyTone('5');         // 770 + 1336 Hz for 100 ms
//   tones.PlayRing(true); ... tones.PlayRing(false);
//
// The twelve key tones are the dual tones of ITU-T Q.23 (one low group
// frequency and one high group frequency per key), 100 ms of 16-bit mono
// PCM at 8000 Hz, made when the object is made. The ring, knock, ring-back
// and dialling sounds are the program's built-in sounds.
//
// While the ring, ring-back or dialling sound plays, the device's shared
// mixer is held (CWaveOutMixer); every hold has exactly one release, also
// when a sound is cut short by a reopened player.
//
// Threads: the GUI thread, under the framework lock (as the players want).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sounds/SoundPlayer.h"
#include "audio/sounds/WaveSound.h"

namespace Zorv::App {

class IRingTonesHost {
 public:
  virtual ~IRingTonesHost() = default;
  // The output device of the current pair (the speakerphone's when it is
  // on) and the ring device, by name.
  virtual std::string OutputDevice() = 0;
  virtual std::string RingDevice() = 0;
  // The user's "PcSpeaker" setting.
  virtual bool PcSpeakerOn() = 0;
  // The engine's calls.
  virtual int ConnectedOrHeldCalls() = 0;
  virtual int RingingInboundCalls() = 0;
  // The knock's repetition (timer 32), which plays it through PlayKnockOnce.
  virtual void KnockRepetition(bool on) = 0;
  // The PC speaker's ringer.
  virtual void PcSpeakerRinger(bool on) = 0;
};

class CRingTones {
 public:
  // The built-in sounds.
  static constexpr uint32_t kRingSound = 185;
  static constexpr uint32_t kKnockSound = 836;
  static constexpr uint32_t kRingbackSound = 180;
  static constexpr uint32_t kDiallingSound = 832;
  // Ring and ring-back repeat until they are stopped.
  static constexpr uint32_t kEndlessLoops = 10000;
  // A key tone: 100 ms of 16-bit mono at 8000 Hz.
  static constexpr uint32_t kKeyToneRate = 8000;
  static constexpr size_t kKeyToneSamples = 800;
  static constexpr const char* kKeys = "0123456789*#";

  // The dialling sound's end is posted to `window` as `endMessage` with the
  // device's number.
  CRingTones(IRingTonesHost& host, Audio::WindowHandle window, uint32_t endMessage);
  ~CRingTones();
  CRingTones(const CRingTones&) = delete;
  CRingTones& operator=(const CRingTones&) = delete;

  // The key's tone on the output device; none for a key without one.
  void PlayKeyTone(char key);
  void PlayRing(bool on);
  void PlayKnock(bool on);
  void PlayKnockOnce();
  void PlayRingback(bool on);
  bool IsRingbackOn() const { return ringbackOn_; }
  // A device change: a ring-back tone that plays starts again on the device
  // now chosen.
  void RestartRingback();
  void PlayDtmfToontjes();
  // The dialling sound has ended on the device.
  void OnDtmfToonjesPlayerMessage(int deviceId);
  // Stops the players other than the ring player (their device went away).
  void StopOutputPlayers();
  // Stops the ring player (the ring device went away).
  void StopRingPlayer();

  // The two Q.23 frequencies of a key; false for another character.
  static bool KeyFrequencies(char key, uint32_t& low, uint32_t& high);

 private:
  // A player with the device whose mixer it holds (-2: none).
  struct SSlot {
    Audio::CSoundPlayer player;
    int heldDevice = kNotHeld;
  };
  static constexpr int kNotHeld = -2;

  bool Open(SSlot& slot, const std::string& deviceName, const Audio::CWaveSound& sound, int& deviceId);
  bool Open(SSlot& slot, const std::string& deviceName, bool stereo, uint32_t rate, uint32_t bits, int& deviceId);
  void Hold(SSlot& slot, int deviceId);
  void Release(SSlot& slot);
  void Play(SSlot& slot, const uint8_t* data, uint32_t length, uint32_t loops);
  void StopRing();

  IRingTonesHost& host_;
  Audio::WindowHandle window_;
  uint32_t endMessage_;
  Audio::CWaveSound ring_, knock_, ringback_, dialling_;
  std::array<std::vector<int16_t>, 12> keyTones_;
  SSlot keyPlayer_, ringPlayer_, knockPlayer_, ringbackPlayer_;
  // The dialling sound's mixer is released when its end comes, by device.
  Audio::CSoundPlayer diallingPlayer_;
  bool ringbackOn_ = false;
};

}  // namespace Zorv::App
