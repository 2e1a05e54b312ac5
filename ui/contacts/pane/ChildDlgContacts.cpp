// The engine's tables name a variable as Qt names a macro: they come first.
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "ui/contacts/pane/ChildDlgContacts.h"

#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/KernelContactRequests.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/StringTable.h"
#include "ui/contacts/list/ContactListFonts.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Contacts {

using namespace Zorv::Ui;

namespace {
constexpr const char* kListElement = "skin/view/view/list";
// The same id names the list in the colour lookup, in AddSkinControl and in GetSkinRecord; if they
// differed, OnSize would not find the record of the list's placement.
constexpr const char* kListSkinId = "contactlist";

SMenu SubMenuOf(const SMenuTemplate* menu, int position) {
  // A missing template or one with too few items gives an empty menu. A negative position is
  // caught as well, since the cast turns it into a huge number.
  if (menu == nullptr || menu->items.size() <= static_cast<size_t>(position)) return {};
  return SMenu{MenuNodesFrom(menu->items[static_cast<size_t>(position)].items, kMenuItemGrayed)};
}

// Appends exactly one entry for each node, separators included, and goes down into popups by
// recursion. AddSuffixes relies on this to find an entry again by its position.
void FillMenu(CMenu& menu, const std::vector<SMenuNode>& items) {
  for (const SMenuNode& item : items) {
    switch (item.kind) {
      case SMenuNode::EKind::kSeparator: menu.AppendSeparator(); break;
      case SMenuNode::EKind::kPopup: {
        FillMenu(menu.AppendPopup(item.text), item.items);
        // A popup has no command id to name it by, so the default is set on Qt's own action, the
        // last one in the menu because it was just appended.
        if (item.isDefault) menu.Qt()->setDefaultAction(menu.Qt()->actions().back());
        break;
      }
      case SMenuNode::EKind::kCommand:
        menu.AppendItem(item.id, item.text, item.grayed ? kMenuItemGrayed : 0);
        if (item.isDefault) menu.SetDefaultItem(item.id);
        break;
    }
  }
}

// The texts that follow a translated item ("Visit Webpage... [page]").
void AddSuffixes(CMenu& menu, const std::vector<SMenuNode>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const int position = static_cast<int>(i);
    if (items[i].kind == SMenuNode::EKind::kPopup) {
      if (CMenu* sub = menu.GetSubMenu(position)) AddSuffixes(*sub, items[i].items);
    } else if (!items[i].suffix.empty()) {
      // The suffix is added to the text the menu shows now, not to the node's text, so a
      // translation made in between is kept.
      menu.SetItemText(position, menu.GetItemText(position) + items[i].suffix);
    }
  }
}
// Hands the list's mouse moves and tooltip questions to the pane.
class CListEvents final : public QObject {
 public:
  explicit CListEvents(CChildDlgContacts& pane) : pane_(pane) {}
  // Mouse moves are passed on with false, so the list still handles them itself; tooltip events
  // end here with true, so Qt does not go on to handle them in its own way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    if (event->type() == QEvent::MouseMove) {
      const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
      pane_.OnListMouseMove(SPoint{p.x(), p.y()});
    } else if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const std::string text = pane_.TooltipTextAt(SPoint{help->pos().x(), help->pos().y()});
      if (text.empty()) {
        // With no text for this spot, a tooltip still open from another spot has to go.
        QToolTip::hideText();
      } else {
        QToolTip::showText(help->globalPos(), QString::fromStdString(text), widget);
      }
      return true;
    }
    return false;
  }

 private:
  CChildDlgContacts& pane_;
};
}  // namespace

bool CSkinListColors::GetColor(const std::string& attribute, ColorRef& color) {
  return GetSkinManager().GetElementColor(kListElement, kListSkinId, attribute, color);
}

CSkinManager* CSkinListColors::ImageSkin() { return &GetSkinManager(); }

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
    // The dialog goes on without a list; the methods that need the list's window ask HasWindow
    // first.
    return true;
  }
  Ui::RegisterControlPictures();
  CGdiImage small;
  if (small.LoadFromResource(kSmallIconsPicture, "PNG")) list_.SetSmallImageList(small);
  list_.SetNotifyTarget(GetId(), kListMessages);
  // The handler is looked up at each key press, so one that is set after this point still works,
  // and with none set the list keeps its keys.
  list_.SetKeyFilter([this](const SKeyEvent& key) { return keyHandler_ && keyHandler_(key); });
  // LoadSkin may have run before the list had a window and then only stored the skin; it is
  // applied here.
  list_.LoadSkin(skin_);
  AddSkinControl(kSkinTypeContactList, kListSkinId, &list_);
  list_.MoveWindow(GetClientRect());
  if (QWidget* widget = WidgetOf(list_.GetId())) {
    listEvents_ = std::make_unique<CListEvents>(*this);
    // Without tracking, Qt sends mouse moves only while a button is held, and hovering would go
    // unnoticed.
    widget->setMouseTracking(true);
    widget->installEventFilter(listEvents_.get());
  }
  return true;
}

