// For tests only: the Qt application the picture and window tests need,
// pictures made on the spot (blocks of colour, animated GIFs with chosen
// delays) and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "ui/platform/Geometry.h"
#include "ui/platform/TestSupport.h"

// Colours in failure messages as "r,g,b,a".
inline void PrintTo(const QColor& color, std::ostream* out) {
  if (!color.isValid()) {
    *out << "(several colours)";
    return;
  }
  *out << color.red() << "," << color.green() << "," << color.blue() << "," << color.alpha();
}

namespace Zorv::Ui {
// Rectangles in failure messages as "(left, top)-(right, bottom)".
inline void PrintTo(const SRect& rect, std::ostream* out) {
  *out << "(" << rect.left << ", " << rect.top << ")-(" << rect.right << ", " << rect.bottom << ")";
}
}  // namespace Zorv::Ui

namespace Zorv::Ui::Testing {

// The program's application (ui/platform/TestSupport.h) for every test of
// the program, made on the main thread before the first test.
class CQtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { UiTest::Application(); }
};
inline ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new CQtApplicationEnvironment);

// A picture of `size` in one colour, or in four quadrants of colours
// (top-left, top-right, bottom-left, bottom-right).
inline QImage SolidImage(QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}
inline QImage QuadrantImage(QSize size, QColor topLeft, QColor topRight, QColor bottomLeft, QColor bottomRight) {
  QImage image(size, QImage::Format_ARGB32);
  const int halfWidth = size.width() / 2;
  const int halfHeight = size.height() / 2;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      const QColor& color = y < halfHeight ? (x < halfWidth ? topLeft : topRight)
                                           : (x < halfWidth ? bottomLeft : bottomRight);
      image.setPixelColor(x, y, color);
    }
  }
  return image;
}

// The picture as a PNG file's bytes.
inline std::vector<uint8_t> PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// "r,g,b,a" of one pixel, readable in a failure message.
inline std::string PixelText(const QImage& image, int x, int y) {
  if (!image.valid(x, y)) return "outside";
  const QColor c = image.pixelColor(x, y);
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
         std::to_string(c.alpha());
}
inline std::string ColorText(QColor c) {
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
         std::to_string(c.alpha());
}
// True when every channel is within `tolerance`.
inline bool PixelNear(const QImage& image, int x, int y, QColor expected, int tolerance = 0) {
  if (!image.valid(x, y)) return false;
  const QColor c = image.pixelColor(x, y);
  return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance &&
         std::abs(c.blue() - expected.blue()) <= tolerance && std::abs(c.alpha() - expected.alpha()) <= tolerance;
}

// The colour that fills the rectangle (x, y, w, h) of `image` entirely, or an
// invalid colour when it holds several.
inline QColor UniformColor(const QImage& image, const QRect& rect) {
  if (rect.isEmpty() || !image.rect().contains(rect)) return QColor();
  const QColor first = image.pixelColor(rect.topLeft());
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixelColor(x, y) != first) return QColor();
    }
  }
  return first;
}

// A GIF89a of equal-sized frames over a palette of up to four colours, each
// frame held for its delay (hundredths of a second) and looping forever.
// Each frame is a full picture of palette indexes, row by row.
struct SGifFrame {
  std::vector<uint8_t> indexes;
  uint16_t delay;
};
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<QColor>& palette,
                                    const std::vector<SGifFrame>& frames) {
  std::vector<uint8_t> gif;
  auto put = [&gif](std::initializer_list<int> bytes) {
    for (int b : bytes) gif.push_back(static_cast<uint8_t>(b));
  };
  auto put16 = [&put](int value) { put({value & 0xFF, (value >> 8) & 0xFF}); };
  for (char c : std::string("GIF89a")) gif.push_back(static_cast<uint8_t>(c));
  put16(width);
  put16(height);
  put({0x91, 0, 0});  // a global table of 4 colours
  for (int i = 0; i < 4; ++i) {
    const QColor color = i < static_cast<int>(palette.size()) ? palette[i] : QColor(Qt::black);
    put({color.red(), color.green(), color.blue()});
  }
  if (frames.size() > 1) {
    put({0x21, 0xFF, 0x0B});
    for (char c : std::string("NETSCAPE2.0")) gif.push_back(static_cast<uint8_t>(c));
    put({0x03, 0x01, 0x00, 0x00, 0x00});
  }
  for (const SGifFrame& frame : frames) {
    put({0x21, 0xF9, 0x04, 0x04});  // each frame stays until the next covers it
    put16(frame.delay);
    put({0x00, 0x00});
    put({0x2C});
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    put({0x00, 0x02});  // no local table; codes start at 3 bits
    // Uncompressed LZW: a clear code before every second index keeps the
    // decoder's table, and so the code width, from growing.
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](uint32_t value) {
      bits |= value << count;
      count += 3;
      while (count >= 8) {
        packed.push_back(static_cast<uint8_t>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (size_t i = 0; i < frame.indexes.size(); ++i) {
      if (i % 2 == 0) code(4);
      code(frame.indexes[i]);
    }
    code(5);
    if (count > 0) packed.push_back(static_cast<uint8_t>(bits & 0xFF));
    for (size_t at = 0; at < packed.size(); at += 255) {
      const size_t length = std::min<size_t>(255, packed.size() - at);
      gif.push_back(static_cast<uint8_t>(length));
      gif.insert(gif.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + length));
    }
    put({0x00});
  }
  put({0x3B});
  return gif;
}

// Frames that are each one colour of the palette.
inline std::vector<uint8_t> MakeColorCycleGif(int width, int height, const std::vector<QColor>& colors,
                                              const std::vector<uint16_t>& delays) {
  std::vector<SGifFrame> frames;
  for (size_t i = 0; i < delays.size(); ++i) {
    frames.push_back({std::vector<uint8_t>(static_cast<size_t>(width * height), static_cast<uint8_t>(i % 4)), delays[i]});
  }
  return MakeGif(width, height, colors, frames);
}

}  // namespace Zorv::Ui::Testing
