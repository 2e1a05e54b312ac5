// CStaticAdvanced: a static text of the plain dialogs (logon page, option
// pages, the contact dialogs and profile popup) that paints itself with its
// own text colour, a solid or banded gradient background, its own font
// (bold, italic, underline, face, size, turned by an angle), a border or a
// sunken edge, embossed or flashing text, and can act as a link: open a web
// address, write a mail, or tell its parent (SNotify code
// kStaticAdvancedClicked). Every setter answers the control, so calls chain:
//
//   title_.SubclassItem(1201, GetId());
//   title_.SetFontBold(true).SetTextColor(Rgb(0, 0, 128)).SetBackground(Rgb(255, 255, 255));
//   site_.SubclassItem(1202, GetId());
//   site_.SetUrlLink(true, false).SetLinkTarget("https://www.plovik.example/");
//
// A static gets mouse presses only with kStaticNotify: the link setters add
// it. Addresses open through OpenWithShell (HtmlDraw.h): web, mail and call
// addresses only.
//
// FillBandedGradient paints the gradient the statics use: at most `bands`
// solid bands (no more than the rectangle is wide) from one colour to the
// other. GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/Font.h"
#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

inline constexpr int kStaticAdvancedClicked = 0x8200;
inline constexpr int kStaticAdvancedMaxBands = 300;

void FillBandedGradient(CPainter& dc, const SRect& rect, ColorRef from, ColorRef to, int bands);

class CStaticAdvanced : public CStaticWindow {
 public:
  enum class ELinkMode { kNone, kWeb, kMail };
  enum class EFlash { kNone, kText, kBackground };
  static constexpr uint32_t kFlashTimer = 1;
  static constexpr uint32_t kFlashIntervalMs = 500;

  CStaticAdvanced();

  // With `gradient`, bands from `color` at the left to `high` at the right;
  // else a solid `color`.
  virtual CStaticAdvanced& SetBackground(ColorRef color, ColorRef high = 0, bool gradient = false);
  virtual CStaticAdvanced& SetTextColor(ColorRef color);
  // Only once the window exists.
  virtual CStaticAdvanced& SetLabelText(const std::string& text, bool leadingSpace = false);
  virtual CStaticAdvanced& SetFontBold(bool bold);
  virtual CStaticAdvanced& SetFontFace(const std::string& face);
  virtual CStaticAdvanced& SetFontUnderline(bool underline);
  virtual CStaticAdvanced& SetFontItalic(bool italic);
  virtual CStaticAdvanced& SetFontPointSize(int points);
  virtual CStaticAdvanced& SetSunken(bool sunken);
  virtual CStaticAdvanced& SetBorder(bool border);
  // Nothing behind the text: the parent shows through.
  virtual CStaticAdvanced& SetTransparent(bool transparent);
  // Every 500 ms the text disappears and comes back.
  virtual CStaticAdvanced& SetFlashText(bool flash);
  // Repaints every 500 ms (the background itself stays).
  virtual CStaticAdvanced& SetFlashBackground(bool flash);
  // A press opens the link target (or the text when none is set), or with
  // `notifyParent` tells the parent instead.
  virtual CStaticAdvanced& SetUrlLink(bool link, bool notifyParent);
  // ECursor::kDefault: no cursor of its own.
  virtual CStaticAdvanced& SetLinkCursor(ECursor cursor);
  // The text again in the emboss colour, one pixel down-right or up-left.
  virtual CStaticAdvanced& SetEmbossed(bool embossed, bool downRight);
  // Turned counter-clockwise around the centre when `rotated`.
  virtual CStaticAdvanced& SetTextAngle(int degrees, bool rotated);
  virtual CStaticAdvanced& SetEmbossColor(ColorRef color);
  virtual CStaticAdvanced& SetLogFont(const SFontAttributes& font);
  // A press writes a mail to the text ("mailto:" + text), or tells the parent.
  virtual CStaticAdvanced& SetMailLink(bool link, bool notifyParent);
  virtual CStaticAdvanced& SetLinkTarget(const std::string& target);

  ColorRef GetTextColor() const { return textColor_; }
  const SFontAttributes& GetLogFont() const { return fontAttributes_; }
  bool IsFlashPhaseOn() const { return flashPhase_; }
  EFlash GetFlash() const { return flash_; }
  ELinkMode GetLinkMode() const { return linkMode_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  void OnTimer(uint32_t timerId) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  void Redraw();
  void SetStyleBit(uint32_t bit, bool on);
  void RebuildFont();
  void ApplyCursor();
  void StartFlash(EFlash kind);

  ColorRef textColor_;
  ColorRef embossColor_ = Rgb(255, 255, 255);
  bool hasBackground_ = false;  // a solid background colour was given
  SFontAttributes fontAttributes_;
  int angle_ = 0;  // degrees, counter-clockwise
  QFont font_;
  bool flashPhase_ = false;
  ELinkMode linkMode_ = ELinkMode::kNone;
  bool transparent_ = false;
  bool embossed_ = false;
  bool notifyParent_ = false;
  bool rotated_ = false;
  EFlash flash_ = EFlash::kNone;
  ECursor linkCursor_ = ECursor::kHand;
  bool embossDownRight_ = false;
  bool gradient_ = false;
  ColorRef bkHighColor_ = 0;
  ColorRef bkColor_ = 0;
  std::string linkTarget_;
};

}  // namespace Zorv::Ui
