/*
 * Answers the control interface's requests by turning them into calls on the engine's kernel, on
 * the calls it placed, or on the main window when one is set. A request that needs the host's own
 * texts, devices or window pointer copies them under mutex_ and lets go of it before it calls the
 * window or takes the framework lock, so the two locks are not held together. A placed call enters
 * placed_ when it has started; its UI codes then come in through OnCallMessage, which adds the
 * history record and drops the entry at cleanup. Answers about a call travel back through api_ as
 * notifications, while other requests fill an out parameter.
 */
#include "app/ControlHost.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/SettingsCalvanet.h"
#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "calls/CallStates.h"
#include "calls/EndCauses.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/brand/TextFileLines.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/history/HistoryCall.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "messaging/VoipCommonTypes.h"
#include "phone/numbers/CountryTable.h"
#include "platform/Text.h"
#include "update/control/ControlText.h"

namespace Zorv::App {

using Control::EVoipApiAction;
using Control::SVoipApiContact;
using Control::SVoipApiHistoryCall;
using Engine::CKernel;

namespace {

// Requests about a call (the interface's PostRequest).
enum ERequest : uint32_t {
  // The requests that ask for something (4, 5, 6, 8 and 9) go back unchanged as the kind in
  // NotifyCallInfo, so a number changed here also changes how its answer is labelled.
  // kRemoteHoldInfo below takes the next number in that same series.
  kHold = 1,
  kAnswerOrResume = 2,
  kEnd = 3,
  kPartnerHandle = 4,
  kPartnerDisplayName = 5,
  kType = 6,
  kApplyDevices = 7,
  kActiveCalls = 8,
  kStatus = 9,
};

// The interface's kind for "the other party holds the call".
constexpr uint32_t kRemoteHoldInfo = 10;
constexpr uint32_t kEndNormal = 1;
// Slots are 0 to 63 and group ids start at 65. The value 64 is neither, which lets SendDtmf use it
// as the ceiling for an id that is too large.
constexpr int kSlots = 64;
constexpr int kFirstGroupId = 65;

// Device indexes: the speakerphone output and input, the output, the input;
// the even one reads, the odd one sets.
constexpr uint32_t kOutputDevice = 2;
// These index devices_, not the interface's own numbering: AudioDevice halves its index, so 4
// reads and 5 sets the output, 6 reads and 7 sets the input.
constexpr uint32_t kInputDevice = 3;

// The end causes that count as a call that finished rather than failed.
bool IsFinishedCause(uint32_t cause) {
  // Cause 0 is not meant to arrive here: CallStatusWord takes it as "not ended" and goes on to its
  // other tests.
  switch (cause) {
    case 1: case 7: case 19: case 20: case 22: case 23: case 31: return true;
    default: return false;
  }
}

const char* CallTypeWord(uint32_t type) {
  switch (type) {
    case Engine::kCallPstnIn: return "INCOMING_PSTN";
    case Engine::kCallPstnOut:
    case Engine::kCallPstnOutPlugin: return "OUTGOING_PSTN";
    case Engine::kCallP2PIn: return "INCOMING_P2P";
    case Engine::kCallP2POut: return "OUTGOING_P2P";
    // An unknown type gives an empty word, not a refusal, and PostRequest still sends it.
    default: return "";
  }
}

// The keys of the user-interface actions 10 to 15 (pressed) and 17 to 22
// (released).
uint32_t ActionKey(uint32_t action) {
  // A press and its release give the same key. The default stands for 15 and 22, since
  // WindowAction sends no other unlisted number here.
  switch (action) {
    case 10: case 17: return IControlWindow::kKeyUp;
    case 11: case 18: return IControlWindow::kKeyDown;
    case 12: case 19: return IControlWindow::kKeyLeft;
    case 13: case 20: return IControlWindow::kKeyRight;
    case 14: case 21: return IControlWindow::kKeyEnter;
    default: return IControlWindow::kKeyEscape;
  }
}

// The code point of a UTF-8 character (the interface gives one whole).
uint32_t CodePoint(const std::string& text) {
  // The step through unsigned char matters where char is signed: 0xC3 would otherwise widen to a
  // huge value and fail the comparisons below.
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); };
  if (text.empty()) return 0;
  if (byte(0) < 0x80) return byte(0);
  const size_t length = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : 2;
  // Keeps the payload bits of the first byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four. For C3 A9 the first byte leaves 3, and (3 << 6) | 0x29 is 233.
  uint32_t point = byte(0) & (0x3F >> (length - 1));
  // The bound on text.size() ends the loop early for a character that is cut short, so no byte
  // past the text is read.
  for (size_t i = 1; i < length && i < text.size(); ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

bool IsDtmfKey(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// Digits with the signs a telephone number is written with, and at least
// one digit.
bool LooksLikeNumber(const std::string& text) {
  // Signs alone, such as "+ -", and an empty text are no number; one digit among allowed signs is
  // enough, as in "(020) 123-4567".
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view("+ -()./").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

// The devices to every call; a name not set yet leaves the call's own.
void ApplyDevices(CKernel& kernel, const std::string& input, const std::string& output) {
  // PostRequest comes here with the framework lock already held and AudioDevice without it, so on
  // the first path the lock is taken a second time by the same thread.
  Ng::CFrameworkLock lock;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (Engine::IKernelCall* call = kernel.GetCall(slot)) {
      call->SetDevices(input.empty() ? call->GetInputDevice() : input,
                       output.empty() ? call->GetOutputDevice() : output);
    }
  }
}

// A history record's texts, as a call of the history gives them.
SVoipApiHistoryCall HistoryTexts(const CHistoryCall& item) {
  // The record is written out as text lines and read back into a CCall, so that the name,
  // duration, end cause and time are worded by the call class itself. The call type is the
  // exception: it is taken from the history item directly. A field that Save or Load leaves out
  // would not show in these texts.
  TextLines::CLineWriter writer;
  item.Save(writer);
  Calls::CCall record;
  TextLines::CLineReader reader(writer.Text());
  record.Load(reader, {});
  SVoipApiHistoryCall texts;
  texts.otherParty = record.GetDisplayName();
  texts.callType = Calls::CallTypeToString(static_cast<uint32_t>(item.callType));
  // A call without a duration text still fills its column; a duration of 192 seconds reads
  // 00:03:12.
  if (!record.GetDurationText(texts.duration)) texts.duration = "00:00:00";
  texts.endCause = record.GetEndCauseString();
  texts.startTime = record.GetTimeText(false);
  return texts;
}

}  // namespace

SVoipApiContact ToVoipApiContact(const CContactRecord& contact) {
  SVoipApiContact out;
  out.userName = contact.userName;
  out.kind = contact.kind;
  out.presenceStatus = contact.presenceStatus;
  out.firstPhoneNumber = contact.GetFirstPhoneNumber();
  // Fills two fields at once: the dial string is returned and reachableUser is set through the
  // argument.
  out.dialString = contact.GetDialString(out.reachableUser);
  out.fullName = contact.displayName;
  // The full name is the display name if there is one, else a name built from the first, middle
  // and last name and the company, else the user name. The test on the four parts comes first so
  // that the formatter is not asked to build a name from nothing.
  if (out.fullName.empty()) {
    const bool named = !contact.firstName.empty() || !contact.middleName.empty() || !contact.lastName.empty() ||
                       !contact.company.empty();
    out.fullName = named ? FormatContactDisplayName(contact, "FMLC") : contact.userName;
  }
  out.birthYear = contact.birthYear;
  out.birthMonth = contact.birthMonth;
  out.birthDay = contact.birthDay;
  out.gender = contact.gender;
  out.languageName = GetLanguageNameFromIso639Code(contact.GetLanguage(), "Unknown");
  out.countryName = GetCountryName(contact.country, "Unknown");
  out.province = contact.state;
  out.city = contact.city;
  out.homePage = contact.homePage;
  // The types and the numbers belong together by position, so both are copied whole, empty entries
  // included.
  out.numberTypes = contact.numberTypes;
  out.numbers = contact.numbers;
  return out;
}

// Keeps a reference to the interface, which therefore has to outlive the host.
CControlHost::CControlHost(Control::CVoipAPI& api, SControlHostOptions options)
    : api_(api), options_(std::move(options)) {}

CControlHost::~CControlHost() = default;

// Looks the kernel up at each use, so a host without its own kernel does not need the process's
// one when it is constructed.
CKernel& CControlHost::Kernel() { return options_.kernel != nullptr ? *options_.kernel : CKernel::GetInstance(); }

void CControlHost::SetWindow(IControlWindow* window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

std::string CControlHost::GetSmsText() {
  std::lock_guard lock(mutex_);
  return smsText_;
}

std::string CControlHost::GetSmsOriginator() {
  std::lock_guard lock(mutex_);
  return smsOriginator_;
}

int32_t CControlHost::GetOwnStatus() {
  std::lock_guard lock(mutex_);
  return ownStatus_;
}

// ---- Calls ----

bool CControlHost::OnCallMessage(uint32_t code, int callId) {
  // The programs are told before the lookup in placed_, because they hear of calls this host did
  // not place as well. A remote hold travels as call info, the other codes as a status.
  if (code == Calls::msgRemoteHeld) {
    api_.NotifyCallInfo(callId, kRemoteHoldInfo, {});
  } else {
    api_.NotifyCallStatus(callId, code);
  }
  Ng::CFrameworkLock lock;
  const auto placed = placed_.find(callId);
  // False tells the caller that the call is not this host's, and that neither history nor removal
  // was done for it.
  if (placed == placed_.end()) return false;
  CKernel& kernel = Kernel();
  if (code == Calls::msgAppendToHistory) {
    kernel.GetHistoryList().Add(std::make_unique<CHistoryCall>(placed->second->ToHistoryRecord()));
  } else if (code == Calls::msgCleanup) {
    // The entry goes first, so placed_ holds no pointer to a call that the kernel has been told to
    // remove. The iterator is invalid from here on, which is why the removal below uses callId.
    placed_.erase(placed);
    int emptiedGroup = -1;
    kernel.RemoveCall(callId, emptiedGroup);
  }
  return true;
}

bool CControlHost::PlaceCall(uint32_t callType, const std::string& target, uint32_t& callId, bool direct,
                             const std::string& contactName, uint32_t) {
  ZORV_TRACE("CControlHost::PlaceCall - call type %u", callType);
  // The pointer is copied and the window is called after mutex_ is released, so a window that
  // calls back into the host does not block on it.
  IControlWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = window_;
  }
  if (direct) {
    // The direct-call path belongs to the window's pane.
    return window != nullptr && window->DialDirect(callType, target, callId);
  }
  // A main window that dials places the call as its user would.
  if (window != nullptr) {
    // An empty optional means that this window does not dial, and the host goes on by itself. A
    // value is final either way: a false is handed back without a second attempt below.
    if (const std::optional<bool> dialled = window->Dial(callType, target, !contactName.empty(), callId)) {
      return *dialled;
    }
  }
  if (target.empty()) return false;
  std::string input, output;
  {
    std::lock_guard lock(mutex_);
    input = devices_[kInputDevice];
    output = devices_[kOutputDevice];
  }
  Ng::CFrameworkLock lock;
  // Tested under the lock and before a call object exists, so a refusal here leaves nothing to
  // clean up.
  if (!Kernel().IsLoggedOn()) return false;
  // Without the window's dialling: a user of the service, unless the text
  // is written as a telephone number.
  const bool toUser = callType == kCallUser || !LooksLikeNumber(target);
  auto* call = new Calls::CCall(Calls::DefaultCallEnvironment(), options_.callWindow, options_.callMessage, false,
                                output, input);
  // Stays -1 unless the start fills it in, so a start that reports success without giving an id is
  // treated as a failure below.
  int id = -1;
  // With a call type other than kCallUser, "bert" starts a P2P call and "+31 20 1234567" a PSTN
  // call. With kCallUser even a name made of digits goes to a user.
  const bool started =
      toUser ? call->StartOutboundP2P(target, options_.country, false, &id, "", nullptr, 0, true)
             : call->StartOutboundPSTN(target, options_.country, false, "", &id, nullptr, -1, false);
  if (!started || id < 0) {
    // The end cause has to be read before the delete that follows. A call that did not start is
    // freed here; one that did stays in placed_ until its cleanup code arrives.
    ZORV_TRACE("CControlHost::PlaceCall - the call did not start: %s", call->GetEndCauseString().c_str());
    delete call;
    return false;
  }
  placed_[id] = call;
  callId = static_cast<uint32_t>(id);
  return true;
}

// The first test that holds decides, so the order is part of the result: ringing and in progress
// win over an end cause, and an end cause wins over set-up and hold. A cause of 0 does not count
// as an end. Cause 1 gives FINISHED, cause 2 gives FAILED.
std::string CControlHost::CallStatusWord(int callId) {
  CKernel& kernel = Kernel();
  uint32_t direction = 0, cause = 0;
  if (kernel.IsCallRinging(callId, direction)) return "RINGING";
  if (kernel.IsCallInProgress(callId)) return "INPROGRESS";
  if (kernel.GetCallEndCause(callId, cause) && cause != 0) return IsFinishedCause(cause) ? "FINISHED" : "FAILED";
  if (kernel.IsCallBeingSetUp(callId, direction)) return "ROUTING";
  if (kernel.IsCallHeld(callId)) return "ONHOLD";
  return "UNKNOWN";
}

bool CControlHost::PostRequest(uint32_t callId, uint32_t request) {
  CKernel& kernel = Kernel();
  // Without the ceiling 0xFFFFFFFF would become -1, pass the test id < kSlots in kStatus and reach
  // GetCall. Now it becomes 2147483647, which is no slot.
  const int id = static_cast<int>(std::min<uint32_t>(callId, 0x7FFFFFFF));
  std::string input, output;
  {
    // Read for each request although kApplyDevices alone needs them, because mutex_ is taken
    // before the framework lock and not inside it.
    std::lock_guard lock(mutex_);
    input = devices_[kInputDevice];
    output = devices_[kOutputDevice];
  }
  Ng::CFrameworkLock lock;
  switch (request) {
    case kHold:
      kernel.HoldCall(id, true, false);
      break;
    // One request serves two buttons: an incoming call that rings is answered, and a call in
    // another state, an outgoing one that rings included, is taken off hold.
    case kAnswerOrResume: {
      uint32_t direction = 0;
      if (kernel.IsCallRinging(id, direction) && direction == Engine::kCallInbound) {
        kernel.AnswerCall(id);
      } else {
        kernel.HoldCall(id, false, false);
      }
      break;
    }
    case kEnd:
      kernel.EndCall(id, kEndReason, kEndNormal, kCleanupMs);
      break;
    case kPartnerHandle:
    // Both requests get the same name; the request number in the notification tells the program
    // which one is answered.
    case kPartnerDisplayName: {
      std::string name;
      kernel.GetCallDisplayName(name, id);
      api_.NotifyCallInfo(id, request, name);
      break;
    }
    case kType:
      api_.NotifyCallInfo(id, request, CallTypeWord(kernel.GetCallType(id)));
      break;
    case kApplyDevices:
      ApplyDevices(Kernel(), input, output);
      break;
    case kActiveCalls: {
      // Builds a list such as "0, 3" from the occupied slots; group ids are not in it. An empty
      // list is sent too, so that the program learns there are no calls.
      std::string list;
      for (int slot = 0; slot < kSlots; ++slot) {
        if (kernel.GetCall(slot) != nullptr) list += (list.empty() ? "" : ", ") + std::to_string(slot);
      }
      // The answer is about no single call, hence id 0.
      api_.NotifyCallInfo(0, request, list);
      break;
    }
    case kStatus:
      // Only for a call among the active calls (a call's slot, or a group
      // of forked calls); another id sends nothing.
      if ((id < kSlots && kernel.GetCall(id) != nullptr) || (id >= kFirstGroupId && kernel.GetCallGroup(id) != nullptr)) {
        api_.NotifyCallInfo(id, request, CallStatusWord(id));
      }
      break;
    default:
      break;
  }
  // True means that the request was taken, not that it had an effect: an unknown number and a
  // status asked for an absent call end here as well. Results go out through the notifications.
  return true;
}

// ---- Contacts, history, devices ----

bool CControlHost::OwnContact(SVoipApiContact& own) {
  IControlWindow* window = nullptr;
  int32_t status = 3;
  {
    std::lock_guard lock(mutex_);
    window = window_;
    status = ownStatus_;
  }
  if (window != nullptr) {
    CContactRecord profile;
    // With a window its profile is the one source: if it has none, the engine is not asked
    // instead.
    if (!window->GetOwnProfile(profile)) return false;
    own = ToVoipApiContact(profile);
    return true;
  }
  // Without the window: what the engine knows of the account.
  CKernel& kernel = Kernel();
  Ng::CFrameworkLock lock;
  own = {};
  own.userName = kernel.GetLoggedOnUser();
  // An empty user name means there is no account to describe, and the caller then reports no own
  // contact.
  if (own.userName.empty()) return false;
  own.kind = SVoipApiContact::kKindUser;
  own.fullName = kernel.GetOwnDisplayName();
  if (own.fullName.empty()) own.fullName = own.userName;
  own.presenceStatus = status;
  return true;
}

bool CControlHost::GetContacts(uint32_t kind, const std::string& name, std::vector<SVoipApiContact>& contacts) {
  contacts.clear();
  if (kind == kOwnProfile) {
    SVoipApiContact own;
    if (!OwnContact(own)) return false;
    contacts.push_back(std::move(own));
    return true;
  }
  // Held for the whole walk, since GetFirst and GetNext step through a store that must not change
  // in between.
  Ng::CFrameworkLock lock;
  CContactStore& store = Kernel().GetContactStore();
  CContactRecord record;
  for (bool more = store.GetFirst(record); more; more = store.GetNext(record)) {
    // One contact: the user name as given (letter case counts), or the
    // telephone number that a phone contact goes by.
    if (kind == kOneContact && record.userName != name && record.GetFirstPhoneNumber() != name) continue;
    contacts.push_back(ToVoipApiContact(record));
    if (kind == kOneContact) break;
  }
  // A search for one contact succeeds even when nothing matches, and the empty list says so. For
  // the other kinds an empty list is a failure.
  return kind == kOneContact || !contacts.empty();
}

bool CControlHost::GetCallHistory(std::vector<SVoipApiHistoryCall>& calls) {
  calls.clear();
  Ng::CFrameworkLock lock;
  CHistoryList& history = Kernel().GetHistoryList();
  uint32_t id = 0;
  for (bool more = history.GetFirst(id); more; more = history.GetNext(id)) {
    // An id whose record is gone is skipped, so positions in the result run on without gaps and
    // are not the history's ids.
    if (const CHistoryCall* item = history.GetCall(id)) calls.push_back(HistoryTexts(*item));
  }
  return true;
}

bool CControlHost::AudioDevice(uint32_t index, std::string& name) {
  // Four devices with a read and a write index each make 0 to 7; a higher index would run past
  // devices_.
  if (index > 7) return false;
  std::string input, output;
  {
    std::lock_guard lock(mutex_);
    std::string& device = devices_[index / 2];
    if (index % 2 == 0) {
      name = device;
      return true;
    }
    // An unchanged name ends here, so repeating a setting does not touch the running calls.
    if (device == name) return true;
    device = name;
    // The speakerphone names are kept but are no part of what SetDevices receives.
    if (index / 2 != kOutputDevice && index / 2 != kInputDevice) return true;
    input = devices_[kInputDevice];
    output = devices_[kOutputDevice];
  }
  // A new name goes to the calls at once, as the window does with its
  // request to apply the devices.
  ApplyDevices(Kernel(), input, output);
  return true;
}

// ---- User-interface actions ----

EVoipApiAction CControlHost::UserInterfaceAction(uint32_t action, const std::string& text, std::string& result) {
  // Cleared first because case 34 appends to it, and so that an action without an answer leaves no
  // old text behind.
  result.clear();
  switch (action) {
    case 27:
      return SendDtmf(text) ? EVoipApiAction::kDone : EVoipApiAction::kRefused;
    case 29:
      return EVoipApiAction::kRefused;
    case 30:
      return SetUserStatus(text, result);
    case 31:
    case 32: {
      IControlWindow* window = nullptr;
      std::string to, from;
      {
        std::lock_guard lock(mutex_);
        (action == 31 ? directTo_ : directFrom_) = text;
        // The number is kept without a window too. A window set later gets both numbers with the
        // next change of either one.
        result = text;
        window = window_;
        to = directTo_;
        from = directFrom_;
      }
      if (window != nullptr) window->ShowDirectCallNumbers(to, from);
      return EVoipApiAction::kDone;
    }
    case 33: {
      std::lock_guard lock(mutex_);
      // Cut to kSmsCharacters, and the result shows what was kept: 200 characters in give 160
      // back.
      smsText_ = Control::FirstCharacters(text, kSmsCharacters);
      result = smsText_;
      return EVoipApiAction::kDone;
    }
    case 34: {
      const std::vector<std::string> numbers = OwnVerifiedMobileNumbers();
      for (const std::string& number : numbers) result += (result.empty() ? "" : ", ") + number;
      return EVoipApiAction::kDone;
    }
    case 35: {
      // Has to run before mutex_ is taken: it reaches OwnVerifiedMobileNumbers, which locks the
      // same non-recursive mutex and would hang.
      result = ChooseOriginator(text);
      {
        std::lock_guard lock(mutex_);
        smsOriginator_ = result;
      }
      CSettingsCalvanet& settings = CSettingsCalvanet::GetInstance();
      // The settings are written out just when the setter returns true.
      if (settings.SetCallerIdForSms(result)) settings.Save();
      return EVoipApiAction::kDone;
    }
    case 36: {
      IControlWindow* window = nullptr;
      std::string originator, message;
      const std::string callerId = CSettingsCalvanet::GetInstance().GetCallerIdForSms();
      {
        std::lock_guard lock(mutex_);
        window = window_;
        // The stored caller id fills in for a sender that was not set, and is remembered as the
        // sender from then on.
        if (smsOriginator_.empty()) smsOriginator_ = callerId;
        originator = smsOriginator_;
        message = smsText_;
      }
      // The SMS pane sends, per recipient, as the user's own sending does.
      if (window == nullptr) return EVoipApiAction::kAbsent;
      window->SendSms(text, originator, message);
      result = text;
      return EVoipApiAction::kDone;
    }
    default:
      // Numbers below 29 without a case above are the window's; 37 and higher are refused.
      return action < 29 ? WindowAction(action, text, result) : EVoipApiAction::kRefused;
  }
}

EVoipApiAction CControlHost::WindowAction(uint32_t action, const std::string& text, std::string& result) {
  IControlWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = window_;
  }
  if (window == nullptr) return EVoipApiAction::kAbsent;
  switch (action) {
    case 0: window->BringToFront(); break;
    case 1: window->HideToTray(); break;
    case 2: case 3: case 4: case 5: case 6: case 7: case 8:
      // Actions 2 to 8 become kFirstTab to kFirstTab + 6, so the tab ids have to stay consecutive
      // and in the order of the actions.
      window->ShowTab(IControlWindow::kFirstTab + action - 2);
      break;
    case 9:
    case 16:
      // An empty text would make CodePoint give 0, which is no key to post.
      if (text.empty()) return EVoipApiAction::kRefused;
      window->PostKey(CodePoint(text));
      break;
    case 23: window->PostKey(IControlWindow::kKeyDelete); break;
    case 24: window->ClearDialText(); break;
    case 25: window->SetDialText(text); break;
    case 26: result = window->GetDialText(); break;
    case 28: result = Platform::Format("%u", window->GetCurrentTab()); break;
    default: window->PostKey(ActionKey(action)); break;  // 10 to 15, 17 to 22
  }
  return EVoipApiAction::kDone;
}

EVoipApiAction CControlHost::SetUserStatus(const std::string& word, std::string& result) {
  // The table is compared exactly against the lowered word, so a new row must be in lower case.
  // "notAVAILABLE" becomes "notavailable" and gives status 5 with the answer NA.
  const std::string asked = Platform::ToLowerAscii(word);
  static constexpr struct {
    const char* word;
    int32_t status;
    bool forget;
    const char* result;
  } kStatuses[] = {{"online", 3, false, "ONLINE"},
                   {"signin", 3, false, "ONLINE"},
                   {"offline", 2, false, "OFFLINE"},
                   {"signout", 2, false, "OFFLINE"},
                   {"signoutandforgetpassword", 2, true, "OFFLINE"},
                   {"away", 4, false, "AWAY"},
                   {"notavailable", 5, false, "NA"},
                   {"busy", 6, false, "BUSY"},
                   {"appearoffline", 7, false, "APPEAROFFLINE"}};
  const auto found = std::find_if(std::begin(kStatuses), std::end(kStatuses),
                                  [&](const auto& status) { return asked == status.word; });
  if (found == std::end(kStatuses)) {
    result = "UNKNOWN";
    return EVoipApiAction::kRefused;
  }
  result = found->result;
  IControlWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Signing out (2) leaves the remembered presence as it was, since ownStatus_ is the presence
    // for while the user is logged on.
    if (found->status != 2) ownStatus_ = found->status;
    window = window_;
  }
  // The window chooses it as its status menu does, a moment later; the
  // answer goes at once.
  if (window != nullptr) {
    window->SetUserStatus(found->status, found->forget);
    return EVoipApiAction::kDone;
  }
  CKernel& kernel = Kernel();
  if (found->status == 2) {
    kernel.Logoff(0, "Signed out through the control interface");
    if (found->forget) {
      Engine::CLoginCredentials& credentials = Engine::CLoginCredentials::GetInstance();
      // Puts back the same user name with an empty second value, so the name survives the
      // forgetting.
      credentials.Set(credentials.GetUsername(), {});
    }
  } else if (found->status == 3 && !kernel.IsLoggedOn()) {
    kernel.Logon();
  } else {
    kernel.ChangeStatus(found->status);
  }
  return EVoipApiAction::kDone;
}

