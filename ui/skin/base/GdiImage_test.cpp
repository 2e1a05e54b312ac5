/*
 * Exercises CGdiImage from loading to animation, using small pictures of known colours whose
 * results can be worked out by hand. The drawing cases pass a picture through Loaded as PNG bytes,
 * draw it onto a white Canvas and read pixels back, so places that were not painted show as white.
 * Placement is checked first as plain arithmetic through ComputeImagePlacement and then on pixels.
 * The animation cases run in real time on a widget and wait for a frame number, because the frames
 * advance on a thread.
 */
#include "ui/skin/base/GdiImage.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QPainter>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/ResourceTable.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0), kWhite(255, 255, 255);

// EXPECT is used because ASSERT returns without a value and does not compile in a function that
// returns one. After a failed load the test therefore goes on with an empty holder.
CGdiImage Loaded(const QImage& image) {
  CGdiImage holder;
  const std::vector<uint8_t> png = PngBytes(image);
  EXPECT_TRUE(holder.LoadFromMemory(png.data(), png.size())) << holder.GetLastError();
  return holder;
}

// A white canvas with the picture drawn by `draw`.
template <typename Draw>
QImage Canvas(QSize size, Draw draw) {
  QImage canvas(size, QImage::Format_ARGB32);
  canvas.fill(kWhite);
  QPainter painter(&canvas);
  draw(painter);
  return canvas;
}

TEST(GdiImageTest, DrawsAPngStretchedIntoARectangle) {
  CGdiImage image = Loaded(QuadrantImage(QSize(2, 2), kRed, kGreen, kBlue, kYellow));
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 2);
  // The target covers pixels 5 to 44 both ways. The samples at 6 and 43 lie one pixel inside its
  // corners, away from the smoothed middle, and those at 4 and 45 lie just outside.
  const QImage canvas = Canvas(QSize(50, 50), [&](QPainter& painter) { image.DrawInRect(painter, 5, 5, 40, 40); });
  EXPECT_TRUE(PixelNear(canvas, 6, 6, kRed)) << PixelText(canvas, 6, 6);
  EXPECT_TRUE(PixelNear(canvas, 43, 6, kGreen)) << PixelText(canvas, 43, 6);
  EXPECT_TRUE(PixelNear(canvas, 6, 43, kBlue)) << PixelText(canvas, 6, 43);
  EXPECT_TRUE(PixelNear(canvas, 43, 43, kYellow)) << PixelText(canvas, 43, 43);
  EXPECT_TRUE(PixelNear(canvas, 4, 4, kWhite));
  EXPECT_TRUE(PixelNear(canvas, 45, 45, kWhite));
}

