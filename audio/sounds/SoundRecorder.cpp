/*
 * Captures sound into one growing memory block through a wave-in device that is kept supplied with
 * two buffers. Public calls hold lock_ while they move state_ between closed, open and recording;
 * the device's messages arrive in DeviceCallback, which appends a finished buffer and queues it
 * again. stoppedEvent_ is the gate between the two sides: while it is set, returned buffers are
 * neither appended nor requeued. closedEvent_ lets a close wait for the device's close message.
 * Open has to succeed before Start, and GetRecording answers after Stop.
 */
#include "audio/sounds/SoundRecorder.h"

#include <cstring>
#include <new>

#include "audio/sounds/SoundPlayer.h"
#include "framework/trace/Trace.h"

namespace Zorv::Audio {

// If the allocation fails, capacity_ becomes 0 and Append tries again with the first buffer.
// recording_ is declared before capacity_, so it is already set when it is tested here.
CSoundRecorder::CSoundRecorder()
    : recording_(new (std::nothrow) uint8_t[kInitialRecordingBytes]),
      capacity_(recording_ ? kInitialRecordingBytes : 0) {}

CSoundRecorder::~CSoundRecorder() { Close(); }

bool CSoundRecorder::Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate,
                          uint32_t bitsPerSample, uint32_t* errorCode, std::string* errorText) {
  std::lock_guard lock(lock_);
  // The greeting page opens again before every recording: the same device
  // stays open, in the format it was opened with.
  if (state_ != kClosed && deviceId == deviceId_ && deviceName == deviceName_) return true;
  StopLocked();
  CloseDevice();
  state_ = kClosed;
  deviceId_ = deviceId;
  deviceName_ = deviceName;
  headers_[0] = SWaveHeader{};
  // A signal left over here would let the next CloseDevice return before its own device's close
  // message.
  closedEvent_.Reset();
  return PrivateOpen(deviceId, stereo, sampleRate, bitsPerSample, errorCode, errorText);
}

bool CSoundRecorder::PrivateOpen(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
                                 uint32_t* errorCode, std::string* errorText) {
  SPcmFormat format;
  const uint32_t result = PcmDeviceFormat(stereo, sampleRate, bitsPerSample, format)
                              ? device_.Open(deviceId, format, &CSoundRecorder::DeviceCallback, this)
                              : kWaveBadFormat;
  if (result != kWaveOk) {
    state_ = kClosed;
    if (errorText) *errorText = WaveErrorText(result).substr(0, 1024);
    if (errorCode) *errorCode = result;
    return false;
  }
  state_ = kOpen;
  return true;
}

bool CSoundRecorder::IsOpen() {
  std::lock_guard lock(lock_);
  return state_ == kOpen || state_ == kRecording;
}

bool CSoundRecorder::IsRecording() {
  std::lock_guard lock(lock_);
  return state_ == kRecording;
}

bool CSoundRecorder::Start(std::string& errorText) {
  std::lock_guard lock(lock_);
  StopLocked();
  return PrivateStart(errorText);
}

bool CSoundRecorder::PrivateStart(std::string& errorText) {
  if (state_ != kOpen) {
    errorText += "Device not open for recording";
    return false;
  }
  // Buffers of an earlier recording come back (and are dropped) first.
  stoppedEvent_.Set();
  device_.Reset();
  // Has to come before the loop that overwrites the headers, because the prepared flag is lost
  // with them.
  for (SWaveHeader& header : headers_)
    if (header.flags & kWaveHeaderPrepared) device_.Unprepare(&header);
  recorded_ = 0;
  recordingTruncated_ = false;
  // Cleared before a buffer is queued, so that the first one to come back is already appended.
  stoppedEvent_.Reset();
  for (size_t i = 0; i < headers_.size(); ++i) {
    buffers_[i].fill(0);
    headers_[i] = SWaveHeader{};
    headers_[i].data = buffers_[i].data();
    headers_[i].bufferLength = kBufferBytes;
    headers_[i].loops = 1;
    uint32_t result = device_.Prepare(&headers_[i]);
    if (result == kWaveOk) result = device_.AddBuffer(&headers_[i]);
    // When the second buffer fails, the first is already queued: with the event set, Reset gets it
    // back without appending it. state_ stays kOpen, so Start can be tried again.
    if (result != kWaveOk) {
      stoppedEvent_.Set();
      device_.Reset();
      errorText = WaveErrorText(result);
      return false;
    }
  }
  if (const uint32_t result = device_.Start(); result != kWaveOk) {
    stoppedEvent_.Set();
    device_.Reset();
    errorText = WaveErrorText(result);
    return false;
  }
  state_ = kRecording;
  return true;
}

