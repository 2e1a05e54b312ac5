// CCall: one telephone call of the logged-on user, from its start to its
// history record.
//
// A call goes to or comes from a telephone number (a PSTN call, carried by
// the service's gateway) or another user of the service (a P2P call). It
// holds one of the 64 slots of the peer-to-peer facade, whose number is its
// id everywhere (the engine reaches it through IKernelCall by that slot).
// Everything that happens to it (the user's operations, the other side's
// signalling messages, its fourteen timers, the voice engine and the
// network) is fed as an event into its state machine (Event); every change
// the user must see is posted to the window that made it as a call UI code
// on the notification bus. A post never waits, so the window acts on it
// later and may delete the call then, never inside its state machine. When
// it ends the call sends its statistics, hands itself to the history and,
// after its cleanup delay, asks its window to delete it (msgCleanup).
//
//   CCall* call = new CCall(env, window, kWmApp + 6);
//   int id;
//   if (!call->StartOutboundPSTN("+31201234567", 528, false, "", &id, nullptr, -1, false))
//     ... call->GetEndCause(), then delete call
//   ... call->Hold(true, false); call->Hold(false, false);
//   call->End("Onhook button pressed", kEndNormal, 8000);
//
// A call made without arguments is a history record: it holds only the
// history fields (Save, Load, operator=) and runs no state machine.
//
// The telephone-call machine is CallStateMachinePstn.cpp, the machine of
// calls between users and their starts CallStateMachineP2P.cpp, the history
// record CallHistoryRecord.cpp, the texts CallTexts.cpp.
//
// Threads: the call owns no thread. Its entries come from the GUI thread,
// the timer engine's thread, the voice engine's and the network's; each
// takes the framework lock (recursive) for its whole run. Event, the state
// machine, SetState, SetEndCause, AppendCallToHistory and operator= expect
// the caller to hold it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calls/CallEnvironment.h"
#include "calls/CallStates.h"
#include "calls/EndCauses.h"
#include "engine/KernelCalls.h"
#include "engine/history/HistoryCall.h"
#include "p2p/facade/P2PReference.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "vtp/sessions/Rtp.h"

namespace Zorv::Calls {

class CConference;

// What an event brings besides its number; members an event does not give
// stay empty.
struct SCallEventData {
  CVoipSignalingMessageV2* message = nullptr;
  uint8_t* frame = nullptr;
  uint32_t length = 0;
  uint16_t sequence = 0;
  const IEMediaInfoV2* media = nullptr;
};

// The bytes of one 20 ms frame of a vocoder type as an RTP session over VTP
// carries it; 0 for a type it cannot carry.
uint32_t VocoderTypeToPayloadSize(uint32_t vocoderType);

class CCall final : public CP2PReference, public Engine::IKernelCall, public Vtp::Rtp::IRtp {
 public:
  // Timer defaults (ms).
  static constexpr uint32_t kCleanupMs = 8000;
  static constexpr uint32_t kResponseExpectedMs = 30000;
  static constexpr uint32_t kDurationMs = 500;
  static constexpr uint32_t kTickerMs = 5000;
  static constexpr uint32_t kNoAnswerMs = 120000;
  static constexpr uint32_t kP2PConnectionTimeoutMs = 4000;
  static constexpr uint32_t kDialingTimeoutMs = 40000;
  static constexpr uint32_t kVoiceMailLimitMs = 120000;
  static constexpr uint32_t kHangingCallMs = 20000;
  static constexpr uint32_t kTestTimerMs = 3000;
  // DataTimeout: before the answer, after it, and for calls between users.
  static constexpr uint32_t kDataBeforeAnswerMs = 5000;
  static constexpr uint32_t kDataConnectedMs = 15000;
  static constexpr uint32_t kDataP2PMs = 60000;
  // The held call keeps sending this long, so the hold tone reaches the far side.
  static constexpr uint32_t kHoldToneMs = 500;
  // Room in front of every encoded frame for the packet headers.
  static constexpr uint32_t kFrameHeaderRoom = 18;
  static constexpr uint32_t kSamplesPerFrame = 160;
  // The encryption methods of a call's media: none, the media encryption
  // context (AES counter mode), the key container's stream.
  static constexpr int32_t kMediaPlain = 0;
  static constexpr int32_t kMediaAes = 1;
  static constexpr int32_t kMediaStream = 3;
  // The SSRC of the gateway's RTP packets in both directions; the gateway
  // relies on it, and over VTP the proxy writes the headers.
  static constexpr uint32_t kGatewaySsrc = 1;
  // VoiceEngine.xml: a longer file is not read.
  static constexpr const char* kVoiceConfigurationFile = "VoiceEngine.xml";
  static constexpr const char* kVoiceConfigurationSubject = "SupplyConfiguration error";
  // The facade's connection type through which the program reaches the
  // service over VTP.
  static constexpr uint32_t kConnectionVtp = 2;
  // The largest payload an RTP session over VTP carries (900 bytes a frame).
  static constexpr uint32_t kMaxVtpPayloadBytes = 1024;
  static constexpr const char* kKeyContainerName = "P2P Calvanet";
  static constexpr uint32_t kProviderRsaFull = 1;

