/*
 * Draws a skinned report list on top of a QTreeWidget and reports clicks on links and actions
 * inside its rows. Take attaches a delegate that paints the cells and an event filter on the
 * viewport that paints the row slots and passes on mouse events. Control and delegate share one
 * SLook with colours, fonts and pictures. Painting also records where each link and action was
 * drawn, and the hit tests read those rectangles, so a row has to be painted before its link or
 * action can be hit.
 */
#include "ui/skin/controls/SkinListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_map>

#include "ui/platform/Font.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/controls/SkinFont.h"

namespace Zorv::Ui {

namespace {

// Both values are kept in column 0 of a row: the shared record and the picture's number.
constexpr int kRecordRole = Qt::UserRole + 40;
constexpr int kImageRole = Qt::UserRole + 41;
constexpr int kCellInset = 2;
constexpr int kImageGap = 5;
constexpr ColorRef kLinkColor = Rgb(0, 0, 255);
constexpr ColorRef kFurtherLineColor = Rgb(120, 120, 120);
// The no-prefix flag makes an ampersand in a text appear as it is instead of underlining the next
// letter.
constexpr uint32_t kLineFlags = kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis;

// Null for no widget and for a widget that is not a tree; the callers below check for it.
QTreeWidget* TreeOf(QWidget* widget) { return qobject_cast<QTreeWidget*>(widget); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A text of nothing but blanks has no first character to keep and becomes empty.
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A cell's lines: split at each CR LF and trimmed; a last piece that is
// empty once trimmed is no line.
std::vector<std::string> SplitLines(const std::string& text) {
  // An empty line in the middle is kept, so later lines keep their number: "A", CR LF, CR LF, "B",
  // CR LF gives "A", "" and "B". A lone LF does not split.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(Trimmed(text.substr(start, at - start)));
    start = at + 2;
  }
  std::string rest = Trimmed(text.substr(start));
  if (!rest.empty()) lines.push_back(std::move(rest));
  return lines;
}

}  // namespace

}  // namespace Zorv::Ui

// The macro specialises a Qt template and must stand at global scope, so the namespace is closed
// before it and opened again after. It lets a QVariant carry the record.
Q_DECLARE_METATYPE(std::shared_ptr<Zorv::Ui::CSkinListCtrl::SItemData>)

namespace Zorv::Ui {

using TRecord = std::shared_ptr<CSkinListCtrl::SItemData>;

// What the drawing reads; shared with the delegate, which may outlive the
// control object.
struct CSkinListCtrl::SLook {
  // Either 1 or 2. It is the divisor in BackOf and TextOf, so it must never be 0.
  int pairs = 1;
  ColorRef back[2];
  ColorRef text[2];
  ColorRef selectedBack;
  ColorRef selectedText;
  QFont normal;
  QFont small;
  QFont smallUnderlined;
  int itemHeight = kDefaultItemHeight;
  // Follows SetNotify: true while a link message is set. It decides whether the link line is drawn
  // as a link at all.
  bool hasLinkMessage = false;
  std::vector<QImage> images;
  // The third line of the last cell of each row drawn with three or more
  // lines, relative to the row's top; by row item.
  std::unordered_map<const void*, SRect> links;

