// The sound system: the one seam between the audio engine and the machine's
// sound devices.
//
// Everything above this folder talks to devices through ISoundSystem and the
// streams it opens; the ALSA back-end (AlsaSoundSystem.h, the only file that
// includes ALSA) serves the program, the fake back-end (FakeSoundSystem.h)
// serves the tests with a virtual clock. A stream behaves the same on both:
//
//   - Open chooses the device's own format (its "mix format": 16-bit, 32-bit
//     or float samples, one or two channels, the device's rate); Configure
//     fixes period and buffer; Start and Stop run and halt it, Stop also
//     drops what is queued.
//   - A render stream never stops by itself: when it runs dry it plays
//     silence, Queued answers 0 and the next Write plays again. A capture
//     stream hands out packets with their device position and capture time.
//   - Times are 100-ns units of the process clock's performance counter
//     (Platform::Clock()), the same base the rest of the audio engine reads.
//   - Errors are negative errno values: -EPIPE (an overrun the stream could
//     not hide), -ESTRPIPE (the stream must be prepared anew: suspended, or
//     the device's format changed) and -ENODEV (the device went away). A
//     stream that reported -ESTRPIPE or -ENODEV stays broken; its owner opens
//     a new one.
//
// A stream's operations are safe from any thread; Wait blocks only its
// caller, and Interrupt ends it early. The process-wide sound system is set
// once before audio threads start (SetSoundSystem), like the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

namespace Zorv::Audio {

// The direction of a device or stream, numbered as the system's data flow.
enum class EDataFlow : uint32_t { Render = 0, Capture = 1 };

enum class ESampleType : uint32_t { UInt8, Int16, Int32, Float32 };

struct SPcmFormat {
  ESampleType type = ESampleType::Int16;
  uint32_t channels = 1;
  uint32_t rate = 8000;

  uint32_t BitsPerSample() const {
    return type == ESampleType::UInt8 ? 8 : type == ESampleType::Int16 ? 16 : 32;
  }
  uint32_t BlockAlign() const { return channels * BitsPerSample() / 8; }
  bool IsFloat() const { return type == ESampleType::Float32; }
  bool operator==(const SPcmFormat&) const = default;
};

// "float 2ch 48000 Hz", for messages.
std::string Describe(const SPcmFormat& format);
// The same as the WAVE "fmt " chunk's plain form (PCM or IEEE float).
Platform::TWaveFormat ToWaveFormat(const SPcmFormat& format);

struct SSoundDevice {
  std::string id;    // what Open takes (an ALSA device name)
  std::string name;  // the name users see and settings store; unique in a list
};

// One packet of a capture stream.
struct SCapturePacket {
  uint32_t frames = 0;
  uint64_t devicePosition = 0;  // frames the stream captured before this packet
  int64_t time100ns = 0;        // when the packet's first frame was captured
  bool timeError = false;       // the time could not be measured
  bool overrun = false;         // captured audio was lost before it (the stream's buffer ran full)
};

class IPcmStream {
 public:
  virtual ~IPcmStream() = default;

  virtual EDataFlow Flow() const = 0;
  virtual const SPcmFormat& Format() const = 0;

  // Period and buffer in frames; the stream may round them. 0 or -errno.
  virtual int Configure(uint32_t periodFrames, uint32_t bufferFrames) = 0;
  virtual uint32_t PeriodFrames() const = 0;
  virtual uint32_t BufferFrames() const = 0;

  virtual int Start() = 0;
  // Halts the stream and drops what is queued; positions count from 0 again.
  virtual int Stop() = 0;

  // Render: copies at most the free room, never blocks. Frames taken or -errno.
  virtual int64_t Write(const void* data, uint32_t frames) = 0;
  // Render: frames written and not yet played.
  virtual int Queued(uint32_t& frames) = 0;
  // Render: frames played since Start (after Stop: since the next Start),
  // and the time at which that count held.
  virtual int Position(uint64_t& framesPlayed, int64_t& time100ns) = 0;

  // Capture: frames waiting to be read (0 when none). 0 or -errno.
  virtual int Available(uint32_t& frames) = 0;
  // Capture: reads at most maxFrames; packet.frames = 0 when none wait.
  virtual int Read(void* data, uint32_t maxFrames, SCapturePacket& packet) = 0;

  // Waits until `frames` can be written (render) or read (capture), at most
  // timeoutMs of the process clock. 1 ready, 0 timed out or interrupted,
  // -errno on a broken stream.
  virtual int Wait(uint32_t frames, uint32_t timeoutMs) = 0;
  // Ends a Wait in progress (and the next one) early; any thread.
  virtual void Interrupt() = 0;
};

class ISoundSystem {
 public:
  virtual ~ISoundSystem() = default;

  // The devices of one direction, in the system's order.
  virtual std::vector<SSoundDevice> Devices(EDataFlow flow) = 0;
  // The id of the device the system prefers, empty when there is none.
  virtual std::string DefaultDevice(EDataFlow flow) = 0;
  // Opens a stream on a device in the device's own format, or with `wanted`
  // in that format, which the system converts to and from the device's
  // (as a sound server or ALSA's plug layer does). 0 or -errno, with the
  // reason in `error`.
  virtual int Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted,
                   std::unique_ptr<IPcmStream>& stream, std::string& error) = 0;
  // The text for a negative errno of this system.
  virtual std::string ErrorText(int error) = 0;
};

// The process-wide sound system: ALSA unless a test installed another.
ISoundSystem& SoundSystem();
// Installs `system` (nullptr restores ALSA). Install before audio threads start.
void SetSoundSystem(ISoundSystem* system);

class CSoundSystemOverride {
 public:
  explicit CSoundSystemOverride(ISoundSystem& system) { SetSoundSystem(&system); }
  ~CSoundSystemOverride() { SetSoundSystem(nullptr); }
  CSoundSystemOverride(const CSoundSystemOverride&) = delete;
  CSoundSystemOverride& operator=(const CSoundSystemOverride&) = delete;
};

// The process clock's performance counter in 100-ns units.
int64_t Now100ns();

// Sample conversions between a device format and float [-1, 1), for the
// software volume and the fake devices. Frames of `format`, all channels.
float ReadSample(const SPcmFormat& format, const uint8_t* frame, uint32_t channel);
void WriteSample(const SPcmFormat& format, uint8_t* frame, uint32_t channel, float value);
// Multiplies every sample by `gain` (0 gives silence), saturating.
void ApplyGain(const SPcmFormat& format, void* data, uint32_t frames, float gain);

}  // namespace Zorv::Audio
