/*
 * Builds the list of selectable languages from disk and answers for it by index. Refresh sends one
 * candidate file after another through a single CTranslator and keeps those whose header reads.
 * GetEntry and GetFilePath copy out of what it left, so an index holds good only until the next
 * Refresh.
 */
#include "ui/skin/translation/LanguageList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Text.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::Ui {
namespace {

constexpr std::string_view kLanguageExtension = ".lang";

// The folder's language files, in the order of their names.
std::vector<std::string> LanguageFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (folder.empty()) return files;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A file named just ".lang" is passed over; the test also keeps the subtraction below from
    // wrapping on shorter names.
    if (name.size() <= kLanguageExtension.size()) continue;
    if (!Platform::EqualsNoCase(std::string_view(name).substr(name.size() - kLanguageExtension.size()),
                                kLanguageExtension)) {
      continue;
    }
    // A code of its own: a failure on this one entry must not end the walk, which stops on
    // `error`.
    std::error_code kindError;
    if (!it->is_regular_file(kindError)) continue;
    files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

void CLanguageList::Refresh(const std::string& customPath) {
  entries_.clear();
  CTranslator header;
  std::vector<std::string> folders{GetProgramLanguageFolder()};
  // Were both folders the same, their files would be listed twice.
  if (std::string user = GetUserLanguageFolder(); user != folders.front()) folders.push_back(std::move(user));
  for (const std::string& folder : folders) {
    for (const std::string& path : LanguageFilesIn(folder)) {
      // Checked before the header is read, so files with an unreadable header take no place; the
      // custom file below comes on top of the limit.
      if (entries_.size() >= kMaxListedLanguageFiles) break;
      if (!header.ReadHeader(path)) continue;
      entries_.push_back(LanguageEntry{header.GetLanguageName(), path, header.GetLanguageVersion()});
    }
  }
  if (!customPath.empty() && header.ReadHeader(customPath)) {
    entries_.push_back(LanguageEntry{"Custom language file (" + header.GetLanguageName() + ")", customPath,
                                     header.GetLanguageVersion()});
  }
}

bool CLanguageList::GetEntry(uint32_t index, LanguageEntry& entry) const {
  if (index >= entries_.size()) return false;
  entry = entries_[index];
  return true;
}

bool CLanguageList::GetFilePath(uint32_t index, std::string& path) const {
  if (index >= entries_.size()) return false;
  path = entries_[index].filePath;
  return true;
}

}  // namespace Zorv::Ui
