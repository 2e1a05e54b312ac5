/*
 * Checks the rich-text renderer at three levels: the runs its parser yields, the rectangles its
 * layout assigns, and the pixels it paints with real fonts. Parser results are flattened to
 * strings and compared with tables. Layout and link tests draw on a recording canvas with fixed
 * character widths, so that expected edges can be worked out by hand. The last group paints into a
 * QImage and looks for dark pixels, since glyph shapes depend on the installed font. Layout state
 * lives in the renderer object, so table cases take a fresh one each, while the repaint tests
 * reuse one on purpose.
 */
#include "ui/skin/controls/HtmlDraw.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>

#include "ui/platform/Painter.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/HtmlCanvas.h"
#include "ui/skin/controls/HtmlDrawTestSupport.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CFixedWidthCanvas;

// A run as text{flags url=... #colour size=...}; flags: N line break, L
// link, B bold, I italic, U underline. The target of a run that is no link
// (runs after a link carry it along) is left out.
std::string Describe(const CHtmlDraw::TPart& part) {
  // The order in which flags are appended is part of the expected strings: a bold underlined link
  // reads LBU, never BLU. Changing it here means changing the tables too.
  std::string flags;
  if (part.lineBreak) flags += 'N';
  if (part.link) flags += 'L';
  if (part.bold) flags += 'B';
  if (part.italic) flags += 'I';
  if (part.underline) flags += 'U';
  std::string out = part.text + "{" + flags;
  // A link with an empty target prints no url, so it differs from a plain run by its L flag only.
  if (part.link && !part.url.empty()) out += " url=" + part.url;
  if (part.hasColor) out += " #" + part.color;
  if (part.hasSize) out += " size=" + part.size;
  return out + "}";
}

// Parses without a layout, so the runs come back as the mark-up cuts them, before wrapping splits
// any of them.
std::vector<std::string> Parsed(const std::string& text) {
  CHtmlDraw html;
  html.Parse(text);
  std::vector<std::string> parts;
  for (const CHtmlDraw::TPart& part : html.GetParts()) parts.push_back(Describe(part));
  return parts;
}

