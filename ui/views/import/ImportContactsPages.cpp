/*
 * Puts the import dialog's pages to work on controls laid out by templates. PrepareStep gives the
 * list and message pages the texts, legend and buttons of the owner's current mode, so the mode
 * has to be settled before it runs. On the list page a click travels from CClickWatch through
 * OnClickList to SetChecked; Qt reports the changed check state as itemChanged, and OnItemChanged
 * then adds the entry to the owner's selection lists or takes it out. While matching is set, that
 * path stops short of the lists. The message page fills in a default text for the user to edit.
 */
#include "ui/views/import/ImportContactsPages.h"

#include <QLabel>
#include <QPainter>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/webconfig/WebConfig.h"
#include "ui/contacts/exchange/ImportRecords.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/StringTable.h"
#include "ui/views/import/ImportContactsDlg.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

// An icon cannot be turned back into its number, so the number is kept beside it under a role of
// its own, for ItemImage and for the grouping in SortList.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;

// The items' images: a user not in the list yet, one already in it, a
// telephone number, a mobile number.
QIcon ImageIcon(int image) {
  // Green stays for kImageUser and for a number that none of the three tests below matches.
  QColor color(0x30, 0x90, 0x30);
  if (image == CImportContactsListDlg::kImageKnownUser) color = QColor(0x90, 0x90, 0x90);
  if (image == CImportContactsListDlg::kImageNumber) color = QColor(0x30, 0x60, 0xb0);
  if (image == CImportContactsListDlg::kImageMobile) color = QColor(0xd0, 0x80, 0x20);
  QPixmap pixmap(16, 16);
  // A new pixmap holds undefined pixels; without the fill, the area around the shape would show
  // them.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  if (image == CImportContactsListDlg::kImageNumber || image == CImportContactsListDlg::kImageMobile) {
    painter.drawRoundedRect(3, 1, 10, 14, 2, 2);
  } else {
    painter.drawEllipse(4, 1, 8, 8);
    painter.drawRoundedRect(2, 9, 12, 7, 3, 3);
  }
  return QIcon(pixmap);
}

// Keeps where the last mouse button went up on the list.
class CClickWatch final : public QObject {
 public:
  explicit CClickWatch(QObject* parent) : QObject(parent) {}
  int x = 0;

 protected:
  // Sees the release before the viewport handles it, so x is up to date when itemClicked goes out,
  // a signal that carries no position. The base returns false, which lets the list go on to handle
  // the click.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// ---- the information page

bool CImportContactsInfoDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  return true;
}

void CImportContactsInfoDlg::PrepareStep() {
  ShowItem(kProgress, false);
  ShowItem(kWait, false);
}

// ---- the list page

bool CImportContactsListDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  if (QTreeWidget* view = View()) {
    view->setColumnCount(1);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setIconSize(QSize(16, 16));
    view->clear();
    // itemChanged also goes out for check states set by code, so SetChecked and OnSelectAll reach
    // OnItemChanged by this route as well as the user's clicks.
    QObject::connect(view, &QTreeWidget::itemChanged, view, [this](QTreeWidgetItem* item, int) {
      if (QTreeWidget* list = View()) OnItemChanged(list->indexOfTopLevelItem(item));
    });
  }
  // A rich text label takes the place, font and parent of the template's plain control, which is
  // then hidden. Without that control header_ stays null, and SetHeader tests for it.
  if (QWidget* plain = ItemWidget(kHeader); plain != nullptr && plain->parentWidget() != nullptr) {
    header_ = new QLabel(plain->parentWidget());
    header_->setTextFormat(Qt::RichText);
    header_->setWordWrap(true);
    header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header_->setFont(plain->font());
    header_->setGeometry(plain->geometry());
    header_->show();
    plain->hide();
  }
  for (int i = 0; i < 6; ++i) {
    QWidget* plain = ItemWidget(kLegendIcons[i]);
    if (plain == nullptr || plain->parentWidget() == nullptr) continue;
    legend_[i] = new QLabel(plain->parentWidget());
    legend_[i]->setGeometry(plain->geometry());
    // isVisibleTo tells whether the control would show once its parent does; isVisible would say
    // no for as long as the dialog is not on screen. It has to be asked before the control is
    // hidden.
    legend_[i]->setVisible(plain->isVisibleTo(plain->parentWidget()));
    plain->hide();
  }
  // The check box, the icon and the text of an item are told apart by
  // where the click falls (the list has toggled a check box hit by then).
  if (QTreeWidget* view = View()) {
    // The viewport is the watch's parent and deletes it, so the pointer held by the lambda below
    // does not outlive the list's clicks.
    auto* watch = new CClickWatch(view->viewport());
    view->viewport()->installEventFilter(watch);
    QObject::connect(view, &QTreeWidget::itemClicked, view, [this, watch](QTreeWidgetItem* item, int) {
      QTreeWidget* list = View();
      if (list == nullptr) return;
      // Both values are in viewport coordinates, so the difference stays right when the list is
      // scrolled sideways: a release at 30 on an item starting at -10 gives 40, which is on the
      // text.
      OnClickList(list->indexOfTopLevelItem(item), watch->x - list->visualItemRect(item).left());
    });
  }
  TranslateWindow(GetId(), true);
  return true;
}

