/*
 * Converts one conference channel's audio between its codec and the conference rate, in both
 * directions. Incoming payloads enter the jitter buffer through WriteFrame; DecodeFrame and Write
 * turn them into samples in the speaker buffer. ReadForMix takes them out and files them by
 * position, so that GetPlayedFrame can return what was played there. Outgoing mixes are
 * down-sampled where the rates differ and encoded behind a reserved space in the packet.
 */
#include "audio/conference/ConferenceStreams.h"

#include <cstring>

#include "framework/trace/VoiceEngineTrace.h"
#include "voice/types/VocoderTypes.h"

namespace Zorv::Audio {

namespace {

// The conference streams' jitter buffers start playing this early.
constexpr int kStreamStartDelayMs = 20;
constexpr int kSpeakerFrameMs = 20;
constexpr int kSpeakerMarginMs = 20;
constexpr int kSpeakerExtraMs = 160;

}  // namespace

// Returns 0 for an unknown type or one without a fixed payload length, and WriteFrame then accepts
// any length. Types below 1 are turned away before the cast, which would make -1 a huge number.
int RequiredPayloadLength(int vocoderType) {
  const Voice::SVocoderTypeInfo* info =
      vocoderType > 0 ? Voice::FindVocoderType(static_cast<uint32_t>(vocoderType)) : nullptr;
  return info != nullptr && info->payloadFixed ? static_cast<int>(info->payloadBytes) : 0;
}

CConferenceInputStream::~CConferenceInputStream() { Stop(); }

// Stop does nothing while initialised_ is false, so a step that fails has to undo the codec and
// the speaker buffer here. The jitter buffer comes last, as it is handed this object and the parts
// it relies on must be ready.
bool CConferenceInputStream::Init(void*, int codecType, int conferenceRate, int speakerBufferMs, int reserve) {
  Stop();
  const int codecRate = VocoderTypeToSampleRate(static_cast<uint32_t>(codecType));
  if (codecRate <= 0 || conferenceRate <= 0) {
    VoiceEngineTrace("CConferenceInputStream::Init - Can not init codec, probably not enough memory");
    return false;
  }
  codecType_ = codecType;
  rate_ = conferenceRate;
  // Frames are 20 ms: 16000 Hz gives 320 samples and 640 bytes.
  const int frameSamples = conferenceRate * 20 / 1000;
  frameBytes_ = 2 * frameSamples;
  upsample_ = codecRate != conferenceRate;
  if (upsample_) {
    if (!upsampler_.Start(codecRate, conferenceRate)) {
      VoiceEngineTrace("CConferenceInputStream::Init - Can not init resampler, probably not enough memory");
      return false;
    }
    upsampled_.assign(static_cast<size_t>(upsampler_.MaxTargetCount(codecRate * 20 / 1000)) + frameSamples, 0);
  }
  // The factor 40 is 20 ms times two bytes per sample, so 8000 Hz gives 320 bytes.
  if (!vocoder_.Init(static_cast<uint32_t>(codecType), codecRate * 40 / 1000, false)) {
    VoiceEngineTrace("CConferenceInputStream::Init - Can not init codec, probably not enough memory");
    return false;
  }
  if (!buffer_.Init(nullptr, nullptr, conferenceRate, speakerBufferMs, kSpeakerFrameMs, kSpeakerMarginMs,
                    kSpeakerExtraMs)) {
    vocoder_.Stop();
    VoiceEngineTrace("CConferenceInputStream::Init - Can not init speaker");
    return false;
  }
  // The history of played samples covers the same time as the speaker buffer: 3000 ms at 16000 Hz
  // take 96000 bytes.
  played_.Init(static_cast<uint32_t>(conferenceRate) * 2 * static_cast<uint32_t>(speakerBufferMs) / 1000);
  written_ = false;
  bytesIn_ = 0;
  bytesRead_ = 0;
  playedEnd_ = 0;
  if (!jitter_.Init(this, 0, conferenceRate, 16, frameBytes_, kStreamStartDelayMs, reserve, this)) {
    buffer_.Exit();
    vocoder_.Stop();
    VoiceEngineTrace("CConferenceInputStream::Init - Can not init jitterbuffer, probably not enough memory");
    return false;
  }
  initialised_ = true;
  return true;
}

// The flag is cleared first, so a second call returns at once. The jitter buffer is cancelled
// before codecLock_ is taken: cancelling waits for its thread, which may itself need that lock in
// DecodeFrame.
void CConferenceInputStream::Stop() {
  if (!initialised_) return;
  initialised_ = false;
  jitter_.Cancel();
  buffer_.Exit();
  std::lock_guard lock(codecLock_);
  vocoder_.Stop();
}

void CConferenceInputStream::WriteFrame(const uint8_t* payload, int bytes, uint16_t sequence) {
  if (!initialised_) return;
  const int required = RequiredPayloadLength(codecType_);
  if (required && bytes != required) {
    VoiceEngineTrace("CConferenceInputStream::WriteFrame - Invalid datasize [%d] received ignored, %d bytes expected",
                     bytes, required);
    return;
  }
  jitter_.WriteFrame(payload, bytes, sequence);
}

// The lock keeps DecodeFrame away from the codec between Stop and Init. The resampler stays as
// Init set it, so the new type must have the sample rate of the old one.
void CConferenceInputStream::ChangeCodec(int codecType) {
  const int codecRate = VocoderTypeToSampleRate(static_cast<uint32_t>(codecType));
  std::lock_guard lock(codecLock_);
  vocoder_.Stop();
  vocoder_.Init(static_cast<uint32_t>(codecType), codecRate * 40 / 1000, false);
  codecType_ = codecType;
}

void CConferenceInputStream::GetStatistics(uint32_t record[14]) {
  std::memset(record, 0, 14 * sizeof(uint32_t));
  if (!initialised_) return;
  uint32_t jitter = 0, jitter2 = 0, late = 0, expansions = 0, compressions = 0, decisions = 0, received = 0;
  uint32_t concealed = 0, silence = 0;
  uint64_t bytes = 0, rate = 0;
  int level = -1;
  jitter_.GetStatistics(jitter, jitter2, late, expansions, compressions, decisions, received, bytes, concealed, rate,
                        silence, level);
  record[0] = static_cast<uint32_t>(jitter_.BytesToMs(GetPendingBytes()));
  record[1] = jitter;
  record[2] = jitter2;
  record[3] = late;
  record[4] = expansions;
  record[5] = compressions;
  record[6] = decisions;
  record[7] = received;
  record[8] = static_cast<uint32_t>(bytes);
  // The 64-bit byte count fills two words, low half first: 0x100000005 is stored as 5 and then 1.
  record[9] = static_cast<uint32_t>(bytes >> 32);
  record[10] = concealed;
  record[11] = static_cast<uint32_t>(rate);
  record[12] = silence;
  record[13] = static_cast<uint32_t>(level);
}

// outputBytes comes in as the room in output and leaves as the number of bytes produced. When the
// rates differ, output first holds the samples at the codec's rate and is then overwritten with
// the up-sampled ones, cut to that room.
int CConferenceInputStream::DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                                        uint16_t) {
  std::lock_guard lock(codecLock_);
  auto* pcm = reinterpret_cast<int16_t*>(output);
  int32_t produced = 0;
  vocoder_.Decode(payload, payloadBytes, pcm, produced);
  if (upsample_ && produced > 0) {
    int count = 0;
    upsampler_.Resample(pcm, produced / 2, upsampled_.data(), &count);
    const int capacity = outputBytes;
    produced = std::min(count * 2, capacity);
    std::memcpy(output, upsampled_.data(), static_cast<size_t>(produced));
  }
  outputBytes = produced;
  return 0;
}