  // The program's sounds a telephone call plays.
  static constexpr uint32_t kSoundRingInCall = 180;
  static constexpr uint32_t kSoundBusy = 182;
  static constexpr uint32_t kSoundFailure = 183;
  static constexpr uint32_t kSoundTicker = 718;
  static constexpr uint32_t kSoundResume = 834;
  static constexpr uint32_t kSoundHold = 835;
  static constexpr uint32_t kSoundGreeting = 873;
  static constexpr uint32_t kSoundBeep = 874;
  // Play ids of the voicemail greeting and beep.
  static constexpr uint32_t kPlayGreeting = 2;
  static constexpr uint32_t kPlayBeep = 3;

  // A history record (no window, no state machine).
  CCall();
  // The call of a window: UI codes go to `window` as message `uiMessage`.
  CCall(SCallEnvironment& env, Engine::WindowId window, uint32_t uiMessage, bool handOn = false,
        const std::string& outputDevice = {}, const std::string& inputDevice = {}, bool mixer = true,
        int64_t credit = -1);
  ~CCall() override;
  CCall(const CCall&) = delete;
  // Copies the history fields only (see CallHistoryRecord.cpp).
  CCall& operator=(const CCall& source);

  // ---- Starting (the call is in Null; false: an end cause tells why) ----
  bool StartOutboundPSTN(const std::string& number, uint32_t country, bool presentationRestricted,
                         const std::string& callerId, int* id, Engine::IKernelConference* conferenceToJoin,
                         int32_t wanSpecifier, bool destinationIsContact);
  bool StartInboundPSTN(const CVoipSignalingMessageV2& sessionStart, int* id, uint32_t rejectCause);
  // Calls between users. `otherPartyType` 1 a client of the service, 3 a
  // SIP client; `sourceType` the SessionStart's source type as the caller
  // read it.
  bool StartOutboundP2P(const std::string& userName, uint32_t country, bool useP2PProxy, int* id,
                        const std::string& callerId, Engine::IKernelConference* conferenceToJoin,
                        uint32_t otherPartyType, bool destinationIsContact);
  bool StartOutboundP2P(const std::string& userName, uint32_t country, bool useP2PProxy, int* id,
                        const std::string& callerId, Engine::IKernelConference* conferenceToJoin,
                        uint32_t otherPartyType, bool destinationIsContact, uint32_t languageId);
  bool StartInboundP2P(const CVoipSignalingMessageV2& sessionStart, int* id, uint32_t rejectCause, bool silent,
                       uint32_t sourceType);

  // ---- Events (the caller holds the framework lock) ----
  void Event(uint32_t event, const SCallEventData& data = {});
  void Event(uint32_t event, CVoipSignalingMessageV2& message);

  // ---- State ----
  void SetState(uint32_t state);
  void SetSubState(uint32_t subState);
  uint32_t GetSubState() const { return subState_; }

  // ---- End ----
  void SetEndCause(uint32_t cause, uint32_t location, const std::string& text);
  void SetEndCause(uint32_t location);
  std::string GetEndCauseString();
  std::string GetEndText() const { return endText_; }
  int32_t GetSipEndCause() const { return sipEndCause_; }

  // ---- UI ----
  void AddCallToGUI();
  void SendUIMessage(uint32_t code);
  void SendUIMessage(uint32_t code, int64_t value);
  void SendUIMessage(uint32_t code, const std::string& text);

  // ---- Timers ----
  void TimerHandler(uint32_t* item) override;
  const char* GetTimerName(const uint32_t* item) override;
  void StopAllTimersForThisCall();
  bool IsTimerRunning(const char* name);

