/*
 * Paints a static text itself and lets it act as a link. Most setters store their value and
 * invalidate, and OnPaint later builds the whole picture from the stored fields and the window's
 * style bits. Border, sunken edge and link presses live in those style bits, not in fields, so the
 * painting and mouse code read them back with GetStyle. Font changes go through fontAttributes_,
 * from which RebuildFont makes the font used for drawing. Both kinds of flashing share one timer,
 * whose ticks flip flashPhase_ and repaint.
 */
#include "ui/skin/controls/StaticAdvanced.h"

#include <QPainter>
#include <algorithm>

#include "ui/platform/Painter.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {
namespace {

constexpr int kBorderTextIndent = 4;
constexpr const char* kMailScheme = "mailto:";

}  // namespace

// Band i gets `from` plus i steps. For a width of 100 and 300 bands asked, bands becomes 100, each
// 1 pixel wide; from 0 to 255 the step is 255 * 256 / 100 = 652, so band 1 has 652 / 256 = 2 and
// band 99 has 252. An empty rectangle gives no bands and paints nothing.
void FillBandedGradient(CPainter& dc, const SRect& rect, ColorRef from, ColorRef to, int bands) {
  const int width = rect.Width();
  bands = std::min(bands, width);
  // Keeps the divisions below from dividing by zero when the width or the band count is 0.
  const int divisor = bands < 2 ? 1 : bands;
  // Each channel in 8.8 fixed point, stepped once a band.
  int red = RedOf(from) * 256;
  int green = GreenOf(from) * 256;
  int blue = BlueOf(from) * 256;
  const int redStep = (RedOf(to) - RedOf(from)) * 256 / divisor;
  const int greenStep = (GreenOf(to) - GreenOf(from)) * 256 / divisor;
  const int blueStep = (BlueOf(to) - BlueOf(from)) * 256 / divisor;
  const int bandWidth = width / divisor;
  int left = rect.left;
  for (int band = 0; band < bands; ++band) {
    // The last band runs to the right edge and takes what the division left over: a width of 10 in
    // 3 bands gives 3, 3 and 4 pixels.
    const int right = band == bands - 1 ? rect.right : left + bandWidth;
    dc.FillSolidRect(
        SRect{left, rect.top, right, rect.bottom},
        Rgb(static_cast<uint8_t>(red / 256), static_cast<uint8_t>(green / 256), static_cast<uint8_t>(blue / 256)));
    left = right;
    red += redStep;
    green += greenStep;
    blue += blueStep;
  }
}

// ---- CStaticAdvanced

CStaticAdvanced::CStaticAdvanced() : textColor_(GetSysColor(ESysColor::kWindowText)) {}

// The window's own font becomes the base that the font setters change one attribute at a time.
// Transparency and cursor are applied here because their setters skip that part while there is no
// window.
void CStaticAdvanced::PreSubclassWindow() {
  fontAttributes_ = FontAttributesOf(GetFont());
  RebuildFont();
  // A transparent static leaves its background unfilled in OnPaint, so it must not claim to paint
  // everything.
  SetPaintsEverything(!transparent_);
  ApplyCursor();
}

void CStaticAdvanced::Redraw() { Invalidate(); }

// The bit goes either into the mask of styles to remove or into the one to add; the other mask
// stays 0.
void CStaticAdvanced::SetStyleBit(uint32_t bit, bool on) { ModifyStyle(on ? 0u : bit, on ? bit : 0u); }

// OnPaint draws with font_ only, so a change to fontAttributes_ shows only after this call.
void CStaticAdvanced::RebuildFont() { font_ = ToQFont(fontAttributes_); }

void CStaticAdvanced::ApplyCursor() {
  if (!HasWindow()) return;
  // Only a static that takes presses shows a cursor of its own.
  const bool own = linkCursor_ != ECursor::kDefault && (GetStyle() & kStaticNotify);
  SetCursor(own ? linkCursor_ : ECursor::kDefault);
}

