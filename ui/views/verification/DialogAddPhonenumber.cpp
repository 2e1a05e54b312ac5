/*
 * Turns a typed national number into the form the user server gets, checks it and runs the request
 * that adds it. OnVerify reads the controls, builds the number, shows the marks and, when there
 * are none, starts a session. The answer comes on an engine thread, so it only clears session_ and
 * posts a message; OnMessage then changes the controls or ends the dialog on the GUI thread.
 * session_ is shared by both threads and touched under the framework lock, while waiting_ and the
 * cursor belong to the GUI thread alone.
 */
#include "ui/views/verification/DialogAddPhonenumber.h"

#include <QApplication>
#include <QWidget>

#include "calls/PhoneInfoList.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/DiallingPlan.h"
#include "phone/numbers/FlagSprite.h"
#include "phone/numbers/PhoneNumber.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;
using namespace AddNumber;
namespace US = Session::Outbound::ConnectionServer::UserServer;

namespace {

constexpr ColorRef kErrorColor = Rgb(255, 99, 71);
// OnInitDialog uses the positions in these two tables as indexes into texts_ (6 elements) and
// icons_ (4), so a longer table needs a larger array in the class.
constexpr int kTextIds[] = {kCountryText, kNumberText, kInProfileText, kTypeText, kRefusalText};
constexpr int kIconIds[] = {kCountryIcon, kNumberIcon, kTypeIcon, kRefusalIcon};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks only has no first character to keep, and substr would throw on npos.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Both 0 and kNoDiallingPlan mean that the country has no plan; callers use callingCode only after
// true.
bool HasPlan(int32_t country, std::string& callingCode) {
  std::string international, trunk;
  const int plan = GetDiallingPlan(country, international, trunk, callingCode);
  return plan != 0 && plan != kNoDiallingPlan;
}

// Drops plus signs at both ends and keeps inner ones, so "+31612345678" and "31612345678" compare
// equal. Text of plus signs only becomes empty.
std::string WithoutOuterPlus(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] == '+') ++first;
  while (last > first && text[last - 1] == '+') --last;
  return text.substr(first, last - first);
}

}  // namespace

namespace AddNumber {

// The indexes follow the order in which OnInitDialog fills the type list. The blank entry and no
// selection (-1) give 0, which is not sent because the check wants an index of at least 1.
int32_t NumberTypeOfIndex(int index) {
  if (index == 1) return 1;  // home
  if (index == 2) return 3;  // mobile
  return 0;
}

std::string CallingCodePrefix(int32_t country) {
  std::string callingCode;
  return HasPlan(country, callingCode) ? "+" + callingCode : std::string();
}

std::string NumberToSendOf(int32_t country, const std::string& typed) {
  std::string number = Trimmed(typed);
  std::string callingCode;
  if (HasPlan(country, callingCode)) {
    // The calling code has to be in front before the trunk prefix can be found behind it:
    // "0612345678" becomes "310612345678", then "31612345678", and gets its "+" last.
    std::string joined = callingCode + number;
    RemoveTrunkAfterCallingCode(joined, country);
    number = "+" + joined;
  }
  // The limit counts the "+" and the calling code. A full field of 38 characters behind "+31"
  // makes 41, so the last two are dropped.
  if (number.size() > static_cast<size_t>(kMaxNumber)) number.resize(kMaxNumber);
  return number;
}

// The country, number and type marks are set independently, so one check can show several.
// invalidNumber and alreadyInProfile exclude each other, since the profile is searched only for a
// valid number; the two share one icon.
SInputMarks CheckAddNumberInput(int32_t country, const std::string& typed, const std::string& numberToSend,
                                int typeIndex, const std::vector<std::string>& profileNumbers) {
  SInputMarks marks;
  marks.invalidCountry = country == 0;
  const std::string prefix = CallingCodePrefix(country);
  // Without a plan there is no prefix and the number counts as invalid too, so country 0 sets two
  // marks. The typed text is checked with its trunk prefix still in it.
  if (prefix.empty() || typed.size() < 2 || !IsValidPhoneNumber(prefix + typed, country, true)) {
    marks.invalidNumber = true;
  } else {
    // Compares the number to send, not the typed one: "0205550100" for the Netherlands is found as
    // "+31205550100".
    const std::string wanted = WithoutOuterPlus(numberToSend);
    for (const std::string& held : profileNumbers) {
      if (WithoutOuterPlus(held) == wanted) marks.alreadyInProfile = true;
    }
  }
  marks.invalidType = typeIndex < 1;
  return marks;
}

}  // namespace AddNumber