  SLook() { SetDefaults(); }
  void SetDefaults() {
    pairs = 1;
    back[0] = back[1] = GetSysColor(ESysColor::kWindow);
    text[0] = text[1] = GetSysColor(ESysColor::kWindowText);
    selectedBack = GetSysColor(ESysColor::kHighlight);
    selectedText = GetSysColor(ESysColor::kHighlightText);
  }
  void MakeFonts(const QFont& font) {
    normal = font;
    // Further lines use a smaller font made from the same base; the underlined copy serves links
    // and actions.
    small = SkinFont(font, std::string(), kSmallFontHeight);
    smallUnderlined = small;
    smallUnderlined.setUnderline(true);
  }
  // With two pairs row 5 takes pair 5 % 2 = 1; with one pair each row takes pair 0. The selection
  // overrides both.
  ColorRef BackOf(int row, bool selected) const { return selected ? selectedBack : back[row % pairs]; }
  ColorRef TextOf(int row, bool selected) const { return selected ? selectedText : text[row % pairs]; }
};

// Draws each cell: its background, its picture and its lines.
class CSkinListCtrl::CDelegate final : public QStyledItemDelegate {
 public:
  CDelegate(std::shared_ptr<SLook> look, QObject* parent) : QStyledItemDelegate(parent), look_(std::move(look)) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the height is the list's own. Since Take asks for uniform row heights, Qt applies one
    // row's answer to all.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), look_->itemHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const bool selected = option.state & QStyle::State_Selected;
    const SRect rowRect = FromQRect(option.rect);
    // The row's old link goes when its first cell is drawn, and DrawLines enters it again if the
    // text still has that line. A text that became shorter thus leaves no link behind.
    if (index.column() == 0) look_->links.erase(index.internalPointer());
    CPainter dc(*painter);
    dc.FillSolidRect(rowRect, look_->BackOf(row, selected));
    SRect cell = rowRect;
    // Moves cell.left past the picture, so the text drawn next starts to the right of it.
    if (index.column() == 0) DrawImage(*painter, index, cell, look_->BackOf(row, selected));
    cell.left += kCellInset;
    cell.right -= kCellInset;
    dc.SetBkMode(EBkMode::kTransparent);
    dc.SetTextColor(look_->TextOf(row, selected));
    dc.SelectFont(look_->normal);
    const std::string text = index.data(Qt::DisplayRole).toString().toStdString();
    // A text without CR LF ends here, so an action is drawn only behind a cell text that contains
    // one.
    if (text.find("\r\n") == std::string::npos) {
      dc.DrawText(text, cell, kLineFlags);
      return;
    }
    DrawLines(dc, index, SplitLines(text), cell, rowRect.top);
  }

 private:
  void DrawImage(QPainter& painter, const QModelIndex& index, SRect& cell, ColorRef back) const {
    // With no pictures the text starts at the cell's edge. With pictures a row without a valid
    // number still leaves the space free, so the texts of all rows line up.
    if (look_->images.empty()) return;
    const QImage& first = look_->images.front();
    const QVariant number = index.data(kImageRole);
    const int image = number.isValid() ? number.toInt() : -1;
    if (image >= 0 && image < static_cast<int>(look_->images.size())) {
      // Centred using the first picture's size, which stands for all: a picture 32 high in a row
      // of 48 starts 8 below the row's top.
      const int top = cell.top + (cell.Height() - first.height()) / 2;
      painter.fillRect(QRect(cell.left, top, first.width(), first.height()), ToQColor(back));
      painter.drawImage(QPoint(cell.left, top), look_->images[static_cast<size_t>(image)]);
    }
    cell.left += first.width() + kImageGap;
  }

  const QFont& FontOfLine(size_t line) const {
    if (line == 0) return look_->normal;
    if (line == kLinkLine && look_->hasLinkMessage) return look_->smallUnderlined;
    return look_->small;
  }

