/*
 * Builds the folders below the user's data folder level by level: the program's folder, then one
 * per user, then a named one inside that. Each getter first calls the one a level up, so asking
 * for the deepest creates the whole chain. Names from callers go through EncodeFileName before
 * they are joined to a path, and an empty result counts as a refusal. An output path is assigned
 * only after its folder exists, so a failed call leaves the caller's string alone.
 */
#include "engine/brand/UserFolders.h"

#include <algorithm>

#include "framework/util/FileVersion.h"
#include "platform/File.h"
#include "platform/Process.h"

namespace {

constexpr uint32_t kPrivateFolder = 0700;
constexpr size_t kChecksumBlock = 1024;

bool EnsureFolder(const std::string& folder) {
  return Zorv::Platform::CreateFolders(folder, kPrivateFolder) && Zorv::Platform::FolderExists(folder);
}

// The version block's product name as a folder name; read once.
const std::string& ProductFolderName() {
  // C++ runs this initializer once and makes concurrent first callers wait for it. An empty name
  // is kept as well, so GetAppDataFolder then fails until the process ends.
  static const std::string name = [] {
    Zorv::Ng::CFileVersion self;
    return Zorv::Platform::EncodeFileName(self.QueryStringValue("ProductName"));
  }();
  return name;
}

}  // namespace

bool GetAppDataFolder(std::string& folder) {
  if (ProductFolderName().empty()) return false;
  const std::string path = Zorv::Platform::JoinPath(Zorv::Platform::UserDataFolder(), ProductFolderName());
  if (!EnsureFolder(path)) return false;
  folder = path;
  return true;
}

std::string UserNameToFileName(const std::string& userName) {
  std::string name = userName;
  // Comes before the encoding, so the encoder sees "@": "a*b" ends as "a@b".
  std::replace(name.begin(), name.end(), '*', '@');
  return Zorv::Platform::EncodeFileName(name);
}

bool GetUserFolder(const std::string& userName, std::string& folder) {
  const std::string name = UserNameToFileName(userName);
  std::string appData;
  if (name.empty() || !GetAppDataFolder(appData)) return false;
  const std::string path = Zorv::Platform::JoinPath(appData, name);
  if (!EnsureFolder(path)) return false;
  folder = path;
  return true;
}

bool GetUserSubFolder(const std::string& userName, const std::string& subFolder, std::string& path) {
  // Callers may write the name with separators at either end ("\\Display Pictures\\").
  const size_t first = subFolder.find_first_not_of("\\/");
  const size_t last = subFolder.find_last_not_of("\\/");
  // "\\Display Pictures\\" has first 1 and last 16, so 16 characters remain. A name of separators
  // alone gives npos, with which substr would throw.
  const std::string name = Zorv::Platform::EncodeFileName(
      first == std::string::npos ? std::string() : subFolder.substr(first, last - first + 1));
  std::string folder;
  if (name.empty() || !GetUserFolder(userName, folder)) return false;
  const std::string sub = Zorv::Platform::JoinPath(folder, name);
  if (!EnsureFolder(sub)) return false;
  path = sub;
  return true;
}

std::string DisplayPictureFileName(const std::string& userName) {
  const std::string name = UserNameToFileName(userName);
  return name.empty() ? std::string() : name + ".png";
}

std::string GetDisplayPictureFolder() {
  std::string appData;
  if (!GetAppDataFolder(appData)) return {};
  const std::string path = Zorv::Platform::JoinPath(appData, "Display Pictures");
  return EnsureFolder(path) ? path : std::string();
}

bool ComputeFileChecksum(const std::string& path, uint32_t& sum) {
  sum = 0;
  Zorv::Platform::CFile file;
  if (!file.Open(path, Zorv::Platform::CFile::EMode::Read)) return false;
  uint8_t block[kChecksumBlock];
  // Tells an empty file from one whose bytes are all zero: both sum to 0, but the second returns
  // true.
  int64_t total = 0;
  for (int64_t got; (got = file.Read(block, sizeof block)) > 0;) {
    for (int64_t i = 0; i < got; ++i) sum += block[i];
    total += got;
  }
  return total > 0;
}
