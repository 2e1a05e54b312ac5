/*
 * Shows the users a search found as a sortable list, or a message in its place, and passes the
 * user's choice of a row on to the host. The records live in rows_, and the list control only
 * mirrors their texts: list row n must be record n of rows_, since each action looks the selected
 * row number up there. Adding, clearing and sorting therefore change both. Buttons, double-clicks
 * and the context menu end in the same few handlers, which read the selection and call host_. The
 * columns are created in OnInitDialog, before rows can be filled in.
 */
#include "ui/views/search/SearchResultsDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;

namespace {

struct SColumn {
  uint32_t text;
  const char* english;
  int width;
};
// The position in this table is the column number that rows_ uses for its texts and for sorting,
// so reordering entries here alone would put headings over the wrong data.
constexpr SColumn kColumns[CSearchResultsModel::kColumns] = {
    {272, "Username", 150}, {273, "Displayname", 150}, {274, "Country", 75}, {276, "City", 75},
    {463, "Language", 75}};

}  // namespace

// Lays a rich-text label over a plain control, taking its parent, font, place and text. The plain
// control stays, hidden, and still serves as the source of the geometry. Null if the control or
// its parent is missing, so callers check the result.
QLabel* CSearchResultsDlg::RichLabel(CDialogWindow& dialog, int controlId) {
  QWidget* plain = dialog.ItemWidget(controlId);
  if (plain == nullptr || plain->parentWidget() == nullptr) return nullptr;
  auto* label = new QLabel(plain->parentWidget());  // the dialog's widget owns it
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(plain->font());
  label->setGeometry(plain->geometry());
  label->setText(plain->property("text").toString());
  label->show();
  plain->hide();
  return label;
}

bool CSearchResultsDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  resizer_.Init(GetId());
  for (int id : {kViewProfile, kAddSelected, kMessage}) resizer_.SetAnchor(id, 3, 3);
  for (int id : {kFrame, kList}) resizer_.SetAnchor(id, 6, 6);
  resizer_.SetAnchor(kCount, 3, 5);
  CListCtrl list(GetItem(kList));
  for (int column = 0; column < CSearchResultsModel::kColumns; ++column) {
    list.InsertColumn(column, ::LoadTranslatedString(kColumns[column].text, kColumns[column].english),
                      kColumns[column].width);
  }
  // The control must not reorder rows by itself, or its row numbers would no longer match rows_.
  list.SetAutoSort(false);
  message_ = RichLabel(*this, kMessage);
  if (message_ != nullptr) message_->hide();
  // -1 means that no column has been sorted yet. The columns must exist by now, because sorting
  // refills the list and marks the header.
  if (rows_.SortColumn() == -1) SortByColumn(0);
  return true;
}

void CSearchResultsDlg::OnSize(int, int) {
  resizer_.Layout();
  // The resizer moves only the hidden plain control, so the label copies its geometry after the
  // layout.
  if (message_ != nullptr) {
    if (QWidget* plain = ItemWidget(kMessage)) message_->setGeometry(plain->geometry());
  }
}

void CSearchResultsDlg::ShowResults(bool show) {
  if (show) {
    Show(true);
    Enable(true);
  }
  ShowItem(kList, show);
  EnableItem(kList, show);
  ShowItem(kCount, show);
  ShowItem(kFrame, show);
  ShowItem(kViewProfile, show);
  ShowItem(kAddSelected, show);
  // Both buttons start disabled; OnItemChanged enables them once a row is selected.
  EnableItem(kViewProfile, false);
  EnableItem(kAddSelected, false);
  if (message_ != nullptr) message_->hide();
}

// The text is taken as markup, so callers must escape what a user typed: "zz<b>" has to arrive as
// "zz&lt;b&gt;". The plain control gets it too, as MessageText reads it back from there.
void CSearchResultsDlg::ShowMessage(const std::string& html) {
  Show(true);
  for (int id : {kList, kCount, kFrame, kViewProfile, kAddSelected}) ShowItem(id, false);
  SetItemText(kMessage, html);
  if (message_ != nullptr) {
    message_->setText(QString::fromStdString(html));
    message_->show();
  }
}

std::string CSearchResultsDlg::MessageText() const {
  return message_ != nullptr && message_->isVisible() ? GetItemText(kMessage) : std::string();
}

void CSearchResultsDlg::AddResult(std::unique_ptr<CContactRecord> contact) {
  // rows_ takes ownership and answers the row the record went to; the list inserts at that same
  // row to stay in step.
  const int at = rows_.Add(std::move(contact));
  CListCtrl list(GetItem(kList));
  const int row = list.InsertItem(at, rows_.Text(at, 0));
  for (int column = 1; column < CSearchResultsModel::kColumns; ++column) {
    list.SetItemText(row, column, rows_.Text(at, column));
  }
  SetItemText(kCount, ::FormatTranslatedString(449, "%d users found", rows_.Count()));
}

void CSearchResultsDlg::ClearResults() {
  CListCtrl(GetItem(kList)).DeleteAllItems();
  rows_.Clear();
}

int CSearchResultsDlg::SelectedRow() const { return CListCtrl(GetItem(kList)).GetNextSelected(); }

