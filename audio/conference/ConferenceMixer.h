// The mixing of a local conference: the channels of a conference
// pipeline, who hears what, and the three mixing steps.
//
// The pipeline's conferencer (voice/Conferencer.h) makes and keeps the
// channel records and their streams; this class adds what the pipeline does
// with them: removing a channel, promoting another channel to the local one
// (the channel served by the pipeline's own jitter buffer and codec),
// codec changes, statistics, received frames, and the mixing:
//   - MixIntoSpeaker (jitter buffer's thread): the speaker plays the local
//     channel plus every other channel;
//   - MixPlayedFrames (microphone thread): the local channel's frame that
//     the speaker played at a position, plus every other channel as it was
//     played there;
//   - MixMicrophone (microphone thread): each other channel is sent the
//     microphone, the local channel and all remaining channels, never
//     itself; the frame left behind (microphone plus every other channel)
//     is what the local channel is sent.
// With no channel other than the local one the steps leave the audio as
// it is.
//
// Threads: the owner's operations, the microphone's thread and the jitter
// buffer's thread meet here; the mixer's lock guards the channel table,
// the streams and the frame adders, so a channel can join or leave while
// the others are mixed. The encoded frames of the channels are handed to
// the send callback after the lock is given up (the owner's frame callback
// may take the framework lock, which the owner holds while it calls in
// here): a frame of a channel removed in that moment may still reach the
// owner, who drops frames of channel ids it no longer knows.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "audio/conference/ConferenceStreams.h"
#include "audio/computation/PipelinePlayout.h"
#include "voice/Conferencer.h"

namespace Zorv::Audio {

class CConferenceMixer final : public ISpeakerMixer, private Voice::IConferenceStreamFactory {
 public:
  // The 14 words of a channel's statistics.
  static constexpr int kStatsWords = 14;

  CConferenceMixer();
  ~CConferenceMixer();
  CConferenceMixer(const CConferenceMixer&) = delete;
  CConferenceMixer& operator=(const CConferenceMixer&) = delete;

  bool Init(void* engine, void* pipeline, Voice::TConferenceFrameCallback send, int historyMs, int rate,
            int frameSamples, int reserve);
  // Deletes every channel and its streams.
  void Release();

  bool Add(int vocoderType, void* conference, int* channelId, bool* local);
  bool GetChannel(int channelId, void** conference, int* vocoderType, bool* local);
  void StartOutput(int channelId);
  // Out `conference` may be null.
  void Remove(int channelId, void** conference);
  // The first channel, by id, that is not local and whose output started.
  bool FindStartedChannel(int* channelId);
  // The channel becomes the local one; its streams are released.
  void MakeLocal(int channelId);
  bool ChangeCodec(int channelId, int vocoderType);
  void WriteFrame(int channelId, const uint8_t* payload, int bytes, uint16_t sequence);
  // False for an unknown or the local channel (then `local` tells which).
  bool GetChannelStats(int channelId, uint32_t record[kStatsWords], bool* local);
  int LocalChannelId();
  int ChannelCount();

  void MixPlayedFrames(uint32_t position, int16_t* frame);
  void MixMicrophone(int16_t* frame, const int16_t* localFrame);
  void MixIntoSpeaker(int16_t* frame, uint32_t bytes, uint64_t position) override;

 private:
  struct SChannel {
    bool outputStarted = false;
    bool hasPlayed = false;
    std::vector<int16_t> played;  // the last played frame of a non-local channel
  };
  struct SOutgoing {
    void* conference;
    int channelId;
    std::vector<uint8_t> packet;
  };

  Voice::IConferenceInputStream* CreateInputStream() override;
  Voice::IConferenceOutputStream* CreateOutputStream() override;
  // Under lock_: each non-local channel's record with its streams.
  template <typename F>
  void ForEachOther(F&& f);
  struct SDroppedStreams;
  void DropStreams(Voice::CConferencer::TMember* member, SDroppedStreams& dropped);

  std::mutex lock_;  // guards everything below
  Voice::CConferencer conferencer_;
  Voice::TConferenceFrameCallback send_ = nullptr;
  void* pipeline_ = nullptr;
  int frameSamples_ = 0;
  int localId_ = -1;
  std::map<int, SChannel> channels_;
  std::vector<int16_t> mixer_;
  std::vector<int16_t> read_;
  // The microphone thread's frames to send, filled under the lock and sent
  // after it.
  std::vector<SOutgoing> outbox_;
  size_t outboxUsed_ = 0;
};

}  // namespace Zorv::Audio