CDialogAddPhonenumber::CDialogAddPhonenumber(std::string userName, int32_t ownCountry, WindowId parent)
    : CDialogWindow(kTemplate, parent), userName_(std::move(userName)), ownCountry_(ownCountry) {}

// Matters when the dialog goes away with a request still open. An answer holds the same lock, so
// it has either finished before this or finds its request cancelled.
CDialogAddPhonenumber::~CDialogAddPhonenumber() {
  Ng::CFrameworkLock lock;
  if (session_ != nullptr) US::AddPhoneNumber::Cancel(session_);
  session_ = nullptr;
}

int CDialogAddPhonenumber::Run() {
  // An answer needs the framework lock to get in. With this thread keeping it during DoModal, the
  // dialog would wait for an answer that cannot arrive.
  Ng::CFrameworkUnlock unlock;
  return DoModal();
}

bool CDialogAddPhonenumber::Pending() const {
  // An engine thread may be clearing session_ at this moment.
  Ng::CFrameworkLock lock;
  return session_ != nullptr;
}

bool CDialogAddPhonenumber::OnInitDialog() {
  ZORV_TRACE("CDialogAddPhonenumber::OnInitDialog");
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  SetDialogIcons(GetId());
  CEditControl(GetItem(kNumber)).SetLimitText(kMaxTyped);
  for (size_t i = 0; i < std::size(kTextIds); ++i) {
    texts_[i].SubclassItem(kTextIds[i], GetId());
    texts_[i].SetTextColor(kErrorColor);
  }
  for (size_t i = 0; i < std::size(kIconIds); ++i) {
    icons_[i].SubclassItem(kIconIds[i], GetId());
    icons_[i].SetPicture(kWarningPicture);
  }
  countryCombo_.SubclassItem(kCountry, GetId());
  const std::string none;
  countryCombo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &none);
  CComboBox types(GetItem(kType));
  types.ResetContent();
  // The order is fixed by NumberTypeOfIndex; the blank first entry makes the user choose a type.
  for (const char* type : {" ", "home", "mobile"}) {
    std::string text = type;
    TranslateString(text);
    types.AddString(text);
  }
  types.SetCurSel(0);
  // A preset from SetCountry wins over the own country. The next call then fills the prefix from
  // the selection.
  countryCombo_.SelectCountry(country_ != 0 ? country_ : ownCountry_);
  OnCountryChanged();
  SetItemText(kNumber, "");
  ShowMarks({});
  for (int id : {kRefusalIcon, kRefusalText}) ShowItem(id, false);
  return true;
}

void CDialogAddPhonenumber::OnCountryChanged() {
  country_ = countryCombo_.GetSelectedCountry();
  SetItemText(kPrefix, CallingCodePrefix(country_));
}

