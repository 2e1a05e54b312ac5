/*
 * Fills a combo box with country rows and paints them, using one drawing routine for both the
 * closed field and the drop-down list. The control and the list's delegate share one SItems, so
 * what Fill stores reaches both without being passed on. Colours take another way: the setters
 * store them in the frame, and Apply copies them to the combo box and the delegate. The combo box
 * has to be taken over before Fill or SelectCountry can succeed.
 */
#include "ui/skin/controls/SkinCountryPrefixCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <vector>

#include "phone/numbers/CountryRows.h"
#include "ui/platform/Painter.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

namespace {

constexpr ColorRef kPrefixColor = Rgb(192, 192, 192);
constexpr int kGap = 3;

QComboBox* ComboOf(QWidget* widget) { return qobject_cast<QComboBox*>(widget); }

}  // namespace

// Fill adds one combo box entry per element of `rows`, in the same order, so a combo box index is
// also an index into `rows`. Adding, removing or sorting entries on one side alone would show and
// return the wrong countries.
struct CSkinCountryPrefixCombo::SItems {
  bool filled = false;
  std::vector<SCountryRow> rows;
  CGdiImage sprite;
  int cellWidth = kFlagWidth;
  int cellHeight = kFlagHeight;
  bool flagAtRight = false;
  bool showPrefix = false;

  // One row: background, flag, calling code, name.
  void Draw(CPainter& dc, int index, SRect r, bool selected, ColorRef text, ColorRef back) const {
    dc.FillSolidRect(r, selected ? GetSysColor(ESysColor::kHighlight) : back);
    // With nothing selected the index is -1, and only the background is painted.
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    const SCountryRow& row = rows[static_cast<size_t>(index)];
    if (!row.hasRecord) return;
    // For a 16 by 12 cell in a row 200 wide and 20 high, the flag starts 4 down and 3 in, and the
    // text runs from 22 to 197. With the flag at the right it starts at 181, and the text runs
    // from 3 to 178.
    const int flagTop = r.top + (r.Height() - cellHeight) / 2;
    const int flagLeft = flagAtRight ? r.right - kGap - cellWidth : r.left + kGap;
    if (row.hasFlag && sprite.IsLoaded()) {
      // The sprite is a grid of equal cells: with 16 by 12 cells, column 3 of row 2 starts at (48,
      // 24). A cell size that differs from the sprite's grid would cut out parts of neighbouring
      // flags.
      const QRect source(row.flag.column * cellWidth, row.flag.row * cellHeight, cellWidth, cellHeight);
      dc.Qt().drawImage(QRect(flagLeft, flagTop, cellWidth, cellHeight), sprite.GetImage(), source);
    }
    SRect textRect = r;
    if (flagAtRight) {
      textRect.left += kGap;
      textRect.right = flagLeft - kGap;
    } else {
      textRect.left = flagLeft + cellWidth + kGap;
      textRect.right -= kGap;
    }
    // Code and name share one rectangle, the code at its right end and the name at its left, so
    // the second text must not paint a background over the first.
    dc.SetBkMode(EBkMode::kTransparent);
    if (showPrefix && !row.callingCode.empty()) {
      dc.SetTextColor(kPrefixColor);
      dc.DrawText("+" + row.callingCode, textRect, kDtSingleLine | kDtVCenter | kDtRight | kDtNoPrefix);
    }
    dc.SetTextColor(selected ? GetSysColor(ESysColor::kHighlightText) : text);
    dc.DrawText(row.name, textRect, kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis);
  }
};

// Draws the drop-down list's rows; holds the rows itself, so that it may
// outlive the control object.
class CSkinCountryPrefixCombo::CItemDelegate final : public QStyledItemDelegate {
 public:
  CItemDelegate(std::shared_ptr<const SItems> items, QObject* parent)
      : QStyledItemDelegate(parent), items_(std::move(items)) {}
  ColorRef text = GetSysColor(ESysColor::kWindowText);
  ColorRef back = GetSysColor(ESysColor::kWindow);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CPainter dc(*painter);
    dc.SelectFont(option.font);
    items_->Draw(dc, index.row(), FromQRect(option.rect), option.state & QStyle::State_Selected, text, back);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The base class measures the entry without its flag. A 16 by 12 cell adds 22 to the width and
    // makes the row at least 16 high.
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width() + items_->cellWidth + 2 * kGap, std::max(size.height(), items_->cellHeight + 4));
  }

 private:
  std::shared_ptr<const SItems> items_;
};