TEST(HtmlDrawParse, RulesOfTheMarkUp) {
  struct SCase {
    const char* name;
    std::string text;
    std::vector<std::string> parts;
  };
  // Bold is a flag and not a depth: in "<B><B>x</B>y</B>" the second <B> changes nothing, the
  // first </B> switches bold off, and the last one finds nothing open and is shown as text. Among
  // the rejected entities, 10 is a control character, D800 a surrogate, and 1114112 (hex 110000)
  // lies one past the last Unicode code point; "&amp" there lacks its semicolon.
  const SCase cases[] = {
      {"bold in lower case", "<b>Hello</b> world", {"Hello{B}", " world{}"}},
      {"bold in capitals", "<B>Hello</B> world", {"Hello{B}", " world{}"}},
      {"a bare address is a link to itself up to the blank",
       "HtTp://x.example/a?b=1 word",
       {"HtTp://x.example/a?b=1{LU url=HtTp://x.example/a?b=1 #0000FF}", " word{}"}},
      {"an anchor's target is a command word, the trailing break adds nothing",
       "<a href=import outlook contacts>Import contacts from outlook</a><br>",
       {"Import contacts from outlook{LU url=import outlook contacts #0000FF}"}},
      // Quotes around a target are no part of the address (they made the
      // resources' own quoted links unopenable).
      {"a quoted target is the address between its quotes", "<A HREF=\"u\">t</A><a href='mailto:b@c'>v</a>",
       {"t{LU url=u #0000FF}", "v{LU url=mailto:b@c #0000FF}"}},
      {"a lone quote stays in the target", "<a href=\"u>t</a>", {"t{LU url=\"u #0000FF}"}},
      {"an address inside an anchor is no second link", "<a href=x>http://y</a>", {"http://y{LU url=x #0000FF}"}},
      {"font colour", "<FONT COLOR=\"#FF0000\">red</FONT>black", {"red{ #FF0000}", "black{}"}},
      {"font size in lower case", "<font size=14>big</font>small", {"big{ size=14}", "small{}"}},
      {"colour and size together", "<FONT COLOR=\"#00FF00\" SIZE=9>x</FONT>", {"x{ #00FF00 size=9}"}},
      {"a quoted size keeps its quotes", "<FONT SIZE=\"14\">x</FONT>", {"x{ size=\"14\"}"}},
      {"a font tag with only a face never closes",
       "<FONT FACE=\"Arial\">text</FONT>",
       {"FACE=\"Arial\">text</FONT>{}"}},
      {"an end tag without its element is text", "</B>x", {"</B>x{}"}},
      {"tags do not nest with themselves", "<B><B>x</B>y</B>", {"x{B}", "y</B>{}"}},
      {"opening tags inherit", "<I>a<B>b</I>c</B>", {"a{I}", "b{BI}", "c{B}"}},
      {"the end of a link turns a font colour off too",
       "<FONT COLOR=\"#00FF00\">g<a href=u>l</a>h</FONT>",
       {"g{ #00FF00}", "l{LU url=u #0000FF}", "h{}"}},
      {"two breaks make an empty line", "a<BR><BR>b", {"a{}", "{N}", "b{N}"}},
      {"every kind of line break", "a\rb\nc\r\nd", {"a{}", "b{N}", "c{N}", "d{N}"}},
      {"unknown tags are text", "<P>x<BRx>", {"<P>x<BRx>{}"}},
      {"entities are characters, not mark-up", "&lt;B&gt;x&amp;y &#65;&#x42; &QUOT;", {"<B>x&y AB \"{}"}},
      {"what is no entity stays as written",
       "&bogus; &#0; &#10; &#xD800; &amp &#1114112;",
       {"&bogus; &#0; &#10; &#xD800; &amp &#1114112;{}"}},
      {"a non-breaking space", "a&nbsp;b", {"a\u00a0b{}"}},
      {"entities in a link target", "<a href=http://a/?x=1&amp;y=2>t</a>", {"t{LU url=http://a/?x=1&y=2 #0000FF}"}},
      // A line ends an address: the next line's first word is no link.
      {"a line break ends a bare address",
       "http://a.b\r\nnext word",
       {"http://a.b{LU url=http://a.b #0000FF}", "next word{N}"}},
      // An address that a tag cuts in two opens as one address.
      {"a bare address across a tag",
       "<B>http://a.b</B>/c d",
       {"http://a.b{LBU url=http://a.b/c #0000FF}", "/c{LU url=http://a.b/c #0000FF}", " d{}"}},
      {"an address at the very end", "see http://a.b", {"see {}", "http://a.b{LU url=http://a.b #0000FF}"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parsed(c.text), c.parts);
  }
}

TEST(HtmlDrawParse, ColourValues) {
  struct SCase {
    std::string_view text;
    ColorRef color;
  };
  // Length is judged first, then each pair of characters gives one component, read up to its first
  // non-hexadecimal character. So "1G2H3I" gives 1, 2, 3. "#12345" is already six characters long
  // and keeps its '#': the pairs "#1", "23", "45" give 0, 0x23, 0x45. Five digits, or seven after
  // the '#', give black.
  const SCase cases[] = {
      {"#FF0000", Rgb(255, 0, 0)},
      {"00ff00", Rgb(0, 255, 0)},
      {"0000FF", Rgb(0, 0, 255)},
      {"1G2H3I", Rgb(1, 2, 3)},
      {"12345", 0},
      {"#FFFFFFF", 0},
      {"GG0000", 0},
      {"", 0},
      {"#12345", Rgb(0, 0x23, 0x45)},
  };
  for (const SCase& c : cases) EXPECT_EQ(CHtmlDraw::ParseColor(c.text), c.color) << c.text;
}

// ---- layout, measured with characters 6 pixels wide (7 bold) and lines 10 high

struct SDrawn {
  // Text and place only; font and colour are left out so that the layout tables stay short. They
  // have a test of their own.
  std::string text;
  SRect rect;
  // Lets EXPECT_EQ compare whole vectors of drawn pieces, order included.
  friend bool operator==(const SDrawn&, const SDrawn&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SDrawn. It prints the four edges in the order in which the tables write them.
void PrintTo(const SDrawn& d, std::ostream* os) {
  *os << "\"" << d.text << "\" (" << d.rect.left << "," << d.rect.top << "," << d.rect.right << "," << d.rect.bottom
      << ")";
}

std::vector<SDrawn> Drawn(const CFixedWidthCanvas& canvas) {
  std::vector<SDrawn> drawn;
  for (const auto& d : canvas.drawn) drawn.push_back(SDrawn{d.text, d.rect});
  return drawn;
}

// The rectangle is taken by value because DrawText wants a modifiable one; the caller's table
// entry stays as it is.
std::vector<SDrawn> Painted(const std::string& text, SRect rect, uint32_t format = 0) {
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  html.DrawText(canvas, text, rect, format);
  return Drawn(canvas);
}

TEST(HtmlDrawLayout, LinesAndWrapping) {
  struct SCase {
    const char* name;
    std::string text;
    SRect rect;
    uint32_t format;
    std::vector<SDrawn> drawn;
  };
  // At 6 pixels a character, "aaa bbb" takes 42 of 50 pixels, and with " ccc" it would take 66, so
  // the line breaks before ccc. In 40 pixels six letters fit (36) and seven do not (42). With the
  // bottom at 15 the second line is cut there, and a third, starting at 20, is not drawn. Centring
  // "abcd" gives 37 and not 38, which matches an extent two pixels wider than its text: (100 - 26)
  // / 2.
  const SCase cases[] = {
      {"one line", "Hello", {10, 20, 300, 100}, 0, {{"Hello", {10, 20, 40, 30}}}},
      {"wrapped at the last blank that fits",
       "aaa bbb ccc",
       {0, 0, 50, 100},
       0,
       {{"aaa bbb", {0, 0, 42, 10}}, {"ccc", {0, 10, 18, 20}}}},
      {"a long word is broken between characters",
       "xx abcdefghij",
       {0, 0, 40, 100},
       0,
       {{"xx", {0, 0, 12, 10}}, {"abcdef", {0, 10, 36, 20}}, {"ghij", {0, 20, 24, 30}}}},
      {"the next piece starts without its blanks",
       "aaaa    bbbb",
       {0, 0, 40, 100},
       0,
       {{"aaaa  ", {0, 0, 36, 10}}, {"bbbb", {0, 10, 24, 20}}}},
      {"an italic run leaves room for its slant",
       "<I>a</I>b",
       {0, 0, 100, 100},
       0,
       {{"a", {0, 0, 12, 10}}, {"b", {12, 0, 18, 10}}}},
      {"two breaks leave an empty line",
       "a<BR><BR>b",
       {0, 0, 100, 100},
       0,
       {{"a", {0, 0, 6, 10}}, {"", {0, 10, 0, 20}}, {"b", {0, 20, 6, 30}}}},
      {"a run that does not fit goes whole to the next line",
       "abcd<B>efg</B>",
       {0, 0, 40, 100},
       0,
       {{"abcd", {0, 0, 24, 10}}, {"efg", {0, 10, 21, 20}}}},
      // " efg hij" does not fit after abcd, but "efg" fills a line of its
      // own: it goes ahead, the rest follows it, then moves on whole.
      {"a piece moves ahead to a line of its own",
       "abcd<B> efg hij</B>",
       {0, 0, 40, 100},
       0,
       {{"abcd", {0, 0, 24, 10}}, {"efg", {0, 10, 21, 20}}, {" hij", {0, 20, 28, 30}}}},
      {"single line: nothing after the first break",
       "first<BR>second",
       {0, 0, 100, 100},
       kDtSingleLine,
       {{"first", {0, 0, 30, 10}}}},
      {"single line: cut at the right edge, the rest hidden",
       "abcdefghijkl<B>x</B>",
       {0, 0, 30, 100},
       kDtSingleLine,
       {{"abcdefghijkl", {0, 0, 30, 10}}}},
      {"lines below the rectangle are not drawn",
       "aaa bbb ccc",
       {0, 0, 20, 15},
       0,
       {{"aaa", {0, 0, 18, 10}}, {"bbb", {0, 10, 18, 15}}}},
      {"centred vertically", "x", {0, 0, 100, 50}, kDtVCenter, {{"x", {0, 20, 6, 30}}}},
      {"centred", "abcd", {0, 0, 100, 50}, kDtCenter, {{"abcd", {37, 0, 61, 10}}}},
      {"at the bottom", "x", {0, 0, 100, 50}, kDtBottom, {{"x", {0, 40, 6, 50}}}},
  };
  // Each case gets its own renderer and canvas through Painted, so no kept layout or recorded
  // drawing carries over to the next.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Painted(c.text, c.rect, c.format), c.drawn);
  }
}

TEST(HtmlDrawLayout, FontsSizesAndColours) {
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  canvas.textColor = Rgb(1, 2, 3);
  SRect rect{0, 0, 300, 100};
  // The six runs are 18, 30, 18, 28, 6 and 6 pixels wide, 106 in all, so they share one line of
  // the 300 and each is drawn once.
  html.DrawText(canvas,
                "<FONT SIZE=14>big</FONT>small<FONT COLOR=\"#FF0000\">red</FONT><B>bold</B>"
                "<FONT SIZE=\"14\">q</FONT><U>u</U>",
                rect, 0);
  // Has to stop the test on failure, because the lines below index into the recorded pieces.
  ASSERT_EQ(canvas.drawn.size(), 6u);
  const auto& big = canvas.drawn[0];
  // A size in the mark-up becomes a negative height, the same sign convention as the default
  // font's -10; the canvas takes the absolute value as line height, hence the bottom at 14.
  EXPECT_EQ(big.font.height, -14);
  EXPECT_EQ(big.rect, (SRect{0, 0, 18, 14}));
  EXPECT_EQ(big.font.face, "Arial");
  const auto& small = canvas.drawn[1];
  EXPECT_EQ(small.font.height, -10);
  EXPECT_EQ(small.color, Rgb(1, 2, 3));  // the painter's colour
  EXPECT_EQ(canvas.drawn[2].color, Rgb(255, 0, 0));
  EXPECT_EQ(canvas.drawn[3].font.weight, kFontWeightBold);
  EXPECT_EQ(canvas.drawn[3].rect.Width(), 28);
  EXPECT_EQ(canvas.drawn[4].font.height, 0);  // a quoted size: the font's own height
  EXPECT_TRUE(canvas.drawn[5].font.underline);

  // The owner's font is the base of every run.
  SFontAttributes base;
  base.height = -20;
  base.face = "DejaVu Serif";
  html.SetLogFont(base);
  CFixedWidthCanvas second;
  // One pixel wider than the first rectangle. A new font alone does not discard a kept layout, so
  // a paint after SetLogFont needs a changed text or rectangle; here both change.
  SRect other{0, 0, 301, 100};
  html.DrawText(second, "a<B>b</B>", other, 0);
  ASSERT_EQ(second.drawn.size(), 2u);
  EXPECT_EQ(second.drawn[1].font.face, "DejaVu Serif");
  EXPECT_EQ(second.drawn[1].font.height, -20);
  // "a" is 6 wide and the bold "b" 7, which puts b from 6 to 13. The height of 20 comes from the
  // owner's font, as the run names no size.
  EXPECT_EQ(second.drawn[1].rect, (SRect{6, 0, 13, 20}));
}

TEST(HtmlDrawLayout, MeasuringGivesTheExtent) {
  struct SCase {
    const char* name;
    std::string text;
    SRect rect;
    uint32_t format;
    SRect extent;
  };
  // The extent is the text's width plus two pixels: "Hello" is 30 wide, so its right edge moves
  // from 500 to 10 + 32 = 42. "Hello world" needs 66 of 40 pixels and wraps; its right edge stays
  // at 40 although both lines are only 30 wide. An empty text still counts as one line, 2 wide and
  // 10 high.
  const SCase cases[] = {
      {"one word in a wide rectangle", "Hello", {10, 20, 500, 300}, 0, {10, 20, 42, 30}},
      {"the right edge never grows", "Hello world", {0, 0, 40, 300}, 0, {0, 0, 40, 20}},
      {"three lines", "a<BR>b<BR>c", {0, 0, 100, 100}, 0, {0, 0, 8, 30}},
      {"single line keeps one line", "a<BR>b", {0, 0, 100, 100}, kDtSingleLine, {0, 0, 8, 10}},
      {"an empty text", "", {50, 0, 100, 100}, 0, {50, 0, 52, 10}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CHtmlDraw html;
    CFixedWidthCanvas canvas;
    // Measuring writes its result into the rectangle, so it works on a copy of the table's entry.
    SRect rect = c.rect;
    html.DrawText(canvas, c.text, rect, c.format | kDtCalcRect);
    EXPECT_EQ(rect, c.extent);
    EXPECT_TRUE(canvas.drawn.empty());
  }
}

TEST(HtmlDrawLayout, ARepaintReusesTheLayout) {
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  const std::string text = "some <B>words</B> that wrap over <I>several</I> lines";
  SRect rect{5, 5, 60, 200};
  html.DrawText(canvas, text, rect, 0);
  const std::vector<SDrawn> first = Drawn(canvas);
  // The counter is never reset, so the repaint below is judged by how far it advances from here.
  const int measured = canvas.measurements;
  canvas.drawn.clear();
  html.DrawText(canvas, text, rect, 0);
  EXPECT_EQ(Drawn(canvas), first);
  EXPECT_EQ(canvas.measurements, measured + 1);  // only the line metrics

  // Another rectangle lays out afresh.
  canvas.drawn.clear();
  SRect wider{5, 5, 400, 200};
  html.DrawText(canvas, text, wider, 0);
  // In 395 pixels the whole text, 245 wide, fits on one line, so each of its five runs is drawn in
  // one piece. Had the old wrapped layout been kept, there would be more.
  EXPECT_EQ(canvas.drawn.size(), 5u);
}

// Words of varied length in one run, `bytes` long.
std::string LongText(size_t bytes) {
  std::string text;
  // Words run from 1 to 9 letters, each followed by a blank, so the result can exceed the
  // requested length by up to 9 bytes. A shorter text is always the beginning of a longer one,
  // which the comparison of paint costs relies on.
  for (int i = 0; text.size() < bytes; ++i) text += std::string(1 + i % 9, static_cast<char>('a' + i % 26)) + " ";
  return text;
}

// A long text is laid out line by line at the cost of its lines: measuring
// grows with the text, and a paint stops at the bottom of its rectangle.
TEST(HtmlDrawLayout, ALongTextCostsWhatItsLinesCost) {
  // Returns the bytes handed to MeasureText, a count that is the same on every machine, unlike a
  // time. The width of 240 holds 40 characters, and a height of 80 holds 8 lines.
  auto measuredBytes = [](size_t bytes, uint32_t format, int height) {
    CHtmlDraw html;
    CFixedWidthCanvas canvas;
    SRect rect{0, 0, 240, height};
    html.DrawText(canvas, LongText(bytes), rect, format);
    return canvas.measuredBytes;
  };
  const size_t quarter = measuredBytes(16 * 1024, kDtCalcRect, 80);
  const size_t whole = measuredBytes(64 * 1024, kDtCalcRect, 80);
  // Four times the text should cost about four times as much; the limit of 5 leaves room for
  // rounding, while a quadratic layout would come to about 16.
  EXPECT_LT(whole, 5 * quarter);
  EXPECT_LT(whole, 40 * 64 * 1024u);
  // A top-aligned paint may stop at the bottom edge, so the text beyond it must add nothing at
  // all. Vertical centring depends on the total height, so there the cost may grow, but only in
  // step with the text.
  EXPECT_EQ(measuredBytes(256 * 1024, 0, 80), measuredBytes(16 * 1024, 0, 80));
  EXPECT_LT(measuredBytes(64 * 1024, kDtVCenter, 80), 5 * measuredBytes(16 * 1024, kDtVCenter, 80));
}

// Each line of a long run takes as many words as fit, and none is lost.
TEST(HtmlDrawLayout, ALongRunWrapsAsManyWordsAsFitOnEachLine) {
  std::string text;
  // As 7 and 13 share no factor, the lengths pass through all values from 1 to 13. No word comes
  // near the 33 characters a line holds, so none is broken inside.
  for (int i = 0; text.size() < 20 * 1024; ++i) text += std::string(1 + (i * 7) % 13, 'x') + " ";
  // Without the trailing blank, the lines joined by single blanks must give back exactly the
  // input.
  text.pop_back();
  constexpr int kWidth = 200;
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  // So tall that the layout never reaches the bottom; otherwise the last lines would be missing
  // from the parts.
  SRect rect{0, 0, kWidth, 1 << 30};
  html.DrawText(canvas, text, rect, 0);

  std::string joined;
  std::vector<std::string> lines;
  for (const CHtmlDraw::TPart& part : html.GetParts()) {
    EXPECT_LE(part.rect.right, kWidth);
    lines.push_back(part.text);
    joined += (joined.empty() ? "" : " ") + part.text;
  }
  EXPECT_EQ(joined, text);
  ASSERT_GT(lines.size(), 100u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // The line with the first word of the next one added. When the next line is a single word,
    // find returns npos and substr takes all of it.
    const std::string longer = lines[i] + " " + lines[i + 1].substr(0, lines[i + 1].find(' '));
    // A line of 33 characters is 198 wide and one of 34 is 204, so the longer line must have at
    // least 34 characters. No width in steps of 6 equals 200, so the equality in the comparison
    // never decides.
    EXPECT_GE(6 * static_cast<int>(longer.size()), kWidth) << "line " << i << " could take another word";
  }
}

TEST(HtmlDrawLayout, RectanglesTooNarrowForOneCharacterEnd) {
  // Covers less than one character, an empty rectangle, and one whose right edge lies left of its
  // left edge. A layout that insisted on fitting a character would not end here.
  for (const int width : {3, 1, 0, -20}) {
    SCOPED_TRACE(width);
    CHtmlDraw html;
    CFixedWidthCanvas canvas;
    SRect rect{10, 0, 10 + width, 1000};
    html.DrawText(canvas, "ab <B>c</B>", rect, 0);
    // One character a line, cut at the edge.
    std::vector<std::string> texts;
    for (const auto& d : canvas.drawn) {
      // Pieces without text can be recorded too; only the visible characters count for this test.
      if (d.text.empty()) continue;
      texts.push_back(d.text);
      EXPECT_EQ(d.rect.left, 10);
      // For a width of -20 the right edge is -10, so the limit becomes the left edge, 10: the
      // piece may have no width but must not turn inside out.
      EXPECT_LE(d.rect.right, std::max(10, 10 + width));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
    SRect measure{10, 0, 10 + width, 1000};
    html.DrawText(canvas, "some text that will never fit", measure, kDtCalcRect);
    // The text wraps, so measuring leaves the right edge as given, even when it lies left of the
    // left edge.
    EXPECT_EQ(measure.right, 10 + width);
  }
}

TEST(HtmlDrawLinks, HitTestsFollowThePaintedRectangle) {
  Testing::CRecordingShell shell;
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  SRect rect{10, 10, 300, 100};
  // "go " takes 18 pixels, so the link runs from 28 to 52 and its line from 10 to 20. The points
  // below sit on these edges or one pixel outside.
  html.DrawText(canvas, "go <a href=http://x.example/>link</a> now", rect, 0);
  std::string url;
  EXPECT_TRUE(html.GetLinkAt({28, 10}, &url));  // left and top edges belong to it
  EXPECT_EQ(url, "http://x.example/");
  EXPECT_FALSE(html.GetLinkAt({52, 10}, nullptr));  // the right edge does not
  EXPECT_FALSE(html.GetLinkAt({27, 10}, nullptr));
  EXPECT_FALSE(html.GetLinkAt({30, 20}, nullptr));
  // Without the open flag the link is only reported, which the still empty record confirms.
  EXPECT_TRUE(html.OpenLinkAt({40, 15}, false));
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(html.OpenLinkAt({40, 15}, true));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"http://x.example/"});

  // An italic link reaches past the rectangle's edge; the edge still ends it.
  CHtmlDraw italic;
  // The four letters take 24 pixels and the slant adds 6, so the link's part ends at 30 while the
  // painted rectangle ends at 24. A point at 26 is inside the part but outside the rectangle.
  SRect narrow{0, 0, 24, 10};
  italic.DrawText(canvas, "<I><a href=u>abcd</a></I>", narrow, 0);
  EXPECT_TRUE(italic.GetLinkAt({23, 5}, nullptr));
  EXPECT_FALSE(italic.GetLinkAt({26, 5}, nullptr));

  // After measuring nothing is hit until the next paint.
  SRect measure = rect;
  html.DrawText(canvas, "go <a href=http://x.example/>link</a> now", measure, kDtCalcRect);
  EXPECT_FALSE(html.GetLinkAt({28, 10}, nullptr));
}

TEST(HtmlDrawLinks, LinksCountInReadingOrderAndOnlyWebMailAndCallAddressesOpen) {
  Testing::CRecordingShell shell;
  CHtmlDraw html;
  CFixedWidthCanvas canvas;
  // In 30 pixels "aaa bbb" (42) wraps, so the first link fills indices 0 and 1, and c, e, f and g
  // follow as 2 to 5. Index 6 is the first without a link.
  SRect rect{0, 0, 30, 100};
  html.DrawText(canvas,
                "<a href=http://u.example/>aaa bbb</a><a href=mailto:v@x.example>c</a><a href=>e</a>"
                "<a href=file:///etc/passwd>f</a><a href=import outlook contacts>g</a>",
                rect, 0);
  std::string url;
  ASSERT_TRUE(html.GetLink(1, &url));  // the second line of the first link
  EXPECT_EQ(url, "http://u.example/");
  ASSERT_TRUE(html.GetLink(2, &url));
  EXPECT_EQ(url, "mailto:v@x.example");
  EXPECT_FALSE(html.GetLink(6, &url));
  EXPECT_TRUE(html.OpenLink(1));
  EXPECT_TRUE(html.OpenLink(2));
  EXPECT_FALSE(html.OpenLink(3));  // an empty target
  // True means that a link with a target was found, not that it was opened; the record checked
  // below tells the two apart.
  EXPECT_TRUE(html.OpenLink(4));   // found, but refused
  EXPECT_TRUE(html.OpenLink(5));
  // Three calls found a target that may be opened or refused, but only these two addresses were
  // handed on, in call order.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://u.example/", "mailto:v@x.example"}));

  for (const char* address : {"http://a", "HTTPS://a", "mailto:a@b", "callto:+3120", "Callto:someone"}) {
    EXPECT_TRUE(IsOpenableAddress(address)) << address;
  }
  for (const char* address :
       {"file:///etc/passwd", "ftp://a", "javascript:alert(1)", "www.a.example", "/bin/sh", "smb://host/share", ""}) {
    EXPECT_FALSE(IsOpenableAddress(address)) << address;
  }
}

// ---- the painter's canvas

int InkColumns(const QImage& image, int fromX, int toX, int fromY, int toY) {
  // Counts the columns holding at least one pixel darker than middle grey; the break makes a
  // column count once however much ink it has. The upper bounds are exclusive, and the ranges must
  // lie inside the image.
  int columns = 0;
  for (int x = fromX; x < toX; ++x) {
    for (int y = fromY; y < toY; ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

// The renderer comes from the caller, who can then read its parts, or paint again and exercise the
// kept layout.
QImage Paint(const std::string& text, SRect rect, uint32_t format, CHtmlDraw& html, QSize size = QSize(200, 60)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  CPainter dc(painter);
  html.DrawText(dc, text, rect, format);
  return image;
}

TEST(HtmlDrawPainter, DrawsWithRealFontsAndEndsCutLinesInAnEllipsis) {
  // Qt needs its application object before fonts can be measured or text drawn, so this comes
  // first in each painter test.
  UiTest::Application();
  CHtmlDraw html;
  const std::string text = "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz";
  const QImage image = Paint(text, SRect{0, 0, 80, 40}, kDtSingleLine, html);
  // The default font: 8-point "Arial" (DejaVu Sans here).
  const QFontMetrics metrics(ToQFont(FontAttributesOf(PointFont("Arial", 8))));
  const int h = metrics.height();
  ASSERT_EQ(html.GetParts().size(), 1u);
  EXPECT_EQ(html.GetParts()[0].rect, (SRect{0, 0, 80, h}));
  // After the last letter that fits comes the ellipsis: ink only in the
  // lower half of the line, where its dots sit.
  const QString elided = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, 80);
  ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
  // Dropping the ellipsis from Qt's own shortened text gives the column where its dots begin; one
  // more pixel skips the edge of the last letter.
  const int dots = metrics.horizontalAdvance(elided.chopped(1)) + 1;
  EXPECT_GT(InkColumns(image, dots, 80, h / 2, h), 0);
  // Only the top third has to be empty. The band between a third and a half is left unchecked, so
  // a small difference in the height of the dots does not fail the test.
  EXPECT_EQ(InkColumns(image, dots, 80, 0, h / 3), 0);
  EXPECT_EQ(InkColumns(image, 80, 200, 0, 60), 0);  // nothing beyond the edge

  // A repaint draws the same pixels.
  EXPECT_EQ(Paint(text, SRect{0, 0, 80, 40}, kDtSingleLine, html), image);
  // A wrapping paint draws both words, each on its line.
  CHtmlDraw wrapped;
  const QImage lines = Paint(text, SRect{0, 0, 200, 60}, 0, wrapped);
  ASSERT_EQ(wrapped.GetParts().size(), 2u);
  EXPECT_EQ(wrapped.GetParts()[1].rect.top, h);
  EXPECT_GT(InkColumns(lines, 0, 200, h, 2 * h), 60);
}

TEST(HtmlDrawPainter, UnderlinesStayUnderTheirTextOnAMovedPainter) {
  UiTest::Application();
  QImage image(200, 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  CPainter dc(painter);
  dc.OffsetViewportOrg(30, 40);  // as a parent paints behind its child
  CHtmlDraw html;
  SRect rect{0, 0, 150, 60};
  html.DrawText(dc, "<U>underlined words</U>", rect, 0);
  painter.end();
  // Parts keep the coordinates passed to DrawText, without the painter's offset, so the pixel
  // positions below add 30 and 40 themselves.
  const SRect part = html.GetParts()[0].rect;
  // The underline: a row dark nearly across the part, inside its line.
  int underline = -1;
  // Scans the full height, so that an underline painted outside its line is found and fails the
  // checks below. If no row qualifies, the -1 fails the first of them.
  for (int y = 0; y < image.height(); ++y) {
    int dark = 0;
    for (int x = 30 + part.left; x < 30 + part.right; ++x) dark += qGray(image.pixel(x, y)) < 128;
    if (dark > part.Width() * 9 / 10) underline = y;
  }
  EXPECT_GE(underline, 40 + part.top);
  EXPECT_LT(underline, 40 + part.bottom);
}

TEST(HtmlDrawPainter, DrawsBrokenTextAsWellAsItCan) {
  UiTest::Application();
  CHtmlDraw html;
  // Cut sequences, code points beyond Unicode, a surrogate, an overlong
  // slash, a soft hyphen, a character the font lacks, a combining accent.
  const std::string broken =
      "\xff\xfe<B>\xc3</B> \xe2\x82 \xf4\x90\x80\x80 \xed\xa0\x80 \xc0\xaf a\u00adb \u4e2d\u0301";
  const QImage image = Paint(broken, SRect{0, 0, 60, 60}, 0, html);
  // No exact layout is expected of such input: it must yield runs and leave some ink, without
  // stopping the program.
  EXPECT_FALSE(html.GetParts().empty());
  EXPECT_GT(InkColumns(image, 0, 60, 0, 60), 0);
}

TEST(HtmlDrawPainter, MeasuresAsQtsTextEngineDoes) {
  UiTest::Application();
  QImage image(10, 10, QImage::Format_RGB32);
  QPainter painter(&image);
  CPainter dc(painter);
  CPainterHtmlCanvas canvas(dc);
  SFontAttributes font = FontAttributesOf(PointFont("Arial", 8));
  for (const bool bold : {false, true}) {
    font.weight = bold ? kFontWeightBold : kFontWeightNormal;
    // Built inside the loop, because the weight has just changed and the reference must use the
    // same font as the canvas.
    const QFontMetricsF metrics(ToQFont(font));
    for (const char* text :
         {"Hello, world", "The quick brown fox jumps over the lazy dog. 0123456789",
          "\xc3\xa9t\xc3\xa9 \xe2\x82\xac 4,20 \xe2\x80\x94 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
          "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d mixed"}) {
      const int shaped = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromUtf8(text))));
      const SSize measured = canvas.MeasureText(text, font);
      // Never narrower than what is drawn; wider by kerning at most.
      EXPECT_GE(measured.cx, shaped - 1) << text;
      EXPECT_LE(measured.cx, shaped + 3) << text;
      // The small subtraction keeps a height such as 14.0001, a whole number but for
      // floating-point noise, from being rounded up to 15.
      EXPECT_EQ(measured.cy, static_cast<int>(std::ceil(metrics.height() - 1e-3))) << text;
    }
  }
}

}  // namespace
}  // namespace Zorv::Ui
