#include "audio/jitter/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/jitter/Concealment.h"
#include "audio/jitter/DelayEstimator.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

constexpr int kMinimumStartDelayMs = 25;
// Init's start delay is the lower edge of the window less this much.
constexpr int kStartDelayMarginMs = 10;
// Added to the caller's per-packet overhead in the byte counter.
constexpr int kOverheadBytes = 34;
// Beyond what the speaker holds, new arrivals are not played.
constexpr int kMaxBufferedMs = 1000;
constexpr uint32_t kOverfullWaitMs = 1000000;
// A compression is allowed once in this many stretch decisions and one.
constexpr int kCompressionHoldOff = 7;
// Losses in a row repeated before silence takes over.
constexpr int kRepeatedLosses = 4;
// Silence fills the speaker up to the start delay plus this much.
constexpr int kSilenceFillMs = 100;
// Above this many received packets a silence counts as an episode.
constexpr uint32_t kEpisodeAfterPackets = 100;

// The network quality's windows.
constexpr uint64_t kActivityTimeoutMs = 2500;
constexpr uint64_t kLossWindowMs = 2000;

int ShiftFor(int rate, int bitsPerSample) {
  const int bytesPerMs = rate * (bitsPerSample / 8) / 1000;
  if (bytesPerMs <= 0) return 0;
  return static_cast<int>(std::log(static_cast<double>(bytesPerMs)) / std::log(2.0) + 0.5);
}

}  // namespace

// ---- packet history -------------------------------------------------------

void CJitterBuffer::CPacketHistory::Add(const CPacket& packet) {
  slots_[next_] = packet;
  next_ = (next_ + 1) % kSlots;
  if (count_ < kSlots) ++count_;
}

const CJitterBuffer::CPacket* CJitterBuffer::CPacketHistory::Find(uint16_t number) {
  for (int i = 0; i < count_; ++i) {
    if (slots_[i].sequence == number) {
      found_ = i;
      return &slots_[i];
    }
  }
  return nullptr;
}

bool CJitterBuffer::CPacketHistory::Holds(uint16_t number) const {
  for (int i = 0; i < count_; ++i)
    if (slots_[i].sequence == number) return true;
  return false;
}

const CJitterBuffer::CPacket* CJitterBuffer::CPacketHistory::FindPrevious(uint16_t s) {
  return Find(static_cast<uint16_t>(s - 1));
}

const CJitterBuffer::CPacket* CJitterBuffer::CPacketHistory::FindSecondPrevious(uint16_t s) {
  return Find(static_cast<uint16_t>(s - 2));
}

const CJitterBuffer::CPacket* CJitterBuffer::CPacketHistory::GetLastFound() const {
  // Only a slot that holds a packet since the last Clear: a stream that
  // started over never repeats a packet from before.
  return found_ >= 0 && found_ < count_ ? &slots_[found_] : nullptr;
}

void CJitterBuffer::CPacketHistory::Clear() {
  count_ = 0;
  next_ = 0;
}

// ---- network quality ------------------------------------------------------

CJitterBuffer::CNetworkQuality::CNetworkQuality(Platform::IClock& clock) : clock_(clock) { Reset(); }

void CJitterBuffer::CNetworkQuality::Reset() {
  std::lock_guard lock(lock_);
  level_ = -1;
  result_ = -1;
  delayMs_ = 0;
  lost_ = 0;
  activityStart_ = windowStart_ = clock_.TickCount64();
}

void CJitterBuffer::CNetworkQuality::MarkActivity() {
  std::lock_guard lock(lock_);
  activityStart_ = clock_.TickCount64();
  if (level_ == -1) level_ = 0;
}

void CJitterBuffer::CNetworkQuality::AddLost(uint32_t count) {
  std::lock_guard lock(lock_);
  lost_ += count;
}

void CJitterBuffer::CNetworkQuality::SetDelay(uint32_t ms) {
  std::lock_guard lock(lock_);
  delayMs_ = ms;
}