  // Measures all lines first and draws them in a second pass, because the block can be centred
  // only once its total height is known. Lines of 16, 12 and 12 make 40; in a cell 60 high they
  // start at 10, 26 and 38 below its top. A block taller than the cell starts above it.
  void DrawLines(CPainter& dc, const QModelIndex& index, const std::vector<std::string>& lines, const SRect& cell,
                 int rowTop) const {
    std::vector<SRect> sizes;
    int total = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      dc.SelectFont(FontOfLine(i));
      SRect r{0, 0, 0, 0};
      dc.DrawText(lines[i], r, kDtCalcRect | kDtNoPrefix | kDtSingleLine);
      sizes.push_back(r);
      total += r.Height();
    }
    const ColorRef rowText = dc.GetTextColor();
    int top = cell.top + (cell.Height() - total) / 2;
    SRect last;
    for (size_t i = 0; i < lines.size(); ++i) {
      // As wide as the text but never past the cell, so a longer line ends in an ellipsis and the
      // link's rectangle covers only what is drawn.
      SRect r{cell.left, top, std::min(cell.right, cell.left + sizes[i].Width()), top + sizes[i].Height()};
      dc.SelectFont(FontOfLine(i));
      if (i == 0) {
        dc.SetTextColor(rowText);
      } else if (i == kLinkLine && look_->hasLinkMessage) {
        dc.SetTextColor(kLinkColor);
        SRect link = r;
        // Stored relative to the row's top, so it stays right when the list scrolls. A link at 150
        // in a row that starts at 120 is kept as 30, and HitTestLink adds the row's current top
        // again.
        link.Offset(0, -rowTop);
        look_->links[index.internalPointer()] = link;
      } else {
        dc.SetTextColor(kFurtherLineColor);
      }
      dc.DrawText(lines[i], r, kLineFlags);
      last = r;
      top += sizes[i].Height();
    }
    // A text with CR LF yields at least one line, so the last rectangle has been set by now.
    DrawAction(dc, index, last);
  }

  void DrawAction(CPainter& dc, const QModelIndex& index, const SRect& lastLine) const {
    // The record belongs to the row and sits in column 0, whichever column is being drawn.
    const QVariant data = index.siblingAtColumn(0).data(kRecordRole);
    if (!data.canConvert<TRecord>()) return;
    const TRecord record = data.value<TRecord>();
    if (record == nullptr || !record->showAction) return;
    const std::string action = LoadTranslatedString(kActionTextId);
    dc.SelectFont(look_->smallUnderlined);
    // Starts with no width just behind the last line. Measuring widens it to the text and may
    // change its height, so top and bottom are put back to the line's afterwards.
    SRect r{lastLine.right + kActionGap, lastLine.top, lastLine.right + kActionGap, lastLine.bottom};
    dc.DrawText(action, r, kDtCalcRect | kDtSingleLine);
    r.top = lastLine.top;
    r.bottom = lastLine.bottom;
    dc.SetTextColor(kLinkColor);
    dc.DrawText(action, r, kDtSingleLine | kDtVCenter | kDtNoPrefix);
    // The record is shared with the row's item, so this write reaches HitTestAction although the
    // delegate holds only a copy of the pointer. The rectangle is in viewport coordinates.
    record->actionRect = r;
  }

  std::shared_ptr<SLook> look_;
};

// The rows' area: the slots behind the rows, and the clicks and the cursor
// over links and actions.
class CSkinListCtrl::CRowAreaHook final : public QObject {
 public:
  CRowAreaHook(QWidget* area, QTreeWidget* tree, CSkinListCtrl& owner)
      : QObject(area), tree_(tree), owner_(owner) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint: {
        // The painter ends when this case returns, before the tree opens its own on the same
        // viewport; Qt allows only one at a time.
        QPainter painter(tree_->viewport());
        PaintSlots(painter);
        return false;  // the rows follow
      }
      case QEvent::Resize:
        // The rows' area takes its new size after the list's own resize.
        owner_.FitColumnZero();
        return false;
      case QEvent::MouseMove:
        owner_.OnRowAreaMove(FromQPoint(static_cast<QMouseEvent*>(event)->position().toPoint()));
        return false;
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons never reach the hit tests. Returning false leaves the selection to the
        // tree in either case.
        if (mouse->button() != Qt::LeftButton) return false;
        uint32_t modifiers = 0;
        if (mouse->modifiers() & Qt::ShiftModifier) modifiers |= kModShift;
        if (mouse->modifiers() & Qt::ControlModifier) modifiers |= kModControl;
        owner_.OnRowAreaClick(FromQPoint(mouse->position().toPoint()), modifiers);
        return false;
      }
      default:
        return false;
    }
  }

 private:
  // Slots of the row height from the first row shown downward, past the
  // last item, in the colour of their pair (or of the selection).
  void PaintSlots(QPainter& painter) {
    const SLook& look = *owner_.look_;
    // At least 1, as a height of 0 would keep the loop below from ever reaching the bottom.
    const int height = std::max(1, look.itemHeight);
    const int count = tree_->topLevelItemCount();
    const int width = tree_->viewport()->width();
    const int bottom = tree_->viewport()->height();
    int first = 0;
    int y = 0;
    // Starts at the row under the top edge, whose own top may lie above the viewport.
    if (const QModelIndex top = tree_->indexAt(QPoint(0, 0)); top.isValid()) {
      first = top.row();
      y = tree_->visualRect(top).top();
    } else if (count > 0) {  // below the last row
      first = count;
      y = tree_->visualItemRect(tree_->topLevelItem(count - 1)).bottom() + 1;
    }
    CPainter dc(painter);
    // The slot number goes on counting past the last item, so the colours keep alternating. With
    // two rows of 30 in an area 100 high, slots start at 0, 30, 60 and 90, and the empty slots 2
    // and 3 take pairs 0 and 1.
    for (int slot = first; y < bottom; ++slot, y += height) {
      QTreeWidgetItem* item = slot < count ? tree_->topLevelItem(slot) : nullptr;
      const bool selected = item != nullptr && item->isSelected();
      const SRect r{0, y, width, y + height};
      dc.FillSolidRect(r, look.BackOf(slot, selected));
      if (item != nullptr && item == tree_->currentItem() && tree_->hasFocus()) dc.DrawFocusRect(r);
    }
  }

  QTreeWidget* tree_;
  CSkinListCtrl& owner_;
};

