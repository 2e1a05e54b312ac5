/*
 * Plays or captures PCM through one sound-system stream, with a session that carries volume, mute
 * and disconnect events. Init finds the endpoint, opens the stream and registers the session; a
 * Prepare method then configures the stream, and without it the data methods refuse. Playback
 * bytes go through a staging FIFO into the device as room appears, while capture packets gather in
 * a buffer until a whole period can be handed out with its time. Both directions share the stream,
 * the session key and Broken, which turns a lost stream into one disconnect event. Shutdown undoes
 * it all.
 */
#include "audio/devices/WmAudioDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Audio {

namespace {

// The shortest device period a shared stream runs at, in 100-ns units.
constexpr int64_t kMinimumDevicePeriod = 100000;
constexpr int64_t kUnitsPerSecond = 10'000'000;
// Rates are measured only once this much has been played or captured.
constexpr uint64_t kReferenceAfterSeconds = 2;
// ... and reported once the measurement spans this long (10 s).
constexpr int64_t kRateSpan = 100'000'000;
// Endpoint names as the older device lists reported them.
constexpr size_t kShortNameLength = 31;
constexpr const char* kNoDevice = "<Device not available>";

// "<text> [<code>]", the form of the device's failure messages.
std::string WithCode(const char* text, int code) { return std::string(text) + " [" + std::to_string(code) + "]"; }

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// These error codes mean that the stream itself is suspended, gone or in a bad state; other errors
// just fail the call at hand.
bool Breaks(int error) { return error == -ESTRPIPE || error == -ENODEV || error == -EBADFD; }

}  // namespace

// ---- session events ------------------------------------------------------------

CAudioSessionEvents::CAudioSessionEvents(CWmAudioDevice* owner, const SGuid& context)
    : owner_(owner), context_(context) {}

uint32_t CAudioSessionEvents::AddRef() { return ++references_; }

uint32_t CAudioSessionEvents::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

void CAudioSessionEvents::OnSimpleVolumeChanged(float volume, bool muted, const SGuid* context) {
  // Changes made with our own session id as context are our own.
  if (context && *context == context_) return;
  // The lock is held during the owner's callback, so Detach waits for a running one to finish;
  // after Detach no callback reaches the device object.
  std::lock_guard lock(mutex_);
  if (owner_) owner_->OnSessionVolumeChanged(volume, muted);
}

void CAudioSessionEvents::OnSessionDisconnected(EDisconnectReason reason) {
  std::lock_guard lock(mutex_);
  if (owner_) owner_->OnSessionDisconnected(reason);
}

void CAudioSessionEvents::Detach() {
  std::lock_guard lock(mutex_);
  owner_ = nullptr;
}

// ---- staging FIFO ------------------------------------------------------------------

void CWmAudioDevice::CStagingFifo::Write(const uint8_t* data, size_t length) {
  // Grows by at least 4096 bytes. Peek copies the queued bytes out in order, so the new buffer
  // starts at read position 0 even if the old content wrapped.
  if (data_.size() - count_ < length) {
    // Grow, keeping the queued bytes in order at the start.
    std::vector<uint8_t> grown(data_.size() + std::max<size_t>(4096, length));
    Peek(grown.data(), count_);
    data_.swap(grown);
    read_ = 0;
    write_ = count_;
  }
  // The bytes may wrap: with a size of 4096 and write_ at 4000, 200 bytes go in as 96 at the end
  // and 104 at the start, and write_ becomes 104.
  const size_t first = std::min(length, data_.size() - write_);
  std::memcpy(data_.data() + write_, data, first);
  std::memcpy(data_.data(), data + first, length - first);
  write_ = (write_ + length) % data_.size();
  count_ += length;
}

void CWmAudioDevice::CStagingFifo::Peek(uint8_t* out, size_t length) const {
  length = std::min(length, count_);
  const size_t first = std::min(length, data_.size() - read_);
  if (first) std::memcpy(out, data_.data() + read_, first);
  if (length > first) std::memcpy(out + first, data_.data(), length - first);
}

void CWmAudioDevice::CStagingFifo::Consume(size_t length) {
  length = std::min(length, count_);
  // Also keeps the modulo below from dividing by zero while the buffer has never been allocated.
  if (length == 0) return;
  read_ = (read_ + length) % data_.size();
  count_ -= length;
}

// ---- the device ----------------------------------------------------------------------

CWmAudioDevice::CWmAudioDevice() = default;

CWmAudioDevice::~CWmAudioDevice() { Shutdown(); }

