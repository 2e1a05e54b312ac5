/*
 * Mixes no audio but overwrites call frames with a queued sound. PlayStart cuts the sound into
 * chunks and queues copies; SoundInsertion, called once per frame, takes one chunk at a time,
 * converts it to the call's rate and copies it out, reporting progress through the callback.
 * PlayStop empties the queue and leaves the chunk in hand to the next SoundInsertion call. Two
 * independent helpers follow: a DTMF tone generator and a filter that removes a constant offset.
 */
#include "audio/sounds/SoundInsertion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

CSoundInsertion::CSoundInsertion() { queue_.Init(kQueueSlots); }

CSoundInsertion::~CSoundInsertion() {
  // Cancel returns early when Init has not run or it was already called, hence the separate Free.
  Cancel();
  Free(current_);
}

// Clears only the pointers: callers still read id, last and loop after freeing, and a second Free
// does nothing.
void CSoundInsertion::Free(SoundChunk& chunk) {
  delete chunk.format;
  delete[] chunk.data;
  chunk.format = nullptr;
  chunk.data = nullptr;
}

// Runs the callback on the calling thread. SoundInsertion reports with queueing_ held, so a
// callback must not call PlayStart from there, as it locks the same mutex.
void CSoundInsertion::Report(int event, int id) {
  if (owner_ && callback_) callback_(owner_, event, id);
}

bool CSoundInsertion::Init(int callRate, void* owner, SoundEventCallback callback) {
  callRate_ = callRate;
  owner_ = owner;
  callback_ = callback;
  Free(current_);
  current_ = SoundChunk();
  readPosition_ = 0;
  formatAccepted_ = false;
  initialised_ = true;
  return true;
}

void CSoundInsertion::Cancel() {
  if (!initialised_) return;
  // Cleared first, so that a later PlayStart queues nothing.
  initialised_ = false;
  SoundChunk chunk;
  while (queue_.Get(chunk, 0) == Ng::kQueueOk) {
    Free(chunk);
    if (playing_) Report(kEventReleased, chunk.id);
  }
  Free(current_);
  current_ = SoundChunk();
  readPosition_ = 0;
  playing_ = false;
  stopRequested_ = false;
}

bool CSoundInsertion::PlayStart(const uint8_t* data, int length, const Platform::TWaveFormat& format, bool loop,
                                int id) {
  // The capture thread waits until all of the sound is queued: a loop it
  // had only half of would queue its first chunks again ahead of the rest.
  std::lock_guard<std::mutex> queueing(queueing_);
  stopRequested_ = false;
  // 40 ms of the sound in whole frames; at least one frame, so that a
  // format with a tiny byte rate still advances.
  const uint32_t align = std::max<uint32_t>(format.blockAlign, 1);
  // At 16000 bytes per second a chunk is 640 bytes, so a 1500-byte sound becomes 640, 640 and 220,
  // the third marked last.
  const uint32_t chunkBytes = std::max(format.avgBytesPerSec / kChunksPerSecond / align * align, align);
  if (initialised_ && data && length > 0) {
    int index = 0;
    for (int at = 0; at < length; at += static_cast<int>(chunkBytes), ++index) {
      SoundChunk chunk;
      chunk.loop = loop;
      chunk.id = id;
      chunk.index = index;
      chunk.length = std::min(static_cast<int>(chunkBytes), length - at);
      chunk.last = at + chunk.length >= length;
      chunk.data = new (std::nothrow) uint8_t[static_cast<size_t>(chunk.length)];
      // Only the first chunk carries the format; it starts the converter that the following chunks
      // rely on.
      if (chunk.data && index == 0) chunk.format = new (std::nothrow) Platform::TWaveFormat(format);
      if (!chunk.data || (index == 0 && !chunk.format)) {
        Free(chunk);
        break;
      }
      std::memcpy(chunk.data, data + at, static_cast<size_t>(chunk.length));
      // Once posted, the buffers belong to the queued copy; they are freed here only if the post
      // fails.
      if (queue_.Post(chunk) != Ng::kQueueOk) {
        Free(chunk);
        break;
      }
    }
  }
  return true;
}

bool CSoundInsertion::PlayStop() {
  stopRequested_ = true;
  // The count outlives the flag, which the next PlayStart clears. A chunk taken at count 4 is
  // still dropped when the count is 5.
  ++stops_;
  bool discarded = false;
  SoundChunk chunk;
  while (queue_.Get(chunk, 0) == Ng::kQueueOk) {
    discarded = true;
    Free(chunk);
    // Only the last chunk reports, so a sound cut into many chunks gives one event.
    if (chunk.last) Report(kEventDiscarded, chunk.id);
  }
  return discarded;
}

// Replaces the chunk's bytes with its samples at the call's rate.
bool CSoundInsertion::Convert(SoundChunk& chunk) {
  const int16_t* samples = nullptr;
  int count = 0;
  converter_.Resample(chunk.data, static_cast<size_t>(chunk.length), &samples, &count);
  const int bytes = count * 2;
  // Going from 8000 to 16000 roughly doubles the bytes and needs a new buffer; a result that fits
  // reuses the old one. If allocation fails, the chunk is left as it was.
  if (bytes > chunk.length) {
    auto* bigger = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (!bigger) return false;
    delete[] chunk.data;
    chunk.data = bigger;
  }
  if (bytes > 0) std::memcpy(chunk.data, samples, static_cast<size_t>(bytes));
  chunk.length = bytes;
  chunk.converted = true;
  return true;
}

