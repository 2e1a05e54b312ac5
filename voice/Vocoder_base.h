// The vocoder's implementation: a decoder part and an encoder part, each
// holding one instance of every codec class for its whole life; only the
// instance of the current type holds codec state and buffers.
//
// CVocoder (Vocoder.h) forwards to it. The decoder part is used by one
// thread (the jitter buffer's or a conference input's), the encoder part by
// another (the microphone's or a conference output's); they share nothing.
//
// Failures never put garbage on the wire or on the speaker: a payload that
// does not decode gives one frame of silence (the jitter buffer conceals
// from there) and a frame that does not encode gives an empty payload.
#pragma once

#include <speex/speex.h>

#include <cstdint>
#include <memory>

#include "voice/G726Codec.h"
#include "voice/G729Decoder.h"
#include "voice/G729FrameEncoder.h"
#include "voice/ImaAdpcmCodec.h"
#include "voice/ilbc/Ilbc.h"
#include "voice/types/VocoderTypes.h"

class CVocoder_base {
 public:
  CVocoder_base() = default;
  ~CVocoder_base() { Stop(); }
  CVocoder_base(const CVocoder_base&) = delete;
  CVocoder_base& operator=(const CVocoder_base&) = delete;

  // One codec's decoder. Init gets the frame size in bytes of PCM; a failed
  // Decode leaves the part to write one frame of silence.
  class IDecoder {
   public:
    virtual ~IDecoder() = default;
    virtual bool Init(int32_t frameBytes) = 0;
    virtual void Stop() = 0;
    virtual bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) = 0;
    // A frame in place of a lost payload; only codecs that conceal have it.
    virtual bool DecodeLost(int16_t* /*pcm*/, int32_t& pcmBytes) {
      pcmBytes = 0;
      return false;
    }
  };
  // One codec's encoder. payloadBytes: the room on entry, the payload size
  // (0 for none) on return.
  class IEncoder {
   public:
    virtual ~IEncoder() = default;
    virtual bool Init(int32_t frameBytes) = 0;
    virtual void Stop() = 0;
    virtual void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) = 0;
  };

  // Codecs that this build does not carry: their Init fails, so a call
  // never selects them.
  class CUnavailable final : public IDecoder {
   public:
    explicit CUnavailable(const char* name) : name_(name) {}
    bool Init(int32_t frameBytes) override;
    void Stop() override {}
    bool Decode(const uint8_t*, int32_t, int16_t*, int32_t& pcmBytes) override {
      pcmBytes = 0;
      return false;
    }

   private:
    const char* name_;
  };

  // Linear PCM both ways: the payload is the frame.
  class CLinear final : public IDecoder, public IEncoder {
   public:
    bool Init(int32_t) override { return true; }
    void Stop() override {}
    bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override;
    void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;
  };

  class CPacketDecode {
   public:
    CPacketDecode() = default;
    ~CPacketDecode() { Stop(); }
    CPacketDecode(const CPacketDecode&) = delete;
    CPacketDecode& operator=(const CPacketDecode&) = delete;

    // Starts the decoder of `type` for frames of `frameBytes` bytes.
    bool Init(uint32_t type, int32_t frameBytes, bool concealment);
    void Stop();
    bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
    bool DecodeLost(int16_t* pcm, int32_t& pcmBytes);
    bool Initialised() const { return current_ != nullptr; }

    // G.711: expands each byte into one sample; payloads longer than one
    // frame give nothing.
    class CG711 final : public IDecoder {
     public:
      explicit CG711(bool alaw) : alaw_(alaw) {}
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override;

     private:
      bool alaw_;
      std::unique_ptr<int16_t[]> samples_;
      int32_t frameBytes_ = 0;
    };
    // iLBC in 20 or 30 ms mode by the frame size, enhancer on. A payload
    // shorter than one frame is a lost frame, which iLBC conceals.
    class CiLBC final : public IDecoder {
     public:
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override;
      bool DecodeLost(int16_t* pcm, int32_t& pcmBytes) override;

     private:
      Ilbc::iLBC_Dec_Inst_t decoder_{};
      std::unique_ptr<float[]> samples_;
    };
    // Speex narrowband (8000 Hz) and wideband (16000 Hz), enhancement on;
    // the frame size is the library's.
    class CSpeex final : public IDecoder {
     public:
      CSpeex(const char* name, const SpeexMode& mode, int32_t rate, int32_t maxPayload)
          : name_(name), libraryMode_(mode), rate_(rate), maxPayload_(maxPayload) {}
      ~CSpeex() override { Stop(); }
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override;
      bool DecodeLost(int16_t* pcm, int32_t& pcmBytes) override;

     private:
      const char* name_;  // for the trace
      const SpeexMode& libraryMode_;
      int32_t rate_;
      int32_t maxPayload_;  // bytes of a payload that are read; 0 for all
      bool running_ = false;
      void* state_ = nullptr;
      SpeexMode mode_{};
      SpeexBits bits_{};
      std::unique_ptr<float[]> samples_;
      int32_t frameSize_ = 0;  // samples, as the decoder reports
    };
    // G.726 at one rate, or IMA ADPCM (CAdpcm<CImaAdpcmCodec>).
    template <class Codec>
    class CAdpcm final : public IDecoder {
     public:
      explicit CAdpcm(int rateCode = 0) : rateCode_(rateCode) {}
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override {
        return running_ && codec_.Decode(payload, n, pcm, pcmBytes);
      }

     private:
      int rateCode_;
      bool running_ = false;
      Codec codec_;
    };
    // G.729 Annex A: 10 ms frames by their sizes, 80 samples each. Its
    // Init fails while the coder's constant data is not in the build.
    class CG729A final : public IDecoder {
     public:
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes) override;

     private:
      std::unique_ptr<CG729Decoder> decoder_;
    };

   private:
    friend class CVocoder_base;  // InstanceOf
    void Silence(int16_t* pcm, int32_t& pcmBytes) const;

    IDecoder* current_ = nullptr;
    int32_t frameBytes_ = 0;
    bool concealment_ = false;
    CG711 alaw_{true};
    CG711 mulaw_{false};
    CiLBC ilbc_;
    CSpeex speexSmall_{"CSpeexSmall", speex_nb_mode, 8000, 0};
    // A wideband frame at quality 8 is 70 bytes; more is not read.
    CSpeex speexBroad_{"CSpeexBroad", speex_wb_mode, 16000, 70};
    CAdpcm<CG726Codec> g726_32_{CG726Codec::kRateCode32};
    CAdpcm<CG726Codec> g726_16_{CG726Codec::kRateCode16};
    CAdpcm<CImaAdpcmCodec> fastAdpcm_;
    CLinear linear_;
    CG729A g729a_;
    CUnavailable silk_{"CSilk"};
  };

  class CPacketEncode {
   public:
    CPacketEncode() = default;
    ~CPacketEncode() { Stop(); }
    CPacketEncode(const CPacketEncode&) = delete;
    CPacketEncode& operator=(const CPacketEncode&) = delete;

    bool Init(uint32_t type, int32_t frameBytes);
    void Stop();
    // payloadBytes: the room on entry, the payload size (0 for none) on return.
    void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
    bool Initialised() const { return current_ != nullptr; }

    class CG711 final : public IEncoder {
     public:
      explicit CG711(bool alaw) : alaw_(alaw) {}
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;

     private:
      bool alaw_;
      std::unique_ptr<uint8_t[]> codes_;
      int32_t frameBytes_ = 0;
    };
    // iLBC; a frame of the other mode's size switches the mode.
    class CiLBC final : public IEncoder {
     public:
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;

     private:
      Ilbc::iLBC_Enc_Inst_t encoder_{};
      int32_t frameBytes_ = 0;
      std::unique_ptr<float[]> samples_;
    };
    class CSpeex final : public IEncoder {
     public:
      CSpeex(const SpeexMode& mode, int32_t rate) : libraryMode_(mode), rate_(rate) {}
      ~CSpeex() override { Stop(); }
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;

     private:
      const SpeexMode& libraryMode_;
      int32_t rate_;
      bool running_ = false;
      void* state_ = nullptr;
      SpeexMode mode_{};
      SpeexBits bits_{};
      int32_t frameBytes_ = 0;  // twice the encoder's frame size
      std::unique_ptr<float[]> samples_;
    };
    // G.726 at one rate, or IMA ADPCM (CAdpcm<CImaAdpcmCodec>).
    template <class Codec>
    class CAdpcm final : public IEncoder {
     public:
      explicit CAdpcm(int rateCode = 0) : rateCode_(rateCode) {}
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;

     private:
      int rateCode_;
      int32_t frameBytes_ = 0;
      bool running_ = false;
      Codec codec_;
    };
    // G.729 Annex A with voice-activity detection off: two 10-byte frames
    // for every 20 ms frame.
    class CG729A final : public IEncoder {
     public:
      bool Init(int32_t frameBytes) override;
      void Stop() override;
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes) override;

     private:
      int32_t frameBytes_ = 0;
      std::unique_ptr<CG729FrameEncoder> encoder_;
    };

   private:
    friend class CVocoder_base;  // InstanceOf

    IEncoder* current_ = nullptr;
    CG711 mulaw_{false};
    CG711 alaw_{true};
    CiLBC ilbc_;
    CSpeex speexSmall_{speex_nb_mode, 8000};
    CSpeex speexBroad_{speex_wb_mode, 16000};
    CAdpcm<CG726Codec> g726_32_{CG726Codec::kRateCode32};
    CAdpcm<CG726Codec> g726_16_{CG726Codec::kRateCode16};
    CAdpcm<CImaAdpcmCodec> fastAdpcm_;
    CLinear linear_;
    CG729A g729a_;
  };

  // Starts the decoder part, then (only when that succeeded) the encoder part.
  bool Init(uint32_t type, int32_t frameBytes, bool concealment);
  void Stop();

  CPacketDecode m_Decode;
  CPacketEncode m_Encode;

 private:
  // The instance of a part that runs the codec of `type`'s row; null for a
  // type without one.
  template <class Part>
  static auto InstanceOf(Part& part, uint32_t type) -> decltype(part.current_) {
    using Zorv::Voice::EVocoderCodec;
    const Zorv::Voice::SVocoderTypeInfo* info = Zorv::Voice::FindVocoderType(type);
    if (info == nullptr) return nullptr;
    switch (info->codec) {
      case EVocoderCodec::kG711Alaw: return &part.alaw_;
      case EVocoderCodec::kG711Mulaw: return &part.mulaw_;
      case EVocoderCodec::kG726_32: return &part.g726_32_;
      case EVocoderCodec::kG726_16: return &part.g726_16_;
      case EVocoderCodec::kIlbc: return &part.ilbc_;
      case EVocoderCodec::kSpeexNarrowband: return &part.speexSmall_;
      case EVocoderCodec::kSpeexWideband: return &part.speexBroad_;
      case EVocoderCodec::kLinear: return &part.linear_;
      case EVocoderCodec::kImaAdpcm: return &part.fastAdpcm_;
      case EVocoderCodec::kG729a: return &part.g729a_;
      case EVocoderCodec::kSilk:  // only the decoder knows it, to say it is not built
        if constexpr (requires { part.silk_; }) return &part.silk_;
        return nullptr;
      case EVocoderCodec::kNone: return nullptr;
    }
    return nullptr;
  }
};

// Float samples of a codec library to 16-bit: nearest, ties to even,
// saturated.
int16_t FloatToSample(float value);
