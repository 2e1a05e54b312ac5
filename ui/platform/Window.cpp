/*
 * Gives widgets ids and lets a CWindow object take over the events of one of them. RegisterWindow
 * enters a widget in the registry; Attach ties an object to its record and installs a CWindowHook,
 * an event filter that turns Qt events into calls of the object's handlers. Commands and
 * notifications find their target by id through the same registry. A dialog has two widgets under
 * one id, the client and the frame around it. A window ends through DestroyWindow, the CWindow
 * destructor or Qt deleting the widget, and whichever takes the record out does the work.
 */
#include "ui/platform/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QThread>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <map>
#include <mutex>
#include <unordered_map>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {

using _Private::CDispatchScope;

namespace {

constexpr const char* kIdProperty = "zorvWindowId";

// One window as the registry knows it. It owns neither the widgets nor the attached object: Attach
// sets attached, and Detach or the object's destructor clears it before the object goes.
struct SRecord {
  QWidget* widget = nullptr;  // GUI thread only
  QWidget* frame = nullptr;   // the top-level frame of a dialog, GUI thread only
  CWindow* attached = nullptr;
  std::string className;
  int controlId = kIdStatic;
  uint32_t style = 0;
  bool visible = false;  // as last seen by the layer, for other threads
};

// Maps ids to records under one mutex. Ids count up from 1 and are not used again, so an id held
// past its window's end finds no record rather than another window.
class CRegistry {
 public:
  static CRegistry& Instance() {
    static CRegistry* registry = new CRegistry;  // outlives every window, also at exit
    return *registry;
  }

  WindowId Add(QWidget* widget, const std::string& className, int controlId, uint32_t style) {
    std::lock_guard<std::mutex> lock(mutex_);
    const WindowId id = next_++;
    SRecord& record = records_[id];
    record.widget = widget;
    record.className = className;
    record.controlId = controlId;
    record.style = style;
    record.visible = widget->isVisible();
    return id;
  }

  // Takes the record out; false when there was none.
  bool Remove(WindowId id, SRecord& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) return false;
    out = std::move(it->second);
    records_.erase(it);
    return true;
  }

  // Runs read on the record, or on nullptr when there is none, with the mutex held. The mutex is
  // not recursive, so read must not call anything that enters the registry again. It should return
  // a value and not the record pointer, which another thread could make invalid afterwards.
  template <class F>
  auto With(WindowId id, F&& read) const -> decltype(read(std::declval<const SRecord*>())) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(id);
    return read(it == records_.end() ? nullptr : &it->second);
  }

  template <class F>
  bool Change(WindowId id, F&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) return false;
    change(it->second);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  WindowId next_ = 1;
  std::unordered_map<WindowId, SRecord> records_;
};

// Counts the nested CDispatchScope objects. DisposeWidget puts deletion off while this is above 0.
int g_dispatchDepth = 0;  // GUI thread only

uint32_t ModifiersOf(Qt::KeyboardModifiers modifiers) {
  uint32_t result = 0;
  if (modifiers & Qt::ShiftModifier) result |= kModShift;
  if (modifiers & Qt::ControlModifier) result |= kModControl;
  if (modifiers & Qt::AltModifier) result |= kModAlt;
  return result;
}

EMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return EMouseButton::kLeft;
    case Qt::RightButton:
      return EMouseButton::kRight;
    case Qt::MiddleButton:
      return EMouseButton::kMiddle;
    default:
      return EMouseButton::kNone;
  }
}

// Translates Qt's key to the program's key codes. Letters and digits become their ASCII
// characters, letters as capitals, so Key_C gives 'C' (67) with or without Shift. Backtab, which
// Qt sends for Shift+Tab, becomes a plain Tab, and the Shift is found in the modifiers. A key
// outside the table gives 0.
uint32_t KeyCodeOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return kVkF1 + static_cast<uint32_t>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return kVkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return kVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kVkReturn;
    case Qt::Key_Shift:
      return kVkShift;
    case Qt::Key_Control:
      return kVkControl;
    case Qt::Key_Alt:
      return kVkMenu;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Space:
      return kVkSpace;
    case Qt::Key_PageUp:
      return kVkPageUp;
    case Qt::Key_PageDown:
      return kVkPageDown;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Insert:
      return kVkInsert;
    case Qt::Key_Delete:
      return kVkDelete;
    default:
      return 0;
  }
}

}  // namespace

