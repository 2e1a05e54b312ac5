#include "audio/devices/FakeSoundSystem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <numbers>
#include <thread>
#include <utility>

#include "platform/Clock.h"

namespace Zorv::Audio {

namespace {
constexpr double kUnitsPerSecond = 1e7;  // 100-ns units

// taps[0] * newest[0] + taps[1] * newest[-1] + ... over `count` taps, added
// in that order. The room's echo is this sum for every frame a microphone
// hears, thousands of taps at 48 kHz: the sanitizers' check of each read
// took more of an echo test's processor time than the voice engine under
// test, so the sum is left unchecked and its caller works out both ranges
// from the vectors' sizes.
__attribute__((no_sanitize("address", "undefined"))) float ReversedDot(const float* taps, const float* newest,
                                                                        size_t count) {
  float sum = 0;
  for (size_t k = 0; k < count; ++k) sum += taps[k] * *(newest - k);
  return sum;
}
}  // namespace

struct CFakeSoundSystem::SDevice {
  SDeviceSetup setup;
  // The device's clock: frame baseFrames ran at baseTime; skew changes
  // re-base it so that frames stay continuous.
  int64_t baseTime = 0;
  uint64_t baseFrames = 0;
  uint64_t frames = 0;  // frames run through so far
  std::vector<float> air;
  uint64_t airStart = 0;  // frames of air let go (the limit)
  size_t airLimit = 0;    // frames of air kept at least (0: all)
  Generator generator = CFakeSoundSystem::Silence();
  std::vector<float> source;
  uint64_t sourceStart = 0;
  bool loopSource = false;
  bool hasSource = false;
  bool hasEcho = false;
  std::string echoFrom;
  double echoDelayMs = 0;
  std::vector<float> echoImpulse;
  int openError = 0;
  int configureError = 0;
  bool timeError = false;
  std::set<CStream*> streams;

  double Rate() const { return setup.format.rate * (1.0 + setup.skewPpm * 1e-6); }
};

// ---- a stream -------------------------------------------------------------

class CFakeSoundSystem::CStream final : public IPcmStream {
 public:
  CStream(CFakeSoundSystem& system, SDevice& device, EDataFlow flow, const SPcmFormat& format)
      : system_(system),
        device_(&device),
        flow_(flow),
        format_(format),
        ratio_(static_cast<double>(format.rate) / device.setup.format.rate) {}
  ~CStream() override { system_.Detach(this); }

  EDataFlow Flow() const override { return flow_; }
  const SPcmFormat& Format() const override { return format_; }

  int Configure(uint32_t periodFrames, uint32_t bufferFrames) override {
    std::lock_guard lock(system_.mutex_);
    if (broken_) return broken_;
    if (device_->configureError) return device_->configureError;
    if (running_ || periodFrames == 0) return -EINVAL;
    period_ = periodFrames;
    buffer_ = std::max(bufferFrames, periodFrames);
    ring_.assign(static_cast<size_t>(buffer_) * format_.BlockAlign(), 0);
    head_ = count_ = 0;
    configured_ = true;
    return 0;
  }
  uint32_t PeriodFrames() const override { return period_; }
  uint32_t BufferFrames() const override { return buffer_; }

  int Start() override {
    std::lock_guard lock(system_.mutex_);
    if (int error = Usable()) return error;
    system_.Sync();
    if (!running_) {
      running_ = true;
      startFrame_ = device_->frames;
      phase_ = 0;
    }
    return 0;
  }

  int Stop() override {
    std::lock_guard lock(system_.mutex_);
    if (broken_) return broken_;
    system_.Sync();
    running_ = false;
    head_ = count_ = 0;
    done_ = 0;
    return 0;
  }

