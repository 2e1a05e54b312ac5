/*
 * Feeds queued sounds into microphone frames one after another, in the order they were queued.
 * Insert works on the front of the queue, and each entry carries its own read position, so a long
 * sound continues from one call to the next. PlayStop and Insert gather their events under the
 * lock and pass them to Report once it is released.
 */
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
  // An odd last byte is dropped: 321 bytes give 160 samples. Under 2 bytes the sound is empty, and
  // Insert releases it unplayed.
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
      // A sound still waiting gets the release event alone, as nothing of it was heard.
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
        // At least 1 here, since empty sounds were skipped above; a looping one would otherwise
        // spin forever.
        const size_t take = std::min<size_t>(samples - filled, sound.samples.size() - sound.next);
        std::memcpy(frame + filled, sound.samples.data() + sound.next, take * 2);
        filled += static_cast<int>(take);
        sound.next += take;
        if (sound.next < sound.samples.size()) continue;
        if (!sound.loop) break;
        sound.next = 0;
      }
      // With 160-sample frames, a 100-sample sound leaves 60 zeros here; looping, it fills them
      // from its start and next becomes 60.
      std::fill(frame + filled, frame + samples, int16_t{0});
      inserted = true;
      if (!sound.loop && sound.next >= sound.samples.size()) {
        events.push_back({kEventSoundEnded, sound.userValue});
        events.push_back({kEventSoundReleased, sound.userValue});
        sounds_.pop_front();
      }
    }
  }
  // The mutex is not recursive, so the callback can queue another sound only because the lock is
  // already released.
  Report(events);
  return inserted;
}

void CMicSounds::Report(const std::vector<SEvent>& events) {
  if (!events_) return;
  for (const SEvent& e : events) events_(context_, e.event, e.userValue);
}

}  // namespace Zorv::Audio
