/*
 * Runs the add-contact dialog around two child pages, one for telephone contacts (mode_ 0) and one
 * for users (mode_ 1). Open creates the window if needed, fills both pages and shows it; closing
 * only hides it, so it can be opened again. Both pages hand their record to AddContact, which
 * checks it and passes it to the host. The reply arrives through Receive and OnAddReply, which
 * closes the dialog for most results and routes the answer to replyTarget_ or the host. queryId_
 * links a telephone request to its reply and lets closing stop it.
 */
#include "ui/views/contacts/AddContactV4Dlg.h"

#include <QWidget>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/PhoneNumber.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"
#include "ui/views/contacts/ApproveContactDlgs.h"

namespace Zorv::Views {

using namespace Ui;
using M = CVoipSignalingMessageV2;

namespace {

constexpr const char* kPositionName = "AddContact";
constexpr int kMargin = 15;

// The radio's text carries the product name, so it is built here and set after TranslateWindow,
// both at the start and on a language change.
std::string UserRadioText() {
  return FormatTranslatedText("Add a %s user", Engine::GetProductName().c_str());
}

}  // namespace

CAddContactV4Dlg::CAddContactV4Dlg(IAddContactHost& host, WindowId parent)
    : CDialogWindow(kTemplate, parent),
      host_(host),
      userPage_([this](const CContactRecord& c) { return AddContact(c); }),
      phonePage_([this](const CContactRecord& c) { return AddContact(c); }) {}

// Destroys the window while this object is still whole: from the base class's destructor, virtual
// calls would no longer reach overrides such as OnDestroy.
CAddContactV4Dlg::~CAddContactV4Dlg() {
  if (HasWindow()) DestroyWindow();
}

bool CAddContactV4Dlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetDialogIcons(GetId());
  const QWidget* group = ItemWidget(kGroupBox);
  // QRect's bottom() is the last row inside, so one more gives the first free row: a group at y 10
  // and 50 high ends at 59, and the pages start at 60.
  const int below = group != nullptr ? group->geometry().bottom() + 1 : 0;
  for (CDialogWindow* page : {static_cast<CDialogWindow*>(&phonePage_), static_cast<CDialogWindow*>(&userPage_)}) {
    if (!page->Create(page->GetTemplateId(), GetId())) continue;
    const SRect own = page->GetWindowRect();
    page->MoveWindow(SRect{0, below, own.Width(), below + own.Height()});
    page->Show(false);
  }
  EnableRadios(true);
  TranslateWindow(GetId(), true);
  SetItemText(kUserRadio, UserRadioText());
  return true;
}

void CAddContactV4Dlg::EnableRadios(bool enable) {
  EnableItem(kPhoneRadio, enable);
  EnableItem(kUserRadio, enable);
}

void CAddContactV4Dlg::ShowPage(int mode) {
  // Set before the rest because Relayout reads it to pick the page, and AddContact later to decide
  // whether numbers are checked.
  mode_ = mode;
  phonePage_.HideInfo();
  userPage_.Show(mode == 1);
  phonePage_.Show(mode == 0);
  CheckButton(kPhoneRadio, mode == 0);
  CheckButton(kUserRadio, mode == 1);
  if (QWidget* focus = mode == 1 ? userPage_.ItemWidget(CAddContactPageP2P::kLoginName)
                                 : phonePage_.ItemWidget(CAddContactPagePSTN::kFirstName)) {
    focus->setFocus();
  }
  Relayout();
}

// The window as high as the shown page's frame ends, plus a margin.
void CAddContactV4Dlg::Relayout() {
  CDialogWindow& page = mode_ == 1 ? static_cast<CDialogWindow&>(userPage_) : phonePage_;
  const int frame = mode_ == 1 ? CAddContactPageP2P::kFrame : CAddContactPagePSTN::kFrame;
  const QWidget* pageWidget = page.TopWidget();
  const QWidget* frameWidget = page.ItemWidget(frame);
  if (pageWidget == nullptr || frameWidget == nullptr) return;
  // The client height needed: a page at y 60 whose frame ends at 299 gives 60 + 299 + 15 = 374.
  const int height = pageWidget->geometry().y() + frameWidget->geometry().bottom() + kMargin;
  const SRect window = GetWindowRect(), client = GetClientRect();
  // The window's size includes its borders and title, so their share is added: a window 400 high
  // with a client area of 370 adds 30, making 404.
  SetWindowSize(window.Width(), height + (window.Height() - client.Height()));
}