// Each row ends with the two rectangles expected: where to draw, and which part of the image to
// take. Centring 40 x 20 in 100 x 100 gives (100 - 40) / 2 = 30 and (100 - 20) / 2 = 40. Keeping
// the aspect takes the smaller ratio, so 200 x 100 is scaled by min(0.5, 1) to 100 x 50. Without
// scaling, an image too large for its destination loses source pixels instead: 40 x 20 in 20 x 10
// is read from (10, 5).
TEST(GdiImageTest, PlacementFlagsGiveTheRectanglesOfTheWorkedExamples) {
  const auto R = &SRect::FromSize;  // x, y, width, height
  struct Case {
    const char* name;
    SSize image;
    SRect destination;
    int flags;
    SRect drawn;
    SRect source;
  } cases[] = {
      {"no flags: stretched both ways", {40, 20}, R(10, 10, 80, 60), 0, R(10, 10, 80, 60), R(0, 0, 40, 20)},
      {"centred in a larger rectangle: own size", {40, 20}, R(0, 0, 100, 100), 0x003, R(30, 40, 40, 20), R(0, 0, 40, 20)},
      {"centred in a smaller rectangle: the central part", {40, 20}, R(0, 0, 20, 10), 0x003, R(0, 0, 20, 10),
       R(10, 5, 20, 10)},
      {"keep aspect, centred: 200 x 100 into 100 x 100", {200, 100}, R(0, 0, 100, 100), 0x103, R(0, 25, 100, 50),
       R(0, 0, 200, 100)},
      {"keep aspect, measured only", {200, 100}, R(0, 0, 100, 100), 0x303, R(0, 25, 100, 50), R(0, 0, 200, 100)},
      {"keep aspect, right-aligned", {100, 200}, R(0, 0, 100, 100), 0x140, R(50, 0, 50, 100), R(0, 0, 100, 200)},
      {"keep aspect, bottom-aligned", {200, 100}, R(0, 0, 100, 100), 0x180, R(0, 50, 100, 50), R(0, 0, 200, 100)},
      {"bottom in a taller rectangle, left", {40, 20}, R(0, 0, 100, 100), 0x080, R(0, 80, 40, 20), R(0, 0, 40, 20)},
      {"right in a narrower rectangle: the right part", {40, 20}, R(0, 0, 30, 20), 0x048, R(0, 0, 30, 20),
       R(10, 0, 30, 20)},
      {"left in a narrower rectangle: the left part", {40, 20}, R(5, 0, 30, 20), 0x008, R(5, 0, 30, 20),
       R(0, 0, 30, 20)},
      {"stretched across, own height at the top", {40, 20}, R(0, 0, 100, 100), 0x004, R(0, 0, 100, 20),
       R(0, 0, 40, 20)},
      {"through a bitmap alone means stretched", {40, 20}, R(0, 0, 100, 70), 0x400, R(0, 0, 100, 70), R(0, 0, 40, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRect drawn, source;
    ComputeImagePlacement(c.image, c.destination, c.flags, drawn, source);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(source, c.source);
  }
}

TEST(GdiImageTest, CentringShowsTheImageAtItsOwnScaleOrItsCentralPart) {
  // 10 x 10: a red border of 3 pixels round a green 4 x 4 centre.
  QImage picture = SolidImage(QSize(10, 10), kRed);
  for (int y = 3; y < 7; ++y) {
    for (int x = 3; x < 7; ++x) picture.setPixelColor(x, y, kGreen);
  }
  CGdiImage image = Loaded(picture);
  // The picture lands at (30 - 10) / 2 = 10 and covers 10 to 19, so its green centre starts at 10
  // + 3 = 13.
  const QImage larger = Canvas(QSize(30, 30), [&](QPainter& p) { image.DrawInRect(p, 0, 0, 30, 30, 0x003); });
  EXPECT_EQ(UniformColor(larger, QRect(13, 13, 4, 4)), kGreen);
  EXPECT_EQ(UniformColor(larger, QRect(10, 10, 10, 3)), kRed);
  EXPECT_EQ(UniformColor(larger, QRect(0, 0, 30, 10)), kWhite);
  // Here the offset falls into the source: (10 - 4) / 2 = 3, exactly where the green starts.
  // Scaling the picture down instead would show red at the edges.
  const QImage smaller = Canvas(QSize(30, 30), [&](QPainter& p) { image.DrawInRect(p, 0, 0, 4, 4, 0x003); });
  EXPECT_EQ(UniformColor(smaller, QRect(0, 0, 4, 4)), kGreen);
  EXPECT_EQ(UniformColor(smaller, QRect(4, 0, 26, 30)), kWhite);
}

TEST(GdiImageTest, KeepingTheAspectFitsAndCentresAndMeasuringDrawsNothing) {
  CGdiImage image = Loaded(SolidImage(QSize(200, 100), kBlue));
  const QImage drawn = Canvas(QSize(100, 100), [&](QPainter& p) { image.DrawInRect(p, 0, 0, 100, 100, 0x103); });
  EXPECT_EQ(UniformColor(drawn, QRect(0, 0, 100, 25)), kWhite);
  EXPECT_EQ(UniformColor(drawn, QRect(0, 25, 100, 50)), kBlue);
  EXPECT_EQ(UniformColor(drawn, QRect(0, 75, 100, 25)), kWhite);

  SRect rect = SRect::FromSize(0, 0, 100, 100);
  // The overload taking a pointer writes the computed rectangle back when 0x200 is set, and that
  // bit also stops the drawing, so the canvas stays white. The top moves to 25 and the height
  // shrinks to 50.
  const QImage measured = Canvas(QSize(100, 100), [&](QPainter& p) { image.DrawInRect(p, &rect, 0x303); });
  EXPECT_EQ(rect, SRect::FromSize(0, 25, 100, 50));
  EXPECT_EQ(UniformColor(measured, measured.rect()), kWhite);
}

TEST(GdiImageTest, ThroughABitmapFlattensOntoTheBackgroundAndStretches) {
  // Left half opaque red, right half fully transparent.
  CGdiImage image = Loaded(QuadrantImage(QSize(4, 4), kRed, Qt::transparent, kRed, Qt::transparent));
  image.SetBackColor(Rgb(255, 255, 0));
  // Ten times wider, so the edge between red and transparent falls at x = 20. Columns 14 to 25 are
  // left unchecked because smoothing mixes both sides there.
  const QImage canvas = Canvas(QSize(40, 20), [&](QPainter& p) { image.DrawInRect(p, 0, 0, 40, 20, 0x400); });
  // (Smoothing blends the columns near the middle.)
  EXPECT_EQ(UniformColor(canvas, QRect(0, 0, 14, 20)), kRed);
  EXPECT_EQ(UniformColor(canvas, QRect(26, 0, 14, 20)), kYellow);
  // Drawn plainly the transparent half shows what was there.
  const QImage plain = Canvas(QSize(40, 20), [&](QPainter& p) { image.DrawInRect(p, 0, 0, 40, 20); });
  EXPECT_EQ(UniformColor(plain, QRect(26, 0, 14, 20)), kWhite);
}

TEST(GdiImageTest, RendersIntoANewBitmapFilledWithTheBackgroundColour) {
  CGdiImage image = Loaded(SolidImage(QSize(10, 10), kRed));
  image.SetBackColor(Rgb(0, 0, 255));
  SRect rect = SRect::FromSize(5, 5, 20, 20);
  QImage bitmap;
  // The bitmap reaches from (0, 0) to the rectangle's right and bottom edges, 5 + 20 = 25, and so
  // is larger than the rectangle. The picture is centred inside the rectangle, at 5 + (20 - 10) /
  // 2 = 10.
  image.RenderToBitmap(bitmap, &rect, 0x003);
  ASSERT_EQ(bitmap.size(), QSize(25, 25));
  EXPECT_FALSE(bitmap.hasAlphaChannel());
  EXPECT_EQ(UniformColor(bitmap, QRect(10, 10, 10, 10)), kRed);
  EXPECT_EQ(UniformColor(bitmap, QRect(0, 0, 25, 10)), kBlue);
  EXPECT_EQ(rect, SRect::FromSize(5, 5, 20, 20));  // written back only when measuring

  // Measuring also empties the bitmap passed in, so the picture rendered just before does not
  // survive this call.
  image.RenderToBitmap(bitmap, &rect, 0x203);
  EXPECT_TRUE(bitmap.isNull());
  EXPECT_EQ(rect, SRect::FromSize(10, 10, 10, 10));
}

TEST(GdiImageTest, TheColourMatrixMakesGreyTransparentAndBright) {
  const QImage picture = SolidImage(QSize(1, 1), QColor(100, 200, 0));
  // Worked out for (100, 200, 0): grey is 30 + 118 + 0 = 148. Brightness 20 adds 0.2 x 255 = 51 to
  // each colour channel, even to one that was 0. Transparency 25 leaves 0.75 x 255 = 191 of the
  // alpha, rounded. Grey and brightness together give 148 + 51 = 199.
  struct Case {
    const char* name;
    void (*set)(CGdiImage&);
    QColor expected;
  } cases[] = {
      {"identity", [](CGdiImage&) {}, QColor(100, 200, 0)},
      {"grey: 0.3 R + 0.59 G + 0.11 B", [](CGdiImage& i) { i.SetGrayscale(true); }, QColor(148, 148, 148)},
      {"grey switched off again", [](CGdiImage& i) { i.SetGrayscale(true), i.SetGrayscale(false); },
       QColor(100, 200, 0)},
      {"25 % transparent", [](CGdiImage& i) { i.SetTransparency(25); }, QColor(100, 200, 0, 191)},
      {"20 % brighter", [](CGdiImage& i) { i.SetBrightness(20); }, QColor(151, 251, 51)},
      {"grey and brighter", [](CGdiImage& i) { i.SetGrayscale(true), i.SetBrightness(20); }, QColor(199, 199, 199)},
      {"reset", [](CGdiImage& i) { i.SetBrightness(50), i.SetTransparency(50), i.ResetColorMatrix(); },
       QColor(100, 200, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGdiImage image = Loaded(picture);
    c.set(image);
    // GetImage returns the pixels without the matrix, so it is applied by hand here. That also
    // lets the alpha be compared, which a white canvas would hide.
    const QImage result = ApplyColorMatrix(image.GetImage(), image.GetColorMatrix());
    EXPECT_EQ(PixelText(result, 0, 0), ColorText(c.expected));
  }
  // Drawn through the matrix: grey, and half transparent over white.
  CGdiImage image = Loaded(picture);
  image.SetGrayscale(true);
  image.SetTransparency(50);
  // Grey 148 at half strength over white is 148 x 0.5 + 255 x 0.5 = 201.5, hence the tolerance of
  // 1 for either rounding.
  const QImage canvas = Canvas(QSize(4, 4), [&](QPainter& p) { image.Draw(p); });
  EXPECT_TRUE(PixelNear(canvas, 0, 0, QColor(201, 201, 201), 1)) << PixelText(canvas, 0, 0);
}

TEST(GdiImageTest, LoadsFromMemoryFilesAndResourcesAndSaysWhyNot) {
  const QImage picture = QuadrantImage(QSize(6, 4), kRed, kGreen, kBlue, kYellow);
  const std::vector<uint8_t> png = PngBytes(picture);
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "a.png", std::string(png.begin(), png.end())));

  CGdiImage image;
  for (const bool viaMemory : {true, false}) {
    ASSERT_TRUE(image.Load(folder / "a.png", viaMemory)) << image.GetLastError();
    EXPECT_EQ(image.GetImage().convertToFormat(QImage::Format_ARGB32), picture);
  }
  // A failed load drops the picture that was there before, so the old one cannot be drawn in place
  // of the new.
  EXPECT_FALSE(image.Load(folder / "missing.png"));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetLastError(), "cannot read " + (folder / "missing.png"));

  const std::string garbage = "no picture at all";
  EXPECT_FALSE(image.LoadFromMemory(garbage.data(), garbage.size()));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetLastError(), "cannot decode the picture: Unsupported image format");

  // A resource loaded twice answers false the second time and stays.
  RegisterResource(9001, "PNG", png.data(), png.size());
  const std::vector<uint8_t> other = PngBytes(SolidImage(QSize(3, 3), kBlue));
  RegisterResource(9002, "PNG", other.data(), other.size());
  ASSERT_TRUE(image.LoadFromResource(9001, "png"));
  EXPECT_EQ(image.GetResourceId(), 9001);
  // False has two meanings. For the resource already held, nothing changes and the picture stays;
  // for an unknown id, as with 9003 below, the picture is dropped and an error is set. IsLoaded
  // tells the two apart.
  EXPECT_FALSE(image.LoadFromResource(9001, "PNG"));
  EXPECT_TRUE(image.IsLoaded());
  ASSERT_TRUE(image.LoadFromResource(9002, "PNG"));
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_FALSE(image.LoadFromResource(9003, "PNG"));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetLastError(), "no resource 9003 of type PNG");
  // The table is not tied to an object of this test, so the entries are taken out here, while the
  // byte vectors they were registered with still exist.
  UnregisterResource(9001, "PNG");
  UnregisterResource(9002, "PNG");
}