// ---------------------------------------------------------------------------
// CLockableHeader

void CLockableHeader::Attach(QWidget* list) {
  QTreeWidget* tree = TreeOf(list);
  header_ = tree != nullptr ? tree->header() : nullptr;
  // Applies the remembered state to the new header, so a lock set before any list was attached is
  // not lost.
  SetLocked(locked_);
}

QHeaderView* CLockableHeader::Header() const { return static_cast<QHeaderView*>(header_.data()); }

void CLockableHeader::SetLocked(bool locked) {
  locked_ = locked;
  if (header_ == nullptr) return;
  // Fixed sections can be neither dragged nor fitted by a double click on a
  // divider, and show no resize cursor.
  Header()->setSectionResizeMode(locked ? QHeaderView::Fixed : QHeaderView::Interactive);
}

// ---------------------------------------------------------------------------
// CSkinListCtrl

CSkinListCtrl::CSkinListCtrl() : look_(std::make_shared<SLook>()) {}

// The hook holds a reference to this object and belongs to the viewport, which may live longer, so
// it must be gone before the control is.
CSkinListCtrl::~CSkinListCtrl() { Unhook(); }

bool CSkinListCtrl::Create(const SRect& rect, WindowId parent, int controlId, uint32_t style) {
  // Report mode is added whatever style the caller gives, as rows and columns depend on it.
  if (!CreateControl("SysListView32", std::string(), style | kListViewReport, rect, parent, controlId)) return false;
  created_ = true;
  // A list made here leaves its header movable, while one taken over from a dialog gets a locked
  // one.
  Take(false);
  return true;
}

void CSkinListCtrl::PreSubclassWindow() { Take(true); }

// Sets the tree up for drawing by the delegate. The fonts are made from the tree's current font
// before the delegate is set, so its first size request or paint finds them ready. Anything put
// into the normal font before this call is replaced.
void CSkinListCtrl::Take(bool lockHeader) {
  QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr) return;
  ModifyStyle(kStyleBorder | kStyleHScroll | kStyleClientEdge, kListViewNoColumnHeader);
  tree->setFrameShape(QFrame::NoFrame);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setRootIsDecorated(false);
  look_->MakeFonts(tree->font());
  // Qt does not take ownership of a delegate that is set, so the tree is also made its parent and
  // deletes it.
  tree->setItemDelegate(new CDelegate(look_, tree));
  auto* hook = new CRowAreaHook(tree->viewport(), tree, *this);
  tree->viewport()->installEventFilter(hook);
  // Without tracking, moves arrive only while a button is held and the hand cursor would not show.
  tree->viewport()->setMouseTracking(true);
  hook_ = hook;
  // Rows that go take their links with them.
  QObject::connect(tree->model(), &QAbstractItemModel::rowsAboutToBeRemoved, hook, [look = look_] {
    look->links.clear();
  });
  header_.Attach(tree);
  header_.SetLocked(lockHeader);
  Repaint();
}

