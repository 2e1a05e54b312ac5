/*
 * Turns pictures, resources and font files into what a skinned window needs. Bytes come from the
 * resource table, a file or the skin archive, and the bitmap loaders pass them to
 * LoadBitmapFromBytes for decoding. The drawing variants all end in DrawBitmap, while the mask,
 * region and grey functions walk 32-bit copies of the pixels row by row. Archive reads share one
 * piece of state, the folder prefix kept by SkinArchiveFolder, which has to be set before items
 * are looked up by their relative names.
 */
#include "ui/skin/base/BitmapUtils.h"

#include <QFont>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "framework/trace/Trace.h"
#include "framework/util/StringHelpers.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/zip/ZipReader.h"

namespace Zorv::Ui {

namespace {

constexpr size_t kMaxFaceLength = 31;

// A channel matches from the colour's value up to that value plus the
// tolerance.
struct SColorRange {
  int low[3];
  int high[3];

  SColorRange(ColorRef color, ColorRef tolerance) {
    const int colors[3] = {RedOf(color), GreenOf(color), BlueOf(color)};
    const int widths[3] = {RedOf(tolerance), GreenOf(tolerance), BlueOf(tolerance)};
    for (int i = 0; i < 3; ++i) {
      low[i] = colors[i];
      // The upper bound is capped at the largest channel value. Colour (250, 0, 250) with
      // tolerance (5, 0, 5) accepts red and blue from 250 to 255 and green 0 alone.
      high[i] = std::min(255, colors[i] + widths[i]);
    }
  }
  bool Contains(QRgb pixel) const {
    const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    for (int i = 0; i < 3; ++i) {
      if (channels[i] < low[i] || channels[i] > high[i]) return false;
    }
    return true;
  }
};

// A picture with the pixels of `key` made fully transparent.
QRgb RgbOf(ColorRef color) { return qRgb(RedOf(color), GreenOf(color), BlueOf(color)) & RGB_MASK; }

// Works on a 32-bit copy, so a row can be read as QRgb values; scanLine detaches the copy, which
// leaves the caller's picture unchanged even when it already had this format.
QImage WithoutColor(const QImage& image, ColorRef key) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb wanted = RgbOf(key);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      // The comparison leaves alpha out, and writing 0 clears alpha together with the colour, so
      // the pixel adds nothing when drawn over the target.
      if ((line[x] & RGB_MASK) == wanted) line[x] = 0;
    }
  }
  return result;
}

// Big-endian reads inside the font file; false past its end.
struct SFontReader {
  const uint8_t* data;
  size_t size;

  // Subtracting after the first test avoids the overflow that offset + count could have. U16 and
  // U32 do no checking themselves, so a caller must have asked Has for the bytes first.
  bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]); }
  uint32_t U32(size_t offset) const { return static_cast<uint32_t>(U16(offset)) << 16 | U16(offset + 2); }
};

// Writes one code point as one to four bytes; U+00E9, for example, becomes C3 A9. It does not look
// for surrogates, so the caller must have joined or replaced them.
void AppendUtf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Utf16BeToUtf8(const uint8_t* data, size_t size) {
  constexpr uint32_t kReplacement = 0xFFFD;
  std::string text;
  // The condition needs two bytes for a unit, so an odd byte at the end is dropped.
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t code = static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < size) {
      const uint32_t low = static_cast<uint32_t>(data[i + 2] << 8 | data[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of i skips the low half, which is now used up.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // i is not moved on here, so the unit after the unpaired high half is still decoded on its
        // own.
        code = kReplacement;
      }
    } else if (code >= 0xD800 && code < 0xE000) {
      // Reached by a low half without a high one before it, and by a high half with no complete
      // unit after it.
      code = kReplacement;
    }
    AppendUtf8(text, code);
  }
  return text;
}

}  // namespace

