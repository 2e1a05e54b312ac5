// CImportContactsDlg: the modeless contacts import dialog (template 782),
// three stacked pages above Back, Next and Cancel. Its modes:
//
//  - ImportOutlook: the information page; Next has the host read the
//    desktop's address book (the mail client's reader), whose records come
//    back through LoadImportedContacts. Each record's e-mail address is
//    searched in the service's directory, one search at a time (busy
//    answers repeated twice after a second); users found and telephone
//    numbers are listed checked; Next adds the checked ones, one add request
//    at a time (the numbers of one person joined into one telephone
//    contact).
//  - VCardHidden: hidden; searches each given address and adds the users
//    found that the contact list lacks.
//  - IncomingContacts: the contacts another user sent, listed; Next adds
//    the checked telephone contacts at once and, after the message page,
//    the checked users with the typed personal message.
//  - TellAFriend (EmailCall: another page text): an e-mail address that
//    finds nobody in the directory; the message page offers the invitation
//    text and Next has the service mail it to each recipient, one mail
//    request at a time. Only valid addresses are taken, at most
//    kMaxRecipients of them; a recipient reached leaves the list, and
//    Cancel drops the ones not reached. The values the info text carries
//    are escaped, so that no text can name a recipient of its own.
//  - TellAFriendHidden: hidden; finds the user who invited this one
//    (SetInvitingUser) and adds him, once.
//  - SmsContacts, DirectCallContacts: the number pickers of the SMS and
//    direct-call panes. The contacts' mobile numbers (SMS) or their home,
//    office and mobile numbers (direct call) are listed unchecked, each
//    number once; Next hands the checked ones to the pane's target, in the
//    order they were checked, separated by the list separator. The
//    direct-call picker keeps one checked: a click on an item's text checks
//    it alone.
//
//   CImportContactsDlg import(host, main.GetId());
//   import.SetBusId(bus.Register(&import));  // the engine's replies
//   import.ShowStep(EImportMode::ImportOutlook);
//
//   CImportContactsDlg picker(host, pane.GetId());  // a pane's own
//   picker.SetSmsTarget([&](const std::string& numbers) { ... });
//   picker.ShowStep(EImportMode::SmsContacts);
//   picker.FillSmsNumbers(true, "", "");
//   picker.Show();
//
// GUI thread only; the engine's replies come through the notification bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "engine/contacts/ContactRecord.h"
#include "signalling/SignalingElements.h"
#include "ui/skin/base/CaptionDialog.h"
#include "ui/views/import/ImportContactsPages.h"

class CVoipSignalingMessageV2;

namespace Zorv::Views {

enum class EImportMode : int32_t {
  Undefined = 0,
  TellAFriend = 3,
  TellAFriendHidden = 4,
  IncomingContacts = 5,
  EmailCall = 6,
  ImportOutlook = 10,
  VCardHidden = 11,
  SmsContacts = 12,
  DirectCallContacts = 13,
};

// What the dialog needs of the engine and the main window.
class IImportContactsHost {
 public:
  virtual bool IsLoggedOn() = 0;
  virtual bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                             const IESearchInfoV3& fields) = 0;
  virtual bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                          const CContactRecord& contact) = 0;
  virtual bool IsRequestPending(uint16_t queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;
  // A contact of the list by name and kind (0: any).
  virtual bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) = 0;
  virtual void CloseProfileWindow() = 0;
  // The main window's profile window showing the contact (without its
  // Add button: the dialog adds the ones checked).
  virtual void ShowProfile(const CContactRecord& contact) = 0;
  // Starts the mail client's reader; false when the user chose no address
  // book (the information page stays).
  virtual bool StartReader() = 0;
  virtual void BringOwnerToFront() = 0;
  // An added contact: the history and the active calls' names.
  virtual void RefreshHistoryAndCallNames() = 0;
  // The user's own contact record (user name, e-mail address, names).
  virtual CContactRecord OwnProfile() = 0;
  // The contact list, in its order (the number pickers).
  virtual std::vector<CContactRecord> Contacts() = 0;
  // "Add (mobile) Contact": the add-contact dialog on its telephone page.
  virtual void AddMobileContact() = 0;
  // What separates the numbers a picker hands back.
  virtual std::string ListSeparator() = 0;
  // The engine keeps one mail request; its answer (a CVoipSignalingMessageV2
  // payload) comes to `window` as `message`. Nothing goes out when not
  // logged on (only the dialog's timer ends the wait then).
  virtual void MailRequest(Engine::WindowId window, uint32_t message, const IEMailRequestV1& request) = 0;
  virtual void CancelMailRequest() = 0;

 protected:
  ~IImportContactsHost() = default;
};

