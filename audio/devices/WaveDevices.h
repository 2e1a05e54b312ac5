// Buffer-queue playback and capture devices: the older device style that the
// classic speaker and microphone, the sound player and the recorder use.
//
// The caller owns the buffers. It prepares a header per buffer, queues it
// (Write for playback, AddBuffer for capture) and gets it back through its
// callback, on the device's own thread, when the buffer has been played or
// filled ("done"). Devices are numbered in the sound system's order of each
// direction; kWaveMapper (-1) is the system's preferred device. A device runs
// on the sound system's blocking wait and write or read: its thread feeds
// queued buffers into the stream as room appears and hands each buffer back
// once its last frame has been played; a capture thread fills the first
// queued buffer and hands it back when it is full.
//
//   CWaveOutDevice out;
//   out.Open(kWaveMapper, {ESampleType::Int16, 1, 8000}, &OnWave, this);
//   out.Prepare(&header);
//   out.Write(&header);          // OnWave(this, EWaveMessage::Done, &header) later
//   out.Reset();                 // every queued buffer comes back done
//   out.Close();                 // OnWave(this, EWaveMessage::Close, nullptr)
//
// Results are the multimedia API's codes (kWave...). Playback applies the
// device's mixer lines (AudioSessions.h). A device object is driven by one
// thread at a time besides its own; its callback may queue buffers again
// (the device's lock is not held while it runs) but must not Reset or Close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "audio/devices/SoundSystem.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Audio {

inline constexpr int kWaveMapper = -1;

// Results, numbered as the multimedia API's.
inline constexpr uint32_t kWaveOk = 0;
inline constexpr uint32_t kWaveError = 1;
inline constexpr uint32_t kWaveBadDeviceId = 2;
inline constexpr uint32_t kWaveAllocated = 4;
inline constexpr uint32_t kWaveInvalidHandle = 5;
inline constexpr uint32_t kWaveNoDriver = 6;
inline constexpr uint32_t kWaveNoMemory = 7;
inline constexpr uint32_t kWaveInvalidParam = 11;
inline constexpr uint32_t kWaveBadFormat = 32;
inline constexpr uint32_t kWaveStillPlaying = 33;
inline constexpr uint32_t kWaveUnprepared = 34;

// Header flags.
inline constexpr uint32_t kWaveHeaderDone = 0x01;
inline constexpr uint32_t kWaveHeaderPrepared = 0x02;
inline constexpr uint32_t kWaveHeaderBeginLoop = 0x04;
inline constexpr uint32_t kWaveHeaderEndLoop = 0x08;
inline constexpr uint32_t kWaveHeaderInQueue = 0x10;

struct SWaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;  // with BeginLoop | EndLoop: plays the buffer this often
  // Capture: when the buffer's last sample was captured (Now100ns's clock),
  // 0 when the stream could not tell.
  int64_t captured = 0;
};

enum class EWaveMessage { Open, Close, Done };

using WaveCallback = void (*)(void* instance, EWaveMessage message, SWaveHeader* header);

// The system's text for a result code.
std::string WaveErrorText(uint32_t code);

// The devices of a direction, and a device's name (kWaveMapper: the
// preferred one's). kWaveBadDeviceId for a number not in the list.
uint32_t WaveDeviceCount(EDataFlow flow);
uint32_t WaveDeviceName(EDataFlow flow, int device, std::string& name);
// The number of the system's preferred device, -1 when there is none.
int WavePreferredDevice(EDataFlow flow);

class CWaveOutDevice {
 public:
  CWaveOutDevice();
  ~CWaveOutDevice();  // resets and closes
  CWaveOutDevice(const CWaveOutDevice&) = delete;
  CWaveOutDevice& operator=(const CWaveOutDevice&) = delete;