QRegion CreateBitmapRegion(const QImage& image, ColorRef transparent, ColorRef tolerance) {
  if (image.isNull()) return QRegion();
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  const SColorRange range(transparent, tolerance);
  // Runs of one row; a row with the same runs as the band above it makes
  // that band taller, so the rectangles come out as Qt keeps a region.
  std::vector<QRect> rectangles;
  // Each pair is a run of visible pixels, with the left column included and the right one
  // excluded. band holds the runs of the rows since bandTop, row those of the current row.
  std::vector<std::pair<int, int>> band, row;
  int bandTop = 0;
  auto flush = [&](int bottom) {
    for (const auto& [left, right] : band) rectangles.emplace_back(left, bandTop, right - left, bottom - bandTop);
  };
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    row.clear();
    for (int x = 0; x < pixels.width();) {
      if (range.Contains(line[x])) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < pixels.width() && !range.Contains(line[x])) ++x;
      row.emplace_back(start, x);
    }
    // A row without runs also ends a band, and flushing an empty band adds nothing. For a solid 5
    // x 3 picture, row 0 replaces the empty band, rows 1 and 2 equal it, and the final flush gives
    // one 5 x 3 rectangle.
    if (row != band) {
      flush(y);
      band.swap(row);
      bandTop = y;
    }
  }
  // The last band has no differing row after it to close it, so it is written here.
  flush(pixels.height());
  QRegion region;
  // setRects takes the list as it is and requires rectangles sorted by top and then left, without
  // overlap, with equal heights for equal tops and none touching sideways. The scan order provides
  // this, and at least one transparent pixel separates two runs of a row.
  if (!rectangles.empty()) region.setRects(rectangles.data(), static_cast<int>(rectangles.size()));
  return region;
}

void DrawBitmap(QPainter& painter, const QImage& image, std::optional<ColorRef> transparent, int x, int y,
                int width, int height) {
  if (image.isNull()) return;
  const bool stretched = width != -1 && height != -1;
  // Past this line the width and height are either both given or both -1.
  if (!stretched && (width != -1 || height != -1)) return;
  const QImage picture = transparent ? WithoutColor(image, *transparent) : image;
  painter.save();
  // Without smoothing, a scaled pixel becomes a solid block: a 2 x 2 picture drawn at 10 x 6 gives
  // four blocks of 5 x 3. Smoothing would blend the visible colours into the transparent pixels at
  // the edges. The save and restore keep this hint from changing the caller's painter.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (stretched) {
    painter.drawImage(QRect(x, y, width, height), picture);
  } else {
    painter.drawImage(x, y, picture);
  }
  painter.restore();
}

void DrawBitmapPlain(QPainter& painter, const QImage& image, int x, int y) {
  DrawBitmap(painter, image, std::nullopt, x, y);
}

void DrawBitmapStretched(QPainter& painter, const QImage& image, int x, int y, int width, int height) {
  DrawBitmap(painter, image, std::nullopt, x, y, width, height);
}

void DrawBitmapTransparent(QPainter& painter, const QImage& image, ColorRef transparent, int x, int y) {
  DrawBitmap(painter, image, transparent, x, y);
}

void DrawBitmapTransparentStretched(QPainter& painter, const QImage& image, ColorRef transparent, int x, int y,
                                    int width, int height) {
  DrawBitmap(painter, image, transparent, x, y, width, height);
}

void DrawParentBackground(WindowId childId, QPainter& painter, WindowId parentId) {
  QWidget* child = WidgetOf(childId);
  QWidget* parent = WidgetOf(parentId);
  if (child == nullptr || parent == nullptr) return;
  // Going through global coordinates gives the child's corner in the parent's coordinates, even
  // when the child is not a direct child of that window.
  const QPoint origin = parent->mapFromGlobal(child->mapToGlobal(QPoint(0, 0)));
  const QRect clip =
      painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : QRect(QPoint(0, 0), child->size());
  // Only the parent's own paint: with its children it would paint this
  // child again, from inside the child's paint. It paints into a picture of
  // its own first: Qt does not render a widget into the painter of the
  // paint under way.
  QImage behind(clip.size(), QImage::Format_ARGB32_Premultiplied);
  // Where the parent paints nothing, the picture stays transparent and what the painter already
  // holds shows through.
  behind.fill(Qt::transparent);
  // The clip is in the child's coordinates and the source region in the parent's, hence the shift.
  // For a child at (40, 10), its own column 10 shows the parent's column 50.
  parent->render(&behind, QPoint(0, 0), QRegion(clip.translated(origin)), QWidget::DrawWindowBackground);
  painter.drawImage(clip.topLeft(), behind);
}

