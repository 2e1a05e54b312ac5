// A peer-to-peer session: a non-voice exchange between two users.
//
// Chat, contacts exchange, display pictures, support chat, SMS and the like
// run over one slot of the peer-to-peer facade. CP2PSession negotiates the
// session with the other party through legacy signalling messages
// (SessionStart, SessionStartResponse, SessionEnd), exchanges session keys
// (each side's public key blob in SessionStart, the session key wrapped for
// the caller in the accepting response), follows the facade's NAT and
// direct-path results, keeps the direct path alive with test messages and
// carries Data messages once connected. It tells its window about every
// step and calls the registered callbacks on every state change and every
// message of the other party.
//
//   auto* session = new CP2PSession(host, &window, kMyMessageId);
//   session->StartOutbound(CVoipSignalingMessageV2::stChat, "anna", "", nullptr, 0);
//   ...   // the engine routes the session's messages and facade results to it
//   session->End(CVoipSignalingMessageV2::ecNormal);
//
// Lifetime: created with new; after it ends (state 7) and its cleanup delay
// has passed, it gives the slot back, enters state 0 and deletes itself.
//
// Threads: every public operation and the timer expiries take the framework
// lock; End may be called from inside a callback of the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/timers/TimersImplementation.h"
#include "framework/util/VersionNumber.h"
#include "p2p/facade/P2PReference.h"
#include "p2p/session/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

// A slot owner of kind 2; its timers run on the TimersV2 service.
class CP2PSession : public CP2PReference, public Zorv::Ng::TimersV2::ITimers {
 public:
  enum EState : uint32_t {
    SessionIdle = 0,
    SessionOutboundStarting = 1,
    SessionInboundOffered = 2,
    SessionConnected = 3,
    SessionConnectedDirect = 4,
    SessionConnectedTimedOut = 5,
    SessionLocalEnding = 6,
    SessionEnded = 7,
  };
  enum EEvent : uint32_t {
    EvReject = 2,
    EvNatOk = 3,
    EvNatError = 4,
    EvStartResponse = 5,
    EvTestMessage = 6,
    EvLocalEnd = 7,
    EvRemoteEnd = 8,
    EvAccept = 11,
    EvData = 12,
    EvSarClosed = 13,
    EvCleanupTimer = 14,
    EvConnectTimeout = 15,
    EvLocalEndTimeout = 16,
    EvTestMessageTimeout = 17,
    EvNatTimeout = 18,
  };
  // Codes of the window notifications.
  enum EUiCode : uint32_t {
    UiInboundReady = 1,
    UiEnded = 2,
    UiConnected = 3,
    UiConnectedDirect = 4,
    UiConnectedTimedOut = 5,
    UiStartFailed = 6,
    UiCleanedUp = 7,
    UiData = 100,
    UiChatData = 101,
    UiContactsData = 102,
    UiOtherMessage = 103,
  };
  // Where a session was ended.
  enum EEndLocation : uint32_t { EndLocal = 4, EndRemote = 5 };
  static constexpr uint32_t kKeyBlobSize = 100;
  static constexpr uint32_t kDefaultTimeoutMs = 5000;
  static constexpr int kPredictionTimeoutMs = 5000;

  using StateChangeCallback = void (*)(void* context, int slotId, uint32_t oldState, uint32_t newState);
  using MessageCallback = void (*)(void* context, int slotId, const CVoipSignalingMessageV2& message);

  // `window` may be null: the notifications are then dropped.
  CP2PSession(IP2PSessionHost& host, IP2PSessionWindow* window, uint32_t uiMessageId);
  ~CP2PSession() override;
  CP2PSession(const CP2PSession&) = delete;
  CP2PSession& operator=(const CP2PSession&) = delete;

  bool StartOutbound(uint32_t sessionType, const std::string& userName, const std::string& displayName,
                     int* slotId, uint32_t cleanupDelayMs);
  bool StartInbound(const CVoipSignalingMessageV2& sessionStart, int testTimeoutMs);
  void AcceptInbound(uint32_t cleanupDelayMs);
  void RejectInbound(uint32_t cause, uint32_t cleanupDelayMs);
  void End(uint32_t cause);

