// A deterministic sound system for tests.
//
// Devices are declared by the test with a format and a clock skew; they run
// on the process clock (a test installs a Platform::CFakeClock and moves it),
// so a device plays and captures exactly rate x (1 + skew) frames per second
// of that clock and nothing happens between two advances. What a render
// device plays is kept (the "air"); a capture device hears its source (a
// generator or a sample block) plus, through an echo path, the air of a
// render device delayed and convolved with an impulse response.
//
//   Platform::CFakeClock clock;
//   Platform::CClockOverride useClock(clock);
//   CFakeSoundSystem sound;
//   CSoundSystemOverride useSound(sound);
//   sound.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
//   sound.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 16000}});
//   sound.SetGenerator("mic", CFakeSoundSystem::Tone(1000, 0.5));
//   ... open streams, clock.Advance(20) ...
//   std::vector<float> heard = sound.Air("spk");
//
// On demand it also breaks things: an open failure, a format change
// (streams answer -ESTRPIPE), a removal (-ENODEV), an underrun (queued
// frames dropped). Streams must not outlive the system. All operations are
// safe from any thread (one lock over the whole system).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/devices/SoundSystem.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace Zorv::Audio {

class CFakeSoundSystem final : public ISoundSystem {
 public:
  struct SDeviceSetup {
    std::string id;
    std::string name;
    EDataFlow flow = EDataFlow::Render;
    SPcmFormat format;
    double skewPpm = 0;  // the device's clock against the process clock
  };
  // A capture source: the value of mono frame `frame` of a device at `rate`.
  using Generator = std::function<float(uint64_t frame, uint32_t rate)>;

  CFakeSoundSystem();
  ~CFakeSoundSystem() override;
  CFakeSoundSystem(const CFakeSoundSystem&) = delete;
  CFakeSoundSystem& operator=(const CFakeSoundSystem&) = delete;

  // A device starts running (and keeping its air) when it is added; the
  // first device of a direction is its default.
  void AddDevice(const SDeviceSetup& setup);
  // Open streams of the device break with -ENODEV.
  void RemoveDevice(const std::string& id);
  void SetDefault(EDataFlow flow, const std::string& id);
  // The device's format becomes `format`; open streams break with -ESTRPIPE.
  void ChangeFormat(const std::string& id, const SPcmFormat& format);
  void SetSkew(const std::string& id, double ppm);
  // Open (and Configure) of the device fail with `error` (0 clears).
  void SetOpenError(const std::string& id, int error);
  void SetConfigureError(const std::string& id, int error);
  // Drops every queued frame of the device's render streams: an underrun.
  void DropQueued(const std::string& id);
  // Capture packets of the device carry no measured time while on.
  void SetCaptureTimeError(const std::string& id, bool on);

  void SetGenerator(const std::string& id, Generator generator);
  // Plays `samples` (mono, at the device's rate) once or in a loop.
  void SetSource(const std::string& id, std::vector<float> samples, bool loop);
  static Generator Tone(double frequencyHz, double amplitude);
  static Generator Silence();
  // The capture device hears the render device's air `delayMs` late,
  // convolved with `impulse` (taps at the render device's rate).
  void SetEcho(const std::string& renderId, const std::string& captureId, double delayMs,
               std::vector<float> impulse);

  // Everything a render device played (channel 0) since it was added,
  // silence included, up to the current time; under a limit, the newest
  // part of it, from frame AirStart on (`start`: that frame, taken with it).
  // With `lastFrames`, only the newest that many of them (`start`: the first
  // one's frame): the copy is made under the system's lock, which every
  // stream waits for.
  std::vector<float> Air(const std::string& id, uint64_t* start = nullptr, size_t lastFrames = 0);
  // A device that runs for long keeps at least its last `frames` of air
  // and at most twice that (0: all of it, the default).
  void SetAirLimit(const std::string& id, size_t frames);
  uint64_t AirStart(const std::string& id);
  // Frames the device's clock has run through since it was added.
  uint64_t DeviceFrames(const std::string& id);
  // The device's format now (the default format for an unknown device).
  SPcmFormat Format(const std::string& id);
  size_t OpenStreams(const std::string& id);

  // For a test whose code under test has one thread waiting on streams:
  // waits until that thread sleeps in a stream's Wait, moves the clock, and
  // waits until it sleeps there again, having done what the time allowed
  // (real time, at most 20 s each). False when it never did.
  bool AdvanceAndSettle(Platform::CFakeClock& clock, uint64_t ms);

  // ISoundSystem
  std::vector<SSoundDevice> Devices(EDataFlow flow) override;
  std::string DefaultDevice(EDataFlow flow) override;
  int Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream,
           std::string& error) override;
  std::string ErrorText(int error) override;

 private:
  class CStream;
  struct SDevice;

  SDevice* Find(const std::string& id);  // under mutex_
  void Sync();                            // under mutex_: runs every device up to now
  void RunRender(SDevice& device, uint64_t target);
  void RunCapture(SDevice& device, uint64_t target);
  float Echo(const SDevice& capture, uint64_t frame);
  int64_t FrameTime(const SDevice& device, uint64_t frame) const;
  uint64_t FramesUntil(const SDevice& device, int64_t time100ns) const;
  void Detach(CStream* stream);

  std::mutex mutex_;
  std::atomic<uint64_t> sleeps_{0};  // waits that went to sleep on the clock
  std::multiset<uint64_t> sleepers_;  // the ticks at which sleeping waits end; guarded by mutex_
  std::vector<std::unique_ptr<SDevice>> devices_;  // in the order added
  std::string default_[2];
};

}  // namespace Zorv::Audio