int CJitterBuffer::CNetworkQuality::GetLevel() {
  std::lock_guard lock(lock_);
  const uint64_t now = clock_.TickCount64();
  if (level_ != -1 && now - activityStart_ > kActivityTimeoutMs) level_ = -1;
  const uint64_t window = now - windowStart_;
  if (level_ >= 0 && window > kLossWindowMs) {
    const float r = static_cast<float>(lost_) * 2000.0f / static_cast<float>(window);
    level_ = r < 1 ? 4 : r < 2 ? 3 : r < 3 ? 2 : r < 7 ? 1 : 0;
    windowStart_ = now;
    lost_ = 0;
  }
  const int delayLevel = delayMs_ < 100 ? 4 : delayMs_ < 200 ? 3 : delayMs_ < 350 ? 2 : delayMs_ < 500 ? 1 : 0;
  result_ = std::min(level_, delayLevel);
  return result_;
}

// ---- the jitter buffer ------------------------------------------------------

CJitterBuffer::CJitterBuffer(Platform::IClock* clock)
    : clock_(clock ? *clock : Platform::Clock()), quality_(clock_), queue_(&clock_) {}

CJitterBuffer::~CJitterBuffer() {
  ZORV_TRACE("%s (%p)", "CJitterBuffer::~CJitterBuffer", this);
  ZORV_TRACE_SCOPE();
  Cancel();
}

bool CJitterBuffer::Init(IJitterBufferPlayout* playout, int reserved, int rate, int bitsPerSample, int frameBytes,
                         int startDelayMs, int overheadBytes, IFrameDecoder* decoder) {
  ZORV_TRACE("%s (%p)", "CJitterBuffer::Init", this);
  ZORV_TRACE_SCOPE();
  Cancel();
  if (rate <= 0 || bitsPerSample <= 0 || frameBytes <= 0 || frameBytes > kPayloadBytes) {
    VoiceEngineTrace("CJitterBuffer::Init - Frame of %d bytes at %d Hz does not fit a packet of %d bytes", frameBytes,
                     rate, kPayloadBytes);
    return false;
  }
  playout_ = playout;
  reserved_ = reserved;
  rate_ = rate;
  decoder_ = decoder;

  shift_ = ShiftFor(rate, bitsPerSample);
  frameBytes_ = frameBytes;
  frameSamples_ = maxSamples_ = frameBytes / 2;
  // A byte count where a sample count belongs: the first packet of the
  // given size, half that many samples, derives the mode.
  modeDerivedFor_ = frameBytes;
  mode_ = 2 * frameBytes == MsToBytes(20) ? 0 : 1;
  const int g = MsToBytes(20);
  const int h = MsToBytes(30);
  const int lengths[2] = {g, h};
  for (int m = 0; m < 2; ++m) {
    thresholds_[kNearLow][m] = lengths[m] * 9 / 10;
    thresholds_[kNearHigh][m] = lengths[m] * 11 / 10;
    thresholds_[kMinimum][m] = lengths[m] * 7 / 10;
    thresholds_[kMaximum][m] = lengths[m] * 2;
    thresholds_[kCompressionFloor][m] = lengths[m] * 3 / 10;
    thresholds_[kExpansionLimit][m] = lengths[m] * 3;
  }
  startDelayMs_.store(startDelayMs + kStartDelayMarginMs);
  overhead_ = overheadBytes + kOverheadBytes;
  startPending_ = true;
  firstArrivalPending_.store(true);
  frameSizeLearned_ = false;
  silenceInserted_ = false;
  ClearStatistics();

  estimator_.reset(new (std::nothrow) CDelayEstimator);
  if (!estimator_ || !estimator_->Init()) {
    VoiceEngineTrace("CJitterBuffer::Init - Could not init delay estimate");
    ReleaseParts();
    return false;
  }
  history_.Clear();
  ForgetHeld();
  concealment_.reset(new (std::nothrow) CConcealment);
  if (!concealment_ || !concealment_->Init(playout, reserved, g * 3 / 20, h * 3 / 20, rate)) {
    VoiceEngineTrace("CJitterBuffer::Init - Could not init concealment");
    ReleaseParts();
    return false;
  }
  // The stretch buffer takes the longest stretch of a 30 ms frame too.
  const int frame30 = rate / 50 * 3 / 2;
  const auto stretchSamples =
      static_cast<size_t>(std::max({kStretchSamples, 2 * CConcealment::kStretcherFrames * frame30, 2 * maxSamples_}));
  if (!stretchBuffer_.Allocate(stretchSamples)) {
    VoiceEngineTrace("CJitterBuffer::Init - Could not claim memory for the stretch buffer");
    ReleaseParts();
    return false;
  }
  PublishJitter();
  lossRun_ = 0;
  compressionHoldOff_ = 0;
  if (!queue_.Init(kQueueSlots, false)) {
    VoiceEngineTrace("CJitterBuffer::Init - Could not init the frame queue");
    ReleaseParts();
    return false;
  }
  queue_.Reset();
  stopRequested_.store(false);
  ended_.Reset();
  running_.store(true);
  if (!Ng::CFrameworkThreadPool::GetInstance().StartThread(&CJitterBuffer::ThreadProc, this, "JitterBuffer")) {
    running_.store(false);
    ReleaseParts();
    return false;
  }
  return true;
}

