// The application object's windows on the window layer: the screen's
// colour depth, message boxes without owner, the splash, the hidden owner
// window and work handed to the GUI thread.
//
//   CShellWindows windows;
//   CCalvanetApp app(windows);
//
// GUI thread only, except PostToGui.
#pragma once

#include <memory>

#include "app/MainWindow.h"
#include "app/shell/MainDlg.h"
#include "app/shell/Splash.h"

namespace Zorv::App {

class CShellWindows final : public IShellWindows {
 public:
  static constexpr int kSplashBitmap = 812;

  CShellWindows();
  ~CShellWindows() override;

  int DisplayBitsPerPixel() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  void AddSplashText(int x, int y, const std::string& text) override;
  bool ShowSplash(uint32_t displayMs, bool closeOnClick) override;
  void Pause(uint32_t ms) override;
  bool CreateOwnerWindow() override;
  void DestroyOwnerWindow() override;
  void PostToGui(std::function<void()> work) override;

  CSplash& Splash() { return splash_; }
  CMainDlg* OwnerWindow() { return owner_.get(); }

 private:
  class CGuiQueue;

  CSplash splash_;
  std::unique_ptr<CMainDlg> owner_;
  std::unique_ptr<CGuiQueue> guiQueue_;  // made on the GUI thread; work still waiting is dropped with it
};

}  // namespace Zorv::App
