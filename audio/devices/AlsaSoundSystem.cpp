#include "audio/devices/AlsaSoundSystem.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "framework/trace/Trace.h"
#include "platform/Clock.h"

namespace Zorv::Audio {

namespace {

constexpr uint32_t kPreferredRate = 48000;
// A render ring longer than this only adds delay: a sound server sizes its
// own buffering (and with it the latency) by it. Owners stage the rest.
constexpr uint32_t kMaxRenderRingMs = 120;

// The device hints worth offering: the default device, the sound servers and
// each card's own default and front devices. The others (surround layouts,
// digital outputs, raw hardware, rate converters) are not microphones or
// speakers a user picks.
bool IsOffered(const std::string& name) {
  if (name == "default" || name == "pulse" || name == "pipewire") return true;
  for (const char* prefix : {"sysdefault:", "front:"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string OneLine(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, ", ");
  return text;
}

snd_pcm_format_t AlsaFormat(ESampleType type) {
  switch (type) {
    case ESampleType::UInt8: return SND_PCM_FORMAT_U8;
    case ESampleType::Int16: return SND_PCM_FORMAT_S16;
    case ESampleType::Int32: return SND_PCM_FORMAT_S32;
    case ESampleType::Float32: return SND_PCM_FORMAT_FLOAT;
  }
  return SND_PCM_FORMAT_S16;
}

// Unusable now and for good: the owner opens the device anew.
bool IsBroken(long error) { return error == -ESTRPIPE || error == -ENODEV || error == -EBADFD; }

class CAlsaStream final : public IPcmStream {
 public:
  CAlsaStream(snd_pcm_t* pcm, EDataFlow flow, const SPcmFormat& format)
      : pcm_(pcm), flow_(flow), format_(format), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~CAlsaStream() override {
    snd_pcm_close(pcm_);
    if (wake_ >= 0) ::close(wake_);
  }

  EDataFlow Flow() const override { return flow_; }
  const SPcmFormat& Format() const override { return format_; }
  uint32_t PeriodFrames() const override {
    std::lock_guard lock(mutex_);
    return period_;
  }
  uint32_t BufferFrames() const override {
    std::lock_guard lock(mutex_);
    return buffer_;
  }

  int Configure(uint32_t periodFrames, uint32_t bufferFrames) override {
    std::lock_guard lock(mutex_);
    if (broken_) return broken_;
    snd_pcm_drop(pcm_);
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int error = snd_pcm_hw_params_any(pcm_, hw);
    if (error >= 0) error = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0) error = snd_pcm_hw_params_set_format(pcm_, hw, AlsaFormat(format_.type));
    if (error >= 0) error = snd_pcm_hw_params_set_channels(pcm_, hw, format_.channels);
    if (error >= 0) error = snd_pcm_hw_params_set_rate(pcm_, hw, format_.rate, 0);
    snd_pcm_uframes_t period = periodFrames;
    bufferFrames = std::min(bufferFrames, format_.rate * (flow_ == EDataFlow::Render ? kMaxRenderRingMs : 500) / 1000);
    snd_pcm_uframes_t buffer = std::max(bufferFrames, periodFrames * 2);
    if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
    if (error >= 0) error = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if (error >= 0) error = snd_pcm_hw_params(pcm_, hw);
    if (error < 0) return error;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    error = snd_pcm_sw_params_current(pcm_, sw);
    if (error >= 0) error = snd_pcm_sw_params_get_boundary(sw, &boundary);
    // The stream starts when told (Start, or the first write after it), and
    // wakes a Wait once per period.
    if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(pcm_, sw, boundary);
    if (error >= 0) error = snd_pcm_sw_params_set_avail_min(pcm_, sw, period);
    if (error >= 0) error = snd_pcm_sw_params(pcm_, sw);
    if (error < 0) return error;
    error = snd_pcm_prepare(pcm_);
    if (error < 0) return error;
    period_ = static_cast<uint32_t>(period);
    buffer_ = static_cast<uint32_t>(buffer);
    running_ = false;
    done_ = 0;
    return 0;
  }

  int Start() override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    running_ = true;
    if (flow_ == EDataFlow::Capture) return Check(snd_pcm_start(pcm_));
    // A render stream without frames would run dry at once: it starts with
    // its first write.
    return snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && Occupied() > 0 ? Check(snd_pcm_start(pcm_)) : 0;
  }

  int Stop() override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    running_ = false;
    done_ = 0;
    snd_pcm_drop(pcm_);
    return Check(snd_pcm_prepare(pcm_));
  }

  int64_t Write(const void* data, uint32_t frames) override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, frames);
    if (written == -EPIPE) {
      // Ran dry: everything written has been played.
      if (int error = Check(snd_pcm_prepare(pcm_))) return error;
      written = snd_pcm_writei(pcm_, data, frames);
    }
    if (written == -EAGAIN) written = 0;
    if (written < 0) return Check(static_cast<int>(written));
    done_ += static_cast<uint64_t>(written);
    if (running_ && written > 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
      if (int error = Check(snd_pcm_start(pcm_))) return error;
    return written;
  }

