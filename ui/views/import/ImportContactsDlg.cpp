/*
 * Runs one dialog that imports contacts, takes received ones, picks phone numbers or sends
 * invitations; the mode set by ShowStep decides what Next, Back, Cancel and a reply mean. An
 * import turns records into entries and a contact table, searches the server for one address at a
 * time, then adds the listed contacts one by one. Requests are asynchronous: answers arrive in
 * Receive, and timers stand in for add and mail answers that stay away. Each run advances an index
 * after an answer, a time-out or a skipped entry. ShowStep must come before LoadImportedContacts,
 * which acts on the mode it finds.
 */
#include "ui/views/import/ImportContactsDlg.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/TextFormats.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryKey.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/exchange/ImportRecords.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;
using M = CVoipSignalingMessageV2;

namespace {

// Takes out the first exact match and leaves the list as it is when there is none; a value held
// twice stays in it once.
void Remove(std::vector<std::string>& list, const std::string& value) {
  const auto at = std::find(list.begin(), list.end(), value);
  if (at != list.end()) list.erase(at);
}

bool Holds(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Folds the ASCII letters on both sides, so two addresses that differ only in capitals count as
// one recipient.
bool SameAddress(const std::string& a, const std::string& b) {
  return Platform::ToLowerAscii(a) == Platform::ToLowerAscii(b);
}

// A value of the mail request's info text: the characters that would end
// it or start a field of its own, '%' itself and control characters as
// %xx. Whole escapes only, so that a cut text never splits one.
std::string EscapedInfoValue(const std::string& value) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative, pass the test for control
    // characters and index kHex out of range. As an unsigned byte it goes through unchanged. The
    // text "a=1;b" becomes "a%3D1%3Bb".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == ';' || c == '=' || byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// The longest start of an escaped text that fits `room` bytes without
// splitting an escape or a UTF-8 sequence.
std::string FittingStart(const std::string& escaped, size_t room) {
  if (escaped.size() <= room) return escaped;
  // The cut starts at the full room and only moves back. With "abc%3B" and room for 5 bytes, the
  // byte two back is '%', so the cut falls to 3 and "abc" is kept. After that, as long as the
  // first byte left out is a UTF-8 continuation byte, the cut moves back to the lead byte, so the
  // whole character is dropped.
  size_t end = room;
  // An escape is 3 bytes: none may start within the last two kept.
  for (size_t back = 1; back <= 2 && back <= end; ++back) {
    if (escaped[end - back] == '%') {
      end -= back;
      break;
    }
  }
  while (end > 0 && (static_cast<unsigned char>(escaped[end]) & 0xC0) == 0x80) --end;
  return escaped.substr(0, end);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// A number as the pickers list it: digits only (a leading '+' kept),
// without blanks.
std::string PickerNumber(const std::string& number) {
  std::string digits;
  StripPhoneNumber(number, &digits, nullptr, true);
  // The cast is needed because isspace is undefined for negative values, which a UTF-8 byte would
  // be as a signed char.
  digits.erase(std::remove_if(digits.begin(), digits.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }),
               digits.end());
  return digits;
}

constexpr int32_t kTypeHome = 1, kTypeOffice = 2, kTypeMobile = 3;

}  // namespace

// Orders names without regard to the case of ASCII letters: "Bob" and "bob" are neither less than
// the other and so count as the same key. Other bytes are compared unfolded and unsigned, which
// sorts UTF-8 letters behind ASCII ones independently of the platform's char and of the locale.
bool CImportContactsDlg::SNoCase::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

CImportContactsDlg::CImportContactsDlg(IImportContactsHost& host, WindowId parent)
    : CCaptionDialog(kTemplate, parent), host_(host), info_(*this), list_(*this), message_(*this) {}

CImportContactsDlg::~CImportContactsDlg() {
  KillTimer(kAddContactTimer);
  KillTimer(kSearchContactTimer);
}

bool CImportContactsDlg::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  const SRect area = GetClientRect();
  // Converts dialog units to pixels for the current font. The pages end at the lower edge of this
  // rectangle, or at the client area's if that is higher, so that they do not cover what lies
  // below them.
  const SRect buttons = MapDialogRect(SRect{0, 0, 350, 262});
  for (CDialogWindow* page : {static_cast<CDialogWindow*>(&info_), static_cast<CDialogWindow*>(&list_),
                              static_cast<CDialogWindow*>(&message_)}) {
    // The three pages share one place and are created hidden; ShowPage later makes one of them
    // visible. A page that already has a window is left alone.
    if (!page->HasWindow() && page->Create(page->GetTemplateId(), GetId())) {
      page->MoveWindow(SRect{area.left, area.top, area.right, std::min(area.bottom, buttons.bottom)});
      page->Show(false);
    }
  }
  return true;
}

bool CImportContactsDlg::EnsureWindow() { return HasWindow() || Create(); }

void CImportContactsDlg::Retranslate() {
  if (HasWindow()) TranslateWindow(GetId(), true);
}

void CImportContactsDlg::Show() {
  if (!EnsureWindow()) return;
  CWindow::Show(true);
}

void CImportContactsDlg::Hide() {
  if (HasWindow()) CWindow::Show(false);
}

void CImportContactsDlg::ShowPage(CDialogWindow* page) {
  for (CDialogWindow* each : {static_cast<CDialogWindow*>(&info_), static_cast<CDialogWindow*>(&list_),
                              static_cast<CDialogWindow*>(&message_)}) {
    if (each->HasWindow()) each->Show(each == page);
  }
}

int CImportContactsDlg::Message(const std::string& text) {
  return ShowMessageBox(GetId(), text, Engine::GetProductName(), kMbOk);
}

