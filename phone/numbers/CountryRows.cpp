/*
 * Builds the rows of a country list and translates between row index and country key.
 * MakeCountryRows collects an optional extra item and a row for each key that passes its filters,
 * then sorts them by name. The other two functions work on that finished vector, so an index is
 * good only for the vector it came from.
 */
#include "phone/numbers/CountryRows.h"

#include <algorithm>

#include "phone/numbers/CountryTable.h"
#include "phone/numbers/DiallingPlan.h"
#include "platform/Text.h"

namespace {

SCountryRow MakeRow(int32_t country) {
  SCountryRow row;
  row.name = GetCountryName(country, "Unknown");
  SFlagCell cell;
  row.hasRecord = GetFlagCell(GetCountryAlpha2(country), cell);
  // Without a flag cell the row is still listed, but by name only, and FindCountryRow passes over
  // it.
  if (!row.hasRecord) return row;
  row.country = country;
  row.callingCode = PhoneNumbers::_Private::FindDiallingPlan(country).callingCode;
  row.hasFlag = true;
  row.flag = cell;
  return row;
}

}  // namespace

std::vector<SCountryRow> MakeCountryRows(ECountryRows which, const std::string* firstItem) {
  std::vector<SCountryRow> rows;
  if (firstItem != nullptr) {
    SCountryRow first;
    first.name = *firstItem;
    // Lets FindCountryRow match this item by its default country value. The item is sorted by its
    // text like the others.
    first.hasRecord = true;
    rows.push_back(std::move(first));
  }
  for (int32_t key = kFirstListedCountryKey; key <= kLastListedCountryKey; ++key) {
    if (!IsValidCountryCode(key)) continue;
    if (which == ECountryRows::WithCallingCode && PhoneNumbers::_Private::FindDiallingPlan(key).callingCode.empty())
      continue;
    rows.push_back(MakeRow(key));
  }
  // The lists are sorted; rows of equal names keep the order they were added
  // in (key order).
  std::stable_sort(rows.begin(), rows.end(), [](const SCountryRow& a, const SCountryRow& b) {
    return Zorv::Platform::CompareNoCase(a.name, b.name) < 0;
  });
  return rows;
}

int FindCountryRow(const std::vector<SCountryRow>& rows, int32_t country) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].hasRecord && rows[i].country == country) return static_cast<int>(i);
  }
  return -1;
}

int32_t GetRowCountry(const std::vector<SCountryRow>& rows, int index) {
  // FindCountryRow's -1 for no match gives 0 here.
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return 0;
  return rows[static_cast<size_t>(index)].country;
}
