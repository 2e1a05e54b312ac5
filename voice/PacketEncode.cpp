// The encoder part of the vocoder and its codec classes.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "voice/G711.h"
#include "voice/Vocoder_base.h"

using CPacketEncode = CVocoder_base::CPacketEncode;

// Turns 16-bit PCM frames into payloads through one running encoder at a time. Init picks the
// encoder by type and keeps it in current_ only if its own Init succeeds; Encode then forwards
// each frame to it. Encode has no return value, so a payloadBytes of 0 is the sign that there is
// nothing to send, whether no encoder runs, the frame was refused or the codec failed. The codecs
// differ in the lengths they accept: Speex wants exactly the frame size of its Init, iLBC restarts
// for its other block length, and G.711, ADPCM and G.729A refuse only longer frames.
bool CPacketEncode::Init(uint32_t type, int32_t frameBytes) {
  // The running codec is the one of the old type: stop it before the new
  // type replaces it.
  Stop();
  IEncoder* encoder = CVocoder_base::InstanceOf(*this, type);
  if (encoder != nullptr && encoder->Init(frameBytes)) current_ = encoder;
  return current_ != nullptr;
}

void CPacketEncode::Stop() {
  if (current_ == nullptr) return;
  IEncoder* running = current_;
  current_ = nullptr;
  running->Stop();
}

void CPacketEncode::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  // A null pcm is accepted only with a length of 0, so the codecs may read b bytes without
  // checking the pointer themselves.
  if (current_ == nullptr || b < 0 || (b > 0 && pcm == nullptr)) return;
  current_->Encode(pcm, b, payload, payloadBytes);
}

void CVocoder_base::CLinear::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  if (b > 0) std::memcpy(payload, pcm, static_cast<size_t>(b));
  payloadBytes = b;
}

// ------------------------------------------------------------------ G.711

bool CPacketEncode::CG711::Init(int32_t frameBytes) {
  Stop();
  if (frameBytes <= 0) return false;
  // One code per 16-bit sample, so half of this is used: a frame of 320 bytes gives 160 codes.
  codes_.reset(new (std::nothrow) uint8_t[frameBytes]);
  frameBytes_ = frameBytes;
  return codes_ != nullptr;
}

void CPacketEncode::CG711::Stop() { codes_.reset(); }

void CPacketEncode::CG711::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  if (!codes_ || b > frameBytes_) return;
  // An odd last byte is dropped: 321 bytes still give 160 samples.
  const int32_t count = b / 2;
  if (alaw_)
    G711::EncodeAlaw(pcm, static_cast<size_t>(count), codes_.get());
  else
    G711::EncodeUlaw(pcm, static_cast<size_t>(count), codes_.get());
  std::copy(codes_.get(), codes_.get() + count, payload);
  payloadBytes = count;
}

// ------------------------------------------------------------------- iLBC

namespace {
// Maps a frame's length in bytes to the block length in ms; 0 marks a size that iLBC has no mode
// for, and callers must check for it.
int IlbcMode(int32_t frameBytes) { return frameBytes == 320 ? 20 : frameBytes == 480 ? 30 : 0; }
}  // namespace

bool CPacketEncode::CiLBC::Init(int32_t frameBytes) {
  Stop();
  const int mode = IlbcMode(frameBytes);
  if (mode == 0) return false;
  // One float per byte is twice what this frame needs, and Encode relies on that: set up for 320
  // bytes, the buffer has 320 entries, enough for the 240 samples of a later 480-byte frame. With
  // only 160 entries that switch would overflow it.
  samples_.reset(new (std::nothrow) float[frameBytes]);
  if (!samples_) return false;
  Ilbc::initEncode(&encoder_, mode);
  frameBytes_ = frameBytes;
  return true;
}

void CPacketEncode::CiLBC::Stop() { samples_.reset(); }

void CPacketEncode::CiLBC::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  if (!samples_) return;
  if (b != frameBytes_) {
    // The peer's frame length changed: restart in the mode of this frame.
    const int mode = IlbcMode(b);
    // Refused before anything changes, so the encoder keeps its mode and history for the next
    // frame of the old length.
    if (mode == 0) return;
    Ilbc::initEncode(&encoder_, mode);
    frameBytes_ = b;
  }
  const int32_t count = b / 2;
  // Only the type changes: the library works on floats in the 16-bit range, not on values scaled
  // to 1.
  for (int32_t i = 0; i < count; ++i) samples_[i] = pcm[i];
  Ilbc::iLBC_encode(payload, samples_.get(), &encoder_);
  // The library sets this with the mode: 38 bytes for a 20 ms block, 50 for 30 ms.
  payloadBytes = encoder_.no_of_bytes;
}