// Switches the dialog to a mode: the three pages are prepared first, then the case sets the title,
// the buttons and the visible page. A mode without a case leaves active_ false, and
// LoadImportedContacts closes the dialog when it finds that.
void CImportContactsDlg::ShowStep(EImportMode mode) {
  if (!EnsureWindow()) return;
  adding_ = false;
  mode_ = mode;
  list_.PrepareStep();
  message_.PrepareStep();
  info_.PrepareStep();
  // Read before a case can show the window. The cases use it to tell a fresh opening, which needs
  // a first page and the window shown, from a step taken in a dialog that is already open.
  const bool hidden = !IsVisible();
  switch (mode) {
    case EImportMode::VCardHidden:
    case EImportMode::TellAFriendHidden:
      StopPendingSearch();
      Hide();
      break;
    case EImportMode::TellAFriend:
    case EImportMode::EmailCall:
      StopPendingSearch();
      message_.SetItemText(
          CImportContactsMessageDlg::kUpperNote,
          mode == EImportMode::TellAFriend
              ? ::FormatTranslatedString(549, "The email address %s could not be found, because the owner is not using voip.",
                                         tellAFriendAddress.c_str())
              : ::LoadTranslatedString(561,
                                       "The email address could not be found in our database because the owner is "
                                       "not using voip. Please inform the user about this wonderful service by "
                                       "sending a personal message."));
      // Joins the recipients still held from an earlier sending that did not reach them;
      // AddRecipient drops it when it is invalid or already there.
      AddRecipient(tellAFriendAddress);
      SetText(::LoadTranslatedString(553, "Tell-a-Friend"));
      SetDialogIcons(GetId());
      if (hidden) {
        ShowPage(&message_);
        CWindow::Show(true);
      }
      ShowItem(kBack, false);
      break;
    case EImportMode::IncomingContacts:
      // Only the page changes here. The dialog window itself stays shown or hidden as it was, so
      // making it visible is a separate call to Show.
      ShowPage(&list_);
      ShowItem(kBack, false);
      SetText(::LoadTranslatedString(492, "You have received contacts"));
      SetDialogIcons(GetId());
      break;
    case EImportMode::ImportOutlook:
      ClearTable(false);
      ShowItem(kBack, true);
      EnableItem(kNext, true);
      EnableItem(kBack, false);
      SetText(::FormatTranslatedString(552, "%s contacts import", "Outlook"));
      SetDialogIcons(GetId());
      // A fresh import begins on the info page, where Next starts the reader. In a dialog already
      // open the step goes straight to the list.
      if (hidden) {
        ShowPage(&info_);
        CWindow::Show(true);
      } else {
        ShowPage(&list_);
      }
      break;
    case EImportMode::SmsContacts:
    case EImportMode::DirectCallContacts:
      ShowItem(kBack, false);
      SetText(mode == EImportMode::SmsContacts ? ::LoadTranslatedString(690, "Sms Contacts")
                                               : ::LoadTranslatedString(762, "Phone-to-phone Phonebook"));
      SetDialogIcons(GetId());
      if (hidden) {
        ShowPage(&list_);
        CWindow::Show(true);
      }
      break;
    default:
      active_ = false;
      return;
  }
  active_ = true;
}

void CImportContactsDlg::StopPendingSearch() {
  // The retry timer has to go together with the request: left running, it would send the last
  // address again in a mode that still searches.
  KillTimer(kSearchContactTimer);
  if (searchRequestId_ != 0 && host_.IsRequestPending(searchRequestId_)) host_.StopRequest(searchRequestId_);
}

bool CImportContactsDlg::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    case kNext:
      OnNext();
      return true;
    case kBack:
      OnBack();
      return true;
    default:
      return CCaptionDialog::OnCommand(controlId, code, from);
  }
}

bool CImportContactsDlg::OnClose() {
  OnCancel();
  return true;
}

// What is cleared depends on the mode. Rows of received contacts carry pointers to table records,
// so the list is emptied with the table; the rows of an import carry 0 and may outlive it. Both
// picker modes only end the waiting and hide the dialog.
void CImportContactsDlg::OnCancel() {
  host_.CloseProfileWindow();
  if (mode_ == EImportMode::IncomingContacts) {
    ClearTable(true);
  } else if (mode_ == EImportMode::ImportOutlook) {
    StopPendingSearch();
    ClearTable(false);
  } else if (IsInviting()) {
    // The addresses not reached were the user's to send: he chose not to.
    if (sending_) host_.CancelMailRequest();
    // Comes after the cancel because it resets sending_, which that test reads. The empty text
    // means that no error is shown.
    StopSending("");
    recipients.clear();
  }
  KillTimer(kAddContactTimer);
  StopWaiting();
  Hide();
}

void CImportContactsDlg::OnBack() {
  if (list_.HasWindow() && list_.IsVisible()) {
    CloseDialog();
  } else if (message_.HasWindow() && message_.IsVisible() && mode_ == EImportMode::ImportOutlook) {
    adding_ = false;
    ShowPage(&list_);
    EnableItem(kNext, true);
    EnableItem(kBack, false);
  }
}

void CImportContactsDlg::OnNext() {
  // An add or a mail is still out. Its reply or its timer moves the run on, and a second start
  // from here would work on the same index.
  if (waiting_) return;
  if (list_.HasWindow() && list_.IsVisible()) {
    if (mode_ == EImportMode::IncomingContacts) {
      IncomingNext();
    } else if (mode_ == EImportMode::ImportOutlook) {
      // The add pass.
      host_.CloseProfileWindow();
      addIndex_ = 0;
      // A second Next after the pass has begun closes the dialog instead of starting again from
      // index 0.
      if (adding_) {
        CloseDialog();
        return;
      }
      adding_ = true;
      // False means that no contact was left to add, so no reply will come that could close the
      // dialog later.
      if (!ContinueAddPass()) CloseDialog();
    } else if (mode_ == EImportMode::SmsContacts || mode_ == EImportMode::DirectCallContacts) {
      HandNumbersBack();
    }
  } else if (message_.HasWindow() && message_.IsVisible()) {
    if (mode_ == EImportMode::IncomingContacts) {
      // The users, each with the personal message.
      const std::string text = message_.MessageText();
      for (int i = 0; i < GetTableCount(); ++i) {
        CContactRecord record;
        if (!GetTableRecordAt(i, record)) break;
        record.SetApprovalText(text);
        host_.AddContact(busId_, kAddReply, addRequestId_, record);
      }
      CloseDialog();
    } else if (IsInviting()) {
      StartSending();
    } else {
      CloseDialog();
    }
  } else if (info_.HasWindow() && info_.IsVisible() && mode_ == EImportMode::ImportOutlook) {
    // Next stays off while the reader works, and LoadImportedContacts turns it on again when the
    // records arrive. If the reader does not start, no records will come, so both changes are
    // undone at once.
    EnableItem(kNext, false);
    info_.ShowItem(CImportContactsInfoDlg::kWait, true);
    if (!host_.StartReader()) {
      info_.ShowItem(CImportContactsInfoDlg::kWait, false);
      EnableItem(kNext, true);
    }
  }
}

