/*
 * Keeps the one pointer through which lower layers reach the main window, and reads a saved size
 * from the profile as two separate numbers.
 */
#include "ui/skin/base/MainWindow.h"

#include "framework/util/RegistryHelpers.h"

namespace Zorv::Ui {
namespace {

IMainWindow* g_mainWindow = nullptr;  // GUI thread only

constexpr const char* kWindowPositions = "WindowPositions";

}  // namespace

void SetMainWindow(IMainWindow* mainWindow) { g_mainWindow = mainWindow; }
IMainWindow* GetMainWindow() { return g_mainWindow; }

bool ReadWindowPosSize(const std::string& name, SSize& size) {
  uint32_t width = 0;
  uint32_t height = 0;
  // `size` is written only after both values were read, so a caller's own default survives a
  // failure.
  if (!Ng::AppRegReadDWORD(kWindowPositions, name + "Width", width) ||
      !Ng::AppRegReadDWORD(kWindowPositions, name + "Height", height)) {
    return false;
  }
  size = SSize{static_cast<int>(width), static_cast<int>(height)};
  return true;
}

}  // namespace Zorv::Ui
