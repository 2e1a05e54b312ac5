// The version block and last-write time of the running program or of any
// other file (the block is the one the build embeds from identity.ini, see
// platform/VersionBlock.h). The client reads its product name and version
// through it for the About box, the version check, statistics and crash
// reports, and derives classes of its own from it.
//
//   CFileVersion self;                       // the running program
//   std::string product = self.QueryStringValue("ProductName");
//   int major, minor, build;
//   if (self.GetProductVersion(major, minor, build)) ...
//
// Nothing throws: a failed step leaves its name in the error text ("OpenFile",
// "GetFileVersionInfoSize", "VerQueryValue - <path>", ...) and the system's
// error code beside it, and the queries answer false or an empty text. An
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/util/VersionNumber.h"

namespace Zorv::Ng {

class CFileVersion {
 public:
  // Reads the running program.
  CFileVersion();
  // Reads the named file.
  explicit CFileVersion(const std::string& fileName);
  virtual ~CFileVersion();

  // Reads the file (the running program when the name is empty): its
  // last-write time, its version block and the block's first translation.
  bool Load(const std::string& fileName);
  bool IsValid() const { return versionBlock_.has_value(); }

  // A string value of the block ("ProductName", "CompanyName", ...) in the
  // given translation (language << 16 | code page), 0 for the file's own.
  bool QueryStringValue(std::string& value, std::string_view name, uint32_t translation = 0);
  // The same, empty when not found.
  std::string QueryStringValue(std::string_view name, uint32_t translation = 0);

  // "ProductVersion" read as "%d.%d build %d" (case does not matter).
  bool GetProductVersion(int& major, int& minor, int& build);
  bool GetProductVersionText(std::string& text);
  bool GetProductVersionNumber(CVersionNumber& number);

  void GetLastError(std::string& text, uint32_t& code) const {
    text = errorText_;
    code = errorCode_;
  }
  // Seconds on the local clock (platform/FileTime.h) of the last write, 0
  // when it could not be read.
  int64_t GetFileTime() const { return fileTime_; }
  uint32_t GetTranslation() const { return translation_; }

 private:
  void SetError(const std::string& text);
  void SetError(const std::string& text, uint32_t code);

  int64_t fileTime_ = 0;
  std::optional<std::string> versionBlock_;
  uint32_t translation_ = 0;
  std::string errorText_;
  uint32_t errorCode_ = 0;
};

}  // namespace Zorv::Ng