// ---- the contact table

void CImportContactsDlg::AddContactToTable(CContactRecord& contact, bool list) {
  // Stores a copy under a user name that is free in the table and, on request, lists it. A taken
  // name gets a digit from 1 to 9: with "Ann" and "Ann1" present, a third "Ann" becomes "Ann2".
  // The new name is also written into the caller's record. When all ten names are taken nothing is
  // stored, and a listed row then carries 0, which FindTableRecordByData never matches.
  CContactRecord* stored = nullptr;
  std::string name = contact.userName;
  bool free = table_.find(name) == table_.end();
  for (int suffix = 1; !free && suffix <= 9; ++suffix) {
    name = contact.userName + std::to_string(suffix);
    free = table_.find(name) == table_.end();
  }
  if (free) {
    contact.userName = name;
    auto copy = std::make_unique<CContactRecord>(contact);
    stored = copy.get();
    table_.emplace(name, std::move(copy));
  }
  if (!list) return;
  const std::string text =
      contact.displayName.empty() ? contact.userName : contact.displayName + " (" + contact.userName + ")";
  int image = CImportContactsListDlg::kImageNumber;
  bool checked = true;
  // A user already among the contacts is listed unchecked with an icon of his own; a new user or a
  // plain number starts checked.
  if (contact.kind == CContactRecord::kKindUser) {
    CContactRecord existing;
    const bool known = host_.FindContact(contact.userName, 0, existing);
    image = known ? CImportContactsListDlg::kImageKnownUser : CImportContactsListDlg::kImageUser;
    checked = !known;
  }
  // The old value is restored rather than false, because the call may come while a longer fill has
  // set the flag for itself.
  const bool matching = list_.matching;
  list_.matching = true;  // not a user's check
  list_.InsertItem(text, image, checked, reinterpret_cast<uintptr_t>(stored));
  list_.matching = matching;
  list_.UpdateCount();
}

bool CImportContactsDlg::GetTableRecordAt(int index, CContactRecord& out) const {
  // The index counts in the table's sort order, not in the order of adding. It therefore stays
  // valid over a run only as long as no record is added or removed meanwhile. The caller gets a
  // copy.
  if (index < 0 || index >= GetTableCount()) return false;
  auto at = table_.begin();
  std::advance(at, index);
  out = *at->second;
  return true;
}

bool CImportContactsDlg::FindTableRecord(const std::string& name, CContactRecord& out) const {
  const auto at = table_.find(name);
  if (at == table_.end()) return false;
  out = *at->second;
  return true;
}

bool CImportContactsDlg::FindTableRecordByData(uintptr_t data, CContactRecord& out) const {
  // The row's value is only compared with the addresses of the records held and never followed, so
  // a row whose record has been removed simply finds nothing.
  for (const auto& [name, record] : table_) {
    if (reinterpret_cast<uintptr_t>(record.get()) == data) {
      out = *record;
      return true;
    }
  }
  return false;
}

bool CImportContactsDlg::RemoveTableRecord(const std::string& name) { return table_.erase(name) > 0; }

void CImportContactsDlg::ClearTable(bool clearList) {
  // Frees the records, so rows that point to them must be emptied too or never be used for a
  // lookup again.
  table_.clear();
  if (clearList && list_.HasWindow()) list_.DeleteAllItems();
}

void CImportContactsDlg::SetIncomingSender(const CContactRecord& sender) {
  sender_ = sender;
  const std::string who =
      sender.displayName.empty() ? sender.userName : sender.displayName + " (" + sender.userName + ")";
  list_.SetHeader(::FormatTranslatedString(
      551,
      "<b>%s</b> has sent you the following contact(s).\r\nSelect the contact(s) you wish to add to your personal "
      "contact list and press 'Next'.",
      who.c_str()));
}

// ---- the number pickers

std::string CImportContactsDlg::PickerText(const std::string& name, const std::string& number) {
  return name.empty() ? number : name + " <" + number + ">";
}

void CImportContactsDlg::StartPicker(std::vector<std::string>& numbers) {
  // Start of both pickers' fills: the old selection goes first, then the rows. The matching flag
  // stays set until the fill function has added and sorted its rows and resets it.
  numbers.clear();
  list_.matching = true;  // the items are ours, not the user's checks
  list_.DeleteAllItems();
}

void CImportContactsDlg::AddPickerItem(const CContactRecord& contact, const std::string& number, int image) {
  list_.InsertItem(PickerText(FormatContactDisplayName(contact, "FMLC"), number), image, false, 0);
  list_.UpdateCount();
}

void CImportContactsDlg::FillDirectCallNumbers() {
  StartPicker(directCallNumbers);
  std::set<std::string> seen;
  for (const CContactRecord& contact : host_.Contacts()) {
    for (size_t slot = 0; slot < contact.numbers.size(); ++slot) {
      const int32_t type = contact.numberTypes[slot];
      if (type != kTypeHome && type != kTypeOffice && type != kTypeMobile) continue;
      if (contact.numbers[slot].empty()) continue;
      const std::string number = PickerNumber(contact.numbers[slot]);
      // The cleaned form decides. "12" is too short and "112" is listed; a number written with
      // blanks in one contact and without them in another appears once, under the contact that
      // comes first. The length is tested first, so short numbers never enter the set.
      if (number.size() <= 2 || !seen.insert(number).second) continue;
      AddPickerItem(contact, number,
                    type == kTypeMobile ? CImportContactsListDlg::kImageMobile : CImportContactsListDlg::kImageNumber);
    }
  }
  list_.UpdateCount();
  list_.SortList(false);
  list_.matching = false;
}