  int64_t Write(const void* data, uint32_t frames) override {
    std::lock_guard lock(system_.mutex_);
    if (int error = Usable()) return error;
    if (flow_ != EDataFlow::Render) return -EINVAL;
    system_.Sync();
    const uint32_t n = std::min(frames, buffer_ - count_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i)
      std::memcpy(Slot((head_ + count_ + i) % buffer_), bytes + size_t{i} * format_.BlockAlign(),
                  format_.BlockAlign());
    count_ += n;
    return n;
  }

  int Queued(uint32_t& frames) override {
    std::lock_guard lock(system_.mutex_);
    if (int error = Usable()) return error;
    system_.Sync();
    frames = count_;
    return 0;
  }

  int Position(uint64_t& framesPlayed, int64_t& time100ns) override {
    std::lock_guard lock(system_.mutex_);
    if (int error = Usable()) return error;
    time100ns = Now100ns();
    system_.Sync();
    framesPlayed = done_;
    return 0;
  }

  int Available(uint32_t& frames) override {
    std::lock_guard lock(system_.mutex_);
    if (int error = Usable()) return error;
    system_.Sync();
    frames = count_;
    return 0;
  }

  int Read(void* data, uint32_t maxFrames, SCapturePacket& packet) override {
    std::lock_guard lock(system_.mutex_);
    packet = SCapturePacket{};
    if (int error = Usable()) return error;
    if (flow_ != EDataFlow::Capture) return -EINVAL;
    system_.Sync();
    const uint32_t n = std::min(maxFrames, count_);
    if (n == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i)
      std::memcpy(bytes + size_t{i} * format_.BlockAlign(), Slot((head_ + i) % buffer_), format_.BlockAlign());
    packet.frames = n;
    packet.devicePosition = done_ - count_;
    packet.timeError = device_->timeError;
    packet.overrun = std::exchange(lost_, false);
    // The stream's frames follow the device's clock at the stream's rate.
    const double offset = packet.devicePosition * kUnitsPerSecond / (device_->Rate() * ratio_);
    packet.time100ns =
        packet.timeError ? 0 : system_.FrameTime(*device_, startFrame_) + static_cast<int64_t>(std::llround(offset));
    head_ = (head_ + n) % buffer_;
    count_ -= n;
    return 0;
  }

  int Wait(uint32_t frames, uint32_t timeoutMs) override {
    auto& clock = Platform::Clock();
    const uint64_t deadline = timeoutMs == Platform::kInfinite ? Platform::kNoDeadline
                                                                : clock.TickCount64() + timeoutMs;
    for (;;) {
      uint32_t waitMs = Platform::kInfinite;
      // The tick the ready frames are measured at: a wake-up reckoned from a
      // later reading would sleep past the moment the frames are due.
      uint64_t now = 0;
      {
        std::lock_guard lock(system_.mutex_);
        if (int error = Usable()) return error;
        now = clock.TickCount64();
        system_.Sync();
        const uint32_t ready = flow_ == EDataFlow::Render ? buffer_ - count_ : count_;
        if (ready >= std::min(frames, buffer_)) return 1;
        if (running_) {
          const double missing = std::min(frames, buffer_) - ready;
          waitMs = static_cast<uint32_t>(std::ceil(missing * 1000.0 / (device_->Rate() * ratio_)));
          waitMs = std::max(waitMs, 1u);
        }
      }
      if (now >= deadline) return 0;
      if (deadline != Platform::kNoDeadline) waitMs = std::min<uint64_t>(waitMs, deadline - now);
      const uint64_t wakeAt = waitMs == Platform::kInfinite ? Platform::kNoDeadline : now + waitMs;
      {
        std::lock_guard lock(system_.mutex_);
        system_.sleepers_.insert(wakeAt);
        ++system_.sleeps_;
      }
      // Until the tick, not for the span: a test may move the clock as soon
      // as this sleeper is registered, before the wait itself begins.
      const bool interrupted = wakeAt == Platform::kNoDeadline ? clock.WaitEvent(interrupt_, Platform::kInfinite)
                                                               : clock.WaitEventUntil(interrupt_, wakeAt);
      {
        std::lock_guard lock(system_.mutex_);
        system_.sleepers_.erase(system_.sleepers_.find(wakeAt));
      }
      if (interrupted) return 0;
    }
  }

