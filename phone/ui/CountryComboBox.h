// CCountryComboBox: the drop-down list of countries where a dialog asks for
// one (adding a phone contact, signing up, the profile, the directory
// search). Each item shows the country's flag and name; the dialog reads and
// sets the choice by country key.
//
//   CCountryComboBox country;
//   country.SubclassItem(1239, dialog.GetId());          // a "ComboBox" of the template
//   const std::string empty;
//   country.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &empty);
//   country.SelectCountry(276);
//   ... country.GetSelectedCountry()                      // 0: no choice
//
// The list keeps the order of the names (the first item, when there is one,
// first); the closed box draws the chosen item as the list does. Closing the
// window drops the items, and the object may fill a new one.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "phone/ui/CountryCtrl.h"
#include "ui/platform/Window.h"

class QAbstractItemModel;
class QComboBox;

namespace Zorv::Ui {

class CCountryComboBox : public CWindow, public CCountryCtrl {
 public:
  // `sprite` is not used: the flags come from the program's sprite, as in
  // every caller.
  bool Fill(const CGdiImage* sprite, int flagWidth, int flagHeight, bool flagOnRight, bool showCallingCode,
            const std::string* firstItem);
  // The index selected; -1, the selection kept, when no item has the key.
  int SelectCountry(int32_t country);
  // 0 when nothing is selected or the item has no record.
  int32_t GetSelectedCountry() const;
  QComboBox* Combo() const;

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  void OnDestroy() override;
};

// The index of the first item of `model` whose record has the key, -1 when
// none; the key of the item at `index`, 0 when it has no record.
int FindCountryItem(const QAbstractItemModel& model, int32_t country);
int32_t GetCountryItemKey(const QAbstractItemModel& model, int index);

}  // namespace Zorv::Ui