void CImportContactsDlg::FillSmsNumbers(bool all, const std::string& name, const std::string& number) {
  if (!all) {
    const std::string cleaned = PickerNumber(number);
    if (name.empty() || number.empty() || cleaned.size() <= 2) return;
    const std::string text = name + " <" + cleaned + ">";
    // A number already listed is not added again, even under another name: the second test
    // compares only the number inside the row's text.
    for (int row = 0; row < list_.ItemCount(); ++row) {
      const std::string listed = list_.ItemText(row);
      if (listed == text || Contacts::ImportEntryAddress(listed) == cleaned) return;
    }
    list_.InsertItem(text, CImportContactsListDlg::kImageMobile, false, 0);
    list_.SetChecked(0, true);  // the user's own pick: it joins the checked ones
    list_.UpdateCount();
    return;
  }
  StartPicker(smsNumbers);
  std::set<std::string> seen;
  const auto add = [&](const CContactRecord& contact, const std::string& cleaned) {
    if (seen.insert(cleaned).second) AddPickerItem(contact, cleaned, CImportContactsListDlg::kImageMobile);
  };
  for (const CContactRecord& contact : host_.Contacts()) {
    if (contact.kind == CContactRecord::kKindAddressBook) {
      std::string mobile;
      // For this kind of contact the record itself names its mobile number; the other kinds have
      // their number slots searched for the mobile type below.
      if (!contact.GetMobileNumber(&mobile, nullptr) || mobile.empty()) continue;
      const std::string cleaned = PickerNumber(mobile);
      if (!cleaned.empty()) add(contact, cleaned);
      continue;
    }
    for (size_t slot = 0; slot < contact.numbers.size(); ++slot) {
      if (contact.numberTypes[slot] != kTypeMobile || contact.numbers[slot].empty()) continue;
      const std::string cleaned = PickerNumber(contact.numbers[slot]);
      if (cleaned.size() > 2) add(contact, cleaned);
    }
  }
  list_.UpdateCount();
  list_.SortList(false);
  list_.matching = false;
}

void CImportContactsDlg::HandNumbersBack() {
  const bool sms = mode_ == EImportMode::SmsContacts;
  std::vector<std::string>& numbers = sms ? smsNumbers : directCallNumbers;
  const std::string separator = host_.ListSeparator();
  std::string result;
  // Joins the selection with the first character of the host's separator. With ';' the list
  // {"111", "", "222"} gives "111;222": nothing is put before the empty element, and one separator
  // before the last.
  for (size_t i = 0; i < numbers.size(); ++i) {
    result += numbers[i];
    // An empty element takes no separator before it.
    if (i + 1 < numbers.size() && !numbers[i + 1].empty() && !separator.empty()) result += separator[0];
  }
  // The result is complete by now, so the selection can be emptied before the receiver runs; a
  // callback that fills the picker again keeps its new values.
  numbers.clear();
  const NumbersTarget target = sms ? smsTarget_ : directCallTarget_;
  if (target) target(result);
  CloseDialog();
}

// ---- received contacts

void CImportContactsDlg::IncomingNext() {
  ShowPage(&message_);
  // Sorts the rows into three groups: unchecked contacts leave the table, checked phone contacts
  // are added at once and leave it too, and checked users stay for the next press of Next, which
  // sends the personal message with them. Removing records here is harmless to the loop, which
  // runs over the rows and not over the table.
  for (int row = 0; row < list_.ItemCount(); ++row) {
    CContactRecord record;
    if (!FindTableRecordByData(list_.ItemData(row), record)) continue;
    if (!list_.IsChecked(row)) {
      RemoveTableRecord(record.userName);
    } else if (record.kind == CContactRecord::kKindPhone) {
      host_.AddContact(busId_, kAddReply, addRequestId_, record);
      RemoveTableRecord(record.userName);
    }
  }
  // No user is left to be asked for authorization, so the message page has no purpose.
  if (GetTableCount() == 0) {
    CloseDialog();
    return;
  }
  message_.SetItemText(CImportContactsMessageDlg::kUpperNote,
                       ::FormatTranslatedString(577,
                                                "Add %d contacts to your contact list and request their "
                                                "authorization to see when they are online.\r\n\r\nYou can type a "
                                                "personal message below.",
                                                GetTableCount()));
  EnableItem(kNext, true);
  EnableItem(kBack, true);
}

void CImportContactsDlg::IncomingAddResult(uint32_t status, M* reply) {
  KillTimer(kAddContactTimer);
  StopWaiting();
  // Status 1 is a request that failed as a whole and is reported without looking at a reply. In
  // the other cases the server's result code decides, and a reply without one counts as 0 and ends
  // in the default branch.
  if (status == 1) {
    Message(::LoadTranslatedString(574, "Unable to add contact"));
    return;
  }
  if (reply == nullptr) return;
  const uint32_t result = reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  switch (result) {
    case 1:
      host_.RefreshHistoryAndCallNames();
      return;
    case 2:
      Message(::LoadTranslatedString(572, "This user is already in your contactlist."));
      return;
    case 3:
      Message(::LoadTranslatedString(573, "This username could not be found."));
      return;
    case 4:
      Message(::LoadTranslatedString(557, "Sorry, there was an error on the server, please try again later."));
      return;
    case 7:
      Message(::LoadTranslatedString(558, "You are not logged on, please (re)logon."));
      return;
    case 8:
      Message(::LoadTranslatedString(571, "Invalid username specified."));
      return;
    default:
      Message(::FormatTranslatedString(559, "Unable to add contact due to an unknown reason [code:%d]",
                                       static_cast<int>(result)));
      return;
  }
}

// ---- loading and matching