  void Interrupt() override { interrupt_.Set(); }

  // Called by the system under its lock.
  void Break(int error) {
    broken_ = error;
    if (error == -ENODEV) device_ = nullptr;
    interrupt_.Set();
  }
  bool Running() const { return running_ && !broken_; }
  EDataFlow flow() const { return flow_; }
  // Render, once per device frame: channel 0 of the stream's frame that
  // sounds now (a stream at another rate is held or skipped, as a crude
  // converter would); false when the stream has run dry.
  bool PlayFrame(float& value) {
    for (phase_ += ratio_; phase_ >= 1.0; phase_ -= 1.0) {
      sounding_ = count_ > 0;
      if (!sounding_) continue;
      current_ = ReadSample(format_, Slot(head_), 0);
      head_ = (head_ + 1) % buffer_;
      --count_;
      ++done_;
    }
    value = sounding_ ? current_ : 0.0f;
    return sounding_;
  }
  void Drop() { head_ = count_ = 0; }
  // Capture, once per device frame; the oldest frame is dropped when the
  // buffer is full.
  void CaptureFrame(float value) {
    for (phase_ += ratio_; phase_ >= 1.0; phase_ -= 1.0) {
      if (count_ == buffer_) {
        head_ = (head_ + 1) % buffer_;
        --count_;
        lost_ = true;
      }
      uint8_t* slot = Slot((head_ + count_) % buffer_);
      for (uint32_t c = 0; c < format_.channels; ++c) WriteSample(format_, slot, c, value);
      ++count_;
      ++done_;
    }
  }

 private:
  int Usable() const {
    if (broken_) return broken_;
    if (!configured_) return -EBADFD;
    return 0;
  }
  uint8_t* Slot(uint32_t frame) { return ring_.data() + size_t{frame} * format_.BlockAlign(); }

  CFakeSoundSystem& system_;
  SDevice* device_;  // null once the device was removed
  const EDataFlow flow_;
  const SPcmFormat format_;
  const double ratio_;  // stream frames per device frame
  double phase_ = 0;
  bool sounding_ = false;
  float current_ = 0;
  uint32_t period_ = 0;
  uint32_t buffer_ = 0;
  bool configured_ = false;
  bool running_ = false;
  int broken_ = 0;
  std::vector<uint8_t> ring_;
  uint32_t head_ = 0;   // first queued frame
  uint32_t count_ = 0;  // frames queued
  uint64_t done_ = 0;   // frames played (render) or captured (capture) since Start
  uint64_t startFrame_ = 0;
  bool lost_ = false;  // capture: frames dropped since the last Read
  Platform::CEvent interrupt_;
};

// ---- the system -----------------------------------------------------------

CFakeSoundSystem::CFakeSoundSystem() = default;

CFakeSoundSystem::~CFakeSoundSystem() {
  std::lock_guard lock(mutex_);
  for (auto& device : devices_)
    for (CStream* stream : device->streams) stream->Break(-ENODEV);
}

CFakeSoundSystem::SDevice* CFakeSoundSystem::Find(const std::string& id) {
  for (auto& device : devices_)
    if (device->setup.id == id) return device.get();
  return nullptr;
}

void CFakeSoundSystem::AddDevice(const SDeviceSetup& setup) {
  std::lock_guard lock(mutex_);
  Sync();
  auto device = std::make_unique<SDevice>();
  device->setup = setup;
  device->baseTime = Now100ns();
  std::string& fallback = default_[static_cast<int>(setup.flow)];
  if (fallback.empty()) fallback = setup.id;
  devices_.push_back(std::move(device));
}

void CFakeSoundSystem::RemoveDevice(const std::string& id) {
  std::lock_guard lock(mutex_);
  Sync();
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d->setup.id == id; });
  if (it == devices_.end()) return;
  for (CStream* stream : (*it)->streams) stream->Break(-ENODEV);
  std::string& fallback = default_[static_cast<int>((*it)->setup.flow)];
  if (fallback == id) fallback.clear();
  devices_.erase(it);
}

