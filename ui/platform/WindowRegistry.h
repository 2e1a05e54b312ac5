// Inside the window layer: the table of windows by id, and the way the
// layer's own parts (messages, dialogs, window classes, menus) reach a
// window object's handlers. Code outside ui/platform uses Window.h instead.
//
// The table is guarded by one mutex, so that any thread may ask whether an
// id lives; everything that touches a widget runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/AppMessage.h"
#include "ui/platform/Window.h"

class QWidget;

namespace Zorv::Ui::_Private {

// The GUI thread, where every widget lives.
bool IsGuiThread();

// Counts the layer's entries from Qt's event handling into window code on
// the stack; while any runs, destroyed widgets are deleted later (one of
// them may be the widget whose event is being handled).
class CDispatchScope {
 public:
  CDispatchScope();
  ~CDispatchScope();
  CDispatchScope(const CDispatchScope&) = delete;
  CDispatchScope& operator=(const CDispatchScope&) = delete;
  static bool Active();
};

// The frame of a top-level dialog around its client area; the id stays the
// client's.
void SetFrame(WindowId window, QWidget* frame);
QWidget* FrameOf(WindowId window);
// Puts a framed window's menu bar (a QMenuBar child of the frame, when
// shown) at the top of the frame and the client area below it.
void LayoutFrame(WindowId window);
void SetStyle(WindowId window, uint32_t style);

// The object attached to the window, GUI thread.
CWindow* AttachedTo(WindowId window);

// Hands a message to the window's object; the message is freed when none
// takes its payload.
intptr_t DeliverMessage(WindowId window, SAppMessage& message);

// Offers a control's command to itself, then to its parent.
void NotifyControlParent(QWidget* control, int code);
// A list view's, tab control's or slider's notification to its parent.
void NotifyControlParent(QWidget* control, const SNotify& notify);

// The layer's calls into a window object's protected handlers.
class CWindowAccess {
 public:
  static intptr_t Message(CWindow& window, SAppMessage& message) { return window.OnMessage(message); }
  static bool Command(CWindow& window, int controlId, int code, WindowId from) {
    return window.OnCommand(controlId, code, from);
  }
  static bool Reflected(CWindow& window, int code) { return window.OnReflectedCommand(code); }
  static bool Notify(CWindow& window, const SNotify& notify) { return window.OnNotify(notify); }
  static void InitMenuPopup(CWindow& window, CMenu& menu) { window.OnInitMenuPopup(menu); }
  static void Forget(CWindow& window) { window.ForgetWindow(); }
};

// Widget text as its kind keeps it: a button's label, an edit's contents, a
// top-level window's caption, a custom window's own text.
std::string WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const std::string& text);

// Qt's cursor shape (a Qt::CursorShape) for ours.
int CursorShapeOf(ECursor cursor);

// Runs once per process on the GUI thread before the first window exists.
void EnsureMessageDispatcher();

}  // namespace Zorv::Ui::_Private