void CImportContactsDlg::LoadImportedContacts(const std::vector<std::string>& records) {
  // In the hidden run the records are used directly as addresses and walked with addressIndex_. No
  // list is filled, and users found are added without asking.
  if (mode_ == EImportMode::VCardHidden) {
    if (!active_) {
      CloseDialog();
      return;
    }
    entries_.clear();
    if (records.empty()) return;
    if (!host_.IsLoggedOn()) {
      OnNotLoggedOn();
      return;
    }
    entries_ = records;
    addressIndex_ = 0;
    lastQueryId_ = 0;
    SearchNext();
    return;
  }
  if (mode_ != EImportMode::ImportOutlook) return;
  Show();
  ShowPage(&list_);
  list_.EnableItem(CImportContactsListDlg::kSelectAll, true);
  list_.EnableItem(CImportContactsListDlg::kDeselectAll, true);
  EnableItem(kNext, true);
  EnableItem(kBack, false);
  host_.BringOwnerToFront();
  if (!active_) {
    CloseDialog();
    return;
  }
  list_.EnableList(false);
  list_.DeleteAllItems();
  entries_.clear();
  foundUsers.clear();
  phoneEntries.clear();
  recipients.clear();
  ClearTable(false);
  info_.ShowItem(CImportContactsInfoDlg::kProgress, false);
  info_.ShowItem(CImportContactsInfoDlg::kWait, false);
  if (records.empty()) return;
  if (!host_.IsLoggedOn()) {
    OnNotLoggedOn();
    return;
  }
  // Set before the first row goes in, so that the rows checked by the program are not taken for
  // the user's own checks; FinishMatching resets it.
  list_.matching = true;
  for (const std::string& record : records) ProcessRecord(record);
  // ProcessRecord has filled entries_ by now, so the progress range can be its size. Only these
  // entries are searched for; the phone numbers are already in the list.
  entryIndex_ = 0;
  list_.SetProgressRange(static_cast<int>(entries_.size()));
  list_.ShowItem(CImportContactsListDlg::kPause, true);
  list_.ShowItem(CImportContactsListDlg::kMatching, true);
  list_.ShowItem(CImportContactsListDlg::kProgress, true);
  list_.paused = false;
  list_.SetItemText(CImportContactsListDlg::kPause, ::LoadTranslatedString(593, "Pause..."));
  list_.UpdateCount();
  lastQueryId_ = 0;
  SearchNext();
}

// One record can give both kinds of result: addresses go to entries_ and wait for the search,
// while numbers enter the table, the list and phoneEntries at once. ContinueAddPass later
// recognizes a number by its text in phoneEntries.
void CImportContactsDlg::ProcessRecord(const std::string& record) {
  std::vector<Contacts::SImportedNumber> numbers;
  Contacts::ProcessImportRecord(record, entries_, numbers);
  for (auto& number : numbers) {
    AddContactToTable(number.contact, false);
    list_.InsertItem(number.text, CImportContactsListDlg::kImageNumber, true, 0);
    phoneEntries.push_back(number.text);
  }
  list_.UpdateCount();
}

bool CImportContactsDlg::GetNextMatchAddress(std::string& address) const {
  // The address is filled in even when the entry is a known non-user and the result is false.
  // OnContactFound relies on this and reads the address without testing the result. Only an index
  // out of range leaves it untouched.
  if (entryIndex_ < 0 || entryIndex_ >= static_cast<int>(entries_.size())) return false;
  address = Contacts::ImportEntryAddress(entries_[entryIndex_]);
  return !Holds(nonUsers, entries_[entryIndex_]);
}

void CImportContactsDlg::SendSearch(const std::string& address) {
  IESearchInfoV3 search;
  search.searchflags = 4;
  search.searchstring = address;
  search.minage = 0;
  search.maxage = -1;
  search.LowPrio = true;
  // Kept for the retry timer, which repeats the search with this address while both indexes stay
  // where they are.
  lastAddress_ = address;
  if (!host_.SearchContact(busId_, kSearchReply, searchRequestId_, search)) {
    ZORV_TRACE("CImportContactsDlg::SearchNext - the search for %s did not start", address.c_str());
    searchRequestId_ = 0;
  }
}

void CImportContactsDlg::SearchNext() {
  // The index moves on before the search is sent, so the next call takes the following entry.
  // Empty and invalid addresses are passed over in the loop, and the end of the entries closes the
  // dialog.
  if (mode_ == EImportMode::VCardHidden) {
    while (addressIndex_ < static_cast<int>(entries_.size())) {
      const std::string address = entries_[addressIndex_];
      ++addressIndex_;
      if (!address.empty() && App::IsValidEmailAddress(address)) {
        retryCount_ = 0;
        SendSearch(address);
        return;
      }
    }
    CloseDialog();
    return;
  }
  if (mode_ != EImportMode::ImportOutlook) return;
  // A pause takes effect here, between two searches. The index still points to the entry not yet
  // searched, so matching can continue with it.
  if (list_.paused) {
    FinishMatching();
    return;
  }
  std::string address;
  // An entry that cannot be searched counts as done. AdvanceMatching then calls back here for the
  // next one, until a search goes out or the entries end.
  if (GetNextMatchAddress(address) && !address.empty() && App::IsValidEmailAddress(address)) {
    SendSearch(address);
  } else {
    AdvanceMatching();
  }
}

void CImportContactsDlg::AdvanceMatching() {
  // Finishes the current entry. The retry count belongs to one address, so it starts from 0 for
  // the next.
  list_.StepProgress();
  retryCount_ = 0;
  ++entryIndex_;
  if (entryIndex_ >= static_cast<int>(entries_.size())) {
    FinishMatching();
  } else if (host_.IsLoggedOn()) {
    SearchNext();
  } else {
    OnNotLoggedOn();
  }
}

void CImportContactsDlg::FinishMatching() {
  list_.matching = false;
  list_.SortList(true);
  list_.EnableList(true);
  list_.ShowItem(CImportContactsListDlg::kMatching, false);
  list_.ShowItem(CImportContactsListDlg::kProgress, false);
  // Also reached by a pause. The button then stays, because entries are left; it goes only when
  // the index has passed the last one.
  if (entryIndex_ >= static_cast<int>(entries_.size())) list_.ShowItem(CImportContactsListDlg::kPause, false);
  list_.SetHeader(::FormatTranslatedString(
      547, "<b>%s received the following contacts from %s, you can add these contacts now.</b>",
      Engine::GetProductName().c_str(), "Outlook"));
  if (!IsVisible()) {
    Show();
    ShowPage(&list_);
  }
  list_.EnableItem(CImportContactsListDlg::kSelectAll, true);
  list_.EnableItem(CImportContactsListDlg::kDeselectAll, true);
  EnableItem(kNext, true);
  EnableItem(kBack, false);
  host_.BringOwnerToFront();
}

void CImportContactsDlg::OnNotLoggedOn() {
  Message(::LoadTranslatedString(558, "You are not logged on, please (re)logon."));
  CloseDialog();
}