bool SetWindowFontFace(WindowId windowId, const std::string& face, int height) {
  QWidget* window = WidgetOf(windowId);
  if (window == nullptr) return false;
  // Starts from the font in use, so attributes that are not given here keep their values.
  SFontAttributes attributes = FontAttributesOf(window->font());
  if (height != -1) attributes.height = height;
  // The cut is made on the QString, so it counts UTF-16 units and cannot split the bytes of a
  // UTF-8 character.
  if (!face.empty()) attributes.face = QString::fromStdString(face).left(static_cast<qsizetype>(kMaxFaceLength)).toStdString();
  window->setFont(ToQFont(attributes));
  return true;
}

bool LoadResourceBytes(int id, std::string_view type, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!FindResource(id, type, data, size)) return false;
  bytes.assign(data, data + size);
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents, kMaxFileBytes)) {
    ZORV_TRACE("ReadFileBytes - cannot read %s (error %u)", path.c_str(), Platform::GetLastError());
    return false;
  }
  bytes.assign(contents.begin(), contents.end());
  return true;
}

// One string for the whole process, returned by reference so that the caller can assign it. It is
// put directly in front of item names, so a folder has to end with a slash.
std::string& SkinArchiveFolder() {
  static std::string folder;
  return folder;
}

bool ReadSkinArchiveItem(CZipReader& zip, const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (name.empty() || !zip.IsOpen()) return false;
  const std::string item = SkinArchiveFolder() + name;
  uint64_t size = 0;
  if (!zip.GetItemSize(item, size)) return false;
  // The size comes from the archive first, so the buffer fits the whole item. If unpacking fails,
  // the buffer is emptied again and the caller gets no partial data.
  bytes.resize(size);
  uint64_t length = size;
  if (!zip.UnzipItemToMemory(item, bytes.data(), length)) {
    bytes.clear();
    return false;
  }
  return true;
}

QImage LoadSkinArchiveBitmap(CZipReader& zip, const std::string& name) {
  std::vector<uint8_t> bytes;
  QImage image;
  if (ReadSkinArchiveItem(zip, name, bytes)) LoadBitmapFromBytes(bytes.data(), bytes.size(), image);
  return image;
}

QImage LoadArchiveResourceBitmap(int id, std::string_view type, const std::string& name) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!FindResource(id, type, data, size)) return QImage();
  CZipReader zip;
  if (!zip.OpenFromMemory(data, size)) return QImage();
  // The folder prefix of SkinArchiveFolder applies to this archive as well, although it is opened
  // separately from the caller's.
  return LoadSkinArchiveBitmap(zip, name);
}

QImage LoadResourceBitmap(int id, std::string_view type) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  QImage image;
  if (FindResource(id, type, data, size)) LoadBitmapFromBytes(data, size, image);
  return image;
}

bool LoadBitmapFromBytes(const uint8_t* bytes, size_t size, QImage& image) {
  // Clearing first means that a failed decode cannot leave the previous picture in place.
  image = QImage();
  CGdiImage picture;
  if (!picture.LoadFromMemory(bytes, size)) return false;
  image = picture.GetImage();
  return true;
}

