// For tests: a call rig. A call environment of recording fakes (the engine,
// the peer-to-peer facade, the voice engine, the local sounds, timers on a
// fake clock and a recording notification sink) and builders for the other
// side's signalling messages.
//
//   CCallRig rig;
//   CCall& call = rig.NewCall();
//   call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false);
//   call.MessageFromOtherParty(StartResponse(1, GatewayMedia(1)));
//   rig.Advance(5000);                 // timers due by then fire, in order
//   rig.TakeSent();                    // {"start", "end 1 1"}
//   rig.TakeUiCodes();                 // {msgAddCallToUI, msgConnecting, ...}
//
// Everything runs on the test's thread: a timer fires inside Advance.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "engine/bus/NotificationTestSupport.h"
#include "framework/timers/TimerEngine.h"
#include "p2p/session/FacadeBridge.h"
#include "platform/Clock.h"
#include "vtp/sessions/Rtp.h"

namespace Zorv::Calls::Test {

using Log = std::vector<std::string>;

// Declared apart from the definition because GCC takes an attribute in this place on a declaration
// but not on a function definition. With it the compiler checks the arguments against the format
// string.
inline std::string Join(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf writes no more than the buffer holds, so a result is cut at 511 characters plus the
// terminator. A longer line is shortened rather than refused.
inline std::string Join(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The engine: a logged-on flag, the session key (none while logged off, as
// before the first logon), the connected call; every message the call has
// it send, as "start", "end 1 27", "stats", ...
class CFakeCallKernel final : public ICallKernel {
 public:
  bool loggedOn = true;
  std::vector<uint8_t> sessionKey = std::vector<uint8_t>(16, 0x5a);
  int connectedCall = -1;
  bool dtmfSignalling = false;
  uint32_t connectionSpeed = 0;
  bool autoPhonebook = true;
  // Messages in the order the call sent them. Tests compare these strings literally, so a change
  // of wording in a Send method breaks their expectations.
  Log sent;
  Log reports;
  std::vector<uint32_t> usageEvents;
  int voiceMailNotices = 0;
  // The media information most recently sent by a start, an accepted or refused start response
  // that carried media, or a forward response. A response without media leaves the earlier value
  // in place.
  IEMediaInfoV2 lastMedia;

  bool IsLoggedOn() override { return loggedOn; }
  // Logged off gives an empty vector, whatever sessionKey holds, so a test can toggle loggedOn
  // without losing the key.
  std::vector<uint8_t> GetSessionKey() override { return loggedOn ? sessionKey : std::vector<uint8_t>{}; }
  int FindConnectedCall() override { return connectedCall; }
  bool IsDtmfSignalling() override { return dtmfSignalling; }
  uint32_t GetConnectionSpeed() override { return connectionSpeed; }
  void SendCallStartMessage(Engine::IKernelCall&, const IEMediaInfoV2& own) override {
    lastMedia = own;
    sent.push_back("start");
  }
  // "startresponse 0 2": accepted with codec 2; "startresponse 25": refused
  // with cause 25; "startresponse refused 0": refused with cause 0.
  void SendCallStartResponseMessage(Engine::IKernelCall&, const IEMediaInfoV2* media,
                                    std::optional<uint32_t> refusal) override {
    if (media != nullptr) lastMedia = *media;
    std::string codecs;
    // The null test is part of the loop condition because a response may come without media; the
    // codec list then stays empty. ValidCodecs alone bounds the loop, so it must not exceed the
    // entries present in Codecs.
    for (int i = 0; media != nullptr && i < media->tCodecs.ValidCodecs; ++i)
      codecs += " " + std::to_string(media->tCodecs.Codecs[i]);
    // An absent refusal and a refusal with cause 0 would both print as 0 through value_or, so the
    // second gets a wording of its own. Codecs 1 and 2 with no refusal give "startresponse 0 1 2".
    if (refusal && *refusal == 0)
      sent.push_back(Join("startresponse refused 0%s", codecs.c_str()));
    else
      sent.push_back(Join("startresponse %u%s", refusal.value_or(0), codecs.c_str()));
  }
  void SendCallRingingMessage(Engine::IKernelCall&) override { sent.push_back("ringing"); }
  void SendCallConnectedMessage(Engine::IKernelCall&) override { sent.push_back("connected"); }
  void SendCallEndMessage(Engine::IKernelCall&, bool responseRequired, uint32_t cause,
                          const std::string& text) override {
    // The response flag comes first, then the cause: a required response with cause 27 gives "end
    // 1 27". The separating space is added just for a non-empty text, so that no line ends in a
    // blank.
    sent.push_back(Join("end %d %u%s%s", responseRequired ? 1 : 0, cause, text.empty() ? "" : " ", text.c_str()));
  }
  void SendCallEndResponseMessage(Engine::IKernelCall&) override { sent.push_back("endresponse"); }
  void SendDtmfSignaling(Engine::IKernelCall&, const std::string& digit) override { sent.push_back("dtmf " + digit); }
  void SendCallStatsMessage(Engine::IKernelCall&) override { sent.push_back("stats"); }
  void SendCallHoldMessage(Engine::IKernelCall&) override { sent.push_back("hold"); }
  void SendCallResumeMessage(Engine::IKernelCall&) override { sent.push_back("resume"); }
  void SendCallForwardResponseMessage(Engine::IKernelCall&, const IEMediaInfoV2& own) override {
    lastMedia = own;
    sent.push_back("forwardresponse");
  }
  void EndSession(int id) override { sent.push_back(Join("endsession %d", id)); }
  // Numbers the group before taking ownership, because the pointer is empty after the move. The
  // groups stay in callGroups until the fake dies, so a call may go on using one by its id; the
  // first gets 65, the next 66.
  int AddCallGroup(std::unique_ptr<Engine::IKernelCallGroup> group) override {
    const int id = nextGroupId++;
    group->SetId(id);
    sent.push_back(Join("group %d", id));
    callGroups.push_back(std::move(group));
    return id;
  }
  int nextGroupId = 65;
  std::vector<std::unique_ptr<Engine::IKernelCallGroup>> callGroups;
  void SendProblemReport(const std::string& subject, const std::string& text) override {
    reports.push_back(subject + "|" + text);
  }
  void StartVoiceMailNoticeTimer() override { ++voiceMailNotices; }
  void CountUsageEvent(uint32_t event) override { usageEvents.push_back(event); }
  bool GetAutoPhonebook() override { return autoPhonebook; }
};

// The facade: scripted results; records "claim", "connect 1.2.3.4:5000 m3", ...
class CFakeCallP2P final : public ICallP2P {
 public:
  // `mirror`: a second log that gets every line too (the rig's media log).
  explicit CFakeCallP2P(Log* mirror = nullptr) : mirror_(mirror) {}
  bool slotFree = true;
  bool connectOk = true;
  // The telephone starts hand this out without changing it, so two of them get the same id unless
  // the test sets another. The starts between users count it up.
  int nextId = 7;
  uint32_t connectionType = 0;
  uint32_t publicPort = 40000;
  Log log;
  std::vector<std::vector<uint8_t>> frames;  // the media sent, headers' room included

 private:
  // Stands in for the log inside the methods: a push_back on it writes the line to the facade's
  // own log and, where given, to the mirror. Methods should write to out, since a line put
  // straight into log would be missing from the mirror.
  struct SMirroredLog {
    CFakeCallP2P* owner;
    void push_back(const std::string& line) {
      owner->log.push_back(line);
      if (owner->mirror_ != nullptr) owner->mirror_->push_back(line);
    }
  };
  Log* mirror_;
  SMirroredLog out{this};

 public:

  uint32_t GetConnectionType() override { return connectionType; }
  // The attempt is logged before the slot is checked, so a refused claim shows in the log too. On
  // refusal neither id nor media is written.
  bool StartOutboundPSTNSession(CP2PReference*, int& id, SMediaDescription& media) override {
    out.push_back("claim out");
    if (!slotFree) return false;
    id = nextId;
    media.publicPort = publicPort;
    return true;
  }
  bool StartInboundPSTNSession(CP2PReference*, int serverCallId, int& id, SMediaDescription& media) override {
    out.push_back(Join("claim in %d", serverCallId));
    if (!slotFree) return false;
    id = nextId;
    media.publicPort = publicPort;
    return true;
  }
  // Overwritten by every ConnectPSTNSession, also with null. ModifyPSTNSession does not touch it.
  // The pointer is borrowed, so it is good no longer than the object behind it.
  IMediaEncryptionContext* context = nullptr;  // the last one the call handed over
  bool ConnectPSTNSession(int, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t method,
                          ICryptKeyContainer* cipher, IMediaEncryptionContext* mediaContext) override {
    context = mediaContext;
    // The suffixes tell which optional arguments came: gateway port 5000 with method 3, a cipher
    // and a relay gives "connect 5000 m3 key relay".
    out.push_back(Join("connect %u m%d%s%s", gateway.publicPort, method, cipher != nullptr ? " key" : "",
                       relay != nullptr ? " relay" : ""));
    return connectOk;
  }
  // Shares connectOk with the connect, so a test that wants the connect to succeed and the
  // modification to fail must change the flag between the two. The relay is not recorded here.
  bool ModifyPSTNSession(int, const SMediaDescription& gateway, const sockaddr_in*, int32_t method,
                         ICryptKeyContainer* cipher, IMediaEncryptionContext*) override {
    out.push_back(Join("modify %u m%d%s", gateway.publicPort, method, cipher != nullptr ? " key" : ""));
    return connectOk;
  }
  // Calls between users: the starts' results, the connects' and codec
  // changes' answers; the calls that got a slot (forwarding's included).
  uint32_t outboundResult = 0;
  uint32_t inboundResult = 0;
  bool connectP2POk = true;
  bool convertOk = true;
  std::vector<uint32_t> codecsRefused;
  // Filled by starts between users whose result is 0 or 2. The rig finds and deletes the calls
  // that forwarding started through this list, so a call that got no slot must stay out of it.
  std::vector<CP2PReference*> p2pOwners;

  uint32_t StartOutboundP2PSession(CP2PReference* owner, int& id, SMediaDescription& media, uint32_t prediction,
                                   int32_t testTimeout) override {
    out.push_back(Join("p2p out %u %d", prediction, testTimeout));
    // Result 9 returns before an id is assigned: the caller's id stays as it was and nextId does
    // not move.
    if (outboundResult == 9) return 9;
    id = nextId++;
    // Results other than 0, 2 and 9 use up an id but register no owner and set no port. With
    // nextId at 7, a result of 1 gives id 7, moves nextId to 8 and leaves p2pOwners alone.
    if (outboundResult != 0 && outboundResult != 2) return outboundResult;
    p2pOwners.push_back(owner);
    media.publicPort = publicPort;
    return outboundResult;
  }
  uint32_t StartInboundP2PSession(CP2PReference* owner, const SMediaDescription& caller, uint32_t, uint32_t,
                                  int32_t remoteCallIndex, int& id, SMediaDescription& media, int32_t relayMode,
                                  const uint8_t* relay, uint32_t prediction, int32_t testTimeout) override {
    // The relay's bytes 2 and 3 are read low byte first: 0x88 followed by 0x13 prints as "
    // relay5000". The string made by the inner Join lives until the whole expression ends, so its
    // c_str() is still valid while the outer Join formats. A relay must have at least four bytes.
    out.push_back(Join("p2p in %d codecs%u type%d%s %u %d", remoteCallIndex, caller.validCodecs, relayMode,
                       relay != nullptr ? Join(" relay%u", relay[2] | relay[3] << 8).c_str() : "", prediction,
                       testTimeout));
    if (inboundResult == 9) return 9;
    id = nextId++;
    // The same steps as in StartOutboundP2PSession: an id for every result but 9, an owner and a
    // port for 0 and 2.
    if (inboundResult != 0 && inboundResult != 2) return inboundResult;
    p2pOwners.push_back(owner);
    media.publicPort = publicPort;
    return inboundResult;
  }
  bool ConnectOutboundP2PSession(int, const SMediaDescription& peer, ICryptKeyContainer* cipher, int32_t relayMode,
                                 const uint8_t* relay) override {
    out.push_back(Join("connect out %u m%d%s%s", peer.publicPort, relayMode, cipher != nullptr ? " key" : "",
                       relay != nullptr ? " relay" : ""));
    return connectP2POk;
  }
  bool ConnectInboundP2PSession(int, ICryptKeyContainer* cipher) override {
    out.push_back(Join("connect in%s", cipher != nullptr ? " key" : ""));
    return connectP2POk;
  }
  void StartTrickleMode(int) override { out.push_back("trickle"); }
  bool ChangeMediaCodec(int, uint32_t codec) override {
    // The request is logged whether or not it is refused. Codecs are accepted unless listed in
    // codecsRefused, so a test can let one change fail and the next succeed.
    out.push_back(Join("codec %u", codec));
    return std::find(codecsRefused.begin(), codecsRefused.end(), codec) == codecsRefused.end();
  }
  bool ConvertP2PCallToPSTNCall(int id, SMediaDescription& media) override {
    // Reads custom1 as the caller passed it in; " f1" marks that it was set. The port is filled in
    // even when convertOk makes the conversion fail.
    out.push_back(Join("convert %d%s", id, media.custom1 ? " f1" : ""));
    media.publicPort = publicPort;
    return convertOk;
  }
  void DisconnectPSTNSession(int id) override { out.push_back(Join("disconnect %d", id)); }
  // Leaves no line in the log, so tests cannot see whether the call asked for it.
  void StopSendingTestMessages(int) override {}
  bool SendMediaMessage(int, uint16_t sequence, uint32_t timestamp, uint8_t* frame, uint32_t length) override {
    // Copies the bytes, since the buffer belongs to the caller and may be reused after the return.
    // The frame is kept as handed over, before any later change to it.
    frames.emplace_back(frame, frame + length);
    out.push_back(Join("media %u %u", sequence, timestamp));
    return true;
  }
  // The gateway's media address (127.0.0.9:5004 unless told otherwise).
  bool gatewayKnown = true;
  // Kept in host byte order, like the port below; GetPSTNGatewayAddress converts both to network
  // order, as a sockaddr_in needs.
  uint32_t gatewayAddress = 0x7f000009;
  uint16_t gatewayPort = 5004;
  bool GetPSTNGatewayAddress(int, sockaddr_in& address) override {
    // An unknown gateway leaves the caller's address untouched.
    if (!gatewayKnown) return false;
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(gatewayAddress);
    address.sin_port = htons(gatewayPort);
    return true;
  }
};

// The RTP sessions over VTP: records the starts ("rtp start 127.0.0.9:5004
// pt8 160 160"), sends ("rtp send 2" with the session's number) and
// cancels; the test delivers the far end's frames and the session's stop.
class CFakeCallRtp final : public ICallRtpSessions {
 public:
  bool startOk = true;
  std::string failure = "All sessions are in use";
  Log log;
  // One entry for each Send, in step with the "rtp send" lines of the log. TakeRtp empties the log
  // but not this list.
  std::vector<std::vector<uint8_t>> sent;  // the payloads, each of the session's size

  bool SessionStart(const std::string& address, int32_t port, uint8_t payloadType, int32_t frameSize,
                    int32_t payloadSize, Vtp::Rtp::IRtp* callback, Vtp::CVtpChannel*& session,
                    std::string& reason) override {
    log.push_back(Join("rtp start %s:%d pt%u %d %d", address.c_str(), port, payloadType, frameSize, payloadSize));
    // A refused start fills in the reason and changes nothing else: an earlier session stays the
    // current one, with its callback and payload size.
    if (!startOk) {
      reason = failure;
      return false;
    }
    // Counted up before the handle is made, so the first session is number 1. That leaves 0 free
    // to mean "the current one" in Deliver.
    ++number_;
    session = Channel(number_);
    callback_ = callback;
    payloadSize_ = payloadSize;
    return true;
  }
  void Send(Vtp::CVtpChannel* session, const uint8_t* payload) override {
    log.push_back(Join("rtp send %d", NumberOf(session)));
    // The length is the payload size of the latest successful start, whichever session is passed
    // in. The caller's buffer must hold at least that many bytes.
    sent.emplace_back(payload, payload + payloadSize_);
  }
  void Cancel(Vtp::CVtpChannel* session) override {
    log.push_back(Join("rtp cancel %d", NumberOf(session)));
    // Forgets the callback just for the current session. When the call has already started session
    // 2 and then cancels session 1, the callback of 2 must survive.
    if (NumberOf(session) == number_) callback_ = nullptr;
  }

  // The far end's frame on session `number` (0: the current one), as the
  // protocol hands it on even to a session the call no longer has.
  void Deliver(uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& payload, int number = 0,
               Vtp::Rtp::IRtp* to = nullptr) {
    // After a cancel of the current session callback_ is null and the frame would go nowhere. To
    // play a late frame, take Callback() before the cancel and pass it as `to`, with the old
    // session's number.
    Vtp::Rtp::IRtp* target = to != nullptr ? to : callback_;
    if (target != nullptr)
      target->IRtp_Data(Channel(number != 0 ? number : number_), 0, sequence, timestamp, payload.data(),
                        static_cast<uint32_t>(payload.size()));
  }
  // The proxy ended the current session.
  void Stop() {
    // Does not clear the callback itself. It goes when the call answers with a Cancel of this
    // session; until then Deliver still reaches the call.
    if (callback_ != nullptr) callback_->IRtp_SessionStopped(Channel(number_), 0, 0, "Lost connection to VtpProxy");
  }
  Vtp::Rtp::IRtp* Callback() const { return callback_; }
  int Current() const { return number_; }

 private:
  // Sessions are told apart by address only; the call never reads one.
  Vtp::CVtpChannel* Channel(int number) { return reinterpret_cast<Vtp::CVtpChannel*>(&handles_[number % 64]); }
  // The inverse of Channel: the distance from the start of handles_ is the number. With 64 slots
  // this reads back correctly for sessions 1 to 63, so one fake should not start more than that.
  int NumberOf(Vtp::CVtpChannel* session) {
    return static_cast<int>(reinterpret_cast<char*>(session) - handles_);
  }
  char handles_[64] = {};
  int number_ = 0;
  int32_t payloadSize_ = 0;
  Vtp::Rtp::IRtp* callback_ = nullptr;
};

// The voice engine: records what the call asks of it into the rig's log
// ("ve start 1", "ve mic 1", "ve sound 835", ...); the test fires its
// frame and event callbacks.
class CFakeVoiceEngine final : public ICallVoiceEngine {
 public:
  // The results follow the flags as they are when asked.
  CFakeVoiceEngine(Log& log, const bool& initOk, const bool& startOk)
      : log_(log), initOk_(initOk), startOk_(startOk) {}
  // Keeps the owner and both callbacks even when the result is a failure. Init must have run
  // before FireEvent or FireFrame, which call through these pointers without a test for null.
  bool Init(const std::string& text, uint32_t headerRoom, const std::string&, const std::string&, void* owner,
            FrameCallback frames, EventCallback events) override {
    log_.push_back(Join("ve init %u", headerRoom));
    given = text;
    owner_ = owner;
    frames_ = frames;
    events_ = events;
    ready_ = initOk_;
    return initOk_;
  }
  bool IsReady() override { return ready_; }
  bool IsStarted() override { return started_; }
  bool Start(uint32_t codec) override {
    log_.push_back(Join("ve start %u", codec));
    // Does not look at ready_: a Start without an Init succeeds as long as the flag says so.
    // Whether the call keeps the right order shows in the log. A failed start also clears an
    // earlier started state.
    started_ = startOk_;
    return startOk_;
  }
  void StopAndShutdown() override {
    log_.push_back("ve stop");
    // Both flags fall, so IsReady needs a new Init. The callbacks stay, which lets a test fire an
    // event that arrives after the stop.
    started_ = ready_ = false;
  }
  bool ChangeCodec(uint32_t codec) override {
    log_.push_back(Join("ve codec %u", codec));
    return true;
  }
  bool ChangeDevice(const std::string& input, const std::string& output) override {
    log_.push_back("ve devices " + input + " " + output);
    return true;
  }
  void SetMicMute(bool mute) override { log_.push_back(Join("ve mic %d", mute ? 1 : 0)); }
  void SetSpeakerMute(bool mute) override { log_.push_back(Join("ve speaker %d", mute ? 1 : 0)); }
  void SetSpeakerNoiseCancellingOn(bool on) override { log_.push_back(Join("ve nc %d", on ? 1 : 0)); }
  void SetEchoCancelerOn(bool on) override { log_.push_back(Join("ve ec %d", on ? 1 : 0)); }
  void Hold() override { log_.push_back("ve hold"); }
  void Resume() override { log_.push_back("ve resume"); }
  void PlaySound(uint32_t resourceId, bool loop, uint32_t playId) override {
    // A looped sound 835 with play id 3 gives "ve sound 835 loop id3".
    log_.push_back(Join("ve sound %u%s id%u", resourceId, loop ? " loop" : "", playId));
  }
  void PlayStop() override { log_.push_back("ve playstop"); }
  bool PlayDtmfDigit(char digit) override {
    log_.push_back(Join("ve dtmf %c", digit));
    return true;
  }
  void WriteFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) override {
    log_.push_back(Join("ve frame %u %u", length, sequence));
    // A copy, because the frame is only borrowed for the call. The log line holds just the length
    // and the sequence number, so tests compare the bytes here.
    written.emplace_back(frame, frame + length);
  }
  std::vector<std::vector<uint8_t>> written;  // the payloads played
  bool GetStatistics(void* record) override {
    // A fixed fill of sevens lets a test recognise the record wherever the call passes it on. The
    // buffer must hold CCall::kStatisticsBytes.
    std::fill_n(static_cast<uint8_t*>(record), CCall::kStatisticsBytes, uint8_t{7});
    return true;
  }
  void StartSpeakerRecording(const std::string& path) override { log_.push_back("ve record " + path); }
  std::string GetConfiguration() override { return configuration; }
  bool GetPeakLevels(float (&levels)[4]) override {
    // Gives -10, -20, -30 and -40, so that swapped levels show up. They are written even when the
    // engine is not ready and the result is false.
    for (int i = 0; i < 4; ++i) levels[i] = -10.0f * static_cast<float>(i + 1);
    return ready_;
  }
  void SetDebugRecordings(bool on, const std::string& folder) override {
    log_.push_back(Join("ve debug %d %s", on ? 1 : 0, folder.c_str()));
  }
  // Set by the test and handed back by GetConfiguration; Init does not change it.
  std::string configuration;  // what the pipeline learnt
  std::string given;          // the configuration Init was given

  // What the pipeline reports.
  void FireEvent(uint32_t kind, uint32_t value) { events_(owner_, kind, value); }
  void FireFrame(uint8_t* frame, uint32_t length) { frames_(owner_, frame, length); }

 private:
  Log& log_;
  const bool& initOk_;
  const bool& startOk_;
  bool ready_ = false, started_ = false;
  void* owner_ = nullptr;
  FrameCallback frames_ = nullptr;
  EventCallback events_ = nullptr;
};

class CFakeLocalSounds final : public ICallLocalSounds {
 public:
  // Writes to the log it is given, which in the rig is the one the voice engine uses, so the order
  // between local sounds and engine sounds can be tested.
  explicit CFakeLocalSounds(Log& log) : log_(log) {}
  void Play(void*, int player, uint32_t resourceId, const std::string&) override {
    log_.push_back(Join("local %d %u", player, resourceId));
  }
  void Stop(void*, int player) override { log_.push_back(Join("local stop %d", player)); }
  void Release(void*) override {}

 private:
  Log& log_;
};

// The timer engine on the rig's fake clock: Advance fires what falls due,
// in expiry order (equal expiries in arming order), on the caller's thread.
class CFakeCallTimers final : public ICallTimers {
 public:
  explicit CFakeCallTimers(Platform::CFakeClock& clock) : clock_(clock) {}

  void Start(CTimerBase* owner, uint32_t* item, bool repeating) override {
    // The address of the timeout field identifies the timer and its value at this moment is the
    // period. Starting a running timer replaces its entry. The braces fill STimer by position, so
    // the order of its fields matters here.
    timers_[item] = {owner, Now() + *item, *item, repeating, false, 0, ++armed_};
  }
  void Stop(CTimerBase*, uint32_t* item) override { timers_.erase(item); }
  // Uses the timeout stored by Start, not the present value of *item. A timer that was stopped, or
  // a one-shot that has fired, is no longer in the map and stays off. The new order number puts it
  // behind others with the same expiry.
  void Restart(CTimerBase*, uint32_t* item) override {
    auto it = timers_.find(item);
    if (it == timers_.end()) return;
    it->second.due = Now() + it->second.timeout;
    it->second.paused = false;
    it->second.order = ++armed_;
  }
  void Pause(CTimerBase*, uint32_t* item) override {
    auto it = timers_.find(item);
    // A second pause must not recompute the remainder, as due is stale by then. A timer of 5000
    // paused after 2000 keeps 3000, and when resumed it fires 3000 after the resume, however long
    // the pause was.
    if (it == timers_.end() || it->second.paused) return;
    it->second.paused = true;
    it->second.remaining = it->second.due > Now() ? it->second.due - Now() : 0;
  }
  void Resume(CTimerBase*, uint32_t* item) override {
    auto it = timers_.find(item);
    if (it == timers_.end() || !it->second.paused) return;
    it->second.paused = false;
    it->second.due = Now() + it->second.remaining;
  }
  // A paused timer counts as running, since its entry stays in the map.
  bool IsRunning(CTimerBase*, uint32_t* item) override { return timers_.count(item) != 0; }
  void StopAll(CTimerBase* owner) override {
    // Erasing from a map invalidates the erased iterator, so the loop goes on from the one that
    // erase returns.
    for (auto it = timers_.begin(); it != timers_.end();)
      it = it->second.owner == owner ? timers_.erase(it) : std::next(it);
  }

  // Moves the clock on by `ms`, firing every timer due on the way.
  void Advance(uint64_t ms) {
    // Fixed before a handler runs, so that time moved on inside the loop does not extend the span.
    const uint64_t end = Now() + ms;
    for (;;) {
      auto next = timers_.end();
      // The whole map is searched again in each round, because a handler may have started, stopped
      // or moved timers. One started by a handler fires in this same Advance if it is due by the
      // end.
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.paused || it->second.due > end) continue;
        if (next == timers_.end() || it->second.due < next->second.due ||
            (it->second.due == next->second.due && it->second.order < next->second.order))
          next = it;
      }
      if (next == timers_.end()) break;
      uint32_t* item = next->first;
      // A copy, because the entry may be gone once the handler has run. The entry is rearmed or
      // erased before the handler is called, so a Stop or a new Start from inside the handler has
      // the last word.
      STimer timer = next->second;
      // The clock moves to the expiry first, so the handler sees the time at which its timer was
      // due. The comparison guards the unsigned subtraction when the clock is already past it.
      if (timer.due > Now()) clock_.Advance(timer.due - Now());
      if (timer.repeating) {
        // Counts from the last expiry, so periods do not drift: a period of 1000 under
        // Advance(3500) fires at 1000, 2000 and 3000. The minimum of 1 keeps a period of 0 from
        // holding the loop forever.
        next->second.due += std::max<uint32_t>(timer.timeout, 1);
        next->second.order = ++armed_;
      } else {
        timers_.erase(next);
      }
      timer.owner->TimerHandler(item);
    }
    // Covers the rest of the span after the last expiry. The test is needed because a handler may
    // itself have advanced the clock beyond the end.
    if (end > Now()) clock_.Advance(end - Now());
  }
  size_t Count() const { return timers_.size(); }

 private:
  struct STimer {
    CTimerBase* owner = nullptr;
    uint64_t due = 0;
    uint32_t timeout = 0;
    bool repeating = false;
    bool paused = false;
    // Time left when the timer was paused; meaningful only while paused is set.
    uint64_t remaining = 0;
    // Taken from armed_, which only counts up; breaks ties between equal expiries.
    uint64_t order = 0;
  };
  uint64_t Now() { return clock_.TickCount64(); }
  Platform::CFakeClock& clock_;
  // Keyed by address, so the map's own order says nothing about expiry; Advance compares due and
  // order instead. The fields pointed to must outlive their entries.
  std::map<uint32_t*, STimer> timers_;
  uint64_t armed_ = 0;
};

// A group of forked calls: members in order; the first to be answered has
// the rig end the others.
class CFakeCallGroup final : public ICallForwardGroup {
 public:
  CFakeCallGroup(std::string name, Log& log, std::function<void(int)> endCall)
      : name_(std::move(name)), log_(log), endCall_(std::move(endCall)) {}
  void SetId(int id) override { id_ = id; }
  int GetId() override { return id_; }
  std::string GetName() override { return name_; }
  std::vector<int> GetMembers() override { return members_; }
  void RemoveMember(int id, bool& empty) override {
    // An id that is not a member is ignored, and `empty` still reports the state of the group.
    members_.erase(std::remove(members_.begin(), members_.end(), id), members_.end());
    empty = members_.empty();
  }
  void AddMember(int id) override {
    log_.push_back(Join("group add %d", id));
    members_.push_back(id);
  }
  void ForwardedCallAnswered(int id) override {
    log_.push_back(Join("group answered %d", id));
    // Walks a copy, because ending a call may lead back to RemoveMember, which would invalidate
    // iterators into members_. The answered call itself is left out.
    for (int member : std::vector<int>(members_))
      if (member != id && endCall_) endCall_(member);
  }
  bool IsRinging() override { return ringing; }
  bool HasOtherUnfinishedCall(int) override { return otherUnfinished; }
  // Set by the test; not derived from the members or their calls. The same goes for
  // otherUnfinished.
  bool ringing = false;
  bool otherUnfinished = false;