QTreeWidget* CImportContactsListDlg::View() const { return qobject_cast<QTreeWidget*>(ItemWidget(kList)); }

// Takes any row, also the -1 that indexOfTopLevelItem gives for an unknown item, and answers null
// outside the list. The accessors below rely on it for their own range check.
QTreeWidgetItem* CImportContactsListDlg::Item(int row) const {
  QTreeWidget* view = View();
  return view == nullptr || row < 0 || row >= view->topLevelItemCount() ? nullptr : view->topLevelItem(row);
}

void CImportContactsListDlg::SetHeader(const std::string& html) {
  std::string text = html;
  // The search may go on from the same place because the inserted "<br>" holds no line break
  // itself: "a\r\nb" becomes "a<br>b". Rich text would show a bare line break as a space.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, "<br>");
  if (header_ != nullptr) header_->setText(QString::fromStdString(text));
}

// The place in the list is the legend row. Rows past its end are cleared too, so a mode with one
// image, such as SmsContacts, leaves no picture of an earlier mode in rows 1 to 5.
void CImportContactsListDlg::SetLegend(const std::initializer_list<int>& images) {
  int i = 0;
  for (const int image : images) {
    if (i < 6 && legend_[i] != nullptr) {
      if (image < 0) {
        legend_[i]->clear();
      } else {
        legend_[i]->setPixmap(ImageIcon(image).pixmap(12, 12));
      }
    }
    ++i;
  }
  for (; i < 6; ++i) {
    if (legend_[i] != nullptr) legend_[i]->clear();
  }
}

// The row has to be 0 to 5: it indexes both arrays without a check.
void CImportContactsListDlg::ShowLegendRow(int row, bool show) {
  if (legend_[row] != nullptr) legend_[row]->setVisible(show);
  ShowItem(kLegendTexts[row], show);
}