  // ---- Media ----
  void OnMicrophoneFrame(uint8_t* frame, uint32_t length);
  // The one way a call's encoded frame leaves, whichever path carries it:
  // `frame` starts with kFrameHeaderRoom bytes of room for the packet
  // headers, `length` counts them. The payload is protected by the call's
  // media encryption method, then goes out in the call's RTP session over
  // VTP when the program reaches the service through VTP, else through the
  // peer-to-peer facade; the RTP sequence then grows by 1 and the timestamp
  // by kSamplesPerFrame. The conference sends its frames for the call here
  // too. Takes the framework lock; any thread.
  void SendMediaFrame(uint8_t* frame, uint32_t length);
  void PlayMediaFrame(uint8_t* frame, uint32_t length, uint16_t sequence);
  void SelectPreferredCodecList(IEMediaInfoV2& media);
  bool SelectBestInCodec(IEMediaInfoV2 offered, uint32_t& codec);
  bool InitVoiceEngine();
  bool StartVoiceEngine();
  void StopVoiceEngine();
  void OnVoiceEngineEvent(uint32_t kind, uint32_t value);
  bool SubStateEvent(uint32_t event);
  bool ConstructVoiceMailFilename();
  void CalculateRemainingTimeAndSetBeepTimer();
  void PlayStart(int player, uint32_t resourceId);
  void PlayStop(int player);
  bool HasVoiceEngine() const { return voiceEngine_ != nullptr; }
  // VoiceEngine.xml of the application-data folder, kept between calls.
  std::string LoadVoiceConfiguration();
  void SaveVoiceConfiguration();
  // The RTP session over VTP of a call the gateway carries; false when it
  // could not be opened (the call then ends).
  bool StartVtpSession(const CVoipSignalingMessageV2& message);
  void CancelVtpSession();
  bool HasVtpSession() const { return rtpSession_ != nullptr; }
  // ---- Vtp::Rtp::IRtp (VTP's threads) ----
  void IRtp_Data(Vtp::CVtpChannel* session, uintptr_t context, uint16_t sequenceNumber, uint32_t timestamp,
                 const uint8_t* payload, uint32_t length) override;
  void IRtp_SessionStopped(Vtp::CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                           const std::string& reason) override;
  uint32_t GetSelectedCodec() const { return selectedCodec_; }
  int32_t GetEncryptionMethod() const { return encryptionMethod_; }

  // ---- History record ----
  void Save(TextLines::CLineWriter& writer);
  bool Load(TextLines::CLineReader& reader, const std::string& userFolder);
  CHistoryCall ToHistoryRecord();
  void AppendCallToHistory();
  bool AppendedToHistory();
  bool GetRecording(std::string* path = nullptr);
  void SetRecordingPath(const std::string& path) { recordingPath_ = path; }
  bool IsVoiceMailNew() const { return newVoiceMail_; }
  // Whether a caller may hear the user's stored voicemail: never.
  bool RemotePlayBackAllowed() const { return false; }
  // Makes this record a telephone call the server says was missed while
  // the user was offline: from `number`, at `when` (local time). A `when`
  // outside the calendar's ranges cannot be read; the record then takes
  // the time it is made.
  void MissedCallOffline(const std::string& number, const SLegacyDateTime& when);
  void SetSilent(bool silent) { silent_ = silent; }
  void SetNoHistory(bool noHistory) { noHistory_ = noHistory; }

  // ---- Queries (take the framework lock) ----
  bool IsOutbound();
  bool IsConnected();
  bool IsRinging();
  bool IsRinging(uint32_t& direction);
  bool IsHeld();
  bool IsEstablished();
  bool InProgress();
  bool IsBeingSetUp(uint32_t& direction);
  void GetNumberAndName(std::string& number, std::string& name);
  int64_t GetEndTime();
  uint32_t GetDuration();
  std::string GetDestinationConfirmed();
  std::string GetTimeText(bool timeOnly);
  bool GetTariff(std::string& text);
  bool GetAlternativeTariff(std::string& text);
  void SetChargeInfo(const IEChargeInfoV2& charge);
  void SetAlternativeChargeInfo(const IEAlternativeChargeInfoV2& charge);
  void SetFairUseExceeded(bool exceeded) { fairUseExceeded_ = exceeded; }
  void SetFreeCall(bool free) { freeCall_ = free; }
  void SetOtherPartyType(uint32_t type) { otherPartyType_ = type; }
  void SetDataTimeoutOff(bool off) { dataTimeoutOff_ = off; }
  bool IsFreeCall() const { return freeCall_; }
  // The group of forked calls the call belongs to (not owned), nullptr none.
  void SetCallGroup(ICallForwardGroup* group) { callGroup_ = group; }
  ICallForwardGroup* GetCallGroup() const { return callGroup_; }
  // The conference the call belongs to (after it joined one on answer).
  void SetConference(Engine::IKernelConference* conference) { conference_ = conference; }
  uint32_t GetRtpSequence() const { return rtpSequence_; }
  uint32_t GetRtpTimestamp() const { return rtpTimestamp_; }
  // Where the call's RTP numbering goes on from (a test starts mid-stream).
  void SetRtpPosition(uint32_t sequence, uint32_t timestamp) {
    rtpSequence_ = sequence;
    rtpTimestamp_ = timestamp;
  }

