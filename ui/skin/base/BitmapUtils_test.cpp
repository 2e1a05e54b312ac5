/*
 * Tests the picture helpers on small generated pictures whose results can be worked out by hand.
 * Regions are compared by area, drawings by the colour of single pixels or of whole blocks, and
 * the parent background by grabbing a real widget. Loading is tested with a zip archive built in
 * memory, registered resources and a temporary folder, and the font parser with files assembled
 * byte by byte. The archive test changes the shared skin folder and the resource table, and puts
 * both back once it has used them.
 */
#include "ui/skin/base/BitmapUtils.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/platform/Font.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/zip/ZipReader.h"
#include "ui/skin/zip/ZipTestSupport.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

const QColor kMagenta(255, 0, 255), kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);
// The same magenta as kMagenta, in the type the functions under test take for a colour key.
constexpr ColorRef kKey = Rgb(255, 0, 255);

TEST(BitmapUtilsTest, ARegionCutFromAColourKeyShapesAWindow) {
  // A ring: a 4 x 4 red block with a magenta hole, in a magenta border.
  QImage ring = SolidImage(QSize(8, 6), kMagenta);
  for (int y = 1; y < 5; ++y) {
    // The hole covers columns 3 and 4 of rows 2 and 3, which is the inner 2 x 2 rectangle taken
    // out of the expected region below.
    for (int x = 2; x < 6; ++x) ring.setPixelColor(x, y, (x == 3 || x == 4) && (y == 2 || y == 3) ? kMagenta : kRed);
  }
  const QRegion region = CreateBitmapRegion(ring, kKey);
  const QRegion expected = QRegion(2, 1, 4, 4) - QRegion(3, 2, 2, 2);
  // An empty exclusive-or means that both regions cover the same pixels, however each one is
  // divided into rectangles.
  EXPECT_TRUE(region.xored(expected).isEmpty());
  EXPECT_EQ(region.boundingRect(), QRect(2, 1, 4, 4));

  // As a window's shape, and as the same shape from a mask bitmap.
  QWidget window;
  window.resize(8, 6);
  window.setMask(region);
  EXPECT_TRUE(window.mask().xored(expected).isEmpty());
  // CreateBitmapMask changes the picture it is given, so it gets a copy and ring keeps its
  // magenta.
  QImage keyed = ring;
  const QBitmap mask = CreateBitmapMask(keyed, kKey);
  EXPECT_TRUE(QRegion(mask).xored(expected).isEmpty());
  EXPECT_EQ(PixelText(keyed, 0, 0), "0,0,0,255");  // the key colour turned black
  EXPECT_EQ(PixelText(keyed, 2, 1), ColorText(kRed));
}

TEST(BitmapUtilsTest, RegionsOfWholeAndEmptyPicturesAndTheColourTest) {
  const QImage noKey = SolidImage(QSize(5, 3), kRed);
  const QRegion whole = CreateBitmapRegion(noKey, kKey);
  EXPECT_EQ(whole, QRegion(0, 0, 5, 3));  // one rectangle per row, joined
  // A single rectangle shows that the three equal rows were merged into one band.
  EXPECT_EQ(whole.rectCount(), 1);
  EXPECT_TRUE(CreateBitmapRegion(SolidImage(QSize(5, 3), kMagenta), kKey).isEmpty());
  EXPECT_TRUE(CreateBitmapRegion(QImage(), kKey).isEmpty());

  struct Case {
    const char* name;
    ColorRef key, tolerance;
    QColor pixel;
    bool cut;
  } cases[] = {
      {"exactly the key", Rgb(10, 20, 30), 0, QColor(10, 20, 30), true},
      {"red and blue are not swapped", Rgb(10, 20, 30), 0, QColor(30, 20, 10), false},
      {"within the tolerance above the key", Rgb(250, 0, 250), Rgb(5, 0, 5), QColor(255, 0, 252), true},
      {"outside the tolerance", Rgb(250, 0, 250), Rgb(5, 0, 5), QColor(255, 1, 255), false},
      {"below the key is outside", Rgb(250, 0, 250), Rgb(5, 0, 5), QColor(249, 0, 250), false},
      {"alpha plays no part", kKey, 0, QColor(255, 0, 255, 0), true},
  };
  // Each picture has one colour throughout, so its region is empty exactly when that colour counts
  // as transparent. With key (250, 0, 250) and tolerance (5, 0, 5), blue 252 lies within 250 to
  // 255, green 1 is above its limit of 0, and red 249 is below the key.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRegion region = CreateBitmapRegion(SolidImage(QSize(2, 2), c.pixel), c.key, c.tolerance);
    EXPECT_EQ(region.isEmpty(), c.cut);
  }
}

