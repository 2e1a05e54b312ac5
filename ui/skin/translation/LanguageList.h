// The languages the user can choose: every language file ("*.lang") of the
// program's language folder and then of the user's (Translator.h names
// both) whose header reads (a positive FILEVERSION=, a LANGUAGE= and a
// LANGVERSION= line), each folder in the order of the file names, at most
// 99 of them; then the custom file the user loaded from elsewhere, shown as
// "Custom language file (<name>)".
//
//   CLanguageList languages;
//   languages.Refresh(settings.customLanguageFile);
//   for (uint32_t i = 0; i < languages.GetCount(); ++i) {
//     LanguageEntry entry;
//     languages.GetEntry(i, entry);
//     menu.AppendItem(kFirstLanguageCommand + i, entry.displayName);
//   }
//
// The main window owns one list and the translation editor reads it; the
// language menu gives English 33000 and entry i 33001 + i. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ui {

struct LanguageEntry {
  std::string displayName;  // LANGUAGE=, or "Custom language file (" LANGUAGE= ")"
  std::string filePath;     // a folder's file: its full path; the custom file: as given
  int32_t languageVersion = 0;
};

inline constexpr uint32_t kMaxListedLanguageFiles = 99;
inline constexpr int kLanguageMenuEnglish = 33000;
inline constexpr int kLanguageMenuFirstEntry = 33001;

class CLanguageList {
 public:
  CLanguageList() = default;

  // Lists the folders' files and the custom file (none when empty) anew.
  void Refresh(const std::string& customPath);
  uint32_t GetCount() const { return static_cast<uint32_t>(entries_.size()); }
  bool GetEntry(uint32_t index, LanguageEntry& entry) const;
  bool GetFilePath(uint32_t index, std::string& path) const;

 private:
  std::vector<LanguageEntry> entries_;  // by index: the order of discovery
};

}  // namespace Zorv::Ui
