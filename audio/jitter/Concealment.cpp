/*
 * Holds back the tail of the played signal so that the next block can be merged into it before
 * both reach the speaker. Append copies new samples behind the pending ones, the calling method
 * passes the old count to the stretcher's Merge as the split position, stores the joined total and
 * lets PlayFront hand samples to Playout. Init has to succeed first, since it allocates the
 * buffers and sets the frame lengths.
 */
#include "audio/jitter/Concealment.h"

#include <algorithm>
#include <cstring>

#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// Silence and the recording's marker channel are played from blocks of
// this many samples.
constexpr int kBlockSamples = 4096;
// What Prebuffer keeps pending when asked to play more than it fills.
constexpr int kPrebufferKeptBytes = 160;

}  // namespace

CJitterBuffer::CConcealment::CConcealment() = default;

CJitterBuffer::CConcealment::~CConcealment() { Exit(); }

bool CJitterBuffer::CConcealment::Init(IJitterBufferPlayout* playout, int reserved, int overlap20, int overlap30,
                                       int rate) {
  ZORV_TRACE("%s (%p)", "CJitterBuffer::CConcealment::Init", this);
  ZORV_TRACE_SCOPE();
  mergePending_ = false;
  pending_ = 0;
  playout_ = playout;
  reserved_ = reserved;
  overlaps_[0] = overlap20;
  overlaps_[1] = overlap30;
  mode_ = 0;
  rate_ = rate;
  // A recording that was on goes on in the new format.
  const bool wasRecording = recording_;
  // Comes after rate_ is set because the reopened file takes its sample rate from it; when no
  // recording was on, both calls return at once.
  SetRecording(false, recordingName_);
  SetRecording(wasRecording, recordingName_);
  if (!buffer_.Allocate(kPendingCapacity) || !zeros_.Allocate(kBlockSamples) || !markers_.Allocate(kBlockSamples)) {
    VoiceEngineTrace("CJitterBuffer::CConcealment::Init - Could not claim memory for the pending samples");
    return false;
  }
  std::fill_n(markers_.Data(), kBlockSamples, kMergeMarker);
  frameLengths_[0] = rate / 50;
  if (!stretcher20_.Init(rate, frameLengths_[0], kStretcherFrames)) {
    VoiceEngineTrace("CJitterBuffer::CConcealment::Init - Could not init packet wsola 20ms");
    return false;
  }
  frameLengths_[1] = frameLengths_[0] * 3 / 2;
  if (!stretcher30_.Init(rate, frameLengths_[1], kStretcherFrames)) {
    stretcher20_.Exit();
    VoiceEngineTrace("CJitterBuffer::CConcealment::Init - Could not init packet wsola 30ms");
    return false;
  }
  return true;
}

void CJitterBuffer::CConcealment::Exit() {
  stretcher20_.Exit();
  stretcher30_.Exit();
  SetRecording(false, recordingName_);
}

// Pending samples are dropped, not played; mode, stretchers and recording stay as they are.
void CJitterBuffer::CConcealment::Reset() {
  mergePending_ = false;
  pending_ = 0;
}

// The mode indexes overlaps_ and frameLengths_ and picks the stretcher, so a change also applies
// to the joint of samples already pending.
void CJitterBuffer::CConcealment::SetMode(int ms) {
  if (ms == 20)
    mode_ = 0;
  else if (ms == 30)
    mode_ = 1;
  else
    VoiceEngineTrace("Illegal mode set, packetsize supplied of %d ms", ms);
}

bool CJitterBuffer::CConcealment::Stretch(const int16_t* in, int inLength, const int16_t* previous,
                                          int previousLength, int16_t* out, int& outLength, int from, int to,
                                          CStretchReason* reason) {
  return Stretcher().Stretch(in, inLength, previous, previousLength, out, outLength, from, to, reason);
}