int _Private::CursorShapeOf(ECursor cursor) {
  switch (cursor) {
    case ECursor::kHand:
      return Qt::PointingHandCursor;
    case ECursor::kIBeam:
      return Qt::IBeamCursor;
    case ECursor::kWait:
      return Qt::WaitCursor;
    case ECursor::kSizeNwse:
      return Qt::SizeFDiagCursor;
    case ECursor::kSizeWe:
      return Qt::SizeHorCursor;
    case ECursor::kSizeNs:
      return Qt::SizeVerCursor;
    case ECursor::kSizeAll:
      return Qt::SizeAllCursor;
    case ECursor::kDefault:
    case ECursor::kArrow:
      break;
  }
  return Qt::ArrowCursor;
}

namespace {

// Deletes a widget now, or once the event being handled is done.
void DisposeWidget(QWidget* widget) {
  if (widget == nullptr) return;
  // A handler up the call stack may still use the widget, so it is only hidden here and the event
  // loop deletes it later. An open popup defers the deletion too.
  if (CDispatchScope::Active() || QApplication::activePopupWidget() != nullptr) {
    widget->hide();
    widget->deleteLater();
  } else {
    delete widget;
  }
}

// A dialog of fixed size stays fixed at its new size.
void ResizeKeepingFixed(QWidget* top, const QSize& size) {
  // Equal minimum and maximum sizes are how Qt stores setFixedSize; resize alone would be held to
  // the old size.
  if (top->minimumSize() == top->maximumSize()) {
    top->setFixedSize(size);
  } else {
    top->resize(size);
  }
}

void SetVisibleFlag(WindowId id, bool visible) {
  CRegistry::Instance().Change(id, [visible](SRecord& record) { record.visible = visible; });
}

}  // namespace

// ---------------------------------------------------------------------------
// The hook: a window object's ear on its widget (and on its frame).

class CWindowHook final : public QObject {
 public:
  // The hook holds a plain pointer to its window object. Orphan cuts it when the object lets go,
  // and from then on events and timers are ignored.
  explicit CWindowHook(CWindow* owner) : owner_(owner) {}
  ~CWindowHook() override = default;

  bool Busy() const { return busy_ > 0; }
  void Orphan() { owner_ = nullptr; }

  // Setting a timer that already runs restarts it with the new interval. Qt takes an int, so a
  // larger interval is cut to INT32_MAX milliseconds. timers_ leads from the caller's id to Qt's,
  // and timerEvent searches it the other way.
  bool SetTimer(uint32_t timerId, uint32_t intervalMs) {
    KillTimer(timerId);
    const int qtId = startTimer(static_cast<int>(std::min<uint32_t>(intervalMs, INT32_MAX)));
    if (qtId == 0) return false;
    timers_[timerId] = qtId;
    return true;
  }
  bool KillTimer(uint32_t timerId) {
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return false;
    killTimer(it->second);
    timers_.erase(it);
    return true;
  }
  bool HasTimer(uint32_t timerId) const { return timers_.count(timerId) != 0; }
  void KillAllTimers() {
    for (const auto& [ours, qtId] : timers_) killTimer(qtId);
    timers_.clear();
  }

