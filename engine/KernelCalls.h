// What the engine needs of the calls, click-to-calls, call groups and the
// local conference, which live above it (calls/).
//
// Calls, peer-to-peer sessions and click-to-calls hold the 64 slots of the
// peer-to-peer facade; the slot's reference (CP2PReference) tells them apart
// by its kind: 1 a call, 2 a peer-to-peer session, 3 a click-to-call. The
// engine reaches a call or click-to-call through its slot, so the object in
// a slot of kind 1 implements IKernelCall and the one of kind 3
// IKernelClick2Call beside CP2PReference; the engine deletes them through
// CP2PReference's virtual destructor when it removes them.
//
// Forked calls are gathered in call groups (IKernelCallGroup), which the
// engine keeps in its call-group table under ids from 65 upward, so an id
// names one call, session, click-to-call or group. The local conference is
// given to the engine at start (IKernelConference).
//
// Threads: the engine calls every operation with the framework lock held;
// the objects run their state machines under the same lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"

struct SMediaDescription;

namespace Zorv::Engine {

// Call types.
inline constexpr uint32_t kCallPstnIn = 1;
inline constexpr uint32_t kCallPstnOut = 2;
inline constexpr uint32_t kCallP2PIn = 3;
inline constexpr uint32_t kCallP2POut = 4;
inline constexpr uint32_t kCallSipP2POut = 7;
inline constexpr uint32_t kCallSipP2PIn = 12;
inline constexpr uint32_t kCallPstnOutPlugin = 31;

// Call states.
enum ECallState : uint32_t {
  kCallNull = 0,
  kCallFinal = 1,
  kCallLocalStarting = 2,
  kCallRemoteStarting = 3,
  kCallLocalEnding = 4,
  kCallLocalHeld = 5,
  kCallLocalAccepted = 6,
  kCallRemoteAccepted = 7,
  kCallLocalRinging = 8,
  kCallRemoteRinging = 9,
  kCallConnected = 10,
  kCallRemoteHeld = 11,
  kCallLocalAndRemoteHeld = 12,
};

// Directions.
inline constexpr uint32_t kCallInbound = 1;
inline constexpr uint32_t kCallOutbound = 2;

// Source and destination types (and a call's other-party type).
inline constexpr uint32_t kPartyClient = 1;
inline constexpr uint32_t kPartyPstn = 2;
inline constexpr uint32_t kPartySipClient = 3;

// The tick counts a call records (milliseconds of the system tick).
struct SCallTicks {
  uint32_t start = 0;
  uint32_t ringingStart = 0;
  uint32_t ringingEnd = 0;
  uint32_t firstConnect = 0;
  uint32_t end = 0;
};

// The voice engine's figures a call keeps.
struct SCallVoiceStatistics {
  uint32_t packetsReceived = 0;
  uint32_t packetsLost = 0;
  uint32_t audibleSilencePeriods = 0;
};

// One call (CCall).
class IKernelCall {
 public:
  // ---- What Send and the builders read ----
  virtual uint32_t GetCallType() = 0;
  virtual uint32_t GetOtherPartyType() = 0;
  // The call's slot.
  virtual int GetId() = 0;
  virtual uint16_t GetCountry() = 0;
  // The call's own signalling sequence number (starting at 1); the caller
  // takes the current value and the call advances it.
  virtual uint32_t TakeSequenceNumber() = 0;
  // {initiator, agreed call id}.
  virtual IECallIdV1 GetCallIdPair() = 0;
  virtual uint32_t GetState() = 0;
  virtual uint32_t GetDirection() = 0;
  // The dialled number; the other party's name (for a call between users,
  // the other user's name); the caller id text.
  virtual std::string GetNumber() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetCallerId() = 0;
  // The name the views show: the name, else the number, else empty.
  virtual std::string GetDisplayName() = 0;
  virtual bool IsPresentationRestricted() = 0;
  virtual bool IsDestinationContact() = 0;
  // -1 none.
  virtual int32_t GetWanNumber() = 0;
  virtual bool IsOverruleForwarding() = 0;
  virtual bool UsesP2PProxy() = 0;
  // At most 100 bytes.
  virtual std::vector<uint8_t> GetMediaKey() = 0;
  virtual IEClientIdentifierV1 GetOtherPartyClientIdentifier() = 0;
  // The NAT type of the other side's media description.
  virtual uint32_t GetOtherPartyConnectionType() = 0;
  virtual std::string GetInputDevice() = 0;
  virtual std::string GetOutputDevice() = 0;
  virtual uint32_t GetCodec() = 0;
  virtual uint32_t GetEndCause() = 0;
  virtual uint32_t GetEndLocation() = 0;
  // Seconds since 1970; 0 when not yet.
  virtual int64_t GetStartTime() = 0;
  virtual int64_t GetConnectTime() = 0;
  virtual SCallTicks GetTicks() = 0;
  // With a voice engine: its figures are fetched into the call (true);
  // without one nothing changes (false).
  virtual bool FetchVoiceStatistics() = 0;
  virtual SCallVoiceStatistics GetVoiceStatistics() = 0;
  // The caller's client version from the start message, when it carried one.
  virtual bool GetCallerClientVersion(uint32_t& major, uint32_t& minor, uint32_t& build) = 0;