void CFakeSoundSystem::SetDefault(EDataFlow flow, const std::string& id) {
  std::lock_guard lock(mutex_);
  default_[static_cast<int>(flow)] = id;
}

void CFakeSoundSystem::ChangeFormat(const std::string& id, const SPcmFormat& format) {
  std::lock_guard lock(mutex_);
  Sync();
  SDevice* device = Find(id);
  if (!device) return;
  // The clock goes on counting frames, now at the new rate.
  device->baseTime = FrameTime(*device, device->frames);
  device->baseFrames = device->frames;
  device->setup.format = format;
  for (CStream* stream : device->streams) stream->Break(-ESTRPIPE);
}

void CFakeSoundSystem::SetSkew(const std::string& id, double ppm) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(id)) {
    device->baseTime = FrameTime(*device, device->frames);
    device->baseFrames = device->frames;
    device->setup.skewPpm = ppm;
  }
}

void CFakeSoundSystem::SetOpenError(const std::string& id, int error) {
  std::lock_guard lock(mutex_);
  if (SDevice* device = Find(id)) device->openError = error;
}

void CFakeSoundSystem::SetConfigureError(const std::string& id, int error) {
  std::lock_guard lock(mutex_);
  if (SDevice* device = Find(id)) device->configureError = error;
}

void CFakeSoundSystem::DropQueued(const std::string& id) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(id))
    for (CStream* stream : device->streams)
      if (stream->flow() == EDataFlow::Render) stream->Drop();
}

void CFakeSoundSystem::SetCaptureTimeError(const std::string& id, bool on) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(id)) device->timeError = on;
}

void CFakeSoundSystem::SetGenerator(const std::string& id, Generator generator) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(id)) {
    device->generator = std::move(generator);
    device->hasSource = false;
  }
}

void CFakeSoundSystem::SetSource(const std::string& id, std::vector<float> samples, bool loop) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(id)) {
    // The block starts with the device's next frame.
    device->source = std::move(samples);
    device->sourceStart = device->frames;
    device->loopSource = loop;
    device->hasSource = true;
  }
}

CFakeSoundSystem::Generator CFakeSoundSystem::Tone(double frequencyHz, double amplitude) {
  return [frequencyHz, amplitude](uint64_t frame, uint32_t rate) {
    const double cycles = std::fmod(static_cast<double>(frame) * frequencyHz / rate, 1.0);
    return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * cycles));
  };
}

CFakeSoundSystem::Generator CFakeSoundSystem::Silence() {
  return [](uint64_t, uint32_t) { return 0.0f; };
}

void CFakeSoundSystem::SetEcho(const std::string& renderId, const std::string& captureId, double delayMs,
                               std::vector<float> impulse) {
  std::lock_guard lock(mutex_);
  Sync();
  if (SDevice* device = Find(captureId)) {
    device->hasEcho = true;
    device->echoFrom = renderId;
    device->echoDelayMs = delayMs;
    device->echoImpulse = std::move(impulse);
  }
}

std::vector<float> CFakeSoundSystem::Air(const std::string& id, uint64_t* start, size_t lastFrames) {
  std::lock_guard lock(mutex_);
  Sync();
  SDevice* device = Find(id);
  if (device == nullptr) {
    if (start != nullptr) *start = 0;
    return {};
  }
  const size_t skip = lastFrames != 0 && device->air.size() > lastFrames ? device->air.size() - lastFrames : 0;
  if (start != nullptr) *start = device->airStart + skip;
  return std::vector<float>(device->air.begin() + static_cast<std::ptrdiff_t>(skip), device->air.end());
}

