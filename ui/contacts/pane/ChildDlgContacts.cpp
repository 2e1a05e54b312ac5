#include "ui/contacts/pane/ChildDlgContacts.h"

#include "framework/trace/Trace.h"
#include "ui/contacts/list/ContactListFonts.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Contacts {

using namespace Zorv::Ui;

namespace {
constexpr const char* kListElement = "skin/view/view/list";
constexpr const char* kListSkinId = "contactlist";
}  // namespace

bool CSkinListColors::GetColor(const std::string& attribute, ColorRef& color) {
  return GetSkinManager().GetElementColor(kListElement, kListSkinId, attribute, color);
}

CChildDlgContacts::CChildDlgContacts(WindowId parent, const SContactsSources& sources, IContactsPaneHost& host)
    : CSkinDialog(kDialogId, false, parent), host_(host), pane_(list_.Model(), sources, host) {
  CContactListCtrl::RegisterWindowClass();
  SetSkinName("contacts");
}

CChildDlgContacts::~CChildDlgContacts() = default;

bool CChildDlgContacts::OnInitDialog() {
  ZORV_TRACE("CChildDlgContacts::OnInitDialog");
  CSkinDialog::OnInitDialog();
  if (!list_.SubclassItem(kListId, GetId())) {
    ZORV_TRACE("CChildDlgContacts::OnInitDialog - the dialog has no contact list");
    return true;
  }
  Ui::RegisterControlPictures();
  CGdiImage small;
  if (small.LoadFromResource(kSmallIconsPicture, "PNG")) list_.SetSmallImageList(small);
  list_.SetNotifyTarget(GetId(), kListMessages);
  list_.SetKeyFilter([this](const SKeyEvent& key) { return keyHandler_ && keyHandler_(key); });
  list_.LoadSkin(skin_);
  AddSkinControl(kSkinTypeContactList, kListSkinId, &list_);
  list_.MoveWindow(GetClientRect());
  return true;
}

void CChildDlgContacts::LoadSkin(IContactListSkin* skin) {
  skin_ = skin != nullptr ? skin : &skinColors_;
  if (list_.HasWindow()) list_.LoadSkin(skin_);
}

void CChildDlgContacts::OnSize(int cx, int cy) {
  CSkinDialog::OnSize(cx, cy);
  // Until a skin places the list, it fills the pane.
  SkinControlRecord* record = nullptr;
  const bool placed = GetSkinRecord(kListSkinId, record) && record->applied;
  if (!placed && list_.HasWindow()) list_.MoveWindow({0, 0, cx, cy});
}

bool CChildDlgContacts::OnKeyDown(const SKeyEvent& key) {
  // The main window's keys first (tab switching, dialling); the pane never
  // closes on Enter or Escape.
  if (keyHandler_ && keyHandler_(key)) return true;
  if (key.key == kVkReturn || key.key == kVkEscape) return true;
  return CSkinDialog::OnKeyDown(key);
}

intptr_t CChildDlgContacts::OnMessage(SAppMessage& message) {
  if (message.message == kContactListItemStateMessage) {
    if (auto* state = message.Payload<SContactListItemState>(); state != nullptr && state->row != nullptr) {
      pane_.OnItemStateChanged(*state->row, state->state);
    }
    return 0;
  }
  const SOwnerMessage* owner = message.Payload<SOwnerMessage>();
  if (owner == nullptr) return 0;
  switch (owner->slot) {
    case EOwnerSlot::kContactEdited:
    case EOwnerSlot::kGroupEdited:
    case EOwnerSlot::kContactDropped:
    case EOwnerSlot::kGroupDropped:
      ZORV_TRACE("CChildDlgContacts::OnMessage - list message %u", message.message);
      pane_.OnOwnerMessage(*owner);
      break;
    default:
      if (commandHandler_) commandHandler_(*owner);
      break;
  }
  return 0;
}

bool CChildDlgContacts::OnNotify(const SNotify& notify) {
  if (notify.controlId == kListId && notify.code == kNotifyItemDoubleClick) {
    if (doubleClickHandler_) doubleClickHandler_();
    return true;
  }
  return CSkinDialog::OnNotify(notify);
}

void CChildDlgContacts::OnShowWindow(bool shown) {
  // The user typing in the window keeps the keyboard where it is.
  if (shown && list_.HasWindow() && host_.IsOtherWindowInForeground()) list_.SetFocus();
}

void CChildDlgContacts::OnDestroy() {
  ZORV_TRACE("CChildDlgContacts::OnDestroy");
  if (list_.HasWindow()) pane_.ClearList();
}

}  // namespace Zorv::Contacts
