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

class CVocoder_base {
 public:
  CVocoder_base() = default;
  ~CVocoder_base() { Stop(); }
  CVocoder_base(const CVocoder_base&) = delete;
  CVocoder_base& operator=(const CVocoder_base&) = delete;

  // Codecs that this build does not carry: their Init fails, so a call
  // never selects them.
  class CUnavailable {
   public:
    explicit CUnavailable(const char* name) : name_(name) {}
    bool Init();
    void Stop();

   private:
    const char* name_;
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
    bool Initialised() const { return initialised_; }

    // G.711: expands each byte into one sample; payloads longer than one
    // frame give nothing.
    class C8khzAlaw {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return samples_ != nullptr; }

     private:
      std::unique_ptr<int16_t[]> samples_;
      int32_t frameBytes_ = 0;
    };
    class C8khzMulaw {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return samples_ != nullptr; }

     private:
      std::unique_ptr<int16_t[]> samples_;
      int32_t frameBytes_ = 0;
    };
    // iLBC in 20 or 30 ms mode by the frame size, enhancer on. A payload
    // shorter than one frame is a lost frame, which iLBC conceals.
    class CiLBC {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool DecodeLost(int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return samples_ != nullptr; }

     private:
      Ilbc::iLBC_Dec_Inst_t decoder_{};
      std::unique_ptr<float[]> samples_;
      int32_t frameBytes_ = 0;
    };
    // Speex narrowband (8000 Hz) and wideband (16000 Hz), enhancement on.
    class CSpeex {
     public:
      CSpeex(const char* name, const SpeexMode& mode, int32_t rate, int32_t maxPayload)
          : name_(name), libraryMode_(mode), rate_(rate), maxPayload_(maxPayload) {}
      ~CSpeex() { Stop(); }
      bool Init();
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool DecodeLost(int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return running_; }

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
    class CSpeexSmall : public CSpeex {
     public:
      CSpeexSmall() : CSpeex("CSpeexSmall", speex_nb_mode, 8000, 0) {}
    };
    class CSpeexBroad : public CSpeex {
     public:
      // A wideband frame at quality 8 is 70 bytes; more is not read.
      CSpeexBroad() : CSpeex("CSpeexBroad", speex_wb_mode, 16000, 70) {}
    };
    class CG726 {
     public:
      bool Init(int32_t frameBytes, int rateCode);
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return running_; }

     private:
      bool running_ = false;
      CG726Codec codec_;
    };
    class CFastAdpcm {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return running_; }

     private:
      bool running_ = false;
      CImaAdpcmCodec codec_;
    };
    // G.729 Annex A: 10 ms frames by their sizes, 80 samples each. Its
    // Init fails while the coder's constant data is not in the build.
    class CG729A {
     public:
      bool Init();
      void Stop();
      bool Decode(const uint8_t* payload, int32_t n, int16_t* pcm, int32_t& pcmBytes);
      bool Running() const { return decoder_ != nullptr; }

     private:
      std::unique_ptr<CG729Decoder> decoder_;
    };

   private:
    void Silence(int16_t* pcm, int32_t& pcmBytes) const;
    void StopCurrent();

    bool initialised_ = false;
    uint32_t type_ = 0;
    int32_t frameBytes_ = 0;
    bool concealment_ = false;
    C8khzAlaw alaw_;
    C8khzMulaw mulaw_;
    CiLBC ilbc_;
    CSpeexSmall speexSmall_;
    CSpeexBroad speexBroad_;
    CG726 g726_;
    CFastAdpcm fastAdpcm_;
    CG729A g729a_;
    CUnavailable silk8khz_{"CSilk8khz"};
    CUnavailable silk12khz_{"CSilk12khz"};
    CUnavailable silk16khz_{"CSilk16khz"};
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
    bool Initialised() const { return initialised_; }

    class C8khzAlaw {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return codes_ != nullptr; }

     private:
      std::unique_ptr<uint8_t[]> codes_;
      int32_t frameBytes_ = 0;
    };
    class C8khzMulaw {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return codes_ != nullptr; }

     private:
      std::unique_ptr<uint8_t[]> codes_;
      int32_t frameBytes_ = 0;
    };
    // iLBC; a frame of the other mode's size switches the mode.
    class CiLBC {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return samples_ != nullptr; }

     private:
      Ilbc::iLBC_Enc_Inst_t encoder_{};
      int32_t frameBytes_ = 0;
      std::unique_ptr<float[]> samples_;
    };
    class CSpeex {
     public:
      CSpeex(const SpeexMode& mode, int32_t rate) : libraryMode_(mode), rate_(rate) {}
      ~CSpeex() { Stop(); }
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return running_; }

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
    class CSpeexSmall : public CSpeex {
     public:
      CSpeexSmall() : CSpeex(speex_nb_mode, 8000) {}
    };
    class CSpeexBroad : public CSpeex {
     public:
      CSpeexBroad() : CSpeex(speex_wb_mode, 16000) {}
    };
    class CG726 {
     public:
      bool Init(int32_t frameBytes, int rateCode);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return running_; }

     private:
      int32_t frameBytes_ = 0;
      bool running_ = false;
      CG726Codec codec_;
    };
    class CFastAdpcm {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return running_; }

     private:
      int32_t frameBytes_ = 0;
      bool running_ = false;
      CImaAdpcmCodec codec_;
    };

    // G.729 Annex A with voice-activity detection off: two 10-byte frames
    // for every 20 ms frame.
    class CG729A {
     public:
      bool Init(int32_t frameBytes);
      void Stop();
      void Encode(const int16_t* pcm, int32_t b, uint8_t* payload, int32_t& payloadBytes);
      bool Running() const { return encoder_ != nullptr; }

     private:
      int32_t frameBytes_ = 0;
      std::unique_ptr<CG729FrameEncoder> encoder_;
    };

   private:
    void StopCurrent();

    bool initialised_ = false;
    uint32_t type_ = 0;
    int32_t frameBytes_ = 0;
    C8khzMulaw mulaw_;
    C8khzAlaw alaw_;
    CiLBC ilbc_;
    CSpeexSmall speexSmall_;
    CSpeexBroad speexBroad_;
    CG726 g726_;
    CFastAdpcm fastAdpcm_;
    CG729A g729a_;
  };

  // Starts the decoder part, then (only when that succeeded) the encoder part.
  bool Init(uint32_t type, int32_t frameBytes, bool concealment);
  void Stop();

  CPacketDecode m_Decode;
  CPacketEncode m_Encode;
};

// Float samples of a codec library to 16-bit: nearest, ties to even,
// saturated.
int16_t FloatToSample(float value);