bool CWmAudioDevice::Matches(const std::string& wanted, const std::string& endpoint) const {
  if (EqualIgnoringCase(wanted, endpoint)) return true;
  // Names stored by the older device lists were cut to 31 characters.
  return Trim(wanted) == Trim(endpoint.substr(0, kShortNameLength));
}

bool CWmAudioDevice::Init(const SGuid* session, const std::string& deviceName, EDataFlow flow,
                          std::string& error) {
  if (!session) {
    error = "You may not specify NULL as a service Guid value";
    return false;
  }
  session_ = *session;
  flow_ = flow;
  const std::vector<SSoundDevice> list = SoundSystem().Devices(flow);
  if (list.empty()) {
    error = "No devices present";
    return false;
  }
  auto match = std::find_if(list.begin(), list.end(), [&](const SSoundDevice& d) { return Matches(deviceName, d.name); });
  if (match == list.end()) {
    error = "No matching device present";
    return false;
  }
  endpoint_ = *match;
  haveEndpoint_ = true;
  // On failure the endpoint is given up again, so GetDeviceName reports no device.
  if (!OpenSession(error)) {
    haveEndpoint_ = false;
    return false;
  }
  open_ = true;
  return true;
}

bool CWmAudioDevice::Init(const SGuid* session, int deviceIndex, EDataFlow flow, std::string& error) {
  if (!session) {
    error = "You may not specify NULL as a service Guid value";
    return false;
  }
  const std::vector<SSoundDevice> list = SoundSystem().Devices(flow);
  if (list.empty()) {
    error = "No devices present";
    return false;
  }
  if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= list.size()) {
    error = "Specified wmDeviceNr " + std::to_string(deviceIndex) + " appears not present";
    return false;
  }
  return Init(session, list[static_cast<size_t>(deviceIndex)].name, flow, error);
}

bool CWmAudioDevice::OpenSession(std::string& error) {
  std::string reason;
  // Opened before the session is registered, so a failure here leaves nothing to unregister.
  const int result = SoundSystem().Open(endpoint_.id, flow_, nullptr, stream_, reason);
  if (result != 0) {
    error = WithCode("Could not retrieve client interface", result);
    return false;
  }
  key_ = {session_, flow_, endpoint_.name};
  events_ = new CAudioSessionEvents(this, session_);
  CAudioSessions::Register(key_, events_);
  return true;
}

void CWmAudioDevice::Shutdown() {
  open_ = false;
  if (events_) {
    // The order matters: no new events first, then Detach to wait for a running one, and only then
    // the release of our reference, which may delete the object.
    CAudioSessions::Unregister(key_, events_);
    events_->Detach();
    events_->Release();
    events_ = nullptr;
  }
  Play_Stop();
  volumeHeld_ = false;
  stream_.reset();
  haveEndpoint_ = false;
  ClearRender();
  ClearCapture();
}

bool CWmAudioDevice::GetDeviceName(std::string& name, size_t capacity) const {
  std::string found = haveEndpoint_ ? endpoint_.name.substr(0, 254) : kNoDevice;
  // The capacity counts a terminating zero, so a name of 31 characters needs 32. When it doesn't
  // fit, the caller's name is left unchanged.
  if (found.size() + 1 > capacity) return false;
  name = found;
  return true;
}

bool CWmAudioDevice::SetVolume(float volume) {
  // Volume and mute answer only after a Prepare method has succeeded, and until Shutdown.
  if (!volumeHeld_) return false;
  Ng::CFrameworkLock lock;
  // The session id goes along as context; OnSimpleVolumeChanged drops notifications that carry it,
  // so our own change isn't reported back to us.
  CAudioSessions::SetVolume(key_, volume, &session_);
  return true;
}

bool CWmAudioDevice::GetVolume(float& volume) const {
  if (!volumeHeld_) return false;
  volume = CAudioSessions::Volume(key_);
  return true;
}

bool CWmAudioDevice::SetMute(bool muted) {
  if (!volumeHeld_) return false;
  CAudioSessions::SetMute(key_, muted, nullptr);
  return true;
}

bool CWmAudioDevice::IsMuted(bool& muted) const {
  if (!volumeHeld_) return false;
  muted = CAudioSessions::IsMuted(key_);
  return true;
}

bool CWmAudioDevice::Broken(int error) {
  if (!Breaks(error)) return false;
  // Several calls can meet the same broken stream, but the session is disconnected once; the next
  // successful Prepare arms the report again.
  if (!reportedBroken_) {
    reportedBroken_ = true;
    CAudioSessions::Disconnect(key_, EDisconnectReason::FormatChanged);
  }
  return true;
}

