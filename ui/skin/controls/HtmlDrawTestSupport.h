// For the renderer's tests and fuzz target: a canvas of fixed-width
// characters, so that the layout's rules are checked to the pixel.
//
// Every character (a UTF-8 code point) is 6 pixels wide, 7 in a bold font;
// a line is as high as the font's character height (10 when the font gives
// none). The default font is 10 pixels high, so "W" gives a line height of
// 10 and an italic allowance of 6. What is drawn is recorded.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui::Testing {

class CFixedWidthCanvas final : public IHtmlCanvas {
 public:
  struct SDrawn {
    std::string text;
    SRect rect;
    SFontAttributes font;
    ColorRef color = 0;
  };

  static int CharacterWidth(const SFontAttributes& font) { return font.weight >= kFontWeightBold ? 7 : 6; }
  static int LineHeight(const SFontAttributes& font) { return font.height == 0 ? 10 : std::abs(font.height); }

  SSize MeasureText(std::string_view text, const SFontAttributes& font) override {
    ++measurements;
    measuredBytes += text.size();
    int characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return SSize{characters * CharacterWidth(font), LineHeight(font)};
  }
  void DrawText(std::string_view text, const SRect& rect, const SFontAttributes& font, ColorRef color) override {
    drawn.push_back(SDrawn{std::string(text), rect, font, color});
  }
  ColorRef GetTextColor() const override { return textColor; }
  SFontAttributes DefaultFont() const override {
    SFontAttributes font;
    font.height = -10;
    font.face = "Arial";
    return font;
  }

  ColorRef textColor = 0;
  int measurements = 0;
  size_t measuredBytes = 0;
  std::vector<SDrawn> drawn;
};

}  // namespace Zorv::Ui::Testing