TEST(BitmapUtilsTest, DrawsPlainStretchedAndWithATransparentColour) {
  const QImage picture = QuadrantImage(QSize(2, 2), kMagenta, kBlue, kBlue, kMagenta);
  // Gives each drawing a fresh white canvas, so a pixel that was left alone reads as white.
  auto canvas = [](auto draw) {
    QImage canvas = SolidImage(QSize(12, 12), kWhite);
    QPainter painter(&canvas);
    draw(painter);
    return canvas;
  };
  const QImage plain = canvas([&](QPainter& p) { DrawBitmapPlain(p, picture, 1, 1); });
  EXPECT_EQ(PixelText(plain, 1, 1), ColorText(kMagenta));
  EXPECT_EQ(PixelText(plain, 2, 1), ColorText(kBlue));
  // The picture drawn at (1, 1) covers columns and rows 1 and 2, so this pixel is just outside it.
  EXPECT_EQ(PixelText(plain, 3, 3), ColorText(kWhite));

  const QImage keyed = canvas([&](QPainter& p) { DrawBitmapTransparent(p, picture, kKey, 1, 1); });
  EXPECT_EQ(PixelText(keyed, 1, 1), ColorText(kWhite));
  EXPECT_EQ(PixelText(keyed, 2, 1), ColorText(kBlue));

  // Stretching repeats pixels: no blended edges.
  const QImage stretched =
      canvas([&](QPainter& p) { DrawBitmapTransparentStretched(p, picture, kKey, 0, 0, 10, 6); });
  // Each source pixel fills 5 x 3 target pixels. A uniform colour right up to the block's edge
  // shows that nothing was blended, and the magenta block leaves the canvas white.
  EXPECT_EQ(UniformColor(stretched, QRect(0, 0, 5, 3)), kWhite);
  EXPECT_EQ(UniformColor(stretched, QRect(5, 0, 5, 3)), kBlue);
  EXPECT_EQ(UniformColor(stretched, QRect(0, 3, 5, 3)), kBlue);
  const QImage opaque = canvas([&](QPainter& p) { DrawBitmapStretched(p, picture, 0, 0, 10, 6); });
  EXPECT_EQ(UniformColor(opaque, QRect(0, 0, 5, 3)), kMagenta);

  // Only one of width and height: nothing at all.
  const QImage none = canvas([&](QPainter& p) { DrawBitmap(p, picture, std::nullopt, 0, 0, 10, -1); });
  EXPECT_EQ(UniformColor(none, none.rect()), kWhite);
}

// A window that paints its left half red and its right half green, and a
// child that paints itself black, then its parent's background, then a
// blue mark in its corner.
class CStripedParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(0, 0, width() / 2, height(), kRed);
    painter.fillRect(width() / 2, 0, width() - width() / 2, height(), kGreen);
  }
};
class CSeeThroughChild : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Black goes first, so any part that the parent's background fails to cover would show up in
    // the checks.
    painter.fillRect(rect(), Qt::black);
    DrawParentBackground(IdOf(this), painter, IdOf(parentWidget()));
    painter.fillRect(0, 0, 4, 4, kBlue);
  }
};

TEST(BitmapUtilsTest, AChildPaintsItsParentsBackgroundBehindItself) {
  CStripedParent parent;
  parent.resize(100, 40);
  auto* child = new CSeeThroughChild(&parent);
  // The child's paint event asks for both window ids, so both widgets are registered before the
  // first paint.
  RegisterWindow(&parent, "Striped");
  RegisterWindow(child, "SeeThrough");
  // Tells Qt that the child fills its whole area itself, so Qt does not paint the parent beneath
  // it. The stripes seen in the child therefore come from DrawParentBackground.
  child->setAttribute(Qt::WA_OpaquePaintEvent);
  child->setGeometry(40, 10, 20, 20);
  parent.show();
  const QImage shot = parent.grab().toImage();
  // The child covers columns 40 to 59 and the parent changes colour at 50, so the child's left
  // half must be red and its right half green. This block starts at (44, 14) to stay clear of the
  // blue mark.
  EXPECT_EQ(UniformColor(shot, QRect(44, 14, 6, 16)), kRed);
  EXPECT_EQ(UniformColor(shot, QRect(50, 10, 10, 20)), kGreen);
  EXPECT_EQ(UniformColor(shot, QRect(40, 10, 4, 4)), kBlue);
}