// ---- render ------------------------------------------------------------------------

void CWmAudioDevice::ClearRender() { render_ = SRenderState{}; }

bool CWmAudioDevice::Play_Prepare(uint32_t bufferMs, SPcmFormat& mixFormat, uint32_t& latencyMs, std::string& error) {
  ClearRender();
  // Bytes staged for an earlier stream are in its format, maybe not this one's.
  fifo_.Consume(fifo_.Size());
  if (!stream_ || stream_->Flow() != EDataFlow::Render) {
    error = WithCode("Failed retrieving mix format", -EBADFD);
    return false;
  }
  render_.format = stream_->Format();
  render_.frameBytes = render_.format.BlockAlign();
  const int64_t periodicity = kMinimumDevicePeriod;
  // At 48000 Hz this is 48000 * 100000 / 10000000 = 480 frames, or 10 ms; a bufferMs of 100 asks
  // for 4800 frames.
  const auto periodFrames = static_cast<uint32_t>(render_.format.rate * periodicity / kUnitsPerSecond);
  const int result = stream_->Configure(periodFrames, render_.format.rate * bufferMs / 1000);
  if (result != 0) {
    error = WithCode("Failed Initializing device", result);
    ClearRender();
    return false;
  }
  volumeHeld_ = true;
  reportedBroken_ = false;
  latencyMs = static_cast<uint32_t>(periodicity / 10000);
  render_.bufferFrames = stream_->BufferFrames();
  // Set last, so the other playback methods refuse until everything they read is filled in.
  render_.prepared = true;
  mixFormat = render_.format;
  return true;
}

bool CWmAudioDevice::Play_Start() {
  if (!render_.prepared) return false;
  const int result = stream_->Start();
  Broken(result);
  return result == 0;
}

void CWmAudioDevice::Play_Stop() {
  if (!render_.prepared) return;
  Broken(stream_->Stop());
  // Back to 0 so that the empty device after a restart isn't counted as an underrun.
  render_.framesWritten = 0;
  render_.silent = false;
}

void CWmAudioDevice::WritePlay(const void* bytes, uint32_t length, uint32_t& taken, bool& underrun) {
  taken = 0;
  underrun = false;
  if (!render_.prepared || !open_) return;
  fifo_.Write(static_cast<const uint8_t*>(bytes), length);
  // All bytes are accepted: what the device has no room for waits in the FIFO for a later
  // WritePlay or FlushPlay.
  taken = length;
  PushStaged(true, underrun);
}

bool CWmAudioDevice::FlushPlay() {
  if (!render_.prepared || fifo_.Size() == 0) return false;
  bool underrun = false;
  // Underruns are not counted here, as a device running empty is expected while the tail is played
  // out.
  return PushStaged(false, underrun);
}

bool CWmAudioDevice::PushStaged(bool allowUnderrun, bool& underrun) {
  uint32_t padding = 0;
  const int result = stream_->Queued(padding);
  if (result != 0) {
    Broken(result);
    return false;
  }
  if (allowUnderrun && padding == 0 && render_.framesWritten > 0) {
    // The device played everything it was given.
    render_.reference = {};
    render_.last = {};
    underrun = true;
    renderUnderruns_.fetch_add(1);
  }
  // With a buffer of 4800 frames and 4320 queued there is room for 480; staged frames beyond that,
  // and any incomplete frame, stay in the FIFO.
  const uint32_t room = render_.bufferFrames > padding ? render_.bufferFrames - padding : 0;
  const auto frames = static_cast<uint32_t>(std::min<size_t>(room, fifo_.Size() / render_.frameBytes));
  if (room == 0) return true;
  if (frames == 0) return true;
  // Gain is applied to a copy. If the device takes fewer frames than offered, the rest is still
  // unscaled in the FIFO and isn't scaled twice on the next try.
  scratch_.resize(size_t{frames} * render_.frameBytes);
  fifo_.Peek(scratch_.data(), scratch_.size());
  if (render_.silent)
    std::memset(scratch_.data(), 0, scratch_.size());
  else
    ApplyGain(render_.format, scratch_.data(), frames, CAudioSessions::Gain(key_));
  const int64_t written = stream_->Write(scratch_.data(), frames);
  if (written < 0) {
    Broken(static_cast<int>(written));
    return false;
  }
  fifo_.Consume(static_cast<size_t>(written) * render_.frameBytes);
  render_.framesWritten += static_cast<uint64_t>(written);
  return true;
}