void CSkinListCtrl::OnDestroy() { Unhook(); }

void CSkinListCtrl::Unhook() {
  // Deleting the hook also removes it as event filter. A second call finds null and does nothing,
  // so OnDestroy and the destructor may both come here.
  delete hook_.data();
  hook_ = nullptr;
}

void CSkinListCtrl::Repaint() {
  if (QTreeWidget* tree = TreeOf(Widget())) {
    QPalette palette = tree->palette();
    // The palette is kept in step for whatever Qt itself paints in the list; the cells take their
    // colours from the look.
    palette.setColor(QPalette::Base, ToQColor(look_->back[0]));
    palette.setColor(QPalette::Highlight, ToQColor(look_->selectedBack));
    palette.setColor(QPalette::HighlightedText, ToQColor(look_->selectedText));
    tree->setPalette(palette);
    tree->viewport()->update();
  }
}

void CSkinListCtrl::OnSize(int /*cx*/, int /*cy*/) { FitColumnZero(); }

void CSkinListCtrl::FitColumnZero() {
  QTreeWidget* tree = TreeOf(Widget());
  // Called on each resize, also before any column exists.
  if (tree == nullptr || tree->columnCount() == 0) return;
  // Never negative, even when the area is narrower than the margin.
  tree->setColumnWidth(0, std::max(0, tree->viewport()->width() - kColumnZeroMargin));
}

void CSkinListCtrl::SetColumnHeader(bool shown) {
  if (QTreeWidget* tree = TreeOf(Widget())) tree->setHeaderHidden(!shown);
  // The first argument removes style bits and the second adds them, so showing the header clears
  // the no-header bit and hiding it sets it.
  ModifyStyle(shown ? uint32_t{kListViewNoColumnHeader} : 0u, shown ? 0u : uint32_t{kListViewNoColumnHeader});
}

void CSkinListCtrl::SetDefaultColors() {
  look_->SetDefaults();
  Repaint();
}

void CSkinListCtrl::SetColors(ColorRef text, ColorRef back) {
  look_->pairs = 1;
  // Both entries are filled although only pair 0 is drawn, so asking for pair 1 gives the same
  // colours.
  look_->text[0] = look_->text[1] = text;
  look_->back[0] = look_->back[1] = back;
  Repaint();
}

void CSkinListCtrl::SetAlternatingColors(ColorRef text1, ColorRef back1, ColorRef text2, ColorRef back2) {
  look_->pairs = 2;
  look_->text[0] = text1;
  look_->back[0] = back1;
  look_->text[1] = text2;
  look_->back[1] = back2;
  Repaint();
}

void CSkinListCtrl::SetSelectionColors(ColorRef text, ColorRef back) {
  look_->selectedText = text;
  look_->selectedBack = back;
  Repaint();
}

void CSkinListCtrl::SetFontFace(const std::string& face, int height) {
  // Changes the first line's font only; the small fonts stay as Take made them. Call it after the
  // window is attached, as Take replaces the font with the tree's.
  look_->normal = SkinFont(look_->normal, face, height);
  if (QTreeWidget* tree = TreeOf(Widget())) tree->setFont(look_->normal);
  Repaint();
}

void CSkinListCtrl::SetItemHeight(int height) {
  // Zero or less brings the default height back.
  look_->itemHeight = height <= 0 ? kDefaultItemHeight : height;
  if (QTreeWidget* tree = TreeOf(Widget())) {
    // The rows' height is asked again only when the layout is redone.
    tree->doItemsLayout();
  }
  Repaint();
}

int CSkinListCtrl::GetItemHeight() const { return look_->itemHeight; }
int CSkinListCtrl::GetColorPairs() const { return look_->pairs; }
// Only the lowest bit counts, so no argument can reach past the two entries: 2 gives pair 0 and 3
// gives pair 1.
ColorRef CSkinListCtrl::GetTextColor(int pair) const { return look_->text[pair & 1]; }
ColorRef CSkinListCtrl::GetBkColor(int pair) const { return look_->back[pair & 1]; }

