// What a call (CCall) uses of the program around it, as small interfaces:
// the engine (logged-on state, session key, the call's signalling messages,
// statistics and reports), the peer-to-peer facade (the call's slot and
// media path), the voice engine (the call's audio pipeline), the local
// sounds, the timers, the clock and the notification bus to its window.
//
// A call is made with an environment; DefaultCallEnvironment() holds the
// real objects, a test fills one with fakes (CallTestSupport.h).
//
//   CCall call(DefaultCallEnvironment(), window, kWmApp + 6);
//
// Threads: every operation is called with the framework lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/CallP2P.h"
#include "engine/KernelCalls.h"
#include "engine/bus/NotificationBus.h"
#include "p2p/CryptKeyContainer.h"
#include "platform/Clock.h"
#include "signalling/VoipSignalingMessageV2.h"

class IMediaEncryptionContext;

namespace Zorv {
class CTimerBase;
}

namespace Vtp {
struct CVtpChannel;
namespace Rtp {
class IRtp;
}
}  // namespace Vtp

namespace Zorv::Calls {

// The engine's services to calls.
class ICallKernel {
 public:
  virtual ~ICallKernel() = default;
  virtual bool IsLoggedOn() = 0;
  // The session key agreed at logon, which telephone calls import.
  virtual std::vector<uint8_t> GetSessionKey() = 0;
  // The id of the connected call, -1 none.
  virtual int FindConnectedCall() = 0;
  // The web configuration's switch for DTMF as signalling.
  virtual bool IsDtmfSignalling() = 0;
  // 1 dial-up; chooses a telephone call's codec order.
  virtual uint32_t GetConnectionSpeed() = 0;

  // The call's signalling messages. `media` nullptr: none; `refusal` none:
  // the start is accepted (a refusal may carry cause 0).
  virtual void SendCallStartMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) = 0;
  virtual void SendCallStartResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2* media,
                                            std::optional<uint32_t> refusal) = 0;
  virtual void SendCallRingingMessage(Engine::IKernelCall& call) = 0;
  virtual void SendCallConnectedMessage(Engine::IKernelCall& call) = 0;
  virtual void SendCallEndMessage(Engine::IKernelCall& call, bool responseRequired, uint32_t cause,
                                  const std::string& text) = 0;
  virtual void SendCallEndResponseMessage(Engine::IKernelCall& call) = 0;
  virtual void SendDtmfSignaling(Engine::IKernelCall& call, const std::string& digit) = 0;
  virtual void SendCallStatsMessage(Engine::IKernelCall& call) = 0;
  // Calls between users: hold and resume, the answer to a forwarding that
  // became a telephone call, and the end of a slot's session.
  virtual void SendCallHoldMessage(Engine::IKernelCall& call) = 0;
  virtual void SendCallResumeMessage(Engine::IKernelCall& call) = 0;
  virtual void SendCallForwardResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) = 0;
  virtual void EndSession(int id) = 0;
  // The engine's call-group table takes the group and gives it its id.
  virtual int AddCallGroup(std::unique_ptr<Engine::IKernelCallGroup> group) = 0;

  // A silent report to the service (subject, text).
  virtual void SendProblemReport(const std::string& subject, const std::string& text) = 0;
  // The main window's notice that a voicemail was recorded.
  virtual void StartVoiceMailNoticeTimer() = 0;
  // Usage statistics: 8 a telephone call connected, 9 a call between users.
  virtual void CountUsageEvent(uint32_t event) = 0;
  // The user's setting to offer adding called numbers to the contacts.
  virtual bool GetAutoPhonebook() = 0;
};

// One call's audio pipeline.
class ICallVoiceEngine {
 public:
  // The encoded microphone frame (18 bytes of room in front) of `owner`.
  using FrameCallback = void (*)(void* owner, uint8_t* frame, uint32_t length);
  // Kind 1 a sound finished (value: its play id), 3 a DTMF digit, 5 a sound
  // was stopped (value: its play id).
  using EventCallback = void (*)(void* owner, uint32_t kind, uint32_t value);

  virtual ~ICallVoiceEngine() = default;
  virtual bool Init(const std::string& configuration, uint32_t headerRoom, const std::string& input,
                    const std::string& output, void* owner, FrameCallback frames, EventCallback events) = 0;
  virtual bool IsReady() = 0;
  virtual bool IsStarted() = 0;
  virtual bool Start(uint32_t codec) = 0;
  virtual void StopAndShutdown() = 0;
  virtual bool ChangeCodec(uint32_t codec) = 0;
  virtual bool ChangeDevice(const std::string& input, const std::string& output) = 0;
  virtual void SetMicMute(bool mute) = 0;
  virtual void SetSpeakerMute(bool mute) = 0;
  virtual void SetSpeakerNoiseCancellingOn(bool on) = 0;
  virtual void SetEchoCancelerOn(bool on) = 0;
  virtual void Hold() = 0;
  virtual void Resume() = 0;
  // Plays one of the program's sounds (by resource number) into the call.
  virtual void PlaySound(uint32_t resourceId, bool loop, uint32_t playId) = 0;
  // Plays a wave file into the call the same way; false when the file
  // cannot be played (nothing then plays).
  virtual bool PlaySoundFile(const std::string& path, uint32_t playId) {
    (void)path;
    (void)playId;
    return false;
  }
  virtual void PlayStop() = 0;
  virtual bool PlayDtmfDigit(char digit) = 0;
  virtual void WriteFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) = 0;
  // The 96-byte statistics record.
  virtual bool GetStatistics(void* record) = 0;
  virtual void StartSpeakerRecording(const std::string& path) = 0;
  virtual std::string GetConfiguration() = 0;
  // The pipeline's four level meters; false (levels untouched) while it
  // has none.
  virtual bool GetPeakLevels(float (&levels)[4]) {
    (void)levels;
    return false;
  }
  // The four diagnostic recordings (microphone and speaker, the echo
  // canceller's performance, states and double-talk) on or off, into `folder`.
  virtual void SetDebugRecordings(bool on, const std::string& folder) {
    (void)on;
    (void)folder;
  }
};