QBitmap CreateBitmapMask(QImage& image, ColorRef transparent) {
  if (image.isNull()) return QBitmap();
  QImage mask(image.size(), QImage::Format_MonoLSB);
  mask.setColorCount(2);
  mask.setColor(0, qRgb(255, 255, 255));  // clear: the transparent colour
  mask.setColor(1, qRgb(0, 0, 0));        // set: visible
  QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb wanted = RgbOf(transparent);
  for (int y = 0; y < pixels.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      const bool keyed = (line[x] & RGB_MASK) == wanted;
      mask.setPixel(x, y, keyed ? 0 : 1);
      // Clears the colour bits and keeps alpha, so an opaque key pixel becomes opaque black.
      if (keyed) line[x] &= ~RGB_MASK;
    }
  }
  // The work was done on a 32-bit copy; the caller gets its picture back in the format it came in.
  image = pixels.convertToFormat(image.format());
  return QBitmap::fromImage(mask);
}

QImage CreateGrayscaleBitmap(const QImage& image, std::optional<ColorRef> keep) {
  if (image.isNull()) return QImage();
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  // The 0 is a filler for the case without a colour to keep; the loop tests keep first, so black
  // pixels are not taken for kept ones.
  const QRgb kept = keep ? RgbOf(*keep) : 0;
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      if (keep && (line[x] & RGB_MASK) == kept) continue;
      const double value = 0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
      // The cast drops the fraction: (100, 200, 0) gives 29.9 + 117.4 = 147.3 and so level 147.
      const int level = std::clamp(static_cast<int>(value), 0, 255);
      line[x] = qRgba(level, level, level, qAlpha(line[x]));
    }
  }
  return grey;
}

// Walks from the table directory to the name table and on to its first family-name record. Offsets
// come from the file itself, so each block is checked with Has before it is read, and a block that
// does not fit ends the search with an empty text.
std::string GetFontFamilyName(const uint8_t* bytes, size_t size) {
  constexpr uint32_t kVersion1 = 0x00010000;
  constexpr size_t kOffsetTable = 12;
  constexpr size_t kDirectoryEntry = 16;
  constexpr size_t kNameHeader = 6;
  constexpr size_t kNameRecord = 12;
  constexpr uint16_t kFamilyName = 1;
  if (bytes == nullptr) return {};
  const SFontReader font{bytes, size};
  if (!font.Has(0, kOffsetTable) || font.U32(0) != kVersion1) return {};
  const uint16_t tables = font.U16(4);
  for (size_t t = 0; t < tables; ++t) {
    const size_t entry = kOffsetTable + t * kDirectoryEntry;
    if (!font.Has(entry, kDirectoryEntry)) return {};
    const std::string tag(reinterpret_cast<const char*>(bytes + entry), 4);
    if (!Platform::EqualsNoCase(tag, "name")) continue;
    // The directory entry holds tag, checksum, offset and length; the offset at byte 8 counts from
    // the start of the file.
    const size_t table = font.U32(entry + 8);
    if (!font.Has(table, kNameHeader)) return {};
    const uint16_t records = font.U16(table + 2);
    // Texts lie in a storage area whose start is given relative to the name table, and each
    // record's own offset is relative to that area.
    const size_t storage = table + font.U16(table + 4);
    for (size_t r = 0; r < records; ++r) {
      const size_t record = table + kNameHeader + r * kNameRecord;
      if (!font.Has(record, kNameRecord)) return {};
      if (font.U16(record + 6) != kFamilyName) continue;
      const uint16_t language = font.U16(record + 4);
      const size_t length = font.U16(record + 8);
      const size_t offset = storage + font.U16(record + 10);
      if (!font.Has(offset, length)) return {};
      // The language id decides the decoding: 0 is read as 8-bit text, every other value as
      // big-endian UTF-16. The record's platform id is not consulted.
      if (language == 0) return Ng::LegacyTextToUtf8(std::string_view(reinterpret_cast<const char*>(bytes + offset), length));
      return Utf16BeToUtf8(bytes + offset, length);
    }
    return {};
  }
  return {};
}

}  // namespace Zorv::Ui
