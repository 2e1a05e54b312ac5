// One shared-mode audio endpoint in the program's audio session: the base of
// a call's core-audio microphone and speaker and of the session-volume
// object.
//
// Init opens the endpoint whose name matches (the same names the device
// list shows) and joins the session; a subclass then uses one stream:
//
//   Play_Prepare / Play_Start / WritePlay ... / Play_Stop    (render)
//   Record_Prepare / Record_Start / ReadRecord ... / Record_Stop (capture)
//
// Rendering stages bytes that do not fit into the device in a growable FIFO
// and pushes them on each write or flush; it reports an underrun when the
// device had played everything it was given. Capture stages device packets
// and hands them out one period at a time, each with the capture time of
// its first frame. Both measure the device's real rate against the clock
// after two seconds, and predict the play position at any time. The
// session's volume and mute are applied to our own streams in software
// (AudioSessions.h).
//
// Times are 100-ns units of the process clock's performance counter
// (Now100ns); positions are device frames. Failures answer false with the
// reason in the caller's error text. When a stream breaks (the device's
// format changed, it was suspended or went away) the object tells its
// session once, with the format-changed reason: the owners re-open.
//
// Threads: render and capture state are not locked here; the owner decides
// which thread drives each stream. Session events arrive on whichever
// thread changed the session and only call the two virtual operations.
// SetVolume takes the framework lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AudioSessions.h"
#include "audio/devices/SoundSystem.h"

namespace Zorv::Audio {

class CWmAudioDevice;

// The sink the device registers with its session. It reports volume changes
// that others made, and disconnections, to its owner until the owner detaches.
class CAudioSessionEvents final : public IAudioSessionEvents {
 public:
  CAudioSessionEvents(CWmAudioDevice* owner, const SGuid& context);
  uint32_t AddRef() override;
  uint32_t Release() override;
  void OnSimpleVolumeChanged(float volume, bool muted, const SGuid* context) override;
  void OnSessionDisconnected(EDisconnectReason reason) override;
  // No more calls reach the owner after this returns.
  void Detach();

 private:
  ~CAudioSessionEvents() override = default;
  std::atomic<uint32_t> references_{1};
  std::mutex mutex_;  // held while calling the owner
  CWmAudioDevice* owner_;
  const SGuid context_;
};

class CWmAudioDevice {
 public:
  CWmAudioDevice();
  virtual ~CWmAudioDevice();
  CWmAudioDevice(const CWmAudioDevice&) = delete;
  CWmAudioDevice& operator=(const CWmAudioDevice&) = delete;

  // Session events, implemented by the owners; they must not touch the streams.
  virtual void OnSessionVolumeChanged(float volume, bool muted) = 0;
  virtual void OnSessionDisconnected(EDisconnectReason reason) = 0;

  bool Init(const SGuid* session, const std::string& deviceName, EDataFlow flow, std::string& error);
  bool Init(const SGuid* session, int deviceIndex, EDataFlow flow, std::string& error);
  void Shutdown();
  bool IsOpen() const { return open_; }
  // The endpoint's name ("<Device not available>" without one); false when
  // it and its terminator do not fit `capacity` characters.
  bool GetDeviceName(std::string& name, size_t capacity) const;

  bool SetVolume(float volume);
  bool GetVolume(float& volume) const;
  bool SetMute(bool muted);
  bool IsMuted(bool& muted) const;

  // Render.
  bool Play_Prepare(uint32_t bufferMs, SPcmFormat& mixFormat, uint32_t& latencyMs, std::string& error);
  bool Play_Start();
  void Play_Stop();
  void Play_Mute(bool muted) { render_.silent = muted; }
  bool IsPlayMuted() const { return render_.silent; }
  void WritePlay(const void* bytes, uint32_t length, uint32_t& taken, bool& underrun);
  bool FlushPlay();
  uint32_t GetPendingPlayBytes();
  uint64_t GetPlayPosition(int64_t time100ns);
  bool GetPlayRate(double& measured, uint32_t& nominal) const;
  // Times a write found the render stream run dry since it started
  // playing, over the object's life. Any thread.
  uint32_t RenderUnderruns() const { return renderUnderruns_.load(); }