void CJitterBuffer::ReleaseParts() {
  if (estimator_) {
    estimator_->Reset();
    estimator_->Exit();
  }
  estimator_.reset();
  if (concealment_) concealment_->Exit();
  concealment_.reset();
  stretchBuffer_.Release();
}

void CJitterBuffer::Cancel() {
  ZORV_TRACE("%s (%p)", "CJitterBuffer::Cancel", this);
  ZORV_TRACE_SCOPE();
  if (!running_.exchange(false)) return;
  stopRequested_.store(true);
  queue_.Abort();
  {
    // The thread's playout may need the framework lock to finish its pass.
    Ng::CFrameworkUnlock unlock;
    ended_.Wait();
  }
  decoder_ = nullptr;
  ReleaseParts();
  quality_.Reset();
}

void CJitterBuffer::Reset() {
  ZORV_TRACE("%s (%p)", "CJitterBuffer::Reset", this);
  ZORV_TRACE_SCOPE();
  std::lock_guard lock(passLock_);
  startPending_ = true;
  firstArrivalPending_.store(true);
  silenceInserted_ = false;
  frameSizeLearned_ = false;
  if (estimator_) estimator_->Reset();
  history_.Clear();
  ForgetHeld();
  if (concealment_) concealment_->Reset();
  ClearStatistics();
  PublishJitter();
}

void CJitterBuffer::SetStartDelay(int ms) {
  startDelayMs_.store(ms > kMinimumStartDelayMs ? ms : kMinimumStartDelayMs);
}

void CJitterBuffer::WriteFrame(const uint8_t* payload, int bytes, uint16_t sequence) {
  if (!running_.load()) return;
  if (!payload || bytes <= 0 || bytes > kPayloadBytes) {
    VoiceEngineTrace("CJitterBuffer::WriteFrame - Refused a payload of %d bytes (1 to %d)", bytes, kPayloadBytes);
    return;
  }
  CPacket packet;
  std::memcpy(packet.payload, payload, static_cast<size_t>(bytes));
  packet.words = bytes / 2;
  packet.bytes = bytes;
  packet.sequence = sequence;
  packet.decoded = 0;
  Post(packet);
}

void CJitterBuffer::WritePcmFrame(const int16_t* pcm, int bytes, uint16_t sequence, int bytesField) {
  quality_.MarkActivity();
  if (!running_.load()) return;
  if (!pcm || bytes <= 0 || bytes > kPayloadBytes) {
    VoiceEngineTrace("CJitterBuffer::WritePcmFrame - Refused a frame of %d bytes (1 to %d)", bytes, kPayloadBytes);
    return;
  }
  CPacket packet;
  std::memcpy(packet.payload, pcm, static_cast<size_t>(bytes));
  packet.words = bytes / 2;
  packet.bytes = bytesField;
  packet.sequence = sequence;
  packet.decoded = 1;
  Post(packet);
}

void CJitterBuffer::Post(CPacket& packet) {
  std::lock_guard lock(writeLock_);
  const uint64_t now = clock_.TickCount64();
  if (firstArrivalPending_.exchange(false)) {
    packet.arrival = 0;
  } else {
    const uint64_t microseconds = (now - lastWriteMs_) * 1000;
    packet.arrival = static_cast<uint32_t>(std::min<uint64_t>(microseconds, kMaxArrivalMicroseconds));
  }
  lastWriteMs_ = now;
  // A second's worth waiting is enough: later packets are dropped.
  if (queue_.GetCount() <= kMaxWaiting) queue_.Post(packet);
}