void CFakeSoundSystem::SetAirLimit(const std::string& id, size_t frames) {
  std::lock_guard lock(mutex_);
  if (SDevice* device = Find(id)) {
    device->airLimit = frames;
    // The air grows to twice the limit before it lets go of the oldest:
    // take that room now, so that a capped device's memory stays flat from
    // the start (long runs measure the client's own memory beside it). The
    // room is written once as well: reserved alone it is address space
    // whose pages become resident as the air first fills, 3 MB over the
    // first 16 s of a 48 kHz device under an 8 s limit.
    const size_t kept = device->air.size();
    device->air.resize(std::max(kept, 2 * frames));
    device->air.resize(kept);
  }
}

uint64_t CFakeSoundSystem::AirStart(const std::string& id) {
  std::lock_guard lock(mutex_);
  Sync();
  SDevice* device = Find(id);
  return device ? device->airStart : 0;
}

uint64_t CFakeSoundSystem::DeviceFrames(const std::string& id) {
  std::lock_guard lock(mutex_);
  Sync();
  SDevice* device = Find(id);
  return device ? device->frames : 0;
}

SPcmFormat CFakeSoundSystem::Format(const std::string& id) {
  std::lock_guard lock(mutex_);
  SDevice* device = Find(id);
  return device ? device->setup.format : SPcmFormat{};
}

size_t CFakeSoundSystem::OpenStreams(const std::string& id) {
  std::lock_guard lock(mutex_);
  SDevice* device = Find(id);
  return device ? device->streams.size() : 0;
}

bool CFakeSoundSystem::AdvanceAndSettle(Platform::CFakeClock& clock, uint64_t ms) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto sleeping = [&] {
    std::lock_guard lock(mutex_);
    return !sleepers_.empty();
  };
  // The thread first finishes what it does now: its stamps and positions
  // belong to the time before the advance.
  while (!sleeping()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  uint64_t before;
  {
    std::lock_guard lock(mutex_);
    before = sleeps_;
    // It sleeps past the advance: nobody wakes.
    if (*sleepers_.begin() > clock.TickCount64() + ms) {
      clock.Advance(ms);
      return true;
    }
  }
  clock.Advance(ms);
  // Asleep again: the sleep counted, and its wait registered with the clock.
  while (sleeps_ == before || !sleeping() || clock.Waiters() == 0) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<SSoundDevice> CFakeSoundSystem::Devices(EDataFlow flow) {
  std::lock_guard lock(mutex_);
  std::vector<SSoundDevice> list;
  for (auto& device : devices_)
    if (device->setup.flow == flow) list.push_back({device->setup.id, device->setup.name});
  return list;
}

std::string CFakeSoundSystem::DefaultDevice(EDataFlow flow) {
  std::lock_guard lock(mutex_);
  return default_[static_cast<int>(flow)];
}

int CFakeSoundSystem::Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted,
                           std::unique_ptr<IPcmStream>& stream, std::string& error) {
  std::lock_guard lock(mutex_);
  Sync();
  SDevice* device = Find(id);
  if (!device || device->setup.flow != flow) {
    error = "no such device: " + id;
    return -ENOENT;
  }
  if (device->openError) {
    error = ErrorText(device->openError);
    return device->openError;
  }
  if (wanted && (wanted->channels == 0 || wanted->rate == 0)) {
    error = "unusable format " + Describe(*wanted);
    return -EINVAL;
  }
  auto opened = std::make_unique<CStream>(*this, *device, flow, wanted ? *wanted : device->setup.format);
  device->streams.insert(opened.get());
  stream = std::move(opened);
  return 0;
}

std::string CFakeSoundSystem::ErrorText(int error) { return std::strerror(-error); }

void CFakeSoundSystem::Detach(CStream* stream) {
  std::lock_guard lock(mutex_);
  for (auto& device : devices_) device->streams.erase(stream);
}