TEST(BitmapUtilsTest, SetWindowFontFaceChangesOnlyWhatItIsGiven) {
  QWidget widget;
  widget.setFont(PointFont("DejaVu Sans", 10));
  const WindowId window = RegisterWindow(&widget, "Static");
  const QFontInfo before(widget.font());
  // An empty face and a height of -1 both mean no change.
  EXPECT_TRUE(SetWindowFontFace(window, "", -1));
  EXPECT_EQ(QFontInfo(widget.font()).family(), before.family());
  EXPECT_EQ(QFontInfo(widget.font()).pixelSize(), before.pixelSize());
  // A negative height gives the pixel size of the letters, here 14.
  EXPECT_TRUE(SetWindowFontFace(window, "DejaVu Serif", -14));
  EXPECT_EQ(widget.font().family(), "DejaVu Serif");
  EXPECT_EQ(widget.font().pixelSize(), 14);
  // The face is cut from 40 letters to 31, and the size stays 14 because no height is given. No
  // such font has to be installed, since family() returns the name that was asked for.
  EXPECT_TRUE(SetWindowFontFace(window, std::string(40, 'F'), -1));
  EXPECT_EQ(widget.font().family(), QString(31, 'F'));
  EXPECT_EQ(widget.font().pixelSize(), 14);
  EXPECT_FALSE(SetWindowFontFace(kNoWindow, "DejaVu Serif", 12));
}

TEST(BitmapUtilsTest, GreyCopiesKeepAlphaAndTheColourToKeep) {
  const QImage picture = QuadrantImage(QSize(2, 2), QColor(100, 200, 0), QColor(100, 200, 0, 128), kRed, kBlue);
  const QImage grey = CreateGrayscaleBitmap(picture, Rgb(255, 0, 0));
  // 0.299 x 100 + 0.587 x 200 = 147.3, cut to 147. The same sum gives 29 for pure blue and 76 for
  // pure red, which the last line sees once red is no longer kept.
  EXPECT_EQ(PixelText(grey, 0, 0), "147,147,147,255");
  EXPECT_EQ(PixelText(grey, 1, 0), "147,147,147,128");
  EXPECT_EQ(PixelText(grey, 0, 1), ColorText(kRed));
  EXPECT_EQ(PixelText(grey, 1, 1), "29,29,29,255");
  EXPECT_EQ(PixelText(CreateGrayscaleBitmap(picture), 0, 1), "76,76,76,255");
}

TEST(BitmapUtilsTest, ReadsPicturesFromTheSkinArchiveResourcesAndFiles) {
  const QImage picture = QuadrantImage(QSize(4, 2), kRed, kGreen, kBlue, kWhite);
  const std::vector<uint8_t> png = PngBytes(picture);
  const Bytes archive = MakeZip({{"Blue/skin.xml", "<skin/>"}, {"Blue/images/call.png", std::string(png.begin(), png.end())}});
  CZipReader zip;
  ASSERT_TRUE(zip.OpenFromMemory(archive.data(), archive.size()));
  SkinArchiveFolder() = "Blue/";
  std::vector<uint8_t> bytes;
  // The archive stores "Blue/images/call.png": the folder is put in front of the name, and upper
  // and lower case do not matter.
  ASSERT_TRUE(ReadSkinArchiveItem(zip, "IMAGES/Call.png", bytes));
  EXPECT_EQ(bytes, png);
  // QImage treats pictures of different formats as unequal, so the decoded one is brought to the
  // format of the original.
  EXPECT_EQ(LoadSkinArchiveBitmap(zip, "images/call.png").convertToFormat(QImage::Format_ARGB32), picture);
  EXPECT_FALSE(ReadSkinArchiveItem(zip, "", bytes));
  EXPECT_FALSE(ReadSkinArchiveItem(zip, "skin.txt", bytes));
  // bytes held the whole picture before the two failed reads, so this shows that a failure empties
  // it.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(LoadSkinArchiveBitmap(zip, "skin.xml").isNull());  // no picture

  RegisterResource(8710, "SKIN", archive.data(), archive.size());
  RegisterResource(9470, "PNG", png.data(), png.size());
  // The folder "Blue/" set above also applies to the archive read from a resource.
  EXPECT_EQ(LoadArchiveResourceBitmap(8710, "Skin", "images/call.png").convertToFormat(QImage::Format_ARGB32), picture);
  EXPECT_EQ(LoadResourceBitmap(9470, "PNG").convertToFormat(QImage::Format_ARGB32), picture);
  ASSERT_TRUE(LoadResourceBytes(9470, "png", bytes));
  EXPECT_EQ(bytes, png);
  EXPECT_FALSE(LoadResourceBytes(9471, "PNG", bytes));
  EXPECT_TRUE(LoadResourceBitmap(9471, "PNG").isNull());
  UnregisterResource(8710, "SKIN");
  UnregisterResource(9470, "PNG");

  SkinArchiveFolder() = "";
  // Without the folder in front, the name no longer matches the item stored under "Blue/".
  EXPECT_FALSE(ReadSkinArchiveItem(zip, "images/call.png", bytes));
  zip.Close();
  EXPECT_FALSE(ReadSkinArchiveItem(zip, "Blue/images/call.png", bytes));

  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "call.png", std::string(png.begin(), png.end())));
  ASSERT_TRUE(ReadFileBytes(folder / "call.png", bytes));
  EXPECT_EQ(bytes, png);
  EXPECT_FALSE(ReadFileBytes(folder / "missing.png", bytes));
  EXPECT_FALSE(ReadFileBytes("", bytes));
  QImage decoded;
  EXPECT_TRUE(LoadBitmapFromBytes(png.data(), png.size(), decoded));
  // Ten bytes are too few for a PNG picture. decoded still holds the picture from the line above,
  // so the next check shows that a failure resets it.
  EXPECT_FALSE(LoadBitmapFromBytes(png.data(), 10, decoded));
  EXPECT_TRUE(decoded.isNull());
}