void CJitterBuffer::SetRecording(bool on, const std::string& fileName) {
  std::lock_guard lock(passLock_);
  if (concealment_) concealment_->SetRecording(on, fileName);
}

void CJitterBuffer::GetStatistics(uint32_t& jitterMs, uint32_t& jitterMs2, uint32_t& late, uint32_t& expansions,
                                  uint32_t& compressions, uint32_t& decisions, uint32_t& received,
                                  uint64_t& bytesReceived, uint32_t& concealed, uint64_t& rateKbps,
                                  uint32_t& silenceEpisodes, int& level) {
  jitterMs = jitterMs2 = jitterMs_.load();
  late = late_.load();
  expansions = expansions_.load();
  compressions = compressions_.load();
  decisions = decisions_.load();
  received = received_.load();
  bytesReceived = bytesReceived_.load();
  concealed = concealed_.load();
  const int64_t seconds = clock_.UnixTime() - startTime_.load();
  // kbit/s of 1024 bits.
  const uint64_t divisor = static_cast<uint64_t>(seconds) * 128;
  rateKbps = bytesReceived / (divisor == 0 ? 1 : divisor);
  silenceEpisodes = silenceEpisodes_.load();
  level = quality_.GetLevel();
}

void CJitterBuffer::ClearStatistics() {
  late_.store(0);
  expansions_.store(0);
  compressions_.store(0);
  decisions_.store(0);
  received_.store(0);
  bytesReceived_.store(0);
  concealed_.store(0);
  startTime_.store(0);
  silenceEpisodes_.store(0);
  quality_.Reset();
}

void CJitterBuffer::PublishJitter() {
  if (frameBytes_ == 0 || !estimator_) {
    jitterMs_.store(0);
    return;
  }
  const int jitter = static_cast<int>(estimator_->GetDelayMs()) - BytesToMs(frameBytes_);
  jitterMs_.store(jitter > 0 ? static_cast<uint32_t>(jitter) : 0);
}

// ---- the thread -----------------------------------------------------------

void CJitterBuffer::ThreadProc(void* argument) { static_cast<CJitterBuffer*>(argument)->Run(); }

void CJitterBuffer::Run() {
  uint32_t wait = kNoLimit;
  uint32_t extension = 0;
  uint16_t expected = 65535;
  uint16_t p1 = 0;
  uint16_t p2 = 10;
  CPacket packet;
  for (;;) {
    if (extension > 0 && wait != kNoLimit && wait > extension) wait += extension;
    extension = 0;
    const uint32_t t0 = clock_.MultimediaTime();
    const uint32_t result = queue_.Get(packet, wait);
    if (stopRequested_.load()) {
      ZORV_TRACE("Jitterbuffer stopped");
      break;
    }
    if (result == Ng::kQueueNoItem) {
      std::lock_guard lock(passLock_);
      wait = PassDeadline(expected);
    } else if (result == Ng::kQueueOk) {
      std::lock_guard lock(passLock_);
      HandleReceived(packet, t0, wait, extension, expected, p1, p2);
    } else {
      break;
    }
  }
  ended_.Set();
}