  // Capture.
  bool Record_Prepare(uint32_t periodMs, uint32_t bufferMs, SPcmFormat& mixFormat, std::string& error);
  bool Record_Start();
  void Record_Stop();
  // One period of frames with the capture time of its first frame; false
  // while less than a period is there.
  bool ReadRecord(const uint8_t*& data, uint32_t& bytes, int64_t& time100ns);
  // Waits until ReadRecord has a period to hand out, at most timeoutMs;
  // false on a time-out, an interruption or a broken stream.
  bool WaitForRecord(uint32_t timeoutMs);
  // Ends a WaitForRecord early; any thread.
  void InterruptRecordWait();
  bool GetRecordRate(double& measured, uint32_t& nominal) const;
  // False once the capture stream broke (or before it was prepared).
  bool IsRecordPrepared() const { return capture_.prepared; }
  // Times captured audio was lost because the stream's buffer ran full,
  // over the object's life. Any thread.
  uint32_t CaptureOverruns() const { return captureOverruns_.load(); }

 protected:
  const SSessionKey& SessionKey() const { return key_; }

 private:
  // Bytes rendered that did not fit into the device yet.
  class CStagingFifo {
   public:
    void Write(const uint8_t* data, size_t length);
    // Copies the first `length` queued bytes (at most Size()) to `out`.
    void Peek(uint8_t* out, size_t length) const;
    void Consume(size_t length);
    size_t Size() const { return count_; }

   private:
    std::vector<uint8_t> data_;
    size_t count_ = 0;
    size_t read_ = 0;
    size_t write_ = 0;
  };

  struct SRateReference {
    bool known = false;
    uint64_t position = 0;
    int64_t time = 0;
  };

  struct SRenderState {
    bool prepared = false;
    SPcmFormat format;
    uint32_t bufferFrames = 0;
    uint32_t frameBytes = 0;
    uint64_t framesWritten = 0;
    bool silent = false;
    SRateReference reference;
    SRateReference last;
  };

  struct SCaptureState {
    bool prepared = false;
    SPcmFormat format;
    uint32_t frameBytes = 0;
    uint32_t periodFrames = 0;
    uint32_t periodMs = 0;
    uint32_t packetFrames = 0;  // the most one device packet holds
    SRateReference reference;
    uint64_t framesDelivered = 0;
    int64_t lastTime = 0;           // the last period's time stamp
    uint64_t lastPosition = 0;      // frames delivered before that period
    bool haveTime = false;
    uint64_t basePosition = 0;
    bool baseKnown = false;
    uint32_t stagedFrames = 0;
    bool delivered = false;  // the staging buffer's first period went out
    std::vector<uint8_t> staging;
  };

  bool OpenSession(std::string& error);
  bool Matches(const std::string& wanted, const std::string& endpoint) const;
  void ClearRender();
  void ClearCapture();
  bool PushStaged(bool allowUnderrun, bool& underrun);
  bool Broken(int error);  // true for an error that broke the stream; tells the session once

  bool open_ = false;
  EDataFlow flow_ = EDataFlow::Render;
  SGuid session_{};
  SSessionKey key_;
  SSoundDevice endpoint_;
  bool haveEndpoint_ = false;
  std::unique_ptr<IPcmStream> stream_;
  CAudioSessionEvents* events_ = nullptr;
  bool volumeHeld_ = false;
  bool reportedBroken_ = false;
  CStagingFifo fifo_;
  std::vector<uint8_t> scratch_;
  SRenderState render_;
  SCaptureState capture_;
  std::atomic<uint32_t> renderUnderruns_{0};
  std::atomic<uint32_t> captureOverruns_{0};
};

}  // namespace Zorv::Audio
