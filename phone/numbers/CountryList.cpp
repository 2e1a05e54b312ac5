/*
 * Searches the keys linearly and compares lists without regard to order.
 */
#include "phone/numbers/CountryList.h"

#include <algorithm>

bool CCountryList::Find(int32_t country) const {
  return std::find(countries_.begin(), countries_.end(), country) != countries_.end();
}

bool CCountryList::Equals(const CCountryList& other) const {
  if (GetCount() != other.GetCount()) return false;
  const auto holdsAll = [](const CCountryList& a, const CCountryList& b) {
    return std::all_of(a.countries_.begin(), a.countries_.end(), [&](int32_t key) { return b.Find(key); });
  };
  // Repeats are not counted: {1, 1, 2} equals {1, 2, 2}. Both directions are needed, as {1, 2}
  // holds all of {1, 1} but not the reverse.
  return holdsAll(*this, other) && holdsAll(other, *this);
}