void CJitterBuffer::HandleReceived(CPacket& packet, uint32_t t0, uint32_t& wait, uint32_t& extension,
                                   uint16_t& expected, uint16_t& p1, uint16_t& p2) {
  if (!packet.decoded) {
    // Without a decoder the payload is PCM already.
    if (decoder_) {
      int produced = kDecodeBytes;
      decoder_->DecodeFrame(packet.payload, packet.words * 2, decodeBuffer_, produced, packet.sequence);
      produced = std::clamp(produced, 0, kDecodeBytes);
      std::memcpy(packet.payload, decodeBuffer_, static_cast<size_t>(produced));
      packet.words = produced / 2;
    }
    packet.decoded = 1;
  }
  const uint16_t sequence = packet.sequence;
  // Only the third of three numbers in a row contributes its gap (the
  // numbers compared as plain integers, so never across the wrap).
  if (static_cast<int>(sequence) - static_cast<int>(p1) == 1 && static_cast<int>(p1) - static_cast<int>(p2) == 1) {
    estimator_->AddSample(packet.arrival);
    PublishJitter();
  }
  p2 = p1;
  p1 = sequence;

  received_.fetch_add(1);
  bytesReceived_.fetch_add(static_cast<uint64_t>(packet.bytes + overhead_));
  if (startTime_.load() == 0) startTime_.store(clock_.UnixTime());

  packet.words = std::min(packet.words, maxSamples_);
  if (!frameSizeLearned_) {
    frameSamples_ = packet.words;
    frameBytes_ = 2 * packet.words;
    frameSizeLearned_ = true;
    PublishJitter();
  }
  if (packet.words != frameSamples_) {
    VoiceEngineTrace("CJitterBuffer::HandlePacket - Received a packet with size %d words expected %d words",
                     packet.words, frameSamples_);
    return;
  }
  if (modeDerivedFor_ != frameSamples_) {
    modeDerivedFor_ = frameSamples_;
    const int ms = BytesToMs(frameBytes_);
    if (ms == 20)
      mode_ = 0;
    else if (ms == 30)
      mode_ = 1;
  }

  if (wait == kNoLimit) {
    // The first packet, or the numbering starts over.
    ForgetHeld();
    expected = sequence;
    history_.Add(packet);
    wait = HandlePacket(expected, kNewArrival);
    ++expected;
    return;
  }
  const uint32_t spent = clock_.MultimediaTime() - t0;
  const auto ahead = static_cast<uint16_t>(sequence - expected);
  if (ahead == 0 && (startPending_ || history_.Holds(static_cast<uint16_t>(sequence - 1)))) {
    // A packet that came early moves the next deadline later by as much.
    const uint32_t frameMicroseconds = static_cast<uint32_t>(BytesToMs(frameBytes_)) * 1000;
    if (packet.arrival < frameMicroseconds) extension = (frameMicroseconds - packet.arrival) / 1000;
    history_.Add(packet);
    wait = HandlePacket(sequence, kNewArrival);
    expected = static_cast<uint16_t>(sequence + 1);
    wait = PlayHeld(expected, wait);
    return;
  }
  if (ahead <= kOrderWindow) {
    if (FindHeld(sequence)) {
      // A second copy of a packet that waits: dropped as late, and the
      // pending deadline stays.
      wait = wait > spent ? wait - spent : 0;
      late_.fetch_add(1);
      quality_.AddLost(1);
      return;
    }
    Hold(packet);
    if (startPending_ || history_.Holds(static_cast<uint16_t>(expected - 1)) ||
        history_.Holds(static_cast<uint16_t>(expected - 2))) {
      // Its predecessor, or more before it, has not come, but the stream
      // was whole up to the first missing one, which may have been
      // overtaken and still come in time: it waits, and the pending
      // deadline stays where it was.
      wait = wait > spent ? wait - spent : 0;
      return;
    }
    // A loss is being concealed already (two numbers or more before the
    // expected one are missing): what is still missing is lost, not
    // overtaken. The rest of the gap is concealed at once and the packet
    // plays, as do those that waited.
    wait = GiveUpThrough(sequence, expected);
    return;
  }
  for (int k = 0; k < kOrderWindow; ++k) {
    if (sequence != static_cast<uint16_t>(expected - 1 - k)) continue;
    wait = wait > spent ? wait - spent : 0;
    if (k == 0 && !history_.Holds(sequence)) {
      // Its deadline has just passed, but what played then was the frame
      // before it (one behind the newest): nothing stands in for it yet.
      // It waits in the history for its turn like a packet on time;
      // dropping it would leave the next arrival without its predecessor,
      // play less than a frame and bring the next deadline still earlier,
      // until a steady stream whose packets come at their deadlines lost
      // them all and was filled with silence. A successor that waited for
      // it plays now.
      history_.Add(packet);
      const uint32_t played = PlayHeld(expected, kNoLimit);
      if (played != kNoLimit) wait = played;
      return;
    }
    // Late or a duplicate: dropped, and the pending deadline stays.
    late_.fetch_add(1);
    quality_.AddLost(1);
    return;
  }
  // Too far either way. What waited for a missing packet is played first
  // (the gaps before it concealed): nothing that came is thrown away.
  if (AnyHeld()) wait = GiveUpThrough(LastHeld(expected), expected);
  if (ahead < 0x8000) {
    // Far ahead: a long loss or a new numbering. This packet starts the
    // numbering over and plays in its turn.
    expected = sequence;
    history_.Add(packet);
    wait = HandlePacket(expected, kNewArrival);
    ++expected;
    return;
  }
  // Far behind: dropped, and the next packet starts the numbering again.
  wait = kNoLimit;
}

