/*
 * Keeps volume, mute and event sinks per audio session, and mixer line and microphone settings per
 * device name, in one registry guarded by a single mutex. Setters store into the maps under the
 * lock; the gain methods turn the stored values into one factor for a stream to multiply by.
 * Session changes and disconnects also copy the sink list while locked, then call the sinks after
 * unlocking, so a callback may call back in here. Line and microphone setters notify nobody.
 * Reading an unknown key yields full volume, unmuted, and creates no entry.
 */
#include "audio/devices/AudioSessions.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace Zorv::Audio {

namespace {

// The defaults equal what the getters return for an unknown key, so an entry created by Register
// or SetMute does not change the gain.
struct SSession {
  float volume = 1.0f;
  bool muted = false;
  std::vector<IAudioSessionEvents*> sinks;  // each holds a reference
};

// Indexed by ELine: 0 is Master, 1 is Wave. A further line would need larger arrays and a place in
// LineGain.
struct SLines {
  uint32_t volume[2] = {65535, 65535};
  bool muted[2] = {false, false};
};

struct SRegistry {
  std::mutex mutex;
  std::map<SSessionKey, SSession> sessions;
  std::map<std::string, SLines> lines;
  std::map<std::string, std::pair<uint32_t, bool>> microphones;  // level, muted
};

SRegistry& Registry() {
  static SRegistry* registry = new SRegistry;  // threads may use it while the process ends
  return *registry;
}

// The sinks of a session with a reference each, to be called outside the lock.
std::vector<IAudioSessionEvents*> TakeSinks(const SSession& session) {
  // These references keep a sink alive if another thread unregisters it before its callback.
  // ReleaseAll must give back exactly these.
  for (IAudioSessionEvents* sink : session.sinks) sink->AddRef();
  return session.sinks;
}

void ReleaseAll(const std::vector<IAudioSessionEvents*>& sinks) {
  for (IAudioSessionEvents* sink : sinks) sink->Release();
}

}  // namespace

float CAudioSessions::Volume(const SSessionKey& key) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sessions.find(key);
  return it == r.sessions.end() ? 1.0f : it->second.volume;
}

bool CAudioSessions::IsMuted(const SSessionKey& key) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sessions.find(key);
  return it != r.sessions.end() && it->second.muted;
}

float CAudioSessions::Gain(const SSessionKey& key) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sessions.find(key);
  if (it == r.sessions.end()) return 1.0f;
  return it->second.muted ? 0.0f : it->second.volume;
}

void CAudioSessions::SetVolume(const SSessionKey& key, float volume, const SGuid* context) {
  SRegistry& r = Registry();
  std::vector<IAudioSessionEvents*> sinks;
  bool muted;
  {
    std::lock_guard lock(r.mutex);
    SSession& session = r.sessions[key];
    session.volume = std::clamp(volume, 0.0f, 1.0f);
    // Sinks hear the stored value, not the requested one: a call with 1.5 stores and reports 1.0.
    volume = session.volume;
    muted = session.muted;
    // Copied under the same lock as the change, so volume, mute and sink list belong together.
    // Sinks are told even if the value stayed the same.
    sinks = TakeSinks(session);
  }
  for (IAudioSessionEvents* sink : sinks) sink->OnSimpleVolumeChanged(volume, muted, context);
  ReleaseAll(sinks);
}

void CAudioSessions::SetMute(const SSessionKey& key, bool muted, const SGuid* context) {
  SRegistry& r = Registry();
  std::vector<IAudioSessionEvents*> sinks;
  float volume;
  {
    std::lock_guard lock(r.mutex);
    SSession& session = r.sessions[key];
    // The volume is left alone, so unmuting brings the earlier level back.
    session.muted = muted;
    volume = session.volume;
    sinks = TakeSinks(session);
  }
  for (IAudioSessionEvents* sink : sinks) sink->OnSimpleVolumeChanged(volume, muted, context);
  ReleaseAll(sinks);
}

void CAudioSessions::Register(const SSessionKey& key, IAudioSessionEvents* sink) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  sink->AddRef();
  // Duplicates are kept: a sink registered twice is called twice per change and needs two
  // Unregister calls.
  r.sessions[key].sinks.push_back(sink);
}

