// For tests: recording fakes of the calls, click-to-calls and call groups
// the engine drives (KernelCalls.h). Each is a slot owner of its kind, with
// settable attributes, and writes every operation the engine asks of it to
// a shared list as "<id>:<operation>", e.g. "5:message 303", "5:end 22 2000".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/KernelCalls.h"
#include "p2p/facade/P2PReference.h"
#include "p2p/session/FacadeBridge.h"

namespace Zorv::Engine::Test {

using CallLog = std::vector<std::string>;

// Settings live in public fields that the getters return, so a test sets a field and the engine
// sees it at its next query. Operations are written to the log, and few of them change the fake:
// End keeps the cause, SetName the name, SetDirectCommunication its flag. The call state never
// moves by itself; a test that needs another one assigns it.
class CFakeCall final : public CP2PReference, public IKernelCall {
 public:
  // The log is not owned and must outlive the fake; with nullptr nothing is recorded. The id is
  // fixed here and prefixes each log line, so it should be the one under which the engine knows
  // the object.
  CFakeCall(CallLog* log, int id, uint32_t type, uint32_t otherParty = kPartyClient)
      : CP2PReference(kCall), type(type), otherParty(otherParty), log_(log), id_(id) {}
  void TimerHandler(uint32_t*) override {}
  const char* GetTimerName(const uint32_t*) override { return "fake call"; }

  uint32_t GetCallType() override { return type; }
  uint32_t GetOtherPartyType() override { return otherParty; }
  int GetId() override { return id_; }
  uint16_t GetCountry() override { return country; }
  // Each read uses up a number: the first call returns 1, the second 2. A test that only wants to
  // look reads the field instead.
  uint32_t TakeSequenceNumber() override { return sequence++; }
  IECallIdV1 GetCallIdPair() override { return callId; }
  uint32_t GetState() override { return state; }
  uint32_t GetDirection() override { return direction; }
  std::string GetNumber() override { return number; }
  std::string GetName() override { return name; }
  std::string GetCallerId() override { return callerId; }
  std::string GetDisplayName() override { return !name.empty() ? name : number; }
  bool IsPresentationRestricted() override { return presentationRestricted; }
  bool IsDestinationContact() override { return destinationIsContact; }
  int32_t GetWanNumber() override { return wan; }
  bool IsOverruleForwarding() override { return overruleForwarding; }
  bool UsesP2PProxy() override { return p2pProxy; }
  std::vector<uint8_t> GetMediaKey() override { return mediaKey; }
  IEClientIdentifierV1 GetOtherPartyClientIdentifier() override { return client; }
  uint32_t GetOtherPartyConnectionType() override { return otherConnectionType; }
  std::string GetInputDevice() override { return "mic"; }
  std::string GetOutputDevice() override { return "speaker"; }
  uint32_t GetCodec() override { return codec; }
  uint32_t GetEndCause() override { return endCause; }
  uint32_t GetEndLocation() override { return endLocation; }
  int64_t GetStartTime() override { return startTime; }
  int64_t GetConnectTime() override { return connectTime; }
  SCallTicks GetTicks() override { return ticks; }
  // Until this is called with a voice engine present, GetVoiceStatistics keeps returning the old
  // figures. Different values in the two records therefore show whether a fetch came before the
  // read.
  bool FetchVoiceStatistics() override {
    if (hasVoiceEngine) statistics = engineStatistics;
    return hasVoiceEngine;
  }
  SCallVoiceStatistics GetVoiceStatistics() override { return statistics; }
  // The three numbers are written even when the result is false, so the caller has to go by the
  // result.
  bool GetCallerClientVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override {
    major = version[0];
    minor = version[1];
    build = version[2];
    return versionKnown;
  }