  // ---- IKernelCall ----
  uint32_t GetCallType() override;
  uint32_t GetOtherPartyType() override;
  int GetId() override;
  uint16_t GetCountry() override;
  uint32_t TakeSequenceNumber() override;
  IECallIdV1 GetCallIdPair() override;
  uint32_t GetState() override;
  uint32_t GetDirection() override;
  std::string GetNumber() override;
  std::string GetName() override;
  std::string GetCallerId() override;
  std::string GetDisplayName() override;
  bool IsPresentationRestricted() override;
  bool IsDestinationContact() override;
  int32_t GetWanNumber() override;
  bool IsOverruleForwarding() override;
  bool UsesP2PProxy() override;
  std::vector<uint8_t> GetMediaKey() override;
  IEClientIdentifierV1 GetOtherPartyClientIdentifier() override;
  uint32_t GetOtherPartyConnectionType() override;
  std::string GetInputDevice() override;
  std::string GetOutputDevice() override;
  uint32_t GetCodec() override;
  uint32_t GetEndCause() override;
  uint32_t GetEndLocation() override;
  int64_t GetStartTime() override;
  int64_t GetConnectTime() override;
  Engine::SCallTicks GetTicks() override;
  bool FetchVoiceStatistics() override;
  Engine::SCallVoiceStatistics GetVoiceStatistics() override;
  bool GetCallerClientVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override;
  void MessageFromOtherParty(const CVoipSignalingMessageV2& message) override;
  void ServerTimeout() override;
  void RemoteData(const uint8_t* bytes, uint32_t length, uint16_t sequence) override;
  void TestMessage() override;
  void P2PNATMessage(uint32_t code, const SMediaDescription& media) override;
  void SetDirectCommunication() override;
  void End(const std::string& text, uint32_t cause, uint32_t cleanupMs) override;
  void Answer() override;
  void Hold(bool hold, bool byGroup) override;
  void Dtmf(char digit) override;
  bool DTMF(char digit);
  void SetDevices(const std::string& input, const std::string& output) override;
  void SetName(const std::string& name) override;
  void SetAutoAddContactTimer(uint32_t delayMs) override;
  std::string GetStateText() override;
  bool GetDurationText(std::string& text) override;
  bool GetTimeText(std::string& text, bool timeOnly) override;
  bool GetTariffText(std::string& text) override;
  bool GetChargeText(std::string& text) override;
  bool IsNameHidden() override;
  std::string GetSecondNumber() override;
  bool IsAppendedToHistory() override;
  bool GetPeakLevels(float (&levels)[4]) override;
  bool GetStatistics(void* record) override;
  void GetAudioData(float* buffer, uint32_t count, uint32_t& copied) override;
  void SetDebugRecordings(bool on) override;
  bool IsInConference() override;
  int GetGroupId() override;
  void CopyInto(Engine::IKernelCall& target) override;

  static constexpr uint32_t kStatisticsBytes = 96;

 private:
  // The conference moves the call's stream and media while it is in.
  friend class CConference;

  void Constructor();
  static void OnFrameFromEngine(void* owner, uint8_t* frame, uint32_t length);
  static void OnEventFromEngine(void* owner, uint32_t kind, uint32_t value);
  ICallKernel& Kernel() { return *env_->kernel; }
  ICallP2P& P2P() { return *env_->p2p; }
  uint32_t TickNow();
  int64_t TimeNow();
  void StartTimer(uint32_t* item, bool repeating = false);
  void StopTimer(uint32_t* item);
  void RestartTimer(uint32_t* item);
  void StartDataTimeout(uint32_t ms);
  void ExitState(uint32_t state);
  void EnterState(uint32_t state);
  void EnterFinal();
  void StampEnd();