int CConferenceInputStream::GetPendingBytes() {
  if (!initialised_) return 0;
  // The difference is taken modulo 2^32, so it stays right when a counter wraps: 10 written and
  // 0xFFFFFFFA read leave 16 bytes pending.
  return static_cast<int>(buffer_.GetBytesWritten() - static_cast<uint32_t>(buffer_.GetBytesRead()));
}

void CConferenceInputStream::Write(const int16_t* pcm, uint32_t bytes) {
  buffer_.WriteFrame(pcm, bytes);
  bytesIn_ += bytes;
  // Until the first frame sets this flag, ReadForMix returns false and the mixer adds nothing for
  // this stream.
  written_ = true;
}

bool CConferenceInputStream::ReadForMix(int16_t* out, uint32_t bytes, uint64_t position) {
  if (!initialised_ || !written_) return false;
  auto* data = reinterpret_cast<uint8_t*>(out);
  if (!buffer_.ReadFrame(data, bytes, true)) return false;
  bytesRead_ += bytes;
  // Only samples that were really read are filed, under the speaker's position, so that the
  // microphone side can later fetch what was heard at that moment.
  played_.AppendAt(position, out, bytes);
  return true;
}

void CConferenceInputStream::GetPlayedFrame(uint32_t position, int16_t* out, uint32_t bytes) {
  played_.Read(position, out, bytes);
}