 protected:
  // Sees the events before the widget does; true keeps them from it. The counter and the scope
  // last for the whole handler: it may destroy the window or its object, and then the hook must
  // live until the stack has unwound.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (owner_ == nullptr || owner_->widget_ == nullptr) return false;
    CBusy busy(busy_);
    CDispatchScope scope;
    if (watched == owner_->widget_) return OnWidgetEvent(event);
    return OnFrameEvent(event);
  }

  void timerEvent(QTimerEvent* event) override {
    if (owner_ == nullptr) return;
    for (const auto& [ours, qtId] : timers_) {
      if (qtId != event->timerId()) continue;
      CBusy busy(busy_);
      CDispatchScope scope;
      owner_->OnTimer(ours);
      // The handler may have set or killed timers and so changed timers_; the loop must not go on.
      return;
    }
  }

 private:
  class CBusy {
   public:
    explicit CBusy(int& count) : count_(count) { ++count_; }
    ~CBusy() { --count_; }

   private:
    int& count_;
  };

  bool OnWidgetEvent(QEvent* event) {
    CWindow& w = *owner_;
    switch (event->type()) {
      case QEvent::Paint: {
        // The painter lives only in this block: when OnPaint answers false, the widget's own
        // painting comes next and may open its own painter, and Qt allows one active painter per
        // widget.
        QPainter painter(w.widget_);
        // Drawing reaches the invalid part only, and the clip box says which.
        painter.setClipRegion(static_cast<QPaintEvent*>(event)->region());
        CPainter dc(painter);
        return w.OnPaint(dc);
      }
      case QEvent::Resize: {
        auto* resize = static_cast<QResizeEvent*>(event);
        w.OnSize(resize->size().width(), resize->size().height());
        return false;
      }
      case QEvent::Move:
        w.OnMove();
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return OnMouseEvent(static_cast<QMouseEvent*>(event));
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        SMouseEvent mouse;
        mouse.kind = EMouseEvent::kWheel;
        mouse.point = FromQPoint(wheel->position().toPoint());
        mouse.modifiers = ModifiersOf(wheel->modifiers());
        mouse.wheelDelta = wheel->angleDelta().y();
        return w.OnMouse(mouse);
      }
      case QEvent::Enter:
        w.OnMouseEnter();
        return false;
      case QEvent::Leave:
        w.OnMouseLeave();
        return false;
      case QEvent::KeyPress:
        return OnKeyEvent(static_cast<QKeyEvent*>(event));
      case QEvent::FocusIn:
        w.OnSetFocus();
        return false;
      case QEvent::FocusOut:
        w.OnKillFocus();
        return false;
      case QEvent::Show:
      case QEvent::Hide: {
        const bool shown = event->type() == QEvent::Show;
        // Stored before the handler runs, because the handler may destroy the window; w must not
        // be read after it.
        SetVisibleFlag(w.id_, w.widget_->isVisible());
        w.OnShowWindow(shown);
        return false;
      }
      case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        return w.OnContextMenu(FromQPoint(menu->globalPos()));
      }
      case QEvent::Close:
        return OnCloseEvent(static_cast<QCloseEvent*>(event));
      default:
        return false;
    }
  }

  bool OnFrameEvent(QEvent* event) {
    switch (event->type()) {
      // A key with the focus on the frame itself goes where all keys go.
      case QEvent::KeyPress:
        return OnKeyEvent(static_cast<QKeyEvent*>(event));
      case QEvent::Close:
        return OnCloseEvent(static_cast<QCloseEvent*>(event));
      case QEvent::Show:
      case QEvent::Hide:
        SetVisibleFlag(owner_->id_, event->type() == QEvent::Show);
        return false;
      default:
        return false;
    }
  }

  bool OnKeyEvent(QKeyEvent* key) {
    SKeyEvent keyEvent;
    keyEvent.key = KeyCodeOf(key->key());
    keyEvent.modifiers = ModifiersOf(key->modifiers());
    keyEvent.text = key->text().toStdString();
    keyEvent.autoRepeat = key->isAutoRepeat();
    return owner_->OnKeyDown(keyEvent);
  }

  // When OnClose answers true the event is ignored, which leaves the window open, and the widget
  // does not see it. On false Qt closes the window as usual.
  bool OnCloseEvent(QCloseEvent* event) {
    if (owner_->OnClose()) {
      event->ignore();
      return true;
    }
    return false;
  }

  bool OnMouseEvent(QMouseEvent* event) {
    SMouseEvent mouse;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        mouse.kind = EMouseEvent::kDown;
        break;
      case QEvent::MouseButtonRelease:
        mouse.kind = EMouseEvent::kUp;
        break;
      case QEvent::MouseButtonDblClick:
        mouse.kind = EMouseEvent::kDoubleClick;
        break;
      default:
        mouse.kind = EMouseEvent::kMove;
        break;
    }
    // On a move Qt names no button, so this gives kNone even while one is held.
    mouse.button = ButtonOf(event->button());
    mouse.point = FromQPoint(event->position().toPoint());
    mouse.modifiers = ModifiersOf(event->modifiers());
    return owner_->OnMouse(mouse);
  }

  CWindow* owner_;
  int busy_ = 0;
  std::map<uint32_t, int> timers_;  // our id -> Qt's
};

// ---------------------------------------------------------------------------
// Layer-internal helpers.

