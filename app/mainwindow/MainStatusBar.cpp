/*
 * Turns fixed part edges into the bar's layout, passes the quality level through to the indicator,
 * and calls the menu handler for a press within the picture's span.
 */
#include "app/mainwindow/MainStatusBar.h"

namespace Zorv::App {

bool CMainStatusBar::CreateBar(Ui::WindowId parent, const Ui::SRect& rect) {
  if (!Create(parent, rect)) return false;
  SetParts({kPartEnds[0], kPartEnds[1], -1});
  return true;
}

void CMainStatusBar::SetQualityLevel(int level) {
  if (Ui::CQualityCtrl* quality = Quality()) quality->SetLevel(level);
}

int CMainStatusBar::QualityLevel() const {
  const Ui::CQualityCtrl* quality = Quality();
  return quality != nullptr ? quality->GetLevel() : 0;
}

bool CMainStatusBar::OnMouse(const Ui::SMouseEvent& event) {
  // Both edges are excluded: with 44 and 79, a press at x = 45 to 78 opens the menu.
  if (event.kind != Ui::EMouseEvent::kDown || event.button == Ui::EMouseButton::kNone) return false;
  // Strictly between the first two parts' right edges: the status picture.
  if (event.point.x > kPartEnds[0] && event.point.x < kPartEnds[1] && menuHandler_) {
    menuHandler_(ClientToScreen(event.point));
    return true;
  }
  return false;
}

}  // namespace Zorv::App
