// CCountryCombo: a one-line telephone-number field with the country's flag
// in front of it (CountryComboBase.h tells how flag and number follow each
// other). A dialog template holds it as a custom control of class
// "CountryCombo"; the variant with a history of dialled numbers is
// CCountryHistoryCombo.
//
//   CCountryCombo number;
//   number.SubclassItem(1700, dialog.GetId());   // or Create(...)
//   number.SetCountry(276);                      // "+49", the German flag
//   ... number.GetNumber()                       // "+4930 123 456"
//
// GUI thread only.
#pragma once

#include "phone/ui/CountryComboBase.h"

namespace Zorv::Ui {

class CCountryCombo : public CCountryComboBase {
 public:
  CCountryCombo() = default;
};

}  // namespace Zorv::Ui
