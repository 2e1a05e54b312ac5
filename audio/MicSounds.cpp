#include "audio/MicSounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/CallbackEvents.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

void CMicSounds::Init(int rate, void* context, EventFunction events) {
  std::lock_guard lock(lock_);
  rate_ = rate;
  context_ = context;
  events_ = events;
}

void CMicSounds::Clear() {
  std::lock_guard lock(lock_);
  sounds_.clear();
}

bool CMicSounds::PlayStart(const uint8_t* data, uint32_t bytes, int rate, bool loop, int userValue) {
  SSound sound;
  sound.samples.resize(bytes / 2);
  if (bytes >= 2) std::memcpy(sound.samples.data(), data, sound.samples.size() * 2);
  sound.rate = rate;
  sound.loop = loop;
  sound.userValue = userValue;
  std::lock_guard lock(lock_);
  sounds_.push_back(std::move(sound));
  return true;
}

void CMicSounds::PlayStop() {
  std::vector<SEvent> events;
  {
    std::lock_guard lock(lock_);
    for (const SSound& sound : sounds_) {
      if (sound.started) events.push_back({kEventSoundDiscarded, sound.userValue});
      events.push_back({kEventSoundReleased, sound.userValue});
    }
    sounds_.clear();
  }
  Report(events);
}

bool CMicSounds::IsPlaying() {
  std::lock_guard lock(lock_);
  return !sounds_.empty();
}

bool CMicSounds::Insert(int16_t* frame, int samples) {
  std::vector<SEvent> events;
  bool inserted = false;
  {
    std::lock_guard lock(lock_);
    // A sound this inserter cannot play is skipped when its turn comes.
    while (!sounds_.empty() && (sounds_.front().rate != rate_ || sounds_.front().samples.empty())) {
      VoiceEngineTrace("SoundInsertion - Unsupported format");
      events.push_back({kEventSoundReleased, sounds_.front().userValue});
      sounds_.pop_front();
    }
    if (!sounds_.empty()) {
      SSound& sound = sounds_.front();
      if (!sound.started) {
        sound.started = true;
        events.push_back({kEventSoundStarted, sound.userValue});
      }
      int filled = 0;
      while (filled < samples) {
        const size_t take = std::min<size_t>(samples - filled, sound.samples.size() - sound.next);
        std::memcpy(frame + filled, sound.samples.data() + sound.next, take * 2);
        filled += static_cast<int>(take);
        sound.next += take;
        if (sound.next < sound.samples.size()) continue;
        if (!sound.loop) break;
        sound.next = 0;
      }
      std::fill(frame + filled, frame + samples, int16_t{0});
      inserted = true;
      if (!sound.loop && sound.next >= sound.samples.size()) {
        events.push_back({kEventSoundEnded, sound.userValue});
        events.push_back({kEventSoundReleased, sound.userValue});
        sounds_.pop_front();
      }
    }
  }
  Report(events);
  return inserted;
}

void CMicSounds::Report(const std::vector<SEvent>& events) {
  if (!events_) return;
  for (const SEvent& e : events) events_(context_, e.event, e.userValue);
}

std::vector<int16_t> CMicSounds::DtmfTone(char digit, int rate) {
  static constexpr char kKeys[] = "123A456B789C*0#D";
  static constexpr double kRows[] = {697, 770, 852, 941};
  static constexpr double kColumns[] = {1209, 1336, 1477, 1633};
  static constexpr int kToneMs = 100;
  static constexpr int kGapMs = 50;
  // The high tone a little stronger than the low one, as receivers expect.
  static constexpr double kLowAmplitude = 7000;
  static constexpr double kHighAmplitude = 9000;
  const char* key = digit ? std::strchr(kKeys, digit) : nullptr;
  if (!key || rate <= 0) return {};
  const int index = static_cast<int>(key - kKeys);
  const double low = kRows[index / 4];
  const double high = kColumns[index % 4];
  std::vector<int16_t> tone(static_cast<size_t>(rate) * (kToneMs + kGapMs) / 1000, 0);
  const size_t toneSamples = static_cast<size_t>(rate) * kToneMs / 1000;
  for (size_t i = 0; i < toneSamples; ++i) {
    const double t = static_cast<double>(i) / rate;
    tone[i] = static_cast<int16_t>(std::lround(kLowAmplitude * std::sin(2 * std::numbers::pi * low * t) +
                                               kHighAmplitude * std::sin(2 * std::numbers::pi * high * t)));
  }
  return tone;
}

}  // namespace Zorv::Audio
