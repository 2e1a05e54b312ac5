/*
 * Measures and draws text one line at a time, choosing between two routes. Text is decoded to code
 * points; if each is simple and has a glyph, drawing places cached glyphs side by side, otherwise
 * the string goes to Qt's own text drawing. Both measuring and drawing get their font through one
 * table shared by all canvases, so the cached advances that sized a rectangle are added up again
 * when it is filled. A canvas borrows the painter for its lifetime and puts its state back at the
 * end.
 */
#include "ui/skin/controls/HtmlCanvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <vector>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {
namespace {

// Fonts kept with their tables; a program uses a handful.
constexpr size_t kMostFonts = 32;
constexpr char32_t kEllipsis = 0x2026;
constexpr char32_t kBadCodePoint = 0xFFFD;

// Characters drawn as they stand, one glyph each: no shaping, no combining,
// none that the text engine hides (the soft hyphen).
bool IsSimple(char32_t c) {
  // The gaps matter: U+0300 to U+036F are combining marks, and U+200B to U+200F and U+2028 to
  // U+202E hold zero-width, separator and direction characters, so a text with one of them takes
  // the shaped route.
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD) || (c >= 0x370 && c < 0x530) ||
         (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x205F) || (c >= 0x20A0 && c < 0x20C0);
}

// The code points of UTF-8 text; malformed bytes become U+FFFD (not simple).
void Decode(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The lead byte gives the high bits and each following byte adds six: E2 80 A6 starts as 0x2,
    // becomes 0x80, then 0x2026.
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
      out.push_back(kBadCodePoint);
      ++i;
      continue;
    }
    bool good = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      good = good && (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    out.push_back(good ? c : kBadCodePoint);
    // After a bad sequence only the lead byte is skipped, so the bytes behind it are read afresh:
    // C3 41 gives U+FFFD and then 'A'.
    i += good ? static_cast<size_t>(length) : 1;
  }
}

struct SGlyph {
  quint32 index = 0;  // 0: the font has none
  qreal advance = 0;
};

// One font with a glyph table that fills as characters are first asked for.
class CFontFace {
 public:
  explicit CFontFace(const SFontAttributes& attributes)
      : attributes_(attributes), font_(ToQFont(attributes)), metrics_(font_), raw_(QRawFont::fromFont(font_)) {}

  const SFontAttributes& Attributes() const { return attributes_; }
  const QFont& Font() const { return font_; }
  const QFontMetricsF& Metrics() const { return metrics_; }
  const QRawFont& Raw() const { return raw_; }

  // The glyphs of `text` when every character is simple and in the font.
  bool Glyphs(const std::vector<char32_t>& text, std::vector<const SGlyph*>& glyphs) {
    glyphs.clear();
    if (!raw_.isValid()) return false;
    for (const char32_t c : text) {
      if (!IsSimple(c) && c != kEllipsis) return false;
      const SGlyph& glyph = Glyph(c);
      if (glyph.index == 0) return false;
      // The pointers stay good while later characters are added, because an unordered_map does not
      // move its elements when it grows.
      glyphs.push_back(&glyph);
    }
    return true;
  }

  const SGlyph& Glyph(char32_t c) {
    auto [it, added] = glyphs_.try_emplace(c);
    if (added) {
      const QString one = QString::fromUcs4(&c, 1);
      const QList<quint32> indexes = raw_.isValid() ? raw_.glyphIndexesForString(one) : QList<quint32>();
      // A missing glyph is remembered as index 0 and not looked up again; its advance is still
      // filled in, since MeasureText adds it without checking the index.
      it->second.index = indexes.size() == 1 ? indexes[0] : 0;
      it->second.advance = metrics_.horizontalAdvance(one);
    }
    return it->second;
  }

 private:
  SFontAttributes attributes_;
  // Must stay declared before metrics_ and raw_, which are constructed from it.
  QFont font_;
  QFontMetricsF metrics_;
  QRawFont raw_;
  std::unordered_map<char32_t, SGlyph> glyphs_;
};

bool SameFont(const SFontAttributes& a, const SFontAttributes& b) {
  return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
         a.strikeOut == b.strikeOut && a.face == b.face;
}

CFontFace& FaceOf(const SFontAttributes& attributes) {
  static std::deque<CFontFace> faces;
  for (CFontFace& face : faces) {
    if (SameFont(face.Attributes(), attributes)) return face;
  }
  // The 33rd distinct font empties the table, so a returned reference must not be kept across
  // another call. Merely adding a face leaves the others in place, as a deque does not move them.
  if (faces.size() >= kMostFonts) faces.clear();
  return faces.emplace_back(attributes);
}

// Rounds up, but forgives a tiny excess from adding fractions: 12.0005 gives 12, 12.3 gives 13.
int Pixels(qreal width) { return static_cast<int>(std::ceil(width - 1e-3)); }

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Pairs with the restore in the destructor, which undoes the pen and font that DrawText sets.
CPainterHtmlCanvas::CPainterHtmlCanvas(CPainter& dc) : dc_(dc), painter_(dc.Qt()) { painter_.save(); }

