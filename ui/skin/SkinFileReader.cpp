/*
 * Turns an item name into bytes, and the bytes into a picture, for a skin held in an archive file,
 * a built-in archive or a folder. ReadBitmap and ReadImage both go through ReadBytes, which picks
 * the source by kind_ and calls OpenArchive itself for the two archive kinds, so callers need no
 * open step. A failure comes back as false or a null image.
 */
#include "ui/skin/SkinFileReader.h"

#include "framework/trace/Trace.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/ResourceTable.h"

namespace Zorv::Ui {

CSkinFileReader::CSkinFileReader(int kind, std::string path, int resourceId)
    : kind_(kind), path_(std::move(path)), resourceId_(resourceId) {}

bool CSkinFileReader::OpenArchive() {
  // A failed open is remembered too: later calls return false again without a second try or
  // another trace line.
  if (tried_) return zip_.IsOpen();
  tried_ = true;
  if (kind_ == CSkinDialog::kSourceFile) {
    zip_.Open(path_);
  } else if (kind_ == CSkinDialog::kSourceResource) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    const bool found = resourceId_ == kBuiltInSkinId ? FindBuiltInSkin(data, size)
                                                     : FindResource(resourceId_, kSkinResourceType, data, size);
    if (found) zip_.OpenFromMemory(data, size);
  }
  zip_.SetMaxItemSize(kMaxSkinItemBytes);
  if (!zip_.IsOpen()) ZORV_TRACE("CSkinFileReader::OpenArchive - the skin archive cannot be opened");
  return zip_.IsOpen();
}

bool CSkinFileReader::IsUsable() {
  switch (kind_) {
    case CSkinDialog::kSourceFolder: return true;
    case CSkinDialog::kSourceFile:
    case CSkinDialog::kSourceResource: return OpenArchive();
    default: return false;
  }
}

bool CSkinFileReader::ReadBytes(const std::string& name, std::vector<uint8_t>& bytes) {
  // Cleared before the checks, so a read that stops at an empty name or unknown kind leaves no
  // bytes of an earlier item.
  bytes.clear();
  if (name.empty()) return false;
  switch (kind_) {
    case CSkinDialog::kSourceFile:
    case CSkinDialog::kSourceResource: return OpenArchive() && ReadSkinArchiveItem(zip_, name, bytes);
    case CSkinDialog::kSourceFolder: {
      std::string file;
      return ResolveSkinFolderFile(path_, name, file) && ReadFileBytes(file, bytes);
    }
    default: return false;
  }
}

QImage CSkinFileReader::ReadBitmap(const std::string& name) {
  QImage image;
  std::vector<uint8_t> bytes;
  if (ReadBytes(name, bytes)) LoadBitmapFromBytes(bytes.data(), bytes.size(), image);
  return image;
}

bool CSkinFileReader::ReadImage(const std::string& name, CGdiImage& image) {
  // Freed first, so a failed read does not leave the previous picture in place.
  image.Free();
  std::vector<uint8_t> bytes;
  return ReadBytes(name, bytes) && image.LoadFromMemory(bytes.data(), bytes.size());
}

}  // namespace Zorv::Ui