uint32_t CWmAudioDevice::GetPendingPlayBytes() {
  if (!render_.prepared || !open_) return 0;
  uint32_t padding = 0;
  const int result = stream_->Queued(padding);
  if (result != 0) {
    Broken(result);
    return 0;
  }
  // Counts both stages in bytes: what the device has queued and what the FIFO still holds.
  return padding * render_.frameBytes + static_cast<uint32_t>(fifo_.Size());
}

uint64_t CWmAudioDevice::GetPlayPosition(int64_t time100ns) {
  if (!render_.prepared) return 0;
  uint64_t p = 0;
  int64_t t = 0;
  const int result = stream_->Position(p, t);
  if (result != 0) {
    Broken(result);
    return 0;
  }
  if (p == 0) return 0;
  const int64_t rate = render_.format.rate;
  // Moves the device's position to the caller's time: 50000 units (5 ms) after t at 48000 Hz adds
  // 240 frames. The check below keeps a time far before t from wrapping the unsigned sum.
  const int64_t e = (time100ns - t) * rate / kUnitsPerSecond;
  const bool behindStart = e < 0 && static_cast<uint64_t>(-e) > p;
  if (!render_.reference.known) {
    if (p != render_.framesWritten && p > kReferenceAfterSeconds * render_.format.rate)
      render_.reference = {true, p, t};
    return behindStart ? 0 : p + e;
  }
  if (p == render_.framesWritten) {
    // Everything written has played: the measurement starts again.
    render_.reference = {};
    render_.last = {};
    return p;
  }
  render_.last = {true, p, t};
  return behindStart ? p : p + e;
}

bool CWmAudioDevice::GetPlayRate(double& measured, uint32_t& nominal) const {
  // A last point exists only once a reference does, so no rate is given until both are there; a
  // measured rate of 0 means the span is still too short.
  if (!render_.prepared || !render_.last.known) return false;
  const int64_t span = render_.last.time - render_.reference.time;
  measured = span > kRateSpan ? static_cast<double>(render_.last.position - render_.reference.position) *
                                    kUnitsPerSecond / static_cast<double>(span)
                              : 0.0;
  nominal = render_.format.rate;
  return true;
}

// ---- capture -----------------------------------------------------------------------

void CWmAudioDevice::ClearCapture() { capture_ = SCaptureState{}; }

bool CWmAudioDevice::Record_Prepare(uint32_t periodMs, uint32_t bufferMs, SPcmFormat& mixFormat, std::string& error) {
  ClearCapture();
  if (!stream_ || stream_->Flow() != EDataFlow::Capture) {
    error = WithCode("Failed retrieving mix format", -EBADFD);
    return false;
  }
  capture_.format = stream_->Format();
  capture_.frameBytes = capture_.format.BlockAlign();
  // The device period is never below 10 ms, even for a shorter periodMs; the period handed to the
  // caller keeps the requested length.
  const int64_t periodicity = std::max<int64_t>(int64_t{periodMs} * 10000, kMinimumDevicePeriod);
  capture_.periodMs = periodMs;
  const uint32_t rate = capture_.format.rate;
  int result = stream_->Configure(static_cast<uint32_t>(rate * periodicity / kUnitsPerSecond), rate * bufferMs / 1000);
  if (result != 0) {
    error = WithCode("Failed Initializing device", result);
    ClearCapture();
    return false;
  }
  volumeHeld_ = true;
  reportedBroken_ = false;
  capture_.periodFrames = periodMs * rate / 1000;
  capture_.packetFrames = stream_->PeriodFrames();
  // One period and one packet: the most ReadRecord ever stages.
  const size_t stagingBytes = size_t{capture_.periodFrames + capture_.packetFrames} * capture_.frameBytes;
  try {
    capture_.staging.assign(stagingBytes, 0);
  } catch (const std::bad_alloc&) {
    error = "Could not allocate memory for microphone buffer";
    ClearCapture();
    return false;
  }
  capture_.prepared = true;
  mixFormat = capture_.format;
  return true;
}

bool CWmAudioDevice::Record_Start() {
  if (!capture_.prepared) return false;
  const int result = stream_->Start();
  Broken(result);
  return result == 0;
}

void CWmAudioDevice::Record_Stop() {
  if (!capture_.prepared) return;
  Broken(stream_->Stop());
}