// A negative count from the list is reported as 0.
int CSkinListCtrl::GetColumnCount() const { return std::max(0, CListCtrl(GetId()).GetColumnCount()); }

int CSkinListCtrl::GetColumnWidth(int column) const {
  const QTreeWidget* tree = TreeOf(Widget());
  return tree != nullptr ? tree->columnWidth(column) : 0;
}

void CSkinListCtrl::SetColumnWidth(int column, int width) {
  if (QTreeWidget* tree = TreeOf(Widget())) tree->setColumnWidth(column, width);
}

void CSkinListCtrl::SetImageList(std::vector<QImage> images) {
  look_->images = std::move(images);
  Repaint();
}

bool CSkinListCtrl::SetItemImage(int index, int image) {
  QTreeWidget* tree = TreeOf(Widget());
  QTreeWidgetItem* item = tree != nullptr && index >= 0 && index < tree->topLevelItemCount() ? tree->topLevelItem(index)
                                                                                            : nullptr;
  if (item == nullptr) return false;
  const QVariant old = item->data(0, kImageRole);
  // The same number again counts as success but causes no data change and so no repaint.
  if (old.isValid() && old.toInt() == image) return true;
  // The number is not checked against the pictures; drawing skips one that is out of range, so -1
  // shows none.
  item->setData(0, kImageRole, image);
  return true;
}

// ---------------------------------------------------------------------------
// Items and their records

void CSkinListCtrl::SetNotify(WindowId window, uint32_t linkMessage, uint32_t actionMessage) {
  notify_ = window;
  linkMessage_ = linkMessage;
  actionMessage_ = actionMessage;
  // The delegate sees only the look, so it needs this copy of whether links are on.
  look_->hasLinkMessage = linkMessage != 0;
  Repaint();
}

int CSkinListCtrl::InsertItem(int index, const std::string& text) {
  const int row = CListCtrl(GetId()).InsertItem(index, text);
  QTreeWidget* tree = TreeOf(Widget());
  if (row < 0 || tree == nullptr) return row;
  // Each row gets a record of its own at the row number the list returned, which need not be the
  // index asked for. It is released together with the item.
  tree->topLevelItem(row)->setData(0, kRecordRole, QVariant::fromValue(std::make_shared<SItemData>()));
  return row;
}

bool CSkinListCtrl::DeleteItem(int index) {
  QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr || index < 0 || index >= tree->topLevelItemCount()) return false;
  // Taking the item out hands it over to the caller, so it has to be deleted here.
  delete tree->takeTopLevelItem(index);
  return true;
}

bool CSkinListCtrl::DeleteAllItems() { return CListCtrl(GetId()).DeleteAllItems(); }

int CSkinListCtrl::GetItemCount() const { return std::max(0, CListCtrl(GetId()).GetItemCount()); }

TRecord CSkinListCtrl::RecordOf(int index) const {
  QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr || index < 0 || index >= tree->topLevelItemCount()) return nullptr;
  // Returns the shared record itself, not a copy of its content, so the setters below change the
  // row by writing through it.
  const QVariant data = tree->topLevelItem(index)->data(0, kRecordRole);
  return data.canConvert<TRecord>() ? data.value<TRecord>() : nullptr;
}

int CSkinListCtrl::GetItemUserValue(int index) const {
  const TRecord record = RecordOf(index);
  // Also 0 for a row that does not exist, so the result alone cannot tell the two apart.
  return record != nullptr ? record->userValue : 0;
}

bool CSkinListCtrl::SetItemUserValue(int index, int value) {
  const TRecord record = RecordOf(index);
  if (record == nullptr) return false;
  record->userValue = value;
  return true;
}

bool CSkinListCtrl::ShowItemAction(int index) {
  const TRecord record = RecordOf(index);
  if (record == nullptr) return false;
  record->showAction = true;
  // The action can be clicked only after this repaint, which is what fills in its rectangle.
  if (QTreeWidget* tree = TreeOf(Widget())) tree->viewport()->update();
  return true;
}