// ---- the devices' clocks ----------------------------------------------------

int64_t CFakeSoundSystem::FrameTime(const SDevice& device, uint64_t frame) const {
  const double offset = (static_cast<double>(frame) - static_cast<double>(device.baseFrames)) *
                        kUnitsPerSecond / device.Rate();
  return device.baseTime + static_cast<int64_t>(std::llround(offset));
}

uint64_t CFakeSoundSystem::FramesUntil(const SDevice& device, int64_t time100ns) const {
  if (time100ns <= device.baseTime) return device.baseFrames;
  // Long double keeps whole frame counts whole (the product stays inside its
  // 64-bit mantissa for days of play).
  const long double elapsed = static_cast<long double>(time100ns - device.baseTime);
  const long double frames = elapsed * device.setup.format.rate * (1e6L + device.setup.skewPpm) / 1e13L;
  return device.baseFrames + static_cast<uint64_t>(std::floor(frames + 1e-9L));
}

void CFakeSoundSystem::Sync() {
  const int64_t now = Now100ns();
  // Render devices first: the capture devices' echo paths read their air.
  for (auto& device : devices_)
    if (device->setup.flow == EDataFlow::Render) RunRender(*device, FramesUntil(*device, now));
  for (auto& device : devices_)
    if (device->setup.flow == EDataFlow::Capture) RunCapture(*device, FramesUntil(*device, now));
}

void CFakeSoundSystem::RunRender(SDevice& device, uint64_t target) {
  for (; device.frames < target; ++device.frames) {
    float sum = 0;
    for (CStream* stream : device.streams) {
      float value;
      if (stream->Running() && stream->PlayFrame(value)) sum += value;
    }
    device.air.push_back(sum);
    // Let go of the oldest air in steps of the limit, not frame by frame.
    if (device.airLimit != 0 && device.air.size() >= 2 * device.airLimit) {
      const size_t drop = device.air.size() - device.airLimit;
      device.air.erase(device.air.begin(), device.air.begin() + static_cast<std::ptrdiff_t>(drop));
      device.airStart += drop;
    }
  }
}

void CFakeSoundSystem::RunCapture(SDevice& device, uint64_t target) {
  for (; device.frames < target; ++device.frames) {
    float value;
    if (device.hasSource) {
      const uint64_t at = device.frames - device.sourceStart;
      const size_t size = device.source.size();
      if (device.loopSource && size > 0)
        value = device.source[at % size];
      else
        value = at < size ? device.source[at] : 0.0f;
    } else {
      value = device.generator(device.frames, device.setup.format.rate);
    }
    if (device.hasEcho) value += Echo(device, device.frames);
    for (CStream* stream : device.streams)
      if (stream->Running()) stream->CaptureFrame(value);
  }
}

float CFakeSoundSystem::Echo(const SDevice& capture, uint64_t frame) {
  const SDevice* render = Find(capture.echoFrom);
  if (!render) return 0;
  const int64_t heard = FrameTime(capture, frame) - static_cast<int64_t>(capture.echoDelayMs * 1e4);
  if (heard < render->baseTime) return 0;
  const uint64_t at = FramesUntil(*render, heard);
  // Tap k meets the air of frame at - k; only the taps whose frame is still
  // kept (from airStart on, up to the newest played so far) count: taps
  // first..last, which meet air[newest - first] down to air[newest - last].
  const std::vector<float>& impulse = capture.echoImpulse;
  const std::vector<float>& air = render->air;
  if (at < render->airStart || air.empty() || impulse.empty()) return 0;
  const uint64_t newest = at - render->airStart;
  const uint64_t first = newest >= air.size() ? newest - (air.size() - 1) : 0;
  const uint64_t last = std::min<uint64_t>(newest, impulse.size() - 1);
  if (first > last) return 0;
  return ReversedDot(impulse.data() + first, air.data() + (newest - first), last - first + 1);
}

}  // namespace Zorv::Audio
