// CLedCtrl: a round LED with an optional label under it (the chat window's
// status light). Its colour can be set, or flashed for a while and then
// fall back to the base colour; a flash may come from any thread.
//
//   CLedCtrl led;
//   led.CreateOver(0, dialog, 1207);        // where the dialog's item 1207 stands
//   led.SetColor(Rgb(0, 160, 0));
//   led.Flash(Rgb(255, 0, 0), 500);         // red for half a second
//
// Styles: 0 a radial gradient with a drop shadow, 1 flat with a shadow and
// a highlight, 2 in a bezel, 3 a gradient in a bezel. The shadow counts for
// styles 0 and 1.
//
// Flash and FlashBrighter may be called on any thread: off the thread that
// made the LED they post the request to its window (kLedFlashMessage,
// kLedFlashBrighterMessage), and that thread performs it. Every other call
// runs on the GUI thread, and the LED must outlive a flash posted from
// elsewhere only as long as its window: a request that finds the window
// gone is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "ui/platform/StaticWindow.h"

class QPainter;

namespace Zorv::Ui {

inline constexpr uint32_t kLedFlashMessage = kAppMessage + 0;  // wParam colour, lParam duration
inline constexpr uint32_t kLedFlashBrighterMessage = kAppMessage + 1;  // lParam duration

class CLedCtrl : public CStaticWindow {
 public:
  static constexpr uint32_t kRevertTimer = 1;

  CLedCtrl();

  // Over the dialog's item with that id (which it does not replace), with
  // the same id; the calling thread becomes the LED's.
  bool CreateOver(uint32_t style, WindowId dialog, int controlId);

  void SetColor(ColorRef color);
  void Flash(ColorRef color, uint32_t durationMs);
  void FlashBrighter(uint32_t durationMs);
  void SetStyle(int style);
  void SetShadow(bool shadow);
  void SetLabel(const std::string& label);
  ColorRef GetColor() const { return color_; }
  ColorRef GetBaseColor() const { return base_; }
  const SRect& GetLedRect() const { return ledRect_; }

  // Each channel moved by the brightness (percent of 127) and stretched by
  // the contrast (percent; cubed from 100 on) around 127.
  static ColorRef AdjustColor(ColorRef color, int brightness, int contrast);

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t OnMessage(SAppMessage& message) override;
  void OnDestroy() override;

 private:
  bool OnOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }
  void InvalidateLed();
  void DrawLed(QPainter& painter, const SRect& r) const;

  ColorRef color_ = 0;
  ColorRef base_ = 0;
  ColorRef flashColor_ = 0;
  int style_ = 0;
  bool shadow_ = true;
  SRect ledRect_;
  std::thread::id ownerThread_;
  std::atomic<WindowId> target_{kNoWindow};  // the window, for other threads
};

}  // namespace Zorv::Ui