// The CRC-32 that PNG puts at the end of each chunk, worked bit by bit from the low end. For no
// bytes at all it gives 0, since ~0xFFFFFFFF is 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG whose header claims width x height, with one small data chunk.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&png](uint32_t value) {
    // Highest byte first, as PNG stores its numbers: 30000 is 0x7530 and becomes 00 00 75 30.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(value >> shift));
  };
  // The length counts the data alone, while the checksum covers type and data but not the length.
  // With a wrong checksum a decoder could reject the file before the claimed size mattered.
  auto chunk = [&](const char* type, std::vector<uint8_t> data) {
    put32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put32(Crc32(typed.data(), typed.size()));
  };
  std::vector<uint8_t> header;
  for (const uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(value >> shift));
  }
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return png;
}

TEST(GdiImageTest, PicturesThatWouldFillTheMemoryAreRefusedOrCut) {
  // 30000 x 30000 pixels would take 3.6 GB.
  const std::vector<uint8_t> huge = PngClaiming(30000, 30000);
  CGdiImage image;
  EXPECT_FALSE(image.LoadFromMemory(huge.data(), huge.size()));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_NE(image.GetLastError().find("cannot decode the picture"), std::string::npos) << image.GetLastError();

  // An animation of more frames than kept: the first kMaxFrames play.
  std::vector<SGifFrame> frames(CGdiImage::kMaxFrames + 5, SGifFrame{{0}, 2});
  // One pixel per frame keeps the file small. Too many frames do not make the load fail; the five
  // extra ones are left out.
  const std::vector<uint8_t> gif = MakeGif(1, 1, {kRed}, frames);
  ASSERT_TRUE(image.LoadFromMemory(gif.data(), gif.size())) << image.GetLastError();
  EXPECT_EQ(image.GetFrameCount(), CGdiImage::kMaxFrames);
}

