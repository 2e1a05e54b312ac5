/*
 * Hands speaker frames to a device and remembers what it accepted, so that the frame at a play
 * position can be asked for later. WriteFrame lets the tap mix into the frame, writes it out and
 * stores the accepted bytes in two rings, as given and as played. The rings share their offsets
 * and one index from stream position to ring offset, which both GetLastSpeakerFrame methods search
 * through FrameAt. lock_ guards this state, and Init must succeed before frames are stored or
 * answered.
 */
#include "audio/jitter/SpeakerBufBase.h"

#include <algorithm>
#include <cstring>

#include "audio/jitter/SpeakerRing.h"
#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

CSpeakerBufBase::CSpeakerBufBase() : index_(Ng::kMemDbsUniqueReplace, "SpeakerPositions") {}

CSpeakerBufBase::~CSpeakerBufBase() { Exit(); }

bool CSpeakerBufBase::Init(IConferenceTap* tap, void* device, SpeakerWriteFunction write, int rate, int historyMs,
                           int frameMs, int extraMs) {
  ZORV_TRACE("%s (%p)", "CSpeakerBufBase::Init", this);
  ZORV_TRACE_SCOPE();
  // Exit takes lock_ itself, so it runs before the guard. It also leaves initialised_ false, which
  // stays so if a check or allocation below fails.
  Exit();
  std::lock_guard lock(lock_);
  if (rate < 500 || historyMs <= 0 || frameMs <= 0 || extraMs < 0) {
    VoiceEngineTrace("CSpeakerBufBase::Init - Invalid sizes: rate %d, history %d ms, frames %d ms, extra %d ms", rate,
                     historyMs, frameMs, extraMs);
    return false;
  }
  tap_ = tap;
  device_ = device;
  write_ = write;
  rate_ = rate;
  // Two bytes per sample over 1000 ms: rate 8000 gives 16 bytes per ms, so a 20 ms frame is 320
  // bytes. A rate under 500 would give 0, hence the check above.
  const auto bytesPerMs = static_cast<uint32_t>(rate / 500);
  frameBytes_ = static_cast<uint32_t>(frameMs) * bytesPerMs;
  historyBytes_ = static_cast<uint32_t>(historyMs) * bytesPerMs;
  totalBytes_ = static_cast<uint32_t>(historyMs + extraMs + frameMs) * bytesPerMs;
  writeOffset_ = wrapOffset_ = 0;
  bytesWritten_ = epoch_ = 0;
  restarted_ = false;
  index_.RemoveAll();
  maxEntries_ = historyMs / frameMs + 3;
  if (!history_.Allocate(totalBytes_) || !silent_.Allocate(frameBytes_) || !ownAnswer_.Allocate(frameBytes_) ||
      !mixAnswer_.Allocate(frameBytes_)) {
    VoiceEngineTrace("CSpeakerBufBase::Init - Could not claim memory for speakerbuffer");
    history_.Release();
    silent_.Release();
    ownAnswer_.Release();
    mixAnswer_.Release();
    return false;
  }
  if (!mixed_.Allocate(totalBytes_)) {
    VoiceEngineTrace("CSpeakerBufBase::Init - Could not claim memory for speakerbuffer mixed");
    history_.Release();
    silent_.Release();
    return false;
  }
  initialised_ = true;
  return true;
}

void CSpeakerBufBase::Exit() {
  std::lock_guard lock(lock_);
  if (!initialised_) return;
  history_.Release();
  mixed_.Release();
  silent_.Release();
  ownAnswer_.Release();
  mixAnswer_.Release();
  index_.RemoveAll();
  initialised_ = false;
}

// Keeps the memory and the ring contents: with the index empty no old frame is found, and FrameAt
// answers silence until the next write.
void CSpeakerBufBase::Reset() {
  std::lock_guard lock(lock_);
  index_.RemoveAll();
  writeOffset_ = wrapOffset_ = 0;
  bytesWritten_ = epoch_ = 0;
  restarted_ = false;
}

// Needs lock_ held. With 200 ms of history in 20 ms frames maxEntries_ is 13, so at most 12
// entries remain.
void CSpeakerBufBase::TrimIndex() {
  // Room for the entry about to be added, the oldest going first.
  uint64_t key = 0;
  uint32_t offset = 0;
  while (index_.GetCount() >= maxEntries_ && index_.GetHead(key, offset)) index_.Remove(key);
}

