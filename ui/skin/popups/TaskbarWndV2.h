// CTaskbarWndV2: the reduced second form of the tray popups, with one text
// and a close box, that reports clicks to a window instead of having
// buttons: kept by the main window for the notice that the user logged on
// at another computer.
//
//   loggedElsewhere_.Create(mainWindow, mainWindow, kMainWindowLogonPopup);
//   loggedElsewhere_.DisableAutoHide();
//   loggedElsewhere_.SetCenterVertically(true);
//   loggedElsewhere_.ShowCloseButton(true);
//   loggedElsewhere_.Show("You logged on at another computer.");
//
// A click on the body sends the target (wParam 0, lParam 0), a click on
// the close box closes the popup and sends (1, 0). It slides and fades as
// CTaskbarWnd does but takes no stacking slot and always rests at the
// bottom. GUI thread only.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/popups/TaskbarSlide.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {

class IWindowTimers;

class CTaskbarWndV2 : public CTaskbarSlide {
 public:
  CTaskbarWndV2();
  ~CTaskbarWndV2() override;

  bool Create(WindowId owner, WindowId target, uint32_t message);
  void Show(const std::string& text);
  // Always false: this form never deletes itself.
  bool Close();

  // The picture, its colour without one, and where the text begins below
  // the top edge (as CTaskbarWnd::SetBackground).
  static void SetBackground(const QImage& bitmap, ColorRef color, int textTop = kTextMargin);
  static void SetTimerSource(IWindowTimers* timers);

  const std::string& GetText() const { return text_; }

 protected:
  IWindowTimers& SlideTimers() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  std::string text_;
  CHtmlDraw textDraw_;
  WindowId target_ = kNoWindow;
  uint32_t message_ = 0;
};

}  // namespace Zorv::Ui
