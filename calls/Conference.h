// CConference: the user's local conference. The program mixes the audio
// itself, so each other party hears the user and every other party, and the
// user hears them all.
//
// There is one conference for the whole program; the engine keeps it and
// hands calls to it (IKernelConference). It owns a voice engine of its own,
// initialised as a mixer at 16000 Hz in 20 ms frames, that gets one stream
// per call: the stream is fed with the call's received frames (the call
// hands them here instead of to its own pipeline, which is stopped while
// the call is in) and produces the call's outgoing frames, which go out
// through the call's own send function (CCall::SendMediaFrame), so the
// conference reaches a call over whichever path carries it: a direct or
// proxied peer-to-peer path, or the call's RTP session over VTP.
//
//   CConference conference;                 // state NULL
//   conference.Add(callA);                  // a held call: the mixer starts, A is resumed (RUNNING)
//   conference.Add(callB);                  // both talk again
//   conference.PullFromConference(callB);   // B alone again, on its own pipeline, held
//   conference.Remove(callA);               // A ended: the mixer stops (NULL)
//
// Events (ADDCALL, REMOVECALL, LOCALDATA, REMOTEDATA) run synchronously
// through StateMachine; there is no queue.
//
// How the conference's pieces across the folders meet: LocalConference.h.
//
// Threads: user commands come from the GUI thread, the calls' state
// machines and received frames from the network's and VTP's threads, the
// mixed frames from the mixer's thread. Every entry takes the framework
// lock, which guards all members; the mixer's callbacks take it too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/KernelCalls.h"
#include "framework/tables/MemDbs.h"

namespace Zorv::Calls {

class CCall;

// The conference's mixer: a voice engine initialised for conferencing.
class IConferenceMixer {
 public:
  // Each stream's mixed, encoded frame (18 bytes of room in front).
  using StreamCallback = void (*)(void* owner, int32_t streamId, uint8_t* frame, uint32_t length);
  using EventCallback = void (*)(void* owner, int32_t kind, int32_t value);

  virtual ~IConferenceMixer() = default;
  // `input`, `output`: device names as the calls keep them.
  virtual bool InitConference(const std::string& configuration, uint32_t headerRoom, const std::string& input,
                              const std::string& output, void* owner, EventCallback events,
                              StreamCallback streams, bool mixer) = 0;
  virtual bool IsInitialised() = 0;
  virtual bool AddToConference(uint32_t codec, int32_t& streamId) = 0;
  virtual void StartConferenceOutput(int32_t streamId) = 0;
  virtual void RemoveFromConference(int32_t streamId) = 0;
  virtual void WriteConferenceFrame(int32_t streamId, const uint8_t* frame, uint32_t length,
                                    uint16_t sequence) = 0;
  // Stops the mixer and releases the devices; it can be initialised again.
  virtual void StopAndShutdown() = 0;
  // The 96-byte statistics record.
  virtual bool GetStatistics(void* record) = 0;
  virtual bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length) = 0;
  virtual bool GetPeakLevels(float (&levels)[4]) = 0;
};

// The audio engine's voice engine as the mixer.
std::unique_ptr<IConferenceMixer> MakeConferenceVoiceEngine();

class CConference final : public Engine::IKernelConference {
 public:
  enum EState : uint32_t { kNull = 0, kRunning = 1 };
  enum EEvent : uint32_t { kAddCall = 0, kRemoveCall = 1, kLocalData = 2, kRemoteData = 3 };
  static constexpr uint32_t kHeaderRoom = 18;
  static constexpr uint32_t kSamplesPerFrame = 160;

  // `mixer` nullptr: the audio engine's voice engine.
  explicit CConference(std::unique_ptr<IConferenceMixer> mixer = nullptr);
  ~CConference();
  CConference(const CConference&) = delete;
  CConference& operator=(const CConference&) = delete;

  int GetCount();
  uint32_t GetState();
  // A call in state LocalHeld, LocalRinging, RemoteRinging, Connected,
  // RemoteHeld or LocalAndRemoteHeld joins; other calls are ignored. True
  // in every case.
  bool Add(Engine::IKernelCall& call) override;
  // The user takes the call out and goes on talking to it alone: it gets its
  // own pipeline back and is held.
  void PullFromConference(Engine::IKernelCall& call) override;
  // The call ended.
  void Remove(CCall& call);
  // A frame received for a call in the conference.
  void RemoteData(int32_t streamId, uint8_t* frame, uint32_t length, uint16_t sequence);

  bool GetStats(void* record);
  bool RetrieveFilter(uint8_t* buffer, uint32_t size, uint32_t& length);
  bool GetPeakLevels(float (&levels)[4]);

  static const char* StateToString(uint32_t state);
  static const char* EventToString(uint32_t event);

 private:
  static void CbConferenceOutStream(void* owner, int32_t streamId, uint8_t* frame, uint32_t length);
  static void CbVoiceEngineEvents(void* owner, int32_t kind, int32_t value);
  void SetState(uint32_t state);
  void StateMachine(uint32_t event);
  void AddCall();
  bool AddStream(CCall& call);
  void Join(CCall& call);
  void RemoveCall();
  void SendLocalData();

  std::unique_ptr<IConferenceMixer> mixer_;
  uint32_t state_ = kNull;
  // The scratch fields of the event being handled.
  CCall* eventCall_ = nullptr;
  int32_t eventStream_ = -1;
  uint8_t* eventData_ = nullptr;
  uint32_t eventLength_ = 0;
  uint16_t eventSequence_ = 0;
  bool restartOwnEngine_ = false;
  std::vector<CCall*> calls_;
  Ng::CMemDbs<Ng::CMemDbsInt, CCall*> streams_{0, ""};
};

}  // namespace Zorv::Calls