  // The telephone-call machine (CallStateMachinePstn.cpp) and its actions.
  void StateMachinePSTN(uint32_t event, const SCallEventData& data);
  void PstnNull(uint32_t event, const SCallEventData& data);
  void PstnRemoteStartWithSlot(CVoipSignalingMessageV2& message);
  void PstnLocalStarting(uint32_t event, const SCallEventData& data);
  void PstnRemoteStarting(uint32_t event, const SCallEventData& data);
  void PstnLocalAccepted(uint32_t event, const SCallEventData& data);
  void PstnRemoteAccepted(uint32_t event, const SCallEventData& data);
  void PstnLocalRinging(uint32_t event, const SCallEventData& data);
  void PstnRemoteRinging(uint32_t event, const SCallEventData& data);
  void PstnConnected(uint32_t event, const SCallEventData& data);
  void PstnLocalHeld(uint32_t event, const SCallEventData& data);
  void PstnLocalEnding(uint32_t event, const SCallEventData& data);
  void PstnFinal(uint32_t event, const SCallEventData& data);
  void EndMessage(bool responseRequired, uint32_t cause, const std::string& text = {});
  void AnswerTheEnd(const CVoipSignalingMessageV2* message);
  void CauseFromMessage(const CVoipSignalingMessageV2* message, uint32_t defaultCause,
                        uint32_t location = kEndAtFarSide);
  void LocalEnd();
  void DropRtp();
  void EncryptionMethodFromMessage(const CVoipSignalingMessageV2& message, bool inboundStart);
  bool ConnectGateway(const CVoipSignalingMessageV2& message, bool modify);
  bool GatewayPath(const CVoipSignalingMessageV2& message);
  void ReRouteMedia(const CVoipSignalingMessageV2& message);
  void PstnDurationTick();
  // The call's media over its RTP session over VTP rather than the facade.
  bool MediaOverVtp();
  std::string VoiceConfigurationPath();
  // The diagnostic recordings of every call's voice engine (process-wide).
  static bool& DebugRecordingsOn();
  std::string DebugRecordingsFolder();
  // The call's encryption method applied to (or removed from) one payload
  // in place; false when the payload must not go on.
  bool ProtectPayload(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t timestamp);
  bool UnprotectPayload(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t timestamp);
  void JoinConferenceOnAnswer();

  // The machine of calls between users (CallStateMachineP2P.cpp) and its actions.
  void StateMachineP2P(uint32_t event, const SCallEventData& data);
  void P2PNull(uint32_t event, const SCallEventData& data);
  void P2PRemoteStart(CVoipSignalingMessageV2& message);
  void P2PLocalStarting(uint32_t event, const SCallEventData& data);
  void P2PAccepted(const CVoipSignalingMessageV2& message);
  void P2PRemoteStarting(uint32_t event, const SCallEventData& data);
  void P2PRemoteAccepted(uint32_t event, const SCallEventData& data);
  void P2PLocalAccepted(uint32_t event, const SCallEventData& data);
  void P2PLocalRinging(uint32_t event, const SCallEventData& data);
  void P2PRemoteRinging(uint32_t event, const SCallEventData& data);
  void P2PRemoteConnect(const CVoipSignalingMessageV2* message);
  void P2PConnected(uint32_t event, const SCallEventData& data);
  bool P2PEstablishedCommon(uint32_t event, const SCallEventData& data);
  void P2PHeld(uint32_t event, const SCallEventData& data);
  void P2PFinal(uint32_t event, const SCallEventData& data);
  void P2PPresentInbound();
  bool P2PStartVoiceOnAnswer();
  void Forwarded(const CVoipSignalingMessageV2& message);
  bool ForwardToTelephone(ICallForwardGroup* group);
  void StartForwardedCall(const std::string& userName, bool useP2PProxy, ICallForwardGroup* group);
  bool RefuseInboundP2P(uint32_t cause, const std::string& text);

  SCallEnvironment* env_ = nullptr;
  Engine::WindowId window_ = Engine::kNoWindow;
  uint32_t uiMessage_ = 0;

