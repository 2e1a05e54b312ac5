// CSmsPaneModel: the main window's SMS tab without its window. The user
// chooses the sender id (caller id: one of the own mobile numbers, or any
// text), enters recipients (one per line, "name <number>" or a number;
// "," and the list separator also separate), writes the text, chooses now
// or a date and time, and presses Send.
//
// The counter shows "<length>/<capacity>" of the encoded text
// (CEncodedSms) and "<n> messages" from two parts on; the text is held to
// four messages (612 GSM septets or 268 UCS-2 units), to 160 characters
// less the free-trial note in the free-trial mode. Send is enabled while
// the recipients are valid, the text is not empty and the engine is logged
// on.
//
// Send is a chain: a caller id equal to the user name sends at once; a
// caller id that is no valid number asks to send with the user name; one of
// the own verified numbers sends at once; any other number is looked up
// among the account's verified numbers (the host's lookup), and when it is
// not there the user is offered the verification wizard, after which the
// number is added to the own profile (the host's add-number request) and
// the SMS sent. Every refusal or Cancel ends the chain without sending. The
// host answers the lookup and the add-number request on the GUI thread
// through the IGetVerifiedNumbers... and IAddPhoneNumber... operations.
//
// Recipients are normalised (digits, a leading "+" kept), given once each
// (the first of equal numbers wins) and at most kMaxRecipients.
//
// The window (ISmsPaneWindow) shows SSmsPaneState, runs timer 1 while Later
// is chosen and forwards the edits, clicks, key presses and ticks.
//
//   CSmsPaneModel pane(window, host, settings);
//   pane.Init();
//   pane.OnConnectionState(Engine::LOGGED_ON);      // caller ids
//   pane.OnRecipientsEdited("Ann <+31612345678>");
//   pane.OnTextEdited("Hello");
//   pane.OnSend();
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"
#include "signalling/SignalingElements.h"

class CVoipSignalingMessageV2;

namespace Zorv::App {
class CSettingsCalvanet;
}

namespace Zorv::Views {

namespace Sms {
inline constexpr int kTemplate = 854;
inline constexpr int kCallerIdLabel = 1484;
inline constexpr int kCallerIds = 1095;
inline constexpr int kRecipientLabel = 1483;
inline constexpr int kRecipients = 1498;
inline constexpr int kPhonebook = 1099;
inline constexpr int kTextLabel = 1485;
inline constexpr int kCounter = 1497;
inline constexpr int kText = 1486;
inline constexpr int kTimeLabel = 1488;
inline constexpr int kNow = 1097;
inline constexpr int kNowLabel = 1494;
inline constexpr int kLater = 1098;
inline constexpr int kLaterLabel = 1496;
inline constexpr int kDate = 1490;
inline constexpr int kTime = 1491;
inline constexpr int kSend = 1482;
inline constexpr int kCurrentTime = 1499;
inline constexpr int kTimer = 1;
inline constexpr uint32_t kTimerMs = 500;
inline constexpr uint32_t kGsmLimit = 612;
inline constexpr uint32_t kUcs2Limit = 268;
inline constexpr uint32_t kFreeTrialLimit = 160;
inline constexpr size_t kMaxRecipients = 50;
inline constexpr int kTabHistory = 1055;
inline constexpr int kTabSms = 1054;
// Message-box styles and answers (the values the window toolkit uses).
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace Sms

// One send as it goes to the main window.
struct SSmsHandOver {
  std::string numbers;  // joined with the list separator
  std::string names;    // the same places, empty ones kept
  std::string callerId;  // empty: the user name
  std::string text;
  bool scheduled = false;
  SLegacyDateTime schedule;  // local calendar time, seconds 0
};

struct SSmsPaneState {
  std::vector<std::string> callerIds;
  std::string callerId;  // the caller-id box's text
  std::string recipients;
  std::string text;
  uint32_t textLimit = Sms::kGsmLimit;  // characters; 0 none
  std::string counter;
  bool later = false;
  bool pickersEnabled = false;
  // "Current date: ..." while Later is chosen; empty: hidden.
  std::string currentTime;
  // The pickers' moment (seconds since 1970; its seconds do not count) and
  // the date picker's range.
  int64_t scheduleTime = 0;
  int64_t earliest = 0;
  int64_t latest = 0;
  bool sendEnabled = false;
  bool loggedOn = false;
};

class ISmsPaneWindow {
 public:
  virtual void Refresh() = 0;
  // Timer 1 (kTimerMs) on or off.
  virtual void SetTimer(bool on) = 0;

