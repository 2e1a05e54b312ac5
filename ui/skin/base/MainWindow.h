// What the skins, controls and window bases need of the main window, which
// lives above them (the application shell): the main window implements
// IMainWindow and installs itself at start-up with SetMainWindow; until then
// (and in tests without one) GetMainWindow answers nullptr and callers skip
// the main window's part.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class IMainWindow {
 public:
  virtual WindowId GetWindowId() = 0;
  // The size saved under the name ("%sWidth", "%sHeight" in the profile
  // section "WindowPositions"); false when either is missing.
  virtual bool GetWindowPosSize(const std::string& name, SSize& size) = 0;
  // Sizing frame and maximise box on or off.
  virtual void SetResizable(bool resizable) = 0;
  virtual void ShowMenu(bool show) = 0;
  virtual void ShowStatusBar(bool show) = 0;
  // Silences and hides the banner browser unless the banner state is set.
  virtual void HideBanner() = 0;
  // New outer size; position and stacking stay.
  virtual void SetWindowSize(int cx, int cy) = 0;
  // Shows one tab pane (ids 1050 to 1056) and hides the others; 0 hides all.
  virtual void ShowTab(int tabId) = 0;
  // Applies the current skin again (at run time, or at start-up with the
  // saved positions and the start tab).
  virtual void ReActivateSkin(bool atRunTime, uint8_t walkFlag) = 0;
  // Translates every open pane, page and editor again, then itself.
  virtual void RetranslateAll() = 0;
  virtual void OpenChatWindow(const std::string& displayName, bool flag) = 0;
  virtual void ShowNextUnreadMessage() = 0;

 protected:
  ~IMainWindow() = default;
};

// nullptr removes it. The main window must outlive its use.
void SetMainWindow(IMainWindow* mainWindow);
IMainWindow* GetMainWindow();

// The profile's saved size under a name, as GetWindowPosSize describes it;
// the main window's own implementation can use it.
bool ReadWindowPosSize(const std::string& name, SSize& size);

}  // namespace Zorv::Ui
