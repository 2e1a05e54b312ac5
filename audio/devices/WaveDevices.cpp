/*
 * Turns caller-owned buffer headers into a continuous stream for playback, and a captured stream
 * back into headers. Callers change queues and counters under lock_. One worker thread per open
 * device does the blocking stream calls with the lock released, then reports finished headers
 * through the callback. Reset, Stop and Close post a request, wake the worker on both its event
 * and the stream, and wait for it to answer. A stream error latches in broken_, after which new
 * buffers are refused until the next Open.
 */
#include "audio/devices/WaveDevices.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "audio/devices/AudioSessions.h"
#include "platform/Clock.h"

namespace Zorv::Audio {

namespace {

// The stream under a buffer-queue device: 20 ms periods, 100 ms of ring.
// The callers' own buffers hold the longer queue.
constexpr uint32_t kPeriodMs = 20;
constexpr uint32_t kRingMs = 100;
// A wait for room or data gives up after this long and looks again.
constexpr uint32_t kWaitSliceMs = 1000;

// Expects negated errno values, as the stream calls return them; a positive number falls through
// to kWaveError. A suspended stream (ESTRPIPE) is reported like a device that has gone.
uint32_t ResultFor(int error) {
  switch (error) {
    case 0: return kWaveOk;
    case -ENOENT: return kWaveBadDeviceId;
    case -EBUSY: return kWaveAllocated;
    case -EINVAL: return kWaveBadFormat;
    case -ENOMEM: return kWaveNoMemory;
    case -ENODEV:
    case -ESTRPIPE: return kWaveNoDriver;
    default: return kWaveError;
  }
}

// The lower rate bound keeps the period arithmetic in OpenStream above zero: at 1000 Hz a 20 ms
// period is still 20 frames. The sample type is not checked here.
bool UsableFormat(const SPcmFormat& format) {
  return format.channels >= 1 && format.channels <= 2 && format.rate >= 1000 && format.rate <= 384000;
}

// The device's id and name for a number; false when there is none.
bool Resolve(EDataFlow flow, int device, std::string& id, std::string& name) {
  ISoundSystem& system = SoundSystem();
  const std::vector<SSoundDevice> list = system.Devices(flow);
  if (device == kWaveMapper) {
    id = system.DefaultDevice(flow);
    for (const SSoundDevice& entry : list)
      if (entry.id == id) {
        name = entry.name;
        return true;
      }
    // A default device whose id is not in the list counts as no device, so the mapper fails just
    // like a number out of range.
    return false;
  }
  if (device < 0 || static_cast<size_t>(device) >= list.size()) return false;
  id = list[static_cast<size_t>(device)].id;
  name = list[static_cast<size_t>(device)].name;
  return true;
}

// Checks the format before the device number, so a bad format is reported even for a number that
// does not exist. The caller's stream pointer is assigned only after both opening and configuring
// have succeeded.
uint32_t OpenStream(EDataFlow flow, int device, const SPcmFormat& format, std::string& name,
                    std::unique_ptr<IPcmStream>& stream) {
  if (!UsableFormat(format)) return kWaveBadFormat;
  std::string id;
  if (!Resolve(flow, device, id, name)) return kWaveBadDeviceId;
  std::string error;
  std::unique_ptr<IPcmStream> opened;
  int result = SoundSystem().Open(id, flow, &format, opened, error);
  // Periods and ring are given in frames: at 8000 Hz, 8000 * 20 / 1000 = 160 and 8000 * 100 / 1000
  // = 800. Fractions are cut off, so 11025 Hz gets a period of 220 frames.
  if (result == 0) result = opened->Configure(format.rate * kPeriodMs / 1000, format.rate * kRingMs / 1000);
  if (result != 0) return ResultFor(result);
  stream = std::move(opened);
  return kWaveOk;
}

// Called with the device's lock held, because Unprepare and the queueing calls test these flags
// under it. The other bits survive: 0x12 (prepared, in queue) becomes 0x03 (prepared, done), so
// the caller can queue the header again without preparing it.
void MarkDone(SWaveHeader* header) {
  header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
}

}  // namespace

std::string WaveErrorText(uint32_t code) {
  switch (code) {
    case kWaveOk: return "The operation completed successfully.";
    case kWaveError: return "An unspecified error occurred in the sound system.";
    case kWaveBadDeviceId: return "The device number is not in the list of sound devices.";
    case kWaveAllocated: return "The sound device is in use by another program.";
    case kWaveInvalidHandle: return "The sound device is not open.";
    case kWaveNoDriver: return "The sound device stopped or is no longer present.";
    case kWaveNoMemory: return "There is not enough memory for the sound device.";
    case kWaveInvalidParam: return "A parameter is not valid.";
    case kWaveBadFormat: return "The sound device cannot use this format.";
    case kWaveStillPlaying: return "Buffers are still queued on the sound device.";
    case kWaveUnprepared: return "The buffer was not prepared.";
  }
  return "Unknown sound device error " + std::to_string(code) + ".";
}

uint32_t WaveDeviceCount(EDataFlow flow) { return static_cast<uint32_t>(SoundSystem().Devices(flow).size()); }

uint32_t WaveDeviceName(EDataFlow flow, int device, std::string& name) {
  std::string id;
  return Resolve(flow, device, id, name) ? kWaveOk : kWaveBadDeviceId;
}

int WavePreferredDevice(EDataFlow flow) {
  ISoundSystem& system = SoundSystem();
  const std::string id = system.DefaultDevice(flow);
  const std::vector<SSoundDevice> list = system.Devices(flow);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return static_cast<int>(i);
  return -1;
}

// ---- playback -----------------------------------------------------------------

CWaveOutDevice::CWaveOutDevice() = default;

// Reset has to come first, since Close refuses while buffers are queued. The callback still gets
// Done and Close messages from here, so its instance must outlive the device.
CWaveOutDevice::~CWaveOutDevice() {
  if (!IsOpen()) return;
  Reset();
  Close();
}

uint32_t CWaveOutDevice::Open(int device, const SPcmFormat& format, WaveCallback callback, void* instance) {
  if (IsOpen()) return kWaveAllocated;
  std::unique_ptr<IPcmStream> stream;
  if (uint32_t result = OpenStream(EDataFlow::Render, device, format, name_, stream)) return result;
  if (stream->Start() != 0) return kWaveError;
  format_ = format;
  callback_ = callback;
  instance_ = instance;
  {
    std::lock_guard lock(lock_);
    pending_.clear();
    written_.clear();
    framesWritten_ = 0;
    resetAsked_ = resetDone_ = 0;
    closing_ = false;
    broken_ = 0;
  }
  // The worker uses stream_ without the lock. That holds because the pointer is set before the
  // thread starts and cleared only after the thread has been joined, or when it could not be
  // started.
  stream_ = std::move(stream);
  thread_ = std::make_unique<Platform::CThread>();
  if (!thread_->Start("WaveOut device", [this] { Run(); })) {
    stream_.reset();
    return kWaveNoMemory;
  }
  // Runs on the opening thread before Open returns, unlike the Done messages, which come from the
  // worker.
  if (callback_) callback_(instance_, EWaveMessage::Open, nullptr);
  return kWaveOk;
}

uint32_t CWaveOutDevice::Prepare(SWaveHeader* header) {
  // An empty buffer needs no data pointer. Feed passes it straight to written_, and it comes back
  // once everything queued before it has been heard.
  if (!header || (!header->data && header->bufferLength)) return kWaveInvalidParam;
  header->flags |= kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t CWaveOutDevice::Unprepare(SWaveHeader* header) {
  if (!header) return kWaveInvalidParam;
  std::lock_guard lock(lock_);
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  header->flags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t CWaveOutDevice::Write(SWaveHeader* header) {
  if (!header) return kWaveInvalidParam;
  if (!IsOpen()) return kWaveInvalidHandle;
  std::lock_guard lock(lock_);
  if (!(header->flags & kWaveHeaderPrepared)) return kWaveUnprepared;
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  if (broken_) return kWaveNoDriver;
  // Both loop flags must be on the same header for it to repeat; with just one of them it plays
  // once. A loop count of 0 is also taken as one pass.
  const bool loops = (header->flags & kWaveHeaderBeginLoop) && (header->flags & kWaveHeaderEndLoop);
  header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  pending_.push_back({header, 0, loops ? std::max<uint32_t>(header->loops, 1) : 1, 0});
  wake_.Set();
  return kWaveOk;
}

// Takes a ticket and waits until the worker has answered it. Called from the callback it would
// wait forever, because the callback runs on the very thread that has to answer.
uint32_t CWaveOutDevice::Reset() {
  if (!IsOpen()) return kWaveInvalidHandle;
  std::unique_lock lock(lock_);
  const uint64_t asked = ++resetAsked_;
  wake_.Set();
  // The event reaches a worker that is idle; Interrupt is for one blocked inside stream_->Wait,
  // which could otherwise delay the reset by up to kWaitSliceMs.
  stream_->Interrupt();
  settled_.wait(lock, [&] { return resetDone_ >= asked; });
  return kWaveOk;
}

uint32_t CWaveOutDevice::Restart() { return IsOpen() ? kWaveOk : kWaveInvalidHandle; }

uint32_t CWaveOutDevice::GetPosition(uint32_t& bytes) {
  if (!IsOpen()) return kWaveInvalidHandle;
  uint64_t played = 0;
  int64_t time = 0;
  const int error = stream_->Position(played, time);
  if (error != 0) return ResultFor(error);
  // Counts in the caller's format: 160 played frames of 16-bit mono are 320 bytes.
  bytes = static_cast<uint32_t>(played * format_.BlockAlign());
  return kWaveOk;
}

uint32_t CWaveOutDevice::Close() {
  if (!IsOpen()) return kWaveInvalidHandle;
  {
    std::lock_guard lock(lock_);
    // A buffer that is written completely but not yet heard still blocks the close.
    if (!pending_.empty() || !written_.empty()) return kWaveStillPlaying;
    closing_ = true;
  }
  wake_.Set();
  stream_->Interrupt();
  // Joined without holding lock_, because the worker needs the lock to see closing_ and return.
  thread_->Join();
  thread_.reset();
  stream_.reset();
  if (callback_) callback_(instance_, EWaveMessage::Close, nullptr);
  return kWaveOk;
}

void CWaveOutDevice::HandBack(const std::deque<SWaveHeader*>& done) {
  if (callback_)
    for (SWaveHeader* header : done) callback_(instance_, EWaveMessage::Done, header);
}

// Each round does the first thing that applies: answer a reset, leave on close, hand back what was
// heard, feed one chunk, or sleep. Starting over after every step keeps a reset or close from
// waiting behind a long queue.
void CWaveOutDevice::Run() {
  std::unique_lock lock(lock_);
  for (;;) {
    std::deque<SWaveHeader*> done;
    if (resetAsked_ != resetDone_) {
      const uint64_t asked = resetAsked_;
      // written_ holds the older buffers, so going through it first returns everything in the
      // order it was queued.
      for (auto* list : {&written_, &pending_})
        for (SQueued& item : *list) {
          MarkDone(item.header);
          done.push_back(item.header);
        }
      written_.clear();
      pending_.clear();
      stream_->Stop();
      stream_->Start();
      // The stream's position starts again at 0, and later endFrame values must count from the
      // same point. broken_ is left as it is; only Open clears it.
      framesWritten_ = 0;
      lock.unlock();
      HandBack(done);
      lock.lock();
      // Answered only after the callbacks have run, so Reset returns with every Done already
      // delivered. A buffer the callback queues during that hand-back is not part of the reset and
      // stays queued.
      resetDone_ = asked;
      settled_.notify_all();
      continue;
    }
    if (closing_) return;
    if (HandBackPlayed(done)) {
      lock.unlock();
      HandBack(done);
      lock.lock();
      continue;
    }
    if (!pending_.empty()) {
      Feed(pending_.front(), lock);
      continue;
    }
    lock.unlock();
    if (written_.empty()) {
      wake_.Wait();
    } else {
      // Until the oldest written buffer should have been heard.
      uint64_t played = 0;
      int64_t time = 0;
      stream_->Position(played, time);
      const uint64_t missing = written_.front().endFrame > played ? written_.front().endFrame - played : 0;
      // With endFrame 480, 160 frames played and 8000 Hz, 320 frames are missing: 40 ms, plus 1 so
      // that the wait does not end just short of the last frame. A Write or Reset cuts the wait
      // short through wake_.
      const auto waitMs = static_cast<uint32_t>(std::ceil(missing * 1000.0 / format_.rate)) + 1;
      Platform::Clock().WaitEvent(wake_, waitMs);
    }
    lock.lock();
  }
}

// Pops from the front while endFrame is reached. With ends at 160, 320 and 480 and 330 frames
// played, the first two come back together and the third waits.
bool CWaveOutDevice::HandBackPlayed(std::deque<SWaveHeader*>& done) {
  if (written_.empty()) return false;
  uint64_t played = 0;
  int64_t time = 0;
  // A broken stream plays nothing more: what it had is over.
  if (stream_->Position(played, time) != 0) played = framesWritten_;
  while (!written_.empty() && written_.front().endFrame <= played) {
    MarkDone(written_.front().header);
    done.push_back(written_.front().header);
    written_.pop_front();
  }
  return !done.empty();
}

// Does one step for the front of pending_ and returns with the lock held again. The reference
// stays valid while unlocked: Write only appends, which does not move a deque's elements, and only
// the worker removes them.
void CWaveOutDevice::Feed(SQueued& item, std::unique_lock<std::mutex>& lock) {
  const uint32_t align = format_.BlockAlign();
  // Drops a trailing partial frame: 1003 bytes of 16-bit stereo, 4 bytes a frame, play as 1000.
  const uint32_t whole = item.header->bufferLength / align * align;
  if (broken_ || item.offset >= whole) {
    // A pass is complete (or the device is gone: nothing more is written).
    if (!broken_ && whole > 0 && --item.passes > 0) {
      item.offset = 0;
      return;
    }
    item.endFrame = framesWritten_;
    // Copied before the pop, which destroys the element that item refers to.
    written_.push_back(item);
    pending_.pop_front();
    return;
  }
  const uint32_t frames = (whole - item.offset) / align;
  const uint8_t* data = item.header->data + item.offset;
  lock.unlock();
  int64_t taken = 0;
  // Waits for a period of room, or less when the buffer's tail is shorter, so an 80-frame rest
  // does not hold out for 160.
  int result = stream_->Wait(std::min(frames, stream_->PeriodFrames()), kWaitSliceMs);
  if (result > 0) {
    uint32_t queued = 0;
    // An empty stream counts as an underrun only if something was written since the start or the
    // last reset; the first chunk always finds it empty.
    if (framesWritten_ > 0 && stream_->Queued(queued) == 0 && queued == 0) underruns_.fetch_add(1);
    const uint32_t chunk = std::min(frames, stream_->BufferFrames());
    // The gain is applied to a copy, so the caller's samples stay intact and a looped buffer is
    // not scaled again on each pass. Reading the gain per chunk lets a mixer change take effect in
    // the middle of a buffer.
    std::vector<uint8_t> scratch(data, data + size_t{chunk} * align);
    ApplyGain(format_, scratch.data(), chunk, CAudioSessions::LineGain(name_));
    taken = stream_->Write(scratch.data(), chunk);
    if (taken < 0) result = static_cast<int>(taken), taken = 0;
  }
  lock.lock();
  // -EPIPE does not mark the device as broken: nothing was taken, so the same bytes are tried
  // again in the next round. Any other error makes Feed retire the remaining buffers unwritten.
  if (result < 0 && result != -EPIPE) broken_ = result;
  item.offset += static_cast<uint32_t>(taken) * align;
  framesWritten_ += static_cast<uint64_t>(taken);
}

// ---- capture --------------------------------------------------------------------

CWaveInDevice::CWaveInDevice() = default;

CWaveInDevice::~CWaveInDevice() {
  if (!IsOpen()) return;
  Reset();
  Close();
}

size_t CWaveInDevice::QueuedBuffers() {
  std::lock_guard lock(lock_);
  return queue_.size();
}

// Unlike playback, the stream is left stopped here; the worker sleeps until Start.
uint32_t CWaveInDevice::Open(int device, const SPcmFormat& format, WaveCallback callback, void* instance) {
  if (IsOpen()) return kWaveAllocated;
  std::unique_ptr<IPcmStream> stream;
  if (uint32_t result = OpenStream(EDataFlow::Capture, device, format, name_, stream)) return result;
  format_ = format;
  callback_ = callback;
  instance_ = instance;
  {
    std::lock_guard lock(lock_);
    queue_.clear();
    running_ = false;
    haltAsked_ = haltDone_ = 0;
    closing_ = false;
    broken_ = 0;
  }
  stream_ = std::move(stream);
  thread_ = std::make_unique<Platform::CThread>();
  if (!thread_->Start("WaveIn device", [this] { Run(); })) {
    stream_.reset();
    return kWaveNoMemory;
  }
  if (callback_) callback_(instance_, EWaveMessage::Open, nullptr);
  return kWaveOk;
}

uint32_t CWaveInDevice::Prepare(SWaveHeader* header) {
  if (!header || !header->data || header->bufferLength == 0) return kWaveInvalidParam;
  header->flags |= kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t CWaveInDevice::Unprepare(SWaveHeader* header) {
  if (!header) return kWaveInvalidParam;
  std::lock_guard lock(lock_);
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  header->flags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

uint32_t CWaveInDevice::AddBuffer(SWaveHeader* header) {
  if (!header) return kWaveInvalidParam;
  if (!IsOpen()) return kWaveInvalidHandle;
  std::lock_guard lock(lock_);
  if (!(header->flags & kWaveHeaderPrepared)) return kWaveUnprepared;
  // Tested before the in-queue flag, so a caller retrying a header that is already queued still
  // learns that the device is gone.
  if (broken_) return kWaveNoDriver;
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  header->bytesRecorded = 0;
  // No wake-up is needed: a running worker looks at the queue again after each wait, and a stopped
  // one has no use for buffers until Start.
  queue_.push_back(header);
  return kWaveOk;
}

uint32_t CWaveInDevice::Start() {
  if (!IsOpen()) return kWaveInvalidHandle;
  std::lock_guard lock(lock_);
  if (!running_) {
    if (int error = stream_->Start()) return ResultFor(error);
    running_ = true;
    wake_.Set();
  }
  return kWaveOk;
}

uint32_t CWaveInDevice::Stop() { return Halt(false); }

uint32_t CWaveInDevice::Reset() { return Halt(true); }

// haltAll_ is set under the same lock as the ticket, so the worker sees both together. As with the
// playback reset, this must not be called from the callback.
uint32_t CWaveInDevice::Halt(bool all) {
  if (!IsOpen()) return kWaveInvalidHandle;
  std::unique_lock lock(lock_);
  haltAll_ = all;
  const uint64_t asked = ++haltAsked_;
  wake_.Set();
  stream_->Interrupt();
  settled_.wait(lock, [&] { return haltDone_ >= asked; });
  return kWaveOk;
}

uint32_t CWaveInDevice::Close() {
  if (!IsOpen()) return kWaveInvalidHandle;
  {
    std::lock_guard lock(lock_);
    // Stop can leave unfilled buffers in the queue, so closing after it may need a Reset first.
    if (!queue_.empty()) return kWaveStillPlaying;
    closing_ = true;
  }
  wake_.Set();
  stream_->Interrupt();
  thread_->Join();
  thread_.reset();
  stream_.reset();
  if (callback_) callback_(instance_, EWaveMessage::Close, nullptr);
  return kWaveOk;
}

void CWaveInDevice::HandBack(const std::deque<SWaveHeader*>& done) {
  if (callback_)
    for (SWaveHeader* header : done) callback_(instance_, EWaveMessage::Done, header);
}

void CWaveInDevice::Run() {
  const uint32_t align = format_.BlockAlign();
  // Takes one period when no buffer is queued, so the stream keeps being drained and recording
  // resumes with current sound.
  std::vector<uint8_t> discard(size_t{stream_->PeriodFrames()} * align);
  std::unique_lock lock(lock_);
  for (;;) {
    std::deque<SWaveHeader*> done;
    if (haltAsked_ != haltDone_) {
      const uint64_t asked = haltAsked_;
      // What the device captured so far goes into the buffer being filled.
      if (!queue_.empty() && running_) {
        SWaveHeader* header = queue_.front();
        SCapturePacket packet;
        if (stream_->Read(header->data + header->bytesRecorded,
                          (header->bufferLength - header->bytesRecorded) / align, packet) == 0) {
          ApplyGain(format_, header->data + header->bytesRecorded, packet.frames, CAudioSessions::MicrophoneGain(name_));
          header->bytesRecorded += packet.frames * align;
        }
      }
      stream_->Stop();
      running_ = false;
      if (haltAll_) {
        done.swap(queue_);
      } else if (!queue_.empty() && queue_.front()->bytesRecorded > 0) {
        done.push_back(queue_.front());
        queue_.pop_front();
      }
      for (SWaveHeader* header : done) MarkDone(header);
      lock.unlock();
      HandBack(done);
      lock.lock();
      haltDone_ = asked;
      settled_.notify_all();
      continue;
    }
    if (closing_) return;
    if (!running_) {
      lock.unlock();
      wake_.Wait();
      lock.lock();
      continue;
    }
    lock.unlock();
    const int ready = stream_->Wait(stream_->PeriodFrames(), kWaitSliceMs);
    lock.lock();
    // A halt or close may have been requested while the lock was released, and goes before any
    // further read.
    if (haltAsked_ != haltDone_ || closing_ || ready == 0) continue;
    if (ready < 0) {
      running_ = false;  // the device is gone; the owner resets and closes
      broken_ = ready;
      continue;
    }
    // Chosen under the lock but used without it. The header stays at the front meanwhile, because
    // AddBuffer appends and only this thread removes entries.
    SWaveHeader* header = queue_.empty() ? nullptr : queue_.front();
    uint8_t* target = header ? header->data + header->bytesRecorded : discard.data();
    const uint32_t room = header ? (header->bufferLength - header->bytesRecorded) / align
                                 : stream_->PeriodFrames();
    lock.unlock();
    SCapturePacket packet;
    const int error = stream_->Read(target, room, packet);
    lock.lock();
    if (error == 0 && packet.frames > 0 && (packet.overrun || !header)) overruns_.fetch_add(1);
    if (error < 0 || !header) continue;
    ApplyGain(format_, target, packet.frames, CAudioSessions::MicrophoneGain(name_));
    header->bytesRecorded += packet.frames * align;
    // Packet time plus packet length: 160 frames at 8000 Hz add 200,000 units of 100 ns, or 20 ms.
    // The 64-bit product matters, as 480 frames already give 4.8 billion. Each read overwrites the
    // value, so the last packet decides.
    header->captured = packet.timeError || packet.frames == 0
                           ? 0
                           : packet.time100ns + int64_t{packet.frames} * 10'000'000 / format_.rate;
    // Full means that no whole frame fits any more; up to align - 1 bytes at the end may stay
    // unused.
    if ((header->bufferLength - header->bytesRecorded) / align == 0) {
      queue_.pop_front();
      MarkDone(header);
      lock.unlock();
      HandBack({header});
      lock.lock();
    }
  }
}

}  // namespace Zorv::Audio