 private:
  std::string name_;
  Log& log_;
  std::function<void(int)> endCall_;
  std::vector<int> members_;
  int id_ = -1;
};

// A gateway's media information: its public port and codecs, best first.
inline IEMediaInfoV2 GatewayMedia(uint32_t publicPort, std::vector<int16_t> codecs = {1, 2},
                                  bool encryption = true) {
  IEMediaInfoV2 media;
  media.tPublicAddress = {0x0a000001, publicPort};
  // The count is taken from the list while the loop below stores no more than five, so pass at
  // most five codecs.
  media.tCodecs.ValidCodecs = static_cast<uint8_t>(codecs.size());
  for (size_t i = 0; i < codecs.size() && i < 5; ++i) media.tCodecs.Codecs[i] = codecs[i];
  media.Encryption = encryption;
  return media;
}

inline CVoipSignalingMessageV2 Message(uint32_t type) {
  CVoipSignalingMessageV2 message;
  message.m_tHeader.messagetype = static_cast<LegacyEnums::EMessageType>(type);
  return message;
}

// 301: an inbound telephone call from `source` (empty: none given).
inline CVoipSignalingMessageV2 SessionStart(const IEMediaInfoV2* media, const std::string& source = "31201234567",
                                            uint32_t serverCallId = 12) {
  using M = CVoipSignalingMessageV2;
  CVoipSignalingMessageV2 message = Message(301);
  // Each optional element needs SetPresent as well as its value; the two are set together
  // throughout these builders.
  message.SetPresent(M::ieCallIdV1);
  message.m_tCallIdV1.bInitiator = true;
  message.m_tCallIdV1.uiCallId = serverCallId;
  // The source element is present even for an empty source, so "none given" means an empty text,
  // not a missing element. Null media, by contrast, leaves its element out.
  message.SetPresent(M::ieSourceV3);
  message.m_tSourceV3.eType = LegacyEnums::ptPSTN;
  message.m_tSourceV3.sSource = source;
  if (media != nullptr) {
    message.SetPresent(M::ieMediaInfoV2);
    message.m_tMediaInfoV2 = *media;
  }
  return message;
}

// 302 with `result` (0: no result element).
inline CVoipSignalingMessageV2 StartResponse(uint16_t result, const IEMediaInfoV2& media = GatewayMedia(5000)) {
  using M = CVoipSignalingMessageV2;
  CVoipSignalingMessageV2 message = Message(302);
  if (result != 0) {
    message.SetPresent(M::ieResultV1);
    message.m_tResultV1.result = result;
  }
  // Media is attached for every result, also for one that refuses the call.
  message.SetPresent(M::ieMediaInfoV2);
  message.m_tMediaInfoV2 = media;
  return message;
}

// 305: the other side ends; `cause` 0: no end-cause element.
inline CVoipSignalingMessageV2 SessionEnd(uint32_t cause = 0, const std::string& text = {},
                                          bool responseRequired = true) {
  using M = CVoipSignalingMessageV2;
  CVoipSignalingMessageV2 message = Message(305);
  // The text travels inside the end-cause element, so a text given with cause 0 is dropped.
  if (cause != 0) {
    message.SetPresent(M::ieEndCauseV1);
    message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(cause);
    message.m_tEndCauseV1.sCause = text;
  }
  if (responseRequired) message.SetPresent(M::ieResponseRequiredV1);
  return message;
}

// 311: the gateway's media moved.
inline CVoipSignalingMessageV2 SessionMediaInfo(const IEMediaInfoV2& media) {
  CVoipSignalingMessageV2 message = Message(311);
  message.SetPresent(CVoipSignalingMessageV2::ieMediaInfoV2);
  message.m_tMediaInfoV2 = media;
  return message;
}

// These five set the message type and nothing more; what they mean to the call lies in the type
// alone.
inline CVoipSignalingMessageV2 CallRinging() { return Message(303); }
inline CVoipSignalingMessageV2 CallConnected() { return Message(304); }
inline CVoipSignalingMessageV2 SessionEndResponse() { return Message(306); }
inline CVoipSignalingMessageV2 CallHold() { return Message(307); }
inline CVoipSignalingMessageV2 CallResume() { return Message(308); }

// The whole rig: fakes, a window on the sink, and the calls it made.
class CCallRig {
 public:
  static constexpr Engine::WindowId kWindow = 42;
  static constexpr uint32_t kUiMessage = 0x8000 + 6;