void CAddContactV4Dlg::Open(const std::string& numberOrName, const std::string& displayName, uint64_t groups,
                            int32_t second, EReason reason) {
  if (!HasWindow() && !Create()) return;
  ShowPage(0);
  userPage_.SetItemText(CAddContactPageP2P::kExplanation,
                        ::LoadTranslatedString(467, "Enter the login name of the person you wish to add to your contact list."));
  std::string explanation;
  switch (reason) {
    case kReasonNumbersForContact:
      explanation = ::LoadTranslatedString(943, "Enter the phone numbers for your contact here.");
      break;
    case kReasonMessageRecipient:
      explanation = ::LoadTranslatedString(
          733, "The person you're sending a message is not in your contact list, you can add this contact now...");
      break;
    case kReasonCallParty:
      explanation = ::LoadTranslatedString(
          495, "The person you're connected with is not in your contact list, you can add this contact now...");
      break;
    case kReasonNone:
      explanation = ::LoadTranslatedString(
          751, "To add a VoIP-out contact, enter at least one of the name fields and one or more phone number(s) with "
               "country code. Address fields are optional.");
      break;
  }
  EnableItem(kUserRadio, reason == kReasonNone);
  // For these two reasons the reply goes to replyTarget_, if one is set; otherwise the host
  // handles it.
  forwardReplies_ = reason == kReasonNumbersForContact || reason == kReasonMessageRecipient;
  phonePage_.SetItemText(CAddContactPagePSTN::kExplanation, explanation);
  phonePage_.SetData(numberOrName, displayName, groups, second, host_.CountryKey());
  userPage_.SetFoundUser(displayName);
  if (!RestoreWindowPosition(GetId(), kPositionName, false)) {
    // Without a stored position the dialog is centred over a visible parent: a parent at left 100
    // and 800 wide puts a dialog 400 wide at 300.
    if (CWindow* parent = FromId(GetParentId()); parent != nullptr && parent->IsVisible()) {
      const SRect outer = parent->GetWindowRect(), own = GetWindowRect();
      const int left = outer.left + (outer.Width() - own.Width()) / 2;
      const int top = outer.top + (outer.Height() - own.Height()) / 2;
      MoveWindow(SRect{left, top, left + own.Width(), top + own.Height()});
    }
  }
  Show(true);
  // ShowPage has done this already, but the placing above may have changed the size since.
  Relayout();
}

bool CAddContactV4Dlg::CloseIfOpen() {
  if (!HasWindow()) return false;
  // Read before OnClose hides the window. A window that is already hidden still goes through
  // OnClose, but the result is then false.
  const bool visible = IsVisible();
  OnClose();
  return visible;
}

void CAddContactV4Dlg::Retranslate() {
  if (!HasWindow()) return;
  TranslateWindow(GetId(), true);
  SetItemText(kUserRadio, UserRadioText());
  userPage_.Retranslate();
  phonePage_.Retranslate();
}

