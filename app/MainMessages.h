// CMainMessages: the main window's answers to the account, contact, SMS and
// system messages that are not about calls, without toolkit code — the
// result of adding a contact, a new display picture (at most 51,199 bytes),
// the contact list's backup and restore, the mail-client import's result,
// sending SMS to several numbers, and suspend, resume and the end of the
// desktop session. Beside it, the small rules the main window's helpers
// follow: the credit text of a balance, when the low-credit notice is due,
// the SMS pane's recipient line and the size button's next size.
//
//   CMainMessages messages(boxes, host);             // host: the window's side
//   messages.OnContactAdded(false, std::move(reply)); // WM_APP + 15
//   messages.SendSms("+31 1;+31 2", "Ann;Bert", "", "Hello");
//   messages.OnPowerBroadcast(CMainMessages::kPowerQuerySuspend);
//
// What the user sees goes through IMessageBoxes; everything else through
// IMainMessagesHost, which the main window fills (its dialogs, the engine,
// the settings, the SMS items and the history).
//
// Threads: the GUI thread; the modal calls (the display-picture dialog, the
// suspend question and the message boxes) are made with the framework lock
// released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"
#include "signalling/SignalingElements.h"

class CVoipSignalingMessageV2;

namespace Zorv::App {

class IMessageBoxes;

// One SMS to one number, as the main window makes its SMS item.
struct SSmsSend {
  std::string number;
  std::string name;
  bool toContact = false;
  // Empty: the account's own caller id.
  std::string originator;
  std::string text;
  // A date and time to send at (local calendar time); else now.
  bool scheduled = false;
  SLegacyDateTime schedule;
  // A contact's business card sent in place of the text.
  bool hasCard = false;
  IESmsVcardV1 card;
};

class IMainMessagesHost {
 public:
  virtual ~IMainMessagesHost() = default;
  // ---- Display picture
  // The display-picture dialog (modal) with the current picture's name;
  // true when the user chose one with OK (its name in `name`).
  virtual bool RunDisplayPictureDialog(std::string& name) = 0;
  virtual bool IsLoggedOn() = 0;
  virtual std::string GetMyDisplayPicture() = 0;
  // The size of the user's picture file of that name; false when unknown.
  virtual bool DisplayPictureFileSize(const std::string& name, uint64_t& size) = 0;
  // Keeps the name as the own picture, saves the settings and tells the
  // open chat windows.
  virtual void StoreMyDisplayPicture(const std::string& name) = 0;
  virtual bool DisplayPictureChecksum(const std::string& name, uint32_t& sum) = 0;
  // Tells the service (and so the contacts) the new picture's sum.
  virtual void AnnounceDisplayPicture(uint32_t sum) = 0;
  // ---- Contacts
  // A contact was added: the history and the active calls' names.
  virtual void RefreshHistoryAndCallNames() = 0;
  // The backup (mode 2) or restore (mode 1) job has ended.
  virtual void FinishContactsFileJob(int mode) = 0;
  // The restored contacts offered in the file import dialog.
  virtual void OfferRestoredContacts(const std::vector<CContactRecord>& contacts) = 0;
  // The mail-client import dialog and module.
  virtual bool IsMailImportVisible() = 0;
  virtual void ShowMailImportStep(int step) = 0;
  virtual void ShowMailImport() = 0;
  virtual void OfferMailContacts(const std::vector<CContactRecord>& contacts, const std::string& first,
                                 const std::string& second) = 0;
  virtual void MailModuleTexts(std::string& first, std::string& second) = 0;
  // ---- SMS
  virtual std::string ListSeparator() = 0;
  virtual bool CustomCallerIdAllowed() = 0;
  // The contact that owns the number in the own country, with the name to
  // show for it (empty when the contact hides its name).
  virtual bool FindContactByNumber(const std::string& number, std::string& name) = 0;
  // Sends one SMS and hands its item to the history; false when it failed.
  virtual bool SendSmsItem(const SSmsSend& sms) = 0;
  // ---- Power and session
  virtual int ActiveCallCount() = 0;
  // "Your computer is about to to suspend..." (modal); true allows it.
  virtual bool AskSuspend() = 0;
  virtual void Logoff(uint32_t reason, const std::string& text) = 0;
  virtual bool IsConnectingOrLoggedOn() = 0;
  virtual void SignIn() = 0;
  virtual void SetSmsLimited(bool limited) = 0;
  virtual void ExitApplication(uint32_t reason, const std::string& text) = 0;
};

class CMainMessages {
 public:
  // The largest display picture, in bytes (exclusive), and its text's figure.
  static constexpr uint64_t kDisplayPictureLimit = 51200;
  static constexpr int kDisplayPictureLimitKb = 50;
  // The contact list's file job.
  static constexpr int kModeRestore = 1;
  static constexpr int kModeBackup = 2;
  static constexpr int kImportStepMailClient = 10;
  // Power events, with the desktop's numbers.
  static constexpr uint32_t kPowerQuerySuspend = 0x0000;
  static constexpr uint32_t kPowerQueryStandby = 0x0001;
  static constexpr uint32_t kPowerQuerySuspendFailed = 0x0002;
  static constexpr uint32_t kPowerQueryStandbyFailed = 0x0003;
  static constexpr uint32_t kPowerSuspend = 0x0004;
  static constexpr uint32_t kPowerStandby = 0x0005;
  static constexpr uint32_t kPowerResumeCritical = 0x0006;
  static constexpr uint32_t kPowerResumeSuspend = 0x0007;
  static constexpr uint32_t kPowerResumeStandby = 0x0008;
  static constexpr uint32_t kPowerBatteryLow = 0x0009;
  static constexpr uint32_t kPowerStatusChange = 0x000A;
  static constexpr uint32_t kPowerOemEvent = 0x000B;
  static constexpr uint32_t kPowerResumeAutomatic = 0x0012;
  static constexpr intptr_t kTrue = 1;
  static constexpr intptr_t kQueryDeny = 0x424D5144;
  static constexpr uint32_t kLogoffReasonSuspend = 11;
  static constexpr uint32_t kExitReasonSessionEnded = 7;

