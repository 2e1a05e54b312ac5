// The decoder part of the vocoder and its codec classes.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "framework/trace/Trace.h"
#include "voice/G711.h"
#include "voice/Vocoder_base.h"

namespace {

// Turns received payloads into 16-bit PCM through one running decoder at a time.
// CPacketDecode::Init stops the previous decoder, picks one by type and keeps it in current_ only
// if its own Init succeeds; Decode and DecodeLost forward to it, and with current_ null both
// return false with zero bytes. A codec reports its output length in pcmBytes. When its Decode
// returns false, the outer Decode overwrites the output with a frame of silence, while a false
// from DecodeLost reaches the caller as it is.
#define VOCODER_DECODE_TRACE(name)                            \
  ZORV_TRACE("%s", "CVocoder_base::CPacketDecode::" name); \
  ZORV_TRACE_SCOPE()

}  // namespace

using CPacketDecode = CVocoder_base::CPacketDecode;

// ---------------------------------------------------------------- the part

bool CPacketDecode::Init(uint32_t type, int32_t frameBytes, bool concealment) {
  VOCODER_DECODE_TRACE("Init");
  Stop();
  frameBytes_ = frameBytes;
  concealment_ = concealment;
  IDecoder* decoder = CVocoder_base::InstanceOf(*this, type);
  // A decoder that fails to start is not kept: current_ stays null after the Stop above, so later
  // calls return false instead of reaching a half-built codec.
  if (decoder != nullptr && decoder->Init(frameBytes)) current_ = decoder;
  return current_ != nullptr;
}

void CPacketDecode::Stop() {
  VOCODER_DECODE_TRACE("Stop");
  if (current_ == nullptr) return;
  IDecoder* running = current_;
  // Cleared before the codec is stopped, so a further Stop returns at the check above.
  current_ = nullptr;
  running->Stop();
}

void CPacketDecode::Silence(int16_t* pcm, int32_t& pcmBytes) const {
  // A negative frame size counts as 0, and an odd one is rounded down to whole 16-bit samples: 321
  // becomes 320 bytes.
  const int32_t bytes = std::max(frameBytes_, 0) & ~1;
  std::memset(pcm, 0, static_cast<size_t>(bytes));
  pcmBytes = bytes;
}

bool CPacketDecode::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (current_ == nullptr) return false;
  // An empty payload may come with a null pointer and still goes to the codec; iLBC, for one,
  // answers it with a concealed block.
  if (n < 0 || (n > 0 && payload == nullptr)) {
    Silence(pcm, pcmBytes);
    return false;
  }
  const bool decoded = current_->Decode(payload, n, pcm, pcmBytes);
  // Replaces whatever length the failed codec left in pcmBytes, so the caller still gets a full
  // frame to play.
  if (!decoded) Silence(pcm, pcmBytes);
  return decoded;
}

bool CPacketDecode::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  // With concealment off a lost packet yields no samples at all, not silence.
  if (current_ == nullptr || !concealment_) return false;
  return current_->DecodeLost(pcm, pcmBytes);
}

bool CVocoder_base::CLinear::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  // The payload already is PCM, so its length passes through unchanged; the copy is skipped for an
  // empty one, whose pointer may be null.
  if (n > 0) std::memcpy(pcm, payload, static_cast<size_t>(n));
  pcmBytes = n;
  return true;
}

// ------------------------------------------------------------------ G.711

bool CPacketDecode::CG711::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("CG711::Init");
  Stop();
  if (frameBytes <= 0) return false;
  // One code becomes one 16-bit sample, so a frame of 320 bytes needs 160 entries; the extra one
  // keeps the array non-empty even for a frame of 1 byte.
  samples_.reset(new (std::nothrow) int16_t[frameBytes / 2 + 1]);
  frameBytes_ = frameBytes;
  return samples_ != nullptr;
}

void CPacketDecode::CG711::Stop() {
  VOCODER_DECODE_TRACE("CG711::Stop");
  samples_.reset();
}

bool CPacketDecode::CG711::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  // Returning true with zero bytes keeps the outer Decode from filling in silence. For a 320-byte
  // frame the limit is 160 codes.
  if (!samples_ || n > frameBytes_ / 2) return true;  // longer than a frame: nothing to play
  if (alaw_)
    G711::DecodeAlaw(payload, static_cast<size_t>(n), samples_.get());
  else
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
  // iLBC has just two block lengths: at 8 kHz, 320 bytes are 160 samples or 20 ms, and 480 bytes
  // are 240 samples or 30 ms. Another size fails the set-up.
  if (frameBytes == 320) mode = 20;
  if (frameBytes == 480) mode = 30;
  if (mode == 0) return false;
  samples_.reset(new (std::nothrow) float[Ilbc::kBlockMax]);
  if (!samples_) return false;
  Ilbc::initDecode(&decoder_, mode, 1);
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
  // Mode 0 makes the library conceal a block from its own history without reading a payload. The
  // result is true, so a short packet is concealed even when concealment_ is off.
  Ilbc::iLBC_decode(samples_.get(), mode == 1 ? payload : nullptr, &decoder_, mode);
  for (int i = 0; i < decoder_.blockl; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * decoder_.blockl;
  return true;
}

