// The translation engine: the pairs of English text and translation of the
// active language, read from and written to language files (".lang").
//
// The user interface is written in English. A language file lists pairs of
// an English text, exactly as a window, menu or string resource holds it
// ("&" marks and a menu item's tab and shortcut included), and its
// translation; CTranslator::Global() holds the active language, and the
// window translation (windows/WindowTranslator.h) and the string table
// (ui/platform/StringTable.h) ask it. Short-lived engines read headers for
// the language list, and load and save files for the editor.
//
//   CTranslator& language = CTranslator::Global();
//   if (!language.LoadFile("german.lang")) ...     // a bare name: the language folders
//   std::string text = "Cancel";
//   language.TranslateString(text);                // "Abbrechen"
//
// A language file, one line per entry, lines ending in LF or CR LF, keys
// matched without regard to case at the start of a line, the value being the
// rest of the line:
//
//   FILEVERSION=2
//   LANGUAGE=German
//   LANGVERSION=3
//   ORIGINAL=&Cancel
//   TRANSLATION=&Abbrechen
//   ORIGINAL=Line one<CR><LF>line two
//   TRANSLATION=Zeile eins<CR><LF>Zeile zwei
//
// A file without a positive FILEVERSION= line loads as an empty language
// (a byte-order mark in front of the first line hides it). The two lines of
// a pair may come in either order; a pair with an empty side is dropped; a
// later pair replaces an earlier one with the same English text (compared
// without regard to the case of A-Z). "<CR>" and "<LF>" stand for line
// breaks; in files of version 1 "<BR>" stands for CR LF too. A Ctrl+Z byte
// ends the file. Files are UTF-8: reading stops before the first line that
// is not (or that holds a NUL byte), and after 64 MiB, and says why
// (GetReadProblem), so that an editor can warn before it saves over a file
// it read only in part. Saving writes a temporary file and renames it.
//
// A translation is used only when it reads the same printf arguments as its
// English text (PlaceholdersMatch), so that a language file cannot make a
// format read what its caller never passed.
//
// Any thread may use an engine: each call takes the engine's own lock.
// ForEachPair calls its function under that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zorv::Ui {

class CLangFileText;
class CTranslateModel;

// Where language files are: the program's own folder of them (by default the
// running program's folder) and the user's ($XDG_DATA_HOME/<product>/languages).
void SetLanguageFolders(const std::string& programFolder, const std::string& userFolder);
std::string GetProgramLanguageFolder();
std::string GetUserLanguageFolder();
// A path without a '/' names a file in the program's language folder, or in
// the user's when the program's has none of that name; a path with a '/' is
// used as it stands.
std::string ResolveLanguageFilePath(const std::string& path);

class CTranslator {
 public:
  CTranslator();
  ~CTranslator();
  // Takes the other's language name, pairs, file path and loaded flag; the
  // language version and the recorded source texts stay.
  CTranslator& operator=(const CTranslator& other);
  CTranslator(const CTranslator&) = delete;

  // The active language of the program.
  static CTranslator& Global();

  // Replaces the pairs by the file's: true when the file could be read (also
  // when it holds no pairs, or was read only in part: GetReadProblem).
  bool LoadFile(const std::string& path);
  // The same over a file's bytes (`name` for the read problem).
  void LoadBytes(std::string_view bytes, const std::string& name);
  // Reads only the language name and version: true when the file has a
  // positive FILEVERSION= and both a LANGUAGE= and a LANGVERSION= line.
  bool ReadHeader(const std::string& path);
  // Empties the engine as LoadFile does, then the first LANGVERSION= value:
  // false without a FILEVERSION= or a LANGVERSION= line. The engine's own
  // version stays 0.
  bool ReadLangVersion(const std::string& path, int32_t& version);
  // Writes the language: false, and nothing changed, when the file cannot be
  // written.
  bool SaveFile(const std::string& path);
  // The text SaveFile writes.
  std::string SaveText();
  // Back to English: no file, no pairs; name, version and recorded source
  // texts stay.
  void Clear();
  // The editor's language name, revision and rows (English text, then
  // translation; rows without translation are left out, a later row
  // replaces an earlier one with the same English text).
  bool LoadFromEditor(const CTranslateModel& editor);
  // Replaces the pairs by these (English, translation), in order.
  void SetPairs(const std::string& languageName, int32_t version,
                const std::vector<std::pair<std::string, std::string>>& pairs);

  // True when the text has a translation whose printf arguments agree; the
  // translation goes to `translation` whenever the text is found.
  bool Lookup(const std::string& source, std::string& translation);
  // Replaces the text by its translation: true when Lookup found one.
  bool TranslateString(std::string& text);
  // True when the translation reads the same printf arguments as the
  // English text, conversion by conversion: the first character after each
  // '%' (flags and widths may differ only where that holds), "%I64d" only
  // against "%I64d", and the kind of each value read.
  static bool PlaceholdersMatch(std::string_view source, std::string_view translation);

  bool IsLoaded() const;
  int32_t GetLanguageVersion() const;
  std::string GetLanguageName() const;
  std::string GetFilePath() const;
  // Why the last read of a file stopped before its end ("german.lang: line 12
  // is not UTF-8"); empty when it read the whole file.
  std::string GetReadProblem() const;
  size_t GetCount() const;
  // The pairs in order of their English texts (A-Z folded, bytes unsigned, a
  // text before the longer texts it begins).
  void ForEachPair(const std::function<void(const std::string& source, const std::string& translation)>& visit);
  std::vector<std::pair<std::string, std::string>> GetPairs();

  // The ISO 639 code of the file's language, named after its English name
  // (german.lang gives "de"); "en" when unknown or no file is loaded.
  std::string GetLanguageCode() const;
  // The code as a 16-bit number, first letter high ("en" gives 0x656E).
  int GetLanguageId() const;

  // ---- the English texts that translations replaced, by place: a window
  // and an index, or a menu and a command (windows/WindowTranslator.h). A
  // record keeps the English text and the text put in its place; a later
  // record of the place replaces it.
  void RememberSourceText(uintptr_t handle, uintptr_t index, const std::string& english, const std::string& shown);
  bool GetSourceText(uintptr_t handle, uintptr_t index, std::string& english, std::string* shown = nullptr);
  // Drops the records of every handle for which `gone` answers true.
  void ForgetSourceTexts(const std::function<bool(uintptr_t handle)>& gone);
  size_t GetSourceTextCount();

 private:
  class CTable;  // the pairs, by English text
  struct SPlaceText {
    std::string english;
    std::string shown;
  };

  void ResetForLoadLocked(const std::string& path);
  void LoadText(const CLangFileText& text, const std::string& name);

  mutable std::mutex mutex_;
  std::string languageName_;
  std::unique_ptr<CTable> table_;
  std::map<std::pair<uintptr_t, uintptr_t>, SPlaceText> sourceTexts_;
  std::string filePath_;
  bool loaded_ = false;
  int32_t languageVersion_ = 0;
  std::string readProblem_;
};

// For the engine's texts (engine/brand/TranslatedStrings.h: the start-up hands it to
// SetStringTranslator): the global language's translation of `english`, else
// `english`. Any thread.
std::string TranslateResourceText(uint32_t id, const std::string& english);

// The ISO 639 code of an English language name (the whole name, without
// regard to case; "Italiano" too): true and the code, or false.
bool GetIso639Code(const std::string& name, std::string& code);
// A two-letter code as a 16-bit number, first letter high; a code of other
// length gives that of "en".
int GetLanguageIdOfCode(const std::string& code);

}  // namespace Zorv::Ui
