// Bitmap and picture helpers shared by the skinned windows: a window shape
// cut out of a picture by a transparent colour, drawing a picture with an
// optional transparent colour and stretching, painting a parent's
// background behind a child, changing a window's font face and height, and
// reading picture bytes from the built-in resources, files and the open skin
// archive.
//
//   QImage back = LoadSkinArchiveBitmap(zip, "main.bmp");
//   Widget()->setMask(CreateBitmapRegion(back, Rgb(255, 0, 255)));
//   DrawBitmapTransparent(dc.Qt(), icon, Rgb(255, 0, 255), 4, 4);
//
// Colours compare red with red, green with green and blue with blue; a
// tolerance widens each channel's match upwards from the colour (so magenta
// 255,0,255 with tolerance 0 cuts exactly the magenta pixels). Alpha plays
// no part in the colour tests.
//
// Everything fails quietly: an empty region or picture, false, an empty
// text. Byte reads are bounded (kMaxFileBytes; skin archive items by the
// archive reader's item limit); pictures decode under CGdiImage's limits.
// GUI thread only (the pure picture functions may run on any one thread).
#pragma once

#include <QBitmap>
#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/platform/WindowId.h"

class QPainter;

namespace Zorv::Ui {

class CZipReader;

inline constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

// The window shape: every pixel that is not of the transparent colour,
// joined into one region (rows of equal runs merged). A picture made only of
// the transparent colour gives an empty region.
QRegion CreateBitmapRegion(const QImage& image, ColorRef transparent, ColorRef tolerance = 0);

// Draws `image` at (x, y) in its own size, or stretched to width × height
// when both are given (-1: not given; only one given draws nothing). Pixels
// of exactly the transparent colour, when one is given, leave the target as
// it was. Stretching repeats pixels, as the old window code's did.
void DrawBitmap(QPainter& painter, const QImage& image, std::optional<ColorRef> transparent, int x, int y,
                int width = -1, int height = -1);
void DrawBitmapPlain(QPainter& painter, const QImage& image, int x, int y);
void DrawBitmapStretched(QPainter& painter, const QImage& image, int x, int y, int width, int height);
void DrawBitmapTransparent(QPainter& painter, const QImage& image, ColorRef transparent, int x, int y);
void DrawBitmapTransparentStretched(QPainter& painter, const QImage& image, ColorRef transparent, int x, int y,
                                    int width, int height);

// For a child that paints itself: paints what its parent paints behind the
// part of the child that `painter` (open on the child) may draw to. Only the
// parent's own painting, not its other children.
void DrawParentBackground(WindowId child, QPainter& painter, WindowId parent);

// Changes the window's font: the face (cut to 31 characters) unless empty,
// the height (as SFontAttributes counts it, Font.h) unless -1. False when the id
// names no window.
bool SetWindowFontFace(WindowId window, const std::string& face, int height);

// The bytes of a built-in resource (ResourceTable.h).
bool LoadResourceBytes(int id, std::string_view type, std::vector<uint8_t>& bytes);
// A whole file; false for an empty path, a file that cannot be read or one
// of more than kMaxFileBytes.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// The folder of skin.xml inside the open skin archive ("" or "Blue/"),
// which the skin manager sets when it opens a skin; archive items are named
// relative to it.
std::string& SkinArchiveFolder();
// The item SkinArchiveFolder() + name of the open archive.
bool ReadSkinArchiveItem(CZipReader& zip, const std::string& name, std::vector<uint8_t>& bytes);
// That item decoded; null when it is missing or no picture.
QImage LoadSkinArchiveBitmap(CZipReader& zip, const std::string& name);
// The same from a skin archive held as a built-in resource.
QImage LoadArchiveResourceBitmap(int id, std::string_view type, const std::string& name);
// A built-in resource decoded.
QImage LoadResourceBitmap(int id, std::string_view type);
// Picture bytes decoded into `image` (null first, and on failure).
bool LoadBitmapFromBytes(const uint8_t* bytes, size_t size, QImage& image);

// A mask for QWidget::setMask and QPixmap::setMask: set (visible) where the
// picture is not of the transparent colour. The picture's pixels of that
// colour are turned black, as a drawing through the mask expects.
QBitmap CreateBitmapMask(QImage& image, ColorRef transparent);
// Each pixel becomes grey 0.299 R + 0.587 G + 0.114 B (truncated), except
// pixels of the colour to keep; alpha is kept.
QImage CreateGrayscaleBitmap(const QImage& image, std::optional<ColorRef> keep = std::nullopt);

// The family name of a TrueType font file (its first family-name record);
// empty when the bytes are no TrueType font or hold none. Names stored in
// UTF-16 are read as such.
std::string GetFontFamilyName(const uint8_t* bytes, size_t size);

}  // namespace Zorv::Ui