bool CSkinListCtrl::IsItemSelected(int index) const {
  const QTreeWidget* tree = TreeOf(Widget());
  return tree != nullptr && index >= 0 && index < tree->topLevelItemCount() && tree->topLevelItem(index)->isSelected();
}

// ---------------------------------------------------------------------------
// Geometry and hit tests

QWidget* CSkinListCtrl::RowArea() const {
  const QTreeWidget* tree = TreeOf(Widget());
  return tree != nullptr ? tree->viewport() : nullptr;
}

SRect CSkinListCtrl::GetItemRect(int index) const {
  const QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr || index < 0 || index >= tree->topLevelItemCount()) return SRect{};
  return FromQRect(tree->visualItemRect(tree->topLevelItem(index)));
}

int CSkinListCtrl::GetTopIndex() const {
  const QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr) return -1;
  // Invalid when no row lies under the top left corner, as in an empty list; the result is then
  // -1.
  const QModelIndex top = tree->indexAt(QPoint(0, 0));
  return top.isValid() ? top.row() : -1;
}

int CSkinListCtrl::HitTestLink(SPoint point, uint32_t modifiers) const {
  // Ctrl and Shift clicks belong to the selection and never follow a link.
  if (linkMessage_ == 0 || (modifiers & (kModControl | kModShift))) return -1;
  const QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr) return -1;
  const QModelIndex index = tree->indexAt(ToQPoint(point));
  if (!index.isValid()) return -1;
  // Only rows that were painted with a link line have an entry here.
  const auto found = look_->links.find(index.internalPointer());
  if (found == look_->links.end()) return -1;
  SRect link = found->second;
  link.Offset(0, tree->visualRect(index).top());
  return link.Contains(point) ? index.row() : -1;
}

int CSkinListCtrl::HitTestAction(SPoint point) const {
  const QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr) return -1;
  const QModelIndex index = tree->indexAt(ToQPoint(point));
  if (!index.isValid()) return -1;
  const TRecord record = RecordOf(index.row());
  // The rectangle is compared as it was last drawn, without the shift by the row's top that links
  // need.
  return record != nullptr && record->showAction && record->actionRect.Contains(point) ? index.row() : -1;
}

void CSkinListCtrl::OnRowAreaMove(SPoint point) {
  QWidget* area = RowArea();
  if (area == nullptr) return;
  const uint32_t modifiers = (QApplication::keyboardModifiers() & Qt::ControlModifier ? kModControl : 0u) |
                             (QApplication::keyboardModifiers() & Qt::ShiftModifier ? kModShift : 0u);
  // Uses the same tests as a click, so the hand shows just where a click would hit.
  const bool hand = HitTestLink(point, modifiers) >= 0 || HitTestAction(point) >= 0;
  if (hand) {
    area->setCursor(Qt::PointingHandCursor);
  } else {
    area->unsetCursor();
  }
}

// Both messages may go for one click.
void CSkinListCtrl::OnRowAreaClick(SPoint point, uint32_t modifiers) {
  // Both hits are found before either message goes out, since a receiver may change the rows.
  const int link = HitTestLink(point, modifiers);
  const int action = HitTestAction(point);
  // No check of linkMessage_ is needed, as HitTestLink gives -1 while it is 0; HitTestAction has
  // no such test, hence the extra condition below.
  if (link >= 0) SendAppMessage(notify_, linkMessage_, static_cast<uintptr_t>(link), 0);
  if (action >= 0 && actionMessage_ != 0) SendAppMessage(notify_, actionMessage_, static_cast<uintptr_t>(action), 0);
}

void CSkinListCtrl::PaintRows(QPainter& painter) {
  QTreeWidget* tree = TreeOf(Widget());
  if (tree == nullptr) return;
  // Draws what the viewport shows at its current scroll position, not the whole list.
  tree->viewport()->render(&painter);
}

}  // namespace Zorv::Ui