  // The fourteen timers, in table order; each holds its timeout in ms.
  uint32_t cleanupCall_ = 0;
  uint32_t autoAddContact_ = 0;
  uint32_t responseExpected_ = 0;
  uint32_t dataTimeout_ = 0;
  uint32_t duration_ = 0;
  uint32_t ticker_ = 0;
  uint32_t noAnswer_ = 0;
  uint32_t p2pConnectionTimeout_ = 0;
  uint32_t dialingTimeout_ = 0;
  uint32_t voiceMail_ = 0;
  uint32_t voiceMailLimit_ = 0;
  uint32_t beepTimer_ = 0;
  uint32_t hangingCall_ = 0;
  uint32_t testTimer_ = 0;

  int id_ = -1;
  uint32_t type_ = 0;
  uint32_t state_ = Engine::kCallNull;
  uint32_t subState_ = kSubStateNone;
  std::string number_;
  std::string destinationConfirmed_;
  std::string name_;
  bool hideName_ = false;
  uint32_t otherPartyType_ = 0;
  std::string callerId_;
  bool presentationRestricted_ = false;
  uint32_t country_ = 0;
  uint32_t inboundCountry_ = 0;
  int32_t wanSpecifier_ = -1;
  bool destinationIsContact_ = false;
  uint32_t rejectCause_ = 0;
  bool silent_ = false;
  Engine::IKernelConference* conferenceToJoin_ = nullptr;
  Engine::IKernelConference* conference_ = nullptr;
  int32_t conferenceStreamId_ = -1;
  bool handOn_ = false;
  bool initiator_ = false;
  int32_t serverCallId_ = -1;
  uint32_t sequenceNumber_ = 1;
  bool versionPresent_ = false;
  uint32_t version_[3] = {};
  uint32_t otherConnectionType_ = 0;
  bool clientIdentifierPresent_ = false;
  IEClientIdentifierV1 clientIdentifier_;
  uint32_t localEndCause_ = 0;
  uint32_t endCause_ = 0;
  uint32_t endLocation_ = 0;
  std::string endText_;
  int32_t sipEndCause_ = -1;

  std::unique_ptr<ICallVoiceEngine> voiceEngine_;
  std::string inputDevice_;
  std::string outputDevice_;
  bool mixer_ = true;
  uint32_t selectedCodec_ = 0;
  uint32_t playResult_ = 0;
  char dtmfDigit_ = 0;
  std::string recordingPath_;
  bool newVoiceMail_ = false;
  bool beepDecided_ = false;
  int64_t credit_ = -1;

  int32_t encryptionMethod_ = 0;
  bool otherPartyEncrypts_ = true;
  std::unique_ptr<ICryptKeyContainer> keyContainer_;
  std::shared_ptr<IMediaEncryptionContext> mediaContext_;
  IEMediaInfoV2 ownMedia_;
  uint32_t rtpSequence_ = 0;
  uint32_t rtpTimestamp_ = 0;
  Vtp::CVtpChannel* rtpSession_ = nullptr;
  uint32_t rtpPayloadBytes_ = 0;  // what the session sends per frame
  std::string voiceConfiguration_;
  bool dataTimeoutOff_ = false;
  uint32_t holdTick_ = 0;
  bool holdEngaged_ = false;
  bool holdByGroup_ = false;

  int64_t startTime_ = 0;
  int64_t connectTime_ = 0;
  int64_t endTime_ = 0;
  uint32_t creationTick_ = 0;
  uint32_t ringingStartTick_ = 0;
  uint32_t ringingEndTick_ = 0;
  uint32_t connectTick_ = 0;
  uint32_t endTick_ = 0;
  uint32_t durationSeconds_ = 0;
  bool connectedOnce_ = false;
  std::array<uint8_t, kStatisticsBytes> voiceStatistics_{};
  Engine::SCallVoiceStatistics kernelStatistics_;

  bool chargePresent_ = false;
  IEChargeInfoV2 charge_;
  bool alternativeChargePresent_ = false;
  IEAlternativeChargeInfoV2 alternativeCharge_;
  bool fairUseExceeded_ = false;
  bool freeCall_ = false;

  // Calls between users.
  bool useP2PProxy_ = false;
  bool startSent_ = false;
  uint32_t languageId_ = 0;
  std::vector<uint8_t> publicKeyBlob_;
  ICallForwardGroup* callGroup_ = nullptr;

  bool shown_ = false;
  bool appended_ = false;
  bool noHistory_ = false;
};

}  // namespace Zorv::Calls