bool CSoundInsertion::SoundInsertion(uint8_t* frame, int bytes) {
  bool result = false;
  // Only tries the lock: while PlayStart is queueing, this call returns at once and leaves the
  // frame untouched.
  std::unique_lock<std::mutex> queueing(queueing_, std::try_to_lock);
  if (!queueing.owns_lock()) return false;
  if (!current_.data && !current_.format) {
    if (queue_.Get(current_, 0) != Ng::kQueueOk) {
      current_ = SoundChunk();
      playing_ = false;
      return false;
    }
    currentStops_ = stops_;
  }
  // A chunk in hand when a stop came is over, even when a new sound was
  // queued since (which clears the stop flag).
  if (stopRequested_ || currentStops_ != stops_) {
    const bool last = current_.last;
    const int id = current_.id;
    Free(current_);
    current_ = SoundChunk();
    if (last) {
      Report(kEventReleased, id);
      formatAccepted_ = false;
    }
    readPosition_ = 0;
    // A sound queued after the stop starts in this very frame.
    if (stopRequested_ || queue_.Get(current_, 0) != Ng::kQueueOk) {
      current_ = SoundChunk();
      return false;
    }
    currentStops_ = stops_;
  }
  SoundChunk& chunk = current_;
  // In a loop, chunk 0 comes round again, so the start is reported on every pass.
  if (chunk.index == 0 && readPosition_ == 0) {
    Report(kEventStarted, chunk.id);
    playing_ = true;
  }
  if (chunk.index == 0 && !chunk.converted && chunk.format) {
    formatAccepted_ = false;
    if (converter_.Start(*chunk.format, callRate_)) {
      formatAccepted_ = true;
      delete chunk.format;
      chunk.format = nullptr;
    } else {
      VoiceEngineTrace("SoundInsertion - Unsupported format");
      Free(chunk);
      // With formatAccepted_ false, the chunks that follow copy nothing and end in the call that
      // fetched them.
      chunk.length = 0;
    }
  }
  if (chunk.length > 0 && !chunk.converted && formatAccepted_ && !Convert(chunk)) chunk.length = 0;
  if (chunk.length > 0 && formatAccepted_ && playing_) {
    result = true;
    // With 200 bytes left, only the first 200 of a 640-byte frame are written; the next chunk
    // begins with the next frame.
    const int amount = std::min(chunk.length - readPosition_, bytes);
    std::memcpy(frame, chunk.data + readPosition_, static_cast<size_t>(amount));
    readPosition_ += amount;
  } else {
    readPosition_ = chunk.length;
  }
  const bool readToEnd = readPosition_ >= chunk.length;
  if (!chunk.loop && chunk.last && readToEnd) Report(kEventFinished, chunk.id);
  if (!readToEnd && formatAccepted_) return result;
  // The chunk is done: a looping sound queues it again, as converted.
  if (chunk.loop && !stopRequested_ && chunk.data) {
    chunk.converted = true;
    if (queue_.Post(chunk) != Ng::kQueueOk) Free(chunk);
  } else {
    Free(chunk);
    if (chunk.last && readToEnd) {
      Report(kEventReleased, chunk.id);
      formatAccepted_ = false;
    }
  }
  // Reset without Free: after a successful Post the queue owns these buffers.
  current_ = SoundChunk();
  readPosition_ = 0;
  return result;
}

bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& tone) {
  static constexpr char kKeys[] = "123456789*0#ABCD";
  // Both tables run parallel to kKeys: '5' is index 4, giving 770 and 1336 Hz.
  static constexpr int kRows[] = {697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 941, 697, 770, 852, 941};
  static constexpr int kColumns[] = {1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336,
                                     1477, 1209, 1336, 1477, 1633, 1633, 1633, 1633};
  tone.clear();
  const char key = (digit >= 'a' && digit <= 'z') ? static_cast<char>(digit - 'a' + 'A') : digit;
  // A zero digit is excluded because strchr would match the string's terminator, an index past
  // both tables.
  const char* found = key ? std::strchr(kKeys, key) : nullptr;
  if (!found || rate <= 0) return false;
  const auto index = static_cast<size_t>(found - kKeys);
  const size_t n = static_cast<size_t>(rate) * 100 / 1000;
  try {
    // Half tone, half silence: at 8000 that is 800 samples of each, and the loop below fills only
    // the first half.
    tone.assign(2 * n, 0);
  } catch (const std::bad_alloc&) {
    tone.clear();
    return false;
  }
  const double row = 2 * std::numbers::pi * kRows[index] / rate;
  const double column = 2 * std::numbers::pi * kColumns[index] / rate;
  for (size_t i = 0; i < n; ++i) {
    // The weights add up to 0.72, so the peak is about 23593 and stays within 16 bits.
    const double value = 32768 * (0.32 * std::cos(row * static_cast<double>(i)) + 0.4 * std::cos(column * static_cast<double>(i)));
    tone[i] = static_cast<int16_t>(std::clamp(std::lrint(value), -32768L, 32767L));
  }
  return true;
}

void CDcRemovalFilter::Process(int16_t* samples, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t x = int64_t{samples[i]} * 32768;
    // The state carries over between calls, so each stream needs its own filter. Only the change
    // in input is added, while a share of the last output is taken away, so a steady input fades
    // out if kCoefficient is positive.
    accumulator_ += x - previousInput_ - kCoefficient * previousOutput_;
    previousInput_ = x;
    // The bits shifted out stay in accumulator_ and count towards later samples.
    const int64_t y = accumulator_ >> 15;
    previousOutput_ = y;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(y, -kLimit, kLimit));
  }
}

}  // namespace Zorv::Audio
