/*
 * Plays the main window's sounds and keeps the holds on the shared mixer balanced. A sound asks
 * the host for its device, opens its player and plays; ring and ring-back also take a hold, which
 * their slot remembers until Release. PlayRing chooses between ring and knock by the host's call
 * counts, and the host repeats the knock by calling PlayKnockOnce. The dialling sound has no slot,
 * so its end message must reach OnDtmfToonjesPlayerMessage to give its hold back. Some methods
 * call others that take the framework lock again, so the code relies on nested locking.
 */
#include "app/RingTones.h"

#include <cmath>
#include <numbers>

#include "audio/devices/AudioDeviceList.h"
#include "audio/devices/WaveOutMixer.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

using Audio::CAudioDeviceList;
using Audio::CWaveOutMixer;

// Each of the two tones at -9 dBFS, so that their sum stays clear of the
// full scale.
constexpr double kToneAmplitude = 0.355 * 32767;

std::vector<int16_t> DualTone(uint32_t low, uint32_t high) {
  std::vector<int16_t> samples(CRingTones::kKeyToneSamples);
  const double rate = CRingTones::kKeyToneRate;
  for (size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double value = kToneAmplitude * (std::sin(2 * std::numbers::pi * low * t) +
                                           std::sin(2 * std::numbers::pi * high * t));
    // The two sines together reach at most 2 * 0.355 * 32767, about 23265, so the cast to 16 bits
    // cannot overflow.
    samples[n] = static_cast<int16_t>(std::lround(value));
  }
  return samples;
}

}  // namespace

// Finds the key's row and column: '5' is row 1, column 1, which gives 770 and 1336. For an unknown
// key `low` and `high` keep their values.
bool CRingTones::KeyFrequencies(char key, uint32_t& low, uint32_t& high) {
  // The keypad's rows and columns.
  static constexpr const char* kRows[] = {"123", "456", "789", "*0#"};
  static constexpr uint32_t kLow[] = {697, 770, 852, 941};
  static constexpr uint32_t kHigh[] = {1209, 1336, 1477};
  if (key == 0) return false;
  for (size_t row = 0; row < 4; ++row) {
    for (size_t column = 0; column < 3; ++column) {
      if (kRows[row][column] != key) continue;
      low = kLow[row];
      high = kHigh[column];
      return true;
    }
  }
  return false;
}

CRingTones::CRingTones(IRingTonesHost& host, Audio::WindowHandle window, uint32_t endMessage)
    : host_(host), window_(window), endMessage_(endMessage) {
  ring_.LoadFromResource(kRingSound);
  knock_.LoadFromResource(kKnockSound);
  ringback_.LoadFromResource(kRingbackSound);
  dialling_.LoadFromResource(kDiallingSound);
  // The tones lie in the order of kKeys, so '*' is at index 10; PlayKeyTone relies on the same
  // order.
  for (size_t i = 0; i < keyTones_.size(); ++i) {
    uint32_t low = 0, high = 0;
    KeyFrequencies(kKeys[i], low, high);
    keyTones_[i] = DualTone(low, high);
  }
}

CRingTones::~CRingTones() {
  Ng::CFrameworkLock lock;
  for (SSlot* slot : {&keyPlayer_, &ringPlayer_, &knockPlayer_, &ringbackPlayer_}) {
    slot->player.Stop();
    Release(*slot);
  }
  diallingPlayer_.Stop();
}

bool CRingTones::Open(SSlot& slot, const std::string& deviceName, const Audio::CWaveSound& sound, int& deviceId) {
  return Open(slot, deviceName, sound.IsStereo(), sound.GetSampleRate(), sound.GetBitsPerSample(), deviceId);
}

bool CRingTones::Open(SSlot& slot, const std::string& deviceName, bool stereo, uint32_t rate, uint32_t bits,
                      int& deviceId) {
  std::string name = deviceName;
  deviceId = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, name);
  std::string error;
  if (slot.player.Open(deviceId, name, stereo, rate, bits, nullptr, &error)) return true;
  ZORV_TRACE("CCalvanetDlg - the sound player did not open \"%s\": %s", name.c_str(), error.c_str());
  // A reopen that failed ended what played: its hold goes with it.
  Release(slot);
  return false;
}

// Gives back the slot's earlier hold first, so a slot has at most one: going from device 0 to 2
// releases 0, then acquires 2.
void CRingTones::Hold(SSlot& slot, int deviceId) {
  Release(slot);
  CWaveOutMixer::AcquireWaveOutMixer(deviceId);
  slot.heldDevice = deviceId;
}

// Resetting to kNotHeld makes a second call do nothing, so every path that stops a sound may call
// this.
void CRingTones::Release(SSlot& slot) {
  if (slot.heldDevice == kNotHeld) return;
  CWaveOutMixer::ReleaseWaveOutMixer(slot.heldDevice);
  slot.heldDevice = kNotHeld;
}

void CRingTones::Play(SSlot& slot, const uint8_t* data, uint32_t length, uint32_t loops) {
  std::string error;
  if (!slot.player.Play(data, length, loops, error)) {
    ZORV_TRACE("CCalvanetDlg - the sound did not play: %s", error.c_str());
  }
}

void CRingTones::PlayKeyTone(char key) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PlayDTMF");
  int deviceId = 0;
  if (!Open(keyPlayer_, host_.OutputDevice(), false, kKeyToneRate, 16, deviceId)) return;
  const std::string keys = kKeys;
  const size_t index = key == 0 ? std::string::npos : keys.find(key);
  if (index == std::string::npos) return;
  const std::vector<int16_t>& tone = keyTones_[index];
  // The length is in bytes: 800 samples of two bytes make 1600.
  Play(keyPlayer_, reinterpret_cast<const uint8_t*>(tone.data()), static_cast<uint32_t>(tone.size() * 2), 1);
}

