/*
 * Simulates a speaker and a microphone purely by arithmetic on the process clock: no thread runs,
 * and the calls that need current counts first bring them up to now through Sync. Open checks the
 * device id and format and hands out a stream, which must be configured before it can start, move
 * frames or wait. Write and Read then change one count of pending frames under the stream's lock,
 * while elapsed time plays or captures the rest. Wait sleeps on the interrupt event until the
 * clock should have brought enough frames, then counts again.
 */
#include "audio/devices/SilentSoundSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace Zorv::Audio {

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
constexpr uint32_t kMaxChannels = 8;

class CSilentStream final : public IPcmStream {
 public:
  CSilentStream(EDataFlow flow, const SPcmFormat& format) : flow_(flow), format_(format) {}

  EDataFlow Flow() const override { return flow_; }
  const SPcmFormat& Format() const override { return format_; }

  int Configure(uint32_t periodFrames, uint32_t bufferFrames) override {
    if (periodFrames == 0) return -EINVAL;
    std::lock_guard lock(mutex_);
    period_ = periodFrames;
    // Keeps room for at least two periods: a period of 480 with a buffer of 480 gives 960.
    buffer_ = std::max(bufferFrames, periodFrames * 2);
    configured_ = true;
    // Configuring anew also halts the stream and drops its counts, so pending_ can't exceed a
    // smaller new buffer_.
    Halt();
    return 0;
  }
  uint32_t PeriodFrames() const override {
    std::lock_guard lock(mutex_);
    return period_;
  }
  uint32_t BufferFrames() const override {
    std::lock_guard lock(mutex_);
    return buffer_;
  }