// Leaves adding n to pending_ to the caller, which still needs the old count as the split
// position. It may play the tail and so zero pending_, hence callers compute their total only
// after it returns.
int CJitterBuffer::CConcealment::Append(const int16_t* samples, int n) {
  if (n <= 0 || buffer_.Empty()) return 0;
  if (n > kPendingCapacity) {
    // More than the buffer holds: all but its capacity goes out at once.
    PlayFront(pending_);
    // With 33768 samples the first 1000 are played here and the last 32768 fill the buffer; the
    // pending ones went out before them to keep the order.
    Playout(samples, n - kPendingCapacity);
    if (samples) samples += n - kPendingCapacity;
    n = kPendingCapacity;
  }
  if (pending_ + n > kPendingCapacity) {
    VoiceEngineTrace("CJitterBuffer::CConcealment::Append - %d samples pending, %d more do not fit: played first",
                     pending_, n);
    PlayFront(pending_);
  }
  int16_t* tail = buffer_.Data() + pending_;
  if (samples)
    std::memcpy(tail, samples, sizeof(int16_t) * static_cast<size_t>(n));
  else
    std::memset(tail, 0, sizeof(int16_t) * static_cast<size_t>(n));
  return n;
}

void CJitterBuffer::CConcealment::PlayFront(int count) {
  count = std::min(count, pending_);
  if (count <= 0) return;
  Playout(buffer_.Data(), count);
  pending_ -= count;
  // The rest moves to the buffer's start, where the next joint expects it; the ranges can overlap,
  // hence memmove.
  if (pending_ > 0)
    std::memmove(buffer_.Data(), buffer_.Data() + count, sizeof(int16_t) * static_cast<size_t>(pending_));
}

void CJitterBuffer::CConcealment::AppendAndPlayout(const int16_t* samples, int n, int cut) {
  const int appended = Append(samples, n);
  int total = pending_ + appended;
  if (pending_ > 0 && appended > 0) {
    CStretchReason reason;
    // Merge works on a copy of the total, so after a failure the count still covers both blocks
    // and they play one after the other. With 100 pending, 160 appended and an overlap of 48, the
    // bounds passed are 212 and 260.
    int merged = total;
    if (Stretcher().Merge(buffer_.Data(), merged, pending_, total - overlaps_[mode_], total, cut, &reason))
      total = merged;
    else
      VoiceEngineTrace("CJitterBuffer::CConcealment::AppendAndPlayout - Merge failed [%s]", reason.Text());
  }
  pending_ = total;
  PlayFront(total);
}

void CJitterBuffer::CConcealment::AppendAndPartlyPlayout(const int16_t* samples, int n, int p, int cut) {
  if (p > n) {
    VoiceEngineTrace("CJitterBuffer::CConcealment::AppendAndPartlyPlayout - iPlayoutSize[%d] > iAppendSize[%d]", p,
                     n);
    p = n;
  }
  if (p < 0) p = 0;
  if (pending_ == 0) {
    // Without a tail there is no joint to make, so the first p samples bypass the buffer and only
    // the rest is stored.
    if (p > 0) Playout(samples, p);
    pending_ = Append(samples ? samples + p : nullptr, n - p);
    return;
  }
  const int frame = frameLengths_[mode_];
  // Shortens a long tail before the joint: at 160 samples a frame, 500 pending become 180.
  if (pending_ > 3 * frame) PlayFront(2 * frame);
  const int appended = Append(samples, n);
  int total = pending_ + appended;
  if (pending_ > 0 && appended > 0) {
    CStretchReason reason;
    int merged = total;
    if (Stretcher().Merge(buffer_.Data(), merged, pending_, total - overlaps_[mode_], total, cut, &reason))
      total = merged;
    else
      VoiceEngineTrace("CJitterBuffer::CConcealment::AppendAndPartlyPlayout - Merge failed [%s], performed simple copy",
                       reason.Text());
  }
  pending_ = total;
  // The joint can shorten the result, so the total is compared with p again although p was limited
  // to n; in the other branch everything stays pending.
  if (total > p) {
    PlayFront(p);
    // A playout length of 0 would never shorten what is pending: the
    // excess then goes out a frame at a time.
    const int step = p > 0 ? p : std::max(frame, 1);
    while (pending_ > kMaxPendingAfterPlayout) PlayFront(step);
  } else {
    VoiceEngineTrace("Playout size was smaller than merged packet, could not play");
  }
}