void CImportContactsListDlg::PrepareStep() {
  const std::string product = Engine::GetProductName();
  // Blanks and disables the legend texts but leaves them visible; hiding is ShowLegendRow's part.
  // The ids are the values of kLegendTexts: 1396 and 1397 are rows 0 and 1, 1395 and 1398 rows 2
  // and 3, 1401 and 1403 rows 4 and 5.
  const auto clear = [this](std::initializer_list<int> texts) {
    for (const int id : texts) {
      SetItemText(id, "");
      EnableItem(id, false);
    }
  };
  const EImportMode mode = owner_.Mode();
  const bool directCall = mode == EImportMode::DirectCallContacts;
  // The direct-call picker's two rows stand where the first two stand.
  ShowLegendRow(0, !directCall);
  ShowLegendRow(1, !directCall);
  ShowLegendRow(4, directCall);
  ShowLegendRow(5, directCall);
  switch (mode) {
    case EImportMode::IncomingContacts:
      SetItemText(1396, ::FormatTranslatedString(562, "Contacts already using %s (click info icon to view profile).",
                                                 product.c_str()));
      SetItemText(1397, ::FormatTranslatedString(563, "Contacts not using %s.", product.c_str()));
      clear({1401, 1395, 1398, 1403});
      SetLegend({kImageUser, kImageNumber});
      EnableItem(kSelectAll, true);
      EnableItem(kDeselectAll, true);
      break;
    case EImportMode::ImportOutlook:
      SetHeader(::FormatTranslatedString(
          584, "<b>%s receiving the following contacts from %s, you can add when import is ready.</b>",
          product.c_str(), "Outlook"));
      SetLegend({kImageUser, kImageKnownUser, kImageNumber});
      SetItemText(1396, ::FormatTranslatedString(562, "Contacts already using %s (click info icon to view profile).",
                                                 product.c_str()));
      // The number's picture stands in row 2 here, so row 3's text moves up to it, and this must
      // come before clear blanks 1398. When the step is prepared again 1398 is already empty; the
      // test then keeps the text moved earlier.
      if (const std::string own = GetItemText(1398); !own.empty()) SetItemText(1395, own);
      clear({1401, 1398, 1403});
      break;
    case EImportMode::SmsContacts:
      SetHeader(::LoadTranslatedString(688, "<b>Select contacts you want send the sms to.</b>"));
      SetItemText(1396, ::LoadTranslatedString(689, "Your contact mobile phone numbers..."));
      EnableItem(1396, true);
      clear({1401, 1397, 1395, 1398, 1403});
      SetLegend({kImageMobile});
      EnableItem(kSeparator, true);
      ShowItem(kSeparator, true);
      EnableItem(kSelectAll, true);
      EnableItem(kDeselectAll, true);
      ShowItem(kAddMobile, true);
      break;
    case EImportMode::DirectCallContacts:
      SetHeader(::LoadTranslatedString(765, "<b>Select contact you want to use for Phone-to-phone.</b>"));
      clear({1396, 1397, 1395, 1398});
      SetItemText(1401, ::LoadTranslatedString(764, "Contacts you can use for Phone-to-phone."));
      EnableItem(1401, true);
      SetItemText(1403, ::LoadTranslatedString(763, "Mobile contacts you can use for Phone-to-phone."));
      EnableItem(1403, true);
      SetLegend({-1, -1, -1, -1, kImageNumber, kImageMobile});
      EnableItem(kSeparator, false);
      ShowItem(kSeparator, false);
      for (const int id : {kSelectAll, kDeselectAll, kPause, kAddMobile}) ShowItem(id, false);
      break;
    default:
      SetHeader("");
      SetLegend({});
      break;
  }
}

int CImportContactsListDlg::ItemCount() const {
  QTreeWidget* view = View();
  return view == nullptr ? 0 : view->topLevelItemCount();
}

// A new item pushes the rows below it down by one, so row numbers kept from before an insert no
// longer fit. Items inserted one after another stand in reverse order until SortList runs.
void CImportContactsListDlg::InsertItem(const std::string& text, int image, bool checked, uintptr_t data) {
  QTreeWidget* view = View();
  if (view == nullptr) return;
  auto* item = new QTreeWidgetItem;
  // The item is filled before it joins the list, so no itemChanged goes out for it. An item
  // inserted as checked is therefore not entered in the owner's selection lists from here.
  item->setText(0, QString::fromStdString(text));
  item->setIcon(0, ImageIcon(image));
  item->setData(0, kImageRole, image);
  item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  view->insertTopLevelItem(0, item);
}

std::string CImportContactsListDlg::ItemText(int row) const {
  QTreeWidgetItem* item = Item(row);
  return item == nullptr ? std::string() : item->text(0).toStdString();
}

uintptr_t CImportContactsListDlg::ItemData(int row) const {
  QTreeWidgetItem* item = Item(row);
  return item == nullptr ? 0 : static_cast<uintptr_t>(item->data(0, kDataRole).toULongLong());
}