  int Queued(uint32_t& frames) override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    frames = Occupied();
    return broken_;
  }

  int Position(uint64_t& framesPlayed, int64_t& time100ns) override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    // Running, ALSA's delay counts what is still to be heard (with the sound
    // server's latency); otherwise what the ring holds has not started.
    snd_pcm_sframes_t delay = 0;
    const int64_t before = Now100ns();
    int error = 0;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING)
      error = snd_pcm_delay(pcm_, &delay);
    else
      delay = Occupied();
    const int64_t after = Now100ns();
    if (error == -EPIPE) delay = 0, error = 0;
    if (error < 0) return Check(error);
    time100ns = before + (after - before) / 2;
    framesPlayed = done_ - static_cast<uint64_t>(std::clamp<int64_t>(delay, 0, static_cast<int64_t>(done_)));
    return 0;
  }

  int Available(uint32_t& frames) override {
    std::lock_guard lock(mutex_);
    if (int error = Usable()) return error;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail == -EPIPE) {
      // An overrun: the frames are lost; capture goes on.
      lost_ = true;
      if (int error = Check(snd_pcm_prepare(pcm_))) return error;
      if (running_)
        if (int error = Check(snd_pcm_start(pcm_))) return error;
      avail = 0;
    }
    if (avail < 0) return Check(static_cast<int>(avail));
    frames = static_cast<uint32_t>(avail);
    return 0;
  }

  int Read(void* data, uint32_t maxFrames, SCapturePacket& packet) override {
    std::lock_guard lock(mutex_);
    packet = SCapturePacket{};
    uint32_t avail = 0;
    if (int error = Available(avail)) return error;
    if (avail == 0) return 0;
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, data, std::min(avail, maxFrames));
    if (got == -EAGAIN || got == -EPIPE) return got == -EPIPE ? Available(avail) : 0;
    if (got < 0) return Check(static_cast<int>(got));
    snd_pcm_sframes_t delay = 0;
    const int64_t before = Now100ns();
    const int error = snd_pcm_delay(pcm_, &delay);
    const int64_t after = Now100ns();
    packet.frames = static_cast<uint32_t>(got);
    packet.devicePosition = done_;
    packet.overrun = std::exchange(lost_, false);
    done_ += static_cast<uint64_t>(got);
    if (error < 0) {
      packet.timeError = true;
    } else {
      const int64_t behind = (std::max<int64_t>(delay, 0) + got) * 10'000'000 / format_.rate;
      packet.time100ns = before + (after - before) / 2 - behind;
    }
    return 0;
  }

  int Wait(uint32_t frames, uint32_t timeoutMs) override {
    const uint64_t deadline = timeoutMs == Platform::kInfinite ? Platform::kNoDeadline
                                                                : Platform::Clock().TickCount64() + timeoutMs;
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) return count < 0 ? Check(count) : -EINVAL;
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    std::unique_lock lock(mutex_);
    bool spurious = false;
    for (;;) {
      if (int error = Usable()) return error;
      uint32_t ready = 0;
      if (flow_ == EDataFlow::Capture) {
        if (int error = Available(ready)) return error;
      } else {
        ready = buffer_ - std::min(buffer_, Occupied());
      }
      const uint32_t needed = std::min(frames, buffer_);
      if (ready >= needed) return 1;
      const uint64_t now = Platform::Clock().TickCount64();
      if (now >= deadline) return 0;
      int waitMs = deadline == Platform::kNoDeadline ? -1 : static_cast<int>(std::min<uint64_t>(deadline - now, 1 << 30));
      fds[0] = {wake_, POLLIN, 0};
      // A stream that does not run has nothing to poll: only the wake-up.
      // After the device's descriptors woke us without enough frames (a
      // plugin signals as soon as it has its own period, which may be
      // shorter), wait for the missing frames' time instead of polling them
      // again at once.
      const bool runs = snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
      if (spurious) {
        const int missingMs = std::max(1, static_cast<int>(uint64_t{needed - ready} * 1000 / format_.rate));
        waitMs = waitMs < 0 ? missingMs : std::min(waitMs, missingMs);
      }
      const int pcmFds =
          runs && !spurious ? snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(count)) : 0;
      spurious = false;
      if (pcmFds < 0) return Check(pcmFds);
      lock.unlock();
      const int polled = ::poll(fds.data(), static_cast<nfds_t>(pcmFds) + 1, waitMs);
      lock.lock();
      if (polled < 0 && errno != EINTR) return -errno;
      if (polled > 0 && (fds[0].revents & POLLIN)) {
        uint64_t value;
        [[maybe_unused]] ssize_t ignored = ::read(wake_, &value, sizeof value);
        return 0;
      }
      if (polled > 0 && pcmFds > 0) {
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned>(pcmFds), &revents);
        spurious = true;  // unless the next look finds enough
      }
    }
  }

  void Interrupt() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
  }

 private:
  int Usable() const { return broken_ ? broken_ : (period_ == 0 ? -EBADFD : 0); }

  int Check(int error) {
    if (error < 0 && IsBroken(error)) broken_ = error;
    return error < 0 ? error : 0;
  }

  // Render: frames in the ring that the device has not taken yet.
  uint32_t Occupied() {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail == -EPIPE) {
      Check(snd_pcm_prepare(pcm_));
      return 0;
    }
    if (avail < 0) {
      Check(static_cast<int>(avail));
      return 0;
    }
    return avail >= static_cast<snd_pcm_sframes_t>(buffer_) ? 0 : buffer_ - static_cast<uint32_t>(avail);
  }

  // Guards the members below and every call on the device, so that any
  // thread may use the stream; Wait gives it up while it polls.
  mutable std::recursive_mutex mutex_;
  snd_pcm_t* const pcm_;
  const EDataFlow flow_;
  const SPcmFormat format_;
  const int wake_;
  uint32_t period_ = 0;
  uint32_t buffer_ = 0;
  bool running_ = false;  // started by the owner (a render stream may wait for data)
  uint64_t done_ = 0;     // frames written (render) or read (capture) since the start
  bool lost_ = false;     // capture: an overrun since the last packet
  int broken_ = 0;
};

