/*
 * Gives tab bars, combo boxes and list views an index-based interface on top of Qt's widgets. A
 * handle stores just the window id and looks the widget up on each call, so texts, data and
 * selection live in the widget and handles with the same id see the same state. List rows are
 * created as CListRow, whose comparison sets the order while sorting is on. Row numbers are
 * positions, not identities, and can change when a sorted list gains or changes a row.
 */
#include "ui/platform/ListControls.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>

#include "ui/platform/Window.h"

namespace Zorv::Ui {
namespace {

constexpr int kDataRole = Qt::UserRole;
// Holds the number of columns inserted so far. It is kept on the widget because handles come and
// go, and because Qt's own count starts at 1 for an empty tree.
constexpr const char* kColumnsProperty = "zorvColumnCount";

QComboBox* Combo(WindowId window) { return qobject_cast<QComboBox*>(WidgetOf(window)); }
QTabBar* Tabs(WindowId window) { return qobject_cast<QTabBar*>(WidgetOf(window)); }
QTreeWidget* Tree(WindowId window) { return qobject_cast<QTreeWidget*>(WidgetOf(window)); }

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Rows in the order of their texts with A-Z folded, as a sorted list view
// orders them (Qt's own order would put every capital first).
class CListRow final : public QTreeWidgetItem {
 public:
  CListRow() = default;
  bool operator<(const QTreeWidgetItem& other) const override {
    // An item outside a tree has no sort column to ask for and compares by its first text.
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    const QByteArray a = text(column).toUtf8();
    const QByteArray b = other.text(column).toUtf8();
    const int common = std::min(a.size(), b.size());
    for (int i = 0; i < common; ++i) {
      // Bytes compare as unsigned, so UTF-8 bytes above 127 sort after the letters. With folding,
      // "apple" precedes "Zebra" because 97 is less than 122.
      auto fold = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
      const unsigned char x = fold(a[i]);
      const unsigned char y = fold(b[i]);
      if (x != y) return x < y;
    }
    // When one text begins the other, the shorter comes first: "Tab" before "Table". Equal texts
    // give false both ways, as sorting requires.
    return a.size() < b.size();
  }
};

// Null covers both a missing list and a row out of range, so callers check once; a non-null row
// also proves that the tree exists.
QTreeWidgetItem* Row(const QTreeWidget* tree, int row) {
  return tree != nullptr && row >= 0 && row < tree->topLevelItemCount() ? tree->topLevelItem(row) : nullptr;
}

}  // namespace

// ---- CTabCtrl

bool CTabCtrl::IsValid() const { return Tabs(id_) != nullptr; }

int CTabCtrl::GetItemCount() const {
  // A missing tab control counts as 0 here, whereas the combo box and list view counts answer -1.
  const QTabBar* tabs = Tabs(id_);
  return tabs != nullptr ? tabs->count() : 0;
}

std::string CTabCtrl::GetItemText(int index) const {
  const QTabBar* tabs = Tabs(id_);
  return tabs != nullptr && index >= 0 && index < tabs->count() ? tabs->tabText(index).toStdString() : std::string();
}

int CTabCtrl::InsertItem(int index, const std::string& text) {
  QTabBar* tabs = Tabs(id_);
  if (tabs == nullptr) return -1;
  const QSignalBlocker quiet(tabs);  // the first tab is selected without a notice
  // Qt appends the tab when the index is out of range, so the returned index can differ from the
  // one asked for.
  return tabs->insertTab(index, ToQ(text));
}

bool CTabCtrl::DeleteItem(int index) {
  QTabBar* tabs = Tabs(id_);
  if (tabs == nullptr || index < 0 || index >= tabs->count()) return false;
  // Removing the current tab makes Qt select another; with signals blocked, the caller has to read
  // GetCurSel to learn which.
  const QSignalBlocker quiet(tabs);
  tabs->removeTab(index);
  return true;
}

int CTabCtrl::GetCurSel() const {
  const QTabBar* tabs = Tabs(id_);
  return tabs != nullptr ? tabs->currentIndex() : -1;
}

bool CTabCtrl::SetCurSel(int index) {
  QTabBar* tabs = Tabs(id_);
  if (tabs == nullptr || index < 0 || index >= tabs->count()) return false;
  const QSignalBlocker quiet(tabs);
  tabs->setCurrentIndex(index);
  return true;
}

SRect CTabCtrl::GetPageRect() const {
  const QTabBar* tabs = Tabs(id_);
  if (tabs == nullptr) return {};
  // geometry() is relative to the parent, which puts the result in the parent's client pixels. A
  // control at 10, 20 sized 300 by 200 with tabs 22 high gives left 10, top 42, right 310, bottom
  // 220.
  const QRect area = tabs->geometry();
  // Without tabs there is nothing to measure, so the size hint supplies the height.
  const int tabHeight = tabs->count() > 0 ? tabs->tabRect(0).height() : tabs->sizeHint().height();
  return SRect{area.left(), area.top() + tabHeight, area.right() + 1, area.bottom() + 1};
}

// ---- CComboBox

bool CComboBox::IsValid() const { return Combo(id_) != nullptr; }

int CComboBox::GetCount() const {
  const QComboBox* combo = Combo(id_);
  return combo != nullptr ? combo->count() : -1;
}

std::string CComboBox::GetItemText(int index) const {
  const QComboBox* combo = Combo(id_);
  if (combo == nullptr || index < 0 || index >= combo->count()) return std::string();
  return combo->itemText(index).toStdString();
}

bool CComboBox::SetItemText(int index, const std::string& text) {
  QComboBox* combo = Combo(id_);
  if (combo == nullptr || index < 0 || index >= combo->count()) return false;
  combo->setItemText(index, ToQ(text));
  return true;
}

uintptr_t CComboBox::GetItemData(int index) const {
  const QComboBox* combo = Combo(id_);
  if (combo == nullptr || index < 0 || index >= combo->count()) return 0;
  // An entry without data reads as 0, so a stored 0 cannot be told from none.
  return static_cast<uintptr_t>(combo->itemData(index, kDataRole).toULongLong());
}

bool CComboBox::SetItemData(int index, uintptr_t data) {
  QComboBox* combo = Combo(id_);
  if (combo == nullptr || index < 0 || index >= combo->count()) return false;
  combo->setItemData(index, QVariant::fromValue<qulonglong>(data), kDataRole);
  return true;
}

int CComboBox::AddString(const std::string& text) {
  QComboBox* combo = Combo(id_);
  if (combo == nullptr) return -1;
  combo->addItem(ToQ(text));
  return combo->count() - 1;
}

int CComboBox::InsertString(int index, const std::string& text) {
  QComboBox* combo = Combo(id_);
  if (combo == nullptr) return -1;
  // An index out of range appends: asking for 9 in a box of three entries inserts at 3 and returns
  // 3.
  if (index < 0 || index > combo->count()) index = combo->count();
  combo->insertItem(index, ToQ(text));
  return index;
}

bool CComboBox::DeleteString(int index) {
  QComboBox* combo = Combo(id_);
  if (combo == nullptr || index < 0 || index >= combo->count()) return false;
  combo->removeItem(index);
  return true;
}

void CComboBox::ResetContent() {
  if (QComboBox* combo = Combo(id_); combo != nullptr) combo->clear();
}

int CComboBox::GetCurSel() const {
  const QComboBox* combo = Combo(id_);
  return combo != nullptr ? combo->currentIndex() : -1;
}

bool CComboBox::SetCurSel(int index) {
  QComboBox* combo = Combo(id_);
  // -1 is let through because it clears the selection. Unlike CTabCtrl::SetCurSel, this blocks no
  // signals, so a changed selection is announced to whatever is connected.
  if (combo == nullptr || index < -1 || index >= combo->count()) return false;
  combo->setCurrentIndex(index);
  return true;
}

// ---- CListCtrl

bool CListCtrl::IsValid() const { return Tree(id_) != nullptr; }

int CListCtrl::InsertColumn(int column, const std::string& heading, int width) {
  QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return -1;
  // Until its first column a list view shows one column without heading.
  const int count = GetColumnCount();
  if (column < 0 || column > count) column = count;
  // The first heading takes over the column Qt already shows, so nothing is added or moved. Later
  // ones add a column at the end and shift texts right.
  if (count > 0) {
    tree->setColumnCount(count + 1);
    QTreeWidgetItem* header = tree->headerItem();
    // Runs from the right so that no text is overwritten before it is copied. Inserting at 1 with
    // two columns moves text 1 to 2, then frees 1 for the new heading.
    for (int c = count; c > column; --c) header->setText(c, header->text(c - 1));
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = tree->topLevelItem(row);
      for (int c = count; c > column; --c) item->setText(c, item->text(c - 1));
      item->setText(column, QString());
    }
  }
  tree->headerItem()->setText(column, ToQ(heading));
  tree->setColumnWidth(column, width);
  tree->setProperty(kColumnsProperty, count + 1);
  return column;
}

