#include "app/shell/ShellWindows.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/windows/WindowHelpers.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

CShellWindows::CShellWindows() = default;

CShellWindows::~CShellWindows() { DestroyOwnerWindow(); }

int CShellWindows::DisplayBitsPerPixel() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->depth() : 0;
}

int CShellWindows::MessageBox(const std::string& text, const std::string& caption, uint32_t type) {
  return Message_Box(Ui::kNoWindow, text, caption, type);
}

void CShellWindows::AddSplashText(int x, int y, const std::string& text) {
  splash_.AddText(static_cast<uint32_t>(x), static_cast<uint32_t>(y), text);
}

bool CShellWindows::ShowSplash(uint32_t displayMs, bool closeOnClick) {
  // The skin's own picture comes with the skins; until then the program's.
  if (!splash_.ShowBitmapResource(kSplashBitmap, static_cast<int32_t>(displayMs), closeOnClick)) return false;
  splash_.Show();
  return true;
}

void CShellWindows::Pause(uint32_t ms) {
  // The windows keep working meanwhile (the splash paints).
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
}

bool CShellWindows::CreateOwnerWindow() {
  owner_ = std::make_unique<CMainDlg>();
  if (!owner_->Create()) {
    owner_.reset();
    return false;
  }
  owner_->ShowAndHideOnce();
  return true;
}

void CShellWindows::DestroyOwnerWindow() {
  if (owner_ && owner_->HasWindow()) owner_->DestroyWindow();
  owner_.reset();
}

void CShellWindows::PostToGui(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace Zorv::App