TEST(GdiImageTest, CopiesShareThePictureAndOutliveTheSource) {
  auto source = std::make_unique<CGdiImage>(Loaded(SolidImage(QSize(8, 8), kGreen)));
  source->SetGrayscale(true);
  source->SetBackColor(Rgb(0, 0, 255));
  CGdiImage first(*source);
  CGdiImage second;
  second.Assign(first);
  EXPECT_EQ(first.GetColorMatrix(), IdentityColorMatrix());  // the matrix is not copied
  source->Free();
  source.reset();
  // Both copies draw plain green. Had the source's grey matrix come along, each channel would be
  // about 0.59 x 255 = 150.
  for (CGdiImage* copy : {&first, &second}) {
    const QImage canvas = Canvas(QSize(8, 8), [&](QPainter& p) { copy->Draw(p); });
    EXPECT_EQ(UniformColor(canvas, canvas.rect()), kGreen);
  }
  first.Free();
  EXPECT_FALSE(first.IsLoaded());
  EXPECT_TRUE(second.IsLoaded());
}

TEST(GdiImageTest, EditsCropScaleAndKeyOutPixels) {
  // 100 x 60: red up to x = 20, green to x = 80, blue after.
  QImage wide(100, 60, QImage::Format_ARGB32);
  for (int x = 0; x < 100; ++x) {
    for (int y = 0; y < 60; ++y) wide.setPixelColor(x, y, x < 20 ? kRed : x < 80 ? kGreen : kBlue);
  }
  CGdiImage image = Loaded(wide);
  // The square takes the shorter side, 60, and starts at (100 - 60) / 2 = 20, so it holds columns
  // 20 to 79, just the green band. A cut one column off would bring red or blue to the edge.
  ASSERT_TRUE(image.CropToSquareAndScale(48, 48));
  EXPECT_EQ(image.GetImage().size(), QSize(48, 48));
  EXPECT_EQ(UniformColor(image.GetImage(), QRect(0, 0, 48, 48)), kGreen);

  CGdiImage tall = Loaded(wide.transformed(QTransform().rotate(90)));
  ASSERT_TRUE(tall.CropToSquareAndScale(30, 30));
  EXPECT_EQ(UniformColor(tall.GetImage(), QRect(0, 0, 30, 30)), kGreen);

  CGdiImage quadrants = Loaded(QuadrantImage(QSize(4, 4), kRed, kGreen, kBlue, kYellow));
  ASSERT_TRUE(quadrants.Scale(40, 20));
  EXPECT_EQ(quadrants.GetImage().size(), QSize(40, 20));
  EXPECT_TRUE(PixelNear(quadrants.GetImage(), 2, 2, kRed));
  EXPECT_TRUE(PixelNear(quadrants.GetImage(), 37, 17, kYellow));

  CGdiImage crop = Loaded(QuadrantImage(QSize(4, 4), kRed, kGreen, kBlue, kYellow));
  // Columns 2 to 5 are asked for and the picture ends at 3. Crop keeps the requested size and
  // leaves the part outside transparent instead of refusing, which is why CImageGrid::GetCell
  // checks the bounds itself.
  ASSERT_TRUE(crop.Crop(SRect::FromSize(2, 0, 4, 2)));  // half of it outside
  EXPECT_EQ(crop.GetImage().size(), QSize(4, 2));
  EXPECT_EQ(UniformColor(crop.GetImage(), QRect(0, 0, 2, 2)), kGreen);
  EXPECT_EQ(UniformColor(crop.GetImage(), QRect(2, 0, 2, 2)), QColor(Qt::transparent));

  CGdiImage keyed = Loaded(QuadrantImage(QSize(2, 2), QColor(255, 0, 255), kGreen, QColor(255, 0, 255), kBlue));
  keyed.MakeColorTransparent(Rgb(255, 0, 255));
  EXPECT_EQ(PixelText(keyed.GetImage(), 0, 0), "0,0,0,0");
  EXPECT_EQ(PixelText(keyed.GetImage(), 0, 1), "0,0,0,0");
  EXPECT_EQ(PixelText(keyed.GetImage(), 1, 0), ColorText(kGreen));

  CGdiImage empty;
  EXPECT_FALSE(empty.Scale(10, 10));
  EXPECT_FALSE(empty.Crop(SRect::FromSize(0, 0, 1, 1)));
}