CPainterHtmlCanvas::~CPainterHtmlCanvas() { painter_.restore(); }

ColorRef CPainterHtmlCanvas::GetTextColor() const { return dc_.GetTextColor(); }

SFontAttributes CPainterHtmlCanvas::DefaultFont() const {
  static const SFontAttributes font = FontAttributesOf(PointFont("Arial", 8));
  return font;
}

SSize CPainterHtmlCanvas::MeasureText(std::string_view text, const SFontAttributes& font) {
  CFontFace& face = FaceOf(font);
  const int height = Pixels(face.Metrics().height());
  thread_local std::vector<char32_t> codes;
  Decode(text, codes);
  qreal width = 0;
  for (const char32_t c : codes) {
    // One character that is not simple discards the sum so far and has the whole text measured by
    // Qt. Empty text has width 0 but the full line height.
    if (!IsSimple(c)) return SSize{Pixels(face.Metrics().horizontalAdvance(ToQString(text))), height};
    width += face.Glyph(c).advance;
  }
  return SSize{Pixels(width), height};
}

void CPainterHtmlCanvas::DrawText(std::string_view text, const SRect& rect, const SFontAttributes& font, ColorRef color) {
  if (rect.IsEmpty() || text.empty()) return;
  CFontFace& face = FaceOf(font);
  const QFontMetricsF& metrics = face.Metrics();
  // One line, centred vertically in the rectangle as a single line is.
  const qreal baseline = std::round(rect.top + (rect.Height() - metrics.height()) / 2 + metrics.ascent());
  // Centring then starts the line above the rectangle: height 10 with a 14-high font gives an
  // offset of -2, so the text needs clipping.
  const bool cut = rect.Height() < metrics.height();
  painter_.setPen(ToQColor(color));

  // Kept between calls to reuse their memory; old glyph pointers are never read, because Glyphs
  // clears the list first.
  thread_local std::vector<char32_t> codes;
  thread_local std::vector<const SGlyph*> glyphs;
  Decode(text, codes);
  if (face.Glyphs(codes, glyphs)) {
    qreal width = 0;
    for (const SGlyph* glyph : glyphs) width += glyph->advance;
    bool elided = false;
    // Rounded as in MeasureText, so a rectangle as wide as the measured glyphs does not cause an
    // ellipsis.
    if (Pixels(width) > rect.Width()) {
      // Whole characters while they and the ellipsis fit, then the ellipsis.
      const SGlyph& dots = face.Glyph(kEllipsis);
      qreal kept = 0;
      size_t count = 0;
      // With advances of 10, an ellipsis of 8 and a width of 55, four characters stay: 40 + 8
      // fits, 50 + 8 does not. If not even the ellipsis fits, it stands alone and is clipped.
      while (count < glyphs.size() && kept + glyphs[count]->advance + dots.advance <= rect.Width()) {
        kept += glyphs[count++]->advance;
      }
      glyphs.resize(count);
      if (dots.index != 0) glyphs.push_back(&dots);
      elided = true;
    }
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(static_cast<qsizetype>(glyphs.size()));
    positions.reserve(static_cast<qsizetype>(glyphs.size()));
    qreal x = 0;
    for (const SGlyph* glyph : glyphs) {
      indexes.append(glyph->index);
      positions.append(QPointF(x, 0));
      // Ends as the width of what is really drawn, ellipsis included, which the underline and
      // strike-out below use as their length.
      x += glyph->advance;
    }
    const QPointF start(rect.left, baseline);
    QGlyphRun run;
    run.setRawFont(face.Raw());
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    if (elided || cut) {
      painter_.save();
      painter_.setClipRect(ToQRect(rect), Qt::IntersectClip);
    }
    painter_.drawGlyphRun(start, run);
    // The lines under and through the text are ours: Qt 6.4 draws a glyph
    // run's own decorations shifted by the painter's translation.
    const qreal thickness = std::max<qreal>(1, std::round(metrics.lineWidth()));
    const QColor ink = ToQColor(color);
    if (font.underline) {
      painter_.fillRect(QRectF(start.x(), baseline + std::round(metrics.underlinePos()), x, thickness), ink);
    }
    if (font.strikeOut) {
      painter_.fillRect(QRectF(start.x(), baseline - std::round(metrics.strikeOutPos()), x, thickness), ink);
    }
    // Comes after the decorations so that they are clipped with the text.
    if (elided || cut) painter_.restore();
    return;
  }

  QString shown = ToQString(text);
  const bool elided = Pixels(metrics.horizontalAdvance(shown)) > rect.Width();
  if (elided) shown = metrics.elidedText(shown, Qt::ElideRight, rect.Width());
  // Needed only on this route; a glyph run carries its own raw font.
  painter_.setFont(face.Font());
  if (elided || cut) {
    painter_.save();
    painter_.setClipRect(ToQRect(rect), Qt::IntersectClip);
    painter_.drawText(QPointF(rect.left, baseline), shown);
    painter_.restore();
  } else {
    painter_.drawText(QPointF(rect.left, baseline), shown);
  }
}

}  // namespace Zorv::Ui
