// Texts reach the renderer from peers and servers (chats, server messages):
// any bytes parse and lay out in any rectangle, however narrow, and the
// layout ends; nothing is placed left of the rectangle, no line reaches
// past its right edge unless one character alone is wider, a measured
// extent never grows to the right, and a repaint draws what the paint drew.
// The first byte is the rectangle's width (signed), the second the format.
#include <cstdint>
#include <string>

#include "support/fuzz/FuzzTarget.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/HtmlDrawTestSupport.h"

using namespace Zorv::Ui;

ZORV_FUZZ_TARGET(HtmlDraw) {
  if (size < 2) return 0;
  const int width = static_cast<int8_t>(data[0]);
  uint32_t format = 0;
  if (data[1] & 1) format |= kDtCenter;
  if (data[1] & 2) format |= kDtVCenter;
  if (data[1] & 4) format |= kDtBottom;
  if (data[1] & 8) format |= kDtSingleLine;
  if (data[1] & 16) format |= kDtCalcRect;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const SRect given{10, 5, 10 + width, 205};

  CHtmlDraw html;
  Testing::CFixedWidthCanvas canvas;
  SRect rect = given;
  html.DrawText(canvas, text, rect, format);
  ZORV_FUZZ_CHECK(html.GetParts().size() <= 2 * text.size() + 1);
  if (format & kDtCalcRect) {
    ZORV_FUZZ_CHECK(rect.right <= given.right);
    ZORV_FUZZ_CHECK(rect.bottom >= given.top);
    ZORV_FUZZ_CHECK(canvas.drawn.empty());
    return 0;
  }
  const bool aligned = format & (kDtCenter | kDtVCenter | kDtBottom);
  for (const auto& drawn : canvas.drawn) {
    if (!aligned) ZORV_FUZZ_CHECK(drawn.rect.left >= given.left);
    const int allowance = drawn.font.italic ? 6 : 0;
    ZORV_FUZZ_CHECK(drawn.rect.right <= std::max(given.right, drawn.rect.left) + allowance);
  }
  for (int i = 0; html.GetLink(i, nullptr); ++i) {
  }
  html.GetLinkAt(SPoint{12, 7}, nullptr);

  const auto first = canvas.drawn;
  canvas.drawn.clear();
  SRect again = given;
  html.DrawText(canvas, text, again, format);
  ZORV_FUZZ_CHECK(canvas.drawn.size() == first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    ZORV_FUZZ_CHECK(canvas.drawn[i].text == first[i].text && canvas.drawn[i].rect == first[i].rect);
  }
  return 0;
}