 protected:
  ~ISmsPaneWindow() = default;
};

class ISmsPaneHost {
 public:
  virtual std::string UserName() = 0;
  // The user's own profile as the main window holds it.
  virtual CContactRecord OwnContact() = 0;
  virtual std::string ListSeparator() = 0;
  // A message box with the product name as caption; the button pressed.
  virtual int MessageBox(const std::string& text, uint32_t style) = 0;
  // The web configuration's ALLOWFREETRIALSMS and base address.
  virtual bool IsFreeTrialSmsAllowed() = 0;
  virtual std::string WwwBaseUrl() = 0;
  // The main window makes the SMS items; false when nothing was started.
  virtual bool SendSms(const SSmsHandOver& sms) = 0;
  virtual void ShowTab(int tab) = 0;
  virtual void SaveSettings() = 0;
  // The account's verified numbers; false when the lookup cannot start.
  // Its answer comes on the GUI thread (IGetVerifiedNumbers...).
  virtual bool StartGetVerifiedNumbers() = 0;
  virtual void CancelGetVerifiedNumbers() = 0;
  // The number-verification wizard for the number (modal); true when it
  // finished with the number verified.
  virtual bool RunNumberVerification(const std::string& number) = 0;
  // Adds the number (mobile) to the own profile; false when it cannot
  // start. Its answer comes on the GUI thread (IAddPhoneNumber...).
  virtual bool StartAddPhoneNumber(const std::string& number) = 0;
  virtual void CancelAddPhoneNumber() = 0;
  // The recipients as most-used SMS destinations (names and numbers in the
  // same places; `kind` the contact kind the main window filled in).
  virtual void RecordSmsDestinations(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                                     uint32_t kind) = 0;
  // A single recipient no contact owns may become a contact (the host asks
  // when its automatic phone book is on).
  virtual void OfferAddContact(const std::string& number) = 0;
  // "Add (mobile) Contact" of the phone-book picker: the add-contact dialog
  // on its telephone page.
  virtual void AddMobileContact() = 0;
  // The add-contact dialog opened for a message recipient or from the
  // picker hands its replies to `target` (none: to the main window again).
  using AddReplyTarget = std::function<void(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply)>;
  virtual void ForwardAddContactReplies(AddReplyTarget target) = 0;
  // The main window's own answer to an add-contact reply (it tells the
  // user); wParam as the engine gave it.
  virtual void OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) = 0;

 protected:
  ~ISmsPaneHost() = default;
};

class CSmsPaneModel {
 public:
  // Where a send stands.
  enum class EStep { kIdle, kLookup, kAddNumber };

  CSmsPaneModel(ISmsPaneWindow& window, ISmsPaneHost& host, App::CSettingsCalvanet& settings);

  const SSmsPaneState& State() const { return state_; }
  EStep Step() const { return step_; }

  void Init();
  void OnConnectionState(int32_t state);
  void SetFreeTrialSms(bool on);
  // The own mobile numbers again (the profile changed).
  void ReloadCallerIds() {
    if (state_.loggedOn) FillCallerIds();
  }
  // The main window's recipient lines ("%s <%s>") with their contact kind.
  void SetRecipients(const std::string& text, uint32_t kind);
  // Recipients from the contact list (numbers and names each joined with
  // the list separator): they replace the recipients, the text is emptied
  // and the Sms tab shows.
  void ShowRecipients(const std::string& numbers, const std::string& names, uint32_t kind);
  // Their recipient text: one "name <number>" line each when both lists
  // name the same several recipients (kind becomes 0: each line stands for
  // itself); else one "names <numbers>" of the whole texts, kind kept.
  static std::string RecipientLines(const std::string& numbers, const std::string& names,
                                    const std::string& separator, uint32_t& kind);

  // What the user does.
  void OnCallerIdEdited(const std::string& text);
  void OnCallerIdChosen(size_t index);
  void OnRecipientsEdited(const std::string& text);
  void OnTextEdited(const std::string& text);
  // Delete (whatever has the focus) clears the text's selection: the
  // window does that; the model hears the text that remains.
  void OnNow();
  void OnLater();
  void OnScheduleEdited(int64_t moment);
  void OnTimer();
  // Numbers from the phone-book picker, separated by the list separator.
  void OnNumbersPicked(const std::string& numbers);
  void OnSend();
  // Escape: the lookup and the add-number request go.
  void OnCancel();

  // The host's answers.
  void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers);
  void IGetVerifiedNumbersNoData();
  void IGetVerifiedNumbersFailed(const std::string& text);
  void IAddPhoneNumberSuccess();
  void IAddPhoneNumberFailed(const std::string& text);

  std::string TooltipText(int controlId);

  // Entries of a recipient text: "\r\n" and "," separate like the list
  // separator; the number is between "<" and ">" when there is a "<".
  struct SRecipient {
    std::string name;
    std::string number;  // digits, a leading "+" kept
  };
  static std::vector<SRecipient> ParseRecipients(const std::string& text, const std::string& separator);
  // Every number part empty or at least 4 characters, and the numbers
  // together more than 3.
  static bool AreRecipientsValid(const std::string& text, const std::string& separator);
  // The moment a schedule stands for: the day and hour and minute of
  // `picked` (local), second 59.
  static int64_t ScheduledMoment(int64_t picked);

 private:
  void FillCallerIds();
  void UpdateSmsInfo(bool changed);
  void UpdateSendEnabled();
  void ResetSchedule();
  std::string FreeTrialNote();
  bool FreeTrialActive();
  void VerifyNumber();
  void TrySendSms();
  void SendSms();
  void EndChain();

  ISmsPaneWindow& window_;
  ISmsPaneHost& host_;
  App::CSettingsCalvanet& settings_;
  SSmsPaneState state_;
  bool freeTrial_ = true;
  uint32_t recipientKind_ = 0;
  bool callerIdConfirmed_ = false;
  std::string callerId_;  // of the send under way
  int64_t lastTick_ = 0;
  EStep step_ = EStep::kIdle;
};

}  // namespace Zorv::Views
