// What the control interface needs of the program that runs it: contacts,
// the call history, the audio devices, dialling, requests about calls and
// the actions of the user interface. The application fills it (the engine
// and the calls answer most of it; the main window, once it exists, the
// user-interface actions); tests use a recording fake.
//
// Every operation is called on the interface's message thread, one at a
// time, with none of the interface's locks held; the host takes the
// framework lock itself where it needs it. A host may call the interface's
// Notify operations from inside them (they only queue).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Control {

// One contact as the interface reads it: the fields the commands answer
// with, already as text where the host formats them.
struct SVoipApiContact {
  static constexpr uint32_t kKindUser = 1;
  static constexpr uint32_t kKindPhone = 2;

  std::string userName;
  uint32_t kind = 0;
  int32_t presenceStatus = 1;
  std::string firstPhoneNumber;
  // What dialling the contact takes, and whether that is the user name of
  // a user of the service who can take a call now.
  std::string dialString;
  bool reachableUser = false;
  // The display name; else the name parts, else the user name.
  std::string fullName;
  int16_t birthYear = 1900, birthMonth = 1, birthDay = 1;
  int32_t gender = 0;  // 1 male, 2 female
  std::string languageName;  // "Unknown" when the language is unknown
  std::string countryName;   // "Unknown" when the country is unknown
  std::string province, city, homePage;
  std::array<int32_t, 5> numberTypes = {1, 2, 3, 4, 5};  // 1 home, 2 office, 3 mobile
  std::array<std::string, 5> numbers;
};

// One call of the history as the history commands answer with it.
struct SVoipApiHistoryCall {
  std::string otherParty;  // the name, else the number, else "Callid %d"
  std::string callType;    // "PSTNIn", "PSTNOut", "P2PIn", "P2POut", ...
  std::string duration;    // "%02u:%02u:%02u"
  std::string endCause;    // the end cause as the user reads it
  std::string startTime;   // the time, with the date when not today
};

// What a user-interface action came to.
enum class EVoipApiAction {
  kDone,
  kRefused,  // the command's error answer
  kAbsent,   // nothing can act on it now (no main window): no answer at all
};

class IVoipApiHost {
 public:
  // Contact kinds of GetContacts.
  static constexpr uint32_t kOwnProfile = 0;
  static constexpr uint32_t kAllContacts = 1;
  static constexpr uint32_t kOneContact = 2;
  // Call types of PlaceCall.
  static constexpr uint32_t kCallDecide = 0;
  static constexpr uint32_t kCallUser = 1;

  // kOwnProfile: the user's own record; kAllContacts: every contact, false
  // when there is none; kOneContact: the contact `name` names (none found:
  // true with no record).
  virtual bool GetContacts(uint32_t kind, const std::string& name, std::vector<SVoipApiContact>& contacts) = 0;
  // Every call of the history, in history order.
  virtual bool GetCallHistory(std::vector<SVoipApiHistoryCall>& calls) = 0;
  // Index 0 to 7: the speakerphone output, the speakerphone input, the
  // output and the input device, each read (even index) into `name` or set
  // (odd index) from it.
  virtual bool AudioDevice(uint32_t index, std::string& name) = 0;
  // Dials `target` with the main window's call type: kCallDecide lets the
  // dialling tell from the text what it is (a contact, a number, a user
  // name), kCallUser names a user of the service who can take a call now;
  // `direct`: the direct-call path. The contact's user name and kind when
  // one was matched, else empty and 0.
  virtual bool PlaceCall(uint32_t callType, const std::string& target, uint32_t& callId, bool direct,
                         const std::string& contactName, uint32_t contactKind) = 0;
  // Requests about a call: 1 hold, 2 answer or resume, 3 end, 4 partner
  // handle, 5 partner display name, 6 type, 7 apply the devices, 8 active
  // calls, 9 status. Those that report do so through the interface's
  // NotifyCallInfo.
  virtual bool PostRequest(uint32_t callId, uint32_t request) = 0;
  // Action 0 to 36 with its text; `result` the action's out text.
  virtual EVoipApiAction UserInterfaceAction(uint32_t action, const std::string& text, std::string& result) = 0;

 protected:
  ~IVoipApiHost() = default;
};

}  // namespace Zorv::Control
