// What the translation editor shows and does, without its window: one row
// per English text of the program beside its translation, the language
// file being edited with its name and revision, loading and saving it, and
// the exchange with a spreadsheet through comma-separated files.
//
//   CTranslateModel model;
//   model.Fill(resourceTexts);                  // once: the English texts
//   model.ClearTranslations();
//   model.LoadFile("/usr/share/plovik/german.lang", problem);
//   model.SetTranslationAt(3, "Abbrechen");     // marks it changed
//   model.SetFilePath("my.lang");
//   model.Save();
//
// Rows are unique without regard to the case of A-Z. Their display order is
// that of the texts (A-Z folded) until SortByColumn orders them by the bytes
// of a column; loading a file puts the first order back. The editor window
// (windows/TranslateDlg.h) shows it. GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/skin/translation/CsvFile.h"

namespace Zorv::Ui {

class CTranslateModel final : public CsvFile::CCsvFileItf {
 public:
  struct SRow {
    std::string source;
    std::string translation;
  };

  // Texts that no resource holds but the program shows.
  static const std::vector<std::string>& ExtraTexts();

  CTranslateModel() = default;

  // The rows for these texts and ExtraTexts(): texts equal without regard to
  // case of A-Z give one row; "%", texts holding "%1", texts beginning with
  // "-----", and texts that are empty or begin with '#' once blanks are
  // trimmed give none.
  void Fill(const std::vector<std::string>& texts);
  size_t GetRowCount() const { return order_.size(); }
  // A row by its place in the display order.
  const SRow& RowAt(size_t position) const { return rows_[order_[position]]; }
  // Its place in the first order (the list's item data).
  uint32_t FillPositionAt(size_t position) const { return order_[position]; }
  // Every row, in the first order.
  const std::vector<SRow>& Rows() const { return rows_; }
  // The display position of the row with exactly this English text; -1.
  int FindRow(const std::string& source) const;

  // Stores a translation; marks the editor changed.
  void SetTranslationAt(size_t position, const std::string& translation);
  // Empties every translation (the changed mark stays).
  void ClearTranslations();

  // Column 0 (English) or 1 (translation), byte by byte, ascending.
  void SortByColumn(int column);
  void RestoreFillOrder();

  // ---- the file and its header
  const std::string& GetFilePath() const { return filePath_; }
  void SetFilePath(const std::string& path) { filePath_ = path; }
  const std::string& GetLanguageName() const { return languageName_; }
  // Marks the editor changed when the name differs.
  void SetLanguageName(const std::string& name);
  int32_t GetRevision() const { return revision_; }
  void SetRevision(int32_t revision) { revision_ = revision; }
  bool IsChanged() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }
  // "<New Language>": no file, no name, revision 1.
  void NewLanguage();

  // Puts the file's translations into the rows with the same English text
  // (case counts) and takes its name and revision; pairs without a row are
  // dropped. False, and nothing changed, when the file cannot be read;
  // `problem` says why a file was read only in part (else empty).
  bool LoadFile(const std::string& path, std::string& problem);
  // Writes the rows with a translation to the file path; clears the changed
  // mark. False, the mark kept, when the file cannot be written.
  bool Save();
  // A name chosen to save under, with ".lang" appended unless its last five
  // characters are that without regard to case.
  static std::string WithLanguageExtension(const std::string& path);

  // Every row in display order as a quoted English text, the separator and
  // a quoted translation, ended by CR LF ('"' doubled inside).
  std::string ExportCsv(const std::string& separator) const;
  bool ExportCsv(const std::string& path, const std::string& separator) const;
  // Empties the translations, then gives each record's second field to the
  // row whose English text is its first field and that has none yet. False
  // when the file cannot be opened (`problem`: the error's text) or is read
  // only in part (`problem`: why; what was read stays).
  bool ImportCsv(const std::string& path, char separator, std::string& problem);
  bool ImportCsvBytes(std::string_view bytes, char separator, std::string& problem);

  // CsvFile::CCsvFileItf
  void OnRecord(int record, std::vector<std::string>& fields) override;
  void OnField(int, int, const std::string&) override {}

 private:
  std::vector<SRow> rows_;       // the first order
  std::vector<uint32_t> order_;  // display order: indexes into rows_
  std::unordered_map<std::string, uint32_t> bySource_;
  std::string filePath_;
  std::string languageName_;
  int32_t revision_ = 0;
  bool changed_ = false;
};

}  // namespace Zorv::Ui
