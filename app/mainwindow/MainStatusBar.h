// CMainStatusBar: the main window's status bar (CCustomStatusBarCtrl) in
// three parts, ending at 44 and 79 pixels and at the right edge: the
// call-quality indicator (CQualityCtrl, 0 to 5 bars), the user's status
// picture and the status text. A press on the status picture asks the owner
// for the status menu.
//
//   auto bar = std::make_unique<CMainStatusBar>();
//   bar->CreateBar(dialog.GetId(), rect);
//   bar->SetText("The client is logged on");
//   bar->SetStatusIcon(statusIcon);
//
// GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <string>

#include "ui/skin/popups/CustomStatusBarCtrl.h"

namespace Zorv::App {

class CMainStatusBar final : public Ui::CCustomStatusBarCtrl {
 public:
  static constexpr std::array<int, 2> kPartEnds = {44, 79};
  static constexpr int kStatusPart = 1;
  static constexpr int kTextPart = 2;

  bool CreateBar(Ui::WindowId parent, const Ui::SRect& rect);
  void SetText(const std::string& text) { SetPartText(kTextPart, text); }
  std::string Text() const { return GetPartText(kTextPart); }
  void SetStatusIcon(const QImage& icon) { SetPartIcon(kStatusPart, icon); }
  // 0 (no call) to 5.
  void SetQualityLevel(int level);
  int QualityLevel() const;
  // The user pressed the status picture (screen point).
  void SetStatusMenuHandler(std::function<void(Ui::SPoint)> handler) { menuHandler_ = std::move(handler); }

 protected:
  bool OnMouse(const Ui::SMouseEvent& event) override;

 private:
  std::function<void(Ui::SPoint)> menuHandler_;
};

}  // namespace Zorv::App
