#include "app/shell/ShellWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <deque>
#include <mutex>

#include "app/windows/WindowHelpers.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {
const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// Work from other threads waits in our own queue, under our own lock, and
// Qt's event only wakes the GUI thread. A functor handed to Qt itself is
// freed by whichever side lets go of it last, counted in Qt's library, which
// the thread sanitizer does not see; here the posting thread never touches
// the work again, and the event's type is read under the lock it was posted
// under, so the hand-over is one the sanitizer can check.
class CShellWindows::CGuiQueue final : public QObject {
 public:
  void Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    QCoreApplication::postEvent(this, new QEvent(kWorkEvent));
  }

 protected:
  bool event(QEvent* event) override {
    bool work = false;
    {
      std::lock_guard lock(mutex_);
      work = event->type() == kWorkEvent;
    }
    if (!work) return QObject::event(event);
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return true;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
};

CShellWindows::CShellWindows() : guiQueue_(std::make_unique<CGuiQueue>()) {}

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

void CShellWindows::PostToGui(std::function<void()> work) { guiQueue_->Post(std::move(work)); }

}  // namespace Zorv::App
