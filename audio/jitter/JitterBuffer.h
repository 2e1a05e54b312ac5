// The jitter buffer of one received voice stream (a call, or one conference
// channel): it turns the irregular arrival of frames into a continuous
// signal at the speaker.
//
// Network threads hand it each payload with its 16-bit sequence number
// (WriteFrame); while a call is held the audio computation hands it silent
// PCM instead (WritePcmFrame). Its own thread, "JitterBuffer", takes them
// from a precise frame queue, decodes each through the stream's
// IFrameDecoder, puts them in order within eight sequence numbers, and plays
// one frame behind the newest arrival: when frame s arrives, frame s - 1 is
// played, stretched or shortened so that the speaker's queued audio moves
// toward a target window, with frame s - 2 as the history a lengthening
// reaches back into. A frame that has not come when the speaker has drained
// to the start delay is concealed: its neighbours are repeated or
// lengthened, and a longer loss is filled with silence. A packet that comes
// ahead of a missing one waits for it: the missing one is concealed only
// when the speaker needs it, so one overtaken on the way still plays when
// it comes in time. It waits no longer than the missing one's last
// deadline, and not at all once a loss is being concealed: then the whole
// gap is concealed at once and what came plays. A packet far from the
// numbering starts it over and plays in its turn; nothing that comes in
// time is thrown away. The sample work is
// the concealment's (Concealment.h); the top of the target window follows
// the network delay estimate (DelayEstimator.h).
//
//   CJitterBuffer jitter;
//   jitter.Init(&speaker, 0, 8000, 16, 320, 65, overhead, &decoder);
//   jitter.SetStartDelay(speaker.GetLatency() + 20);
//   jitter.WriteFrame(payload, bytes, sequence);     // network threads
//   ...
//   jitter.Cancel();                                 // joins the thread
//
// Threads: WriteFrame and WritePcmFrame come from the receiving threads and
// touch only the arrival stopwatch (under the write lock) and the queue.
// The thread alone decodes and plays; it holds the pass lock while it works
// on a frame (never while it waits), and Reset and SetRecording take that
// lock, so the thread's state changes hands under it. Statistics are
// atomic counters that any thread may read or clear; the network quality
// has a lock of its own. Cancel stops the thread and waits for it to leave
// before it releases the concealment and the estimator; the playout and
// the decoder must outlive Cancel. Init, Cancel and the destructor come
// from one control thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/jitter/FrameDecoder.h"
#include "audio/jitter/JitterBufferPlayout.h"
#include "audio/jitter/PreciseWaitableQueue.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

class CJitterBuffer {
 public:
  // A received payload is at most this long.
  static constexpr int kPayloadBytes = 1920;
  // What a decoder may produce for one payload.
  static constexpr int kDecodeBytes = 1466;
  static constexpr int kStretchSamples = 8000;
  static constexpr uint32_t kQueueSlots = 200;
  // A packet is posted only while no more than this many wait.
  static constexpr uint32_t kMaxWaiting = 50;
  // The window of sequence numbers either side of the expected one.
  static constexpr int kOrderWindow = 8;
  static constexpr uint32_t kNoLimit = 0xFFFFFFFF;
  static constexpr uint32_t kMaxArrivalMicroseconds = 1000000;