bool CDialogAddPhonenumber::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kCountry && code == kNotifySelChange) {
    OnCountryChanged();
    return true;
  }
  if (code == kNotifyClicked && controlId == kVerify) {
    OnVerify();
    return true;
  }
  if (code == kNotifyClicked && controlId == kCancel) {
    OnCancel();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CDialogAddPhonenumber::OnVerify() {
  // Enter also leads here through OnOK, even while the button is disabled, and must not start a
  // second check during a wait.
  if (QWidget* verify = ItemWidget(kVerify); verify != nullptr && !verify->isEnabled()) return;
  country_ = countryCombo_.GetSelectedCountry();
  const std::string typed = Trimmed(GetItemText(kNumber));
  const int typeIndex = CComboBox(GetItem(kType)).GetCurSel();
  EnableItem(kVerify, false);
  {
    Ng::CFrameworkLock lock;
    ZORV_TRACE("CDialogAddPhonenumber::OnBnClickedOk");
    numberToSend_ = NumberToSendOf(country_, typed);
  }
  const SInputMarks marks =
      CheckAddNumberInput(country_, typed, numberToSend_, typeIndex, Calls::CPhoneInfoList::GetInstance().GetEntries());
  if (!ShowMarks(marks)) {
    EnableItem(kVerify, true);
    return;
  }
  bool started = false;
  {
    Ng::CFrameworkLock lock;
    // Start fills session_ while the lock is held, so an answer cannot come in before there is a
    // session_ to compare it with. The null test in front keeps it to one request at a time.
    started = session_ == nullptr &&
              US::AddPhoneNumber::Start(this, 0, session_, userName_,
                                        static_cast<CUserServerMessageNG::EPhoneNrType>(NumberTypeOfIndex(typeIndex)),
                                        numberToSend_);
  }
  if (started) {
    // Even if the answer is already posted, its message is handled only after this method returns,
    // so EndWait finds waiting_ set.
    waiting_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  ZORV_TRACE("AddPhonenumber, failed");
  ShowRefusal();
}

// Sets each mark on or off, so marks of an earlier check disappear, and hides an earlier refusal
// as well.
bool CDialogAddPhonenumber::ShowMarks(const SInputMarks& marks) {
  ShowItem(kCountryIcon, marks.invalidCountry);
  ShowItem(kCountryText, marks.invalidCountry);
  // Moved before it is shown, so the icon appears in its final place.
  MoveNumberIcon(marks.alreadyInProfile);
  ShowItem(kNumberIcon, marks.invalidNumber || marks.alreadyInProfile);
  ShowItem(kNumberText, marks.invalidNumber);
  ShowItem(kInProfileText, marks.alreadyInProfile);
  if (QWidget* shown = ItemWidget(marks.invalidNumber ? kNumberText : kInProfileText)) shown->raise();
  ShowItem(kTypeIcon, marks.invalidType);
  ShowItem(kTypeText, marks.invalidType);
  ShowItem(kRefusalIcon, false);
  ShowItem(kRefusalText, false);
  return marks.ok();
}

// Moves by the change in offset, not to a fixed position. From x = 200 a move left gives 200 - 50
// - 0 = 150, and the move back 150 + 0 + 50 = 200. A repeated call with the same side changes
// nothing.
void CDialogAddPhonenumber::MoveNumberIcon(bool left) {
  const int before = iconOffset_;
  if (left && iconOffset_ != -kIconShift) iconOffset_ = -kIconShift;
  if (!left && iconOffset_ == -kIconShift) iconOffset_ = 0;
  if (before == iconOffset_) return;
  if (QWidget* icon = ItemWidget(kNumberIcon)) icon->move(icon->x() + iconOffset_ - before, icon->y());
}

void CDialogAddPhonenumber::ShowRefusal() {
  ShowItem(kRefusalIcon, true);
  ShowItem(kRefusalText, true);
}

// Qt stacks override cursors, so each one set needs exactly one restore. The flag makes repeated
// calls harmless, as when OnCancel is followed by OnDestroy.
void CDialogAddPhonenumber::EndWait() {
  if (waiting_) QApplication::restoreOverrideCursor();
  waiting_ = false;
}

void CDialogAddPhonenumber::IAddPhoneNumberSuccess(US::AddPhoneNumber::CAddPhoneNumberRef request, uintptr_t) {
  ZORV_TRACE("CDialogAddPhonenumber::IAddPhoneNumberSuccess");
  // An answer to a request that is no longer the current one is dropped.
  if (request != session_) return;
  // Cleared here so that neither Cancel nor the destructor cancels a request that has ended.
  session_ = nullptr;
  PostAppMessage(GetId(), kAdded, 0, 0);
}

// The server's text goes to the trace only; the user sees the dialog's own refusal text.
void CDialogAddPhonenumber::IAddPhoneNumberFailed(US::AddPhoneNumber::CAddPhoneNumberRef request, uintptr_t,
                                                  const std::string& text) {
  ZORV_TRACE("CDialogAddPhonenumber::IAddPhoneNumberFailed");
  ZORV_TRACE("AddPhonenumber, failed with error: %s", text.c_str());
  if (request != session_) return;
  session_ = nullptr;
  PostAppMessage(GetId(), kShowRefusal, 0, 0);
}

intptr_t CDialogAddPhonenumber::OnMessage(SAppMessage& message) {
  if (message.message == kAdded) {
    EndWait();
    EndDialog(kIdOk);
    return 0;
  }
  if (message.message == kShowRefusal) {
    EndWait();
    // session_ is null by now, so the next Verify can start a new request with the same input.
    EnableItem(kVerify, true);
    ShowRefusal();
    return 0;
  }
  return CDialogWindow::OnMessage(message);
}

void CDialogAddPhonenumber::OnCancel() {
  {
    Ng::CFrameworkLock lock;
    ZORV_TRACE("CDialogAddPhonenumber::OnBnClickedCancel");
    if (session_ != nullptr) US::AddPhoneNumber::Cancel(session_);
    session_ = nullptr;
  }
  EndWait();
  EndDialog(kIdCancel);
}

void CDialogAddPhonenumber::OnDestroy() {
  // Covers a window destroyed during a wait; without it the whole application would keep the wait
  // cursor.
  EndWait();
  CDialogWindow::OnDestroy();
}

}  // namespace Zorv::Views