  int Start() override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    // A second Start must not move startTime_, from which the frame count and packet times are
    // derived. Frames written before the first Start stay queued and begin to play here.
    if (running_) return 0;
    running_ = true;
    startTime_ = Now100ns();
    clockFrames_ = 0;
    return 0;
  }

  int Stop() override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    Halt();
    return 0;
  }

  int64_t Write(const void*, uint32_t frames) override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    if (flow_ != EDataFlow::Render) return -EINVAL;
    Sync();
    // Sync has just freed what was played. The subtraction can't wrap, because pending_ is kept at
    // or below buffer_ here and in Sync.
    const uint32_t taken = std::min(frames, buffer_ - pending_);
    pending_ += taken;
    return taken;
  }

  int Queued(uint32_t& frames) override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    Sync();
    frames = flow_ == EDataFlow::Render ? pending_ : 0;
    return 0;
  }

  int Position(uint64_t& framesPlayed, int64_t& time100ns) override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    time100ns = Now100ns();
    Sync();
    framesPlayed = done_;
    return 0;
  }

  int Available(uint32_t& frames) override {
    std::lock_guard lock(mutex_);
    if (!configured_) return -EBADFD;
    Sync();
    frames = flow_ == EDataFlow::Capture ? pending_ : 0;
    return 0;
  }

  int Read(void* data, uint32_t maxFrames, SCapturePacket& packet) override {
    std::lock_guard lock(mutex_);
    packet = SCapturePacket{};
    if (!configured_) return -EBADFD;
    if (flow_ != EDataFlow::Capture) return -EINVAL;
    Sync();
    const uint32_t n = std::min(maxFrames, pending_);
    // Returning before lost_ is cleared keeps an overrun for the next packet that carries frames.
    if (n == 0) return 0;
    // Unsigned 8-bit samples are silent at their middle value.
    std::memset(data, format_.type == ESampleType::UInt8 ? 0x80 : 0, size_t{n} * format_.BlockAlign());
    packet.frames = n;
    // done_ counts captured frames, lost ones included, so the oldest unread frame is pending_
    // behind it: 1,920 captured with 480 held gives position 1,440.
    packet.devicePosition = done_ - pending_;
    packet.time100ns = startTime_ + static_cast<int64_t>(packet.devicePosition) * kUnitsPerSecond / format_.rate;
    packet.overrun = std::exchange(lost_, false);
    pending_ -= n;
    return 0;
  }

  // Each round works out readiness under the lock but sleeps without it, so other threads can
  // write, read or stop meanwhile. After waking it checks again, since another thread may have
  // changed the counts.
  int Wait(uint32_t frames, uint32_t timeoutMs) override {
    Platform::IClock& clock = Platform::Clock();
    const uint64_t deadline =
        timeoutMs == Platform::kInfinite ? Platform::kNoDeadline : clock.TickCount64() + timeoutMs;
    for (;;) {
      uint64_t wakeAt = deadline;
      {
        std::lock_guard lock(mutex_);
        if (!configured_) return -EBADFD;
        const uint64_t now = clock.TickCount64();
        Sync();
        // More than the whole buffer can never be ready, so a larger request is met by a full or
        // empty ring.
        const uint32_t wanted = std::min(frames, buffer_);
        const uint32_t ready = flow_ == EDataFlow::Render ? buffer_ - pending_ : pending_;
        if (ready >= wanted) return 1;
        if (now >= deadline) return 0;
        // A halted stream never gets ready by itself: only the deadline or
        // an interrupt ends its wait.
        if (running_) wakeAt = std::min(wakeAt, now + MillisecondsFor(wanted - ready));
      }
      if (clock.WaitEventUntil(interrupt_, wakeAt)) return 0;
    }
  }

  void Interrupt() override { interrupt_.Set(); }

 private:
  // Under mutex_: runs the device up to now. A render stream plays what is
  // queued (and silence once that runs out), a capture stream captures,
  // losing its oldest frames when nobody reads them.
  void Sync() {
    if (!running_) return;
    const int64_t elapsed = std::max<int64_t>(0, Now100ns() - startTime_);
    // Counts from startTime_ rather than from the last call, so rounding doesn't add up over many
    // calls. 10 ms at 8,000 Hz is 100,000 units, or 80 frames.
    const uint64_t frames = static_cast<uint64_t>(elapsed) * format_.rate / kUnitsPerSecond;
    const uint64_t passed = frames - std::min(frames, clockFrames_);
    // Moves on even when a render stream has run dry, so silent time isn't charged to frames
    // written later.
    clockFrames_ = std::max(frames, clockFrames_);
    if (flow_ == EDataFlow::Render) {
      const uint32_t played = static_cast<uint32_t>(std::min<uint64_t>(passed, pending_));
      pending_ -= played;
      done_ += played;
      return;
    }
    done_ += passed;
    const uint64_t held = pending_ + passed;
    if (held > buffer_) lost_ = true;
    pending_ = static_cast<uint32_t>(std::min<uint64_t>(held, buffer_));
  }

  void Halt() {
    running_ = false;
    pending_ = 0;
    done_ = 0;
    lost_ = false;
  }

  uint32_t MillisecondsFor(uint32_t frames) const {
    // Rounds up so that the waiter doesn't wake just short of its frames: 80 frames at 44,100 Hz
    // take 2 ms. At least 1 keeps Wait from spinning, and the upper bound stays below kInfinite.
    const uint64_t ms = (uint64_t{frames} * 1000 + format_.rate - 1) / format_.rate;
    return static_cast<uint32_t>(std::clamp<uint64_t>(ms, 1, Platform::kInfinite - 1));
  }

  // These two never change after construction, so Flow and Format read them without the lock.
  const EDataFlow flow_;
  const SPcmFormat format_;
  mutable std::mutex mutex_;
  uint32_t period_ = 0;  // the rest guarded by mutex_
  uint32_t buffer_ = 0;
  bool configured_ = false;
  bool running_ = false;
  int64_t startTime_ = 0;
  uint64_t clockFrames_ = 0;  // device frames run through since Start
  uint32_t pending_ = 0;      // render: written, not yet played; capture: captured, not yet read
  uint64_t done_ = 0;         // frames played or captured since Start
  bool lost_ = false;         // capture: frames dropped since the last Read
  Platform::CEvent interrupt_;
};

// A rate of 0 must be refused before a stream exists, because the stream divides by it.
bool Usable(const SPcmFormat& format) {
  return format.rate > 0 && format.channels > 0 && format.channels <= kMaxChannels;
}

}  // namespace

std::vector<SSoundDevice> CSilentSoundSystem::Devices(EDataFlow) { return {{kDeviceId, kDeviceName}}; }

std::string CSilentSoundSystem::DefaultDevice(EDataFlow) { return kDeviceId; }

// An empty id means the default device. `stream` is assigned only on success; a failure leaves it
// alone and fills `error`.
int CSilentSoundSystem::Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted,
                             std::unique_ptr<IPcmStream>& stream, std::string& error) {
  if (!id.empty() && id != kDeviceId) {
    error = "no device \"" + id + "\"";
    return -ENODEV;
  }
  const SPcmFormat format = wanted != nullptr ? *wanted : kFormat;
  if (!Usable(format)) {
    error = "unusable format " + Describe(format);
    return -EINVAL;
  }
  stream = std::make_unique<CSilentStream>(flow, format);
  return 0;
}

std::string CSilentSoundSystem::ErrorText(int error) { return std::strerror(-error); }

}  // namespace Zorv::Audio