  CMainMessages(IMessageBoxes& boxes, IMainMessagesHost& host) : boxes_(boxes), host_(host) {}

  // WM_APP + 15: `failed` is the low word of wParam; the reply goes here.
  void OnContactAdded(bool failed, std::unique_ptr<CVoipSignalingMessageV2> reply);
  // Command 33153 and the chat window's button.
  void ChangeDisplayPicture();
  bool IsDisplayPictureDialogOpen() const { return displayPictureDialogOpen_; }
  // WM_APP + 17 from the contacts-file job: the restored contacts (code 2)
  // or the failure's text (codes 4 and 5); either may be null.
  void OnContactsFileMessage(uint32_t code, const std::vector<CContactRecord>* contacts, const std::string* text);
  // WM_APP + 13 from the mail-client contacts module; `contacts` for code 1.
  void OnOutlookContactsImported(uint32_t code, const std::vector<CContactRecord>* contacts);
  // The mail-client import was asked for (menu or the question's Yes).
  void SetImportRequested(bool requested) { importRequested_ = requested; }
  // Numbers and names paired by position at the list separator; a number
  // without a name is still sent. The result of the last send; false when
  // nothing was sent. With `schedule`, each SMS waits at the service until then.
  bool SendSms(const std::string& numbers, const std::string& names, const std::string& originator,
               const std::string& text, const SLegacyDateTime* schedule = nullptr,
               const IESmsVcardV1* card = nullptr);
  // The desktop's power events and the session's end.
  intptr_t OnPowerBroadcast(uint32_t event);
  void OnEndSession(bool ending);
  static const char* PowerEventName(uint32_t event);

 private:
  IMessageBoxes& boxes_;
  IMainMessagesHost& host_;
  bool displayPictureDialogOpen_ = false;
  bool importRequested_ = false;
};

// ---- The helpers' rules ----

// The credit as "%d.%02d": whole units and hundredths of a balance that
// counts in 1/100000 of the currency, "-" in front when negative.
std::string CreditAmountText(int64_t credit);
// The low-credit notice is due for a credit above zero and below the web
// configuration's "LOWBALANCEMESSAGECENTS=" (1000 balance units a cent).
bool IsLowCredit(int64_t credit, int32_t lowBalanceMessageCents);

// The text of the contact-added answer for the reply's result.
std::string ContactAddedText(bool failed, uint32_t result, const std::string& userName);

// The SMS pane's recipients: one "name <number>" line per pair when both
// lists have more than one entry and as many, with origin 0; otherwise one
// line of the whole texts with the origin given.
struct SSmsRecipients {
  std::string text;
  int origin = 0;
};
SSmsRecipients SmsRecipientsText(const std::string& numbers, const std::string& names, int origin);

// The size button: the next window size and the button's state. A
// dimension of -1 keeps the current one.
struct SSizeButtonStep {
  int width = 0;
  int height = 0;
  bool checked = false;
};
SSizeButtonStep SizeButtonStep(int width, int height, bool checked, int smallX, int smallY, int largeX, int largeY,
                               bool autoHide);

}  // namespace Zorv::App