// Keeps only the host's address, so the host must live as long as the pane can use it. Until this
// is called, no price is asked for and the tooltips get no country names.
void CChildDlgContacts::SetTooltips(IContactTooltipHost& host, Engine::WindowId busId) {
  tooltipHost_ = &host;
  busId_ = busId;
}

// hover_ compares the row and the parts under the mouse with what it held before and answers with
// what has to be done: hide the old tooltip, ask for a price, or neither.
void CChildDlgContacts::OnListMouseMove(SPoint point) {
  const CContactListModel& list = list_.Model();
  const TItem* row = list.HitTest(SListPoint{point.x, point.y});
  // Off the rows the parts are empty, and Move is still called so that leaving a row is noticed
  // too.
  const SHoverParts parts = row != nullptr ? HoverPartsAt(*row, SListPoint{point.x, point.y}) : SHoverParts{};
  const bool pricesOn = tooltipHost_ != nullptr && tooltipHost_->PricesEnabled();
  const SHoverChange change = hover_.Move(row, parts, pricesOn);
  if (change.tooltipChanged) QToolTip::hideText();
  if (change.requestPrice && tooltipHost_ != nullptr &&
      !tooltipHost_->RequestPrice(busId_, hover_.Number(), hover_.Mode(), priceQuery_)) {
    ZORV_TRACE("CChildDlgContacts::OnListMouseMove - no price asked for %s", hover_.Number().c_str());
  }
}

std::string CChildDlgContacts::TooltipTextAt(SPoint point) {
  if (list_.Input().IsDragging()) return {};
  CContactListModel& list = list_.Model();
  const TItem* row = list.HitTest(SListPoint{point.x, point.y});
  if (row == nullptr) return {};
  STooltipInput input;
  input.rowType = list.GetItemType(row);
  input.parts = HoverPartsAt(*row, SListPoint{point.x, point.y});
  input.reachSummary = list.GetReachSummary(row);
  // The price is whatever hover_ holds at this moment; Receive puts it there when the answer comes
  // and then builds the text again.
  input.priceText = hover_.PriceText();
  input.entryText = list.GetEntryText(row);
  if (tooltipHost_ != nullptr) input.countryName = [this](int32_t country) { return tooltipHost_->CountryName(country); };
  // Declared outside the if below because input keeps a pointer to it until ContactTooltipText has
  // run.
  CContactRecord contact;
  const SContactsSources& sources = pane_.Sources();
  if (row->IsContactKind() && sources.contacts != nullptr &&
      sources.contacts->FindContact(list.GetUserName(row), static_cast<uint32_t>(list.GetKind(row)), contact)) {
    input.contact = &contact;
  }
  return ContactTooltipText(input);
}

