/*
 * Fills a combo box or a list widget with country rows and draws such rows. Both Fill variants end
 * in FillFrom, which appends the rows from MakeCountryRows, stores key, calling code and flag in
 * item roles and installs a delegate. After that, drawing needs only a model index and the look:
 * DrawCountryItem reads the roles back, for the delegate as well as for a control that paints
 * itself. The filled flag makes repeated calls succeed without adding rows.
 */
#include "phone/ui/CountryCtrl.h"

#include <cmath>

#include <QComboBox>
#include <QFontMetricsF>
#include <QListWidget>
#include <QPainter>

#include "framework/trace/Trace.h"
#include "phone/numbers/CountryRows.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

namespace {

constexpr int kItemMargin = 3;        // between the item's ends and its contents
constexpr int kNameGap = 3;           // between the flag and the name
constexpr int kCodeGap = 5;           // between the calling code and the flag or the item's end
constexpr ColorRef kCodeColor = Rgb(192, 192, 192);  // light grey, also on the highlight
constexpr uint32_t kItemTextFlags = kDtSingleLine | kDtVCenter | kDtEndEllipsis;

// The flag as the old bitmaps showed it: the cell on opaque black, so that
// an empty cell (or the right part of a narrow flag) is a black box.
QImage CutFlag(const QImage& sprite, const SFlagCell& cell, int flagWidth, int flagHeight) {
  QImage flag(flagWidth, flagHeight, QImage::Format_RGB32);
  // A new QImage has uninitialised pixels, so the fill must come before drawing; it also shows
  // through where the sprite is transparent.
  flag.fill(Qt::black);
  QPainter painter(&flag);
  // Column and row count cells, not pixels: with 16 x 11 flags, column 2 and row 3 cut from (32,
  // 33).
  painter.drawImage(QPoint(0, 0), sprite, QRect(cell.column * flagWidth, cell.row * flagHeight, flagWidth, flagHeight));
  return flag;
}

}  // namespace

void DrawCountryItem(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                     const SCountryItemLook& look) {
  CPainter dc(painter);
  const SRect item = FromQRect(rect);
  if (selected) {
    dc.SetTextColor(GetSysColor(ESysColor::kHighlightText));
    dc.FillSolidRect(item, GetSysColor(ESysColor::kHighlight));
  } else {
    dc.SetTextColor(GetSysColor(ESysColor::kWindowText));
    dc.FillSolidRect(item, GetSysColor(ESysColor::kWindow));
  }
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SelectFont(StockFont(EStockFont::kDefaultGui));
  // Leaves only after the background is painted, so a row without a record still shows whether it
  // is selected.
  if (!index.isValid() || !index.data(kCountryRecordRole).toBool()) return;

  SRect r = item;
  r.left += kItemMargin;
  r.right -= kItemMargin;
  SRect name = r;
  SRect code = r;
  SRect flag = r;
  // For an item from 0 to 200 and a flag 16 wide, the contents span 3 to 197. Flag at the right:
  // it starts at 181, the name ends at 178 and the code at 176. Flag at the left: it ends at 19,
  // the name starts at 22 and the code ends at 192.
  if (look.flagOnRight) {
    flag.left = r.right - look.flagWidth;
    name.right = flag.left - kNameGap;
    code.right = flag.left - kCodeGap;
  } else {
    flag.right = r.left + look.flagWidth;
    name.left = flag.right + kNameGap;
    code.right = r.right - kCodeGap;
  }
  // A 17-pixel row with an 11-pixel flag moves it down by 3. In a row lower than the flag, it
  // starts at the top and extends past the bottom.
  if (r.Height() > look.flagHeight) flag.top += (r.Height() - look.flagHeight) / 2;
  flag.bottom = flag.top + look.flagHeight;
  const QImage image = index.data(kCountryFlagRole).value<QImage>();
  // An item without a flag yields a null image; its space stays reserved, so the names remain
  // aligned.
  if (!image.isNull()) painter.drawImage(QPoint(flag.left, flag.top), image);

  const std::string callingCode = index.data(kCountryCodeRole).toString().toStdString();
  if (look.showCallingCode && !callingCode.empty()) {
    // The previous colour is kept because the name, drawn last, needs the normal or highlighted
    // text colour again.
    const ColorRef old = dc.SetTextColor(kCodeColor);
    const std::string text = "+" + callingCode;
    // Whole pixels rounded up: the text engine's fractional advances would
    // otherwise shorten the code to an ellipsis.
    const QFontMetricsF metrics(dc.GetFont(), painter.device());
    code.left = code.right - static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text))));
    dc.DrawText(text, code, kItemTextFlags);
    dc.SetTextColor(old);
  } else {
    // code began as a copy of the whole content area; unless emptied, its width would be taken off
    // the name below and leave no room for it.
    code = SRect{};
  }
  name.right -= code.Width();
  dc.DrawText(index.data(Qt::DisplayRole).toString().toStdString(), name, kItemTextFlags);
}

void CCountryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The view draws its other rows with the same painter, so changes made for this row must not
  // carry over.
  painter->save();
  DrawCountryItem(*painter, option.rect, index, option.state.testFlag(QStyle::State_Selected), look_);
  painter->restore();
}

QSize CCountryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Room for the flag with a pixel above and below it.
  size.setHeight(std::max(size.height(), look_.flagHeight + 2));
  return size;
}

bool CCountryCtrl::Fill(QComboBox* combo, QListWidget* list, int flagWidth, int flagHeight, bool flagOnRight,
                        bool showCallingCode, const std::string* firstItem) {
  // Checked before loading, so a repeated call does not read the sprite again.
  if (filled_) return true;
  CGdiImage sprite;
  if (!sprite.LoadFromResource(kFlagSpriteResourceId, "PNG")) {
    ZORV_TRACE("CCountryCtrl::Fill - the flag sprite does not load: %s", sprite.GetLastError().c_str());
    return false;
  }
  // The sprite is local and may go when this returns, because each item gets its own cut-out
  // image.
  return FillFrom(sprite, ECountryRows::WithCallingCode, combo, list, flagWidth, flagHeight, flagOnRight,
                  showCallingCode, firstItem);
}

bool CCountryPrefixCtrl::Fill(QComboBox* combo, QListWidget* list, const CGdiImage& sprite, int flagWidth,
                              int flagHeight, bool flagOnRight, bool showCallingCode, const std::string* firstItem) {
  // A filled control reports success before the sprite is looked at, even if that sprite is not
  // loaded.
  if (IsFilled()) return true;
  return FillFrom(sprite, ECountryRows::AllNamed, combo, list, flagWidth, flagHeight, flagOnRight, showCallingCode,
                  firstItem);
}

bool CCountryCtrl::FillFrom(const CGdiImage& sprite, ECountryRows which, QComboBox* combo, QListWidget* list,
                            int flagWidth, int flagHeight, bool flagOnRight, bool showCallingCode,
                            const std::string* firstItem) {
  if (filled_) return true;
  if (!sprite.IsLoaded() || flagWidth <= 0 || flagHeight <= 0) {
    ZORV_TRACE("CCountryCtrl::Fill - no sprite to cut %d x %d flags from", flagWidth, flagHeight);
    return false;
  }
  // The two null tests agree when both pointers are null or both are set, and either case is
  // refused.
  if ((combo == nullptr) == (list == nullptr)) {
    ZORV_TRACE("CCountryCtrl::Fill - give exactly one combo box or list");
    return false;
  }
  // Set after the last failure return, so a refused call leaves the previous look, and before the
  // delegate below copies it.
  look_ = SCountryItemLook{flagOnRight, flagWidth, flagHeight, showCallingCode};
  const QImage image = sprite.GetImage().convertToFormat(QImage::Format_ARGB32);
  for (const SCountryRow& row : MakeCountryRows(which, firstItem)) {
    const QString name = QString::fromStdString(row.name);
    if (combo != nullptr) {
      combo->addItem(name);
    } else {
      list->addItem(name);
    }
    // Such a row keeps its name as item text but gets no roles, so DrawCountryItem leaves it blank
    // and its key reads as 0.
    if (!row.hasRecord) continue;
    // Writes to the last item, so it must run after this row's addItem and before the next one.
    auto set = [&](int role, const QVariant& value) {
      if (combo != nullptr) {
        combo->setItemData(combo->count() - 1, value, role);
      } else {
        list->item(list->count() - 1)->setData(role, value);
      }
    };
    set(kCountryRecordRole, true);
    set(kCountryKeyRole, static_cast<qulonglong>(static_cast<uint32_t>(row.country)));
    set(kCountryCodeRole, QString::fromStdString(row.callingCode));
    if (row.hasFlag) set(kCountryFlagRole, CutFlag(image, row.flag, flagWidth, flagHeight));
  }
  // The view is the parent, so Qt deletes the delegate with it. The cast is needed because the two
  // widget pointer types have no common type for the conditional.
  auto* delegate = new CCountryItemDelegate(look_, combo != nullptr ? static_cast<QObject*>(combo) : list);
  if (combo != nullptr) {
    combo->setItemDelegate(delegate);
  } else {
    list->setItemDelegate(delegate);
  }
  filled_ = true;
  return true;
}

}  // namespace Zorv::Ui
