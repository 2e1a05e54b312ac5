/*
 * Connects a combo box window to the shared country list code. Filling is passed to CCountryCtrl,
 * while choosing and reading go through the item roles which that fill stored. Two free functions
 * convert between row and country key. The closed box is painted here with the look the fill
 * recorded, and destroying the window resets the fill.
 */
#include "phone/ui/CountryComboBox.h"

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

int FindCountryItem(const QAbstractItemModel& model, int32_t country) {
  for (int row = 0; row < model.rowCount(); ++row) {
    // The record role is tested as well because GetCountryItemKey answers 0 for a row without a
    // record; a search for key 0 would otherwise stop at such a row.
    if (GetCountryItemKey(model, row) == country && model.index(row, 0).data(kCountryRecordRole).toBool()) return row;
  }
  return -1;
}

int32_t GetCountryItemKey(const QAbstractItemModel& model, int index) {
  if (index < 0 || index >= model.rowCount()) return 0;
  const QModelIndex item = model.index(index, 0);
  if (!item.data(kCountryRecordRole).toBool()) return 0;
  // The fill stores the key as an unsigned 32-bit value, so -1 is held as 4294967295 and this cast
  // turns it back into -1.
  return static_cast<int32_t>(item.data(kCountryKeyRole).toLongLong());
}

QComboBox* CCountryComboBox::Combo() const { return qobject_cast<QComboBox*>(Widget()); }

bool CCountryComboBox::Fill(const CGdiImage* /*sprite*/, int flagWidth, int flagHeight, bool flagOnRight,
                            bool showCallingCode, const std::string* firstItem) {
  QComboBox* combo = Combo();
  if (combo == nullptr) return false;
  // Tested here because the base fill also reports true when already filled, and the reset below
  // would then drop the user's choice.
  if (IsFilled()) return true;
  // The platform's combo box selects its first entry once it has one; a
  // freshly filled country list has no choice yet.
  const bool filled = CCountryCtrl::Fill(combo, nullptr, flagWidth, flagHeight, flagOnRight, showCallingCode,
                                         firstItem);
  if (filled) combo->setCurrentIndex(-1);
  return filled;
}

int CCountryComboBox::SelectCountry(int32_t country) {
  QComboBox* combo = Combo();
  if (combo == nullptr) return -1;
  const int index = FindCountryItem(*combo->model(), country);
  if (index >= 0) combo->setCurrentIndex(index);
  return index;
}

int32_t CCountryComboBox::GetSelectedCountry() const {
  const QComboBox* combo = Combo();
  return combo != nullptr ? GetCountryItemKey(*combo->model(), combo->currentIndex()) : 0;
}

void CCountryComboBox::PreSubclassWindow() { ModifyStyle(kStyleBorder | kStyleClientEdge | kStyleHidden, kStyleTabStop); }

bool CCountryComboBox::OnPaint(CPainter& dc) {
  QComboBox* combo = Combo();
  if (combo == nullptr) return false;
  // The box's frame and arrow as the style draws them, the chosen item as
  // the list draws it.
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = false;
  option.currentText.clear();
  combo->style()->drawComplexControl(QStyle::CC_ComboBox, &option, &dc.Qt(), combo);
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  const int current = combo->currentIndex();
  if (current >= 0) {
    DrawCountryItem(dc.Qt(), field, combo->model()->index(current, 0), combo->hasFocus(), GetLook());
  }
  return true;
}

void CCountryComboBox::OnDestroy() {
  // FillFrom appends without clearing, so the items go before the flag is reset; otherwise
  // refilling the same box would list them twice.
  if (QComboBox* combo = Combo()) combo->clear();
  ForgetFill();
}

}  // namespace Zorv::Ui