void CSoundRecorder::Stop() {
  std::lock_guard lock(lock_);
  StopLocked();
}

// The caller holds lock_. Outside a recording this does nothing, so Start, Open and Close call it
// without checking the state.
void CSoundRecorder::StopLocked() {
  if (state_ != kRecording) return;
  // The device hands back the buffer it was filling, which is still
  // appended; only then does the callback stop taking buffers.
  device_.Stop();
  stoppedEvent_.Set();
  state_ = kOpen;
}

void CSoundRecorder::Close() {
  std::lock_guard lock(lock_);
  StopLocked();
  CloseDevice();
  state_ = kClosed;
  deviceId_ = -1;
}

void CSoundRecorder::CloseDevice() {
  if (!device_.IsOpen()) return;
  stoppedEvent_.Set();
  device_.Reset();
  for (SWaveHeader& header : headers_)
    if (header.flags & kWaveHeaderPrepared) device_.Unprepare(&header);
  // Waiting with lock_ held cannot deadlock, since the callback takes no lock. After a refused
  // close there is no wait, as it could block for good.
  if (device_.Close() == kWaveOk) closedEvent_.Wait();
}

bool CSoundRecorder::GetRecording(const uint8_t*& data, uint32_t& length) {
  std::lock_guard lock(lock_);
  if (state_ == kRecording || recorded_ == 0) return false;
  data = recording_.get();
  length = recorded_;
  return true;
}

uint32_t CSoundRecorder::GetRecordingCapacity() {
  std::lock_guard lock(lock_);
  return capacity_;
}

void CSoundRecorder::Append(const SWaveHeader& header) {
  const uint32_t bytes = header.bytesRecorded;
  while (!recordingTruncated_ && capacity_ - recorded_ < bytes) {
    // With 32768 bytes full after eight buffers, the ninth leads to 65536. The product is 64 bits
    // wide because doubling 2147483648 would wrap to 0 in 32 bits; here it counts as a failed
    // allocation.
    const uint64_t grown = uint64_t{capacity_ ? capacity_ : kInitialRecordingBytes} * 2;
    uint8_t* block = grown <= 0xFFFFFFFFu ? new (std::nothrow) uint8_t[grown] : nullptr;
    if (!block) {
      // Out of memory: the recording keeps what it has and takes no more.
      recordingTruncated_ = true;
      ZORV_TRACE("CSoundRecorder - the recording cannot grow beyond %u bytes", capacity_);
      break;
    }
    if (recorded_) std::memcpy(block, recording_.get(), recorded_);
    recording_.reset(block);
    capacity_ = static_cast<uint32_t>(grown);
  }
  // A buffer that does not fit is dropped whole, not cut to the room that is left.
  if (!recordingTruncated_) {
    std::memcpy(recording_.get() + recorded_, header.data, bytes);
    recorded_ += bytes;
  }
}

void CSoundRecorder::DeviceCallback(void* instance, EWaveMessage message, SWaveHeader* header) {
  auto* self = static_cast<CSoundRecorder*>(instance);
  switch (message) {
    case EWaveMessage::Close:
      self->closedEvent_.Set();
      break;
    case EWaveMessage::Done:
      if (self->stoppedEvent_.IsSet()) break;  // not queued again
      self->Append(*header);
      std::memset(header->data, 0, kBufferBytes);
      header->bytesRecorded = 0;
      self->device_.Prepare(header);
      self->device_.AddBuffer(header);
      break;
    case EWaveMessage::Open:
      break;
  }
}

}  // namespace Zorv::Audio