// The split is n, the seam between the two copies. If the merge fails, out keeps both copies whole
// and the length 2n.
void CJitterBuffer::CConcealment::Expand1dot3(const int16_t* packet, int n, int16_t* out, int& outLength) {
  std::memcpy(out, packet, sizeof(int16_t) * static_cast<size_t>(n));
  std::memcpy(out + n, packet, sizeof(int16_t) * static_cast<size_t>(n));
  outLength = 2 * n;
  // Single-precision factors, as the lengths have always been computed
  // (160 samples give 207 and 256).
  const int minimum = static_cast<int>(static_cast<float>(n) * 1.3f);
  const int target = static_cast<int>(static_cast<float>(n) * 1.6f);
  CStretchReason reason;
  int merged = outLength;
  if (Stretcher().Merge(out, merged, n, minimum, target, 0, &reason))
    outLength = merged;
  else
    VoiceEngineTrace("CJitterBuffer::CConcealment::Expand1dot3 - Packet merge failed [%s]", reason.Text());
}

void CJitterBuffer::CConcealment::PlaySilence(int n) { AppendAndPlayout(nullptr, n, 1); }

void CJitterBuffer::CConcealment::Prebuffer(int bytes, int playoutBytes) {
  // Set before playing so that a recording marks this silence too.
  mergePending_ = true;
  bytes = std::min(bytes, kMaxPrebufferBytes);
  // A request for 20000 and 10000 bytes is limited to 8192 and 8032, so with nothing pending
  // before, 4016 samples are played and 80 stay.
  if (playoutBytes > bytes) playoutBytes = bytes - kPrebufferKeptBytes;
  AppendAndPartlyPlayout(nullptr, bytes / 2, playoutBytes / 2, 1);
}

void CJitterBuffer::CConcealment::Playout(const int16_t* samples, int n) {
  if (n <= 0) return;
  for (int done = 0; done < n;) {
    // Silence (null samples) and the marker channel come in blocks.
    const int block = samples ? n - done : std::min(n - done, kBlockSamples);
    const int16_t* data = samples ? samples + done : zeros_.Data();
    if (recording_) {
      const int16_t* marker = mergePending_ ? markers_.Data() : zeros_.Data();
      // Caller samples form one block of any length, but the marker buffers hold only
      // kBlockSamples, so the recording is written in parts that reuse them from the start.
      for (int part = 0; part < block; part += kBlockSamples) {
        const int count = std::min(block - part, kBlockSamples);
        recorder_.WriteStereo(reinterpret_cast<const uint8_t*>(data + part), reinterpret_cast<const uint8_t*>(marker),
                              static_cast<size_t>(count) * 2);
      }
    }
    if (playout_) playout_->Write(data, static_cast<uint32_t>(block) * 2);
    done += block;
  }
}

bool CJitterBuffer::CConcealment::OpenRecording() {
  SWaveFormat format;
  MakePcmFormat(true, static_cast<uint32_t>(rate_), 16, format);
  if (!recorder_.Open(recordingName_, format)) {
    VoiceEngineTrace("CJitterBuffer::CConcealment::SetRecording - Could not open [%s]: %s", recordingName_.c_str(),
                     recorder_.GetErrorText().c_str());
    return false;
  }
  return true;
}

// A call that does not change the state is ignored, so a new file name has no effect while
// recording is on. Recording stays off without a positive rate or when the file cannot be opened.
void CJitterBuffer::CConcealment::SetRecording(bool on, const std::string& fileName) {
  if (on == recording_) return;
  if (on) {
    recordingName_ = fileName;
    recording_ = rate_ > 0 && OpenRecording();
  } else {
    recorder_.Close();
    recording_ = false;
  }
}

}  // namespace Zorv::Audio
