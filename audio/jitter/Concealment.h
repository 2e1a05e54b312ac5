// The sample-level half of the jitter buffer: every sample that the jitter
// buffer plays goes through here on its way to the speaker.
//
// The concealment keeps the tail of samples that has been produced but not
// yet written to the speaker (the pending samples), and plays frames in the
// ways the jitter buffer asks for: as they are, appended to the pending
// tail with a joint found by correlation (or at a fixed cut), partly (the
// rest stays pending for the next joint), lengthened by merging a copy of
// themselves, stretched, or as silence. Joints and stretches are the packet
// stretchers' (one for 20 ms frames, one for 30 ms frames). With the
// diagnostic recording on, every played sample also goes to a two-channel
// wave file whose right channel marks the samples played while a merge was
// pending.
//
//   CJitterBuffer::CConcealment concealment;
//   concealment.Init(&speaker, 0, 48, 72, 8000);
//   concealment.Prebuffer(1840, 1520);           // silence, 20 ms pending
//   concealment.AppendAndPlayout(frame, 160, 0); // merged with it
//
// Lengths are samples, except Prebuffer's bytes. Init allocates everything;
// playing never allocates. Called on the jitter buffer's thread only
// (SetRecording under the jitter buffer's pass lock).
#pragma once

#include <cstdint>
#include <string>

#include "audio/jitter/JitterBuffer.h"
#include "audio/jitter/PacketStretcher.h"
#include "audio/sounds/WaveFileWriter.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

class CJitterBuffer::CConcealment {
 public:
  static constexpr int kPendingCapacity = 32768;
  // Prebuffer plays at most this many bytes of silence at once.
  static constexpr int kMaxPrebufferBytes = 8192;
  // Pending samples above this are played out after a partial playout.
  static constexpr int kMaxPendingAfterPlayout = 4000;
  static constexpr int kStretcherFrames = 8;
  // The recording's right channel while a merge is pending.
  static constexpr int16_t kMergeMarker = 32000;

  CConcealment();
  ~CConcealment();
  CConcealment(const CConcealment&) = delete;
  CConcealment& operator=(const CConcealment&) = delete;

  // The overlaps are the fixed cuts of the 20 ms and 30 ms modes.
  bool Init(IJitterBufferPlayout* playout, int reserved, int overlap20, int overlap30, int rate);
  void Exit();
  void Reset();

  // 20 or 30; any other value is refused with a trace line.
  void SetMode(int ms);
  int GetMode() const { return mode_; }

  bool Stretch(const int16_t* in, int inLength, const int16_t* previous, int previousLength, int16_t* out,
               int& outLength, int from, int to, CStretchReason* reason);
  // Appends n samples behind the pending ones, joins them and plays all.
  void AppendAndPlayout(const int16_t* samples, int n, int cut);
  // Appends n samples, joins them and plays the first playoutLength of the
  // result; the rest stays pending.
  void AppendAndPartlyPlayout(const int16_t* samples, int appendLength, int playoutLength, int cut);
  // Writes the packet twice into out and merges the copies to 1.3 to 1.6
  // times its length; out holds at least 2n samples.
  void Expand1dot3(const int16_t* packet, int n, int16_t* out, int& outLength);
  void PlaySilence(int n);
  // Plays playoutBytes of silence and keeps bytes - playoutBytes pending for
  // the next joint, which it marks as due.
  void Prebuffer(int bytes, int playoutBytes);
  // Straight to the speaker (and the recording).
  void Playout(const int16_t* samples, int n);

  bool IsMergePending() const { return mergePending_; }
  void SetMergePending(bool pending) { mergePending_ = pending; }
  int GetPendingCount() const { return pending_; }

  void SetRecording(bool on, const std::string& fileName);
  bool IsRecording() const { return recording_; }

 private:
  // Copies n samples (zeros for null) behind the pending ones, first
  // playing the pending ones when they would not fit; the samples that fit
  // are appended, their count returned.
  int Append(const int16_t* samples, int n);
  // Joins the pending samples with the appended ones; total in and out.
  bool MergeAtJoint(int split, int& total, int cut, const char* caller);
  void PlayFront(int count);
  bool OpenRecording();
  CPacketStretcher& Stretcher() { return mode_ == 0 ? stretcher20_ : stretcher30_; }

  Voice::CSampleBuffer<int16_t> buffer_;  // the pending samples at its start
  int pending_ = 0;
  int overlaps_[2] = {0, 0};
  int frameLengths_[2] = {0, 0};
  int mode_ = 0;
  int reserved_ = 0;
  int rate_ = 0;
  bool mergePending_ = false;
  IJitterBufferPlayout* playout_ = nullptr;
  CPacketStretcher stretcher20_;
  CPacketStretcher stretcher30_;
  Voice::CSampleBuffer<int16_t> zeros_;    // silence for null appends and the marker channel
  Voice::CSampleBuffer<int16_t> markers_;  // the recording's marker channel
  bool recording_ = false;
  std::string recordingName_;
  CWaveFileWriter recorder_;
};

}  // namespace Zorv::Audio
