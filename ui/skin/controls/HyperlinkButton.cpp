/*
 * Draws a static's text as a link and measures it on the way. The measured textRect_ is what
 * OnMouse tests for the hand, the hover state and presses, so before the first drawing no point
 * counts as text.
 */
#include "ui/skin/controls/HyperlinkButton.h"

#include "ui/platform/Painter.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui {

void CHyperlinkButton::PreSubclassWindow() { ModifyStyle(kStyleTabStop, 0); }

void CHyperlinkButton::SetOptionA(bool on) {
  if (optionA_ == on) return;
  optionA_ = on;
  Invalidate();
}

void CHyperlinkButton::SetOptionB(bool on) {
  if (optionB_ == on) return;
  optionB_ = on;
  Invalidate();
}

void CHyperlinkButton::DrawClient(CPainter& dc) {
  dc.SetBkMode(EBkMode::kTransparent);
  // The first drawing derives both fonts from the control's own; later ones reuse the pair.
  if (!fontsMade_) {
    plainFont_ = GetFont();
    plainFont_.setUnderline(false);
    underlinedFont_ = plainFont_;
    underlinedFont_.setUnderline(true);
    fontsMade_ = true;
  }
  dc.SetBkColor(GetSysColor(ESysColor::kBtnFace));
  dc.SetTextColor(textColor_);
  const QFont old = dc.SelectFont(!underlineOnHoverOnly_ || hover_ ? underlinedFont_ : plainFont_);
  const std::string text = GetText();
  textRect_ = SRect{};
  // This call measures into textRect_; the next one draws.
  dc.DrawText(text, textRect_, kDtCalcRect | kDtNoPrefix | kDtSingleLine);
  dc.DrawText(text, GetClientRect(), kDtNoPrefix | kDtSingleLine);
  dc.SelectFont(old);
}

bool CHyperlinkButton::OnMouse(const SMouseEvent& event) {
  const bool overText = textRect_.Contains(event.point);
  switch (event.kind) {
    case EMouseEvent::kMove:
      SetCursor(overText ? ECursor::kHand : ECursor::kDefault);
      // Repaints only when the state flips, not on each move.
      if (!hover_ && overText) {
        hover_ = true;
        Invalidate();
      } else if (hover_ && !overText) {
        hover_ = false;
        Invalidate();
      }
      return false;
    case EMouseEvent::kDown:
    case EMouseEvent::kDoubleClick:
      // Only the text is the link.
      pressedBeside_ = !overText;
      return pressedBeside_;
    case EMouseEvent::kUp: {
      // The release after a press beside the text is swallowed too, wherever it happens, so the
      // static gets neither half of that click.
      const bool beside = pressedBeside_;
      pressedBeside_ = false;
      return beside;
    }
    default:
      return false;
  }
}

void CHyperlinkButton::OnMouseLeave() {
  if (!hover_) return;
  hover_ = false;
  Invalidate();
}

}  // namespace Zorv::Ui