TEST(GdiImageTest, SavesThroughATemporaryFileInTheFormatsQtWrites) {
  CGdiImage image = Loaded(QuadrantImage(QSize(4, 4), kRed, kGreen, kBlue, kYellow));
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(image.Save(folder / "out.png", kImagePng)) << image.GetLastError();
  CGdiImage again;
  ASSERT_TRUE(again.Load(folder / "out.png"));
  EXPECT_EQ(again.GetImage(), image.GetImage());
  EXPECT_TRUE(image.Save(folder / "out.bmp", kImageBmp));
  EXPECT_TRUE(image.Save(folder / "out.jpg", kImageJpeg));
  // Two different refusals: 5 is no known format number, while GIF is known by number but has no
  // writer.
  EXPECT_FALSE(image.Save(folder / "out.x", 5));
  EXPECT_EQ(image.GetLastError(), "no format number 5");
  EXPECT_FALSE(image.Save(folder / "out.gif", kImageGif));
  EXPECT_EQ(image.GetLastError(), "no writer for gif pictures");
  EXPECT_FALSE(CGdiImage().Save(folder / "empty.png", kImagePng));
  EXPECT_FALSE(Platform::FileExists(folder / "empty.png"));
}

TEST(GdiImageTest, BitmapAndIconComeOverOpaqueBlack) {
  CGdiImage image = Loaded(QuadrantImage(QSize(2, 2), kRed, Qt::transparent, QColor(255, 255, 255, 128), kBlue));
  const QImage bitmap = image.GetBitmap();
  EXPECT_FALSE(bitmap.hasAlphaChannel());
  EXPECT_TRUE(PixelNear(bitmap, 0, 0, kRed));
  EXPECT_TRUE(PixelNear(bitmap, 1, 0, Qt::black));
  // White at alpha 128 over black gives 255 x 128 / 255 = 128; the tolerance of 1 allows for
  // rounding.
  EXPECT_TRUE(PixelNear(bitmap, 0, 1, QColor(128, 128, 128), 1)) << PixelText(bitmap, 0, 1);
  EXPECT_FALSE(image.GetIcon().isNull());
  EXPECT_TRUE(CGdiImage().GetBitmap().isNull());
  EXPECT_TRUE(CGdiImage().GetIcon().isNull());
}

