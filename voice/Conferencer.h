// The conference mixer's set-up: who the members of a local conference are
// and what each of them holds.
//
// A pipeline (the audio engine's per-call CVoipTransport) owns one
// conferencer. In conference mode it sets it up once, at 16000 Hz with
// 320-sample frames; any other pipeline sets it up in every start with its
// own rate and frame length, so that a call can join a conference later.
// The first member added is the local one: the pipeline's own call, served
// by the pipeline itself, with no streams. Every other member gets its own
// frame adder and two streams that the audio engine makes: an input stream
// (decoder, jitter buffer, resampling to the conference rate, a speaker
// buffer) and an output stream (resampling back to the member's codec
// rate, encoder, the frame callback). This layer knows the streams through
// the interfaces below; the audio engine implements them and hands the
// conferencer a factory.
//
//   CConferencer conferencer(&streamFactory);
//   conferencer.Init(engine, pipeline, &OnFrame, 3000, 16000, 320, 18);
//   int id; IConferenceInputStream* input; bool local;
//   conferencer.Add(codecType, conference, &id, &input, &local);  // id 1, local
//   ...
//   conferencer.Release();    // deletes every member and its streams
//
// Owned and called by its pipeline, which serialises every call (the
// pipeline's own lock, or its single thread); the conferencer takes no lock.
// Init and Add allocate.
#pragma once

#include <cstdint>

#include "framework/tables/MemDbs.h"
#include "voice/FrameAdder.h"

namespace Zorv::Voice {

// The pipeline's function that receives every encoded frame of a member's
// output stream: the pipeline, the member's conference, the member id, the
// frame (behind the reserve) and its length with the reserve.
using TConferenceFrameCallback = void (*)(void* pipeline, void* conference, int memberId, uint8_t* frame, int length);

// A member's input stream: decodes the member's frames and resamples them to
// the conference rate. Deleting it releases its resampler, codec and
// buffers.
class IConferenceInputStream {
 public:
  virtual ~IConferenceInputStream() = default;
  // The voice-engine object that owns the pipeline, the member's codec
  // (vocoder type number), the conference rate in Hz, the speaker buffer's
  // length in ms and the bytes reserved in front of each encoded frame.
  virtual bool Init(void* owner, int codecType, int conferenceRate, int speakerBufferMs, int reserve) = 0;
};

// A member's output stream: resamples the mix to the member's codec rate,
// encodes it behind the reserve and hands it to the frame callback.
class IConferenceOutputStream {
 public:
  virtual ~IConferenceOutputStream() = default;
  virtual bool Init(void* pipeline, void* conference, TConferenceFrameCallback callback, int codecType, int memberId,
                    int conferenceRate, int reserve) = 0;
};

// Makes the streams; filled by the audio engine. Null when the memory is not
// there.
class IConferenceStreamFactory {
 public:
  virtual ~IConferenceStreamFactory() = default;
  virtual IConferenceInputStream* CreateInputStream() = 0;
  virtual IConferenceOutputStream* CreateOutputStream() = 0;
};

class CConferencer {
 public:
  // One member of the conference. The conferencer owns the record and, for
  // every member but the local one, its two streams and its frame adder.
  struct TMember {
    IConferenceInputStream* input = nullptr;
    IConferenceOutputStream* output = nullptr;
    CFrameAdder adder;
    bool removed = false;
    bool local = false;
    void* conference = nullptr;  // the calls' conference object, carried for the audio engine
    int codecType = 0;
  };

  static constexpr int kSpeakerBufferMs = 3000;
  static constexpr int kConferenceRate = 16000;
  static constexpr int kConferenceFrameLength = 320;

  // `streams` makes the members' streams; it outlives the conferencer.
  explicit CConferencer(IConferenceStreamFactory* streams);
  ~CConferencer();
  CConferencer(const CConferencer&) = delete;
  CConferencer& operator=(const CConferencer&) = delete;

  // Stores the values the members are made with, numbers members from 1
  // again with no local member, and sets up the conferencer's own frame
  // adder for `frameLength` samples (20 ms at `conferenceRate`). Releases
  // an earlier set-up first. True, and started, when the frame adder could
  // be set up; traces nothing (the callers do).
  bool Init(void* owner, void* pipeline, TConferenceFrameCallback callback, int speakerBufferMs, int conferenceRate,
            int frameLength, int reserve);
  // When started: deletes every member (for all but the local one its frame
  // adder, input stream and then output stream) and its record, empties the
  // table and frees the conferencer's frame adder. Nothing otherwise.
  void Release();

  // A new member for a call with codec `codecType` in `conference`. It
  // takes the next number. While there is no local member it becomes the
  // local one (no streams, no input); otherwise its frame adder and streams
  // are made and set up. False (traced) when that fails or the conferencer
  // is not started; the number is used up all the same.
  bool Add(int codecType, void* conference, int* memberId, IConferenceInputStream** input, bool* local);

  // The member's record, or null; valid until the member is deleted.
  TMember* Find(int memberId);

  bool IsStarted() const { return started_; }
  void* Owner() const { return owner_; }
  void* Pipeline() const { return pipeline_; }
  TConferenceFrameCallback Callback() const { return callback_; }
  int ConferenceRate() const { return conferenceRate_; }
  int FrameLength() const { return frameLength_; }
  int SpeakerBufferMs() const { return speakerBufferMs_; }
  int Reserve() const { return reserve_; }
  int MemberCounter() const { return memberCounter_; }
  int LocalMemberId() const { return localMemberId_; }
  int MemberCount() const { return members_.GetCount(); }
  CFrameAdder& Adder() { return adder_; }

 private:
  static void DeleteMember(TMember* member);

  IConferenceStreamFactory* const streams_;
  bool started_ = false;
  void* owner_ = nullptr;
  void* pipeline_ = nullptr;
  int conferenceRate_ = 0;
  int frameLength_ = 0;
  int speakerBufferMs_ = 0;
  int reserve_ = 0;
  int memberCounter_ = 0;
  int localMemberId_ = -1;
  CFrameAdder adder_;
  TConferenceFrameCallback callback_ = nullptr;
  Ng::CMemDbs<Ng::CMemDbsInt, TMember*> members_{"ConferenceMembers"};
};

}  // namespace Zorv::Voice