// The device's own format: float, 32-bit or 16-bit samples, stereo or mono,
// its rate (48000 Hz when it takes any).
int Negotiate(snd_pcm_t* pcm, SPcmFormat& format) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  int error = snd_pcm_hw_params_any(pcm, hw);
  if (error < 0) return error;
  bool found = false;
  for (ESampleType type : {ESampleType::Float32, ESampleType::Int32, ESampleType::Int16})
    if (snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(type)) == 0) {
      format.type = type;
      found = true;
      break;
    }
  if (!found) return -EINVAL;
  if (snd_pcm_hw_params_test_channels(pcm, hw, 2) == 0)
    format.channels = 2;
  else if (snd_pcm_hw_params_test_channels(pcm, hw, 1) == 0)
    format.channels = 1;
  else
    return -EINVAL;
  snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
  unsigned rate = kPreferredRate;
  error = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  if (error < 0) return error;
  format.rate = rate;
  return 0;
}

// The library's own complaints (a plugin that cannot reach its sound
// server, a busy device) go to the trace, not to the user's terminal: the
// failed call's result already tells its caller.
void TraceAlsaError(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  ZORV_TRACE("ALSA - %s:%d (%s) %s%s%s", file, line, function, text, error != 0 ? ": " : "",
             error != 0 ? snd_strerror(error) : "");
}

class CAlsaSoundSystem final : public ISoundSystem {
 public:
  CAlsaSoundSystem() { snd_lib_error_set_handler(&TraceAlsaError); }

  std::vector<SSoundDevice> Devices(EDataFlow flow) override {
    std::vector<SSoundDevice> list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return list;
    std::set<std::string> names;
    for (void** hint = hints; *hint; ++hint) {
      char* id = snd_device_name_get_hint(*hint, "NAME");
      char* description = snd_device_name_get_hint(*hint, "DESC");
      char* direction = snd_device_name_get_hint(*hint, "IOID");
      const bool wanted = !direction || (flow == EDataFlow::Render ? std::string(direction) == "Output"
                                                                    : std::string(direction) == "Input");
      if (id && wanted && IsOffered(id)) {
        std::string name = description ? OneLine(description) : id;
        if (!names.insert(name).second) names.insert(name += std::string(" [") + id + "]");
        list.push_back({id, name});
      }
      free(id);
      free(description);
      free(direction);
    }
    snd_device_name_free_hint(hints);
    return list;
  }

  std::string DefaultDevice(EDataFlow flow) override {
    const std::vector<SSoundDevice> list = Devices(flow);
    for (const SSoundDevice& device : list)
      if (device.id == "default") return device.id;
    return list.empty() ? std::string() : list.front().id;
  }

  int Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream,
           std::string& error) override {
    snd_pcm_t* pcm = nullptr;
    const auto direction = flow == EDataFlow::Render ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    int result = snd_pcm_open(&pcm, id.c_str(), direction, SND_PCM_NONBLOCK);
    if (result < 0) {
      error = "cannot open " + id + ": " + snd_strerror(result);
      return result;
    }
    SPcmFormat format;
    if (wanted)
      format = *wanted;  // ALSA's plug layer or the sound server converts
    else
      result = Negotiate(pcm, format);
    if (result < 0) {
      error = "no usable format on " + id + ": " + snd_strerror(result);
      snd_pcm_close(pcm);
      return result;
    }
    stream = std::make_unique<CAlsaStream>(pcm, flow, format);
    return 0;
  }

  std::string ErrorText(int error) override { return snd_strerror(error); }
};

}  // namespace

ISoundSystem& AlsaSoundSystem() {
  static CAlsaSoundSystem system;
  return system;
}

}  // namespace Zorv::Audio