// Three frames, red for 20 ms, green for "0" (shown as 100 ms) and blue for
// 30 ms.
CGdiImage AnimatedImage(std::vector<uint16_t> delays = {2, 0, 3}) {
  CGdiImage image;
  const std::vector<uint8_t> gif = MakeColorCycleGif(6, 4, {kRed, kGreen, kBlue, kYellow}, delays);
  EXPECT_TRUE(image.LoadFromMemory(gif.data(), gif.size())) << image.GetLastError();
  return image;
}

TEST(GdiImageTest, AnAnimatedGifKeepsItsFramesAndDelays) {
  CGdiImage image = AnimatedImage();
  ASSERT_TRUE(image.IsAnimated());
  ASSERT_EQ(image.GetFrameCount(), 3u);
  const QColor colors[] = {kRed, kGreen, kBlue};
  const int delays[] = {2, CGdiImage::kShortFrameDelay, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(UniformColor(image.GetFrame(i), QRect(0, 0, 6, 4)), colors[i]) << i;
    EXPECT_EQ(image.GetFrameDelay(i), delays[i]) << i;
  }
  EXPECT_EQ(UniformColor(image.GetImage(), QRect(0, 0, 6, 4)), kRed);

  CGdiImage still;
  // One delay makes a GIF of one frame. It counts as a still picture, and starting an animation on
  // it puts no widget into the window.
  const std::vector<uint8_t> gif = MakeColorCycleGif(6, 4, {kRed}, {5});
  ASSERT_TRUE(still.LoadFromMemory(gif.data(), gif.size()));
  EXPECT_FALSE(still.IsAnimated());
  QWidget target;
  still.StartAnimation(&target, 0, 0);
  EXPECT_TRUE(target.findChildren<QWidget*>().isEmpty());
}

