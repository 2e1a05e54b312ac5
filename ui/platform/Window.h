// The window layer of the user interface, over Qt 6 Widgets.
//
// This folder is the one place that knows how Qt does windows, events,
// messages and timers. The skins, controls, views and the main window are
// written against it, in the terms their behaviour is described in:
//
//  - Windows are named by ids (WindowId.h), never by pointers that may
//    dangle: any thread may ask whether an id still names a window and post
//    to it. A window is a QWidget registered here, with a control id, a
//    window class name ("Button", "MyEditCtrl") and a style (WindowStyle.h).
//  - A CWindow object (this header) attached to a window gets its events
//    first through virtual handlers: paint, size, mouse, keys, timers,
//    commands from its controls and application messages. Attaching to a
//    window that already exists (SubclassItem) is how a control class takes
//    over a control of a dialog resource; what a handler leaves alone (it
//    answers false) the widget does as Qt's widget of that kind always does.
//  - Messages (AppMessage.h): posted in order from any thread, payloads
//    owned by exactly one side at a time and freed when the receiver is
//    gone; sent at once on the GUI thread.
//  - Timers by small integer id per window (SetTimer, KillTimer, OnTimer).
//  - Painting through CPainter (Painter.h) with the text flags the controls
//    use; colours as 0x00BBGGRR (Color.h); fonts (Font.h); points and
//    rectangles with the edges the drawing code computes with (Geometry.h).
//  - Dialogs (DialogWindow.h) are built from resource files (Resources.h,
//    the files are in app/res/) in dialog units (DialogUnits.h); each
//    control is made by the window class registered under its class name
//    (WindowClass.h), so skinned and self-painted controls register theirs.
//    Menus (Menu.h), string tables with translation (StringTable.h), message
//    boxes and the application's style (Application.h) complete it.
//
// Everything here runs on the GUI thread unless a function says otherwise
// (PostAppMessage, SendNotifyAppMessage, IsWindow and IsWindowVisible take
// any thread). Tests run on Qt's offscreen platform (TestSupport.h).
//
// A CWindow:
//
//   class CClock final : public CWindow {
//    protected:
//     bool OnPaint(CPainter& dc) override {
//       SRect r = GetClientRect();
//       dc.FillSolidRect(r, GetSysColor(ESysColor::kWindow));
//       dc.DrawText(text_, r, kDtSingleLine | kDtCenter | kDtVCenter);
//       return true;                     // painted everything
//     }
//     void OnTimer(uint32_t id) override { text_ = Now(); Invalidate(); }
//   };
//   clock.SubclassItem(1042, dialog.GetId());   // a control of the dialog
//   clock.SetTimer(1, 1000);
//
// A CWindow that is destroyed while its window exists destroys the window;
// a window that goes first (its dialog closed) leaves the object detached
// (GetId() == kNoWindow). Destroying a window while one of its events is
// being handled is safe: the id dies at once, the widget a moment later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/AppMessage.h"
#include "ui/platform/Color.h"
#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"
#include "ui/platform/WindowStyle.h"

class QFont;
class QImage;
class QWidget;