// ------------------------------------------------------------------ Speex

bool CPacketEncode::CSpeex::Init(int32_t frameBytes) {
  Stop();
  if (frameBytes <= 0) return false;
  samples_.reset(new (std::nothrow) float[frameBytes / 2]);
  if (!samples_) return false;
  mode_ = libraryMode_;  // the encoder keeps a pointer to its mode
  state_ = speex_encoder_init(&mode_);
  if (state_ == nullptr) {
    samples_.reset();
    return false;
  }
  speex_bits_init(&bits_);
  int quality = 8;
  speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
  int rate = rate_;
  speex_encoder_ctl(state_, SPEEX_SET_SAMPLING_RATE, &rate);
  int frameSize = 0;
  speex_encoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize);
  // The frame size is known only once the encoder exists, so the check comes this late. A library
  // frame of 160 samples demands frames of 320 bytes. Stop would do nothing here, since running_
  // is still false, so everything is undone by hand.
  if (frameBytes != 2 * frameSize) {
    speex_encoder_destroy(state_);
    speex_bits_destroy(&bits_);
    state_ = nullptr;
    samples_.reset();
    return false;
  }
  frameBytes_ = frameBytes;
  running_ = true;
  return true;
}

void CPacketEncode::CSpeex::Stop() {
  if (!running_) return;
  running_ = false;
  speex_encoder_destroy(state_);
  speex_bits_destroy(&bits_);
  state_ = nullptr;
  samples_.reset();
}

void CPacketEncode::CSpeex::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  // The library reads a whole frame from samples_ whatever length was passed, so a shorter frame
  // would encode leftovers of an earlier one.
  if (!running_ || b != frameBytes_) return;
  const int32_t count = b / 2;
  for (int32_t i = 0; i < count; ++i) samples_[i] = pcm[i];
  // Without the reset, this frame's bits would be appended to those of the previous one.
  speex_bits_reset(&bits_);
  speex_encode(state_, samples_.get(), &bits_);
  // The last argument caps the bytes written, so the payload buffer must hold frameBytes_ bytes to
  // be sure of fitting.
  payloadBytes = speex_bits_write(&bits_, reinterpret_cast<char*>(payload), frameBytes_);
}

// ---------------------------------------------------- G.726 and IMA ADPCM

template <class Codec>
bool CPacketEncode::CAdpcm<Codec>::Init(int32_t frameBytes) {
  frameBytes_ = frameBytes;
  Stop();
  if constexpr (std::is_same_v<Codec, CG726Codec>)
    running_ = codec_.Init(Codec::kLawLinear, rateCode_, frameBytes);
  else
    running_ = codec_.Init(Codec::kLawLinear, frameBytes);
  return running_;
}

template <class Codec>
void CPacketEncode::CAdpcm<Codec>::Stop() {
  running_ = false;
  // Not tied to running_, so Init also clears what an earlier failed set-up left behind.
  codec_.Release();
}

// Frames shorter than the one given to Init are passed on; longer ones are dropped. The codec
// takes its length in bytes, unlike the G.729 encoder below, which takes samples.
template <class Codec>
void CPacketEncode::CAdpcm<Codec>::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  if (!running_ || b > frameBytes_) return;
  codec_.Encode(pcm, b, payload, payloadBytes);  // a failure sends nothing
}

template class CPacketEncode::CAdpcm<CG726Codec>;
template class CPacketEncode::CAdpcm<CImaAdpcmCodec>;

// ------------------------------------------------------------------ G.729A

bool CPacketEncode::CG729A::Init(int32_t frameBytes) {
  frameBytes_ = frameBytes;
  Stop();
  auto encoder = std::unique_ptr<CG729FrameEncoder>(new (std::nothrow) CG729FrameEncoder());
  if (!encoder || !encoder->Init()) return false;
  // Handed over only after its Init succeeded, so a non-null encoder_ means one that is ready to
  // use.
  encoder_ = std::move(encoder);
  return true;
}

void CPacketEncode::CG729A::Stop() { encoder_.reset(); }

void CPacketEncode::CG729A::Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) {
  // The caller's output holds the frame size (320 bytes), more than the
  // largest payload (CG729FrameEncoder::kMaxPayload).
  payloadBytes = 0;
  if (!encoder_ || b > frameBytes_) return;
  // A coder failure sends nothing.
  if (!encoder_->Encode(pcm, b / 2, payload, payloadBytes)) payloadBytes = 0;
}