  // ---- What the engine routes to the call ----
  virtual void MessageFromOtherParty(const CVoipSignalingMessageV2& message) = 0;
  // The segmentation layer gave up on the call's slot.
  virtual void ServerTimeout() = 0;
  virtual void RemoteData(const uint8_t* bytes, uint32_t length, uint16_t sequence) = 0;
  virtual void TestMessage() = 0;
  // A call set-up report of the peer-to-peer facade.
  virtual void P2PNATMessage(uint32_t code, const SMediaDescription& media) = 0;
  // Data of the call arrived over a direct path.
  virtual void SetDirectCommunication() = 0;

  // ---- What the views ask through the engine ----
  // Keeps the end cause, makes `cleanupMs` the cleanup delay, ends the call.
  virtual void End(const std::string& text, uint32_t cause, uint32_t cleanupMs) = 0;
  virtual void Answer() = 0;
  virtual void Hold(bool hold, bool flag) = 0;
  virtual void Dtmf(char digit) = 0;
  virtual void SetDevices(const std::string& input, const std::string& output) = 0;
  virtual void SetName(const std::string& name) = 0;
  // Arms the call's automatic add-to-contacts timer where its settings allow.
  virtual void SetAutoAddContactTimer(uint32_t delayMs) = 0;
  virtual std::string GetStateText() = 0;
  virtual bool GetDurationText(std::string& text) = 0;
  virtual bool GetTimeText(std::string& text, bool timeOnly) = 0;
  virtual bool GetTariffText(std::string& text) = 0;
  virtual bool GetChargeText(std::string& text) = 0;
  virtual bool IsNameHidden() = 0;
  // The number's second form.
  virtual std::string GetSecondNumber() = 0;
  virtual bool IsAppendedToHistory() = 0;
  // Four peak levels in dB since the last query, from the call's conference
  // or its voice engine; false when neither answers.
  virtual bool GetPeakLevels(float (&levels)[4]) = 0;
  // The voice engine's statistics record, opaque to the engine.
  virtual bool GetStatistics(void* record) = 0;
  virtual void GetAudioData(float* buffer, uint32_t count, uint32_t& copied) = 0;
  virtual void SetDebugRecordings(bool on) = 0;
  virtual bool IsInConference() = 0;
  // The call group it belongs to; -1 none.
  virtual int GetGroupId() = 0;
  // Copies the call's record fields into `target` (a call object of the
  // same class, such as a history item).
  virtual void CopyInto(IKernelCall& target) = 0;

 protected:
  ~IKernelCall() = default;
};

// One click-to-call (CClick2Call).
class IKernelClick2Call {
 public:
  virtual int GetId() = 0;
  virtual uint32_t GetState() = 0;
  virtual void MessageFromOtherParty(const CVoipSignalingMessageV2& message) = 0;
  // Its state machine; the engine sends event 13 when the segmentation
  // layer gives up on its slot.
  virtual void StateMachine(uint32_t event) = 0;
  virtual void End(const std::string& text, uint32_t cause) = 0;
  virtual void Stop() = 0;
  virtual std::string GetStateText() = 0;
  virtual bool GetDurationText(std::string& text) = 0;
  virtual bool GetTimeText(std::string& text, bool timeOnly) = 0;
  virtual int64_t GetStartTime() = 0;
  virtual bool GetTariffText(std::string& text) = 0;
  virtual void GetAnrAndBnr(std::string& aNumber, std::string& bNumber) = 0;
  virtual uint32_t GetEndCause() = 0;
  virtual void SetAutoAddContactTimer(uint32_t delayMs) = 0;
  virtual void CopyInto(IKernelClick2Call& target) = 0;

 protected:
  ~IKernelClick2Call() = default;
};

// A group of forked calls; the engine owns it once added.
class IKernelCallGroup {
 public:
  virtual ~IKernelCallGroup() = default;
  // The engine's table gives the id.
  virtual void SetId(int id) = 0;
  virtual int GetId() = 0;
  virtual std::string GetName() = 0;
  // The member calls' ids, in member order.
  virtual std::vector<int> GetMembers() = 0;
  // `empty`: no member is left.
  virtual void RemoveMember(int id, bool& empty) = 0;
};

// The local conference.
class IKernelConference {
 public:
  virtual bool Add(IKernelCall& call) = 0;
  virtual void PullFromConference(IKernelCall& call) = 0;

 protected:
  ~IKernelConference() = default;
};

// Makes and deletes the local conference: the calls, which live above the
// engine, fill it; the engine's Init makes the one conference and its
// Shutdown1 deletes it (with the framework lock held).
class IKernelConferenceFactory {
 public:
  // nullptr when none can be made.
  virtual IKernelConference* CreateConference() = 0;
  virtual void DeleteConference(IKernelConference* conference) = 0;

 protected:
  ~IKernelConferenceFactory() = default;
};

}  // namespace Zorv::Engine
