/*
 * Shows a title and a text in a topmost, frameless pop-up. The show methods store the strings,
 * make a window if there is none and move it to the mouse; painting then measures the text and,
 * when the window is too low for it, enlarges the window and asks for another paint. Painting also
 * sets the close box rectangle that the mouse handling tests, so a press is judged by the last
 * paint. Closing destroys the window, while the strings and the colour stay in the object.
 */
#include "ui/skin/controls/MessageViewer.h"

#include <QCursor>
#include <QString>
#include <algorithm>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/CloseBox.h"

namespace Zorv::Ui {
namespace {

constexpr int kMargin = 10;
constexpr int kTitleHeight = 20;
constexpr int kTextTop = 30;  // the text starts below the title
constexpr int kCloseBoxSize = 15;
constexpr uint32_t kTextFlags = kDtWordBreak | kDtNoPrefix;

QFont TitleFont() {
  QFont font = StockFont(EStockFont::kAnsiVar);
  // Twice the normal weight makes the title bold; Qt font weights end at 1000, hence the cap.
  font.setWeight(static_cast<QFont::Weight>(std::min(2 * kFontWeightNormal, 1000)));
  return font;
}

}  // namespace

CMessageViewer::CMessageViewer() : bkColor_(GetSysColor(ESysColor::kInfoBk)) {}

bool CMessageViewer::Create(WindowId parent) {
  SRect rect = SRect::FromSize(0, 0, kWidth, kHeight);
  if (IsWindow(parent)) {
    const SRect over = GetWindowRectOf(parent);
    // Half the difference in size goes on each side: over a parent of 600 x 400 at (100, 100) the
    // note lands at 100 + 140 = 240, 100 + 115 = 215.
    rect = SRect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth,
                           kHeight);
  }
  if (!CreatePopup(rect, kPopupFrameless | kPopupToolWindow | kPopupTopMost | kPopupNoActivate, parent)) return false;
  SetPaintsEverything(true);
  return true;
}

void CMessageViewer::ShowText(const std::string& title, const std::string& text) {
  if (!HasWindow()) Create(kNoWindow);
  // GetShownText prefers the wide text, so one left from an earlier call would hide the new text.
  wideText_.clear();
  text_ = text;
  title_ = title;
  ShowAtCursor();
}

void CMessageViewer::ShowTextW(const std::string& title, const std::u16string& text) {
  if (!HasWindow()) Create(kNoWindow);
  wideText_ = text;
  // Cleared so that an empty wide text shows as empty instead of bringing back the earlier text.
  text_.clear();
  title_ = title;
  ShowAtCursor();
}

void CMessageViewer::ShowAtCursor() {
  // There is still no window here if Create failed.
  if (!HasWindow()) return;
  const SRect rect = GetWindowRect();
  const SPoint mouse = FromQPoint(QCursor::pos());
  // Only the position changes, so a note that has grown keeps its height for the next text.
  MoveWindow(SRect::FromSize(mouse.x, mouse.y, rect.Width(), rect.Height()));
  if (IsVisible()) {
    Invalidate();
  } else {
    Show(true);
  }
}

void CMessageViewer::SetBkColor(ColorRef color) {
  if (color == bkColor_) return;
  bkColor_ = color;
  Invalidate();
}

void CMessageViewer::Close() {
  Show(false);
  DestroyWindow();
}

std::string CMessageViewer::GetShownText() const {
  if (wideText_.empty()) return text_;
  return QString::fromUtf16(wideText_.data(), static_cast<qsizetype>(wideText_.size())).toStdString();
}

bool CMessageViewer::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, bkColor_);
  dc.FrameRect(client, Rgb(0, 0, 0));
  dc.SetBkColor(bkColor_);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(GetSysColor(ESysColor::kInfoText));

  const int right = client.right - kMargin;
  const int top = client.top + kMargin;
  closeBox_ = SRect{right - kCloseBoxSize, top, right, top + kCloseBoxSize};
  DrawCloseBox(dc, closeBox_, false);

  const QFont old = dc.SelectFont(TitleFont());
  SRect title = client;
  title.Inflate(-kMargin, -kMargin);
  title.bottom = title.top + kTitleHeight;
  dc.DrawText(title_, title, kTextFlags);

  dc.SelectFont(StockFont(EStockFont::kAnsiVar));
  const std::string text = GetShownText();
  SRect box{client.left + kMargin, client.top + kTextTop, client.right - kMargin, client.bottom - kMargin};
  // Measured at the width it is drawn in: the note grows until the text and
  // its margins fit.
  SRect needed = box;
  dc.DrawText(text, needed, kTextFlags | kDtCalcRect | kDtNoClip);
  const int height = kTextTop + needed.Height() + kMargin;
  // With a text 200 high, 30 + 200 + 10 = 240 exceeds 170, so this pass enlarges the window and
  // leaves the text out. The next pass compares 240 with 240 and draws it. The test must stay
  // strict, or an exact fit would repaint without end.
  if (height > client.Height()) {
    SetWindowSize(kWidth, height);
    Invalidate();
  } else {
    dc.DrawText(text, box, kTextFlags);
  }
  dc.SelectFont(old);
  return true;
}

bool CMessageViewer::OnMouse(const SMouseEvent& event) {
  switch (event.kind) {
    case EMouseEvent::kDown:
      if (event.button != EMouseButton::kLeft) return false;
      if (closeBox_.Contains(event.point)) {
        Close();
        return true;
      }
      if (!BeginSystemMove()) {
        dragging_ = true;
        grab_ = event.point;
        SetCapture();
      }
      return true;
    case EMouseEvent::kMove:
      if (dragging_) {
        const SPoint at = ClientToScreen(event.point);
        const SRect rect = GetWindowRect();
        // The grabbed point stays under the mouse: after a press at (50, 100), a mouse at (400,
        // 300) on the screen puts the corner at (350, 200).
        MoveWindow(SRect::FromSize(at.x - grab_.x, at.y - grab_.y, rect.Width(), rect.Height()));
      }
      return dragging_;
    case EMouseEvent::kUp:
      if (!dragging_) return false;
      dragging_ = false;
      ReleaseCapture();
      return true;
    default:
      return false;
  }
}

}  // namespace Zorv::Ui
