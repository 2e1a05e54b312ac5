#include "app/mainwindow/KernelDesktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <atomic>

#include "app/ProblemReport.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

bool ControlHeldOnDesktop() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }

}  // namespace

class CKernelDesktop::CPrivate final : public QObject {
 public:
  CPrivate() : controlDown(ControlHeldOnDesktop()) { QCoreApplication::instance()->installEventFilter(this); }
  ~CPrivate() override {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
  }

  // Written by the GUI thread, read by the engine's.
  std::atomic<bool> controlDown;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationStateChange) {
      controlDown = ControlHeldOnDesktop();
    } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Whether the Ctrl key's own press carries its modifier differs
      // between platforms; the event's type says it for certain.
      if (key->key() == Qt::Key_Control) {
        if (!key->isAutoRepeat()) controlDown = type == QEvent::KeyPress;
      } else {
        controlDown = key->modifiers().testFlag(Qt::ControlModifier);
      }
    } else if (event->isInputEvent()) {
      controlDown = static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
    }
    return false;
  }
};

CKernelDesktop::CKernelDesktop() : p_(std::make_unique<CPrivate>()) {}

CKernelDesktop::~CKernelDesktop() = default;

bool CKernelDesktop::IsControlKeyDown() { return p_->controlDown; }

// The engine holds the framework lock while it reports: the upload runs on
// a thread of its own.
void CKernelDesktop::SendProblemReport(const std::string& title, const std::string& body) {
  SendMailText(true, false, "", title, "%s", body.c_str());
}

void CKernelDesktop::VtpConnectionOk() { ZORV_TRACE("CKernelDesktop::VtpConnectionOk - VTP is connected"); }

void CKernelDesktop::VtpConnectionFailed() { ZORV_TRACE("CKernelDesktop::VtpConnectionFailed - VTP is not possible"); }

}  // namespace Zorv::App