// -1 for a missing row is none of the kImage values, so it cannot be taken for a real image.
int CImportContactsListDlg::ItemImage(int row) const {
  QTreeWidgetItem* item = Item(row);
  return item == nullptr ? -1 : item->data(0, kImageRole).toInt();
}

bool CImportContactsListDlg::IsChecked(int row) const {
  QTreeWidgetItem* item = Item(row);
  return item != nullptr && item->checkState(0) == Qt::Checked;
}

// A state that really changes goes through itemChanged to OnItemChanged. Setting the state a row
// already has sends no signal, so a row checked twice is not entered twice.
void CImportContactsListDlg::SetChecked(int row, bool checked) {
  if (QTreeWidgetItem* item = Item(row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// takeTopLevelItem hands the item over to the caller, hence the delete. No check change is
// reported, so the owner's selection lists keep an entry for a checked row that is deleted.
void CImportContactsListDlg::DeleteItem(int row) {
  QTreeWidget* view = View();
  if (view != nullptr && row >= 0 && row < view->topLevelItemCount()) delete view->takeTopLevelItem(row);
}

int CImportContactsListDlg::FindItem(const std::string& text) const {
  for (int row = 0; row < ItemCount(); ++row) {
    if (ItemText(row) == text) return row;
  }
  return -1;
}

void CImportContactsListDlg::DeleteAllItems() {
  if (QTreeWidget* view = View()) view->clear();
}

// Takes the items out and puts the same ones back, so check states and data survive and no
// itemChanged goes out. Row numbers from before the call are void.
void CImportContactsListDlg::SortList(bool group) {
  QTreeWidget* view = View();
  if (view == nullptr) return;
  QList<QTreeWidgetItem*> items;
  while (view->topLevelItemCount() > 0) items.append(view->takeTopLevelItem(0));
  std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  // The second sort is stable and so keeps the text order within each image. "bob" (5), "Al" (5)
  // and "Cy" (0) first become Al, bob, Cy and then Cy, Al, bob.
  if (group) {
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      return a->data(0, kImageRole).toInt() < b->data(0, kImageRole).toInt();
    });
  }
  view->addTopLevelItems(items);
}

void CImportContactsListDlg::EnableList(bool enable) { EnableItem(kList, enable); }

void CImportContactsListDlg::SetProgressRange(int count) {
  SetRangeOf(GetItem(kProgress), 0, count);
  SetPosOf(GetItem(kProgress), 0);
}

void CImportContactsListDlg::StepProgress() { SetPosOf(GetItem(kProgress), GetPosOf(GetItem(kProgress)) + 1); }

// Counts the rows whether checked or not. Inserting and deleting do not refresh the text, so this
// has to be called after them.
void CImportContactsListDlg::UpdateCount() {
  SetItemText(kCount, ::FormatTranslatedString(653, "%d Contact(s) listed", ItemCount()));
}

bool CImportContactsListDlg::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    case kSelectAll:
    case kDeselectAll:
      OnSelectAll(controlId == kSelectAll);
      return true;
    case kPause:
      OnPauseResume();
      return true;
    case kAddMobile:
      OnAddMobileContact();
      return true;
    default:
      return CDialogWindow::OnCommand(controlId, code, from);
  }
}

void CImportContactsListDlg::OnSelectAll(bool check) {
  for (int row = 0; row < ItemCount(); ++row) SetChecked(row, check);
}

// The first press only sets the flag and the label; it does not itself halt a request under way.
// The second press resumes: it locks the list, the select buttons and the owner's Next and Back,
// and only then asks for the next search.
void CImportContactsListDlg::OnPauseResume() {
  if (!paused) {
    paused = true;
    SetItemText(kPause, ::LoadTranslatedString(592, "Resume..."));
    return;
  }
  paused = false;
  SetItemText(kPause, ::LoadTranslatedString(593, "Pause..."));
  EnableList(false);
  // Has to be set before SearchNext, so that check changes made during the matching do not alter
  // the selection lists.
  matching = true;
  ShowItem(kMatching, true);
  ShowItem(kProgress, true);
  EnableItem(kSelectAll, false);
  EnableItem(kDeselectAll, false);
  owner_.EnableItem(CImportContactsDlg::kNext, false);
  owner_.EnableItem(CImportContactsDlg::kBack, false);
  owner_.SearchNext();
}