  // One received frame, copied by value into the queue and the history.
  class CPacket {
   public:
    uint8_t payload[kPayloadBytes];  // as received; the PCM once decoded
    int32_t words = 0;               // payload length in 16-bit words
    int32_t bytes = 0;               // the received size
    uint32_t arrival = 0;            // microseconds since the previous write, 0 for the first
    uint16_t sequence = 0;
    uint8_t decoded = 0;
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(payload); }
  };

  // The last five packets added, as a ring.
  class CPacketHistory {
   public:
    static constexpr int kSlots = 5;
    void Add(const CPacket& packet);
    // The packet numbered s - 1 or s - 2; null when none is kept. A hit is
    // remembered for GetLastFound.
    const CPacket* FindPrevious(uint16_t s);
    const CPacket* FindSecondPrevious(uint16_t s);
    const CPacket* GetLastFound() const;
    // Whether packet `number` is kept (remembers nothing).
    bool Holds(uint16_t number) const;
    void Clear();

   private:
    const CPacket* Find(uint16_t number);
    CPacket slots_[kSlots];
    int count_ = 0;
    int next_ = 0;
    int found_ = -1;
  };

  // A level of 0 (bad) to 4 (good) from losses and delay, -1 while unknown.
  // Its own lock: the thread, the audio computation and the statistics'
  // readers reach it.
  class CNetworkQuality {
   public:
    explicit CNetworkQuality(Platform::IClock& clock);
    void Reset();
    void MarkActivity();
    void AddLost(uint32_t count);
    void SetDelay(uint32_t ms);
    int GetLevel();

   private:
    Platform::IClock& clock_;
    std::mutex lock_;
    uint64_t activityStart_ = 0;  // ms of clock_
    uint64_t windowStart_ = 0;
    int level_ = -1;
    uint32_t delayMs_ = 0;
    int result_ = -1;
    uint32_t lost_ = 0;
  };

  class CConcealment;
  class CDelayEstimator;

  // `clock` serves the queue's deadlines and every stopwatch (tests pass a
  // virtual one that outlives the buffer); nullptr is the real clock.
  explicit CJitterBuffer(Platform::IClock* clock = nullptr);
  ~CJitterBuffer();
  CJitterBuffer(const CJitterBuffer&) = delete;
  CJitterBuffer& operator=(const CJitterBuffer&) = delete;

  // Starts the thread. The pipeline passes its speaker, 0, the codec's
  // rate, 16, rate * 40 / 1000, 65, its per-packet overhead and itself. A
  // running buffer is cancelled first. False, with the reason in the voice
  // engine's trace, when a part cannot be set up or frameBytes exceeds a
  // packet.
  bool Init(IJitterBufferPlayout* playout, int reserved, int rate, int bitsPerSample, int frameBytes,
            int startDelayMs, int overheadBytes, IFrameDecoder* decoder);
  // Stops and joins the thread, then releases the estimator and the
  // concealment. Nothing on a buffer that is not running.
  void Cancel();
  // Starts the stream over (hold and resume); the thread keeps running.
  void Reset();
  // The lower edge of the target window; 25 ms at the least.
  void SetStartDelay(int ms);

  // Queues a received payload (1 to 1920 bytes; others are refused).
  void WriteFrame(const uint8_t* payload, int bytes, uint16_t sequence);
  // Queues a frame that is already PCM; `bytesField` is counted as its size.
  void WritePcmFrame(const int16_t* pcm, int bytes, uint16_t sequence, int bytesField);

  void SetRecording(bool on, const std::string& fileName);

  void GetStatistics(uint32_t& jitterMs, uint32_t& jitterMs2, uint32_t& late, uint32_t& expansions,
                     uint32_t& compressions, uint32_t& decisions, uint32_t& received, uint64_t& bytesReceived,
                     uint32_t& concealed, uint64_t& rateKbps, uint32_t& silenceEpisodes, int& level);
  void ClearStatistics();

  int BytesToMs(int bytes) const { return shift_ ? bytes >> shift_ : 0; }
  int MsToBytes(int ms) const { return shift_ ? ms << shift_ : 0; }

  bool IsRunning() const { return running_.load(); }

 private:
  enum EKind { kNewArrival, kDeadline };
  // Threshold kinds, each a [20 ms, 30 ms] pair.
  enum EThreshold { kNearLow, kNearHigh, kMinimum, kMaximum, kCompressionFloor, kExpansionLimit, kThresholds };

  static void ThreadProc(void* argument);
  void Run();
  void Post(CPacket& packet);
  // The thread's handling of one received packet; the next wait and the
  // expected number move with it.
  void HandleReceived(CPacket& packet, uint32_t t0, uint32_t& wait, uint32_t& extension, uint16_t& expected,
                      uint16_t& p1, uint16_t& p2);
  uint32_t HandlePacket(uint16_t sequence, EKind kind);
  // A packet ahead of a missing one waits until the missing one comes or
  // its turn to play is over. False for a second copy of a held packet.
  bool Hold(const CPacket& packet);
  const CPacket* FindHeld(uint16_t sequence) const;
  bool AnyHeld() const;
  void ForgetHeld();
  // Plays the held packets whose predecessors are here, in order, from
  // `expected` on; the next wait (`wait` when none played).
  uint32_t PlayHeld(uint16_t& expected, uint32_t wait);
  // The deadline of `expected` passed: its predecessor is concealed (or its
  // own packet, held for the predecessor, plays), then what waited behind.
  uint32_t PassDeadline(uint16_t& expected);
  // Conceals the missing numbers from `expected` through `last` at once,
  // playing the held packets among them in their turns, then what waited
  // behind; the next wait.
  uint32_t GiveUpThrough(uint16_t last, uint16_t& expected);
  // The highest held number from `expected` on (`expected` when none).
  uint16_t LastHeld(uint16_t expected) const;
  uint32_t HandleNewArrival(uint16_t sequence);
  uint32_t HandleDeadline(uint16_t sequence);
  // Repeats the last packet found or, after four losses in a row, fills the
  // speaker with silence up to start delay + 100 ms.
  void ConcealLoss();
  void FillSilence();
  void PartlyPlay(const CPacket& packet, int playout);
  void PlayOutput(const int16_t* samples, int count);
  void GetTargetWindow(int& low, int& high);
  void ClampTarget(int& target) const;
  void ChooseStretch(int target, int& from, int& to);
  uint32_t GetWaitTime();
  int Threshold(EThreshold kind) const { return thresholds_[kind][mode_]; }
  // Refreshes jitterMs_ after the estimate or the frame size changed.
  void PublishJitter();
  void ReleaseParts();

  Platform::IClock& clock_;

  // Set by Init before the thread starts, forgotten by Cancel after it left.
  IJitterBufferPlayout* playout_ = nullptr;
  IFrameDecoder* decoder_ = nullptr;
  int reserved_ = 0;
  int rate_ = 0;
  int shift_ = 0;
  int overhead_ = 0;
  int thresholds_[kThresholds][2] = {};
  std::atomic<int> startDelayMs_{0};

  // The thread's state; Reset and SetRecording reach it under passLock_.
  Platform::CMutex passLock_;
  int frameBytes_ = 0;
  int frameSamples_ = 0;
  int maxSamples_ = 0;
  int mode_ = 0;
  int modeDerivedFor_ = 0;
  bool startPending_ = true;
  bool frameSizeLearned_ = false;
  bool silenceInserted_ = false;
  int lossRun_ = 0;
  int compressionHoldOff_ = 0;
  uint8_t decodeBuffer_[kDecodeBytes] = {};
  Voice::CSampleBuffer<int16_t> stretchBuffer_;
  CPacketHistory history_;
  // Packets ahead of a missing one, by sequence number modulo the slots
  // (the window of eight ahead and the expected one fit without sharing).
  struct SHeld {
    CPacket packet;
    bool full = false;
  };
  static constexpr int kHeldSlots = 16;
  SHeld held_[kHeldSlots];
  std::unique_ptr<CDelayEstimator> estimator_;
  std::unique_ptr<CConcealment> concealment_;

  // The writers' side, under writeLock_.
  Platform::CMutex writeLock_;
  uint64_t lastWriteMs_ = 0;
  std::atomic<bool> firstArrivalPending_{true};

  CNetworkQuality quality_;
  CPreciseWaitableQueue<CPacket> queue_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  Platform::CEvent ended_{Platform::CEvent::EReset::Manual};

  // Statistics: the thread counts, any thread reads and clears.
  std::atomic<uint32_t> late_{0};
  std::atomic<uint32_t> expansions_{0};
  std::atomic<uint32_t> compressions_{0};
  std::atomic<uint32_t> decisions_{0};
  std::atomic<uint32_t> silenceEpisodes_{0};
  std::atomic<uint32_t> received_{0};
  std::atomic<uint32_t> concealed_{0};
  std::atomic<uint64_t> bytesReceived_{0};
  std::atomic<int64_t> startTime_{0};
  // The delay estimate less a frame, kept by the thread for the readers.
  std::atomic<uint32_t> jitterMs_{0};
};

}  // namespace Zorv::Audio
