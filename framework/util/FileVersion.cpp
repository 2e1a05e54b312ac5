/*
 * Reads a file's last-write time and embedded version block, then answers string queries from the
 * copy of the block kept in memory. Both constructors go through Load, which drops the previous
 * file's time, translation and block before it reads; queries need a Load that succeeded. The
 * product version methods build on QueryStringValue, and SetError keeps the latest failure for
 * GetLastError.
 */
#include "framework/util/FileVersion.h"

#include "platform/File.h"
#include "platform/FileTime.h"
#include "platform/LastError.h"
#include "platform/Text.h"
#include "platform/VersionBlock.h"

namespace Zorv::Ng {

CFileVersion::CFileVersion() { Load({}); }

CFileVersion::CFileVersion(const std::string& fileName) { Load(fileName); }

CFileVersion::~CFileVersion() = default;

// Picks up the system's code as it stands now, so call it right after the failed step, before
// another system call can change the code.
void CFileVersion::SetError(const std::string& text) { SetError(text, Platform::GetLastError()); }

void CFileVersion::SetError(const std::string& text, uint32_t code) {
  errorText_ = text;
  errorCode_ = code;
}

bool CFileVersion::Load(const std::string& fileName) {
  versionBlock_.reset();
  translation_ = 0;
  fileTime_ = 0;

  std::string path = fileName;
  if (path.empty()) {
    path = Platform::ExecutablePath();
    if (path.empty()) {
      SetError("GetModuleFileName");
      return false;
    }
  }
  Platform::CFile file;
  if (!file.Open(path, Platform::CFile::EMode::Read)) {
    SetError("OpenFile");
    return false;
  }

  // A time that cannot be read is recorded but does not stop the reading.
  int64_t written = 0;
  int64_t local = 0;
  // An error recorded here is replaced if a later step fails too.
  if (!Platform::LastWriteTime(file, written)) {
    SetError("GetFileTime");
  } else if (!Platform::ToLocalSeconds(written, local)) {
    SetError("SystemTimeToTzSpecificLocalTime");
  } else {
    fileTime_ = local;
  }

  if (Platform::VersionBlockSize(file) == 0) {
    SetError("GetFileVersionInfoSize");
    return false;
  }
  std::string block;
  if (!Platform::ReadVersionBlock(file, block)) {
    SetError("GetFileVersionInfo");
    return false;
  }
  uint16_t language = 0;
  uint16_t codePage = 0;
  if (!Platform::QueryTranslation(block, language, codePage)) {
    SetError("VerQueryValue - \\VarFileInfo\\Translation");
    return false;
  }
  // Language 0x0409 and code page 0xfde9 give 0x0409fde9.
  translation_ = uint32_t(language) << 16 | codePage;
  // Stored last, so IsValid also means that the translation was read.
  versionBlock_ = std::move(block);
  return true;
}

bool CFileVersion::QueryStringValue(std::string& value, std::string_view name, uint32_t translation) {
  if (!versionBlock_) return false;
  // The precision is passed because a string_view need not end in a null. Translation 0x0409fde9
  // and "ProductName" give \StringFileInfo\0409fde9\ProductName.
  const std::string path = Platform::Format("\\StringFileInfo\\%08x\\%.*s", translation ? translation : translation_,
                                            int(name.size()), name.data());
  if (!Platform::QueryVersionValue(*versionBlock_, path, value)) {
    SetError("VerQueryValue - " + path);
    return false;
  }
  return true;
}

std::string CFileVersion::QueryStringValue(std::string_view name, uint32_t translation) {
  std::string value;
  if (!QueryStringValue(value, name, translation)) value.clear();
  return value;
}

bool CFileVersion::GetProductVersion(int& major, int& minor, int& build) {
  std::string text;
  if (!QueryStringValue(text, "ProductVersion")) return false;
  // Starting from the caller's values keeps those the scan does not reach: "3.1.7" with build at
  // -1 gives 3, 1 and -1.
  int32_t read[3] = {major, minor, build};
  const int count = ScanBuildForm(Platform::ToLowerAscii(text), &read[0], &read[1], &read[2]);
  major = read[0];
  minor = read[1];
  build = read[2];
  if (count != 3) {
    // Code 0, because a text of the wrong form is not a system error.
    SetError("GetProductVersion - sscanf", 0);
    return false;
  }
  return true;
}

bool CFileVersion::GetProductVersionText(std::string& text) { return QueryStringValue(text, "ProductVersion"); }

bool CFileVersion::GetProductVersionNumber(CVersionNumber& number) {
  std::string text;
  return QueryStringValue(text, "ProductVersion") && number.FromString(text);
}

}  // namespace Zorv::Ng