class CImportContactsDlg final : public Ui::CCaptionDialog, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplate = 782;
  static constexpr int kBack = 1099;
  static constexpr int kNext = 1047;
  static constexpr int kSeparator = 1572;
  // The engine's replies: request id << 16 | status (0 a reply, 1 timed out).
  static constexpr uint32_t kSearchReply = 0x8000;
  static constexpr uint32_t kAddReply = 0x8000 + 1;
  static constexpr uint32_t kMailReply = 0x8000 + 2;
  // Timers.
  static constexpr uint32_t kAddContactTimer = 1;
  static constexpr uint32_t kMailRequestTimer = 2;
  static constexpr uint32_t kSearchContactTimer = 3;
  static constexpr uint32_t kAddContactMs = 5000;
  static constexpr uint32_t kMailRequestMs = 5000;
  static constexpr uint32_t kSearchContactMs = 1000;
  // The invitations one sending may carry.
  static constexpr size_t kMaxRecipients = 10;
  // The info text's room in the mail request (512 with its closing zero).
  static constexpr size_t kMaxMailInfo = 511;

  CImportContactsDlg(IImportContactsHost& host, Ui::WindowId parent);
  ~CImportContactsDlg() override;

  void SetBusId(Engine::WindowId id) { busId_ = id; }
  void ShowStep(EImportMode mode);
  void Show();
  void Hide();
  void Retranslate();
  EImportMode Mode() const { return mode_; }
  bool IsActive() const { return active_; }
  bool IsAdding() const { return adding_; }
  bool IsWaiting() const { return waiting_; }

  // ---- filled by callers
  // Stores a copy; the contact receives the name it was stored under
  // (N, N1 ... N9). Listed (at the top) when `list`.
  void AddContactToTable(CContactRecord& contact, bool list);
  void SetIncomingSender(const CContactRecord& sender);
  // The reader's records (ImportOutlook) or e-mail addresses (VCardHidden).
  void LoadImportedContacts(const std::vector<std::string>& records);

  // ---- the contact table (keys compared without regard to A-Z case)
  int GetTableCount() const { return static_cast<int>(table_.size()); }
  bool GetTableRecordAt(int index, CContactRecord& out) const;
  bool FindTableRecord(const std::string& name, CContactRecord& out) const;
  bool FindTableRecordByData(uintptr_t data, CContactRecord& out) const;
  bool RemoveTableRecord(const std::string& name);
  void ClearTable(bool clearList);

  // ---- the selection lists the list page keeps in step
  std::vector<std::string> foundUsers, phoneEntries, recipients, nonUsers;
  // The number pickers' checked items: the whole texts (SMS), the numbers
  // (direct call).
  std::vector<std::string> smsNumbers, directCallNumbers;

  // ---- the number pickers (SmsContacts, DirectCallContacts)
  using NumbersTarget = std::function<void(const std::string& numbers)>;
  void SetSmsTarget(NumbersTarget target) { smsTarget_ = std::move(target); }
  void SetDirectCallTarget(NumbersTarget target) { directCallTarget_ = std::move(target); }
  // Lists the contacts' home, office and mobile numbers afresh, unchecked.
  void FillDirectCallNumbers();
  // `all`: lists the contacts' mobile numbers afresh, unchecked. Else adds
  // "name <number>" checked at the top, unless it or the number is listed.
  void FillSmsNumbers(bool all, const std::string& name, const std::string& number);
  // "name <number>", or the number alone without a name.
  static std::string PickerText(const std::string& name, const std::string& number);

  // ---- invitations (TellAFriend, EmailCall, TellAFriendHidden)
  // The address TellAFriend and EmailCall invite; callers write it before
  // they enter the mode.
  std::string tellAFriendAddress;
  // The user who invited this one (TellAFriendHidden): searched and added
  // when longer than two characters; the profile's note of him goes.
  void SetInvitingUser(const std::string& name);
  const std::string& InvitingUser() const { return invitingUser_; }
  bool IsSending() const { return sending_; }
  CContactRecord OwnerProfile() { return host_.OwnProfile(); }
  // The mail request's info text ("from=..;to=..;body=.."), each value
  // escaped ('%', ';', '=' and control characters as %xx), the body cut at
  // a whole character so that the text fits kMaxMailInfo.
  static std::string MailInfo(const std::string& from, const std::string& to, const std::string& body);
  const std::vector<std::string>& Entries() const { return entries_; }

  // ---- matching (ImportOutlook, VCardHidden)
  void SearchNext();
  CImportContactsInfoDlg& InfoPage() { return info_; }
  CImportContactsListDlg& ListPage() { return list_; }
  CImportContactsMessageDlg& MessagePage() { return message_; }

  // ---- handlers (the tests call them as the window would)
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  void OnSearchResult(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply);
  void OnAddContactResult(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply);
  void OnMailRequestResult(std::unique_ptr<CVoipSignalingMessageV2> reply);
  void OnNext();
  void OnBack();
  void OnTimer(uint32_t timerId) override;
  void CloseDialog() { OnCancel(); }
  void CloseProfileWindowOfOwner() { host_.CloseProfileWindow(); }
  void ShowProfileOfOwner(const CContactRecord& contact) { host_.ShowProfile(contact); }
  void AddMobileContact() { host_.AddMobileContact(); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnCancel() override;
  bool OnClose() override;

 private:
  struct SNoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  bool EnsureWindow();
  void ShowPage(Ui::CDialogWindow* page);
  void StopPendingSearch();
  void ProcessRecord(const std::string& record);
  bool GetNextMatchAddress(std::string& address) const;
  void AdvanceMatching();
  void OnContactFound(CContactRecord contact);
  void FinishMatching();
  void OnNotLoggedOn();
  void SendSearch(const std::string& address);
  // The add pass from the add index on; true when a request went out.
  bool ContinueAddPass();
  void StartWaiting();
  void StopWaiting();
  void IncomingNext();
  // Next in a picker: the checked numbers to the pane, then closed.
  void HandNumbersBack();
  // Starts a picker's list: `numbers` emptied, the items deleted.
  void StartPicker(std::vector<std::string>& numbers);
  void AddPickerItem(const CContactRecord& contact, const std::string& number, int image);
  void IncomingAddResult(uint32_t status, CVoipSignalingMessageV2* reply);
  bool IsInviting() const { return mode_ == EImportMode::TellAFriend || mode_ == EImportMode::EmailCall; }
  void AddRecipient(const std::string& address);
  void StartSending();
  // The recipient at the position or after it that is not a listed user;
  // false when none is left.
  bool NextRecipient();
  void SendMail();
  void StopSending(const std::string& error);
  void InvitingUserFound(CVoipSignalingMessageV2& reply);
  int Message(const std::string& text);

  IImportContactsHost& host_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  EImportMode mode_ = EImportMode::Undefined;
  bool active_ = false;
  bool adding_ = false;
  bool waiting_ = false;
  bool addPending_ = false;  // a hidden run's add request is out
  int retryCount_ = 0;
  int addIndex_ = 0;
  int addressIndex_ = 0;
  int32_t lastQueryId_ = 0;
  std::vector<std::string> entries_;
  int entryIndex_ = 0;
  std::string lastAddress_;  // the address the last search was for
  uint16_t searchRequestId_ = 0;
  uint16_t addRequestId_ = 0;
  CContactRecord sender_;
  bool sending_ = false;
  size_t recipientIndex_ = 0;
  std::string body_;
  IEMailRequestV1 mail_;
  std::string invitingUser_;
  NumbersTarget smsTarget_, directCallTarget_;
  std::map<std::string, std::unique_ptr<CContactRecord>, SNoCase> table_;
  CImportContactsInfoDlg info_;
  CImportContactsListDlg list_;
  CImportContactsMessageDlg message_;
};

}  // namespace Zorv::Views
