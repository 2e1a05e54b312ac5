// CMainStatusBar: the main window's status bar in three parts, ending at 44
// and 79 pixels and at the right edge: the call-quality indicator (0 to 5
// bars), the user's status picture and the status text. A press on the
// status picture asks the owner for the status menu.
//
//   auto bar = std::make_unique<CMainStatusBar>();
//   bar->CreateControl(kMainStatusBarClass, "", 0, rect, dialog, 0);
//   bar->SetText("The client is logged on");
//   bar->SetStatusIcon(statusIcon);
//
// GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <string>

#include "ui/platform/Window.h"

namespace Zorv::App {

inline constexpr const char* kMainStatusBarClass = "ZorvMainStatusBar";

class CMainStatusBar final : public Ui::CWindow {
 public:
  static constexpr int kHeight = 22;
  static constexpr std::array<int, 2> kPartEnds = {44, 79};

  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  void SetStatusIcon(const QImage& icon);
  // 0 (no call) to 5; an equal level changes nothing.
  void SetQualityLevel(int level);
  int QualityLevel() const { return level_; }
  // The user pressed the status picture (screen point).
  void SetStatusMenuHandler(std::function<void(Ui::SPoint)> handler) { menuHandler_ = std::move(handler); }
  // The part's rectangle (0 to 2) in the bar's client coordinates.
  Ui::SRect PartRect(int part) const;

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;

 private:
  std::string text_;
  QImage icon_;
  int level_ = 0;
  std::function<void(Ui::SPoint)> menuHandler_;
};

}  // namespace Zorv::App
