/*
 * Holds the editor's rows and moves translations between them, language files and CSV. Fill builds
 * the rows once in table order; after that only the index list order_ is rearranged, so the row
 * numbers in bySource_ stay right through every sort. Loading and saving go through a temporary
 * CTranslator, while an import receives its records one by one in OnRecord.
 */
#include "ui/skin/translation/TranslateModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "framework/tables/MemDbs.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::Ui {
namespace {

// Judges the text as it stands, before any trimming. An empty text passes here, since compare(0,
// 5, ...) accepts it, and is dropped later by Shown.
bool Listed(const std::string& text) {
  if (text == "%" || text.find("%1") != std::string::npos || text.compare(0, 5, "-----") == 0) return false;
  return true;
}

bool Shown(const std::string& text) {
  const std::string trimmed = Platform::TrimBlanks(text);
  return !trimmed.empty() && trimmed.front() != '#';
}

// Quotes the whole field and doubles each quote inside it: a"b becomes "a""b". Line breaks go
// through unchanged.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

const std::vector<std::string>& CTranslateModel::ExtraTexts() {
  static const std::vector<std::string> texts{"Never", "Always", "When offline",
                                              "When offline, away or not available"};
  return texts;
}

void CTranslateModel::Fill(const std::vector<std::string>& texts) {
  // The translation table's key rules collapse texts that differ only in the
  // case of A-Z and give their order.
  Ng::CMemDbs<Ng::CMemDbsString<110>, char> unique(Ng::kMemDbsUniqueReplace, "");
  for (const std::vector<std::string>* list : {&texts, &ExtraTexts()}) {
    for (const std::string& text : *list) {
      if (Listed(text) && text.find('\0') == std::string::npos) unique.InsertAtTail(text, 0);
    }
  }
  // Earlier translations go with the old rows, so a file is loaded after Fill, not before.
  rows_.clear();
  bySource_.clear();
  std::string text;
  char unused = 0;
  for (bool ok = unique.GetFirst(text, unused); ok; ok = unique.FindNext(text, unused)) {
    if (!Shown(text)) continue;
    // The size before the push is the index the new row is about to get.
    bySource_.emplace(text, static_cast<uint32_t>(rows_.size()));
    rows_.push_back(SRow{text, std::string()});
  }
  RestoreFillOrder();
}

// The hash map gives the row, then a linear search finds where it is displayed. That search
// succeeds because order_ holds each row index once.
int CTranslateModel::FindRow(const std::string& source) const {
  const auto it = bySource_.find(source);
  if (it == bySource_.end()) return -1;
  const auto position = std::find(order_.begin(), order_.end(), it->second);
  return static_cast<int>(position - order_.begin());
}

// The place is one in the display order, not in rows_. The list is not sorted again, so the edited
// row stays where it is even when sorted by translation.
void CTranslateModel::SetTranslationAt(size_t position, const std::string& translation) {
  if (position >= order_.size()) return;
  rows_[order_[position]].translation = translation;
  changed_ = true;
}

void CTranslateModel::ClearTranslations() {
  for (SRow& row : rows_) row.translation.clear();
}

// Being stable, it leaves rows with equal texts in the order they had; the many empty translations
// therefore keep their earlier sequence.
void CTranslateModel::SortByColumn(int column) {
  // The C runtime's collation in the "C" locale: bytes, unsigned.
  std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
    const std::string& x = column == 0 ? rows_[a].source : rows_[a].translation;
    const std::string& y = column == 0 ? rows_[b].source : rows_[b].translation;
    return x < y;
  });
}

void CTranslateModel::RestoreFillOrder() {
  order_.resize(rows_.size());
  std::iota(order_.begin(), order_.end(), 0u);
}

void CTranslateModel::SetLanguageName(const std::string& name) {
  if (name == languageName_) return;
  languageName_ = name;
  changed_ = true;
}

void CTranslateModel::NewLanguage() {
  languageName_.clear();
  filePath_.clear();
  revision_ = 1;
}

bool CTranslateModel::LoadFile(const std::string& path, std::string& problem) {
  problem.clear();
  CTranslator language;
  // The file is read into a translator of its own first, so a failure leaves the model untouched.
  // Rows the file does not mention keep their translation; a caller who wants only the file's
  // texts calls ClearTranslations before.
  if (!language.LoadFile(path)) return false;
  problem = language.GetReadProblem();
  RestoreFillOrder();
  languageName_ = language.GetLanguageName();
  revision_ = language.GetLanguageVersion();
  // Whole texts are compared, however long: a translation the list does not
  // show would be lost with the next save.
  language.ForEachPair([this](const std::string& source, const std::string& translation) {
    const auto it = bySource_.find(source);
    if (it != bySource_.end()) rows_[it->second].translation = translation;
  });
  changed_ = false;
  return true;
}

bool CTranslateModel::Save() {
  CTranslator language;
  language.LoadFromEditor(*this);
  if (!language.SaveFile(filePath_)) return false;
  changed_ = false;
  return true;
}

std::string CTranslateModel::WithLanguageExtension(const std::string& path) {
  constexpr std::string_view kExtension = ".lang";
  if (path.size() >= kExtension.size() &&
      Platform::EqualsNoCase(std::string_view(path).substr(path.size() - kExtension.size()), kExtension)) {
    return path;
  }
  return path + std::string(kExtension);
}

std::string CTranslateModel::ExportCsv(const std::string& separator) const {
  std::string text;
  for (uint32_t index : order_) {
    text += Quoted(rows_[index].source);
    text += separator;
    text += Quoted(rows_[index].translation);
    text += "\r\n";
  }
  return text;
}

bool CTranslateModel::ExportCsv(const std::string& path, const std::string& separator) const {
  return Platform::WriteFileAtomically(path, ExportCsv(separator));
}

bool CTranslateModel::ImportCsv(const std::string& path, char separator, std::string& problem) {
  problem.clear();
  Platform::CFile file;
  // errno must be read directly after the failed Open, before another call can replace it. The
  // translations are emptied only once the file is open, so a wrong path costs nothing.
  if (!file.Open(path, Platform::CFile::EMode::Read)) {
    problem = std::strerror(errno);
    return false;
  }
  ClearTranslations();
  CsvFile::CCsvFile reader;
  if (reader.Parse(file, separator, this)) return true;
  problem = reader.GetProblem();
  return false;
}

bool CTranslateModel::ImportCsvBytes(std::string_view bytes, char separator, std::string& problem) {
  ClearTranslations();
  CsvFile::CCsvFile reader;
  const bool whole = reader.Parse(bytes, separator, this);
  problem = reader.GetProblem();
  return whole;
}

// The first record with a translation wins, which works only because both imports empty the rows
// before parsing. An empty second field does not take the place: after "b," a later "b,x" still
// gives x.
void CTranslateModel::OnRecord(int, std::vector<std::string>& fields) {
  if (fields.size() < 2 || fields[1].empty()) return;
  const auto it = bySource_.find(fields[0]);
  if (it == bySource_.end() || !rows_[it->second].translation.empty()) return;
  rows_[it->second].translation = fields[1];
  changed_ = true;
}

}  // namespace Zorv::Ui
