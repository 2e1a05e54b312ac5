/*
 * Makes a playback device's software lines audible for a call and shares one such mixer per device
 * number. Open saves the line states and then changes them; Close puts the mutes back. The static
 * methods work on two tables under one lock: idsByName remembers each device's last number, and
 * mixersById holds the user count and the mixer. RefreshWaveOutDevices fills both, so it has to
 * run before AcquireWaveOutMixer can find a device.
 */
#include "audio/devices/WaveOutMixer.h"

#include <map>
#include <memory>
#include <mutex>

#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/AudioTrace.h"
#include "audio/devices/WaveDevices.h"

namespace Zorv::Audio {

namespace {

using ELine = CAudioSessions::ELine;

// A volume this low counts as switched off: a call raises it.
constexpr uint32_t kAudible = 10;
constexpr uint32_t kFullWave = 65535;
constexpr uint32_t kCallMaster = 40000;
constexpr uint32_t kMonitorLevel = 65000;

// Device names compare without ASCII case, as the device table's keys do.
struct SNoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
  }
};

// The mixer exists exactly while users is above 0; a device without users keeps an empty entry,
// which marks its number as known.
struct SShared {
  uint32_t users = 0;
  std::unique_ptr<CWaveOutMixer> mixer;  // null while users is 0
};

struct STables {
  std::mutex lock;
  std::map<std::string, int, SNoCase> idsByName;
  std::map<int, SShared> mixersById;
};

// Allocated once and not destroyed, so the tables stay usable by code that runs during static
// destruction.
STables& Tables() {
  static STables* tables = new STables;
  return *tables;
}

}  // namespace

// The back end is read once here; a later change doesn't affect a mixer that already exists.
CWaveOutMixer::CWaveOutMixer() : modern_(UsesCoreAudio()) {}

bool CWaveOutMixer::Open(int waveOutId) {
  ZORV_AUDIO_ENTRY("CVoiceEngine::CWaveOutMixer::Open");
  if (modern_) return true;
  Close();
  if (WaveDeviceName(EDataFlow::Render, waveOutId, device_) != kWaveOk) return false;
  // Set before the reads below, because the getters answer 0 or false while the mixer is closed.
  open_ = true;
  // Our wave line; the playback mixer has no microphone line here.
  waveFound_ = true;
  micFound_ = false;
  savedMasterVolume_ = GetMainVolume();
  savedWaveVolume_ = GetWaveVolume();
  savedMicVolume_ = GetMicVolume();
  savedMasterMuted_ = IsMainMuted();
  savedWaveMuted_ = IsWaveMuted();
  savedMicMuted_ = IsMicMuted();
  // Audible for the call, without the microphone played back.
  if (savedWaveVolume_ < kAudible) SetWaveVolume(kFullWave);
  SetWaveMute(false);
  SetMicMute(true);
  SetMicVolume(0);
  SetMainMute(false);
  if (savedMasterVolume_ < kAudible) SetMainVolume(kCallMaster);
  micMonitor_ = false;
  return true;
}

void CWaveOutMixer::Close() {
  if (modern_ || !open_) return;
  // The raised master and wave volumes stay; the mutes come back.
  SetMicVolume(savedMicVolume_);
  SetMainMute(savedMasterMuted_);
  SetWaveMute(savedWaveMuted_);
  SetMicMute(savedMicMuted_);
  // Falls last, as the setters above do nothing once it is false.
  open_ = false;
}

uint32_t CWaveOutMixer::GetMainVolume() { return open_ ? CAudioSessions::LineVolume(device_, ELine::Master) : 0; }
void CWaveOutMixer::SetMainVolume(uint32_t volume) {
  if (open_) CAudioSessions::SetLineVolume(device_, ELine::Master, volume);
}
bool CWaveOutMixer::IsMainMuted() { return open_ && CAudioSessions::IsLineMuted(device_, ELine::Master); }
void CWaveOutMixer::SetMainMute(bool muted) {
  if (open_) CAudioSessions::SetLineMute(device_, ELine::Master, muted);
}
uint32_t CWaveOutMixer::GetWaveVolume() {
  return open_ && waveFound_ ? CAudioSessions::LineVolume(device_, ELine::Wave) : 0;
}
void CWaveOutMixer::SetWaveVolume(uint32_t volume) {
  if (open_ && waveFound_) CAudioSessions::SetLineVolume(device_, ELine::Wave, volume);
}
bool CWaveOutMixer::IsWaveMuted() { return open_ && waveFound_ && CAudioSessions::IsLineMuted(device_, ELine::Wave); }
void CWaveOutMixer::SetWaveMute(bool muted) {
  if (open_ && waveFound_) CAudioSessions::SetLineMute(device_, ELine::Wave, muted);
}
// No microphone line in the playback mixer: these answer 0 and do nothing.
uint32_t CWaveOutMixer::GetMicVolume() { return 0; }
void CWaveOutMixer::SetMicVolume(uint32_t) {}
bool CWaveOutMixer::IsMicMuted() { return false; }
void CWaveOutMixer::SetMicMute(bool) {}

