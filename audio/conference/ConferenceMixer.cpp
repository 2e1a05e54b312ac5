/*
 * Keeps a table of conference channels beside the conferencer's records and mixes their 16-bit
 * audio. Init sets the frame size, Add enters a channel, and the mixing steps then walk the
 * non-local channels. MixPlayedFrames stores what each channel played and MixMicrophone adds it to
 * the mixes of the others, so the first has to run before the second for the mixes to be current.
 * Channel and stream state is used under lock_, while encoded packets are sent after it is
 * released.
 */
#include "audio/conference/ConferenceMixer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// The sum is formed as int, so it is clamped rather than wrapped. Clamping happens at each
// addition, so the order of the sources can matter: 30000 + 10000 gives 32767, and adding -5000
// then gives 27767.
void AddSaturated(int16_t* into, const int16_t* from, int samples) {
  for (int i = 0; i < samples; ++i)
    into[i] = static_cast<int16_t>(std::clamp(static_cast<int>(into[i]) + from[i], -32768, 32767));
}

}  // namespace

// The conferencer gets this object as its stream factory, which is why the streams in its records
// can be cast to the two concrete classes in this file.
CConferenceMixer::CConferenceMixer() : conferencer_(this) {}

CConferenceMixer::~CConferenceMixer() { Release(); }

// With nothrow, running out of memory gives a null pointer instead of an exception.
Voice::IConferenceInputStream* CConferenceMixer::CreateInputStream() {
  return new (std::nothrow) CConferenceInputStream;
}

Voice::IConferenceOutputStream* CConferenceMixer::CreateOutputStream() {
  return new (std::nothrow) CConferenceOutputStream;
}

bool CConferenceMixer::Init(void* engine, void* pipeline, Voice::TConferenceFrameCallback send, int historyMs,
                            int rate, int frameSamples, int reserve) {
  std::lock_guard lock(lock_);
  send_ = send;
  pipeline_ = pipeline;
  frameSamples_ = frameSamples;
  // -1 stands for no local channel; Add and MixMicrophone test for it.
  localId_ = -1;
  channels_.clear();
  mixer_.assign(static_cast<size_t>(frameSamples), 0);
  read_.assign(static_cast<size_t>(frameSamples), 0);
  // The conferencer hands its callback to the output streams; the mixer
  // sends their frames itself, outside its lock.
  return conferencer_.Init(engine, pipeline, send, historyMs, rate, frameSamples, reserve);
}

void CConferenceMixer::Release() {
  std::lock_guard lock(lock_);
  conferencer_.Release();
  channels_.clear();
  localId_ = -1;
}

// The caller holds lock_. Because the table is being walked, f must not add or erase channels.
// Records marked as removed and records without streams are passed over; DropStreams clears both
// stream pointers together.
template <typename F>
void CConferenceMixer::ForEachOther(F&& f) {
  for (auto& [id, channel] : channels_) {
    if (id == localId_) continue;
    Voice::CConferencer::TMember* member = conferencer_.Find(id);
    if (!member || member->removed || !member->input) continue;
    f(id, channel, *member, *static_cast<CConferenceInputStream*>(member->input),
      *static_cast<CConferenceOutputStream*>(member->output));
  }
}

// The streams a channel drops are taken out under the mixer's lock and
// deleted once it is given up: stopping an input stream joins its jitter
// buffer's thread, which gives up and takes back the framework lock, and
// the owners take the framework lock before this one.
struct CConferenceMixer::SDroppedStreams {
  std::unique_ptr<Voice::IConferenceInputStream> input;
  std::unique_ptr<Voice::IConferenceOutputStream> output;
};

void CConferenceMixer::DropStreams(Voice::CConferencer::TMember* member, SDroppedStreams& dropped) {
  // The conferencer deletes what a record still holds when it is released;
  // what is dropped here is gone before.
  dropped.input.reset(member->input);
  // Ownership of both streams passes to dropped. The record itself stays, and its null pointers
  // make the other methods treat it as a channel without streams.
  dropped.output.reset(member->output);
  member->input = nullptr;
  member->output = nullptr;
  member->adder.Free();
}