  // Only the message type is kept, as a number; the message's contents leave no trace in the log.
  void MessageFromOtherParty(const CVoipSignalingMessageV2& message) override {
    Log("message " + std::to_string(static_cast<uint32_t>(message.m_tHeader.messagetype)));
  }
  void ServerTimeout() override { Log("server timeout"); }
  void RemoteData(const uint8_t*, uint32_t length, uint16_t seq) override {
    Log("data " + std::to_string(length) + " " + std::to_string(seq));
  }
  void TestMessage() override { Log("test"); }
  // Code 2 with public port 5000 on call 5 is logged as "5:nat 2 5000".
  void P2PNATMessage(uint32_t code, const SMediaDescription& media) override {
    Log("nat " + std::to_string(code) + " " + std::to_string(media.publicPort));
  }
  // Logged on the first report only, since it may come with each piece of data; clearing the field
  // makes the next one show again.
  void SetDirectCommunication() override {
    if (!direct) Log("direct");
    direct = true;
  }
  // The text is quoted, and left out when empty: cause 22 with delay 2000 gives "end 22 2000", and
  // with the text busy "end 'busy' 22 2000". The cause is kept for GetEndCause, but the state
  // stays as it was.
  void End(const std::string& text, uint32_t cause, uint32_t cleanupMs) override {
    endCause = cause;
    Log("end" + (text.empty() ? std::string() : " '" + text + "'") + " " + std::to_string(cause) + " " +
        std::to_string(cleanupMs));
  }
  void Answer() override { Log("answer"); }
  void Hold(bool hold, bool flag) override { Log(std::string(hold ? "hold" : "resume") + (flag ? " flag" : "")); }
  void Dtmf(char digit) override { Log(std::string("dtmf ") + digit); }
  void SetDevices(const std::string& in, const std::string& out) override { Log("devices " + in + " " + out); }
  // The new name also feeds GetName and, unless it is empty, GetDisplayName.
  void SetName(const std::string& text) override {
    name = text;
    Log("name " + text);
  }
  void SetAutoAddContactTimer(uint32_t delayMs) override { Log("autoadd " + std::to_string(delayMs)); }
  std::string GetStateText() override { return "state" + std::to_string(state); }
  // An empty field stands for a call without a duration: the result is false and the caller's text
  // is left alone. GetTariffText works the same way.
  bool GetDurationText(std::string& text) override {
    if (duration.empty()) return false;
    text = duration;
    return true;
  }
  bool GetTimeText(std::string& text, bool timeOnly) override {
    text = timeOnly ? "12:00:00" : "Today 12:00:00";
    return true;
  }
  bool GetTariffText(std::string& text) override {
    if (tariff.empty()) return false;
    text = tariff;
    return true;
  }
  // Carries the id, so that a test sees which call answered: call 5 gives "charge5".
  bool GetChargeText(std::string& text) override {
    text = "charge" + std::to_string(id_);
    return true;
  }
  bool IsNameHidden() override { return nameHidden; }
  std::string GetSecondNumber() override { return "00" + number; }
  bool IsAppendedToHistory() override { return appended; }
  // All four levels are the negated id, -5 for call 5, which shows whose levels were returned.
  // Without a voice engine the array is not written.
  bool GetPeakLevels(float (&levels)[4]) override {
    if (!hasVoiceEngine) return false;
    for (float& level : levels) level = -static_cast<float>(id_);
    return true;
  }
  bool GetStatistics(void*) override { return hasVoiceEngine; }
  // Reports half the requested count, rounded down, without touching the buffer: 960 gives 480 and
  // 5 gives 2.
  void GetAudioData(float*, uint32_t count, uint32_t& copied) override { copied = hasVoiceEngine ? count / 2 : 0; }
  void SetDebugRecordings(bool on) override { Log(on ? "recordings on" : "recordings off"); }
  bool IsInConference() override { return inConference; }
  int GetGroupId() override { return group; }
  // Copies the number alone, and leaves a target of another class unchanged because the cast then
  // gives nullptr. Nothing is logged.
  void CopyInto(IKernelCall& target) override {
    auto* copy = dynamic_cast<CFakeCall*>(&target);
    if (copy != nullptr) copy->number = number;
  }

