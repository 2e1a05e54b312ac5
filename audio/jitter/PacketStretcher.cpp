#include "audio/jitter/PacketStretcher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv::Audio {

namespace {

// A merge or stretch result beyond this is pinned just below full scale.
constexpr int32_t kPinThreshold = 32670;
constexpr int32_t kPinnedValue = 32760;
// The best correlation starts below anything a correlation can give.
constexpr float kNoCorrelation = -3.4e38f;

// Copies x[from, from + count) into run, zeros where x has no valid samples
// (before 0 or from validEnd on) and after count up to total.
void CopyRun(const int16_t* x, int from, int count, int validEnd, int16_t* run, int total) {
  std::memset(run, 0, sizeof(int16_t) * static_cast<size_t>(total));
  const int first = std::max(from, 0);
  const int last = std::min(from + count, validEnd);
  if (last > first) std::memcpy(run + (first - from), x + first, sizeof(int16_t) * static_cast<size_t>(last - first));
}

}  // namespace

void CStretchReason::Set(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}

void CrossFade(const int16_t* x, const int16_t* y, int16_t* out, int m) {
  for (int j = 0; j < m; ++j) {
    int32_t value = (static_cast<int32_t>(x[j]) * (m - j) + static_cast<int32_t>(y[j]) * j) / m;
    if (value > kPinThreshold)
      value = kPinnedValue;
    else if (value < -kPinThreshold)
      value = -kPinnedValue;
    out[j] = static_cast<int16_t>(value);
  }
}

bool CPacketStretcher::Init(int /*rate*/, int n, int k) {
  Exit();
  if (n <= 0 || k <= 0) return false;
  n_ = n;
  k_ = k;
  overlap_ = range_ = (3 * n) / 4;
  minimumShift_ = n / 5;
  historyLength_ = 0;
  const int segment = 2 * ((3 * n) / 4);
  searchLength_ = std::max(kSearchSamples, segment);
  // The work buffer takes the longest input accepted (2 n k samples), the
  // history a previous packet before it.
  const bool ok = history_.Allocate(static_cast<size_t>(n + 2 * n * k)) &&
                  work_.Allocate(static_cast<size_t>(2 * n * k)) &&
                  reference_.Allocate(static_cast<size_t>(searchLength_)) &&
                  candidate_.Allocate(static_cast<size_t>(searchLength_)) &&
                  correlation_.Allocate(static_cast<size_t>(searchLength_)) && correlator_.Init(segment);
  if (!ok) Exit();
  return ok;
}

void CPacketStretcher::Exit() {
  history_.Release();
  work_.Release();
  reference_.Release();
  candidate_.Release();
  correlation_.Release();
  correlator_.Exit();
  n_ = k_ = 0;
}

int CPacketStretcher::FindBestShift(const int16_t* x, int pos, int length, bool forward, int validEnd,
                                    bool& found) {
  const int s0 = minimumShift_;
  int n = 0;
  int start = 0;
  if (forward) {
    n = std::min(range_, length - s0);
    start = pos + s0;
  } else {
    n = std::min(pos - s0, range_);
    start = std::max(pos - s0 - n, 0);
  }
  // The candidates (2n) must fit the correlator's segment.
  n = std::min(n, correlator_.SegmentLength() / 2);
  found = n > 0;
  int result = -s0;
  if (!found) return result;
  const int segment = correlator_.SegmentLength();
  CopyRun(x, pos, n, validEnd, reference_.Data(), segment);
  CopyRun(x, start, 2 * n, validEnd, candidate_.Data(), segment);
  correlator_.Correlate(reference_.Data(), candidate_.Data(), correlation_.Data());
  float best = kNoCorrelation;
  for (int i = 0; i < n; ++i) {
    // Strictly above: of equal correlations the earliest lag stays.
    if (correlation_[static_cast<size_t>(i)] > best) {
      best = correlation_[static_cast<size_t>(i)];
      result = start - pos + i;
    }
  }
  return result;
}

int CPacketStretcher::Compress(const int16_t* x, int length, int16_t* out) {
  bool found = false;
  const int k = FindBestShift(x, 0, length, true, length, found);
  if (!found || k <= 0 || k >= length) return -1;
  // The fade ends where the packet does.
  const int fade = std::min(overlap_, length - k);
  CrossFade(x, x + k, out, fade);
  if (length - k > fade)
    std::memcpy(out + fade, x + k + fade, sizeof(int16_t) * static_cast<size_t>(length - k - fade));
  return length - k;
}

int CPacketStretcher::Expand(const int16_t* h, int hist, int length, int16_t* out) {
  bool found = false;
  const int k = FindBestShift(h, hist, length, false, hist + length, found);
  if (!found || k >= 0 || hist + k < 0) return -1;
  const int16_t* c = h + hist;
  const int fade = std::min(overlap_, length);
  CrossFade(c, c + k, out, fade);
  std::memcpy(out + fade, c + k + fade, sizeof(int16_t) * static_cast<size_t>(length - k - fade));
  return length - k;
}