bool CControlHost::SendDtmf(const std::string& text) {
  // The digits, "%%" and the call id (the last "%%": the id has none).
  const size_t split = text.rfind("%%");
  // Refuses a text without "%%" or with nothing after it. "12%%3" splits at 2 and gives the digits
  // 12 for call 3; "12%%" ends at its separator and is refused.
  if (split == std::string::npos || split + 2 >= text.size()) return false;
  // The ceiling keeps the cast to int from going negative; a larger id becomes 64, which is no
  // slot.
  const int id = static_cast<int>(std::min<uint32_t>(Control::LeadingNumber(text.substr(split + 2)), kSlots));
  CKernel& kernel = Kernel();
  Ng::CFrameworkLock lock;
  if (!kernel.IsCallConnectedOrHeld(id)) return false;
  // The digits go to the call they name (a window would press them on the
  // call it shows); what is no key of a telephone is left out.
  for (char digit : text.substr(0, split)) {
    if (IsDtmfKey(digit)) kernel.SendCallDtmf(id, digit);
  }
  return true;
}

std::vector<std::string> CControlHost::OwnVerifiedMobileNumbers() {
  IControlWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = window_;
  }
  std::vector<std::string> verified;
  CContactRecord profile;
  // Without a window or a profile there are no verified numbers, and ChooseOriginator then falls
  // back on the stored sender.
  if (window == nullptr || !window->GetOwnProfile(profile)) return verified;
  std::vector<std::string> mobiles;
  profile.GetMobileNumbers(mobiles);
  for (const std::string& number : mobiles) {
    if (profile.IsVerifiedNumber(number)) verified.push_back(number);
  }
  return verified;
}

std::string CControlHost::ChooseOriginator(const std::string& asked) {
  std::string number = asked;
  // Brings the international prefix into the form the profile uses, or the comparison below would
  // miss it: 0031622222222 becomes +31622222222.
  if (number.rfind("00", 0) == 0) number = "+" + number.substr(2);
  const std::vector<std::string> verified = OwnVerifiedMobileNumbers();
  if (!number.empty() && std::find(verified.begin(), verified.end(), number) != verified.end()) return number;
  // Not one of the user's verified mobile numbers: the stored sender.
  return CSettingsCalvanet::GetInstance().GetCallerIdForSms();
}

}  // namespace Zorv::App