void CSearchResultsDlg::FillList() {
  CListCtrl list(GetItem(kList));
  list.DeleteAllItems();
  for (int row = 0; row < rows_.Count(); ++row) {
    const int at = list.InsertItem(row, rows_.Text(row, 0));
    for (int column = 1; column < CSearchResultsModel::kColumns; ++column) {
      list.SetItemText(at, column, rows_.Text(row, column));
    }
  }
}

void CSearchResultsDlg::SortByColumn(int column) {
  // The selected user stays selected.
  const int selected = SelectedRow();
  // Remembers the record by address, as its row number changes. With anna, cleo, dirk listed and
  // dirk selected, reversing the order moves him from row 2 to row 0, where the loop below finds
  // him. This relies on sorting not moving the records in memory.
  const CContactRecord* chosen = selected >= 0 && selected < rows_.Count() ? &rows_.Contact(selected) : nullptr;
  rows_.SortByColumn(column);
  FillList();
  if (chosen != nullptr) {
    for (int row = 0; row < rows_.Count(); ++row) {
      if (&rows_.Contact(row) == chosen) CListCtrl(GetItem(kList)).SetSelected(row, true);
    }
  }
  MarkHeader();
}

void CSearchResultsDlg::MarkHeader() {
  // Only the sorted column shows its arrow.
  auto* view = qobject_cast<QTreeWidget*>(ItemWidget(kList));
  if (view == nullptr) return;
  view->header()->setSortIndicatorShown(true);
  view->header()->setSortIndicator(rows_.SortColumn(), rows_.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool CSearchResultsDlg::OnNotify(const SNotify& notify) {
  if (notify.controlId != kList) return false;
  switch (notify.code) {
    case kNotifyHeaderClick:
      SortByColumn(notify.column);
      return true;
    case kNotifyItemChanged:
      OnItemChanged();
      return true;
    case kNotifyItemDoubleClick:
      ShowSelectedProfile();
      return true;
    default:
      return false;
  }
}

void CSearchResultsDlg::OnItemChanged() {
  const int row = SelectedRow();
  EnableItem(kViewProfile, row >= 0);
  EnableItem(kAddSelected, row >= 0);
  // An open profile window follows the selection.
  if (row >= 0 && row < rows_.Count() && host_.IsProfileVisible()) ShowProfileOf(rows_.Contact(row));
}

bool CSearchResultsDlg::OnCommand(int controlId, int code, WindowId from) {
  switch (controlId) {
    // Ends OK and Cancel here, so that the base class does not act on them for this embedded
    // child.
    case kIdOk:
    case kIdCancel:
      return true;
    case kViewProfile:
    case kMenuViewProfile:
      ShowSelectedProfile();
      return true;
    case kAddSelected:
    case kMenuAdd:
      OnAddContact();
      return true;
    case kMenuCall:
      OnCallContact();
      return true;
    default:
      return CDialogWindow::OnCommand(controlId, code, from);
  }
}

bool CSearchResultsDlg::OnContextMenu(SPoint screenPoint) {
  QWidget* list = ItemWidget(kList);
  // The point is in screen coordinates and rect() starts at 0,0: with the list at (100, 200), a
  // click at (110, 230) maps to (10, 30).
  if (list == nullptr || !list->isVisible() || !list->rect().contains(list->mapFromGlobal(QPoint(screenPoint.x, screenPoint.y)))) {
    return false;
  }
  std::unique_ptr<CMenu> menu = CMenu::Load(kMenu);
  if (!menu) return true;
  CMenu* popup = menu->GetSubMenu(kMenuPosition);
  if (popup == nullptr) return true;
  TranslateMenu(*popup, GetId(), false);
  popup->SetDefaultItem(kMenuViewProfile);
  // The commands act on one user, so no menu opens with none or several selected.
  if (CListCtrl(GetItem(kList)).GetSelectedCount() != 1) return true;
  const int command = popup->TrackPopup(screenPoint, kNoWindow);
  if (command != 0) OnCommand(command, 0, kNoWindow);
  return true;
}

void CSearchResultsDlg::ShowProfileOf(const CContactRecord& found) {
  CContactRecord stored;
  // The stored contact takes precedence over the search's record, then the user's own profile.
  // Only a user who is neither is shown as found, with the flag true.
  if (host_.FindContact(found.userName, found.kind, stored)) {
    host_.ShowProfile(stored, false, GetId());
  } else if (found.userName == host_.OwnUserName()) {
    host_.ShowProfile(host_.OwnProfile(), false, GetId());
  } else {
    host_.ShowProfile(found, true, GetId());
  }
}

void CSearchResultsDlg::ShowSelectedProfile() {
  const int row = SelectedRow();
  if (row < 0 || row >= rows_.Count()) return;
  ShowProfileOf(rows_.Contact(row));
}

void CSearchResultsDlg::OnAddContact() {
  const int row = SelectedRow();
  // The selection can be empty, and rows_ must not be indexed outside its range.
  if (row < 0 || row >= rows_.Count()) return;
  ZORV_TRACE("CSearchResultsDlg::OnAddContact - %s", rows_.Contact(row).userName.c_str());
  host_.AddFoundContact(rows_.Contact(row));
}

void CSearchResultsDlg::OnCallContact() {
  const int row = SelectedRow();
  if (row < 0 || row >= rows_.Count()) return;
  host_.CallContact(rows_.Contact(row));
}

}  // namespace Zorv::Views