void CImportContactsDlg::OnContactFound(CContactRecord contact) {
  std::string address;
  GetNextMatchAddress(address);
  if (!App::IsValidEmailAddress(address)) return;
  // The address comes from the entry that was searched, not from the reply, because
  // ContinueAddPass looks for exactly this text in foundUsers and in the list rows.
  contact.emailAddress = address;
  AddContactToTable(contact, false);
  CContactRecord existing;
  const std::string& text = entries_[entryIndex_];
  // A contact the user already has is shown unchecked and does not enter foundUsers, so the add
  // pass skips it.
  if (host_.FindContact(contact.userName, 0, existing)) {
    list_.InsertItem(text, CImportContactsListDlg::kImageKnownUser, false, 0);
  } else {
    foundUsers.push_back(address);
    list_.InsertItem(text, CImportContactsListDlg::kImageUser, true, 0);
  }
  list_.UpdateCount();
}

void CImportContactsDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  std::unique_ptr<M> reply;
  // The payload is moved into an object the handlers can own. A notification without one gives a
  // null reply, which each handler has to expect.
  if (auto* message = Engine::PayloadValue<M>(notification.payload.get())) reply = std::make_unique<M>(std::move(*message));
  if (notification.message == kSearchReply) {
    OnSearchResult(notification.wParam, std::move(reply));
  } else if (notification.message == kAddReply) {
    OnAddContactResult(notification.wParam, std::move(reply));
  } else if (notification.message == kMailReply) {
    OnMailRequestResult(std::move(reply));
  }
}

void CImportContactsDlg::OnSearchResult(uint32_t wParam, std::unique_ptr<M> reply) {
  ZORV_TRACE("%s", "CImportContactsDlg::OnSearchResult");
  // The upper 16 bits hold the request and the lower 16 the status: 0x00070001 is status 1 for
  // request 7. An answer to an earlier search is dropped here, as it would otherwise move the run
  // on once too often.
  if ((wParam >> 16) != searchRequestId_) return;
  const uint32_t status = wParam & 0xFFFF;
  if (mode_ == EImportMode::TellAFriendHidden) {
    if (status == 1) {
      if (host_.IsRequestPending(searchRequestId_)) host_.StopRequest(searchRequestId_);
    } else if (status == 0 && reply != nullptr) {
      InvitingUserFound(*reply);
    }
    return;
  }
  if (mode_ != EImportMode::ImportOutlook && mode_ != EImportMode::VCardHidden) return;
  // In a hidden run whose add request is out, the add's reply (or its
  // timer) moves on: one search at a time.
  auto next = [&] {
    if (mode_ == EImportMode::ImportOutlook) {
      AdvanceMatching();
    } else if (!addPending_) {
      SearchNext();
    }
  };
  if (status == 1) {
    if (host_.IsRequestPending(searchRequestId_)) host_.StopRequest(searchRequestId_);
    next();
    return;
  }
  if (status != 0 || reply == nullptr) return;
  const uint32_t result = reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  switch (result) {
    case 1: {
      retryCount_ = 0;
      const int32_t queryId = reply->IsPresent(M::ieQueryIdV1) ? static_cast<int32_t>(reply->m_tQueryIdV1.queryid) : 0;
      // A query that answers with a list can answer again under the same id. The first answer, say
      // with id 12, stores the 12 and handles the user; a second one with 12 resets it and moves
      // to the next address. A different id is treated as a new result.
      if (lastQueryId_ > 0) {
        if (lastQueryId_ == queryId) {
          lastQueryId_ = 0;
          next();
          return;
        }
        lastQueryId_ = 0;
      }
      CContactRecord contact;
      if (reply->IsPresent(M::ieUserInfoV2List) && !reply->m_lstUserInfoV2.empty()) {
        lastQueryId_ = queryId;
        FillContactFromMessage(*reply, contact, &reply->m_lstUserInfoV2.front());
      } else if (reply->IsPresent(M::ieUserInfoV2)) {
        lastQueryId_ = 0;
        FillContactFromMessage(*reply, contact);
      } else {
        next();
        return;
      }
      if (mode_ == EImportMode::ImportOutlook) {
        OnContactFound(contact);
      } else {
        CContactRecord existing;
        if (!host_.FindContact(contact.userName, 0, existing)) {
          // The timer runs before the request is sent and is stopped again if the request does not
          // start. While addPending_ is set, further search answers do not move the run on.
          SetTimer(kAddContactTimer, kAddContactMs);
          addPending_ = host_.AddContact(busId_, kAddReply, addRequestId_, contact);
          if (!addPending_) KillTimer(kAddContactTimer);
        }
      }
      // Moved on by the query's next answer, the engine's time-out or, in
      // a hidden run, the add's reply.
      return;
    }
    case 4:
    case 5:
    case 14:
    case 29:
      // The first and second of these answers start the timer for another try and the third gives
      // up, so an address is searched at most three times in a row.
      if (++retryCount_ > 2) {
        next();
      } else {
        SetTimer(kSearchContactTimer, kSearchContactMs);
      }
      return;
    default:
      next();
      return;
  }
}

void CImportContactsDlg::OnTimer(uint32_t timerId) {
  // Stopping it first makes each timer fire once per start.
  KillTimer(timerId);
  if (timerId == kSearchContactTimer) {
    // The same address again: no index moves.
    if (mode_ == EImportMode::ImportOutlook || mode_ == EImportMode::VCardHidden) SendSearch(lastAddress_);
  } else if (timerId == kMailRequestTimer) {
    if (!sending_) return;
    host_.CancelMailRequest();
    StopSending(::LoadTranslatedString(557, "Sorry, there was an error on the server, please try again later."));
  } else if (timerId == kAddContactTimer) {
    if (addRequestId_ != 0 && host_.IsRequestPending(addRequestId_)) host_.StopRequest(addRequestId_);
    // A reply already on its way is not that request's any more: it would
    // move the run on a second time.
    addRequestId_ = 0;
    addPending_ = false;
    if (mode_ == EImportMode::VCardHidden) {
      SearchNext();
    } else if (mode_ == EImportMode::ImportOutlook) {
      // The contact that got no answer is skipped and the pass goes on with the next; the dialog
      // closes when none is left.
      ++addIndex_;
      if (!ContinueAddPass()) {
        StopWaiting();
        CloseDialog();
      }
    }
  }
}