namespace _Private {

bool IsGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Nested scopes add up. A timer handler that sends a command makes the depth 2, and after the
// command it is 1 again, so a window destroyed next is still deleted late.
CDispatchScope::CDispatchScope() { ++g_dispatchDepth; }
CDispatchScope::~CDispatchScope() { --g_dispatchDepth; }
bool CDispatchScope::Active() { return g_dispatchDepth > 0; }

// Files the frame in the record and marks it with the window's id, so that IdOf gives the same
// window for the frame and the client. A null frame clears the entry in the record.
void SetFrame(WindowId window, QWidget* frame) {
  CRegistry::Instance().Change(window, [frame](SRecord& record) { record.frame = frame; });
  if (frame != nullptr) frame->setProperty(kIdProperty, QVariant::fromValue<qulonglong>(window));
}

QWidget* FrameOf(WindowId window) {
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->frame : nullptr; });
}

// Stacks the menu bar over the client. In a frame of 300 by 200 with a bar 22 high, the client
// gets 300 by 178 at y 22. The client's height stops at 0 when the bar is taller than the frame.
void LayoutFrame(WindowId window) {
  QWidget* frame = FrameOf(window);
  QWidget* client = WidgetOf(window);
  if (frame == nullptr || client == nullptr) return;
  int top = 0;
  // isHidden tells of an explicit hide, so the bar gets its room even before the frame is first
  // shown, when isVisible would still be false.
  if (auto* bar = frame->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
      bar != nullptr && !bar->isHidden()) {
    top = bar->sizeHint().height();
    bar->setGeometry(0, 0, frame->width(), top);
  }
  client->setGeometry(0, top, frame->width(), std::max(0, frame->height() - top));
}

void SetStyle(WindowId window, uint32_t style) {
  CRegistry::Instance().Change(window, [style](SRecord& record) { record.style = style; });
}

// Nothing keeps the object alive once the lock is released, so look it up again after a handler
// has run instead of keeping the pointer.
CWindow* AttachedTo(WindowId window) {
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->attached : nullptr; });
}

intptr_t DeliverMessage(WindowId window, SAppMessage& message) {
  CWindow* target = AttachedTo(window);
  if (target == nullptr) return 0;
  CDispatchScope scope;
  return CWindowAccess::Message(*target, message);
}

// The control's own object is asked first, and if Reflected answers true the parent hears nothing.
// The parent is looked up by id after that call, so if the handler destroyed the control, no
// parent is found and no stale pointer is used.
void NotifyControlParent(QWidget* control, int code) {
  const WindowId id = IdOf(control);
  if (id == kNoWindow) return;
  CDispatchScope scope;
  if (CWindow* self = AttachedTo(id); self != nullptr && CWindowAccess::Reflected(*self, code)) return;
  SendCommand(GetParentOf(id), GetControlIdOf(id), code, id);
}

// Fills in the sender and its control id on a copy, so the control sets only what is particular to
// its notice. Unlike the overload with a code, it does not ask the control's own object first.
void NotifyControlParent(QWidget* control, const SNotify& notify) {
  const WindowId id = IdOf(control);
  if (id == kNoWindow) return;
  CDispatchScope scope;
  SNotify full = notify;
  full.controlId = GetControlIdOf(id);
  full.from = id;
  SendNotify(GetParentOf(id), full);
}

}  // namespace _Private

// ---------------------------------------------------------------------------
// Windows by id.

bool IsWindow(WindowId window) {
  if (window == kNoWindow) return false;
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r != nullptr; });
}

// Qt's widgets may be asked on the GUI thread only. Any other thread gets the flag kept from Show
// and Hide events, which can lag behind.
bool IsWindowVisible(WindowId window) {
  if (_Private::IsGuiThread()) {
    const QWidget* widget = WidgetOf(window);
    return widget != nullptr && widget->isVisible();
  }
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r != nullptr && r->visible; });
}

QWidget* WidgetOf(WindowId window) {
  if (window == kNoWindow) return nullptr;
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->widget : nullptr; });
}

// The property alone is not enough: a widget waiting for deleteLater still carries the id of a
// window already ended, so the registry has the last word.
WindowId IdOf(const QWidget* widget) {
  if (widget == nullptr) return kNoWindow;
  const QVariant value = widget->property(kIdProperty);
  if (!value.isValid()) return kNoWindow;
  const WindowId id = static_cast<WindowId>(value.toULongLong());
  return IsWindow(id) ? id : kNoWindow;
}