void CImportContactsListDlg::OnItemChanged(int row) {
  const EImportMode mode = owner_.Mode();
  if (mode != EImportMode::ImportOutlook && mode != EImportMode::SmsContacts &&
      mode != EImportMode::DirectCallContacts) {
    return;
  }
  // Comes before the matching test, so the profile window closes on a check change even while
  // matching.
  owner_.CloseProfileWindowOfOwner();
  if (row < 0 || matching) return;
  const std::string text = ItemText(row);
  const std::string key = Contacts::ImportEntryAddress(text);
  // Takes out the first equal entry only and does nothing when there is none, so it can be tried
  // on a list that never held the value.
  auto remove = [](std::vector<std::string>& list, const std::string& value) {
    const auto at = std::find(list.begin(), list.end(), value);
    if (at != list.end()) list.erase(at);
  };
  // Which list the entry went into when it was checked is not recorded, so all five are tried.
  // Each is given the form it stores: the whole text for phoneEntries and smsNumbers, the key for
  // the others.
  if (!IsChecked(row)) {
    remove(owner_.recipients, key);
    remove(owner_.foundUsers, key);
    remove(owner_.phoneEntries, text);
    remove(owner_.smsNumbers, text);
    // A number listed without a name is its own key.
    remove(owner_.directCallNumbers, key.empty() ? text : key);
    return;
  }
  if (mode == EImportMode::SmsContacts) {
    owner_.smsNumbers.push_back(text);
    return;
  }
  if (mode == EImportMode::DirectCallContacts) {
    owner_.directCallNumbers.push_back(key.empty() ? text : key);
    return;
  }
  // The table decides the list: a record with the key as its email address makes the entry a found
  // user, one with the key as its first number a phone entry. With no such record the key ends up
  // in recipients.
  for (int index = 0; index < owner_.GetTableCount(); ++index) {
    CContactRecord record;
    if (!owner_.GetTableRecordAt(index, record)) break;
    if (record.emailAddress == key) {
      owner_.foundUsers.push_back(key);
      return;
    }
    if (record.numbers[0] == key) {
      owner_.phoneEntries.push_back(text);
      return;
    }
  }
  owner_.recipients.push_back(key);
}

void CImportContactsListDlg::OnClickList(int row, int x) {
  const EImportMode mode = owner_.Mode();
  // With the limits 20 and 39, x = 20 is still the check box, 21 to 39 the icon and 40 the text.
  const bool onIcon = x > kCheckBoxEnd && x <= kIconEnd;
  if (mode == EImportMode::IncomingContacts) {
    owner_.CloseProfileWindowOfOwner();
    CContactRecord record;
    if (row >= 0 && onIcon && owner_.FindTableRecordByData(ItemData(row), record)) owner_.ShowProfileOfOwner(record);
    return;
  }
  if (mode != EImportMode::ImportOutlook && mode != EImportMode::SmsContacts &&
      mode != EImportMode::DirectCallContacts) {
    return;
  }
  owner_.CloseProfileWindowOfOwner();
  if (row < 0) return;
  // The icon of an item the contact table backs shows the person it was
  // found for (the pickers keep no table: there the icon counts as the text).
  CContactRecord record;
  if (onIcon && owner_.GetTableRecordAt(row, record)) {
    const std::string key = Contacts::ImportEntryAddress(ItemText(row));
    // The row only told that the table reaches that far. The record is looked up by address, since
    // sorting and inserting at the top move rows away from the table's order.
    for (int index = 0; owner_.GetTableRecordAt(index, record); ++index) {
      if (record.emailAddress != key) continue;
      owner_.ShowProfileOfOwner(record);
      break;
    }
    return;
  }
  // The direct-call picker allows one choice. With a single item there is nothing to choose
  // between, so a click on its text turns it on and off as in the other modes.
  const bool single = mode == EImportMode::DirectCallContacts && ItemCount() > 1;
  if (x > kCheckBoxEnd) {
    if (single) {
      // The others are unchecked first, which takes their numbers out of directCallNumbers. With
      // row 0 checked, a click on row 2's text removes row 0's number and then adds row 2's,
      // leaving just the one.
      for (int other = 0; other < ItemCount(); ++other) {
        if (other != row) SetChecked(other, false);
      }
      SetChecked(row, true);
    } else {
      SetChecked(row, !IsChecked(row));
    }
  } else if (single) {
    OnSelectAll(false);
  }
}