// The result tells the page whether its record was taken, not whether the contact was added; that
// comes with the reply. The record is a copy because the approval text is written into it.
bool CAddContactV4Dlg::AddContact(CContactRecord contact) {
  if (!host_.IsLoggedOn()) {
    ShowMessageBox(GetId(), ::LoadTranslatedString(211, "The client is not logged on"), Engine::GetProductName(), kMbOk);
    return false;
  }
  if (mode_ == 0) {
    // Checks the page's fields, not the record, so that the first bad number can get the focus and
    // the message beside it. Hidden and empty rows are skipped, as the page does when it builds
    // the record.
    for (int id : CAddContactPagePSTN::kNumbers) {
      const QWidget* field = phonePage_.ItemWidget(id);
      const std::string number = phonePage_.GetItemText(id);
      if (field == nullptr || field->isHidden() || number.empty()) continue;
      if (IsValidPhoneNumber(number, host_.CountryKey(), true)) continue;
      if (QWidget* edit = phonePage_.ItemWidget(id)) edit->setFocus();
      phonePage_.ShowInfo(id, ::LoadTranslatedString(756,
                                                     "The phone number is not in the correct format.\r\nPlease use an "
                                                     "international format.\r\n\r\nExample:+49 123-456789"));
      return false;
    }
  }
  // The page must not change while a request is under way; OnAddReply and OnClose enable the
  // radios again. The refusals above return before this and leave them usable.
  EnableRadios(false);
  if (contact.kind == CContactRecord::kKindUser) {
    CApproveContactOutDlg ask(GetId());
    ask.userName = contact.userName;
    ask.displayName = contact.displayName;
    // Cancelled: nothing is sent, and the user may choose again.
    if (ask.DoModal() != kIdOk) {
      EnableRadios(true);
      return true;
    }
    contact.SetApprovalText(ask.RequestMessage());
    // The request id goes into a local that is dropped, so queryId_ stays as it was and closing
    // the dialog does not stop this request.
    uint16_t untracked = 0;
    host_.AddContact(busId_, kAddReply, untracked, contact);
    return true;
  }
  host_.AddContact(busId_, kAddReply, queryId_, contact);
  return true;
}

void CAddContactV4Dlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kAddReply) return;
  std::unique_ptr<M> reply;
  // The message is moved out of the payload; without one the reply stays null and OnAddReply
  // counts it as result 0.
  if (auto* message = Engine::PayloadValue<M>(notification.payload.get())) reply = std::make_unique<M>(std::move(*message));
  OnAddReply(notification.wParam, std::move(reply));
}

void CAddContactV4Dlg::OnAddReply(uint32_t wParam, std::unique_ptr<M> reply) {
  if (!HasWindow()) return;
  const int result = reply != nullptr && reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  // The upper 16 bits carry the request id: 0x00070001 belongs to request 7. It is cleared before
  // CloseIfOpen, or OnClose could try to stop a request that has just been answered.
  if (static_cast<uint16_t>(wParam >> 16) == queryId_) queryId_ = 0;
  // Result 3 alone keeps the dialog open; a missing result counts as 0 and closes it.
  if (result != 3) CloseIfOpen();
  int answer = 0;
  // The result was read above because the reply is moved away here. A target returns no answer of
  // its own, so the page then gets the plain result.
  if (forwardReplies_ && replyTarget_) {
    replyTarget_(wParam, std::move(reply));
    answer = result;
  } else {
    answer = host_.OnContactAdded(wParam, std::move(reply));
  }
  EnableRadios(true);
  userPage_.OnAddResult(answer);
}

// Hides the window instead of destroying it, after going back to the telephone page and stopping a
// request the host still has pending. The position is saved before hiding.
bool CAddContactV4Dlg::OnClose() {
  ShowPage(0);
  phonePage_.HideInfo();
  if (queryId_ != 0 && host_.IsRequestPending(queryId_)) host_.StopRequest(queryId_);
  queryId_ = 0;
  SaveWindowPosition(GetId(), kPositionName, false);
  Show(false);
  EnableRadios(true);
  host_.EndSearchDialog();
  return true;
}

void CAddContactV4Dlg::OnDestroy() {
  if (queryId_ != 0) host_.StopRequest(queryId_);
  SaveWindowPosition(GetId(), kPositionName, false);
  CDialogWindow::OnDestroy();
}

bool CAddContactV4Dlg::OnCommand(int controlId, int code, WindowId from) {
  if ((controlId == kPhoneRadio || controlId == kUserRadio) && code == kNotifyClicked) {
    // A click that arrives while the window is hidden is consumed without changing the page.
    if (IsVisible()) ShowPage(controlId == kUserRadio ? 1 : 0);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

// Enter never ends the dialog; the pages take it first.
bool CAddContactV4Dlg::OnKeyDown(const SKeyEvent& key) {
  if (key.key == kVkReturn) return true;
  return CDialogWindow::OnKeyDown(key);
}

}  // namespace Zorv::Views
