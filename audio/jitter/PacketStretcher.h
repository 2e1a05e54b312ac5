// Time-domain stretching of voice packets by overlap-add at the point of
// best similarity: the jitter buffer's concealment lengthens, shortens and
// joins decoded frames with it.
//
// One stretcher serves one frame length N (20 ms or 30 ms of samples):
//  - Stretch changes the length of a packet toward a range: shortening
//    cuts out a stretch of the packet and cross-fades across the cut,
//    lengthening repeats a stretch that reaches back into the previous
//    packet; each step searches its shift by FFT cross-correlation
//    (CFftCorrelator), at most 50 steps.
//  - Merge joins older samples and newer ones in one buffer: it drops a
//    stretch around the joint (found by correlation, or a fixed cut) and
//    cross-fades across it.
// Every joint starts with the samples that came before it and ends with the
// samples that follow, so what was already played and what comes next stay
// continuous.
//
//   CPacketStretcher stretcher;
//   stretcher.Init(8000, 160, 8);
//   stretcher.Stretch(frame, 160, previous, 160, out, length, 240, 960, &reason);
//
// Init allocates everything; Stretch and Merge never allocate. One owner
// thread (the jitter buffer's); no lock.
#pragma once

#include <cstdint>

#include "voice/FftCorrelator.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Audio {

// The reason of a stretcher's result: "Ok", a failure's text, or empty.
class CStretchReason {
 public:
  void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Clear() { text_[0] = '\0'; }
  const char* Text() const { return text_; }

 private:
  char text_[128] = "";
};

class CPacketStretcher {
 public:
  static constexpr int kMaxStretchSteps = 50;
  static constexpr int kMaxMergePasses = 20;
  // The correlation buffers hold at least this many samples.
  static constexpr int kSearchSamples = 2048;

  CPacketStretcher() = default;
  CPacketStretcher(const CPacketStretcher&) = delete;
  CPacketStretcher& operator=(const CPacketStretcher&) = delete;
  ~CPacketStretcher() { Exit(); }

  // Frame length n samples, input limit k frames. Releases an earlier set-up
  // first; false when n or k is not positive or memory lacks.
  bool Init(int rate, int n, int k);
  void Exit();

  // Changes the length of the a samples of `in` toward [from, to]: shorter
  // when `to` is below a (never below `from` after the first step), longer
  // otherwise (never above `to` after the first step), with the b samples of
  // `previous` as the history a lengthening reaches back into. `out` takes
  // the result, at most OutputCapacity() samples. from = to copies the
  // packet. False, with length 0 and the reason, for an empty or too long
  // input, a previous packet longer than a frame, or a lengthening without
  // one.
  bool Stretch(const int16_t* in, int a, const int16_t* previous, int b, int16_t* out, int& length, int from,
               int to, CStretchReason* reason);

  // Joins buffer[0, split) (older) and buffer[split, length) (newer) in
  // place. cut 0 searches the joint: the first pass always applies, later
  // ones while they keep the length above `minimum`, until the length is
  // below `target`. Any other cut drops length - minimum samples before the
  // split (never more than there are on either side). False, with the
  // reason, for an empty buffer, a split beyond the end or a split below
  // N / 5.
  bool Merge(int16_t* buffer, int& length, int split, int minimum, int target, int cut, CStretchReason* reason);

  int FrameLength() const { return n_; }
  // The samples that Stretch may write to `out`: the longest input.
  int OutputCapacity() const { return 2 * k_ * n_; }

 private:
  // The shift of best correlation of x[pos, pos + n) with the runs after
  // (forward: +S and on) or before (backward: -S - 1 and back) it; x holds
  // valid samples in [0, validEnd). `found` is false when there is no room
  // to search, and the shift is then -S.
  int FindBestShift(const int16_t* x, int pos, int length, bool forward, int validEnd, bool& found);
  // One shortening step of x[0, length) into out; the new length, or -1
  // when no shift fits.
  int Compress(const int16_t* x, int length, int16_t* out);
  // One lengthening step of the `length` samples behind `hist` samples of
  // history in h into out; the new length, or -1 when no shift fits.
  int Expand(const int16_t* h, int hist, int length, int16_t* out);

  int n_ = 0;
  int k_ = 0;
  int overlap_ = 0;      // L
  int range_ = 0;        // R
  int minimumShift_ = 0; // S
  int historyLength_ = 0;
  Voice::CSampleBuffer<int16_t> history_;    // n + 2 n k
  Voice::CSampleBuffer<int16_t> work_;       // 2 n k
  Voice::CSampleBuffer<int16_t> reference_;  // search length
  Voice::CSampleBuffer<int16_t> candidate_;  // search length
  Voice::CSampleBuffer<float> correlation_;  // search length
  int searchLength_ = 0;
  Voice::CFftCorrelator correlator_;
};

// out[j] = (x[j] (m - j) + y[j] j) / m for j < m: x fades out, y fades in.
// Results beyond +-32670 are pinned at +-32760.
void CrossFade(const int16_t* x, const int16_t* y, int16_t* out, int m);

}  // namespace Zorv::Audio