// Registering a widget twice gives the id it has; the class name, control id and style of the
// second call are then ignored.
WindowId RegisterWindow(QWidget* widget, const std::string& className, int controlId, uint32_t style) {
  if (widget == nullptr) return kNoWindow;
  if (const WindowId existing = IdOf(widget); existing != kNoWindow) return existing;
  _Private::EnsureMessageDispatcher();
  const WindowId id = CRegistry::Instance().Add(widget, className, controlId, style);
  widget->setProperty(kIdProperty, QVariant::fromValue<qulonglong>(id));
  // Qt deleting the widget (its parent went) ends the window as DestroyWindow does.
  QObject::connect(widget, &QObject::destroyed, [id] {
    SRecord record;
    // DestroyWindow takes the record out before it deletes the widget, so in that case none is
    // found here and the object is not told a second time.
    if (!CRegistry::Instance().Remove(id, record)) return;
    if (record.attached != nullptr) _Private::CWindowAccess::Forget(*record.attached);
  });
  return id;
}

// Ends a window by id; an unknown id does nothing. GetChildrenOf returns a list of ids, so a
// handler may destroy a sibling meanwhile: its id then finds no widget and is passed over.
void DestroyWindow(WindowId window) {
  QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return;
  // Children end first as far as their ids go, then the parent; the
  // widgets go together.
  for (const WindowId child : GetChildrenOf(window)) DestroyWindow(child);
  SRecord record;
  // A child's handler may have ended this window already.
  if (!CRegistry::Instance().Remove(window, record)) return;
  if (record.attached != nullptr) _Private::CWindowAccess::Forget(*record.attached);
  DisposeWidget(record.frame != nullptr ? record.frame : record.widget);
}

int GetControlIdOf(WindowId window) {
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->controlId : 0; });
}

std::string GetClassNameOf(WindowId window) {
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->className : std::string(); });
}

uint32_t GetStyleOf(WindowId window) {
  return CRegistry::Instance().With(window, [](const SRecord* r) { return r ? r->style : 0u; });
}

std::string GetWindowTextOf(WindowId window) {
  QWidget* frame = _Private::FrameOf(window);
  return _Private::WidgetText(frame != nullptr ? frame : WidgetOf(window));
}

void SetWindowTextOf(WindowId window, const std::string& text) {
  QWidget* frame = _Private::FrameOf(window);
  QWidget* widget = frame != nullptr ? frame : WidgetOf(window);
  if (widget != nullptr) _Private::SetWidgetText(widget, text);
}

// Starts above the frame, because the frame bears the window's own id and would be found as its
// own parent. Widgets without an id are stepped over on the way up.
WindowId GetParentOf(WindowId window) {
  QWidget* frame = _Private::FrameOf(window);
  const QWidget* widget = frame != nullptr ? frame : WidgetOf(window);
  if (widget == nullptr) return kNoWindow;
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (const WindowId id = IdOf(parent); id != kNoWindow) return id;
  }
  return kNoWindow;
}

// Lists direct children only. A registered control inside an unregistered container is left out,
// though GetParentOf would name this window as its parent.
std::vector<WindowId> GetChildrenOf(WindowId window) {
  std::vector<WindowId> children;
  const QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return children;
  for (const QObject* child : widget->children()) {
    if (!child->isWidgetType()) continue;
    const QWidget* childWidget = static_cast<const QWidget*>(child);
    if (childWidget->isWindow()) continue;  // owned popups are no children
    if (const WindowId id = IdOf(childWidget); id != kNoWindow) children.push_back(id);
  }
  return children;
}

bool SendCommand(WindowId target, int controlId, int code, WindowId from) {
  CWindow* window = _Private::AttachedTo(target);
  if (window == nullptr) return false;
  CDispatchScope scope;
  return _Private::CWindowAccess::Command(*window, controlId, code, from);
}

bool SendNotify(WindowId target, const SNotify& notify) {
  CWindow* window = _Private::AttachedTo(target);
  if (window == nullptr) return false;
  CDispatchScope scope;
  return _Private::CWindowAccess::Notify(*window, notify);
}

// ---------------------------------------------------------------------------
// CWindow

CWindow::CWindow() = default;

CWindow::~CWindow() {
  if (id_ == kNoWindow) return;
  // ForgetWindowQuietly resets id_, so the id is kept for the destroy call below.
  const WindowId id = id_;
  // No handler of this half-destroyed object may run from here on.
  CRegistry::Instance().Change(id, [](SRecord& record) { record.attached = nullptr; });
  ForgetWindowQuietly();
  Ui::DestroyWindow(id);
}

QWidget* CWindow::Widget() const { return widget_; }