bool CPacketDecode::CiLBC::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  if (!samples_) return false;
  // Concealment also advances the decoder's state, so call this once for each missing block, in
  // its place in the stream.
  Ilbc::iLBC_decode(samples_.get(), nullptr, &decoder_, 0);
  for (int i = 0; i < decoder_.blockl; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * decoder_.blockl;
  return true;
}

// ------------------------------------------------------------------ Speex

bool CPacketDecode::CSpeex::Init(int32_t /*frameBytes*/) {
  // The name is known only at run time, so the trace macro above, which joins string literals,
  // can't be used here.
  ZORV_TRACE("CVocoder_base::CPacketDecode::%s::Init", name_);
  ZORV_TRACE_SCOPE();
  Stop();
  // Room for 20 ms: 160 samples at 8 kHz, otherwise 320. The library's real frame size is checked
  // against this below.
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
  // speex_decode writes a whole library frame into samples_, so a frame larger than the buffer
  // must be refused. The clean-up is done by hand because Stop does nothing until running_ is set.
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
  // The library state and the bit buffer exist only while running_ is true; this check keeps a
  // repeated Stop from destroying them twice.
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
  // A maxPayload_ of 0 or less means no limit; otherwise the bytes beyond it are ignored.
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
  // A null bit buffer tells the library that the packet is lost, and it extrapolates a frame from
  // its state.
  speex_decode(state_, nullptr, samples_.get());
  for (int32_t i = 0; i < frameSize_; ++i) pcm[i] = FloatToSample(samples_[i]);
  pcmBytes = 2 * frameSize_;
  return true;
}

// ---------------------------------------------------- G.726 and IMA ADPCM

template <class Codec>
bool CPacketDecode::CAdpcm<Codec>::Init(int32_t frameBytes) {
  VOCODER_DECODE_TRACE("CAdpcm::Init");
  Stop();
  // The branch not taken is discarded at compile time, so each codec needs to offer only its own
  // form of Init; G.726 also takes a rate code.
  if constexpr (std::is_same_v<Codec, CG726Codec>)
    running_ = codec_.Init(Codec::kLawLinear, rateCode_, frameBytes);
  else
    running_ = codec_.Init(Codec::kLawLinear, frameBytes);
  return running_;
}

template <class Codec>
void CPacketDecode::CAdpcm<Codec>::Stop() {
  VOCODER_DECODE_TRACE("CAdpcm::Stop");
  running_ = false;
  // Runs even when running_ was already false, so it also covers a codec whose Init failed.
  codec_.Release();
}

// The template's bodies are in this file, so other files can link only against the codecs
// instantiated here; a new one needs its own line.
template class CPacketDecode::CAdpcm<CG726Codec>;
template class CPacketDecode::CAdpcm<CImaAdpcmCodec>;

// ------------------------------------------------------------------ G.729A

bool CPacketDecode::CG729A::Init(int32_t /*frameBytes*/) {
  VOCODER_DECODE_TRACE("CG729A::Init");
  Stop();
  auto decoder = std::unique_ptr<CG729Decoder>(
      new (std::nothrow) CG729Decoder(CG729Decoder::kFormatLinear, 1 /* Annex A */));
  if (!decoder || !decoder->Open()) {
    ZORV_TRACE("%s", "CVocoder_base::CPacketDecode::CG729A::Init - codec not available in this build");
    return false;
  }
  // Stored only once open; on the failure path above the local pointer frees the decoder and
  // decoder_ stays null.
  decoder_ = std::move(decoder);
  return true;
}

void CPacketDecode::CG729A::Stop() {
  VOCODER_DECODE_TRACE("CG729A::Stop");
  decoder_.reset();
}

bool CPacketDecode::CG729A::Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  // The library call takes a 16-bit length: without this limit, 65536 bytes would be passed as 0.
  if (!decoder_ || n > 0xFFFF) return false;
  uint16_t count = 0;
  const bool decoded = decoder_->Decode(payload, static_cast<uint16_t>(n), pcm, count);
  pcmBytes = 2 * count;
  return decoded;
}
