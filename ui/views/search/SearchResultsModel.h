// CSearchResultsModel: the rows of the search results list and their order.
// Each row owns the contact record of a user found and holds the five
// column texts made from it; rows join in ascending order of user name
// (as the list keeps its labels, whatever column is sorted) and a header
// click sorts by that column, ascending first, the same column again the
// other way.
//
//   CSearchResultsModel rows;
//   const int at = rows.Add(std::make_unique<CContactRecord>(found));
//   rows.SortByColumn(3);                // by city, ascending
//   rows.Text(0, CSearchResultsModel::kCity)
//
// Plain data; GUI thread in use.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"

namespace Zorv::Views {

class CSearchResultsModel {
 public:
  static constexpr int kUserName = 0;
  static constexpr int kDisplayName = 1;
  static constexpr int kCountry = 2;
  static constexpr int kCity = 3;
  static constexpr int kLanguage = 4;
  static constexpr int kColumns = 5;

  // The row's texts: the user name; the full name from first, middle, last
  // name and company, or the display name when they are all empty; the
  // country's name; the city; the language's name when its code is two
  // letters with a name. The service's test-call account shows only its name.
  static std::array<std::string, kColumns> ColumnTexts(const CContactRecord& contact);
  // The name of a two-letter language code (first letter in the high byte);
  // empty for another code or one without a name.
  static std::string LanguageName(int32_t code);

  // Takes the record; the row's index.
  int Add(std::unique_ptr<CContactRecord> contact);
  void Clear() { rows_.clear(); }
  int Count() const { return static_cast<int>(rows_.size()); }
  const CContactRecord& Contact(int row) const { return *rows_.at(row).contact; }
  const std::string& Text(int row, int column) const { return rows_.at(row).texts.at(column); }

  // Sorts without regard to case; -1 before the first sort.
  void SortByColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool Ascending() const { return ascending_; }

 private:
  struct SRow {
    std::unique_ptr<CContactRecord> contact;
    std::array<std::string, kColumns> texts;
  };
  std::vector<SRow> rows_;
  int sortColumn_ = -1;
  bool ascending_ = true;
};

}  // namespace Zorv::Views
