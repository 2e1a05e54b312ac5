// CInfoWnd: a small tip window with a text in the mark-up of CHtmlDraw,
// next to a window, a dialog control or a screen point. It unfolds
// downwards when shown, hides when clicked or, unless sticky, when the
// mouse leaves both it and its owner, and fades out through a ghost. In
// hover mode it shows at the mouse when the mouse rests on the owner for
// the show delay, and hides when the mouse moves.
//
//   info_.Create(GetId());
//   info_.SetSticky(true);
//   info_.ShowNearControl(1012, 100, "The name <b>%s</b> is taken.", name.c_str());
//
//   hint_.Create(dashboard, QApplication::doubleClickInterval(), text);  // hover mode
//
// The text wraps at 250 pixels. Timers come from an IWindowTimers, and
// which window lies under the mouse from a function a test may replace.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {

class IWindowTimers;

class CInfoWnd : public CWindow {
 public:
  static constexpr uint32_t kLeaveTimer = 1;
  static constexpr uint32_t kDelayTimer = 2;
  static constexpr uint32_t kUnfoldTimer = 3;
  static constexpr uint32_t kHoverWaitTimer = 10;
  static constexpr uint32_t kHoverCheckTimer = 11;
  static constexpr uint32_t kHoverWatchTimer = 12;
  static constexpr int kWrapWidth = 250;
  static constexpr int kUnfoldSteps = 10;
  static constexpr uint32_t kFadeMs = 500;

  CInfoWnd();
  ~CInfoWnd() override;

  bool Create(WindowId owner);
  bool Create(WindowId owner, uint32_t showDelayMs, const std::string& text);
  void SetSticky(bool sticky) { sticky_ = sticky; }
  void ShowAt(int x, int y, uint32_t delayMs, const std::string& text);
  void ShowAtPoint(int x, int y, uint32_t delayMs, const char* format, ...) __attribute__((format(printf, 5, 6)));
  void ShowNearWindow(WindowId window, uint32_t delayMs, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void ShowNearControl(int controlId, uint32_t delayMs, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void Hide();

  const std::string& GetInfoText() const { return text_; }
  SPoint GetPosition() const { return position_; }
  int GetFullHeight() const { return fullHeight_; }
  int GetWidth() const { return width_; }
  uint32_t GetShowDelay() const { return showDelay_; }

  static void SetTimerSource(IWindowTimers* timers);
  // Which window lies under a screen point (by default the desktop's).
  static void SetWindowFromPoint(std::function<WindowId(SPoint)> find);
  static void SetCursorSource(std::function<SPoint()> cursor);

  void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks

 protected:
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnDestroy() override;

 private:
  bool MakeWindow(WindowId owner);
  void Unfold();
  void PlaceAt(int height);
  WindowId UnderCursor() const;

  ColorRef background_;
  WindowId owner_ = kNoWindow;
  std::unique_ptr<CHtmlDraw> draw_;
  std::string text_;
  SPoint position_;
  bool sticky_ = false;
  int step_ = 0;
  double stepHeight_ = 0;
  int fullHeight_ = 0;
  int width_ = 0;
  uint32_t showDelay_ = 0;
  SPoint hoverPoint_;
};

}  // namespace Zorv::Ui