// ---- the add pass

void CImportContactsDlg::StartWaiting() {
  waiting_ = true;
  EnableItem(kNext, false);
  EnableItem(kBack, false);
  list_.SetItemText(CImportContactsListDlg::kCount, ::LoadTranslatedString(555, "Adding contacts... please wait."));
}

void CImportContactsDlg::StopWaiting() {
  // Does nothing unless a wait was on, so that ending a run does not enable Next where another
  // step had disabled it.
  if (!waiting_) return;
  waiting_ = false;
  EnableItem(kNext, true);
}

// Sends the next add and returns true, or returns false when the table holds no more to add. Each
// true leaves addIndex_ on the contact just sent; the reply or the timer steps past it and calls
// again. The table itself is not changed, which keeps the index valid.
bool CImportContactsDlg::ContinueAddPass() {
  while (addIndex_ < GetTableCount()) {
    CContactRecord r;
    if (!GetTableRecordAt(addIndex_, r)) break;
    const std::string key = r.userName + "<" + r.numbers[0] + ">";
    if (Holds(phoneEntries, key)) {
      // The person's numbers (stored as N, N1, N2 ...) join into one contact.
      int gathered = 0, deleted = 0;
      // The search starts with the record itself, so its own number takes slot 0 and later ones
      // follow up to five. Each number joined is removed from phoneEntries, and the pass does not
      // send it again when it reaches that record.
      for (int index = addIndex_; index < GetTableCount() && gathered < 5; ++index) {
        CContactRecord s;
        if (!GetTableRecordAt(index, s)) break;
        const std::string sKey = s.userName + "<" + s.numbers[0] + ">";
        std::string sName = s.userName;
        if (sName.size() == r.userName.size() + 1) sName.pop_back();
        if (!Holds(phoneEntries, sKey) || sName != r.userName) continue;
        r.numbers[gathered] = s.numbers[0];
        r.numberTypes[gathered] = s.numberTypes[0];
        ++gathered;
        const int row = list_.FindItem(sKey);
        if (row >= 0) {
          list_.DeleteItem(row);
          ++deleted;
        }
        Remove(phoneEntries, sKey);
      }
      CContactRecord existing;
      // At least one of the numbers must still have had a row in the list. For a contact the user
      // already has, the rows are gone but no request is sent.
      if (deleted > 0 && !host_.FindContact(r.userName, 0, existing)) {
        SetTimer(kAddContactTimer, kAddContactMs);
        StartWaiting();
        host_.AddContact(busId_, kAddReply, addRequestId_, r);
        return true;
      }
    } else if (Holds(foundUsers, r.emailAddress)) {
      // Removed before the request, so the same address is not added twice in one pass.
      Remove(foundUsers, r.emailAddress);
      int found = -1;
      for (int row = 0; row < list_.ItemCount(); ++row) {
        if (Contacts::ImportEntryAddress(list_.ItemText(row)) == r.emailAddress) {
          found = row;
          break;
        }
      }
      if (found >= 0) list_.DeleteItem(found);
      CContactRecord existing;
      // Without a row for the address the contact is no longer on offer and is passed over.
      if (found >= 0 && !host_.FindContact(r.userName, 0, existing)) {
        SetTimer(kAddContactTimer, kAddContactMs);
        StartWaiting();
        host_.AddContact(busId_, kAddReply, addRequestId_, r);
        return true;
      }
    }
    ++addIndex_;
  }
  return false;
}

void CImportContactsDlg::OnAddContactResult(uint32_t wParam, std::unique_ptr<M> reply) {
  const uint32_t status = wParam & 0xFFFF;
  // Tested before the request id, because received contacts are sent several in a row while
  // addRequestId_ holds a single id. Each of their replies is reported on its own.
  if (mode_ == EImportMode::IncomingContacts) {
    IncomingAddResult(status, reply.get());
    return;
  }
  if (addRequestId_ == 0 || (wParam >> 16) != addRequestId_) return;
  KillTimer(kAddContactTimer);
  addPending_ = false;
  if (mode_ == EImportMode::TellAFriendHidden) {
    if (status == 0 && reply != nullptr) host_.RefreshHistoryAndCallNames();
    return;
  }
  // The hidden run goes on with the next address whatever the result was.
  if (mode_ == EImportMode::VCardHidden) {
    SearchNext();
    return;
  }
  if (mode_ != EImportMode::ImportOutlook) return;
  const uint32_t result = reply != nullptr && reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  // Results 1 to 3 concern this one contact: added, already in the list or unknown to the server.
  // The pass continues after them. Anything else, including a missing reply, would probably meet
  // the next contact too, so it ends the pass.
  if (status == 1 || reply == nullptr || result < 1 || result > 3) {
    StopWaiting();
    CloseDialog();
    return;
  }
  if (result == 1) host_.RefreshHistoryAndCallNames();
  ++addIndex_;
  if (!ContinueAddPass()) {
    StopWaiting();
    CloseDialog();
  }
}

// ---- invitations

void CImportContactsDlg::AddRecipient(const std::string& address) {
  if (!App::IsValidEmailAddress(address)) {
    ZORV_TRACE("CImportContactsDlg::AddRecipient - not an e-mail address: %s", address.c_str());
    return;
  }
  // An address already held keeps its place. A new one goes to the end, and beyond kMaxRecipients
  // the oldest is dropped to make room.
  for (const std::string& held : recipients) {
    if (SameAddress(held, address)) return;
  }
  recipients.push_back(address);
  while (recipients.size() > kMaxRecipients) recipients.erase(recipients.begin());
}

std::string CImportContactsDlg::MailInfo(const std::string& from, const std::string& to, const std::string& body) {
  // Sender and recipient take their room first and the body gets what remains, cut to whole
  // characters. If the head alone fills kMaxMailInfo, it is cut and no body is sent.
  const std::string head = "from=" + EscapedInfoValue(from) + ";to=" + EscapedInfoValue(to) + ";body=";
  if (head.size() >= kMaxMailInfo) return FittingStart(head, kMaxMailInfo);
  return head + FittingStart(EscapedInfoValue(body), kMaxMailInfo - head.size());
}

