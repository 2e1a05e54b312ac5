// The splash screen: while the client starts, a borderless picture shaped
// like its bitmap (magenta cut away) shows the product version, and closes
// itself after its display time.
//
//   CSplash splash;
//   splash.AddText(10, 10, "0.01 build 001");
//   splash.ShowBitmapResource(812, 2500, false);   // returns once the window is shown
//   splash.Show();
//   ...  the window closes itself 2500 ms later (or when the holder goes)
//
// CSplash is the holder the application object keeps; CSplashWnd is the
// window. The window lives on the GUI thread (every window does, in this
// window layer): it is painted when shown, and its display time runs on the
// GUI thread's timers, so a start that keeps the GUI thread busy longer
// than the display time closes it when the thread is free again.
//
// A click on the picture closes it when asked for; otherwise it lets the
// user drag the picture (where the desktop allows windows to be moved).
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/Window.h"

namespace Zorv::App {

class CSplash;

// The window's shape: every pixel whose three colour components each lie
// from the transparent colour's up to that plus the tolerance's (at most
// 255) is cut away; the rest, row by row in runs, is the shape.
QRegion CreateRegionFromBitmap(const QImage& bitmap, uint32_t transparentRgb, uint32_t toleranceRgb);

// A bitmap resource of the program by number (":/zorv/res/bitmap-<id>.png");
// a null image when there is none.
QImage LoadBitmapResource(int id);

class CSplashWnd final : public Ui::CWindow {
 public:
  static constexpr uint32_t kTransparent = 0xFF00FF;
  static constexpr uint32_t kCloseTimer = 1;

  CSplashWnd(CSplash& holder, QImage bitmap, uint32_t displayMs, bool closeOnClick);
  // False when there is no picture to show.
  bool Create();
  const QRegion& Shape() const { return region_; }

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  void OnTimer(uint32_t timerId) override;

 private:
  CSplash& holder_;
  QImage bitmap_;
  QRegion region_;
  uint32_t displayMs_;
  bool closeOnClick_;
};

class CSplash {
 public:
  CSplash();
  // Hides and closes the window if it is still there.
  ~CSplash();
  CSplash(const CSplash&) = delete;
  CSplash& operator=(const CSplash&) = delete;

  void AddText(uint32_t x, uint32_t y, const std::string& text);
  // Makes the window with the picture and returns once it is shown; false
  // (nothing shown) when there is no such picture. `displayMs` -1: no end.
  bool ShowBitmapResource(int resourceId, int32_t displayMs, bool closeOnClick);
  bool ShowBitmap(QImage bitmap, int32_t displayMs, bool closeOnClick);
  void Show();
  void Hide();

  // The window while it exists (kNoWindow before and after).
  Ui::WindowId Window() const;
  struct SText {
    uint32_t x = 0, y = 0;
    std::string text;
  };
  const std::vector<SText>& Texts() const { return texts_; }

 private:
  std::vector<SText> texts_;
  std::unique_ptr<CSplashWnd> window_;
};

}  // namespace Zorv::App