  // From the engine: a message of the other party, a result of the facade
  // (code of P2PResult and the media description it came with), a test
  // message, a close of the segmentation layer.
  void MessageFromOtherParty(const CVoipSignalingMessageV2& message);
  static void MessageFromOtherPartyForwarder(void* session, const CVoipSignalingMessageV2& message);
  void P2PNATMessage(uint32_t resultCode, const IEMediaInfoV2& media);
  void TestMessage();
  void SarCloseEvent(uint32_t reason);

  bool IsConnected(uint32_t* state = nullptr);
  void GetEndCause(uint32_t& cause, uint32_t& location);
  uint32_t GetType();
  uint32_t GetState();
  void Test();

  void SetStateChangeCallback(StateChangeCallback callback, void* context);
  void UnsetStateChangeCallback(StateChangeCallback callback, void* context);
  void SetMessageCallback(MessageCallback callback, void* context);
  void UnsetMessageCallback(MessageCallback callback, void* context);
  void SetMinimalOtherPartyVersion(int32_t major, int32_t minor, int32_t build, int32_t revision);

  // Completes a message of this session (header, names, call id, source)
  // and sends it; true when the facade took it.
  bool SendSessionMessage(CVoipSignalingMessageV2& message);

  int GetSlotId() const { return GetOwnCallId(); }
  const std::string& GetOtherPartyUserName() const { return userName_; }
  const std::string& GetOtherPartyDisplayName() const { return displayName_; }
  ICryptKeyContainer* GetKeyContainer() const { return keys_.get(); }

  static const char* StateName(uint32_t state);

 private:
  enum ETimer : uint32_t { CleanupSession, ConnectTimeout, TestMessageTimeout, LocalEndTimeout, kTimerCount };
  struct STimer {
    uint32_t timeoutMs = 0;
    Zorv::Ng::TimersV2::TimerHandle handle = Zorv::Ng::TimersV2::kNoTimer;
  };

  void ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle handle, void* context) override;
  // The slot owner's timer members are unused: the session's timers are above.
  void TimerHandler(uint32_t*) override {}
  const char* GetTimerName(const uint32_t* item) override;
  void StartTimer(ETimer timer);
  void StopTimer(ETimer timer);
  void RestartTimer(ETimer timer);
  static const char* TimerName(uint32_t timer);

  void SetState(uint32_t state);
  void StateMachine(uint32_t event);
  void OnStartResponse();
  void OnData();
  void Refuse(uint32_t cause);
  void SendUiMessage(uint32_t code, const CVoipSignalingMessageV2* message);
  bool OpenKeyContainer();
  void FillPrivateAddress(IEMediaInfoV2& media);
  void AddProcessVersion(CVoipSignalingMessageV2& message);
  void AddDisplayName(CVoipSignalingMessageV2& message);
  bool SendSessionStart(const IEMediaInfoV2& media);
  bool SendSessionStartResponse(bool accept, uint32_t cause);
  bool SendSessionEnd(uint32_t cause);
  bool VersionTooLow(const CVoipSignalingMessageV2& message);

  IP2PSessionHost& host_;
  IP2PSessionWindow* window_;
  uint32_t uiMessageId_;
  std::vector<std::pair<StateChangeCallback, void*>> stateCallbacks_;
  std::vector<std::pair<MessageCallback, void*>> messageCallbacks_;
  STimer timers_[kTimerCount];
  uint32_t state_ = SessionIdle;
  uint32_t sessionType_ = 0;
  std::string userName_;
  std::string displayName_;
  IEClientIdentifierV1 clientId_;
  bool clientIdKnown_ = false;
  IEMediaInfoV2 mediaInfo_;
  Zorv::Ng::CVersionNumber version_;
  bool versionKnown_ = false;
  uint32_t endLocation_ = 0;
  uint32_t endCause_ = 0;
  bool pathConnected_ = false;
  bool testMessageReceived_ = false;
  Zorv::Ng::CVersionNumber minimalVersion_;
  bool minimalVersionSet_ = false;
  // Valid during one event only.
  const CVoipSignalingMessageV2* eventMessage_ = nullptr;
  const IEMediaInfoV2* eventMedia_ = nullptr;
  uint32_t eventCause_ = 0;
  const CVoipSignalingMessageV2* pendingUiMessage_ = nullptr;
  bool viaServerOnly_ = false;
  std::unique_ptr<ICryptKeyContainer> keys_;
  uint8_t keyBlob_[kKeyBlobSize] = {};
  uint32_t keyBlobLength_ = 0;
  uint32_t sequenceNumber_ = 0;
};
