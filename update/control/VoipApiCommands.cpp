// CVoipAPI: what each command does and answers, and the notifications.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "update/control/ControlText.h"
#include "update/control/VoipApi.h"

namespace Zorv::Control {

namespace {

using Platform::Format;

// Requests about a call (IVoipApiHost::PostRequest).
constexpr uint32_t kRequestHold = 1;
constexpr uint32_t kRequestAnswerOrResume = 2;
constexpr uint32_t kRequestEnd = 3;
// From here on a request's number is also the kind under which NotifyCallInfo reports what was
// found, so both sides must keep the same values: a request posted as 6 comes back as kind 6 and
// becomes a "CALL n TYPE" line.
constexpr uint32_t kRequestPartnerHandle = 4;
constexpr uint32_t kRequestPartnerDisplayName = 5;
constexpr uint32_t kRequestType = 6;
constexpr uint32_t kRequestActiveCalls = 8;
constexpr uint32_t kRequestStatus = 9;

// Audio-device indexes (IVoipApiHost::AudioDevice): reading is even, setting odd.
constexpr uint32_t kDeviceOutputSp = 0;
constexpr uint32_t kDeviceInputSp = 2;
constexpr uint32_t kDeviceOutput = 4;
constexpr uint32_t kDeviceInput = 6;
// Added to one of the even indexes above to turn a read into a set: the input device is read at 6
// and set at 6 + 1 = 7.
constexpr uint32_t kSetDevice = 1;

// User-interface actions with their own text.
constexpr uint32_t kActionDtmf = 27;
constexpr uint32_t kActionActiveTab = 28;

// UserInterfaceAction cuts the text of kCmdSetSmsMessage to this length before the host sees it.
constexpr size_t kSmsCharacters = 160;

// The user-interface commands: the host's action, the answer when it acts
// (the action's argument or out text appended where the table says), and
// the error number when it refuses.
enum class EAppend { kNothing, kFirstCharacter, kArgument, kResult, kTabWord };
// One row of the table below. The answer ends in a space where the append kind adds something,
// because UserInterfaceAction joins the two without a separator.
struct SAction {
  uint32_t code;
  uint32_t action;
  const char* answer;
  EAppend append;
  int error;
};
// ExecuteCommand looks here before it reaches its own switch, so a case added there for one of
// these codes would never run. Each code has one row, since FindAction stops at the first match.
constexpr SAction kActions[] = {
    {kCmdFocus, 0, "FOCUS", EAppend::kNothing, 101},
    {kCmdMinimize, 1, "MINIMIZE", EAppend::kNothing, 102},
    {kCmdOpenStart, 2, "OPEN START", EAppend::kNothing, 100},
    {kCmdOpenContacts, 3, "OPEN CONTACTS", EAppend::kNothing, 98},
    {kCmdOpenDialpad, 4, "OPEN DIALPAD", EAppend::kNothing, 99},
    {kCmdOpenDirectCall, 5, "OPEN DIRECTCALL", EAppend::kNothing, 114},
    {kCmdOpenSms, 6, "OPEN SMS", EAppend::kNothing, 130},
    {kCmdOpenCallHistory, 7, "OPEN CALLHISTORY", EAppend::kNothing, 97},
    {kCmdOpenActive, 8, "OPEN ACTIVE", EAppend::kNothing, 96},
    {kCmdBtnPressed, 9, "BTN_PRESSED ", EAppend::kFirstCharacter, 90},
    {kCmdBtnPressedUp, 10, "BTN_PRESSED UP", EAppend::kNothing, 91},
    {kCmdBtnPressedDown, 11, "BTN_PRESSED DOWN", EAppend::kNothing, 92},
    {kCmdBtnPressedLeft, 12, "BTN_PRESSED LEFT", EAppend::kNothing, 120},
    {kCmdBtnPressedRight, 13, "BTN_PRESSED RIGHT", EAppend::kNothing, 121},
    {kCmdBtnPressedYes, 14, "BTN_PRESSED YES", EAppend::kNothing, 105},
    {kCmdBtnPressedNo, 15, "BTN_PRESSED NO", EAppend::kNothing, 106},
    {kCmdBtnReleased, 16, "BTN_RELEASED ", EAppend::kFirstCharacter, 93},
    {kCmdBtnReleasedUp, 17, "BTN_RELEASED UP", EAppend::kNothing, 94},
    {kCmdBtnReleasedDown, 18, "BTN_RELEASED DOWN", EAppend::kNothing, 95},
    {kCmdBtnReleasedLeft, 19, "BTN_RELEASED LEFT", EAppend::kNothing, 122},
    {kCmdBtnReleasedRight, 20, "BTN_RELEASED RIGHT", EAppend::kNothing, 123},
    {kCmdBtnReleasedYes, 21, "BTN_RELEASED YES", EAppend::kNothing, 107},
    {kCmdBtnReleasedNo, 22, "BTN_RELEASED NO", EAppend::kNothing, 108},
    {kCmdDelete, 23, "DELETE", EAppend::kNothing, 103},
    {kCmdDeleteAll, 24, "DELETE ALL", EAppend::kNothing, 104},
    {kCmdSetDialText, 25, "DIALTEXT ", EAppend::kResult, 109},
    {kCmdGetDialText, 26, "DIALTEXT ", EAppend::kResult, 110},
    {kCmdGetActiveTab, kActionActiveTab, "GET ACTIVETAB ", EAppend::kTabWord, 111},
    {kCmdSetUserStatus, 30, "USERSTATUS ", EAppend::kResult, 113},
    {kCmdSetDirectCallTo, 31, "SET DIRECTCALL TO ", EAppend::kArgument, 124},
    {kCmdSetDirectCallFrom, 32, "SET DIRECTCALL FROM ", EAppend::kArgument, 125},
    {kCmdSetSmsMessage, 33, "SMS_MESSAGE ", EAppend::kResult, 126},
    {kCmdGetSmsOriginator, 34, "SMS ORIGINATOR ", EAppend::kResult, 127},
    {kCmdSetSmsOriginator, 35, "SMS ORIGINATOR ", EAppend::kResult, 128},
    {kCmdSendSmsMessage, 36, "SEND SMS_MESSAGE ", EAppend::kArgument, 129},
};

// Returns null for a code without a row. kCmdSetCallDtmf is such a code, as its action takes two
// arguments; ExecuteCommand therefore tests for it by name.
const SAction* FindAction(uint32_t code) {
  for (const SAction& action : kActions) {
    if (action.code == code) return &action;
  }
  return nullptr;
}

// Takes the number that the host gave as text for kActionActiveTab; a number not listed here still
// produces an answer, with the word UNKNOWN.
const char* TabWord(uint32_t controlId) {
  switch (controlId) {
    case 1050: return "START";
    case 1051: return "CONTACTS";
    case 1052: return "DIALPAD";
    case 1053: return "DIRECTCALL";
    case 1054: return "SMS";
    case 1055: return "CALLHISTORY";
    case 1056: return "ACTIVE";
    default: return "UNKNOWN";
  }
}

// GET CONNSTATUS and GET USERSTATUS.
const char* StatusWord(int32_t status) {
  // Status 2 and unlisted values share the default, so a new status reads as OFFLINE until it gets
  // a case here.
  switch (status) {
    case 0: return "UNKNOWN";
    case 1: return "UNSPECIFIED";
    case 3:
    case 8: return "ONLINE";
    case 4: return "AWAY";
    case 5: return "NA";
    case 6: return "BUSY";
    case 7: return "APPEAROFFLINE";
    case 100: return "WAITINGFORAPPROVAL";
    case 101: return "SHOULDBEAPPROVED";
    default: return "OFFLINE";
  }
}

// GET USER ... ONLINESTATUS.
const char* OnlineStatusWord(int32_t status, bool phoneContact, int32_t protocol) {
  // The wording differs from StatusWord on purpose of the property: 5 is spelled out, 100 and 101
  // contain spaces, and 7 has no case, so a contact with that status reads as OFFLINE.
  switch (status) {
    case 0:
    // The special word for phone contacts depends on the protocol number being exactly
    // kProtocolVersion; after a program has asked for PROTOCOL 5 the same contact reads UNKNOWN.
    case 1: return phoneContact && protocol == CVoipAPI::kProtocolVersion ? "ZEZOROV" : "UNKNOWN";
    case 3:
    case 8: return "ONLINE";
    case 4: return "AWAY";
    case 5: return "NOT AVAILABLE";
    case 6: return "BUSY";
    case 100: return "WAITING FOR APPROVAL";
    case 101: return "SHOULD BE APPROVED";
    default: return "OFFLINE";
  }
}

// Yields 0, 2 or 3. The value 1 appears only in NotifyContactStatus, for a contact that was
// removed. An offline contact (status 2) still gives 3, as the number tells the relation and not
// the presence.
const char* BuddyStatus(int32_t status) {
  if (status == 0 || status == 1) return "0";
  if (status == 100 || status == 101) return "2";
  return "3";
}

// The plain search is narrower than the ONLINE one: a busy contact (6) passes ONLINE but not the
// plain search. Statuses 1, 7, 100 and 101 pass only the ALL search.
bool PassesFriendsFilter(uint32_t code, int32_t status) {
  switch (code) {
    case kCmdSearchFriends: return status == 3 || status == 4;
    case kCmdSearchFriendsAll: return true;
    case kCmdSearchFriendsOnline: return status == 3 || status == 4 || status == 8 || status == 6 || status == 5;
    case kCmdSearchFriendsOffline: return status == 2;
    case kCmdSearchFriendsPstn: return status == 0;
    default: return false;
  }
}

// The first of the contact's numbers of a type (1 home, 2 office, 3 mobile).
std::string NumberOfType(const SVoipApiContact& contact, int32_t type) {
  // The two vectors run in parallel: numberTypes needs at least as many entries as numbers,
  // because only the size of numbers bounds the loop. Without a match the result is an empty
  // string.
  for (size_t i = 0; i < contact.numbers.size(); ++i) {
    if (contact.numberTypes[i] == type) return contact.numbers[i];
  }
  return {};
}

}  // namespace

// ---- Execution ----

void CVoipAPI::OnCommand(uint32_t window, uint32_t messageId, const std::string& text, bool whole) {
  // Arguments end up in answers, in notifications to every program and in
  // what the client dials: a text that cannot be a command is answered as
  // one the grammar does not know.
  if (!whole || !IsAcceptableCommand(text)) {
    // A default SCommand carries kCmdUnknown, so ParseCommand never sees the text and no argument
    // of it is kept.
    SCommand unknown;
    ExecuteCommand(window, messageId, text, unknown);
    return;
  }
  const SCommand command = ParseCommand(text);
  // Two stages, because they treat the pause differently: the first queues its answer regardless,
  // while ExecuteCommand checks paused_ before it replies.
  if (!AnswerSimpleCommand(window, messageId, text, command.code, command.first, command.number)) {
    ExecuteCommand(window, messageId, text, command);
  }
}

// Handles commands answered from constants or from the interface's own state, without calling the
// host. False means that nothing was queued and the command is still to be executed.
bool CVoipAPI::AnswerSimpleCommand(uint32_t window, uint32_t messageId, const std::string&, uint32_t code,
                                   const std::string& first, uint32_t) {
  std::string answer;
  switch (code) {
    case kCmdPing:
      answer = "PONG";
      break;
    case kCmdVersion:
      answer = "VERSION 1.5";
      break;
    case kCmdName:
      answer = "NAME " + first;
      break;
    case kCmdProtocol: {
      const int32_t asked = LeadingInteger(first);
      // Anything above 5 becomes 6, and lower numbers are taken as they are: PROTOCOL 7 is
      // answered "PROTOCOL 6", PROTOCOL 3 is answered "PROTOCOL 3". There is one value for the
      // whole interface, so a program that changes it also changes the wording that other programs
      // get.
      protocol_ = asked > 5 ? kProtocolVersion : asked;
      answer = Format("PROTOCOL %d", protocol_.load());
      break;
    }
    case kCmdSearchFriendsDefault:
      // The text of the last friends search that succeeded, whichever filter it used; it is empty
      // until there has been one.
      answer = friendsAnswer_;
      break;
    case kCmdSearchUsers:
    case kCmdSearchCalls:
    case kCmdSearchMissedCalls:
    case kCmdSearchMessages:
    case kCmdSearchMissedMessages:
    case kCmdSearchChats:
    case kCmdSearchActiveChats:
    case kCmdSearchMissedChats:
    case kCmdSearchRecentChats:
    case kCmdSearchBookmarkedChats:
    case kCmdSearchChatMessages:
    case kCmdSearchMissedChatMessages:
      answer = EmptySearchAnswer(code);
      break;
    default:
      return false;
  }
  // Queued even while paused (the transmit loop drops it then), and even
  // when empty.
  Reply(window, messageId, answer);
  return true;
}

void CVoipAPI::ExecuteCommand(uint32_t window, uint32_t messageId, const std::string& text,
                              const SCommand& command) {
  IVoipApiHost* host = host_.load();
  const uint32_t code = command.code;
  std::string answer;
  // Grammar errors come first, so a command with a bad code reaches neither the host nor the
  // action table.
  if (const char* error = GrammarErrorAnswer(code)) {
    answer = error;
  } else if (FindAction(code) != nullptr || code == kCmdSetCallDtmf) {
    answer = UserInterfaceAction(command);
  } else {
    switch (code) {
      case kCmdSearchFriends:
      case kCmdSearchFriendsAll:
      case kCmdSearchFriendsOnline:
      case kCmdSearchFriendsOffline:
      case kCmdSearchFriendsPstn:
        answer = SearchFriends(code);
        break;
      case kCmdSearchActiveCalls:
        // Leaves the answer empty: the list arrives later through NotifyCallInfo as a "CALLS"
        // line, which goes to every attached program and not just to the one that asked.
        host->PostRequest(0, kRequestActiveCalls);
        break;
      case kCmdGetConnStatus:
      case kCmdGetUserStatus:
      case kCmdGetCurrentUserHandle:
        answer = OwnStatusAnswer(code);
        break;
      case kCmdGetUser:
        answer = GetUserProperty(command.first, command.number);
        break;
      case kCmdGetCall:
      case kCmdSetCall:
      case kCmdGetDirectCall:
      case kCmdSetDirectCall:
        // Reading and setting share one path, since the property already tells them apart:
        // kPropStatus asks for the status, kPropStatusOnHold changes it.
        answer = CallRequest(LeadingNumber(command.first), command.number);
        break;
      case kCmdGetAudioOutSp:
      case kCmdGetAudioInSp:
      case kCmdGetAudioOut:
      case kCmdGetAudioIn:
      case kCmdSetAudioOutSp:
      case kCmdSetAudioInSp:
      case kCmdSetAudioOut:
      case kCmdSetAudioIn:
        answer = AudioDeviceAnswer(code, command.first);
        break;
      case kCmdCall:
        // The devices must be switched before the call is placed, so that the call starts on them.
        // The direct call below leaves the devices as they are.
        ApplyCallDevices();
        answer = PlaceCall(command.first, false);
        break;
      case kCmdDirectCall:
        // Without an argument the call goes to the target that kCmdSetDirectCallTo last stored.
        answer = PlaceCall(command.first.empty() ? directCallTarget_ : command.first, true);
        break;
      case kCmdProtocol99999:
        // A constant answer; unlike kCmdProtocol it leaves protocol_ unchanged.
        answer = "PROTOCOL 6";
        break;
      case kCmdGetCallHistory:
        answer = CallHistory();
        break;
      case kCmdGetCallHistoryOtherParty:
      case kCmdGetCallHistoryCallType:
      case kCmdGetCallHistoryDuration:
      case kCmdGetCallHistoryEndCauseString:
      case kCmdGetCallHistoryStartTime:
        answer = CallHistoryColumn(code, command.first);
        break;
      case kCmdGetSmsHistory:
      case kCmdGetClick2CallHistory:
      case kCmdGetQueuedMessagesHistory:
        // These histories are not reported: the command only echoes.
        answer = text;
        break;
      default:
        // GET MUTE, PRIVILEDGE, PROFILE, MESSAGE, CHAT, CHATMESSAGE: no answer.
        break;
    }
  }
  // An empty answer means that no message is sent. During a pause the command has already taken
  // effect by this point; only its answer is left out.
  if (!answer.empty() && !paused_) Reply(window, messageId, answer);
}

// ---- Searches and the user's own status ----

std::string CVoipAPI::SearchFriends(uint32_t code) {
  // The cache is replaced as a whole and keeps the contacts that the filter leaves out, because
  // PlaceCall and FindUser look names up in it afterwards. Pointers into the old contents end
  // here.
  contacts_.clear();
  if (!host_.load()->GetContacts(IVoipApiHost::kAllContacts, {}, contacts_)) {
    // No list, no answer; the stored answer stays as the last search left it.
    contacts_.clear();
    return {};
  }
  // Matches are joined with a comma and a space: names a and b give "USERS a, b", and no match
  // gives "USERS " with nothing after it.
  std::string answer = "USERS ";
  bool first = true;
  for (const SVoipApiContact& contact : contacts_) {
    if (!PassesFriendsFilter(code, contact.presenceStatus)) continue;
    if (!first) answer += ", ";
    first = false;
    // A phone contact is listed by its first number, which FindUser accepts as a name, so a
    // program can pass the entry back in GET USER.
    answer += EncodeText(contact.kind == SVoipApiContact::kKindPhone ? contact.firstPhoneNumber : contact.userName);
  }
  friendsAnswer_ = answer;
  return answer;
}

std::string CVoipAPI::OwnStatusAnswer(uint32_t code) {
  std::vector<SVoipApiContact> own;
  // The host can succeed with an empty list, so both conditions must hold before own.front() is
  // read.
  const bool found = host_.load()->GetContacts(IVoipApiHost::kOwnProfile, {}, own) && !own.empty();
  switch (code) {
    case kCmdGetConnStatus:
      return std::string("CONNSTATUS ") + (found ? StatusWord(own.front().presenceStatus) : "OFFLINE");
    case kCmdGetUserStatus:
      return std::string("USERSTATUS ") + (found ? StatusWord(own.front().presenceStatus) : "OFFLINE");
    default:
      // The two status answers fall back to OFFLINE, but there is no substitute for a handle:
      // without a profile the string is empty and no answer goes out.
      return found ? "CURRENTUSERHANDLE " + EncodeText(own.front().userName) : std::string();
  }
}

// ---- Audio devices ----

std::string CVoipAPI::AudioDeviceAnswer(uint32_t code, const std::string& name) {
  // Joins the reading and the setting command of one device with its even index and its answer
  // word, so that both commands share one row.
  struct SDevice {
    uint32_t get, set, index;
    const char* word;
  };
  static constexpr SDevice kDevices[] = {{kCmdGetAudioOutSp, kCmdSetAudioOutSp, kDeviceOutputSp, "AUDIO_OUT_SP "},
                                         {kCmdGetAudioInSp, kCmdSetAudioInSp, kDeviceInputSp, "AUDIO_IN_SP "},
                                         {kCmdGetAudioOut, kCmdSetAudioOut, kDeviceOutput, "AUDIO_OUT "},
                                         {kCmdGetAudioIn, kCmdSetAudioIn, kDeviceInput, "AUDIO_IN "}};
  for (const SDevice& device : kDevices) {
    if (code != device.get && code != device.set) continue;
    std::string value = code == device.get ? std::string() : name;
    const uint32_t index = device.index + (code == device.set ? kSetDevice : 0);
    // The value goes both ways: a read passes an empty string that the host fills, a set passes
    // the wanted name. When the host declines, the program gets no answer.
    if (!host_.load()->AudioDevice(index, value)) return {};
    // A set echoes the name as the program gave it, even if the host changed the value during the
    // call.
    return device.word + (code == device.set ? name : value);
  }
  return {};
}

void CVoipAPI::ApplyCallDevices() {
  IVoipApiHost* host = host_.load();
  // Copies are passed because AudioDevice can write to its argument, and the stored choice has to
  // last for later calls. An empty name means that no choice was made, and that device is left
  // alone.
  std::string input = callInput_, output = callOutput_;
  if (!input.empty()) host->AudioDevice(kDeviceInput + kSetDevice, input);
  if (!output.empty()) host->AudioDevice(kDeviceOutput + kSetDevice, output);
}

void CVoipAPI::RestoreDevices() {
  std::string input, output;
  {
    // The lock covers just the copying, so a thread in NotifyAudioDevices does not wait while the
    // host switches devices. Only the pair announced without the speakerphone flag is restored.
    std::lock_guard lock(devicesLock_);
    input = input_;
    output = output_;
  }
  IVoipApiHost* host = host_.load();
  if (!input.empty()) host->AudioDevice(kDeviceInput + kSetDevice, input);
  if (!output.empty()) host->AudioDevice(kDeviceOutput + kSetDevice, output);
}

// ---- Calls ----

const SVoipApiContact* CVoipAPI::FindInCache(const std::string& name, bool& reachable) {
  // Set on every path, so a caller that reuses the variable never sees the result of an earlier
  // lookup. The comparison is with the user name exactly as cached, and the returned pointer lasts
  // until contacts_ is next changed.
  reachable = false;
  for (const SVoipApiContact& contact : contacts_) {
    if (contact.userName != name) continue;
    reachable = contact.reachableUser;
    return &contact;
  }
  return nullptr;
}

std::string CVoipAPI::PlaceCall(const std::string& target, bool direct) {
  const std::string failed = "CALL 0 STATUS FAILED";
  IVoipApiHost* host = host_.load();
  const std::string name = DecodeText(target);
  bool reachable = false;
  const SVoipApiContact* contact = FindInCache(name, reachable);
  // A contact that is missing or not reachable may just be out of date in the cache, so the list
  // is fetched once more before deciding. A plain number that matches no contact therefore costs a
  // fetch at each call.
  if (contacts_.empty() || !reachable) {
    contacts_.clear();
    if (!host->GetContacts(IVoipApiHost::kAllContacts, {}, contacts_)) contacts_.clear();
    // The lookup has to be repeated: clearing the cache ended the earlier pointer. If the fetch
    // failed, the cache is empty and this gives null and false.
    contact = FindInCache(name, reachable);
  }
  // Used only when the host is left to decide: a known but unreachable contact is dialled by its
  // dial string if it has one, anything else by the text as received.
  std::string dial = target;
  if (contact != nullptr && !contact->dialString.empty()) dial = contact->dialString;
  uint32_t callId = 0;
  bool placed = false;
  if (contact != nullptr && reachable) {
    // The decoded name is passed, or the raw target should decoding leave nothing.
    placed = host->PlaceCall(IVoipApiHost::kCallUser, name.empty() ? target : name, callId, direct,
                             contact->userName, contact->kind);
  } else {
    // Anything else is the dialling's to tell: a contact, a number or a
    // user name (never a number made of the digits in a name).
    placed = host->PlaceCall(IVoipApiHost::kCallDecide, dial, callId, direct, {}, 0);
  }
  // The failure text is the same for both kinds of call, so a failed direct call is also reported
  // as "CALL 0".
  if (!placed) return failed;
  return Format(direct ? "DIRECTCALL %u STATUS ROUTING" : "CALL %u STATUS ROUTING", callId);
}

// One tick is shared by answering a call and by the YES key, so either of them holds back the
// other for kAcceptGapMs.
bool CVoipAPI::TakeAcceptTick() {
  const uint32_t now = (clock_ ? *clock_ : Platform::Clock()).TickCount();
  // The unsigned difference stays right when the 32-bit tick wraps: a last tick of 0xFFFFFF9C and
  // a current one of 100 give 200, which is under 1000 and refused. The optional lets the first
  // attempt pass whatever the tick is.
  if (acceptTick_ && now - *acceptTick_ < kAcceptGapMs) return false;
  // Only an accepted attempt moves the tick; repeated refusals do not lengthen the gap.
  acceptTick_ = now;
  return true;
}

std::string CVoipAPI::CallRequest(uint32_t callId, uint32_t property) {
  IVoipApiHost* host = host_.load();
  switch (property) {
    case kPropPartnerHandle:
      host->PostRequest(callId, kRequestPartnerHandle);
      break;
    case kPropPartnerDispName:
      host->PostRequest(callId, kRequestPartnerDisplayName);
      break;
    case kPropType:
      host->PostRequest(callId, kRequestType);
      break;
    case kPropStatus:
      host->PostRequest(callId, kRequestStatus);
      break;
    case kPropStatusOnHold:
      host->PostRequest(callId, kRequestHold);
      break;
    case kPropStatusInProgress:
      // Within the gap the request is dropped silently, and the program hears nothing about it.
      if (TakeAcceptTick()) host->PostRequest(callId, kRequestAnswerOrResume);
      break;
    case kPropStatusFinished:
      // Back on the devices last announced before the call ends.
      RestoreDevices();
      // Posted after the devices are restored; the two steps must stay in this order.
      host->PostRequest(callId, kRequestEnd);
      break;
    default:
      break;
  }
  // Never answered directly: what the host finds comes as a notification.
  return {};
}

// ---- GET USER ----

const SVoipApiContact* CVoipAPI::FindUser(const std::string& name) {
  for (SVoipApiContact& contact : contacts_) {
    // A phone contact can be asked for by its first number as well as by its user name.
    if (contact.userName == name || contact.firstPhoneNumber == name) return &contact;
    if (DecodeText(contact.userName) == name) {
      // The decoded name replaces the encoded one in the cache. Later lookups then match at once,
      // and so does FindInCache, which compares without decoding.
      contact.userName = name;
      return &contact;
    }
  }
  // A miss is fetched into its own vector, leaving the cache as it was. The returned pointer stays
  // good until the next miss clears this vector.
  lookedUp_.clear();
  if (!host_.load()->GetContacts(IVoipApiHost::kOneContact, name, lookedUp_)) lookedUp_.clear();
  return lookedUp_.empty() ? nullptr : &lookedUp_.front();
}

std::string CVoipAPI::GetUserProperty(const std::string& handle, uint32_t property) {
  const std::string name = DecodeText(handle);
  const SVoipApiContact* contact = nullptr;
  // Relies on the properties being numbered in sequence between these two. Those outside the
  // range, and kPropIsBlocked with its constant answer, need no contact, so they cost no lookup at
  // the host.
  if (property >= kPropFullName && property <= kPropLastOnlineTimestamp && property != kPropIsBlocked) {
    contact = FindUser(name);
  }
  std::string echoed = handle;
  // The same question twice: the handle goes back repaired.
  if (handle == lastUserHandle_ && property == lastUserProperty_) RepairDoubleEncoding(echoed);
  // The handle is stored as it was asked and not as repaired, so a third identical question still
  // counts as a repeat and is repaired too.
  lastUserHandle_ = handle;
  lastUserProperty_ = property;

  // No value and an empty value differ: without a contact the city answer ends after the
  // property's name, while a contact with an empty city gives the same text with a space at the
  // end.
  std::optional<std::string> value;
  // Reads through contact, so it may be called only after the pointer has been tested, as the
  // cases below do.
  const auto status = [&] { return contact->presenceStatus; };
  switch (property) {
    case kPropHandle:
      value = handle;
      break;
    case kPropFullName:
    case kPropDisplayName:
      // An unknown user is named by the handle itself, in its repaired form when the question was
      // repeated.
      value = contact ? contact->fullName : echoed;
      break;
    case kPropBirthday:
      // Padded to eight digits: year 1980, month 3, day 5 gives "19800305". An unknown user gets a
      // constant date of the same shape.
      value = contact ? Format("%04d%02d%02d", contact->birthYear, contact->birthMonth, contact->birthDay)
                      : "19000101";
      break;
    case kPropSex:
      value = !contact ? "UNKNOWN" : contact->gender == 1 ? "MALE" : contact->gender == 2 ? "FEMALE" : "UNKNOWN";
      break;
    case kPropLanguage:
      if (contact) value = contact->languageName;
      break;
    case kPropCountry:
      if (contact) value = contact->countryName;
      break;
    case kPropProvince:
      if (contact) value = contact->province;
      break;
    case kPropCity:
      if (contact) value = contact->city;
      break;
    case kPropHomePage:
      if (contact) value = contact->homePage;
      break;
    case kPropPhoneHome:
    case kPropPhoneOffice:
    case kPropPhoneMobile:
      // Turns the property into the number type by its distance from kPropPhoneHome: home gives 1,
      // office 2, mobile 3. The three properties must therefore stay consecutive and in this
      // order.
      if (contact) value = NumberOfType(*contact, static_cast<int32_t>(property - kPropPhoneHome + 1));
      break;
    case kPropHasCallEquipment:
    case kPropIsAuthorized:
      if (contact) value = "TRUE";
      break;
    case kPropBuddyStatus:
      value = contact ? BuddyStatus(status()) : "0";
      break;
    case kPropIsBlocked:
      value = "FALSE";
      break;
    case kPropOnlineStatus:
      value = contact ? OnlineStatusWord(status(), contact->kind == SVoipApiContact::kKindPhone, protocol_.load())
                      : "UNKNOWN";
      break;
    default:
      break;
  }
  const char* word = VoipApiPropertyName(property);
  return value ? Format("USER %s %s %s", echoed.c_str(), word, value->c_str())
               : Format("USER %s %s", echoed.c_str(), word);
}

// ---- User-interface actions ----

std::string CVoipAPI::UserInterfaceAction(const SCommand& command) {
  IVoipApiHost* host = host_.load();
  std::string result;
  if (command.code == kCmdSetCallDtmf) {
    const std::string& id = command.second;
    const std::string& digits = command.first;
    // Both arguments travel in one string with two percent signs between them: digits 12 for call
    // 5 become "12%%5". This is plain joining and not a format string, so both signs reach the
    // host.
    switch (host->UserInterfaceAction(kActionDtmf, digits + "%%" + id, result)) {
      case EVoipApiAction::kDone: return "SET CALL " + id + " DTMF " + digits;
      case EVoipApiAction::kRefused: return "ERROR 9 No call found for callid " + id;
      case EVoipApiAction::kAbsent: return {};
    }
  }
  // Dereferenced without a test: ExecuteCommand calls this method only for a code that has a row
  // or for the DTMF command, which has returned above.
  const SAction& action = *FindAction(command.code);
  std::string text = command.first;
  if (action.append == EAppend::kFirstCharacter) text = FirstCharacters(text, 1);
  if (command.code == kCmdSetSmsMessage) text = FirstCharacters(text, kSmsCharacters);
  // Stored before the host is asked, so a later DIRECTCALL without an argument uses this target
  // even if the host refuses the action.
  if (command.code == kCmdSetDirectCallTo) directCallTarget_ = command.first;
  // YES acts at most once a second (shared with answering a call).
  const bool yes = command.code == kCmdBtnPressedYes || command.code == kCmdBtnReleasedYes;
  // Pressing and releasing both take the tick: a release 200 ms after an accepted press does not
  // reach the host and gets no answer.
  if (yes && !TakeAcceptTick()) return {};
  switch (host->UserInterfaceAction(action.action, text, result)) {
    case EVoipApiAction::kAbsent:
      return {};
    case EVoipApiAction::kRefused:
      // The number comes from the table row: a refused FOCUS is answered "ERROR 101 Internal
      // error".
      return Format("ERROR %d Internal error", action.error);
    case EVoipApiAction::kDone:
      break;
  }
  switch (action.append) {
    case EAppend::kNothing: return action.answer;
    case EAppend::kFirstCharacter: return action.answer + text;
    // Echoes the argument as parsed, whereas kFirstCharacter uses the shortened text that went to
    // the host.
    case EAppend::kArgument: return action.answer + command.first;
    case EAppend::kResult: return action.answer + result;
    // The host returns the tab as a number in text form: "1052" is answered "GET ACTIVETAB
    // DIALPAD".
    case EAppend::kTabWord: return action.answer + std::string(TabWord(LeadingNumber(result)));
  }
  return {};
}

// ---- Call history ----

bool CVoipAPI::RebuildHistoryColumns() {
  // Cleared before the host is asked, so after a failure the columns are empty and the next column
  // query tries again.
  for (auto& column : historyColumns_) column.clear();
  std::vector<SVoipApiHistoryCall> calls;
  if (!host_.load()->GetCallHistory(calls)) return false;
  for (const SVoipApiHistoryCall& call : calls) {
    // One entry goes into every column for each call, which keeps the columns equally long and
    // lets one index select the same call in all five. CallHistoryColumn depends on this order of
    // columns.
    historyColumns_[0].push_back(call.otherParty);
    historyColumns_[1].push_back(call.callType);
    historyColumns_[2].push_back(call.duration);
    historyColumns_[3].push_back(call.endCause);
    historyColumns_[4].push_back(call.startTime);
  }
  return true;
}

std::string CVoipAPI::CallHistory() {
  if (!RebuildHistoryColumns()) return {};
  // Reports the highest valid index and not the count: three calls give "CALL_HISTORY 2", an empty
  // history gives "CALL_HISTORY -1".
  return Format("CALL_HISTORY %d", static_cast<int>(historyColumns_[0].size()) - 1);
}

std::string CVoipAPI::CallHistoryColumn(uint32_t code, const std::string& index) {
  // The columns are filled together, so an empty one means that nothing is loaded. Once loaded,
  // they are reused until the next GET of the whole history; an index thus keeps meaning the same
  // call while a program reads column after column.
  const bool anyEmpty = std::any_of(std::begin(historyColumns_), std::end(historyColumns_),
                                    [](const std::vector<std::string>& column) { return column.empty(); });
  if (anyEmpty) RebuildHistoryColumns();
  const std::string name = VoipApiCommandName(code);
  // The column is the distance of the code from the first of the five, so the command codes must
  // be consecutive and follow the column order of RebuildHistoryColumns.
  const std::vector<std::string>& column = historyColumns_[code - kCmdGetCallHistoryOtherParty];
  const bool digits = !index.empty() && std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
  const uint32_t at = digits ? LeadingNumber(index) : 0;
  // An empty index, one with any other character than a digit and one past the end are answered
  // alike, with the index echoed. With three calls, 2 is the last index accepted.
  if (!digits || at >= column.size()) return name + " " + index + " INVALID ID";
  return name + " " + column[at];
}

// ---- Notifications ----

void CVoipAPI::NotifyCallStatus(int callId, uint32_t uiCode) {
  const char* word = nullptr;
  switch (uiCode) {
    case 5: word = "FAILED"; break;
    case 7: word = "INPROGRESS"; break;
    case 9: word = "FINISHED"; break;
    case 10:
    case 12: word = "RINGING"; break;
    case 15: word = "LOCALHOLD"; break;
    // Other call states are not announced, so programs see no message for them.
    default: return;
  }
  Broadcast(Format("CALL %d STATUS %s", callId, word));
}

void CVoipAPI::NotifyCallInfo(int callId, uint32_t kind, const std::string& text) {
  std::string line;
  switch (kind) {
    case kRequestPartnerHandle:
      // The handle is encoded as in other answers that carry one; the display name below goes out
      // as it is.
      line = Format("CALL %d PARTNER_HANDLE %s", callId, EncodeText(text).c_str());
      break;
    case kRequestPartnerDisplayName:
      line = Format("CALL %d PARTNER_DISPNAME %s", callId, text.c_str());
      break;
    case kRequestType:
      line = Format("CALL %d TYPE %s", callId, text.c_str());
      break;
    case kRequestActiveCalls:
      // An empty list still produces a line, so a program that asked can tell "no calls" from a
      // missing reply.
      line = "CALLS " + (text.empty() ? std::string("NO ACTIVECALLS") : text);
      break;
    case kRequestStatus:
      line = Format("CALL %d STATUS %s", callId, text.c_str());
      break;
    // No request constant has this number, and the text that comes with it is ignored.
    case 10:
      line = Format("CALL %d STATUS REMOTEHOLD", callId);
      break;
    default:
      return;
  }
  Broadcast(line);
}

void CVoipAPI::NotifyUserStatus(int32_t status) {
  switch (status) {
    case 2: Broadcast("USERSTATUS OFFLINE"); break;
    case 3: Broadcast("USERSTATUS ONLINE"); break;
    case 4: Broadcast("USERSTATUS AWAY"); break;
    case 5: Broadcast("USERSTATUS NA"); break;
    case 6: Broadcast("USERSTATUS BUSY"); break;
    case 7: Broadcast("USERSTATUS APPEAROFFLINE"); break;
    // Statuses without a line here, such as 0, 1 and 8, are not announced, although a GET for the
    // user's own status does answer them.
    default: break;
  }
}

// One change becomes several messages in a set order: ONLINESTATUS, then BUDDYSTATUS where there
// is one, and CONTACTTYPE last in every case. They are queued separately, so messages from another
// thread may come between them.
void CVoipAPI::NotifyContactStatus(const std::string& userName, uint32_t kind, int32_t status, bool removed) {
  const std::string user = "USER " + EncodeText(userName);
  if (removed) {
    Broadcast(user + " ONLINESTATUS OFFLINE");
    Broadcast(user + " BUDDYSTATUS 1");
  } else if (status == 0 || status == 1) {
    if (kind == SVoipApiContact::kKindPhone) {
      // Phone contacts get no BUDDYSTATUS line here, and the word is sent whatever protocol number
      // is set, unlike in the answer to GET USER.
      Broadcast(user + " ONLINESTATUS ZEZOROV");
    } else {
      Broadcast(user + " ONLINESTATUS UNKNOWN");
      Broadcast(user + " BUDDYSTATUS 0");
    }
  } else if (status == 100 || status == 101) {
    Broadcast(user + " ONLINESTATUS " + OnlineStatusWord(status, false, kProtocolVersion));
    Broadcast(user + " BUDDYSTATUS 2");
  } else {
    // An ordinary presence change leaves the relation as it was, so no BUDDYSTATUS follows.
    Broadcast(user + " ONLINESTATUS " + OnlineStatusWord(status, false, kProtocolVersion));
  }
  const char* type = kind == SVoipApiContact::kKindUser    ? "P2P"
                     : kind == SVoipApiContact::kKindPhone ? "PSTN"
                                                           : "UNKNOWN";
  Broadcast(user + " CONTACTTYPE " + type);
}

void CVoipAPI::NotifyDialText(const std::string& text) {
  if (!text.empty()) Broadcast("DIALTEXT " + text);
}

void CVoipAPI::NotifyGroup(const std::string& text) {
  if (!text.empty()) Broadcast("GROUP " + text);
}

void CVoipAPI::NotifyAudioDevices(const std::string& input, const std::string& output, bool speakerphone) {
  {
    // Empty names are stored too, which makes RestoreDevices leave that device alone. The lock
    // ends with this block, before anything is broadcast.
    std::lock_guard lock(devicesLock_);
    (speakerphone ? inputSp_ : input_) = input;
    (speakerphone ? outputSp_ : output_) = output;
  }
  // The separate speakerphone words are used only at the current protocol number. At 5, a
  // speakerphone input is announced as "AUDIO_IN", just like the ordinary one.
  const bool ownWords = speakerphone && protocol_.load() == kProtocolVersion;
  if (!input.empty()) Broadcast((ownWords ? "AUDIO_IN_SP " : "AUDIO_IN ") + input);
  if (!output.empty()) Broadcast((ownWords ? "AUDIO_OUT_SP " : "AUDIO_OUT ") + output);
}

void CVoipAPI::NotifySmsResponse(const std::string& word) {
  if (!word.empty()) Broadcast("SMS RESPONSE " + word);
}

}  // namespace Zorv::Control