  uint32_t type;
  uint32_t otherParty;
  uint16_t country = 56;
  uint32_t sequence = 1;
  IECallIdV1 callId;
  // A new fake is a connected outbound call unless the test says otherwise.
  uint32_t state = kCallConnected;
  uint32_t direction = kCallOutbound;
  std::string number, name, callerId, duration, tariff;
  bool presentationRestricted = false, destinationIsContact = false, overruleForwarding = false, p2pProxy = false;
  int32_t wan = -1;
  std::vector<uint8_t> mediaKey;
  IEClientIdentifierV1 client;
  uint32_t otherConnectionType = 0;
  uint32_t codec = 9;
  uint32_t endCause = 0, endLocation = 0;
  int64_t startTime = 0, connectTime = 0;
  SCallTicks ticks;
  // One switch for FetchVoiceStatistics, GetPeakLevels, GetStatistics and GetAudioData: while
  // false, they answer as a call without a voice engine.
  bool hasVoiceEngine = false;
  SCallVoiceStatistics statistics, engineStatistics;
  bool versionKnown = false;
  uint32_t version[3] = {0, 0, 0};
  bool nameHidden = false;
  bool appended = false;
  bool inConference = false;
  bool direct = false;
  int group = -1;

 private:
  // Fakes given the same list append to it in turn, so it also shows the order of operations
  // across calls.
  void Log(const std::string& line) {
    if (log_ != nullptr) log_->push_back(std::to_string(id_) + ":" + line);
  }
  CallLog* log_;
  int id_;
};

// Answers mostly with fixed values, which a test can recognise as coming from a click-to-call
// rather than a call; only the state can be set. Operations go to the log in the same form as
// those of CFakeCall.
class CFakeClick2Call final : public CP2PReference, public IKernelClick2Call {
 public:
  CFakeClick2Call(CallLog* log, int id) : CP2PReference(kClick2Call), log_(log), id_(id) {}
  void TimerHandler(uint32_t*) override {}
  const char* GetTimerName(const uint32_t*) override { return "fake click-to-call"; }

  int GetId() override { return id_; }
  uint32_t GetState() override { return state; }
  void MessageFromOtherParty(const CVoipSignalingMessageV2& message) override {
    Log("message " + std::to_string(static_cast<uint32_t>(message.m_tHeader.messagetype)));
  }
  void StateMachine(uint32_t event) override { Log("event " + std::to_string(event)); }
  // The text is dropped here, and the cause does not reach GetEndCause, which keeps its fixed
  // answer.
  void End(const std::string&, uint32_t cause) override { Log("end " + std::to_string(cause)); }
  void Stop() override { Log("stop"); }
  std::string GetStateText() override { return "click" + std::to_string(state); }
  bool GetDurationText(std::string& text) override {
    text = "00:00:07";
    return true;
  }
  bool GetTimeText(std::string& text, bool) override {
    text = "click time";
    return true;
  }
  int64_t GetStartTime() override { return 777; }
  bool GetTariffText(std::string& text) override {
    text = "click tariff";
    return true;
  }
  void GetAnrAndBnr(std::string& a, std::string& b) override {
    a = "anr";
    b = "bnr";
  }
  uint32_t GetEndCause() override { return 3; }
  void SetAutoAddContactTimer(uint32_t delayMs) override { Log("autoadd " + std::to_string(delayMs)); }
  // Records the request only; the target is not changed.
  void CopyInto(IKernelClick2Call&) override { Log("copy"); }

  uint32_t state = 4;

 private:
  void Log(const std::string& line) {
    if (log_ != nullptr) log_->push_back(std::to_string(id_) + ":" + line);
  }
  CallLog* log_;
  int id_;
};

// Keeps a real member list but writes no log, so tests check it through its getters. The id is -1
// until SetId is called.
class CFakeCallGroup final : public IKernelCallGroup {
 public:
  CFakeCallGroup(std::string name, std::vector<int> members) : name_(std::move(name)), members_(std::move(members)) {}
  void SetId(int id) override { id_ = id; }
  int GetId() override { return id_; }
  std::string GetName() override { return name_; }
  std::vector<int> GetMembers() override { return members_; }
  // Removes the first match only. An unknown id changes nothing, yet `empty` is still set: from
  // {5, 6}, removing 5 gives false, then removing 6 gives true.
  void RemoveMember(int id, bool& empty) override {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
      if (*it == id) {
        members_.erase(it);
        // The loop must stop here, as erasing has made the iterator invalid.
        break;
      }
    }
    empty = members_.empty();
  }

 private:
  int id_ = -1;
  std::string name_;
  std::vector<int> members_;
};

}  // namespace Zorv::Engine::Test