int CListCtrl::GetColumnCount() const {
  const QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return -1;
  // A list view that never had a column inserted has no such property, which reads as 0.
  return tree->property(kColumnsProperty).toInt();
}

std::string CListCtrl::GetColumnText(int column) const {
  const QTreeWidget* tree = Tree(id_);
  if (tree == nullptr || column < 0 || column >= GetColumnCount()) return std::string();
  return tree->headerItem()->text(column).toStdString();
}

bool CListCtrl::SetColumnText(int column, const std::string& text) {
  QTreeWidget* tree = Tree(id_);
  if (tree == nullptr || column < 0 || column >= GetColumnCount()) return false;
  tree->headerItem()->setText(column, ToQ(text));
  return true;
}

int CListCtrl::GetItemCount() const {
  const QTreeWidget* tree = Tree(id_);
  return tree != nullptr ? tree->topLevelItemCount() : -1;
}

int CListCtrl::InsertItem(int row, const std::string& text) {
  QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return -1;
  if (row < 0 || row > tree->topLevelItemCount()) row = tree->topLevelItemCount();
  // Must be a CListRow, since a plain item would sort by Qt's own order. The tree owns it once
  // inserted.
  auto* item = new CListRow;
  item->setText(0, ToQ(text));
  tree->insertTopLevelItem(row, item);
  // Read back because a sorted list places the row by its text: "b" inserted at 0 into a list
  // holding "a" lands at 1.
  return tree->indexOfTopLevelItem(item);
}

