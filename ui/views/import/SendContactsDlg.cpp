/*
 * Keeps two list widgets, the contacts on offer and the chosen ones, and passes the user names
 * behind the chosen entries to sender_. Entries move between the lists, and each move or edit of
 * the recipients decides anew whether Send is enabled. Pressing Send only starts the sessions.
 * Contacts go out later, when a session's report arrives through Receive and OnSessionMessage, and
 * then on kSendTimer until the sender's queue is empty. Closing merely hides the window, so Show
 * rebuilds both lists every time.
 */
#include "ui/views/import/SendContactsDlg.h"

#include <QListWidget>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "p2p/session/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

// The user name is stored beside the entry's text, so that ChosenNames need not take it out of a
// text such as "Bob (bob77)".
constexpr int kNameRole = Qt::UserRole + 1;

}  // namespace

CSendContactsDlg::CSendContactsDlg(ISendContactsHost& host, Contacts::IContactSessions& sessions, WindowId parent)
    : CCaptionDialog(kTemplate, parent), host_(host), sender_(sessions) {}

// The timer still runs if the dialog goes while contacts are queued, because otherwise only
// OnTimer stops it.
CSendContactsDlg::~CSendContactsDlg() { KillTimer(kSendTimer); }

// A display name wins, as in "Bob (bob77)". Without one, the name is built from the name parts and
// the company, and a contact with none of these shows its user name alone.
std::string CSendContactsDlg::EntryText(const CContactRecord& contact) {
  if (!contact.displayName.empty()) return contact.displayName + " (" + contact.userName + ")";
  if (contact.firstName.empty() && contact.middleName.empty() && contact.lastName.empty() && contact.company.empty()) {
    return contact.userName;
  }
  const std::string name = FormatContactDisplayName(contact, "FMLC");
  // A built name equal to the user name is shown once, not as "carl (carl)".
  return name != contact.userName ? name + " (" + contact.userName + ")" : name;
}

bool CSendContactsDlg::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  SetDialogIcons(GetId());
  TranslateWindow(GetId(), true);
  for (int id : {kAll, kChosen}) {
    if (QListWidget* list = List(id)) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  FillLists();
  return true;
}

void CSendContactsDlg::Show(const std::string& recipients) {
  if (!HasWindow() && !Create()) return;
  // The recipients are set before the lists are filled: an edit change raised here may still find
  // the last chosen entries and enable Send, which FillLists then disables.
  SetItemText(kRecipients, recipients);
  FillLists();
  if (!recipients.empty()) {
    // Selects the whole text, so that typing replaces the suggested recipients.
    if (CEditControl edit(GetItem(kRecipients)); edit.IsValid()) edit.SetSel(0, -1);
  }
  // Qualified because this class's own Show hides the base's function of that name.
  CWindow::Show(true);
}

void CSendContactsDlg::Retranslate() {
  if (HasWindow()) TranslateWindow(GetId(), true);
}

// Null when the control is missing or is no list widget, so callers test the result.
QListWidget* CSendContactsDlg::List(int id) const { return qobject_cast<QListWidget*>(ItemWidget(id)); }

void CSendContactsDlg::FillLists() {
  QListWidget* all = List(kAll);
  QListWidget* chosen = List(kChosen);
  if (all == nullptr || chosen == nullptr) return;
  // Clearing also deletes the items, so no item pointer may be kept across a refill.
  all->clear();
  chosen->clear();
  if (QWidget* edit = ItemWidget(kRecipients)) edit->setFocus();
  EnableItem(kSend, false);
  for (const CContactRecord& contact : host_.AllContacts()) {
    auto* item = new QListWidgetItem(QString::fromStdString(EntryText(contact)));
    item->setData(kNameRole, QString::fromStdString(contact.userName));
    all->addItem(item);
  }
}

std::vector<std::string> CSendContactsDlg::AllEntries() const {
  std::vector<std::string> texts;
  if (QListWidget* list = List(kAll)) {
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
  }
  return texts;
}

std::vector<std::string> CSendContactsDlg::ChosenEntries() const {
  std::vector<std::string> texts;
  if (QListWidget* list = List(kChosen)) {
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
  }
  return texts;
}