// Reads the position under lock_, mixes and writes to the device without it, so readers need not
// wait for either, then records under it again. Exit may run in between, hence the second
// initialised_ check. scratch_ is used outside the lock, so calls must not overlap.
void CSpeakerBufBase::WriteFrame(const int16_t* samples, uint32_t bytes) {
  uint64_t p0 = 0;
  {
    std::lock_guard lock(lock_);
    if (!initialised_ || !device_ || !write_ || !samples || bytes == 0) return;
    p0 = bytesWritten_;
  }
  // The tap mixes into a copy; without room for one it mixes in place.
  const int16_t* played = samples;
  if (scratch_.Grow((bytes + 1) / 2, false)) {
    std::memcpy(scratch_.Data(), samples, bytes);
    if (tap_) tap_->MixIntoSpeaker(scratch_.Data(), bytes, p0);
    played = scratch_.Data();
  } else if (tap_) {
    tap_->MixIntoSpeaker(const_cast<int16_t*>(samples), bytes, p0);
  }
  uint32_t accepted = 0;
  bool restarted = false;
  write_(device_, played, bytes, accepted, restarted);

  std::lock_guard lock(lock_);
  if (!initialised_) return;
  // Kept ahead of the return for 0 accepted bytes, so a restart is reported even when no data was
  // taken.
  if (restarted) restarted_ = true;
  if (accepted < bytes) {
    VoiceEngineTrace("CSpeakerBufBase::WriteFrame - Data lost due to speakerbuffer full or device not running");
    if (accepted == 0) return;
  } else if (accepted > bytes) {
    VoiceEngineTrace("CSpeakerBufBase::WriteFrame - Speaker was underrun for %d octets",
                     static_cast<int>(accepted - bytes));
  }
  TrimIndex();
  // Stops at the ring's end: with 4160 bytes in all and offset 3200, 1280 accepted bytes are
  // recorded as 960, and bytesWritten_ grows by 960.
  const uint32_t m = std::min(accepted, totalBytes_ - writeOffset_);
  const uint64_t key = bytesWritten_;
  bytesWritten_ += m;
  epoch_ = bytesWritten_ & ~uint64_t{0xFFFFFFFF};
  const uint32_t offset = writeOffset_;
  // Beyond the frame given (a device that took more) the history holds
  // silence.
  SpeakerRing::Write(history_.Data(), writeOffset_, wrapOffset_, historyBytes_,
                     reinterpret_cast<const uint8_t*>(samples), bytes, m);
  SpeakerRing::Write(mixed_.Data(), writeOffset_, wrapOffset_, historyBytes_, reinterpret_cast<const uint8_t*>(played),
                     bytes, m);
  SpeakerRing::Advance(writeOffset_, wrapOffset_, historyBytes_, historyBytes_ + frameBytes_, m);
  index_.InsertAtTail(key, offset);
}

// Needs lock_ held. Takes the last entry at or before q and adds the distance to its offset: key
// 6400 with offset 3040 and q = 6600 give 3240.
const uint8_t* CSpeakerBufBase::FrameAt(const uint8_t* ring, uint64_t q, uint32_t playPosition, bool mixed,
                                        uint8_t* answer) {
  uint64_t key = q;
  uint32_t stored = 0;
  if (!index_.FindLessOrEqual(key, stored)) return silent_.Data();
  uint32_t offset = stored + static_cast<uint32_t>(q - key);
  // The 64-bit sum keeps a very large offset from wrapping around and passing the check.
  if (static_cast<uint64_t>(offset) + frameBytes_ > totalBytes_) {
    if (mixed)
      VoiceEngineTrace(
          "CSpeaker_buffer::GetLastSpeakerFrameMix - requested a playposition outside of the buffer "
          "[%u,iPos=%d,dS=%llu dI=%llu]",
          playPosition, static_cast<int>(offset), static_cast<unsigned long long>(q),
          static_cast<unsigned long long>(key));
    else
      VoiceEngineTrace("CSpeakerBufBase::GetLastSpeakerFrame - requested a playposition outside of the buffer [%u]",
                       playPosition);
    return silent_.Data();
  }
  // With 3200 bytes of history, 3240 becomes 40, while exactly 3200 stays as it is.
  if (offset > historyBytes_) offset -= historyBytes_;
  // Offset 0 answers silence, as it always has.
  if (offset == 0) return silent_.Data();
  std::memcpy(answer, ring + offset, frameBytes_);
  return answer;
}

// Null only while not initialised; otherwise one frame, found or silent. The pointer leads into
// silent_ or this method's own answer buffer, which the next call may overwrite and Exit releases.
const uint8_t* CSpeakerBufBase::GetLastSpeakerFrame(uint32_t playPosition, bool& ahead, bool& restarted) {
  std::lock_guard lock(lock_);
  ahead = false;
  restarted = restarted_;
  restarted_ = false;
  if (!initialised_) return nullptr;
  const uint64_t q = SpeakerRing::PlacePosition(playPosition, bytesWritten_, frameBytes_, true);
  ahead = bytesWritten_ != 0 && q >= bytesWritten_;
  return FrameAt(history_.Data(), q, playPosition, false, ownAnswer_.Data());
}

// restarted_ is shared with GetLastSpeakerFrame: whichever is called first after a restart reports
// it and clears it for the other.
const uint8_t* CSpeakerBufBase::GetLastSpeakerFrameMix(uint32_t playPosition, bool& ahead, bool& restarted) {
  std::lock_guard lock(lock_);
  ahead = false;
  restarted = restarted_;
  restarted_ = false;
  if (!initialised_) return nullptr;
  const uint64_t q = SpeakerRing::PlacePosition(playPosition, bytesWritten_, frameBytes_, false);
  ahead = bytesWritten_ != 0 && q >= bytesWritten_;
  return FrameAt(mixed_.Data(), q, playPosition, true, mixAnswer_.Data());
}

uint64_t CSpeakerBufBase::GetBytesWritten() {
  std::lock_guard lock(lock_);
  return bytesWritten_;
}

int CSpeakerBufBase::GetIndexCount() {
  std::lock_guard lock(lock_);
  return index_.GetCount();
}

}  // namespace Zorv::Audio