CStaticAdvanced& CStaticAdvanced::SetBackground(ColorRef color, ColorRef high, bool gradient) {
  bkColor_ = color;
  bkHighColor_ = high;
  gradient_ = gradient;
  // Marks a solid colour only. OnPaint uses it to choose the fill and the colour that hides
  // flashing text.
  hasBackground_ = !gradient;
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetTextColor(ColorRef color) {
  textColor_ = color;
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLabelText(const std::string& text, bool leadingSpace) {
  // The text is kept by the window, so without one the call is dropped, yet the chain goes on.
  if (!HasWindow()) return *this;
  SetText(leadingSpace ? " " + text : text);
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontBold(bool bold) {
  fontAttributes_.weight = bold ? kFontWeightBold : kFontWeightNormal;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontFace(const std::string& face) {
  fontAttributes_.face = face;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontUnderline(bool underline) {
  fontAttributes_.underline = underline;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontItalic(bool italic) {
  fontAttributes_.italic = italic;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFontPointSize(int points) {
  // Only the height is taken from the temporary font; weight, italic, underline and face stay as
  // they were.
  fontAttributes_.height = FontAttributesOf(PointFont(fontAttributes_.face, points)).height;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetSunken(bool sunken) {
  SetStyleBit(kStaticSunken, sunken);
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetBorder(bool border) {
  SetStyleBit(kStyleBorder, border);
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetTransparent(bool transparent) {
  transparent_ = transparent;
  if (HasWindow()) SetPaintsEverything(!transparent_);
  Redraw();
  return *this;
}

void CStaticAdvanced::StartFlash(EFlash kind) {
  // For text flashing, false is the hidden phase, so the text disappears first and returns with
  // the first tick.
  flashPhase_ = false;
  SetTimer(kFlashTimer, kFlashIntervalMs);
  flash_ = kind;
}

// Stops the shared timer first, so starting one kind of flashing replaces the other. Back at
// kNone, OnPaint uses the text's own colour whatever phase the last tick left.
CStaticAdvanced& CStaticAdvanced::SetFlashText(bool flash) {
  KillTimer(kFlashTimer);
  if (flash) {
    StartFlash(EFlash::kText);
  } else {
    flash_ = EFlash::kNone;
  }
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetFlashBackground(bool flash) {
  KillTimer(kFlashTimer);
  if (flash) StartFlash(EFlash::kBackground);
  return *this;
}

// Shares the mode, the notify flag and the style bit with SetMailLink, so the later call wins, and
// switching either off ends both kinds of link. The style bit must be set before ApplyCursor,
// which reads it.
CStaticAdvanced& CStaticAdvanced::SetUrlLink(bool link, bool notifyParent) {
  linkMode_ = link ? ELinkMode::kWeb : ELinkMode::kNone;
  notifyParent_ = notifyParent;
  SetStyleBit(kStaticNotify, link);
  ApplyCursor();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetMailLink(bool link, bool notifyParent) {
  linkMode_ = link ? ELinkMode::kMail : ELinkMode::kNone;
  notifyParent_ = notifyParent;
  SetStyleBit(kStaticNotify, link);
  ApplyCursor();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLinkTarget(const std::string& target) {
  linkTarget_ = target;
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLinkCursor(ECursor cursor) {
  linkCursor_ = cursor;
  ApplyCursor();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetEmbossed(bool embossed, bool downRight) {
  embossed_ = embossed;
  embossDownRight_ = downRight;
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetEmbossColor(ColorRef color) {
  embossColor_ = color;
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetTextAngle(int degrees, bool rotated) {
  angle_ = degrees;
  rotated_ = rotated;
  RebuildFont();
  Redraw();
  return *this;
}

CStaticAdvanced& CStaticAdvanced::SetLogFont(const SFontAttributes& font) {
  fontAttributes_ = font;
  RebuildFont();
  Redraw();
  return *this;
}

void CStaticAdvanced::OnTimer(uint32_t) {
  flashPhase_ = !flashPhase_;
  Redraw();
}

// Acts on the press, not the release. Telling the parent comes before the link mode, so such a
// static opens nothing itself.
bool CStaticAdvanced::OnMouse(const SMouseEvent& event) {
  if (event.kind != EMouseEvent::kDown || event.button != EMouseButton::kLeft) return false;
  if (!(GetStyle() & kStaticNotify)) return false;
  if (notifyParent_) {
    SendNotify(GetParentId(), SNotify{GetControlId(), kStaticAdvancedClicked, GetId()});
  } else if (linkMode_ == ELinkMode::kWeb) {
    OpenWithShell(linkTarget_.empty() ? GetText() : linkTarget_);
  } else if (linkMode_ == ELinkMode::kMail) {
    OpenWithShell(kMailScheme + GetText());
  }
  return false;  // the static still reports its click
}

bool CStaticAdvanced::OnPaint(CPainter& dc) {
  SRect client = GetClientRect();
  const uint32_t style = GetStyle();
  // The frames stand outside the text's area, as window frames do.
  if (style & kStyleBorder) {
    dc.FrameRect(client, Rgb(0, 0, 0));
    // Each frame shrinks the area by a pixel on every side, so the sunken edge lies inside the
    // border and the fill below covers neither.
    client.Inflate(-1, -1);
  }
  if (style & kStaticSunken) {
    dc.Draw3dRect(client, GetSysColor(ESysColor::kBtnShadow), GetSysColor(ESysColor::kBtnHighlight));
    client.Inflate(-1, -1);
  }
  const std::string text = GetText();
  dc.SetBkMode(EBkMode::kTransparent);
  const QFont oldFont = dc.SelectFont(font_);
  ColorRef color = textColor_;
  if (!transparent_) {
    if (gradient_) {
      FillBandedGradient(dc, client, bkColor_, bkHighColor_, kStaticAdvancedMaxBands);
    } else {
      dc.FillSolidRect(client, hasBackground_ ? bkColor_ : GetSysColor(ESysColor::kBtnFace));
    }
  }
  // The hidden phase of a flashing text: the text in the background's
  // colour.
  if (flash_ == EFlash::kText && !flashPhase_) color = hasBackground_ ? bkColor_ : Rgb(0, 0, 0);
  dc.SetTextColor(color);

  uint32_t format = kDtWordBreak;
  if (style & kStaticCenter) format = kDtCenter | kDtWordBreak;
  if (style & kStaticRight) format = kDtRight | kDtWordBreak;
  if (text.find('\t') != std::string::npos) format |= kDtExpandTabs;
  // Replaces the alignment chosen above. Vertical centring works only together with single-line
  // drawing, so a text with a line break is centred across but starts at the top.
  if (style & kStaticCenterImage) {
    format = kDtCenter;
    if (text.find("\r\n") == std::string::npos) format |= kDtVCenter | kDtSingleLine;
  }

  if (rotated_) {
    QPainter& painter = dc.Qt();
    painter.save();
    painter.setFont(font_);
    painter.setPen(ToQColor(color));
    painter.translate(client.left + client.Width() / 2, client.top + client.Height() / 2);
    // Qt turns clockwise for positive angles, so the sign is reversed: 90 makes the text run
    // upwards. Alignment, border indent and embossing apply only to the unrotated branch.
    painter.rotate(-angle_);
    painter.drawText(QPoint(0, 0), QString::fromStdString(text));  // the baseline starts at the centre
    painter.restore();
  } else {
    SRect box = client;
    // With the 1-pixel frame already taken off, text aligned left starts 5 pixels from the
    // control's edge.
    if (style & kStyleBorder) box.left += kBorderTextIndent;
    // Without prefix handling an ampersand is drawn as it stands instead of underlining the next
    // letter.
    dc.DrawText(text, box, format | kDtNoPrefix);
    if (embossed_) {
      dc.SetTextColor(embossColor_);
      if (embossDownRight_) {
        box.Offset(1, 1);
      } else {
        box.Offset(-1, -1);
      }
      dc.DrawText(text, box, format | kDtNoPrefix);
    }
  }
  dc.SelectFont(oldFont);
  return true;
}

}  // namespace Zorv::Ui