// Acts on a change only, and goes through the microphone setters, which are empty here; what
// remains is the remembered flag.
bool CWaveOutMixer::SetMicMonitor(bool on) {
  if (on != micMonitor_) {
    if (on) {
      SetMicMute(false);
      SetMicVolume(kMonitorLevel);
    } else {
      SetMicMute(true);
    }
    micMonitor_ = on;
  }
  return true;
}

void CWaveOutMixer::SetVolume(uint16_t volume) {
  if (!modern_) SetMainVolume(volume);
}

// A number without an entry is ignored. When Open fails, users stays 0 and the next call tries
// again.
void CWaveOutMixer::AcquireWaveOutMixer(int waveOutId) {
  STables& t = Tables();
  std::lock_guard lock(t.lock);
  auto it = t.mixersById.find(waveOutId);
  if (it == t.mixersById.end()) return;
  SShared& shared = it->second;
  if (shared.users > 0) {
    ++shared.users;
    return;
  }
  auto mixer = std::make_unique<CWaveOutMixer>();
  if (!mixer->Open(waveOutId)) return;
  shared.mixer = std::move(mixer);
  shared.users = 1;
}

void CWaveOutMixer::ReleaseWaveOutMixer(int waveOutId) {
  STables& t = Tables();
  std::lock_guard lock(t.lock);
  auto it = t.mixersById.find(waveOutId);
  if (it == t.mixersById.end() || it->second.users == 0) return;
  if (--it->second.users == 0) it->second.mixer.reset();  // restores and closes
}

void CWaveOutMixer::RefreshWaveOutDevices() {
  ZORV_AUDIO_ENTRY_STATIC("CVoiceEngine::RefreshWaveOutDevices");
  STables& t = Tables();
  std::lock_guard lock(t.lock);
  // Keyed by name without regard to case; of several devices with the same name, emplace keeps the
  // lowest number.
  std::map<std::string, int, SNoCase> present;
  const uint32_t count = WaveDeviceCount(EDataFlow::Render);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (WaveDeviceName(EDataFlow::Render, static_cast<int>(i), name) == kWaveOk) present.emplace(name, i);
  }
  std::map<int, SShared> scratch;
  // Old entries move aside so that new numbers can be filled in freely: if two devices swap 0 and
  // 1, neither overwrites the other.
  scratch.swap(t.mixersById);
  for (const auto& [name, id] : present) {
    auto known = t.idsByName.find(name);
    if (known != t.idsByName.end()) {
      // A device keeps its shared mixer and its users under its new number.
      auto entry = scratch.find(known->second);
      if (entry != scratch.end()) {
        // The open mixer moves along untouched, since it reaches its lines by device name, not by
        // number. Its users have to release it under the new number.
        t.mixersById[id] = std::move(entry->second);
        scratch.erase(entry);
      } else {
        t.mixersById[id];
      }
      known->second = id;
    } else {
      t.idsByName.emplace(name, id);
      t.mixersById[id];
    }
  }
  // Forgets the names of absent devices, so one that returns later starts with a fresh entry.
  // Their mixers are still in scratch, which is destroyed before the lock is released.
  for (auto it = t.idsByName.begin(); it != t.idsByName.end();)
    it = present.count(it->first) ? std::next(it) : t.idsByName.erase(it);
  // What is left belonged to devices that went away: closed here.
}

uint32_t CWaveOutMixer::SharedUsers(int waveOutId) {
  STables& t = Tables();
  std::lock_guard lock(t.lock);
  auto it = t.mixersById.find(waveOutId);
  return it == t.mixersById.end() ? 0 : it->second.users;
}

void CWaveOutMixer::ForgetSharedForTest() {
  STables& t = Tables();
  std::lock_guard lock(t.lock);
  t.mixersById.clear();
  t.idsByName.clear();
}

}  // namespace Zorv::Audio