QWidget* CWindow::TopWidget() const {
  QWidget* frame = _Private::FrameOf(id_);
  return frame != nullptr ? frame : widget_;
}

CWindow* CWindow::FromId(WindowId window) { return _Private::AttachedTo(window); }

// Needs widget_ and id_ set. A frame must have been filed by SetFrame beforehand, since only a
// frame known now gets the filter. Mouse tracking makes Qt report moves without a button held.
void CWindow::BindHook() {
  hook_ = std::make_unique<CWindowHook>(this);
  widget_->installEventFilter(hook_.get());
  if (QWidget* frame = _Private::FrameOf(id_); frame != nullptr) frame->installEventFilter(hook_.get());
  widget_->setMouseTracking(true);
}

// Binds this object to a widget, registering it with an empty class name if it has no id yet. Test
// and claim happen in one Change, under the lock, so two objects cannot both take the window. On
// false this object stays as it was.
bool CWindow::Attach(QWidget* widget) {
  if (widget == nullptr || id_ != kNoWindow) return false;
  WindowId id = IdOf(widget);
  if (id == kNoWindow) id = RegisterWindow(widget, "");
  bool taken = false;
  CRegistry::Instance().Change(id, [this, &taken](SRecord& record) {
    if (record.attached != nullptr) {
      taken = true;
      return;
    }
    record.attached = this;
  });
  if (taken) {
    ZORV_TRACE("CWindow::Attach - window %llu already has an object", static_cast<unsigned long long>(id));
    return false;
  }
  id_ = id;
  widget_ = WidgetOf(id);
  BindHook();
  return true;
}

// PreSubclassWindow runs after the binding, so it can already use the window; it is not called
// when Attach fails.
bool CWindow::SubclassItem(int controlId, WindowId dialog) {
  const WindowId item = GetItemOf(dialog, controlId);
  if (item == kNoWindow) {
    ZORV_TRACE("CWindow::SubclassItem - no control %d", controlId);
    return false;
  }
  if (!Attach(WidgetOf(item))) return false;
  PreSubclassWindow();
  return true;
}

// Gives up the window but leaves it standing: OnDestroy is not called, and the widget keeps its id
// and can be attached again.
void CWindow::Detach() {
  if (id_ == kNoWindow) return;
  CRegistry::Instance().Change(id_, [](SRecord& record) { record.attached = nullptr; });
  ForgetWindowQuietly();
}

void CWindow::DestroyWindow() {
  if (id_ != kNoWindow) Ui::DestroyWindow(id_);
}

// OnDestroy comes first, while id_ and widget_ are still set.
void CWindow::ForgetWindow() {
  {
    CDispatchScope scope;
    OnDestroy();
  }
  ForgetWindowQuietly();
}

// Cuts hook and widget apart: the timers stop, Orphan silences events still on their way, and the
// filter comes off. A second call finds nothing left to do.
void CWindow::ForgetWindowQuietly() {
  if (hook_ != nullptr) {
    hook_->KillAllTimers();
    hook_->Orphan();
    if (widget_ != nullptr) widget_->removeEventFilter(hook_.get());
    if (hook_->Busy()) {
      // One of the hook's own functions is running, and deleting the hook now would pull busy_
      // from under it.
      hook_.release()->deleteLater();
    } else {
      hook_.reset();
    }
  }
  id_ = kNoWindow;
  widget_ = nullptr;
}

int CWindow::GetControlId() const { return GetControlIdOf(id_); }

void CWindow::SetControlId(int controlId) {
  CRegistry::Instance().Change(id_, [controlId](SRecord& record) { record.controlId = controlId; });
}

std::string CWindow::GetClassName() const { return GetClassNameOf(id_); }
uint32_t CWindow::GetStyle() const { return GetStyleOf(id_); }

// Clears first, then sets, so a bit in both masks ends up set: 0x5 with remove 0x1 and add 0x3
// gives 0x7. Only the record changes, not the widget.
void CWindow::ModifyStyle(uint32_t remove, uint32_t add) {
  CRegistry::Instance().Change(id_, [remove, add](SRecord& record) { record.style = (record.style & ~remove) | add; });
}

std::string CWindow::GetText() const { return GetWindowTextOf(id_); }
void CWindow::SetText(const std::string& text) { SetWindowTextOf(id_, text); }

QFont CWindow::GetFont() const { return widget_ != nullptr ? widget_->font() : QApplication::font(); }

