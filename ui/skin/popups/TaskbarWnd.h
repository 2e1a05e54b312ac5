// CTaskbarWnd: the notification popups that slide up out of the bottom edge
// of the screen at the bottom-right corner of the work area, rest a few
// seconds and slide back down, fading in and out. A popup shows a heading
// and a footer in the mark-up of CHtmlDraw, up to three image buttons, an
// optional close box and an optional right-click menu. Several visible
// popups stack upwards, each in the lowest free slot.
//
//   TaskbarButtonInfo answer;              // command 0, call id, picture
//   ...
//   CTaskbarWnd::CreatePopup(main, kMainWindowPopupRequest, 2, buttons,
//                            "Anna is calling you.", true);   // deletes itself
//
//   missedCalls.Create(&owner);            // a kept popup
//   missedCalls.DisableAutoHide();
//   missedCalls.Show("3 missed calls");
//
// A button click sends (SendAppMessage) the target window the configured
// message with the button's command as wParam and the address of the
// popup's copy of its TaskbarButtonInfo as lParam, valid during the call.
//
// Times: slide steps every 25 ms (a twentieth of the way each), a hold of
// 11 ticks of 500 ms (5.5 s), up to 121 ticks (60.5 s) while the mouse
// rests on the popup; the slide-out pauses, opaque, while the mouse is on
// it within that limit. Timers come from an IWindowTimers (tests deliver
// the ticks themselves). All on the GUI thread; the slot list is shared by
// every popup and has a lock of its own.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/popups/TaskbarSlide.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/SkinButton2.h"

namespace Zorv::Ui {

class CMenu;
class IWindowTimers;

struct TaskbarButtonInfo {
  int command = -1;
  std::string caption;  // at most 9 bytes are kept, as the window text
  int callId = 0;
  std::string number;
  QImage bitmap;
  int userValue = 0;
};

// What a kept popup asks of the main window that owns it.
class ITaskbarOwner {
 public:
  virtual WindowId GetWindowId() = 0;
  // The owner's current queued message was read: mark it so in the history
  // and redraw its row.
  virtual void MarkCurrentMessageRead() = 0;
  virtual void ShowNextUnreadMessage() = 0;
  // Opens the chat with the caller of that call, when the call still exists.
  virtual void ChatWithCaller(int callId) = 0;

 protected:
  ~ITaskbarOwner() = default;
};

class CTaskbarWnd : public CTaskbarSlide {
 public:
  static constexpr int kFirstButtonId = 1001;
  static constexpr int kChatWithCallerCommand = 33202;
  static constexpr int kMaxButtons = 3;

  CTaskbarWnd();
  ~CTaskbarWnd() override;

  // Hidden; false when the window cannot be made or more than three buttons
  // were asked for.
  bool Create(ITaskbarOwner* owner);
  void Show(const std::string& heading);
  void Show(const std::string& heading, const std::string& footer);
  // True only when the popup deleted itself.
  bool Close();
  // Deletes at once the closed self-deleting popups whose deferred delete has
  // not run yet: an owner that ends with the program calls it, since no event
  // loop runs after it.
  static void DeletePendingPopups();
  static CTaskbarWnd* CreatePopup(WindowId target, uint32_t message, int buttonCount, const TaskbarButtonInfo* buttons,
                                  const std::string& text, bool autoHide);

  void SetNoStack(bool noStack) { noStack_ = noStack; }
  void SetContextMenu(int menuId, int subMenuPosition);
  // Where button clicks go (CreatePopup sets them).
  void SetTarget(WindowId target, uint32_t message);

  // Class-wide: the background (from the skin element "TaskBarWnd") and
  // where the texts begin below its top edge (a picture with a title band
  // across its top keeps them below it), the timers and where context
  // menus come from (the program's menus).
  static void SetBackground(const QImage& bitmap, ColorRef color, int textTop = kTextMargin);
  static void SetTimerSource(IWindowTimers* timers);
  // The main window, which opens the chat with a caller for every popup.
  static void SetMainWindow(ITaskbarOwner* main);
  static void SetMenuSource(std::function<std::unique_ptr<CMenu>(int)> load);
  // Slots held now, in the order taken.
  static std::vector<int> HeldSlots();

  const std::string& GetHeading() const { return heading_; }
  const std::string& GetFooter() const { return footer_; }
  int GetSlot() const { return slot_; }
  CSkinButton2& Button(int index) { return buttonWindows_[index]; }
  int GetButtonCount() const { return buttonCount_; }

 protected:
  IWindowTimers& SlideTimers() override;
  void OnSlidOut() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  bool OnCommand(int controlId, int code, WindowId from) override;

 private:
  void Slide(bool in);
  void AcquireSlot();
  void ReleaseSlot();
  SRect ComputeStartRect() const;
  SRect ComputeEndRect() const;
  void ReadMessage();
  void ShowContextMenu();
  void OnChatWithCaller();
  void OnRButtonDown();
  void SetCursorForPoint(SPoint point);
  void DeleteSelf();

  std::string heading_;
  CHtmlDraw headingDraw_;
  std::string footer_;
  CHtmlDraw footerDraw_;
  std::array<TaskbarButtonInfo, kMaxButtons> buttons_;
  bool hasContextMenu_ = false;
  int menuId_ = 0;
  int subMenuPosition_ = 0;
  int slot_ = -1;
  bool selfDeleting_ = false;
  std::array<CSkinButton2, kMaxButtons> buttonWindows_;
  int buttonCount_ = 0;
  WindowId target_ = kNoWindow;
  uint32_t message_ = 0;
  bool noStack_ = false;
  ITaskbarOwner* owner_ = nullptr;
  bool footerLinkFollowed_ = false;
  bool deleted_ = false;
};

}  // namespace Zorv::Ui