void CChildDlgContacts::LoadSkin(IContactListSkin* skin) {
  // A null skin means the pane's own skinColors_, so skin_ is not null once this has been called.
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

void CChildDlgContacts::SetCommands(IContactCommandRequests& requests, IContactCommandsHost& host,
                                    CSpeedDialList* speedDial) {
  // From here on commands_ takes the clicks, double clicks and menu commands, and commandHandler_
  // and doubleClickHandler_ are no longer called. Without it there is no context menu.
  commands_ = std::make_unique<CContactCommands>(list_.Model(), pane_.Sources(), requests, host, speedDial);
}

std::unique_ptr<CMenu> CChildDlgContacts::BuildContextMenu() {
  if (commands_ == nullptr) return nullptr;
  const SMenuTemplate* resource = CResourceSet::Program().FindMenu(ContactMenu::kResource);
  SMenu menu;
  if (!commands_->PrepareMenu(SubMenuOf(resource, ContactMenu::kContactsPosition),
                              SubMenuOf(resource, ContactMenu::kGroupsPosition),
                              SubMenuOf(resource, ContactMenu::kMostUsedGroupPosition), menu) ||
      menu.items.empty()) {
    return nullptr;
  }
  auto popup = std::make_unique<CMenu>();
  FillMenu(*popup, menu.items);
  // The order of these steps matters: the items must exist before they are translated, and the
  // suffixes come last because they are joined to the translated texts.
  TranslateMenu(*popup, GetId(), false);
  AddSuffixes(*popup, menu.items);
  return popup;
}

bool CChildDlgContacts::OnContextMenu(SPoint screenPoint) {
  ZORV_TRACE("CChildDlgContacts::OnContextMenu");
  std::unique_ptr<CMenu> menu = BuildContextMenu();
  // Having no menu to show still counts as handled.
  if (!menu) return true;
  const int command = menu->TrackPopup(screenPoint, kNoWindow);
  // Zero means that nothing was chosen. Code 0 together with kNoWindow is the mark by which
  // OnCommand knows a menu command from a control's message.
  if (command != 0) OnCommand(command, 0, kNoWindow);
  return true;
}

bool CChildDlgContacts::OnCommand(int controlId, int code, WindowId from) {
  // A command that Run does not take falls through to the base dialog.
  if (code == 0 && from == kNoWindow && commands_ != nullptr && commands_->Run(controlId)) return true;
  return CSkinDialog::OnCommand(controlId, code, from);
}

void CChildDlgContacts::Receive(Engine::WindowId, Engine::SNotification notification) {
  // The upper 16 bits of wParam hold the query's id and the lower 16 the kind: 0x00070000 is query
  // 7 with kind 0.
  const auto queryId = static_cast<uint16_t>(notification.wParam >> 16);
  const uint32_t kind = notification.wParam & 0xFFFF;
  auto* answer = Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get());
  if (notification.message == kPriceReply) {
    // A late answer for an older number is dropped.
    if (queryId != priceQuery_ || priceQuery_ == 0 || tooltipHost_ == nullptr) return;
    // Any kind but 0 ends the request without a price, and the id 0 makes sure that later replies
    // to it are dropped.
    if (kind != 0) {
      tooltipHost_->StopRequest(priceQuery_);
      priceQuery_ = 0;
      return;
    }
    // Some other message leaves the request open, so the charge information may still follow under
    // the same id.
    if (answer == nullptr || answer->m_tHeader.messagetype != kChargeInfoResponse) return;
    tooltipHost_->StopRequest(priceQuery_);
    if (answer->m_tResultV1.result != 1) return;
    hover_.SetPriceText(FormatChargeInfo(*answer, [this](int64_t amount) { return tooltipHost_->FormatAmount(amount); }));
    // The tooltip asks again, now with the price.
    if (QWidget* widget = WidgetOf(list_.GetId()); widget != nullptr && QToolTip::isVisible()) {
      const QPoint local = widget->mapFromGlobal(QCursor::pos());
      const std::string text = TooltipTextAt(SPoint{local.x(), local.y()});
      if (!text.empty()) QToolTip::showText(QCursor::pos(), QString::fromStdString(text), widget);
    }
    return;
  }
  // Replies about a new group are matched by commands_, which gets the query's id along with the
  // answer.
  if (notification.message != CKernelContactRequests::kAddGroupReply || commands_ == nullptr) return;
  commands_->OnAddGroupResult(queryId, kind, answer);
}

intptr_t CChildDlgContacts::OnMessage(SAppMessage& message) {
  if (message.message == kContactListItemStateMessage) {
    // This message has a payload type of its own, so it is dealt with before the payload is read
    // as an SOwnerMessage.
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
      // Edits and drops change the contacts themselves and go to pane_, whether or not commands
      // are set.
      pane_.OnOwnerMessage(*owner);
      break;
    default:
      if (commands_ != nullptr) {
        switch (owner->slot) {
          case EOwnerSlot::kSmsIcon: commands_->OnSmsIcon(owner->userName, static_cast<uint32_t>(owner->kind)); break;
          case EOwnerSlot::kChatIcon: commands_->OnChatIcon(owner->userName); break;
          case EOwnerSlot::kNumberText:
          case EOwnerSlot::kCallIcon:
            if (!owner->userName.empty()) {
              // Both slots end in the same call; the flag is true for the call icon and false for
              // the number's text.
              commands_->OnNumberClick(owner->number, owner->slot == EOwnerSlot::kCallIcon);
            }
            break;
          default: break;
        }
      } else if (commandHandler_) {
        commandHandler_(*owner);
      }
      break;
  }
  return 0;
}

bool CChildDlgContacts::OnNotify(const SNotify& notify) {
  if (notify.controlId == kListId && notify.code == kNotifyItemDoubleClick) {
    if (commands_ != nullptr) {
      commands_->OnDoubleClick();
    } else if (doubleClickHandler_) {
      doubleClickHandler_();
    }
    // A double click on the list is used up here even when nobody is set to act on it.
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
  // The rows are cleared while the list still has its window; a dialog that never got a list has
  // nothing to clear.
  if (list_.HasWindow()) pane_.ClearList();
}

}  // namespace Zorv::Contacts