namespace Zorv::Ui {

class CMenu;
class CPainter;
namespace _Private {
class CWindowAccess;
}

enum class EMouseEvent { kDown, kUp, kDoubleClick, kMove, kWheel };
enum class EMouseButton { kNone, kLeft, kRight, kMiddle };

// Modifier keys held during a mouse or key event.
inline constexpr uint32_t kModShift = 1;
inline constexpr uint32_t kModControl = 2;
inline constexpr uint32_t kModAlt = 4;

struct SMouseEvent {
  EMouseEvent kind = EMouseEvent::kMove;
  EMouseButton button = EMouseButton::kNone;
  SPoint point;  // client coordinates
  uint32_t modifiers = 0;
  int wheelDelta = 0;  // 120 per notch, positive away from the user
};

// Key codes, numbered as key handlers name them: letters and digits are
// their upper-case characters ('A', '7').
inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkMenu = 0x12;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkPageUp = 0x21;
inline constexpr uint32_t kVkPageDown = 0x22;
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkInsert = 0x2D;
inline constexpr uint32_t kVkDelete = 0x2E;
inline constexpr uint32_t kVkF1 = 0x70;  // F2 to F12 follow

struct SKeyEvent {
  uint32_t key = 0;  // a kVk code, a letter or digit, or 0 for another key
  uint32_t modifiers = 0;
  std::string text;  // what the key types, UTF-8; empty for keys that type nothing
  bool autoRepeat = false;
};

// What a list view, tab control or slider reports (CWindow::OnNotify).
struct SNotify {
  int controlId = 0;
  int code = 0;  // kNotifyItem..., kNotifyHeaderClick, kNotifyTabSelChange, kNotifyPositionChanged
  WindowId from = kNoWindow;
  int item = -1;    // the row, tab or position concerned
  int column = -1;  // the column of a header click
};

enum class ECursor { kDefault, kArrow, kHand, kIBeam, kWait, kSizeNwse, kSizeWe, kSizeNs, kSizeAll };

// Top-level windows that are no dialogs: popups, tool windows.
enum EPopupStyle : uint32_t {
  kPopupFrameless = 1u << 0,
  kPopupToolWindow = 1u << 1,  // no task-bar entry
  kPopupTopMost = 1u << 2,
  kPopupNoActivate = 1u << 3,   // never takes the focus
  kPopupTranslucent = 1u << 4,  // may paint with transparency
};

class CWindow {
 public:
  CWindow();
  virtual ~CWindow();
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  // ---- which window
  WindowId GetId() const { return id_; }
  bool HasWindow() const { return id_ != kNoWindow; }
  // The widget events come from: a control, a pane, or the client area of a
  // top-level dialog (below its menu bar).
  QWidget* Widget() const;
  // The top-level widget of a dialog with a frame, else Widget().
  QWidget* TopWidget() const;
  // The object attached to a window, or nullptr.
  static CWindow* FromId(WindowId window);

  // ---- making, taking over and ending windows
  // A control of a registered window class, child of `parent`, at `rect`
  // in the parent's client coordinates.
  bool CreateControl(const std::string& className, const std::string& text, uint32_t style, const SRect& rect,
                     WindowId parent, int controlId);
  // A top-level window of kPopup... styles at `screenRect`, owned by `owner`
  // (it stays above the owner and goes with it).
  bool CreatePopup(const SRect& screenRect, uint32_t popupStyle, WindowId owner);
  // Events of the widget come here first (the widget is registered when it
  // was not). False when this object already has a window or another
  // object has that one.
  bool Attach(QWidget* widget);
  // Takes over the dialog's control with that id: PreSubclassWindow, then
  // Attach. False when there is no such control.
  bool SubclassItem(int controlId, WindowId dialog);
  // Lets go of the window without destroying it.
  void Detach();
  void DestroyWindow();

  // ---- what the window is
  int GetControlId() const;
  void SetControlId(int controlId);
  std::string GetClassName() const;
  uint32_t GetStyle() const;
  void ModifyStyle(uint32_t remove, uint32_t add);
  std::string GetText() const;
  void SetText(const std::string& text);
  QFont GetFont() const;
  void SetFont(const QFont& font);

  // ---- family
  WindowId GetParentId() const;
  // Direct child windows, in the order they were made (a dialog's: its
  // resource's order).
  std::vector<WindowId> GetChildren() const;
  // The first child with that control id, kNoWindow when none.
  WindowId GetItem(int controlId) const;

  // ---- state
  bool IsVisible() const;
  void Show(bool show);
  bool IsEnabled() const;
  void Enable(bool enable);
  void SetFocus();
  bool HasFocus() const;

  // ---- geometry
  SRect GetClientRect() const;
  // Screen coordinates, frame included.
  SRect GetWindowRect() const;
  // The window's rectangle (frame included) in its parent's client
  // coordinates, or on the screen for a top-level window. A combo box's
  // height counts its drop-down list: the box keeps its own height.
  void MoveWindow(const SRect& rect, bool repaint = true);
  // Outer size, the top-left corner stays.
  void SetWindowSize(int cx, int cy);
  SPoint ClientToScreen(SPoint point) const;
  SPoint ScreenToClient(SPoint point) const;
  SRect ClientToScreen(const SRect& rect) const;
  SRect ScreenToClient(const SRect& rect) const;

  // ---- painting
  void Invalidate();
  void InvalidateRect(const SRect& rect);
  // Paints now what is invalid.
  void UpdateWindow();
  // OnPaint covers every pixel: nothing is erased before it.
  void SetPaintsEverything(bool everything);
  // The colour the window is erased with before OnPaint.
  void SetBackgroundColor(ColorRef color);

