// The decoder part of the vocoder and its codec classes.
#include <algorithm>
#include <cstring>
#include <new>

#include "framework/trace/Trace.h"
#include "voice/G711.h"
#include "voice/Vocoder_base.h"

namespace {

// G.726 rate codes of types 2 (32 kbit/s) and 3 (16 kbit/s).
constexpr int kType2RateCode = CG726Codec::kRateCode32;
constexpr int kType3RateCode = CG726Codec::kRateCode16;

#define VOCODER_DECODE_TRACE(name)                            \
  ZORV_TRACE("%s", "CVocoder_base::CPacketDecode::" name); \
  ZORV_TRACE_SCOPE()

}  // namespace

using CPacketDecode = CVocoder_base::CPacketDecode;

// ---------------------------------------------------------------- the part

bool CPacketDecode::Init(uint32_t type, int32_t frameBytes, bool concealment) {
  VOCODER_DECODE_TRACE("Init");
  if (initialised_) Stop();
  type_ = type;
  frameBytes_ = frameBytes;
  concealment_ = concealment;
  bool started = false;
  switch (type) {
    case 1: started = alaw_.Init(frameBytes); break;
    case 2: started = g726_.Init(frameBytes, kType2RateCode); break;
    case 3: started = g726_.Init(frameBytes, kType3RateCode); break;
    case 4: started = mulaw_.Init(frameBytes); break;
    case 5: case 18: started = ilbc_.Init(frameBytes); break;
    case 6: started = speexSmall_.Init(); break;
    case 7: started = speexBroad_.Init(); break;
    case 9: case 11: case 12: started = true; break;
    case 10: started = fastAdpcm_.Init(frameBytes); break;
    case 16: started = g729a_.Init(); break;
    case 22: started = silk8khz_.Init(); break;
    case 23: started = silk12khz_.Init(); break;
    case 24: started = silk16khz_.Init(); break;
    default: break;
  }
  initialised_ = started;
  return started;
}

void CPacketDecode::Stop() {
  VOCODER_DECODE_TRACE("Stop");
  if (!initialised_) return;
  initialised_ = false;
  StopCurrent();
}

void CPacketDecode::StopCurrent() {
  switch (type_) {
    case 1: alaw_.Stop(); break;
    case 2: case 3: g726_.Stop(); break;
    case 4: mulaw_.Stop(); break;
    case 5: case 18: ilbc_.Stop(); break;
    case 6: speexSmall_.Stop(); break;
    case 7: speexBroad_.Stop(); break;
    case 10: fastAdpcm_.Stop(); break;
    case 16: g729a_.Stop(); break;
    case 22: silk8khz_.Stop(); break;
    case 23: silk12khz_.Stop(); break;
    case 24: silk16khz_.Stop(); break;
    default: break;
  }
}

void CPacketDecode::Silence(int16_t* pcm, int32_t& pcmBytes) const {
  const int32_t bytes = std::max(frameBytes_, 0) & ~1;
  std::memset(pcm, 0, static_cast<size_t>(bytes));
  pcmBytes = bytes;
}

bool CPacketDecode::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!initialised_) return false;
  if (n < 0 || (n > 0 && payload == nullptr)) {
    Silence(pcm, pcmBytes);
    return false;
  }
  bool decoded = false;
  switch (type_) {
    case 1: return alaw_.Decode(payload, n, pcm, pcmBytes);
    case 4: return mulaw_.Decode(payload, n, pcm, pcmBytes);
    case 9: case 11: case 12:
      if (n > 0) std::memcpy(pcm, payload, static_cast<size_t>(n));
      pcmBytes = n;
      return true;
    case 2: case 3: decoded = g726_.Decode(payload, n, pcm, pcmBytes); break;
    case 10: decoded = fastAdpcm_.Decode(payload, n, pcm, pcmBytes); break;
    case 16: decoded = g729a_.Decode(payload, n, pcm, pcmBytes); break;
    case 5: case 18: return ilbc_.Decode(payload, n, pcm, pcmBytes);
    case 6: decoded = speexSmall_.Decode(payload, n, pcm, pcmBytes); break;
    case 7: decoded = speexBroad_.Decode(payload, n, pcm, pcmBytes); break;
    default: break;
  }
  if (!decoded) Silence(pcm, pcmBytes);
  return decoded;
}