void CImportContactsDlg::StartSending() {
  if (sending_) return;
  if (!message_.SendFlag()) {
    CloseDialog();
    return;
  }
  body_ = message_.MessageText();
  // The pairs are reduced first so that one line end gives one "<BR>"; otherwise the '\r' would
  // stay and be sent as "%0D". Both steps must come before the escaping in MailInfo, which would
  // turn the '\n' into "%0A".
  ReplaceAll(body_, "\r\n", "\n");
  ReplaceAll(body_, "\n", "<BR>");
  const CContactRecord own = host_.OwnProfile();
  mail_ = IEMailRequestV1{};
  mail_.Username = own.userName;
  mail_.Email = own.emailAddress;
  mail_.Event = "EEmailTellAFriendDefault";
  mail_.Status = 0;
  mail_.QoxProduct = static_cast<uint16_t>(Engine::GetLabelNumber());
  recipientIndex_ = 0;
  // Checked before any state changes: with no one to write to, the dialog closes without having
  // switched to sending.
  if (!NextRecipient() || !App::IsValidEmailAddress(recipients[recipientIndex_])) {
    CloseDialog();
    return;
  }
  sending_ = true;
  waiting_ = true;
  EnableItem(kNext, false);
  EnableItem(kBack, false);
  message_.ShowItem(CImportContactsMessageDlg::kUsed, true);
  message_.SetItemText(CImportContactsMessageDlg::kUsed,
                       ::LoadTranslatedString(556, "Sending mail to msn contacts... please wait."));
  SendMail();
}

bool CImportContactsDlg::NextRecipient() {
  // Passes over addresses that the search has found to be users, who need no invitation. They stay
  // in the list; only the index moves.
  while (recipientIndex_ < recipients.size()) {
    const std::string& address = recipients[recipientIndex_];
    const bool listed = std::any_of(foundUsers.begin(), foundUsers.end(),
                                    [&](const std::string& user) { return user == address; });
    if (!listed) return true;
    ++recipientIndex_;
  }
  return false;
}

void CImportContactsDlg::SendMail() {
  const CContactRecord own = host_.OwnProfile();
  const std::string sender = own.displayName.empty() ? own.userName : own.displayName;
  // Built anew for each recipient, since the address is part of the text, while the other fields
  // of mail_ stay as StartSending set them.
  mail_.Info = MailInfo(sender, recipients[recipientIndex_], body_);
  SetTimer(kMailRequestTimer, kMailRequestMs);
  host_.MailRequest(busId_, kMailReply, mail_);
}

void CImportContactsDlg::StopSending(const std::string& error) {
  // The flags are reset before the message box, so that anything handled while it is open finds
  // the sending over. If none was running, the call ends without touching the buttons or showing
  // the error.
  KillTimer(kMailRequestTimer);
  const bool was = sending_;
  sending_ = false;
  waiting_ = false;
  if (!was) return;
  message_.ShowItem(CImportContactsMessageDlg::kUsed, false);
  EnableItem(kNext, true);
  if (!error.empty()) Message(error);
}

void CImportContactsDlg::OnMailRequestResult(std::unique_ptr<M> reply) {
  // An answer without a message decides nothing; the timer is still running and will end the
  // sending.
  if (reply == nullptr) return;
  if (!IsInviting() || !sending_) return;
  KillTimer(kMailRequestTimer);
  const uint32_t result = reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  switch (result) {
    case 1:
      // Reached: the next sending does not mail this address again.
      recipients.erase(recipients.begin() + static_cast<std::ptrdiff_t>(recipientIndex_));
      // After the erase the same index already points to the following address: from three
      // recipients at index 0 the second moves to 0. Adding 1 here would skip it.
      if (NextRecipient() && App::IsValidEmailAddress(recipients[recipientIndex_])) {
        SendMail();
        return;
      }
      StopSending("");
      CloseDialog();
      return;
    case 4:
    case 5:
    case 14:
    case 16:
    case 29:
      // On an error the address is not removed, so this recipient and those behind it are still
      // there when the user presses Next again.
      StopSending(::LoadTranslatedString(557, "Sorry, there was an error on the server, please try again later."));
      return;
    case 7:
      StopSending(::LoadTranslatedString(558, "You are not logged on, please (re)logon."));
      return;
    default:
      StopSending(::FormatTranslatedString(559, "Unable to add contact due to an unknown reason [code:%d]",
                                           static_cast<int>(result)));
      return;
  }
}

void CImportContactsDlg::SetInvitingUser(const std::string& name) {
  invitingUser_ = name;
  if (mode_ != EImportMode::TellAFriendHidden) return;
  // Shorter names are not searched for. A search that does not start leaves the id at 0.
  if (name.size() > 2) {
    IESearchInfoV3 search;
    search.searchstring = name;
    search.minage = 0;
    search.maxage = -1;
    if (!host_.SearchContact(busId_, kSearchReply, searchRequestId_, search)) searchRequestId_ = 0;
  }
  if (name.empty()) return;
  // The invitation is followed once, whatever the search finds.
  Ng::CRegistryKey key;
  if (key.OpenAppSubKey("", true)) key.DeleteSubKeyTree("TellAfriend");
}

void CImportContactsDlg::InvitingUserFound(M& reply) {
  const uint32_t result = reply.IsPresent(M::ieResultV1) ? reply.m_tResultV1.result : 0;
  if (result != 1) return;
  CContactRecord contact;
  if (reply.IsPresent(M::ieUserInfoV2List) && !reply.m_lstUserInfoV2.empty()) {
    FillContactFromMessage(reply, contact, &reply.m_lstUserInfoV2.front());
  } else if (reply.IsPresent(M::ieUserInfoV2)) {
    FillContactFromMessage(reply, contact);
  } else {
    return;
  }
  CContactRecord existing;
  // The search may return a user with a similar name, so only an exact match with the inviting
  // name is added, and only if he is not yet a contact.
  if (host_.FindContact(contact.userName, 0, existing) || contact.userName != invitingUser_) return;
  SetTimer(kAddContactTimer, kAddContactMs);
  addPending_ = host_.AddContact(busId_, kAddReply, addRequestId_, contact);
  if (!addPending_) KillTimer(kAddContactTimer);
  // Cleared after the first match, so that a further answer of the same search cannot add him
  // twice.
  invitingUser_.clear();
}

}  // namespace Zorv::Views