std::vector<std::string> CSendContactsDlg::ChosenNames() const {
  std::vector<std::string> names;
  if (QListWidget* list = List(kChosen)) {
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->data(kNameRole).toString().toStdString());
  }
  return names;
}

// Replaces the selection: entries not named in texts are deselected, and entries with equal texts
// are selected together.
void CSendContactsDlg::Select(int listId, const std::vector<std::string>& texts) {
  QListWidget* list = List(listId);
  if (list == nullptr) return;
  for (int i = 0; i < list->count(); ++i) {
    const std::string text = list->item(i)->text().toStdString();
    list->item(i)->setSelected(std::find(texts.begin(), texts.end(), text) != texts.end());
  }
}

void CSendContactsDlg::Move(int from, int to) {
  QListWidget* source = List(from);
  QListWidget* target = List(to);
  if (source == nullptr || target == nullptr) return;
  // Runs from the bottom up, because taking a row shifts only the rows below it. Taking row 1 of 4
  // moves rows 2 and 3, which were already visited.
  for (int i = source->count() - 1; i >= 0; --i) {
    if (!source->item(i)->isSelected()) continue;
    // takeItem gives up the source's ownership of the item, and addItem hands it to the target.
    QListWidgetItem* item = source->takeItem(i);
    item->setSelected(false);
    target->addItem(item);
  }
  UpdateSend();
}

void CSendContactsDlg::UpdateSend() {
  QListWidget* chosen = List(kChosen);
  // Only tests that the recipients' text is not empty; it is split into names when Send is
  // pressed.
  EnableItem(kSend, chosen != nullptr && chosen->count() > 0 && !GetItemText(kRecipients).empty());
}

bool CSendContactsDlg::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    case kAdd:
      OnAdd();
      return true;
    case kRemove:
      OnRemove();
      return true;
    case kSend:
      OnSend();
      return true;
    case kAll:
    case kChosen:
      if (code == kNotifyListDoubleClick) Move(controlId, controlId == kAll ? kChosen : kAll);
      return true;
    case kRecipients:
      if (code == kNotifyEditChange) UpdateSend();
      return true;
    default:
      return CCaptionDialog::OnCommand(controlId, code, from);
  }
}

void CSendContactsDlg::OnSend() {
  if (!host_.IsLoggedOn()) {
    ShowMessageBox(GetId(), ::LoadTranslatedString(211, "The client is not logged on"), Engine::GetProductName(), kMbOk);
    return;
  }
  // Starts the sessions and sends no contact yet; the names are read from the list at this moment.
  sender_.Start(Contacts::CContactSender::ParseRecipients(GetItemText(kRecipients)), ChosenNames());
}

void CSendContactsDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kSessionMessage) return;
  const auto* record = Engine::PayloadValue<SP2PSessionNotification>(notification.payload.get());
  if (record == nullptr) return;
  // The message pointer is only lent by the payload, which the notification holds until this call
  // returns.
  OnSessionMessage(notification.wParam, record->slotId, record->message.get());
}

void CSendContactsDlg::OnSessionMessage(uint32_t code, int slot, const CVoipSignalingMessageV2* message) {
  const Contacts::CContactSender::SNotice notice = sender_.OnSessionEvent(code, slot, message);
  if (sender_.ConnectedLast()) {
    // The first contact at once, the others on the timer.
    sender_.SendNext();
    // With nothing left after the first contact, no timer is started.
    if (sender_.HasQueued()) SetTimer(kSendTimer, Contacts::CContactSender::kSpacingMs);
    CWindow::Show(false);
  }
  if (!notice.text.empty()) {
    // A warning takes precedence. The error icon needs code 6 and a message whose result is not
    // 13, and the null test must stand before that result is read.
    ShowMessageBox(GetId(), notice.text, Engine::GetProductName(),
                   kMbOk | (notice.warning ? kMbIconWarning : (code == 6 && message != nullptr &&
                                                                        message->m_tResultV1.result != 13
                                                                    ? kMbIconError
                                                                    : 0u)));
  }
}

void CSendContactsDlg::OnTimer(uint32_t timerId) {
  if (timerId != kSendTimer) return;
  // One contact for each tick, and the timer stops itself once the queue is empty.
  sender_.SendNext();
  if (!sender_.HasQueued()) KillTimer(kSendTimer);
}

}  // namespace Zorv::Views