bool CPacketDecode::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!initialised_ || !concealment_) return false;
  switch (type_) {
    case 5: case 18: return ilbc_.DecodeLost(pcm, pcmBytes);
    case 6: return speexSmall_.DecodeLost(pcm, pcmBytes);
    case 7: return speexBroad_.DecodeLost(pcm, pcmBytes);
    default: return false;
  }
}

// ------------------------------------------------------------------ G.711

bool CPacketDecode::C8khzAlaw::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("C8khzAlaw::Init");
  Stop();
  if (frameBytes <= 0) return false;
  samples_.reset(new (std::nothrow) int16_t[frameBytes / 2 + 1]);
  frameBytes_ = frameBytes;
  return samples_ != nullptr;
}

void CPacketDecode::C8khzAlaw::Stop() {
  VOCODER_DECODE_TRACE("C8khzAlaw::Stop");
  samples_.reset();
}

bool CPacketDecode::C8khzAlaw::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!samples_ || n > frameBytes_ / 2) return true;  // longer than a frame: nothing to play
  G711::DecodeAlaw(payload, static_cast<size_t>(n), samples_.get());
  std::copy(samples_.get(), samples_.get() + n, pcm);
  pcmBytes = 2 * n;
  return true;
}

bool CPacketDecode::C8khzMulaw::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("C8khzMulaw::Init");
  Stop();
  if (frameBytes <= 0) return false;
  samples_.reset(new (std::nothrow) int16_t[frameBytes / 2 + 1]);
  frameBytes_ = frameBytes;
  return samples_ != nullptr;
}

void CPacketDecode::C8khzMulaw::Stop() {
  VOCODER_DECODE_TRACE("C8khzMulaw::Stop");
  samples_.reset();
}

bool CPacketDecode::C8khzMulaw::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!samples_ || n > frameBytes_ / 2) return true;
  G711::DecodeUlaw(payload, static_cast<size_t>(n), samples_.get());
  std::copy(samples_.get(), samples_.get() + n, pcm);
  pcmBytes = 2 * n;
  return true;
}

// ------------------------------------------------------------------- iLBC

bool CPacketDecode::CiLBC::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("CiLBC::Init");
  Stop();
  int mode = 0;
  if (frameBytes == 320) mode = 20;
  if (frameBytes == 480) mode = 30;
  if (mode == 0) return false;
  samples_.reset(new (std::nothrow) float[Ilbc::kBlockMax]);
  if (!samples_) return false;
  Ilbc::initDecode(&decoder_, mode, 1);
  frameBytes_ = frameBytes;
  return true;
}

void CPacketDecode::CiLBC::Stop() {
  VOCODER_DECODE_TRACE("CiLBC::Stop");
  samples_.reset();
}

bool CPacketDecode::CiLBC::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!samples_) return false;
  // One frame from the start of the payload; a shorter payload would be
  // read past its end, so it counts as lost.
  const int mode = n >= decoder_.no_of_bytes ? 1 : 0;
  Ilbc::iLBC_decode(samples_.get(), mode == 1 ? payload : nullptr, &decoder_, mode);
  for (int i = 0; i < decoder_.blockl; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * decoder_.blockl;
  return true;
}

bool CPacketDecode::CiLBC::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!samples_) return false;
  Ilbc::iLBC_decode(samples_.get(), nullptr, &decoder_, 0);
  for (int i = 0; i < decoder_.blockl; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * decoder_.blockl;
  return true;
}

// ------------------------------------------------------------------ Speex

