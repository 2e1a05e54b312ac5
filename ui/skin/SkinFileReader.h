// Reads the files a skin names (pictures, fonts) from where a skinned
// dialog's skin came from: an archive file, the archive built into the
// program, or a skin folder. The archive is opened once, on the first read,
// and items are named relative to the folder of its skin.xml
// (SkinArchiveFolder). A folder skin's files are found without regard to
// letter case and never outside the folder.
//
// Used by one skinned dialog for one apply; GUI thread.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/skin/zip/ZipReader.h"

namespace Zorv::Ui {

class CGdiImage;

class CSkinFileReader {
 public:
  // `kind` as CSkinDialog::ESourceKind; `path` the archive file or folder,
  // `resourceId` the built-in archive's.
  CSkinFileReader(int kind, std::string path, int resourceId);

  bool ReadBytes(const std::string& name, std::vector<uint8_t>& bytes);
  // The picture; null when it is missing or no picture.
  QImage ReadBitmap(const std::string& name);
  bool ReadImage(const std::string& name, CGdiImage& image);
  // The archive could be opened (always true for a folder).
  bool IsUsable();

 private:
  bool OpenArchive();

  int kind_;
  std::string path_;
  int resourceId_;
  CZipReader zip_;
  bool tried_ = false;
};

}  // namespace Zorv::Ui