bool CListCtrl::DeleteAllItems() {
  QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return false;
  tree->clear();
  return true;
}

std::string CListCtrl::GetItemText(int row, int column) const {
  const QTreeWidgetItem* item = Row(Tree(id_), row);
  return item != nullptr ? item->text(column).toStdString() : std::string();
}

bool CListCtrl::SetItemText(int row, int column, const std::string& text) {
  QTreeWidgetItem* item = Row(Tree(id_), row);
  // The lower bound of 1 lets a row's first text be set before any column was inserted, matching
  // InsertItem, which also writes column 0.
  if (item == nullptr || column < 0 || column >= std::max(1, GetColumnCount())) return false;
  // In a sorted list, new text in the sort column can move the row, after which the same number
  // may name another row.
  item->setText(column, ToQ(text));
  return true;
}

uintptr_t CListCtrl::GetItemData(int row) const {
  const QTreeWidgetItem* item = Row(Tree(id_), row);
  return item != nullptr ? static_cast<uintptr_t>(item->data(0, kDataRole).toULongLong()) : 0;
}

bool CListCtrl::SetItemData(int row, uintptr_t data) {
  QTreeWidgetItem* item = Row(Tree(id_), row);
  if (item == nullptr) return false;
  // Row data sits on column 0 under its own role, apart from the text, and travels with the item
  // when sorting moves it.
  item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

void CListCtrl::SetAutoSort(bool sort) {
  QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return;
  tree->setSortingEnabled(sort);
  // Names the column and direction outright, as enabling sorting alone follows whatever the header
  // last indicated. Switching sorting off leaves the rows in their present order.
  if (sort) tree->sortByColumn(0, Qt::AscendingOrder);
  tree->header()->setSortIndicatorShown(sort);
}

int CListCtrl::GetSelectedCount() const {
  const QTreeWidget* tree = Tree(id_);
  return tree != nullptr ? static_cast<int>(tree->selectedItems().size()) : 0;
}

int CListCtrl::GetNextSelected(int after) const {
  const QTreeWidget* tree = Tree(id_);
  if (tree == nullptr) return -1;
  // Feeding each result back in walks the selection: with rows 1 and 4 selected, -1 gives 1, 1
  // gives 4, and 4 gives -1.
  for (int row = std::max(0, after + 1); row < tree->topLevelItemCount(); ++row) {
    if (tree->topLevelItem(row)->isSelected()) return row;
  }
  return -1;
}

bool CListCtrl::SetSelected(int row, bool selected) {
  QTreeWidget* tree = Tree(id_);
  QTreeWidgetItem* item = Row(tree, row);
  if (item == nullptr) return false;
  if (selected && tree->selectionMode() == QAbstractItemView::SingleSelection) {
    tree->setCurrentItem(item);
  } else {
    // Also the path for deselecting in a single-selection list; in a multiple-selection list the
    // other rows keep their state.
    item->setSelected(selected);
  }
  return true;
}

bool CListCtrl::EnsureVisible(int row) {
  QTreeWidget* tree = Tree(id_);
  QTreeWidgetItem* item = Row(tree, row);
  if (item == nullptr) return false;
  tree->scrollToItem(item);
  return true;
}

// The cast succeeds just for window objects that also implement ITextParts. The result points into
// that object, so it must not be kept beyond the window's life.
ITextParts* TextPartsOf(WindowId window) { return dynamic_cast<ITextParts*>(CWindow::FromId(window)); }

}  // namespace Zorv::Ui