bool CPacketDecode::CSpeex::Init() {
  ZORV_TRACE("CVocoder_base::CPacketDecode::%s::Init", name_);
  ZORV_TRACE_SCOPE();
  Stop();
  const int32_t samples = rate_ == 8000 ? 160 : 320;
  samples_.reset(new (std::nothrow) float[samples]);
  if (!samples_) return false;
  // The decoder keeps a pointer to its mode: it lives in this object.
  mode_ = libraryMode_;
  state_ = speex_decoder_init(&mode_);
  if (state_ == nullptr) {
    samples_.reset();
    return false;
  }
  int enhancement = 1;
  speex_decoder_ctl(state_, SPEEX_SET_ENH, &enhancement);
  speex_bits_init(&bits_);
  int rate = rate_;
  speex_decoder_ctl(state_, SPEEX_SET_SAMPLING_RATE, &rate);
  int frameSize = 0;
  speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize);
  if (frameSize <= 0 || frameSize > samples) {
    speex_decoder_destroy(state_);
    speex_bits_destroy(&bits_);
    state_ = nullptr;
    samples_.reset();
    return false;
  }
  frameSize_ = frameSize;
  running_ = true;
  return true;
}

void CPacketDecode::CSpeex::Stop() {
  ZORV_TRACE("CVocoder_base::CPacketDecode::%s::Stop", name_);
  ZORV_TRACE_SCOPE();
  if (!running_) return;
  running_ = false;
  speex_decoder_destroy(state_);
  speex_bits_destroy(&bits_);
  state_ = nullptr;
  samples_.reset();
}

bool CPacketDecode::CSpeex::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!running_) return false;
  const int32_t length = maxPayload_ > 0 ? std::min(n, maxPayload_) : n;
  speex_bits_read_from(&bits_, reinterpret_cast<const char*>(payload), length);
  if (speex_decode(state_, &bits_, samples_.get()) != 0) return false;  // no frame, or a corrupt one
  for (int32_t i = 0; i < frameSize_; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * frameSize_;
  return true;
}

bool CPacketDecode::CSpeex::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!running_) return false;
  speex_decode(state_, nullptr, samples_.get());
  for (int32_t i = 0; i < frameSize_; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * frameSize_;
  return true;
}

// ---------------------------------------------------- G.726 and IMA ADPCM

bool CPacketDecode::CG726::Init(int32_t frameBytes, int rateCode) {
  VOCODER_DECODE_TRACE("CG726::Init");
  Stop();
  running_ = codec_.Init(CG726Codec::kLawLinear, rateCode, frameBytes);
  return running_;
}

void CPacketDecode::CG726::Stop() {
  VOCODER_DECODE_TRACE("CG726::Stop");
  running_ = false;
  codec_.Release();
}

bool CPacketDecode::CG726::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  return running_ && codec_.Decode(payload, n, pcm, pcmBytes);
}

bool CPacketDecode::CFastAdpcm::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("CFastAdpcm::Init");
  Stop();
  running_ = codec_.Init(CImaAdpcmCodec::kLawLinear, frameBytes);
  return running_;
}

void CPacketDecode::CFastAdpcm::Stop() {
  VOCODER_DECODE_TRACE("CFastAdpcm::Stop");
  running_ = false;
  codec_.Release();
}

bool CPacketDecode::CFastAdpcm::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  return running_ && codec_.Decode(payload, n, pcm, pcmBytes);
}

// ------------------------------------------------------------------ G.729A

bool CPacketDecode::CG729A::Init() {
  VOCODER_DECODE_TRACE("CG729A::Init");
  Stop();
  auto decoder = std::unique_ptr<CG729Decoder>(
      new (std::nothrow) CG729Decoder(CG729Decoder::kFormatLinear, 1 /* Annex A */));
  if (!decoder || !decoder->Open()) {
    ZORV_TRACE("%s", "CVocoder_base::CPacketDecode::CG729A::Init - codec not available in this build");
    return false;
  }
  decoder_ = std::move(decoder);
  return true;
}

void CPacketDecode::CG729A::Stop() {
  VOCODER_DECODE_TRACE("CG729A::Stop");
  decoder_.reset();
}

bool CPacketDecode::CG729A::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!decoder_ || n > 0xFFFF) return false;
  uint16_t count = 0;
  const bool decoded = decoder_->Decode(payload, static_cast<uint16_t>(n), pcm, count);
  pcmBytes = 2 * count;
  return decoded;
}