uint16_t CJitterBuffer::LastHeld(uint16_t expected) const {
  uint16_t last = expected;
  for (int k = 0; k < kHeldSlots; ++k)
    if (FindHeld(static_cast<uint16_t>(expected + k))) last = static_cast<uint16_t>(expected + k);
  return last;
}

uint32_t CJitterBuffer::GiveUpThrough(uint16_t last, uint16_t& expected) {
  // Like the deadlines of the missing numbers passing at once: each is
  // concealed (counted as lost, since a later packet shows the gap), each
  // waiting packet plays in its turn.
  uint32_t wait = kNoLimit;
  const auto count = static_cast<uint16_t>(last - expected);
  for (int i = 0; i <= count; ++i, ++expected) {
    if (const CPacket* waiting = FindHeld(expected)) {
      history_.Add(*waiting);
      held_[expected % kHeldSlots].full = false;
      wait = HandlePacket(expected, kNewArrival);
    } else {
      if (!history_.Holds(expected)) {
        concealed_.fetch_add(1);
        quality_.AddLost(1);
      }
      wait = HandlePacket(expected, kDeadline);
    }
  }
  return PlayHeld(expected, wait);
}

bool CJitterBuffer::Hold(const CPacket& packet) {
  SHeld& slot = held_[packet.sequence % kHeldSlots];
  if (slot.full && slot.packet.sequence == packet.sequence) return false;
  slot.packet = packet;
  slot.full = true;
  return true;
}

const CJitterBuffer::CPacket* CJitterBuffer::FindHeld(uint16_t sequence) const {
  const SHeld& slot = held_[sequence % kHeldSlots];
  return slot.full && slot.packet.sequence == sequence ? &slot.packet : nullptr;
}

bool CJitterBuffer::AnyHeld() const {
  return std::any_of(std::begin(held_), std::end(held_), [](const SHeld& slot) { return slot.full; });
}

void CJitterBuffer::ForgetHeld() {
  for (SHeld& slot : held_) slot.full = false;
}

uint32_t CJitterBuffer::PlayHeld(uint16_t& expected, uint32_t wait) {
  while (const CPacket* next = FindHeld(expected)) {
    if (!history_.Holds(static_cast<uint16_t>(expected - 1))) break;
    history_.Add(*next);
    held_[expected % kHeldSlots].full = false;
    wait = HandlePacket(expected, kNewArrival);
    ++expected;
  }
  return wait;
}

uint32_t CJitterBuffer::PassDeadline(uint16_t& expected) {
  // The frame before `expected` has not come by the time the speaker needs
  // it: it is concealed now. It counts as lost once a later packet shows
  // the gap (a stream that merely paused loses nothing).
  const bool missing = !history_.Holds(static_cast<uint16_t>(expected - 1));
  const CPacket* waiting = FindHeld(expected);
  const bool later = AnyHeld();
  if (missing && !startPending_ && later) {
    concealed_.fetch_add(1);
    quality_.AddLost(1);
  }
  uint32_t wait;
  if (waiting) {
    // Its own packet is here, held for the missing one: it is the newest now.
    history_.Add(*waiting);
    held_[expected % kHeldSlots].full = false;
    wait = HandlePacket(expected, kNewArrival);
  } else if (missing && later) {
    // A missing frame had its one deadline more to come and did not: the
    // numbers up to the packets that wait are lost, concealed at once, and
    // those packets play. Waiting on, one deadline for each, would
    // stretch the loss and let what waits fall out of the window.
    return GiveUpThrough(LastHeld(expected), expected);
  } else {
    wait = HandlePacket(expected, kDeadline);
  }
  ++expected;
  return PlayHeld(expected, wait);
}