// The widgets the animation put into `target`.
int SurfacesIn(const QWidget& target) { return static_cast<int>(target.findChildren<QWidget*>().size()); }

TEST(GdiImageTest, AnAnimationAdvancesItsFramesOnTheWindow) {
  QWidget target;
  target.resize(40, 30);
  target.show();
  CGdiImage image = AnimatedImage({5, 5, 5});
  image.StartAnimation(&target, 10, 5);
  // Every frame comes round, drawn at (10, 5) in the picture's own size.
  const QColor colors[] = {kRed, kGreen, kBlue};
  // After 2 the list goes back to 0 and on to 1, so the step from the last frame to the first is
  // covered.
  for (const size_t frame : {1u, 2u, 0u, 1u}) {
    ASSERT_TRUE(UiTest::WaitFor([&] { return image.GetShownFrame() == frame; })) << frame;
    // Held still, the window shows the frame being shown (one step more at
    // most, when the thread was past its pause already).
    image.PauseAnimation(true);
    // The colour is looked up from GetShownFrame on each try, not from `frame`, since the
    // animation may have moved on by one before the pause took hold.
    EXPECT_TRUE(UiTest::WaitFor(
        [&] { return UniformColor(target.grab().toImage(), QRect(10, 5, 6, 4)) == colors[image.GetShownFrame()]; }))
        << frame;
    EXPECT_EQ(UniformColor(target.grab().toImage(), QRect(0, 0, 10, 30)), target.palette().window().color());
    image.PauseAnimation(false);
  }
  // A second start only moves it.
  image.StartAnimation(&target, 20, 20);
  EXPECT_EQ(SurfacesIn(target), 1);
  image.Free();
  EXPECT_EQ(SurfacesIn(target), 0);
}

TEST(GdiImageTest, PausedAnimationsStopOnFreeAndEditsEndThem) {
  QWidget target;
  CGdiImage image = AnimatedImage({100, 100, 100});
  image.PauseAnimation(true);
  image.PauseAnimation(true);
  image.StartAnimation(&target, 0, 0);
  EXPECT_TRUE(image.IsAnimationPaused());
  image.Free();  // releases the paused thread, which ends
  EXPECT_FALSE(image.IsAnimationPaused());

  CGdiImage running = AnimatedImage({1, 1, 1});
  running.StartAnimation(&target, 0, 0);
  running.PauseAnimation(true);
  // A single resume is enough here; reaching frame 2 shows that the animation moves again.
  running.PauseAnimation(false);
  EXPECT_TRUE(UiTest::WaitFor([&] { return running.GetShownFrame() == 2; }));
  // An edit leaves one picture, so the animation ends with it: the image becomes a still one and
  // its surface leaves the window.
  ASSERT_TRUE(running.Crop(SRect::FromSize(0, 0, 3, 3)));
  EXPECT_FALSE(running.IsAnimated());
  EXPECT_EQ(SurfacesIn(target), 0);
}

TEST(GdiImageTest, AWindowDestroyedBeforeItsAnimationLeavesNothingBehind) {
  CGdiImage image = AnimatedImage({1, 1, 1});
  {
    QWidget target;
    image.StartAnimation(&target, 0, 0);
    // Waits until a frame has changed, so that the window goes away in the middle of a running
    // animation.
    EXPECT_TRUE(UiTest::WaitFor([&] { return image.GetShownFrame() == 1; }));
  }
  // Repaints asked for after the window went find nothing to paint.
  EXPECT_TRUE(UiTest::WaitFor([&] { return image.GetShownFrame() == 0; }));
  // The surface was a child of the window, and Qt deleted it together with the window, so Free has
  // to manage without it.
  image.Free();
}

}  // namespace
}  // namespace Zorv::Ui