void CWindow::SetFont(const QFont& font) {
  if (widget_ != nullptr) widget_->setFont(font);
}

WindowId CWindow::GetParentId() const { return GetParentOf(id_); }
std::vector<WindowId> CWindow::GetChildren() const { return GetChildrenOf(id_); }
WindowId CWindow::GetItem(int controlId) const { return GetItemOf(id_, controlId); }

bool CWindow::IsVisible() const { return widget_ != nullptr && widget_->isVisible(); }

void CWindow::Show(bool show) {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  top->setVisible(show);
  SetVisibleFlag(id_, widget_->isVisible());
}

bool CWindow::IsEnabled() const { return widget_ != nullptr && TopWidget()->isEnabled(); }

void CWindow::Enable(bool enable) {
  if (QWidget* top = TopWidget(); top != nullptr) top->setEnabled(enable);
}

void CWindow::SetFocus() {
  if (widget_ != nullptr) widget_->setFocus(Qt::OtherFocusReason);
}

bool CWindow::HasFocus() const { return widget_ != nullptr && widget_->hasFocus(); }

SRect CWindow::GetClientRect() const {
  if (widget_ == nullptr) return SRect{};
  return SRect{0, 0, widget_->width(), widget_->height()};
}

SRect CWindow::GetWindowRect() const { return GetWindowRectOf(id_); }

void CWindow::MoveWindow(const SRect& rect, bool repaint) { MoveWindowOf(id_, rect, repaint); }

// For a top-level window cx and cy include the frame, which is taken off for Qt: with borders of 8
// by 32 in all, 308 by 232 gives an inner 300 by 200. The menu bar and client are then laid out
// again. A child takes the size as it is.
void CWindow::SetWindowSize(int cx, int cy) {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  if (top->isWindow()) {
    const QRect frame = top->frameGeometry();
    const QRect inner = top->geometry();
    ResizeKeepingFixed(top, QSize(std::max(0, cx - (frame.width() - inner.width())),
                                  std::max(0, cy - (frame.height() - inner.height()))));
    _Private::LayoutFrame(id_);
  } else {
    top->resize(cx, cy);
  }
}

// The window system carries out the move. False when the native window does not exist yet, or when
// the platform does not support it.
bool CWindow::BeginSystemMove() {
  QWidget* top = TopWidget();
  QWindow* window = top != nullptr ? top->window()->windowHandle() : nullptr;
  return window != nullptr && window->startSystemMove();
}