uint32_t CJitterBuffer::HandlePacket(uint16_t sequence, EKind kind) {
  if (!playout_) return kNoLimit;
  if (kind == kNewArrival && startPending_) {
    // Start delay + 20 ms of silence at once, 20 ms kept to merge with the
    // first frame; nothing more until the next packet.
    startPending_ = false;
    const int bytes = MsToBytes(startDelayMs_.load() + 40);
    concealment_->Prebuffer(bytes, bytes - MsToBytes(20));
    return kNoLimit;
  }
  return kind == kNewArrival ? HandleNewArrival(sequence) : HandleDeadline(sequence);
}

void CJitterBuffer::PlayOutput(const int16_t* samples, int count) {
  // A pending tail comes before the new samples: they are joined to it
  // whether a merge was asked for or not.
  if (concealment_->IsMergePending() || concealment_->GetPendingCount() > 0) {
    concealment_->AppendAndPlayout(samples, count, 0);
    concealment_->SetMergePending(false);
  } else {
    concealment_->Playout(samples, count);
  }
}

void CJitterBuffer::PartlyPlay(const CPacket& packet, int playout) {
  concealment_->AppendAndPartlyPlayout(packet.Samples(), packet.words, playout, 0);
}

uint32_t CJitterBuffer::HandleNewArrival(uint16_t sequence) {
  int target = frameBytes_;
  const int buffered = playout_->GetPendingBytes();
  if (BytesToMs(buffered) > kMaxBufferedMs) {
    VoiceEngineTrace("Play buffer would exceed 1 second, ignored packet");
    return kOverfullWaitMs;
  }
  int16_t* stretch = stretchBuffer_.Data();
  if (const CPacket* previous = history_.FindPrevious(sequence)) {
    concealment_->SetMode(BytesToMs(2 * previous->words));
    if (lossRun_ > kRepeatedLosses) concealment_->Prebuffer(MsToBytes(20), MsToBytes(10));
    lossRun_ = 0;
    const int16_t* output = previous->Samples();
    int length = frameSamples_;
    if (const CPacket* second = history_.FindSecondPrevious(sequence)) {
      int low = 0;
      int high = 0;
      GetTargetWindow(low, high);
      if (buffered < low) {
        target += (low - buffered) / 2;
        ClampTarget(target);
      } else if (buffered > high) {
        target -= (buffered - high) / 2;
        ClampTarget(target);
      }
      target /= 2;
      int from = 0;
      int to = 0;
      ChooseStretch(target, from, to);
      if (from != to) {
        int stretched = 0;
        if (concealment_->Stretch(previous->Samples(), previous->words, second->Samples(), second->words, stretch,
                                  stretched, from, to, nullptr)) {
          output = stretch;
          length = stretched;
        } else {
          VoiceEngineTrace("CJitterBuffer::HandlePacket - Stretch operation failed on minus1 buffer");
        }
      }
    } else {
      length = 0;
      concealment_->Expand1dot3(previous->Samples(), previous->words, stretch, length);
      output = stretch;
    }
    PlayOutput(output, length);
  } else if (const CPacket* second = history_.FindSecondPrevious(sequence)) {
    PartlyPlay(*second, static_cast<int>(0.7 * second->words));
  } else {
    ConcealLoss();
    return GetWaitTime();
  }
  if (silenceInserted_) {
    if (received_.load() > kEpisodeAfterPackets) silenceEpisodes_.fetch_add(1);
    silenceInserted_ = false;
  }
  return GetWaitTime();
}