// Off means that one call has stopped ringing, not that the ring must end; the counts decide. With
// two calls ringing and none connected, the end of one leaves a count of 1 and neither branch
// below runs, so the ring goes on.
void CRingTones::PlayRing(bool on) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PlayRing - %s", on ? "on" : "off");
  int deviceId = 0;
  const bool open = Open(ringPlayer_, host_.RingDevice(), ring_, deviceId);
  if (on) {
    if (host_.ConnectedOrHeldCalls() > 0) return PlayKnock(true);
    // A further incoming call finds the player busy, so the ring is not restarted and no second
    // hold is taken.
    if (open && !ringPlayer_.player.IsPlaying()) {
      Hold(ringPlayer_, deviceId);
      Play(ringPlayer_, ring_.GetData(), ring_.GetLength(), kEndlessLoops);
    }
    // Does not depend on `open`: the PC speaker rings even when the ring device could not be
    // opened.
    if (host_.PcSpeakerOn()) host_.PcSpeakerRinger(true);
    return;
  }
  if (host_.RingingInboundCalls() == 0) {
    PlayKnock(false);
    StopRing();
    host_.PcSpeakerRinger(false);
    return;
  }
  // Another call still rings while one is connected or held, so the ring gives way to the knock.
  if (host_.ConnectedOrHeldCalls() > 0) {
    host_.PcSpeakerRinger(false);
    StopRing();
    PlayKnock(true);
  }
}

// Takes no lock itself; its callers hold it. Release stands outside the test because the hold
// outlasts a sound that has run out by itself.
void CRingTones::StopRing() {
  if (ringPlayer_.player.IsPlaying()) ringPlayer_.player.Stop();
  Release(ringPlayer_);
}

void CRingTones::PlayKnock(bool on) {
  ZORV_TRACE("CCalvanetDlg::PlayKnock - %s", on ? "on" : "off");
  host_.KnockRepetition(on);
}

void CRingTones::PlayKnockOnce() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PlayKnock");
  int deviceId = 0;
  if (!Open(knockPlayer_, host_.OutputDevice(), knock_, deviceId)) return;
  // One-shot sounds in a slot, this and the key tone, take no hold, so Release finds nothing to
  // give back for them.
  Play(knockPlayer_, knock_.GetData(), knock_.GetLength(), 1);
}

void CRingTones::PlayRingback(bool on) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PlayRingback - parameter:bOn{%s}", on ? "true" : "false");
  int deviceId = 0;
  const bool open = Open(ringbackPlayer_, host_.OutputDevice(), ringback_, deviceId);
  // Set even when the device did not open, so that RestartRingback can still start the tone after
  // a device change.
  ringbackOn_ = on;
  if (on) {
    if (open && !ringbackPlayer_.player.IsPlaying()) {
      Hold(ringbackPlayer_, deviceId);
      Play(ringbackPlayer_, ringback_.GetData(), ringback_.GetLength(), kEndlessLoops);
    }
    return;
  }
  if (ringbackPlayer_.player.IsPlaying()) ringbackPlayer_.player.Stop();
  Release(ringbackPlayer_);
}

void CRingTones::RestartRingback() {
  Ng::CFrameworkLock lock;
  if (!ringbackOn_) return;
  // A player still open on the old device goes on there: stop it first.
  ringbackPlayer_.player.Stop();
  // With the player stopped, this call passes the IsPlaying test, and Hold moves the mixer hold
  // from the old device to the new one.
  PlayRingback(true);
}

void CRingTones::PlayDtmfToontjes() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PlayDtmfToontjes");
  std::string name = host_.OutputDevice();
  const int deviceId = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, name);
  std::string error;
  // The device's number goes along as the message's parameter, so the handler knows which mixer to
  // release.
  if (!diallingPlayer_.Open(deviceId, name, dialling_.IsStereo(), dialling_.GetSampleRate(),
                            dialling_.GetBitsPerSample(), window_, endMessage_, static_cast<uintptr_t>(deviceId), 0,
                            nullptr, &error)) {
    ZORV_TRACE("CCalvanetDlg - the dialling sound did not open \"%s\": %s", name.c_str(), error.c_str());
    return;
  }
  // Taken before Play, so that the hold exists by the time the end message is handled.
  CWaveOutMixer::AcquireWaveOutMixer(deviceId);
  if (!diallingPlayer_.Play(dialling_.GetData(), dialling_.GetLength(), 1, error)) {
    // No sound, so no end will come for this hold.
    CWaveOutMixer::ReleaseWaveOutMixer(deviceId);
    ZORV_TRACE("CCalvanetDlg - the dialling sound did not play: %s", error.c_str());
  }
}

void CRingTones::OnDtmfToonjesPlayerMessage(int deviceId) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnDtmfToonjesPlayerMessage");
  // Releases the device named in the message, since the chosen output may have changed while the
  // sound played.
  CWaveOutMixer::ReleaseWaveOutMixer(deviceId);
}

// Leaves ringbackOn_ as it is, so a later RestartRingback brings the tone back on the new device.
void CRingTones::StopOutputPlayers() {
  Ng::CFrameworkLock lock;
  for (SSlot* slot : {&keyPlayer_, &knockPlayer_, &ringbackPlayer_}) {
    slot->player.Stop();
    Release(*slot);
  }
  diallingPlayer_.Stop();
}

void CRingTones::StopRingPlayer() {
  Ng::CFrameworkLock lock;
  StopRing();
}

}  // namespace Zorv::App
