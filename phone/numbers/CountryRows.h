// The rows of a country list, as the country combo box, the flag button's
// list and the skinned prefix combo show them: one row per country with its
// name, its calling code and the cell of its flag in the sprite.
//
//   std::vector<SCountryRow> rows = MakeCountryRows(ECountryRows::WithCallingCode, nullptr);
//   // 247 rows, "Afghanistan" first
//   int index = FindCountryRow(rows, 276);
//
// The controls hold the rows in the order given (the order of a sorted list:
// names without regard to the case of ASCII letters), draw them and map a
// selected index back to its key. Plain data; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phone/numbers/FlagSprite.h"

// Which countries a list offers.
enum class ECountryRows {
  // Those with a calling code (the combo box and the flag button's list):
  // 247 with the country table.
  WithCallingCode,
  // Every key from 0 to 999 with a name (the prefix combo): 251.
  AllNamed,
};

struct SCountryRow {
  // The text of the item, by which the list sorts.
  std::string name;
  // False for an item whose country has no two-letter code: it is drawn as
  // an empty row and reads as no country (key 0).
  bool hasRecord = false;
  int32_t country = 0;      // 0 for the first item
  std::string callingCode;  // digits without '+'; empty for the first item
  bool hasFlag = false;     // false for the first item
  SFlagCell flag;
};

// The rows in the order the list shows them. `firstItem`, when given, is an
// extra row with key 0, no flag and no calling code ("<All countries>", or an
// empty text that sorts first and stands for no choice).
std::vector<SCountryRow> MakeCountryRows(ECountryRows which, const std::string* firstItem);

// The index of the first row, in list order, whose record has the key; -1
// when none has. Key 0 finds the first item when there is one.
int FindCountryRow(const std::vector<SCountryRow>& rows, int32_t country);

// The key of the row at `index`; 0 for an index out of range (no selection)
// or a row without a record.
int32_t GetRowCountry(const std::vector<SCountryRow>& rows, int index);