CConferenceOutputStream::~CConferenceOutputStream() { Stop(); }

bool CConferenceOutputStream::Init(void* pipeline, void* conference, Voice::TConferenceFrameCallback callback,
                                   int codecType, int memberId, int conferenceRate, int reserve) {
  Stop();
  pipeline_ = pipeline;
  conference_ = conference;
  callback_ = callback;
  memberId_ = memberId;
  reserve_ = reserve;
  mixSamples_ = conferenceRate * 20 / 1000;
  const int codecRate = VocoderTypeToSampleRate(static_cast<uint32_t>(codecType));
  if (codecRate <= 0) {
    VoiceEngineTrace("CConferenceOutputStream::Init - Could not init codec, probably not enough memory");
    return false;
  }
  // 20 ms of 16-bit samples at the codec's rate: 320 bytes at 8000 Hz. With a reserve of 18 the
  // packet then holds 338 bytes.
  codecBytes_ = codecRate * 20 / 1000 * 2;
  packet_.assign(static_cast<size_t>(reserve + codecBytes_), 0);
  downsample_ = conferenceRate != codecRate;
  if (downsample_) {
    if (!downsampler_.Start(conferenceRate, codecRate)) {
      VoiceEngineTrace("CConferenceOutputStream::Init - Could not init resampler, probably not enough memory");
      return false;
    }
    // One buffer with two parts: the copy of the mix first, the down-sampled result behind it,
    // starting at sample 320 for a 16000 Hz conference.
    scratch_.assign(static_cast<size_t>(mixSamples_ + downsampler_.MaxTargetCount(mixSamples_)), 0);
  }
  if (!vocoder_.Init(static_cast<uint32_t>(codecType), codecBytes_, false)) {
    VoiceEngineTrace("CConferenceOutputStream::Init - Could not init codec, probably not enough memory");
    return false;
  }
  initialised_ = true;
  return true;
}

void CConferenceOutputStream::Stop() {
  if (!initialised_) return;
  initialised_ = false;
  vocoder_.Stop();
}

// There is no lock here because the mixer calls both this and Encode under its own. The
// down-sampler and the packet size are kept, so the sample rate must stay the same.
void CConferenceOutputStream::ChangeCodec(int codecType) {
  const int codecRate = VocoderTypeToSampleRate(static_cast<uint32_t>(codecType));
  vocoder_.Stop();
  vocoder_.Init(static_cast<uint32_t>(codecType), codecRate * 40 / 1000, false);
}

// The packet points into this stream's buffer and holds until the next call. Its length counts the
// reserved bytes in front, which are not written here.
bool CConferenceOutputStream::Encode(const int16_t* mix, uint8_t*& packet, int& length) {
  if (!initialised_) return false;
  const int16_t* pcm = mix;
  int pcmBytes = mixSamples_ * 2;
  if (downsample_) {
    // The down-sampler filters its source in place: the mix stays as it is.
    int16_t* source = scratch_.data();
    int16_t* target = scratch_.data() + mixSamples_;
    std::memcpy(source, mix, static_cast<size_t>(mixSamples_) * 2);
    int count = 0;
    downsampler_.Resample(source, mixSamples_, target, &count);
    pcm = target;
    pcmBytes = count * 2;
  }
  // Goes in as the room for the payload and comes back as its length; zero or less means there is
  // nothing to send.
  int32_t payload = codecBytes_;
  vocoder_.Encode(pcm, pcmBytes, packet_.data() + reserve_, payload);
  if (payload <= 0) return false;
  packet = packet_.data();
  length = reserve_ + payload;
  return true;
}

// Encodes and sends in one step on the calling thread. The mixer calls Encode itself instead, so
// that it can send after releasing its lock.
void CConferenceOutputStream::WriteFrame(const int16_t* mix) {
  uint8_t* packet = nullptr;
  int length = 0;
  if (Encode(mix, packet, length) && callback_) callback_(pipeline_, conference_, memberId_, packet, length);
}

}  // namespace Zorv::Audio