// A TrueType file that holds only a name table with these records
// (platform, language, name id, text bytes).
struct SNameRecord {
  uint16_t platform, language, nameId;
  std::string text;
};
// Lays out a 12-byte header, one 16-byte directory entry, the name table with its records, and
// then the texts. The parser reads none of the fields for the table search, the checksum or the
// table length, so they stay 0.
std::vector<uint8_t> NameTableFont(const std::vector<SNameRecord>& records) {
  std::vector<uint8_t> font;
  auto put16 = [&font](size_t value) {
    font.push_back(static_cast<uint8_t>(value >> 8));
    font.push_back(static_cast<uint8_t>(value));
  };
  auto put32 = [&](size_t value) { put16(value >> 16), put16(value & 0xFFFF); };
  put32(0x00010000);
  put16(1), put16(0), put16(0), put16(0);
  font.insert(font.end(), {'n', 'a', 'm', 'e'});
  // Checksum, offset and length of the table; 28 is the 12-byte header plus the 16-byte directory
  // entry.
  put32(0), put32(28), put32(0);
  // The texts start after the 6-byte table header and 12 bytes for each record, counted from the
  // start of the name table.
  put16(0), put16(records.size()), put16(6 + 12 * records.size());
  size_t offset = 0;
  for (const SNameRecord& record : records) {
    put16(record.platform), put16(1), put16(record.language), put16(record.nameId);
    put16(record.text.size()), put16(offset);
    // Text offsets count from the start of the text area, so each record begins where the one
    // before it ended.
    offset += record.text.size();
  }
  for (const SNameRecord& record : records) font.insert(font.end(), record.text.begin(), record.text.end());
  return font;
}

TEST(BitmapUtilsTest, FindsTheFamilyNameOfATrueTypeFont) {
  std::string dejaVu;
  // Needs the DejaVu Sans font installed at this path.
  ASSERT_TRUE(Platform::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dejaVu));
  EXPECT_EQ(GetFontFamilyName(reinterpret_cast<const uint8_t*>(dejaVu.data()), dejaVu.size()), "DejaVu Sans");

  using namespace std::string_literals;
  // In the first case the record with name id 2 is passed over and the third is not reached. The
  // UTF-16 text needs the s suffix, because a plain literal would end at its first byte, a null.
  // Its pair D83D DE00 is U+1F600, which is F0 9F 98 80 in UTF-8.
  struct Case {
    const char* name;
    std::vector<uint8_t> font;
    std::string family;
  } cases[] = {
      {"the first family record, 8-bit", NameTableFont({{1, 0, 2, "Bold"}, {1, 0, 1, "Plovik Sans"}, {3, 0x409, 1, "x"}}),
       "Plovik Sans"},
      {"UTF-16 with a letter outside ASCII and a surrogate pair",
       NameTableFont({{3, 0x409, 1, "\0C\0a\0f\0\xE9\xD8\x3D\xDE\x00"s}}), "Caf\xC3\xA9\xF0\x9F\x98\x80"},
      {"no family record", NameTableFont({{1, 0, 4, "Full"}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFontFamilyName(c.font.data(), c.font.size()), c.family);
  }
  std::vector<uint8_t> font = NameTableFont({{1, 0, 1, "Plovik Sans"}});
  // The family name is the last thing in the file, so every shorter length cuts off at least its
  // final letter. The parser must return an empty text rather than a shortened name.
  for (size_t cut = 0; cut < font.size(); ++cut) EXPECT_EQ(GetFontFamilyName(font.data(), cut), "") << cut;
  // Changing the first byte is enough to make the version differ from 0x00010000, although the
  // name table itself is still intact.
  font[0] = 'O';  // "OTTO": another kind of font file
  EXPECT_EQ(GetFontFamilyName(font.data(), font.size()), "");
}

}  // namespace
}  // namespace Zorv::Ui
