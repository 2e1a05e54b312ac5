// The two streams of a conference channel other than the local one.
//
// CConferenceInputStream takes the channel's received payloads: its own
// jitter buffer decodes them (upsampling to the conference rate when the
// codec runs at another rate) and plays them into the stream's speaker
// buffer, from which the conference mixer reads one frame for every frame
// the pipeline's speaker plays (ReadForMix). What was read is kept by the
// pipeline's speaker position, so that the microphone side finds what the
// channel sounded like at a capture time (GetPlayedFrame).
//
// CConferenceOutputStream encodes the mix that the channel is sent
// (downsampling to the codec rate when needed) behind the header reserve.
//
// Threads: WriteFrame from the receiving threads (queued by the jitter
// buffer); decoding and the speaker buffer on the stream's "JitterBuffer"
// thread; ReadForMix and GetPlayedFrame from the pipeline's threads under
// the conference mixer's lock; the codec change from the owner under that
// lock too, while the decoder's own lock keeps it from overlapping a
// decode.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/jitter/FrameDecoder.h"
#include "audio/jitter/JitterBuffer.h"
#include "audio/jitter/JitterBufferPlayout.h"
#include "audio/computation/PipelinePlayout.h"
#include "audio/jitter/Speaker_buffer.h"
#include "voice/Conferencer.h"
#include "voice/Resample48khz.h"
#include "voice/Vocoder.h"

namespace Zorv::Audio {

// The payload length a vocoder type must have; 0 when it is not checked.
int RequiredPayloadLength(int vocoderType);

class CConferenceInputStream final : public Voice::IConferenceInputStream,
                                     public IFrameDecoder,
                                     public IJitterBufferPlayout {
 public:
  CConferenceInputStream() = default;
  ~CConferenceInputStream() override;

  bool Init(void* owner, int codecType, int conferenceRate, int speakerBufferMs, int reserve) override;
  void Stop();
  void WriteFrame(const uint8_t* payload, int bytes, uint16_t sequence);
  void ChangeCodec(int codecType);
  // The 14 words of a channel's statistics.
  void GetStatistics(uint32_t record[14]);

  // The next `bytes` of the channel for the speaker frame at `position`;
  // false until the channel delivered something.
  bool ReadForMix(int16_t* out, uint32_t bytes, uint64_t position);
  // The channel's frame mixed at speaker position `position`.
  void GetPlayedFrame(uint32_t position, int16_t* out, uint32_t bytes);

  int DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                  uint16_t sequence) override;
  int GetPendingBytes() override;
  void Write(const int16_t* pcm, uint32_t bytes) override;

 private:
  std::atomic<bool> initialised_{false};  // the stream's jitter buffer thread reads it
  int codecType_ = 0;
  int rate_ = 0;
  int frameBytes_ = 0;
  bool upsample_ = false;
  std::mutex codecLock_;  // Decode against ChangeCodec
  Voice::CResample48khz upsampler_;
  CVocoder vocoder_;
  std::vector<int16_t> upsampled_;
  CJitterBuffer jitter_;
  CSpeaker_buffer buffer_;
  std::atomic<bool> written_{false};
  std::atomic<uint64_t> bytesIn_{0};
  uint64_t bytesRead_ = 0;
  CPositionHistory played_;
  uint64_t playedEnd_ = 0;
};

class CConferenceOutputStream final : public Voice::IConferenceOutputStream {
 public:
  CConferenceOutputStream() = default;
  ~CConferenceOutputStream() override;

  bool Init(void* pipeline, void* conference, Voice::TConferenceFrameCallback callback, int codecType, int memberId,
            int conferenceRate, int reserve) override;
  void Stop();
  void ChangeCodec(int codecType);
  void* GetConference() const { return conference_; }
  // Encodes one mix frame; `packet` points at the reserve in front of the
  // payload, `length` counts both. False when nothing was produced.
  bool Encode(const int16_t* mix, uint8_t*& packet, int& length);
  // Encode, then the send callback.
  void WriteFrame(const int16_t* mix);

 private:
  bool initialised_ = false;
  void* pipeline_ = nullptr;
  void* conference_ = nullptr;
  Voice::TConferenceFrameCallback callback_ = nullptr;
  int memberId_ = 0;
  int mixSamples_ = 0;
  int reserve_ = 0;
  int codecBytes_ = 0;
  bool downsample_ = false;
  Voice::CResample48khz downsampler_;
  CVocoder vocoder_;
  std::vector<int16_t> scratch_;
  std::vector<uint8_t> packet_;
};

}  // namespace Zorv::Audio