CSkinCountryPrefixCombo::CSkinCountryPrefixCombo() : items_(std::make_shared<SItems>()) {}

CSkinCountryPrefixCombo::~CSkinCountryPrefixCombo() = default;

void CSkinCountryPrefixCombo::PreSubclassWindow() {
  ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
  SetPaintsEverything(true);
  QComboBox* combo = ComboOf(Widget());
  if (combo != nullptr && combo->view() != nullptr) {
    // Installed before Apply() runs, which looks the delegate up to give it the colours. As a
    // child of the combo box it is deleted along with it.
    combo->setItemDelegate(new CItemDelegate(items_, combo));
  }
  Apply();
}

void CSkinCountryPrefixCombo::Apply() {
  QComboBox* combo = ComboOf(Widget());
  // Colours set before the combo box is taken over stay in `frame_`; PreSubclassWindow calls this
  // again and brings them in.
  if (combo == nullptr) return;
  frame_.ApplyColors(*combo);
  if (auto* delegate = dynamic_cast<CItemDelegate*>(combo->itemDelegate())) {
    delegate->text = frame_.textColor;
    delegate->back = frame_.bkColor;
  }
}

void CSkinCountryPrefixCombo::SetBkColor(ColorRef color) {
  frame_.bkColor = color;
  Apply();
}

void CSkinCountryPrefixCombo::SetTextColor(ColorRef color) {
  frame_.textColor = color;
  Apply();
}

void CSkinCountryPrefixCombo::SetBorderColor(ColorRef color) {
  frame_.borderColor = color;
  Apply();
}

bool CSkinCountryPrefixCombo::Fill(const CGdiImage& sprite, int cellWidth, int cellHeight, bool flagAtRight,
                                   bool showPrefix, const std::string* firstItem) {
  // Tested before the arguments, so a later call returns true even with an empty sprite, and the
  // first call's rows, cell size and options stay.
  if (items_->filled) return true;
  if (!sprite.IsLoaded() || cellWidth <= 0 || cellHeight <= 0) return false;
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr) return false;
  SItems& items = *items_;
  // Nothing is stored until the checks above have passed, so a failed call can simply be repeated.
  items.sprite.Assign(sprite);
  items.cellWidth = cellWidth;
  items.cellHeight = cellHeight;
  items.flagAtRight = flagAtRight;
  items.showPrefix = showPrefix;
  // The rows must be in place before addItems: Qt makes the first entry current when an empty
  // combo box gets entries, and a slot on that change may already ask for the selected country.
  items.rows = MakeCountryRows(ECountryRows::AllNamed, firstItem);
  QStringList names;
  names.reserve(static_cast<qsizetype>(items.rows.size()));
  for (const SCountryRow& row : items.rows) names.push_back(QString::fromStdString(row.name));
  combo->addItems(names);
  items.filled = true;
  return true;
}

bool CSkinCountryPrefixCombo::IsFilled() const { return items_->filled; }

int CSkinCountryPrefixCombo::GetCount() const {
  const QComboBox* combo = ComboOf(Widget());
  return combo != nullptr ? combo->count() : 0;
}

int CSkinCountryPrefixCombo::SelectCountry(int32_t country) {
  const int index = FindCountryRow(items_->rows, country);
  QComboBox* combo = ComboOf(Widget());
  // A miss has to return here, as setCurrentIndex(-1) would clear the selection instead of keeping
  // it.
  if (index < 0 || combo == nullptr || index >= combo->count()) return -1;
  combo->setCurrentIndex(index);
  return index;
}

int32_t CSkinCountryPrefixCombo::GetSelectedCountry() const {
  const QComboBox* combo = ComboOf(Widget());
  return combo != nullptr ? GetRowCountry(items_->rows, combo->currentIndex()) : 0;
}

bool CSkinCountryPrefixCombo::OnPaint(CPainter& dc) {
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr) return false;
  const SItems& items = *items_;
  const ColorRef text = frame_.textColor;
  const ColorRef back = frame_.bkColor;
  frame_.Paint(dc, GetClientRect(), *combo, [&](CPainter& field, const SRect& r) {
    const QFont old = field.SelectFont(combo->font());
    // The field passes `selected` as false, so it keeps its own colours rather than the highlight.
    // Disabling greys the name, while the flag and the calling code look the same.
    items.Draw(field, combo->currentIndex(), r, false, combo->isEnabled() ? text : GetSysColor(ESysColor::kGrayText),
               back);
    field.SelectFont(old);
  });
  return true;
}

}  // namespace Zorv::Ui