bool CWmAudioDevice::ReadRecord(const uint8_t*& data, uint32_t& bytes, int64_t& time100ns) {
  SCaptureState& c = capture_;
  if (!c.prepared) return false;
  const uint32_t p = c.periodFrames;
  const uint32_t b = c.frameBytes;
  // Points into the staging buffer, so the data is good only until the next ReadRecord moves it.
  // It is set on a false return too, when there is no period to read.
  data = c.staging.data();
  bytes = p * b;
  const int64_t periodUnits = int64_t{c.periodMs} * 10000;

  if (c.delivered && c.stagedFrames >= p) {
    // The period handed out last time is done with.
    std::memmove(c.staging.data(), c.staging.data() + size_t{p} * b, size_t{c.stagedFrames - p} * b);
    c.stagedFrames -= p;
    c.delivered = false;
    // One packet can hold several periods. The next one is then handed out without asking the
    // device, stamped one period after the last.
    if (c.stagedFrames >= p) {
      c.lastPosition = c.framesDelivered;
      c.framesDelivered += p;
      c.lastTime += periodUnits;
      time100ns = c.lastTime;
      c.delivered = true;
      return true;
    }
  }

  uint32_t available = 0;
  int result = stream_->Available(available);
  if (result != 0) {
    Broken(result);
    // Drops the whole capture state, so later calls return false until Record_Prepare succeeds
    // again.
    ClearCapture();
    return false;
  }
  if (available == 0) return false;
  // Fewer than p frames are staged here, and the buffer holds a period plus a packet, so a whole
  // packet fits behind them.
  const uint32_t room = static_cast<uint32_t>(c.staging.size() / b) - c.stagedFrames;
  SCapturePacket packet;
  uint8_t* target = c.staging.data() + size_t{c.stagedFrames} * b;
  result = stream_->Read(target, std::min({available, c.packetFrames, room}), packet);
  if (result != 0) {
    Broken(result);
    ClearCapture();
    return false;
  }
  if (packet.frames == 0) return false;
  if (packet.overrun) captureOverruns_.fetch_add(1);
  ApplyGain(c.format, target, packet.frames, CAudioSessions::Gain(key_));
  if (!c.baseKnown) {
    c.basePosition = packet.devicePosition;
    c.baseKnown = true;
  }
  // Counts from the first packet's position, so d and framesDelivered share the same zero.
  const uint64_t d = packet.devicePosition - c.basePosition;
  c.stagedFrames += packet.frames;
  if (c.stagedFrames < p) return false;

  // The period starts (d - delivered) frames before the packet's first frame.
  int64_t stamp;
  // At 16000 Hz with 320-frame periods and 160-frame packets, the second packet completes the
  // period with d = 160 and nothing delivered, so the stamp is its time less 100000 units (10 ms).
  // A packet without a usable time continues from the last stamp.
  if (packet.timeError)
    stamp = c.lastTime + periodUnits;
  else
    stamp = packet.time100ns - static_cast<int64_t>(d - c.framesDelivered) * kUnitsPerSecond / c.format.rate;
  if (!c.reference.known && d > kReferenceAfterSeconds * c.format.rate)
    c.reference = {true, c.framesDelivered, stamp};
  c.lastPosition = c.framesDelivered;
  c.framesDelivered += p;
  c.lastTime = stamp;
  c.haveTime = true;
  c.delivered = true;
  time100ns = stamp;
  return true;
}

bool CWmAudioDevice::WaitForRecord(uint32_t timeoutMs) {
  if (!capture_.prepared) return false;
  // A period already handed out stays staged until the next ReadRecord, so it doesn't count: with
  // 400 frames staged and 320 delivered, 80 are new and the wait is for 240 more.
  const uint32_t staged = capture_.delivered ? capture_.stagedFrames - capture_.periodFrames : capture_.stagedFrames;
  if (staged >= capture_.periodFrames) return true;
  const int result = stream_->Wait(capture_.periodFrames - staged, timeoutMs);
  Broken(result);
  return result > 0;
}

void CWmAudioDevice::InterruptRecordWait() {
  if (stream_) stream_->Interrupt();
}

bool CWmAudioDevice::GetRecordRate(double& measured, uint32_t& nominal) const {
  if (!capture_.prepared || !capture_.haveTime) return false;
  const int64_t span = capture_.lastTime - capture_.reference.time;
  // Returns true even while nothing can be measured, with 0 as the rate. Later, 576120 frames over
  // 12 s give 48010 Hz against a nominal 48000.
  measured = capture_.reference.known && span > kRateSpan
                 ? static_cast<double>(capture_.lastPosition - capture_.reference.position) * kUnitsPerSecond /
                       static_cast<double>(span)
                 : 0.0;
  nominal = capture_.format.rate;
  return true;
}

}  // namespace Zorv::Audio