// The call's local sound players: 0 ticker and one-minute beep, 1 end
// tones, 3 hold and resume tones.
class ICallLocalSounds {
 public:
  virtual ~ICallLocalSounds() = default;
  virtual void Play(void* owner, int player, uint32_t resourceId, const std::string& outputDevice) = 0;
  virtual void Stop(void* owner, int player) = 0;
  // The call is going: its players go with it.
  virtual void Release(void* owner) = 0;
};

// The shared timer engine as a call uses it (CTimerBase's operations).
class ICallTimers {
 public:
  virtual ~ICallTimers() = default;
  virtual void Start(CTimerBase* owner, uint32_t* item, bool repeating) = 0;
  virtual void Stop(CTimerBase* owner, uint32_t* item) = 0;
  virtual void Restart(CTimerBase* owner, uint32_t* item) = 0;
  virtual void Pause(CTimerBase* owner, uint32_t* item) = 0;
  virtual void Resume(CTimerBase* owner, uint32_t* item) = 0;
  virtual bool IsRunning(CTimerBase* owner, uint32_t* item) = 0;
  virtual void StopAll(CTimerBase* owner) = 0;
};

// The RTP sessions over VTP that carry a telephone call's media when the
// program reaches the service through VTP (Vtp::Rtp).
class ICallRtpSessions {
 public:
  virtual ~ICallRtpSessions() = default;
  // False, with the reason, when no session opens.
  virtual bool SessionStart(const std::string& address, int32_t port, uint8_t payloadType, int32_t frameSize,
                            int32_t payloadSize, Vtp::Rtp::IRtp* callback, Vtp::CVtpChannel*& session,
                            std::string& reason) = 0;
  // Sends exactly the session's payload size from `payload`.
  virtual void Send(Vtp::CVtpChannel* session, const uint8_t* payload) = 0;
  // No callback of the session follows.
  virtual void Cancel(Vtp::CVtpChannel* session) = 0;
};

// The real RTP sessions over the process-wide VTP transport.
std::unique_ptr<ICallRtpSessions> MakeCallRtpSessions();

// A group of forked calls as forwarding builds it: the forwarded call and
// the calls started to the forwarding destinations. The first of them to be
// answered ends the others.
class ICallForwardGroup : public Engine::IKernelCallGroup {
 public:
  virtual void AddMember(int id) = 0;
  // Ends every other member as "Forwarded call was answered" (cause 31).
  virtual void ForwardedCallAnswered(int id) = 0;
  // A member rings (here or at its far side).
  virtual bool IsRinging() = 0;
  // A member other than `id` is still under way (neither Null nor Final).
  virtual bool HasOtherUnfinishedCall(int id) = 0;
};

struct SCallEnvironment {
  ICallKernel* kernel = nullptr;
  ICallP2P* p2p = nullptr;
  // nullptr: no RTP session over VTP can be had.
  ICallRtpSessions* rtp = nullptr;
  ICallTimers* timers = nullptr;
  ICallLocalSounds* sounds = nullptr;
  Platform::IClock* clock = nullptr;  // nullptr: the process-wide clock
  Engine::INotificationBus* ui = nullptr;
  // A new voice engine; nullptr (or an empty function) when none can be had.
  std::function<std::unique_ptr<ICallVoiceEngine>()> createVoiceEngine;
  std::function<std::unique_ptr<ICryptKeyContainer>()> createKeyContainer;
  // A media encryption context (AES counter mode) initialised with the
  // engine's master key; nullptr when none can be made.
  std::function<std::shared_ptr<IMediaEncryptionContext>()> createAesMediaContext;
  // An amount in millionths of the account's currency as the user reads it.
  std::function<std::string(int64_t)> formatCreditAmount;
  // Where voicemail recordings go; empty: none can be made.
  std::function<std::string()> userFolder;
  // The user's own voicemail greeting (a wave file) when the user chose
  // one; empty: the built-in greeting.
  std::function<std::string()> customGreetingFile;
  // The folder that keeps VoiceEngine.xml between calls; empty: none.
  std::function<std::string()> appDataFolder;
  // A new, empty group of forked calls named after the forwarded call's
  // other party; empty (or nullptr back): forwarding starts its calls
  // without a group.
  std::function<std::unique_ptr<ICallForwardGroup>(const std::string& name)> createCallGroup;
};

// The real objects. Its voice-engine factory, local sounds and notification
// bus stay empty until the program's start-up fills them in; until then a
// call started with it ends as unable to start its media.
SCallEnvironment& DefaultCallEnvironment();

// Plain credit text: the amount in currency units with two decimals, six
// when the millionths need them.
std::string FormatPlainCreditAmount(int64_t millionths);

}  // namespace Zorv::Calls