// Removes one registration; an unknown session or sink is ignored. A callback already under way on
// another thread can still reach the sink after this returns.
void CAudioSessions::Unregister(const SSessionKey& key, IAudioSessionEvents* sink) {
  SRegistry& r = Registry();
  bool found = false;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.sessions.find(key);
    if (it == r.sessions.end()) return;
    auto& sinks = it->second.sinks;
    auto at = std::find(sinks.begin(), sinks.end(), sink);
    if (at != sinks.end()) {
      sinks.erase(at);
      found = true;
    }
  }
  // Released after unlocking, since this may be the last reference and the sink's teardown could
  // call back into the registry.
  if (found) sink->Release();
}

// Only notifies: the session keeps its volume, mute and registered sinks afterwards.
void CAudioSessions::Disconnect(const SSessionKey& key, EDisconnectReason reason) {
  SRegistry& r = Registry();
  std::vector<IAudioSessionEvents*> sinks;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.sessions.find(key);
    if (it == r.sessions.end()) return;
    sinks = TakeSinks(it->second);
  }
  for (IAudioSessionEvents* sink : sinks) sink->OnSessionDisconnected(reason);
  ReleaseAll(sinks);
}

uint32_t CAudioSessions::LineVolume(const std::string& device, ELine line) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.lines.find(device);
  return it == r.lines.end() ? 65535 : it->second.volume[static_cast<int>(line)];
}

bool CAudioSessions::IsLineMuted(const std::string& device, ELine line) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.lines.find(device);
  return it != r.lines.end() && it->second.muted[static_cast<int>(line)];
}

void CAudioSessions::SetLineVolume(const std::string& device, ELine line, uint32_t volume) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  r.lines[device].volume[static_cast<int>(line)] = std::min<uint32_t>(volume, 65535);
}

void CAudioSessions::SetLineMute(const std::string& device, ELine line, bool muted) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  r.lines[device].muted[static_cast<int>(line)] = muted;
}

float CAudioSessions::LineGain(const std::string& device) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.lines.find(device);
  if (it == r.lines.end()) return 1.0f;
  const SLines& l = it->second;
  if (l.muted[0] || l.muted[1]) return 0.0f;
  // Dividing by a double keeps the fraction that integer division would lose: master 13107 and
  // wave 26214 give 0.2 x 0.4 = 0.08.
  return static_cast<float>(l.volume[0] / 65535.0 * (l.volume[1] / 65535.0));
}

uint32_t CAudioSessions::MicrophoneLevel(const std::string& device) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.microphones.find(device);
  return it == r.microphones.end() ? 65535 : it->second.first;
}

bool CAudioSessions::IsMicrophoneMuted(const std::string& device) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.microphones.find(device);
  return it != r.microphones.end() && it->second.second;
}

void CAudioSessions::SetMicrophoneLevel(const std::string& device, uint32_t level) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  // Inserts full level, unmuted, only if the device has no entry yet. Using operator[] would start
  // the level at 0, so a first SetMicrophoneMute would silence the device even with mute off.
  auto [it, added] = r.microphones.try_emplace(device, 65535, false);
  it->second.first = std::min<uint32_t>(level, 65535);
}

void CAudioSessions::SetMicrophoneMute(const std::string& device, bool muted) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto [it, added] = r.microphones.try_emplace(device, 65535, false);
  it->second.second = muted;
}

float CAudioSessions::MicrophoneGain(const std::string& device) {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.microphones.find(device);
  if (it == r.microphones.end()) return 1.0f;
  return it->second.second ? 0.0f : static_cast<float>(it->second.first / 65535.0);
}

void CAudioSessions::ResetForTest() {
  SRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  r.microphones.clear();
  // The vectors hold plain pointers, so the references taken in Register must be given back before
  // the sessions are cleared.
  for (auto& [key, session] : r.sessions)
    for (IAudioSessionEvents* sink : session.sinks) sink->Release();
  r.sessions.clear();
  r.lines.clear();
}

}  // namespace Zorv::Audio
