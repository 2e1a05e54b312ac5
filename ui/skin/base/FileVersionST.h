// The running program's version block, read once for the whole process:
// the product version and the special-build text that the About box, the
// version check, crash reports and web requests show.
//
// Safe from any thread once constructed (first use); the block is only read.
#pragma once

#include <string>

#include "framework/util/FileVersion.h"

namespace Zorv::Ui {

class CFileVersionST : public Ng::CFileVersion {
 public:
  static CFileVersionST& GetInstance();
  // "ProductVersion" and "SpecialBuild" of the block's first translation;
  // empty when missing.
  std::string GetProductVersion();
  std::string GetSpecialBuild();

 private:
  CFileVersionST() = default;
};

}  // namespace Zorv::Ui