bool CPacketStretcher::Stretch(const int16_t* in, int a, const int16_t* previous, int b, int16_t* out,
                               int& length, int from, int to, CStretchReason* reason) {
  CStretchReason ignored;
  CStretchReason& why = reason ? *reason : ignored;
  length = 0;
  if (n_ == 0) {
    why.Set("Stretcher not initialised");
    return false;
  }
  if (a <= 0) {
    why.Set("Length of inputbuffer is zero");
    return false;
  }
  if (a > 2 * n_ * k_) {
    why.Set("Input buffer too large, actual %d, maximal %d", a, 2 * n_ * k_);
    return false;
  }
  if (b > n_) {
    why.Set("Input buffer previous packet too large, actual %d, maximal %d", b, n_);
    return false;
  }
  length = a;
  if (from == to) {
    std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(a));
    why.Clear();
    return true;
  }
  const int workCapacity = OutputCapacity();
  if (to < a) {
    // Shortening: cut within the packet, half a frame of search and fade.
    std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(a));
    historyLength_ = a;
    overlap_ = range_ = n_ / 2;
    for (int step = 0; step < kMaxStretchSteps; ++step) {
      const int remembered = length;
      minimumShift_ = std::max(n_ / 5, std::abs(to - length) / 6);
      const int shorter = Compress(out, length, work_.Data());
      if (shorter < 0) break;
      // The first step may go below `from`; a later one is undone.
      if (step > 0 && shorter < from) {
        length = remembered;
        break;
      }
      std::memcpy(out, work_.Data(), sizeof(int16_t) * static_cast<size_t>(shorter));
      length = shorter;
      if (length <= to) break;
    }
  } else {
    // Lengthening repeats a stretch that reaches back into the previous
    // packet, which must be there.
    if (!previous || b <= 0) {
      length = 0;
      why.Set("No previous packet to lengthen from");
      return false;
    }
    if (a > workCapacity) {
      length = 0;
      why.Set("Input buffer too large to lengthen, actual %d, maximal %d", a, workCapacity);
      return false;
    }
    std::memcpy(history_.Data(), previous, sizeof(int16_t) * static_cast<size_t>(b));
    historyLength_ = b;
    std::memcpy(history_.Data() + b, in, sizeof(int16_t) * static_cast<size_t>(a));
    overlap_ = range_ = (3 * n_) / 4;
    for (int step = 0; step < kMaxStretchSteps; ++step) {
      const int remembered = length;
      minimumShift_ = std::max(n_ / 5, std::abs(from - length) / 6);
      // A step adds at most S + R samples; both buffers must hold them.
      if (length + minimumShift_ + range_ > workCapacity) break;
      const int longer = Expand(history_.Data(), historyLength_, length, work_.Data());
      if (longer < 0) break;
      // The first step may go above `to`; a later one is undone.
      if (step > 0 && longer > to) {
        length = remembered;
        break;
      }
      std::memcpy(history_.Data() + historyLength_, work_.Data(), sizeof(int16_t) * static_cast<size_t>(longer));
      length = longer;
      if (length >= from) break;
    }
    std::memcpy(out, history_.Data() + historyLength_, sizeof(int16_t) * static_cast<size_t>(length));
  }
  why.Set("Ok");
  return true;
}

bool CPacketStretcher::Merge(int16_t* buffer, int& length, int split, int minimum, int target, int cut,
                             CStretchReason* reason) {
  CStretchReason ignored;
  CStretchReason& why = reason ? *reason : ignored;
  if (n_ == 0) {
    why.Set("Stretcher not initialised");
    return false;
  }
  if (length <= 0) {
    why.Set("Length of inputbuffer is zero");
    return false;
  }
  if (split > length) {
    why.Set("Splitposition (%d) beyond end of packet (%d)", split, length);
    return false;
  }
  if (split < n_ / 5) {
    why.Set("Splitposition (%d) smaller than PacketSize/5 (%d)", split, n_ / 5);
    return false;
  }
  int current = length;
  int p = split;
  int lastShift = 0;
  if (cut == 0) {
    range_ = n_ / 2;
    minimumShift_ = n_ / 5;
    for (int pass = 0; pass < kMaxMergePasses; ++pass) {
      bool found = false;
      const int k = FindBestShift(buffer, p, length - split, false, length, found);
      if (p + k < 0) break;
      // A later pass compares the length before the shift plus the shift's
      // size with the minimum: this is how the joint has always been tuned.
      if (pass == 0 || current - k > minimum) {
        current += k;
        p += k;
        lastShift = k;
        if (current < target) break;
      } else if (current - k < minimum) {
        break;
      }
      if (p <= range_) break;
    }
  } else {
    // A fixed cut drops the samples between minimum and length, but never
    // more than lie on either side of the split.
    const int k = std::max({std::min(minimum - length, 0), -split, -(length - split)});
    current = length + k;
    p = split + k;
    lastShift = k;
  }
  // The fade covers the last shift, as far as new samples reach.
  const int fade = std::min(-lastShift, length - split);
  CrossFade(buffer + p, buffer + split, buffer + p, fade);
  const int rest = length - split - fade;
  if (rest > 0)
    std::memmove(buffer + p + fade, buffer + split + fade, sizeof(int16_t) * static_cast<size_t>(rest));
  // As long as the passes made it: p + length - split.
  length = p + fade + std::max(rest, 0);
  why.Set("Ok");
  return true;
}

}  // namespace Zorv::Audio
