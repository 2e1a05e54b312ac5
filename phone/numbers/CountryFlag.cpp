/*
 * Looks up the flag cell when the key changes and keeps it for drawing.
 */
#include "phone/numbers/CountryFlag.h"

#include "phone/numbers/CountryTable.h"

bool CCountryFlag::SetCountry(int32_t country) {
  // A first call with 0 matches the initial key, so no picture appears.
  if (country == country_) return false;
  country_ = country;
  const std::string_view code = PhoneNumbers::_Private::FindCountryAlpha2(country);
  hasCell_ = GetFlagCell(code.empty() ? kUnknownFlagCode : code, cell_);
  return true;
}

bool CCountryFlag::GetCell(SFlagCell& cell) const {
  if (!hasCell_) return false;
  cell = cell_;
  return true;
}