  // ---- timers: a repeating timer per id; setting an id that runs restarts
  // it with the new interval. False without a window.
  bool SetTimer(uint32_t timerId, uint32_t intervalMs);
  bool KillTimer(uint32_t timerId);
  bool HasTimer(uint32_t timerId) const;

  // ---- mouse
  // Lets the desktop move the top-level window, or resize it from its
  // bottom-right corner, as a drag that began with the button now held.
  // False where the platform cannot (the offscreen platform of the tests).
  bool BeginSystemMove();
  bool BeginSystemResize();
  void SetCursor(ECursor cursor);
  // A cursor drawn by the program: the picture (transparent where its
  // alpha is 0) with its hot spot at `hotspot`.
  void SetCursorPicture(const QImage& picture, SPoint hotspot);
  // Mouse events go to this window until released, wherever the mouse is.
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;

  // ---- commands to the parent
  // Sends OnCommand(own control id, code, own id) to the parent, after
  // offering it to this window's OnReflectedCommand.
  void NotifyParent(int code);

 protected:
  // Called by SubclassItem once the window is attached, before any of its
  // events reach this object.
  virtual void PreSubclassWindow() {}
  // True when the handler painted everything; false lets the widget paint.
  virtual bool OnPaint(CPainter&) { return false; }
  virtual void OnSize(int /*cx*/, int /*cy*/) {}
  virtual void OnMove() {}
  // True when handled; false lets the widget handle it.
  virtual bool OnMouse(const SMouseEvent&) { return false; }
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual bool OnKeyDown(const SKeyEvent&) { return false; }
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  virtual void OnShowWindow(bool /*shown*/) {}
  virtual void OnTimer(uint32_t /*timerId*/) {}
  virtual intptr_t OnMessage(SAppMessage&) { return 0; }
  // A control (or a menu, from == kNoWindow) reports; true when handled.
  virtual bool OnCommand(int /*controlId*/, int /*code*/, WindowId /*from*/) { return false; }
  // A control's own command, offered to it before its parent; true keeps it
  // from the parent.
  virtual bool OnReflectedCommand(int /*code*/) { return false; }
  // Richer notifications of list views, tab controls and sliders.
  virtual bool OnNotify(const SNotify&) { return false; }
  // Before a menu of this window opens (its items may be enabled, checked).
  virtual void OnInitMenuPopup(CMenu&) {}
  virtual bool OnContextMenu(SPoint /*screenPoint*/) { return false; }
  // The user or the system asks a top-level window to close: true keeps it
  // open (the handler decides), false lets it hide.
  virtual bool OnClose() { return false; }
  // The window is being destroyed; its widget must not be used any more.
  virtual void OnDestroy() {}

 private:
  friend class CWindowHook;
  friend class _Private::CWindowAccess;

  void BindHook();
  // The window is going: OnDestroy, then detached.
  void ForgetWindow();
  void ForgetWindowQuietly();

  WindowId id_ = kNoWindow;
  QWidget* widget_ = nullptr;  // cleared when the window goes
  std::unique_ptr<class CWindowHook> hook_;
};

// ---- windows by id; any thread unless stated
bool IsWindow(WindowId window);
bool IsWindowVisible(WindowId window);

// GUI thread: the widget of a window (the client area of a framed dialog),
// nullptr when the id names none; the id of a registered widget (or of its
// frame), kNoWindow when none; registering a widget made elsewhere.
QWidget* WidgetOf(WindowId window);
WindowId IdOf(const QWidget* widget);
WindowId RegisterWindow(QWidget* widget, const std::string& className, int controlId = kIdStatic, uint32_t style = 0);
void DestroyWindow(WindowId window);
int GetControlIdOf(WindowId window);
std::string GetClassNameOf(WindowId window);
uint32_t GetStyleOf(WindowId window);
std::string GetWindowTextOf(WindowId window);
void SetWindowTextOf(WindowId window, const std::string& text);
WindowId GetParentOf(WindowId window);
std::vector<WindowId> GetChildrenOf(WindowId window);
WindowId GetItemOf(WindowId window, int controlId);
// Geometry of any window, as CWindow's methods of the same names.
SRect GetWindowRectOf(WindowId window);
void MoveWindowOf(WindowId window, const SRect& rect, bool repaint = true);
void InvalidateWindowOf(WindowId window);
// Sends a command as a control would: to `target`'s OnCommand.
bool SendCommand(WindowId target, int controlId, int code, WindowId from);
bool SendNotify(WindowId target, const SNotify& notify);

}  // namespace Zorv::Ui