bool CConferenceMixer::Add(int vocoderType, void* conference, int* channelId, bool* local) {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
  // released first and the streams are deleted after that. Remove and MakeLocal depend on the same
  // order.
  SDroppedStreams dropped;
  std::lock_guard lock(lock_);
  Voice::IConferenceInputStream* input = nullptr;
  bool madeLocal = false;
  if (!conferencer_.Add(vocoderType, conference, channelId, &input, &madeLocal)) return false;
  Voice::CConferencer::TMember* member = conferencer_.Find(*channelId);
  // The conferencer makes only its first channel local; after the local
  // channel left, the next one to join takes its place here.
  if (!madeLocal && localId_ == -1) {
    DropStreams(member, dropped);
    member->local = true;
    madeLocal = true;
  }
  if (madeLocal) localId_ = *channelId;
  // A silent frame of full size, since MixPlayedFrames has samples written straight into this
  // buffer without resizing it. hasPlayed stays false until then.
  channels_[*channelId].played.assign(static_cast<size_t>(frameSamples_), 0);
  *local = madeLocal;
  return true;
}

// Each out pointer may be null. For an unknown or removed channel they are left untouched.
bool CConferenceMixer::GetChannel(int channelId, void** conference, int* vocoderType, bool* local) {
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  if (!member || member->removed) return false;
  if (conference) *conference = member->conference;
  if (vocoderType) *vocoderType = member->codecType;
  if (local) *local = channelId == localId_;
  return true;
}

// The flag governs only sending and the choice in FindStartedChannel; a channel that has not
// started is still heard by the others.
void CConferenceMixer::StartOutput(int channelId) {
  std::lock_guard lock(lock_);
  auto it = channels_.find(channelId);
  if (it != channels_.end()) it->second.outputStarted = true;
}

// Removing the local channel leaves no local one until MakeLocal or the next Add names it. A
// second call for the same id returns early and does not write the conference pointer.
void CConferenceMixer::Remove(int channelId, void** conference) {
  SDroppedStreams dropped;
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  if (!member || member->removed) return;
  if (conference) *conference = member->conference;
  if (channelId == localId_) {
    localId_ = -1;
  } else {
    DropStreams(member, dropped);
  }
  // The record stays in the conferencer, so Find can still return it; this mark is what the other
  // methods check.
  member->removed = true;
  channels_.erase(channelId);
}

bool CConferenceMixer::FindStartedChannel(int* channelId) {
  std::lock_guard lock(lock_);
  for (const auto& [id, channel] : channels_) {
    if (id != localId_ && channel.outputStarted) {
      *channelId = id;
      return true;
    }
  }
  return false;
}

// After the local channel has left, FindStartedChannel can name a successor for this method to
// promote. The table entry is kept, so its outputStarted flag carries over.
void CConferenceMixer::MakeLocal(int channelId) {
  SDroppedStreams dropped;
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  if (!member || member->removed) return;
  DropStreams(member, dropped);
  member->local = true;
  localId_ = channelId;
}

// Both directions change under one hold of lock_, so MixMicrophone cannot encode a frame between
// the two.
bool CConferenceMixer::ChangeCodec(int channelId, int vocoderType) {
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  if (!member || member->removed || channelId == localId_ || !member->input) return false;
  static_cast<CConferenceInputStream*>(member->input)->ChangeCodec(vocoderType);
  static_cast<CConferenceOutputStream*>(member->output)->ChangeCodec(vocoderType);
  member->codecType = vocoderType;
  return true;
}

void CConferenceMixer::WriteFrame(int channelId, const uint8_t* payload, int bytes, uint16_t sequence) {
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  if (!member || member->removed || channelId == localId_ || !member->input) return;
  static_cast<CConferenceInputStream*>(member->input)->WriteFrame(payload, bytes, sequence);
}

bool CConferenceMixer::GetChannelStats(int channelId, uint32_t record[kStatsWords], bool* local) {
  std::memset(record, 0, kStatsWords * sizeof(uint32_t));
  std::lock_guard lock(lock_);
  Voice::CConferencer::TMember* member = conferencer_.Find(channelId);
  // Worked out before the early return, so that a caller who gets false can tell the local channel
  // from an unknown one. The record is then all zeros.
  if (local) *local = member && !member->removed && channelId == localId_;
  if (!member || member->removed || channelId == localId_ || !member->input) return false;
  static_cast<CConferenceInputStream*>(member->input)->GetStatistics(record);
  return true;
}

