/*
 * Paints a title strip along the top of a dialog and makes it a drag handle. EnableCaption makes
 * room by growing the window and pushing its children down; OnPaint then fills strip and body and
 * records the strip's rectangle, which OnMouse tests for presses.
 */
#include "ui/skin/base/CaptionDialog.h"

#include <cstdarg>

#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"

namespace Zorv::Ui {
namespace {

constexpr int kCaptionStripHeight = 54;
constexpr int kTitleLeft = 10;

}  // namespace

bool CCaptionDialog::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  SFontAttributes attributes;
  attributes.height = -16;
  attributes.weight = kFontWeightBold;
  attributes.face = "Lucida Sans";
  m_fontCaption = ToQFont(attributes);
  // Dark on the white strip: the window colour would leave the title invisible.
  m_crCaptionText = GetSysColor(ESysColor::kWindowText);
  return true;
}

void CCaptionDialog::SetCaption(const char* format, ...) {
  EnableCaption(kCaptionStripHeight);
  va_list args;
  va_start(args, format);
  m_strTitle = Platform::FormatV(format, args);
  va_end(args);
  Invalidate();
}

void CCaptionDialog::EnableCaption(int height) {
  // A later call with another height changes nothing. Without a window the flag stays false, so a
  // call after creation can still add the strip.
  if (m_bCaption || !HasWindow()) return;
  m_bCaption = true;
  m_nCaptionHeight = height;
  const SRect window = GetWindowRect();
  SetWindowSize(window.Width(), window.Height() + height);
  const SPoint origin = ClientToScreen(SPoint{0, 0});
  for (const WindowId child : GetChildren()) {
    SRect rect = GetWindowRectOf(child);
    // Turns a screen rectangle into a client one and lowers it by the strip. With the client
    // origin at y 300 and a height of 54, a control at screen y 340 goes from client y 40 to 94.
    rect.Offset(-origin.x, height - origin.y);
    MoveWindowOf(child, rect);
  }
  Invalidate();
}

bool CCaptionDialog::OnPaint(CPainter& dc) {
  if (!m_bCaption) return false;
  const SRect client = GetClientRect();
  m_rcCaption = SRect{client.left, client.top, client.right, m_nCaptionHeight};
  dc.FillSolidRect(m_rcCaption, m_crCaptionBk);
  dc.FillSolidRect(SRect{client.left, m_nCaptionHeight, client.right, client.bottom}, GetSysColor(ESysColor::kBtnFace));
  const QFont old = dc.SelectFont(m_fontCaption);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(m_crCaptionText);
  SRect title;
  dc.DrawText(m_strTitle, title, kDtCalcRect);
  // The measured height centres the title: in a strip of 54, a text 20 high starts at 27 - 10 =
  // 17.
  title.Offset(kTitleLeft, m_nCaptionHeight / 2 - title.Height() / 2);
  dc.DrawText(m_strTitle, title, kDtSingleLine);
  dc.SelectFont(old);
  return true;
}

bool CCaptionDialog::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kLeft && m_bCaption &&
      m_rcCaption.Contains(event.point)) {
    BeginSystemMove();
  }
  return CDialogWindow::OnMouse(event);
}

}  // namespace Zorv::Ui
