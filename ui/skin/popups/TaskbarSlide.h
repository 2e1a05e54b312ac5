// CTaskbarSlide: what the two forms of the tray popup (TaskbarWnd.h and
// TaskbarWndV2.h) share: the slide up from below the screen's bottom edge
// to the popup's resting place while it fades in, the hold there (longer
// while the mouse is over it), the slide back down while it fades out, and
// the place of the close box in the top right corner.
//
//   class CMyPopup : public CTaskbarSlide {
//     IWindowTimers& SlideTimers() override { return ...; }
//     void OnSlidOut() override { ... }          // hidden at the end
//   };
//   popup.StartSlide(start, end);   // hidden: placed at start, shown, slides
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "ui/platform/Window.h"

class QImage;

namespace Zorv::Ui {

class IWindowTimers;

class CTaskbarSlide : public CWindow {
 public:
  static constexpr uint32_t kSlideInTimer = 4;
  static constexpr uint32_t kHoldTimer = 5;
  static constexpr uint32_t kSlideOutTimer = 6;
  static constexpr uint32_t kSlideMs = 25;
  static constexpr uint32_t kHoldMs = 500;
  static constexpr int kHoldTicks = 10;  // more than this: leave
  static constexpr int kHoldTicksUnderMouse = 120;
  static constexpr uint32_t kFadeMs = 1500;

  void DisableAutoHide() { autoHide_ = false; }
  // The text block centred from top to bottom, or from the top.
  void SetCenterVertically(bool center);
  void ShowCloseButton(bool show);
  int GetTransparency() const { return transparency_; }
  int GetHoldTicks() const { return holdTicks_; }
  const SRect& GetStartRect() const { return startRect_; }
  const SRect& GetEndRect() const { return endRect_; }
  const SRect& GetCloseBox() const { return closeBox_; }

  void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks

 protected:
  // The timers the slide runs on.
  virtual IWindowTimers& SlideTimers() = 0;
  // The slide down has ended and the popup is hidden.
  virtual void OnSlidOut() {}

  // Makes the popup's window (frameless, on top, never taking the focus),
  // sized to `background` (200 x 200 without one), hidden and opaque;
  // `who` names the form in the trace when the window cannot be made.
  bool CreateSlideWindow(const QImage& background, WindowId owner, const char* who);
  // A hidden popup is placed at `start`, shown fully transparent and slides
  // to `end`; a shown one stays where it is.
  void StartSlide(const SRect& start, const SRect& end);
  void StopSlide();
  // Hidden at once, a fading image of it left in its place; the slide stops.
  void FadeOut();
  void SetTransparency(int percent);
  bool IsMouseOver() const;
  void MoveTo(const SRect& rect);
  void UpdateCloseBox();
  // The mouse moved to `point`: the close box is drawn again when it turns
  // hot or cold. Returns whether it is hot.
  bool TrackCloseBox(SPoint point);

  static constexpr int kTextMargin = 10;
  static constexpr int kCloseBoxSize = 15;

  SRect size_{0, 0, 200, 200};
  SRect startRect_;
  SRect endRect_;
  SRect closeBox_;
  bool showCloseBox_ = false;
  bool centerText_ = false;
  bool autoHide_ = true;
  bool closePressed_ = false;
  bool closeHot_ = false;
  int holdTicks_ = 0;
  int transparency_ = 0;
};

}  // namespace Zorv::Ui