  // The environment gets plain pointers to the rig's members, and its factories capture the rig,
  // so no call may outlive it. Every call made by NewCall shares these fakes and their logs.
  CCallRig() : p2p(&media), timers(clock), sounds(media) {
    clock.SetUnixTimeAtZero(1'700'000'000);
    ui.AddWindow(kWindow);
    env.kernel = &kernel;
    env.p2p = &p2p;
    env.rtp = &rtp;
    env.timers = &timers;
    env.sounds = &sounds;
    env.clock = &clock;
    env.ui = &ui;
    env.createVoiceEngine = [this]() -> std::unique_ptr<ICallVoiceEngine> {
      // Read at each creation, to test a call whose voice engine cannot be made at all.
      // voiceInitOk and voiceStartOk go in by reference instead, so changing them also affects an
      // engine that already exists.
      if (!voiceEngineAvailable) return nullptr;
      auto engine = std::make_unique<CFakeVoiceEngine>(media, voiceInitOk, voiceStartOk);
      // Borrowed: the caller of the factory owns the engine. The pointer is good while that engine
      // lives and is replaced when the next is created.
      lastVoiceEngine = engine.get();
      return engine;
    };
    env.createKeyContainer = [this]() -> std::unique_ptr<ICryptKeyContainer> {
      // The four flags are copied, so they must be set before the call creates its container;
      // later changes reach only containers made after them.
      return std::make_unique<CFakeKeys>(keysOpen, keysImport, keysBlob, keysPeer);
    };
    env.createCallGroup = [this](const std::string& name) -> std::unique_ptr<ICallForwardGroup> {
      if (!callGroupsAvailable) return nullptr;
      media.push_back("group new " + name);
      return std::make_unique<CFakeCallGroup>(name, media, [this](int id) {
        // Looks the member up by id at the time of the answer, so one that can no longer be found
        // is skipped.
        if (CCall* call = FindCall(id)) call->End("Forwarded call was answered", kEndAnswered, 8000);
      });
    };
  }
  ~CCallRig() {
    // The calls that forwarding started belong to the slot table, which
    // here is the fake facade.
    std::vector<CCall*> started;
    // Has to be collected before the calls are reset. Owned compares with calls_, and once those
    // pointers are null the rig's own calls would look like started ones and be deleted twice.
    for (CP2PReference* owner : p2p.p2pOwners)
      if (!Owned(owner)) started.push_back(static_cast<CCall*>(owner));
    // The calls go while the fakes are still alive, since a call holds the environment that points
    // to them.
    for (auto& call : calls_) call.reset();
    for (CCall* call : started) delete call;
  }

  // A call the rig made or forwarding started, by its id.
  CCall* FindCall(int id) {
    for (auto& call : calls_)
      if (call->GetId() == id) return call.get();
    for (CP2PReference* owner : p2p.p2pOwners)
      if (!Owned(owner) && static_cast<CCall*>(owner)->GetId() == id) return static_cast<CCall*>(owner);
    return nullptr;
  }
  bool Owned(CP2PReference* owner) {
    for (auto& call : calls_)
      if (static_cast<CP2PReference*>(call.get()) == owner) return true;
    return false;
  }

  CCall& NewCall() {
    // Each call is allocated separately, so the returned reference stays valid when the vector
    // grows. The rig keeps the call until its own end.
    calls_.push_back(std::make_unique<CCall>(env, kWindow, kUiMessage));
    return *calls_.back();
  }
  void Advance(uint64_t ms) { timers.Advance(ms); }

  // The UI codes posted since the last take, msgUpdateCall left out when asked.
  std::vector<uint32_t> TakeUiCodes(bool withUpdates = false) {
    std::vector<uint32_t> codes;
    // Posts are taken from the sink even when filtered out, so a skipped msgUpdateCall does not
    // turn up in a later take. Only the code is returned, not the payload.
    for (const auto& post : ui.Take())
      if (withUpdates || post.wParam != msgUpdateCall) codes.push_back(post.wParam);
    return codes;
  }
  // exchange returns the lines and leaves an empty log in one step, so each take shows what
  // happened since the one before.
  Log TakeSent() { return std::exchange(kernel.sent, {}); }
  Log TakeMedia() { return std::exchange(media, {}); }
  // Facade lines are also mirrored into the media log. Taking them here does not remove them
  // there, and the reverse.
  Log TakeP2P() { return std::exchange(p2p.log, {}); }
  Log TakeRtp() { return std::exchange(rtp.log, {}); }
  // Empties the logs, typically between setup and the step under test. Recorded payloads, usage
  // events, reports and started timers stay as they are.
  void Clear() {
    TakeUiCodes();
    TakeSent();
    TakeMedia();
    TakeP2P();
    TakeRtp();
  }

  // A key container that opens and imports as told.
  class CFakeKeys final : public ICryptKeyContainer {
   public:
    CFakeKeys(bool open, bool import, bool blob = true, bool peer = true)
        : open_(open), import_(import), blob_(blob), peer_(peer) {}
    bool Open(const char*, uint32_t) override { return open_; }
    // A 64-byte public key of 0x11s; a wrapped session key of 0x22s.
    bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) override {
      // Zeroed first, so a failure reports length 0 and leaves the buffer unwritten. A buffer of
      // fewer than 64 bytes counts as a failure.
      length = 0;
      if (!blob_ || size < 64) return false;
      std::fill_n(buffer, 64, uint8_t{0x11});
      length = 64;
      return true;
    }
    bool CreateSessionKeyForPeer(const uint8_t*, uint32_t peerLength, uint8_t* out, uint32_t size,
                                 uint32_t& length) override {
      length = 0;
      // An empty peer key is refused even when keysPeer is set. The key's contents are not
      // examined.
      if (!peer_ || peerLength == 0 || size < 64) return false;
      std::fill_n(out, 64, uint8_t{0x22});
      length = 64;
      return true;
    }
    bool ImportSessionKey(const uint8_t*, uint32_t) override { return import_; }
    // A stand-in stream: every byte XORed with the low byte of the position.
    bool Encrypt(uint8_t* data, uint32_t length, bool, uint32_t position) override {
      // The mask is the low byte of position plus 0x5a and is the same for the whole buffer:
      // position 2 gives 0x5c. At position 0xa6 the sum is 0x100, the mask is 0 and the data stays
      // unchanged, so avoid that position when a test must see a difference.
      for (uint32_t i = 0; i < length; ++i) data[i] ^= static_cast<uint8_t>(position + kStreamMask);
      return true;
    }
    int Decrypt(uint8_t* data, uint32_t length, bool whole, uint32_t position) override {
      // XOR with the same mask undoes itself, so data comes back intact only when decrypted at the
      // position it was encrypted at.
      Encrypt(data, length, whole, position);
      return 1;
    }
    static constexpr uint8_t kStreamMask = 0x5a;
    void ResetStreams() override { ++resets; }
    int resets = 0;

   private:
    bool open_, import_, blob_, peer_;
  };

  Platform::CFakeClock clock{1'000'000};
  // One log for the facade's mirrored lines, the voice engine, the local sounds and the groups, so
  // a test can check the order between them. RTP lines and kernel messages go to logs of their
  // own.
  Log media;
  CFakeCallKernel kernel;
  CFakeCallP2P p2p;
  CFakeCallRtp rtp;
  CFakeCallTimers timers;
  CFakeLocalSounds sounds;
  Engine::Test::CRecordingNotificationSink ui;
  SCallEnvironment env;
  bool voiceEngineAvailable = true;
  bool voiceInitOk = true;
  bool voiceStartOk = true;
  bool keysOpen = true;
  bool keysImport = true;
  bool keysBlob = true;
  bool keysPeer = true;
  bool callGroupsAvailable = true;
  CFakeVoiceEngine* lastVoiceEngine = nullptr;

 private:
  // Declared last, so it would be the first member destroyed, ahead of the fakes that the calls
  // use.
  std::vector<std::unique_ptr<CCall>> calls_;
};

}  // namespace Zorv::Calls::Test