  uint32_t Open(int device, const SPcmFormat& format, WaveCallback callback, void* instance);
  bool IsOpen() const { return stream_ != nullptr; }
  uint32_t Prepare(SWaveHeader* header);
  uint32_t Unprepare(SWaveHeader* header);  // kWaveStillPlaying while queued
  uint32_t Write(SWaveHeader* header);      // kWaveUnprepared unless prepared
  // Hands every queued buffer back done (before it returns) and counts the
  // position from 0 again.
  uint32_t Reset();
  // Playback never pauses here: kWaveOk.
  uint32_t Restart();
  // Bytes played since the open or the last Reset, wrapping at 2^32.
  uint32_t GetPosition(uint32_t& bytes);
  uint32_t Close();  // kWaveStillPlaying while buffers are queued
  const std::string& DeviceName() const { return name_; }
  // Times the stream had played everything it was given when more came (an
  // underrun), over the object's life. Any thread.
  uint32_t Underruns() const { return underruns_.load(); }

 private:
  struct SQueued {
    SWaveHeader* header;
    uint32_t offset;     // bytes of the current pass written
    uint32_t passes;     // passes still to write, this one included
    uint64_t endFrame;   // once written: the stream frame after its last
  };
  void Run();
  void HandBack(const std::deque<SWaveHeader*>& done);  // outside lock_
  bool HandBackPlayed(std::deque<SWaveHeader*>& done);  // under lock_
  void Feed(SQueued& item, std::unique_lock<std::mutex>& lock);

  std::string name_;
  SPcmFormat format_;
  WaveCallback callback_ = nullptr;
  void* instance_ = nullptr;
  std::unique_ptr<IPcmStream> stream_;
  std::unique_ptr<Platform::CThread> thread_;
  Platform::CEvent wake_;

  std::mutex lock_;
  std::condition_variable settled_;
  std::deque<SQueued> pending_;  // not yet written whole, oldest first
  std::deque<SQueued> written_;  // written, waiting to be played
  uint64_t framesWritten_ = 0;   // into the stream since the start
  std::atomic<uint32_t> underruns_{0};
  uint64_t resetAsked_ = 0;
  uint64_t resetDone_ = 0;
  bool closing_ = false;
  int broken_ = 0;
};

class CWaveInDevice {
 public:
  CWaveInDevice();
  ~CWaveInDevice();
  CWaveInDevice(const CWaveInDevice&) = delete;
  CWaveInDevice& operator=(const CWaveInDevice&) = delete;

  uint32_t Open(int device, const SPcmFormat& format, WaveCallback callback, void* instance);
  bool IsOpen() const { return stream_ != nullptr; }
  uint32_t Prepare(SWaveHeader* header);
  uint32_t Unprepare(SWaveHeader* header);
  uint32_t AddBuffer(SWaveHeader* header);
  uint32_t Start();
  // Stops capturing; the buffer being filled comes back done with what it holds.
  uint32_t Stop();
  // Stops capturing and hands every queued buffer back done.
  uint32_t Reset();
  uint32_t Close();  // kWaveStillPlaying while buffers are queued
  const std::string& DeviceName() const { return name_; }
  // Buffers queued to be filled, the one being filled included.
  size_t QueuedBuffers();
  // Times captured audio was lost (an overrun): no buffer was queued to
  // take it, or the stream itself dropped frames; over the object's life.
  // Any thread.
  uint32_t Overruns() const { return overruns_.load(); }

 private:
  void Run();
  void HandBack(const std::deque<SWaveHeader*>& done);  // outside lock_
  uint32_t Halt(bool all);

  std::string name_;
  SPcmFormat format_;
  WaveCallback callback_ = nullptr;
  void* instance_ = nullptr;
  std::unique_ptr<IPcmStream> stream_;
  std::unique_ptr<Platform::CThread> thread_;
  Platform::CEvent wake_;

  std::mutex lock_;
  std::condition_variable settled_;
  std::deque<SWaveHeader*> queue_;
  bool running_ = false;
  uint64_t haltAsked_ = 0;
  uint64_t haltDone_ = 0;
  bool haltAll_ = false;
  bool closing_ = false;
  int broken_ = 0;
  std::atomic<uint32_t> overruns_{0};
};

}  // namespace Zorv::Audio