int CConferenceMixer::LocalChannelId() {
  std::lock_guard lock(lock_);
  return localId_;
}

int CConferenceMixer::ChannelCount() {
  std::lock_guard lock(lock_);
  return static_cast<int>(channels_.size());
}

// The frame comes in with the local channel's audio and leaves with every other channel added.
// Each channel's share is also kept in played for MixMicrophone.
void CConferenceMixer::MixPlayedFrames(uint32_t position, int16_t* frame) {
  std::lock_guard lock(lock_);
  if (channels_.empty()) return;
  const int n = frameSamples_;
  std::memcpy(mixer_.data(), frame, static_cast<size_t>(n) * 2);
  ForEachOther([&](int, SChannel& channel, Voice::CConferencer::TMember&, CConferenceInputStream& input,
                   CConferenceOutputStream&) {
    input.GetPlayedFrame(position, channel.played.data(), static_cast<uint32_t>(n) * 2);
    channel.hasPlayed = true;
    AddSaturated(mixer_.data(), channel.played.data(), n);
  });
  std::memcpy(frame, mixer_.data(), static_cast<size_t>(n) * 2);
}

// With local channel 1 and others 2 and 3, channel 2 is sent microphone + 1 + 3, channel 3 is sent
// microphone + 1 + 2, and the frame returns as microphone + 2 + 3 for channel 1.
void CConferenceMixer::MixMicrophone(int16_t* frame, const int16_t* localFrame) {
  outboxUsed_ = 0;
  {
    std::lock_guard lock(lock_);
    if (channels_.empty()) return;
    const int n = frameSamples_;
    // The local channel's mix grows in mixer_, because each channel's own mix below must start
    // from the unchanged microphone frame.
    std::memcpy(mixer_.data(), frame, static_cast<size_t>(n) * 2);
    ForEachOther([&](int id, SChannel& channel, Voice::CConferencer::TMember& member, CConferenceInputStream&,
                     CConferenceOutputStream& output) {
      int16_t* mix = member.adder.Buffer();
      std::memcpy(mix, frame, static_cast<size_t>(n) * 2);
      if (localId_ != -1) AddSaturated(mix, localFrame, n);
      for (auto& [otherId, other] : channels_) {
        // The local channel is skipped here because localFrame has already brought its audio in.
        if (otherId == id || otherId == localId_ || !other.hasPlayed) continue;
        AddSaturated(mix, other.played.data(), n);
      }
      if (channel.outputStarted) {
        uint8_t* packet = nullptr;
        int length = 0;
        if (output.Encode(mix, packet, length)) {
          // Entries are reused from frame to frame, and outboxUsed_ says how many are valid now.
          if (outbox_.size() <= outboxUsed_) outbox_.emplace_back();
          SOutgoing& out = outbox_[outboxUsed_++];
          out.conference = member.conference;
          out.channelId = id;
          // The packet is copied because Encode returns a pointer into the stream's own buffer,
          // and the stream may be deleted once the lock is released.
          out.packet.assign(packet, packet + length);
        }
      }
      if (channel.hasPlayed) AddSaturated(mixer_.data(), channel.played.data(), n);
    });
    std::memcpy(frame, mixer_.data(), static_cast<size_t>(n) * 2);
  }
  for (size_t i = 0; i < outboxUsed_; ++i) {
    SOutgoing& out = outbox_[i];
    if (send_) send_(pipeline_, out.conference, out.channelId, out.packet.data(), static_cast<int>(out.packet.size()));
  }
}

void CConferenceMixer::MixIntoSpeaker(int16_t* frame, uint32_t bytes, uint64_t position) {
  std::lock_guard lock(lock_);
  if (channels_.empty()) return;
  const int n = static_cast<int>(bytes / 2);
  // A speaker read need not match the conference frame, so the buffer grows when needed: 640 bytes
  // are 320 samples.
  if (read_.size() < static_cast<size_t>(n)) read_.resize(static_cast<size_t>(n));
  ForEachOther([&](int, SChannel&, Voice::CConferencer::TMember&, CConferenceInputStream& input,
                   CConferenceOutputStream&) {
    if (input.ReadForMix(read_.data(), bytes, position)) AddSaturated(frame, read_.data(), n);
  });
}

}  // namespace Zorv::Audio
