/*
 * Turns contact records into rows of display text and keeps the order of those rows. Add makes a
 * row's texts once, through ColumnTexts, and stores them beside the record. Inserting and sorting
 * both compare the stored texts with their case folded, while the texts shown keep their own
 * spelling.
 */
#include "ui/views/search/SearchResultsModel.h"

#include <algorithm>
#include <cctype>

#include "messaging/VoipCommonTypes.h"
#include "phone/numbers/CountryTable.h"

namespace Zorv::Views {

namespace {

constexpr const char* kTestCallAccount = "echo123";

// Works byte by byte; taking each as unsigned char keeps bytes above 127 within what tolower
// accepts.
std::string Folded(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// 0x6E6C splits into the letters n and l and is looked up; 0x4E4C, the same in upper case, is
// refused before the lookup.
std::string CSearchResultsModel::LanguageName(int32_t code) {
  const auto isLetter = [](int c) { return c >= 'a' && c <= 'z'; };
  if (code <= 0 || code > 0xFFFF || !isLetter((code >> 8) & 0xFF) || !isLetter(code & 0xFF)) return {};
  const std::string name = GetLanguageNameFromIso639Code(code, "Unknown");
  return name == "Unknown" ? std::string() : name;
}

std::array<std::string, CSearchResultsModel::kColumns> CSearchResultsModel::ColumnTexts(
    const CContactRecord& contact) {
  std::array<std::string, kColumns> texts;
  texts[kUserName] = contact.userName;
  if (Folded(contact.userName) == kTestCallAccount) return texts;
  const bool named = !contact.firstName.empty() || !contact.middleName.empty() || !contact.lastName.empty() ||
                     !contact.company.empty();
  texts[kDisplayName] = named ? FormatContactDisplayName(contact, "FMLC") : contact.displayName;
  texts[kCountry] = GetCountryName(contact.country, "");
  texts[kCity] = contact.city;
  texts[kLanguage] = LanguageName(contact.GetLanguage());
  return texts;
}

// The record must not be null: its texts are read first, and only then does the row take
// ownership.
int CSearchResultsModel::Add(std::unique_ptr<CContactRecord> contact) {
  SRow row;
  row.texts = ColumnTexts(*contact);
  row.contact = std::move(contact);
  // After the rows of the same name: in the order they came.
  const std::string key = Folded(row.texts[kUserName]);
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), key,
                                   [](const std::string& k, const SRow& r) { return k < Folded(r.texts[kUserName]); });
  // Taken before the insert, which may move the storage and leave the iterator invalid.
  const int index = static_cast<int>(at - rows_.begin());
  rows_.insert(at, std::move(row));
  return index;
}

void CSearchResultsModel::SortByColumn(int column) {
  if (column < 0 || column >= kColumns) return;
  ascending_ = column != sortColumn_ ? true : !ascending_;
  sortColumn_ = column;
  const bool ascending = ascending_;
  // Descending swaps the operands instead of negating the result, so equal texts still compare as
  // equal and keep their previous order both ways.
  std::stable_sort(rows_.begin(), rows_.end(), [column, ascending](const SRow& a, const SRow& b) {
    const std::string x = Folded(a.texts[column]), y = Folded(b.texts[column]);
    return ascending ? x < y : y < x;
  });
}

}  // namespace Zorv::Views