uint32_t CJitterBuffer::HandleDeadline(uint16_t sequence) {
  const CPacket* previous = history_.FindPrevious(sequence);
  const CPacket* second = history_.FindSecondPrevious(sequence);
  if (previous && second) {
    int low = 0;
    int high = 0;
    GetTargetWindow(low, high);
    const int buffered = playout_->GetPendingBytes();
    int target = buffered < high ? frameBytes_ + high : frameBytes_;
    concealment_->SetMergePending(true);
    if (target > frameBytes_) {
      ClampTarget(target);
      target /= 2;
      int from = 0;
      int to = 0;
      ChooseStretch(target, from, to);
      int16_t* stretch = stretchBuffer_.Data();
      int length = 0;
      if (!concealment_->Stretch(previous->Samples(), previous->words, second->Samples(), second->words, stretch,
                                 length, from, to, nullptr)) {
        length = frameSamples_;
        std::memcpy(stretch, previous->Samples(), sizeof(int16_t) * static_cast<size_t>(length));
        VoiceEngineTrace(
            "CJitterBuffer::HandlePacket -> CJitterBuffer::HandlePacket - Stretch operation failed on minus1 buffer");
      }
      // The byte count of 5 ms taken from a sample count: as it has always
      // been played.
      const int playout = length > 2 * frameSamples_ ? length - MsToBytes(5) : frameSamples_;
      concealment_->AppendAndPartlyPlayout(stretch, length, playout, 0);
    } else {
      PartlyPlay(*previous, previous->words / 2);
    }
  } else if (previous) {
    int low = 0;
    int high = 0;
    GetTargetWindow(low, high);
    const int buffered = playout_->GetPendingBytes();
    int target = frameBytes_;
    if (buffered < high) target += (high - buffered) / 2;
    PartlyPlay(*previous, previous->words / 2);
    if (target >= 2 * frameBytes_) PartlyPlay(*previous, previous->words / 2);
  } else if (second) {
    PartlyPlay(*second, static_cast<int>(0.7 * second->words));
    PartlyPlay(*second, static_cast<int>(0.7 * second->words));
    lossRun_ = 0;
  } else {
    ConcealLoss();
  }
  return GetWaitTime();
}

void CJitterBuffer::ConcealLoss() {
  ++lossRun_;
  const CPacket* last = history_.GetLastFound();
  if (lossRun_ < kRepeatedLosses && last) {
    PartlyPlay(*last, static_cast<int>(0.7 * last->words));
    return;
  }
  FillSilence();
}

void CJitterBuffer::FillSilence() {
  silenceInserted_ = true;
  if (frameBytes_ <= 0) return;
  int buffered = playout_->GetPendingBytes();
  const int limit = MsToBytes(startDelayMs_.load() + kSilenceFillMs);
  while (buffered < limit) {
    concealment_->PlaySilence(frameSamples_);
    buffered += frameBytes_;
  }
}

void CJitterBuffer::GetTargetWindow(int& low, int& high) {
  low = MsToBytes(startDelayMs_.load());
  const uint32_t delayMs = estimator_->GetDelayMs();
  quality_.SetDelay(delayMs);
  high = static_cast<int>(
      std::max(static_cast<uint32_t>(low + frameBytes_), static_cast<uint32_t>(MsToBytes(static_cast<int>(delayMs)))));
}

void CJitterBuffer::ClampTarget(int& target) const {
  if (target > Threshold(kNearLow) && target < Threshold(kNearHigh))
    target = frameBytes_;
  else if (target > Threshold(kMaximum))
    target = Threshold(kMaximum);
  else if (target < Threshold(kMinimum))
    target = Threshold(kMinimum);
}

void CJitterBuffer::ChooseStretch(int target, int& from, int& to) {
  if (target > frameSamples_) {
    // The limit's byte value serves as a sample count.
    from = target;
    to = Threshold(kExpansionLimit);
    expansions_.fetch_add(1);
    decisions_.fetch_add(1);
    ++compressionHoldOff_;
  } else if (target < frameSamples_) {
    if (compressionHoldOff_ < kCompressionHoldOff) {
      from = to = frameSamples_;
      ++compressionHoldOff_;
    } else {
      from = Threshold(kCompressionFloor);
      to = target;
      compressions_.fetch_add(1);
      decisions_.fetch_add(1);
      compressionHoldOff_ = 0;
    }
  } else {
    from = to = frameSamples_;
    ++compressionHoldOff_;
    decisions_.fetch_add(1);
  }
}

uint32_t CJitterBuffer::GetWaitTime() {
  const int buffered = BytesToMs(playout_->GetPendingBytes());
  const int startDelay = startDelayMs_.load();
  return buffered > startDelay ? static_cast<uint32_t>(buffered - startDelay) : 1;
}

}  // namespace Zorv::Audio