void CImportContactsListDlg::OnAddMobileContact() { owner_.AddMobileContact(); }

// ---- the message page

bool CImportContactsMessageDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  ShowItem(kUsed, false);
  return true;
}

namespace {

const char* const kInvitationText =
    "Hi,\r\n\r\nCheck out this new way to call for free: [website]\r\nIf you download this program, you will save a "
    "lot on your international calls plus you can call me for free on my [label] username: [username].\r\n\r\n"
    "Regards,\r\n[displayname].";

// Goes on after the inserted text, so a value that contains the placeholder is not expanded again
// and the loop ends. The text looked for must not be empty, as it would be found without end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

void CImportContactsMessageDlg::ReplacePlaceholders(std::string& text) const {
  const CContactRecord own = owner_.OwnerProfile();
  ReplaceAll(text, "[website]", Engine::GetWwwBaseUrl());
  ReplaceAll(text, "[label]", Engine::GetProductName());
  ReplaceAll(text, "[username]", own.userName);
  ReplaceAll(text, "[displayname]", FormatContactDisplayName(own, "FMLC"));
}

void CImportContactsMessageDlg::PrepareStep() {
  const EImportMode mode = owner_.Mode();
  if (mode == EImportMode::IncomingContacts) {
    SetItemText(kMessage, ::LoadTranslatedString(548, "Please allow me to see when you are online."));
    // Set by property name, so the code need not know which edit class the control is.
    if (auto* edit = ItemWidget(kMessage)) edit->setProperty("readOnly", false);
    ShowItem(kSend, false);
    ShowItem(kLowerNote, false);
    limit_ = 255;
  } else if (mode == EImportMode::TellAFriend || mode == EImportMode::EmailCall) {
    std::string text;
    // A text from the web configuration wins over the built-in invitation. Either may hold
    // placeholders, so they are replaced after the choice and before the text is shown.
    if (!CWebConfig::GetInstance().GetTellAFriendText(text)) text = ::LoadTranslatedString(363, kInvitationText);
    ReplacePlaceholders(text);
    SetItemText(kMessage, text);
    CheckButton(kSend, true);
    if (QWidget* note = ItemWidget(kUpperNote)) {
      QFont bold = note->font();
      bold.setBold(true);
      note->setFont(bold);
    }
    SetItemText(kLowerNote,
                ::LoadTranslatedString(561,
                                       "The email address could not be found in our database because the owner is "
                                       "not using voip. Please inform the user about this wonderful service by "
                                       "sending a personal message."));
    limit_ = 450;
  } else {
    SetItemText(kUpperNote, "");
    SetItemText(kLowerNote, "");
  }
}

void CImportContactsMessageDlg::OnSetFocusMessage() {
  const std::string text = GetItemText(kMessage);
  // The request text is compared whole: with one letter added it no longer counts as the default.
  if (text == ::LoadTranslatedString(548, "Please allow me to see when you are online.") ||
      text.find(::LoadTranslatedString(363, kInvitationText)) != std::string::npos) {
    SetItemText(kMessage, "");
  }
  // The text is read again because it may just have been cleared; a cleared request then shows 0
  // of 255.
  SetItemText(kUsed, ::FormatTranslatedString(569, "%d of %d characters used",
                                              static_cast<int>(GetItemText(kMessage).size()), static_cast<int>(limit_)));
}

bool CImportContactsMessageDlg::OnCommand(int controlId, int code, WindowId from) {
  return CDialogWindow::OnCommand(controlId, code, from);
}

}  // namespace Zorv::Views
