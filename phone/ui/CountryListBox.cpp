/*
 * Fills the drop-down list and translates between its rows and country keys, using the item
 * functions it shares through CCountryCtrl. Each method first checks for the list widget, so a
 * call made too early returns a neutral result.
 */
#include "phone/ui/CountryListBox.h"

#include <QListWidget>

#include "phone/ui/CountryComboBox.h"

namespace Zorv::Ui {

bool CCountryListBox::Fill(int flagWidth, int flagHeight, bool flagOnRight, bool showCallingCode,
                           const std::string* firstItem) {
  QListWidget* list = Widget();
  if (list == nullptr) return false;
  return CCountryCtrl::Fill(nullptr, list, flagWidth, flagHeight, flagOnRight, showCallingCode, firstItem);
}

int32_t CCountryListBox::GetSelectedCountry() const {
  const QListWidget* list = Widget();
  return list != nullptr ? GetCountryItemKey(*list->model(), list->currentRow()) : 0;
}

int CCountryListBox::SelectCountry(int32_t country) {
  QListWidget* list = Widget();
  if (list == nullptr) return -1;
  const int index = FindCountryItem(*list->model(), country);
  if (index >= 0) {
    list->setCurrentRow(index);
    // Centred, so the neighbouring countries show on both sides where the list is long enough.
    list->scrollToItem(list->item(index), QAbstractItemView::PositionAtCenter);
  }
  return index;
}

}  // namespace Zorv::Ui