bool CWindow::BeginSystemResize() {
  QWidget* top = TopWidget();
  QWindow* window = top != nullptr ? top->window()->windowHandle() : nullptr;
  return window != nullptr && window->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

SPoint CWindow::ClientToScreen(SPoint point) const {
  if (widget_ == nullptr) return point;
  return FromQPoint(widget_->mapToGlobal(ToQPoint(point)));
}

SPoint CWindow::ScreenToClient(SPoint point) const {
  if (widget_ == nullptr) return point;
  return FromQPoint(widget_->mapFromGlobal(ToQPoint(point)));
}

SRect CWindow::ClientToScreen(const SRect& rect) const {
  const SPoint topLeft = ClientToScreen(rect.TopLeft());
  return SRect::FromSize(topLeft.x, topLeft.y, rect.Width(), rect.Height());
}

SRect CWindow::ScreenToClient(const SRect& rect) const {
  const SPoint topLeft = ScreenToClient(rect.TopLeft());
  return SRect::FromSize(topLeft.x, topLeft.y, rect.Width(), rect.Height());
}

void CWindow::Invalidate() { InvalidateWindowOf(id_); }

void CWindow::InvalidateRect(const SRect& rect) {
  if (widget_ != nullptr) widget_->update(ToQRect(rect));
}

void CWindow::UpdateWindow() {
  if (widget_ == nullptr) return;
  // Qt gathers what was invalidated in its window's update request: handing
  // that over now paints the invalid parts, and only them.
  QCoreApplication::sendPostedEvents(widget_->window(), QEvent::UpdateRequest);
}

// With true, Qt no longer clears the background, so OnPaint must cover the whole invalid part or
// old content stays visible. False brings the clearing back, but not an automatic fill switched
// off by an earlier call.
void CWindow::SetPaintsEverything(bool everything) {
  if (widget_ == nullptr) return;
  widget_->setAttribute(Qt::WA_OpaquePaintEvent, everything);
  if (everything) widget_->setAutoFillBackground(false);
}

void CWindow::SetBackgroundColor(ColorRef color) {
  if (widget_ == nullptr) return;
  QPalette palette = widget_->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  widget_->setPalette(palette);
  widget_->setAutoFillBackground(true);
}

bool CWindow::SetTimer(uint32_t timerId, uint32_t intervalMs) {
  return hook_ != nullptr && hook_->SetTimer(timerId, intervalMs);
}

bool CWindow::KillTimer(uint32_t timerId) { return hook_ != nullptr && hook_->KillTimer(timerId); }
bool CWindow::HasTimer(uint32_t timerId) const { return hook_ != nullptr && hook_->HasTimer(timerId); }

void CWindow::SetCursor(ECursor cursor) {
  if (widget_ == nullptr) return;
  // Unsetting lets the parent's cursor show, which an explicit arrow would cover.
  if (cursor == ECursor::kDefault) {
    widget_->unsetCursor();
  } else {
    widget_->setCursor(static_cast<Qt::CursorShape>(_Private::CursorShapeOf(cursor)));
  }
}

void CWindow::SetCursorPicture(const QImage& picture, SPoint hotspot) {
  if (widget_ == nullptr || picture.isNull()) return;
  widget_->setCursor(QCursor(QPixmap::fromImage(picture), hotspot.x, hotspot.y));
}

void CWindow::SetCapture() {
  if (widget_ != nullptr) widget_->grabMouse();
}

void CWindow::ReleaseCapture() {
  if (widget_ != nullptr && QWidget::mouseGrabber() == widget_) widget_->releaseMouse();
}

bool CWindow::HasCapture() const { return widget_ != nullptr && QWidget::mouseGrabber() == widget_; }

void CWindow::NotifyParent(int code) {
  if (widget_ != nullptr) _Private::NotifyControlParent(widget_, code);
}

// The widget that stands for the whole window: a dialog's frame, else its own.
static QWidget* TopWidgetOf(WindowId window) {
  QWidget* frame = _Private::FrameOf(window);
  return frame != nullptr ? frame : WidgetOf(window);
}

SRect GetWindowRectOf(WindowId window) {
  QWidget* top = TopWidgetOf(window);
  if (top == nullptr) return SRect{};
  if (top->isWindow()) return FromQRect(top->frameGeometry());
  const QPoint origin = top->mapToGlobal(QPoint(0, 0));
  return SRect::FromSize(origin.x(), origin.y(), top->width(), top->height());
}

// A child's rectangle is in its parent's coordinates, unlike the result of GetWindowRectOf, which
// is in screen coordinates and has to be converted first.
void MoveWindowOf(WindowId window, const SRect& rect, bool repaint) {
  QWidget* top = TopWidgetOf(window);
  if (top == nullptr) return;
  if (top->isWindow()) {
    // Our rectangle counts the frame, Qt's geometry does not.
    const QRect frame = top->frameGeometry();
    const QRect inner = top->geometry();
    const int left = inner.x() - frame.x();
    const int topEdge = inner.y() - frame.y();
    const int extraW = frame.width() - inner.width();
    const int extraH = frame.height() - inner.height();
    top->move(rect.left + left, rect.top + topEdge);
    // A rectangle smaller than the borders gives a size of 0 instead of a negative one. The inner
    // size of a dialog's frame changes here, so its menu bar and client are placed again
    // afterwards.
    ResizeKeepingFixed(top, QSize(std::max(0, rect.Width() - extraW), std::max(0, rect.Height() - extraH)));
    _Private::LayoutFrame(window);
  } else if (qobject_cast<QComboBox*>(top) != nullptr) {
    // A combo box's height counts its drop-down list, as in the dialog
    // resources; the box itself keeps its own.
    top->setGeometry(rect.left, rect.top, rect.Width(), top->sizeHint().height());
  } else {
    top->setGeometry(ToQRect(rect));
  }
  if (repaint) top->update();
}

void InvalidateWindowOf(WindowId window) {
  if (QWidget* widget = WidgetOf(window); widget != nullptr) widget->update();
}

// Searches the direct children in Qt's order and returns the first match, so of several controls
// that share an id, such as -1, only one can be reached this way.
WindowId GetItemOf(WindowId window, int controlId) {
  for (const WindowId child : GetChildrenOf(window)) {
    if (GetControlIdOf(child) == controlId) return child;
  }
  return kNoWindow;
}

}  // namespace Zorv::Ui
