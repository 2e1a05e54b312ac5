/*
 * Runs the tray popup with a heading, a footer and a row of buttons. Showing it takes the lowest
 * free slot, from which its resting place is worked out so that several popups stack upwards;
 * sliding out, closing or destruction gives the slot back. Popups made by CreatePopup own
 * themselves: closing destroys the window at once but leaves the delete to a later turn of the
 * event loop. A click is offered to the close box, then to the links, and then closes the popup or
 * goes on to the next message. Background, timers, menu loader and main window are shared by the
 * popups.
 */
#include "ui/skin/popups/TaskbarWnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/controls/CloseBox.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

constexpr int kButtonSize = 30;
constexpr int kButtonGap = 10;
constexpr size_t kCaptionBytes = 9;  // ten bytes with the terminator
constexpr int kFooterGap = 4;

// Settings shared by the popups. The pointers and the loader may be unset: then the system timers,
// CMenu::Load and the popup's own owner are used. The lock covers the slot list alone, not the
// other fields.
struct SClassWide {
  QImage background;
  ColorRef backgroundColor = GetSysColor(ESysColor::kBtnFace);
  int textTop = 10;
  std::mutex slotLock;
  std::vector<int> heldSlots;  // guarded by slotLock
  IWindowTimers* timers = nullptr;
  std::function<std::unique_ptr<CMenu>(int)> loadMenu;
  ITaskbarOwner* mainWindow = nullptr;
};

SClassWide& ClassWide() {
  static SClassWide wide;
  return wide;
}


SRect ToRect(const QRect& r) { return SRect::FromSize(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

CTaskbarWnd::CTaskbarWnd() = default;

CTaskbarWnd::~CTaskbarWnd() {
  // A popup deleted while still shown gives its place in the stack back.
  if (slot_ >= 0) ReleaseSlot();
}

void CTaskbarWnd::SetBackground(const QImage& bitmap, ColorRef color, int textTop) {
  ClassWide().background = bitmap;
  ClassWide().backgroundColor = color;
  ClassWide().textTop = textTop;
}

void CTaskbarWnd::SetMainWindow(ITaskbarOwner* main) { ClassWide().mainWindow = main; }

void CTaskbarWnd::SetTimerSource(IWindowTimers* timers) { ClassWide().timers = timers; }

void CTaskbarWnd::SetMenuSource(std::function<std::unique_ptr<CMenu>(int)> load) {
  ClassWide().loadMenu = std::move(load);
}

std::vector<int> CTaskbarWnd::HeldSlots() {
  std::lock_guard<std::mutex> hold(ClassWide().slotLock);
  return ClassWide().heldSlots;
}

void CTaskbarWnd::SetTarget(WindowId target, uint32_t message) {
  target_ = target;
  message_ = message;
}

bool CTaskbarWnd::Create(ITaskbarOwner* owner) {
  owner_ = owner;
  // Checked before a window is made. CreatePopup passes the requested count on unchanged but
  // copies at most kMaxButtons descriptors, so a larger count has to fail here before the loop
  // below uses it as a bound.
  if (buttonCount_ > kMaxButtons || buttonCount_ < 0) {
    ZORV_TRACE("CTaskbarWnd::Create - too many buttons requested: %d", buttonCount_);
    return false;
  }
  const WindowId ownerWindow = owner != nullptr ? owner->GetWindowId() : kNoWindow;
  if (!CreateSlideWindow(ClassWide().background, ownerWindow, "CTaskbarWnd")) return false;
  const int width = size_.Width();
  const int height = size_.Height();
  // Three buttons take 3 * 30 + 2 * 10 = 110; in a popup 200 wide the first starts at 100 - 55 =
  // 45, the next at 85 and 125.
  const int total = buttonCount_ * kButtonSize + (buttonCount_ - 1) * kButtonGap;
  int left = width / 2 - total / 2;
  for (int n = 0; n < buttonCount_; ++n) {
    CSkinButton2& button = buttonWindows_[n];
    const SRect rect{left, height - 40, left + kButtonSize, height - 10};
    if (button.CreateControl("Button", buttons_[n].caption, kStyleTabStop, rect, GetId(), kFirstButtonId + n) &&
        !buttons_[n].bitmap.isNull()) {
      button.SetImageFromBitmap(buttons_[n].bitmap);
    }
    left += kButtonSize + kButtonGap;
  }
  return true;
}

CTaskbarWnd* CTaskbarWnd::CreatePopup(WindowId target, uint32_t message, int buttonCount,
                                      const TaskbarButtonInfo* buttons, const std::string& text, bool autoHide) {
  auto* popup = new CTaskbarWnd;
  // The caller does not delete such a popup; the returned pointer is good until the popup closes
  // or has slid out.
  popup->selfDeleting_ = true;
  popup->buttonCount_ = buttonCount;
  popup->SetTarget(target, message);
  popup->autoHide_ = autoHide;
  for (int n = 0; n < std::min(buttonCount, kMaxButtons); ++n) {
    popup->buttons_[n] = buttons[n];
    // Counts bytes, not characters: "Conference" has ten and becomes "Conferenc".
    if (popup->buttons_[n].caption.size() > kCaptionBytes) popup->buttons_[n].caption.resize(kCaptionBytes);
  }
  if (!popup->Create(nullptr)) {
    // Deleted directly: it has not been shown, so no event of its own is running.
    delete popup;
    return nullptr;
  }
  popup->Show(text);
  return popup;
}

void CTaskbarWnd::Show(const std::string& heading) {
  heading_ = heading;
  // Drops the footer of an earlier message, which would otherwise appear under the new heading.
  footer_.clear();
  Slide(true);
}

void CTaskbarWnd::Show(const std::string& heading, const std::string& footer) {
  heading_ = heading;
  footer_ = footer;
  if (HasWindow()) Slide(true);
}

void CTaskbarWnd::Slide(bool /*in*/) {
  if (!HasWindow()) return;
  if (!IsVisible()) {
    // The slot comes first, because ComputeEndRect uses it. A popup that is already visible keeps
    // its slot and place and is just painted with the new text.
    AcquireSlot();
    closePressed_ = closeHot_ = false;
    StartSlide(ComputeStartRect(), ComputeEndRect());
  }
  Invalidate();
}

IWindowTimers& CTaskbarWnd::SlideTimers() {
  IWindowTimers* timers = ClassWide().timers;
  return timers != nullptr ? *timers : SystemWindowTimers();
}

void CTaskbarWnd::OnSlidOut() {
  // The slot is given back before the deferred delete, so a popup shown in between can already use
  // it.
  ReleaseSlot();
  if (selfDeleting_) DeleteSelf();
}

void CTaskbarWnd::AcquireSlot() {
  SClassWide& wide = ClassWide();
  std::lock_guard<std::mutex> hold(wide.slotLock);
  // Finds the lowest free number: with 0 and 2 held, the new popup gets 1 and fills the gap.
  int slot = 0;
  while (std::find(wide.heldSlots.begin(), wide.heldSlots.end(), slot) != wide.heldSlots.end()) ++slot;
  wide.heldSlots.push_back(slot);
  slot_ = slot;
}

void CTaskbarWnd::ReleaseSlot() {
  SClassWide& wide = ClassWide();
  std::lock_guard<std::mutex> hold(wide.slotLock);
  // After a release slot_ is -1, which is not in the list, so releasing a second time changes
  // nothing.
  const auto found = std::find(wide.heldSlots.begin(), wide.heldSlots.end(), slot_);
  if (found != wide.heldSlots.end()) wide.heldSlots.erase(found);
  slot_ = -1;
}

SRect CTaskbarWnd::ComputeStartRect() const {
  // Just below the bottom edge of the primary screen, flush with its right
  // edge, wherever the desktop's panel sits.
  const SRect screen = ToRect(QGuiApplication::primaryScreen()->geometry());
  // On a screen of 1920 x 1080 a popup of 200 x 200 starts at 1720, 1080, just out of sight.
  return SRect{screen.right - size_.Width(), screen.bottom, screen.right, screen.bottom + size_.Height()};
}

SRect CTaskbarWnd::ComputeEndRect() const {
  const SRect work = ToRect(QGuiApplication::primaryScreen()->availableGeometry());
  SRect end{work.right - size_.Width(), work.bottom - size_.Height(), work.right, work.bottom};
  // Each slot is one popup height further up: with a work area ending at 1040 and a height of 200,
  // slots 0, 1 and 2 have their tops at 840, 640 and 440.
  if (!noStack_) end.Offset(0, -slot_ * size_.Height());
  return end;
}

namespace {
// Self-deleting popups closed and waiting for their deferred delete, by a
// sequence number (an address could be reused by a later popup). GUI thread.
std::map<uint64_t, CTaskbarWnd*>& PendingDeletes() {
  static std::map<uint64_t, CTaskbarWnd*> pending;
  return pending;
}
}  // namespace

void CTaskbarWnd::DeleteSelf() {
  // Set before the window goes, so that a Close during or after its destruction returns at once
  // and does not queue a second delete.
  deleted_ = true;
  if (HasWindow()) DestroyWindow();
  static uint64_t sequence = 0;
  const uint64_t number = ++sequence;
  PendingDeletes()[number] = this;
  // Not from inside the event that ends it: the window layer is still in it.
  QTimer::singleShot(0, QCoreApplication::instance(), [number] {
    // Looked up by number because DeletePendingPopups may have deleted the popup already; then
    // there is no entry and nothing to do.
    const auto found = PendingDeletes().find(number);
    if (found == PendingDeletes().end()) return;
    CTaskbarWnd* popup = found->second;
    PendingDeletes().erase(found);
    delete popup;
  });
}

void CTaskbarWnd::DeletePendingPopups() {
  std::map<uint64_t, CTaskbarWnd*> pending;
  // Empties the shared map before deleting, so that callbacks still queued find nothing and the
  // loop runs over a map of its own.
  pending.swap(PendingDeletes());
  for (const auto& [number, popup] : pending) delete popup;
}

// Returns true just when the popup is now deleting itself, and the caller must then leave it
// alone. A popup that someone else owns fades out too but gives false, which lets a click go on to
// ReadMessage.
bool CTaskbarWnd::Close() {
  if (deleted_ || !HasWindow()) return false;
  // A self-deleting popup that is sliding out or hidden goes as well.
  if (!IsVisible() && !selfDeleting_) return false;
  if (IsVisible()) FadeOut();
  ReleaseSlot();
  if (!selfDeleting_) return false;
  DeleteSelf();
  return true;
}

void CTaskbarWnd::SetContextMenu(int menuId, int subMenuPosition) {
  hasContextMenu_ = true;
  menuId_ = menuId;
  subMenuPosition_ = subMenuPosition;
}

bool CTaskbarWnd::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  const SClassWide& wide = ClassWide();
  if (!wide.background.isNull()) {
    DrawBitmapTransparent(dc.Qt(), wide.background, Rgb(255, 0, 255), 0, 0);
  } else {
    dc.FillSolidRect(client, wide.backgroundColor);
    dc.FrameRect(client, Rgb(0, 0, 0));
  }
  dc.SetBkMode(EBkMode::kTransparent);
  SRect text = client;
  text.Inflate(-kTextMargin, -kTextMargin);
  // Replaces the upper margin of 10 with the top that belongs to the background; the other three
  // sides keep theirs.
  text.top = client.top + wide.textTop;
  SRect headingRect = text;
  headingDraw_.DrawText(dc, heading_, headingRect, centerText_ ? static_cast<uint32_t>(kDtVCenter) : 0u);
  // The footer rests at the bottom, but below a heading that runs that far
  // down rather than over it.
  SRect footerRect = text;
  uint32_t footerFormat = kDtBottom;
  if (!centerText_ && !heading_.empty() && !footer_.empty()) {
    SRect headingExtent = text;
    SRect footerExtent = text;
    // Measures with an object of its own, leaving headingDraw_ and footerDraw_, which are asked
    // for links later, to the real drawing.
    CHtmlDraw measure;
    measure.DrawText(dc, heading_, headingExtent, static_cast<uint32_t>(kDtCalcRect));
    measure.DrawText(dc, footer_, footerExtent, static_cast<uint32_t>(kDtCalcRect));
    const int below = headingExtent.bottom + kFooterGap;
    // Example: the text area ends at 190 and the footer is 30 high, so it would start at 160. A
    // heading that ends at 170 needs it at 174 or lower, so it is drawn from there downwards.
    if (text.bottom - footerExtent.Height() < below) {
      footerRect.top = below;
      footerFormat = 0;
    }
  }
  footerDraw_.DrawText(dc, footer_, footerRect, footerFormat);
  UpdateCloseBox();
  if (showCloseBox_) DrawCloseBox(dc, closeBox_, !(closePressed_ && closeHot_) && !closeHot_);
  return true;
}

void CTaskbarWnd::SetCursorForPoint(SPoint point) {
  // Asks the same drawing objects that OnPaint used, so the links are those of the text on the
  // screen.
  const bool link = headingDraw_.GetLinkAt(point, nullptr) || footerDraw_.GetLinkAt(point, nullptr);
  SetCursor(link || closeBox_.Contains(point) ? ECursor::kHand : ECursor::kDefault);
}

bool CTaskbarWnd::OnMouse(const SMouseEvent& event) {
  const SPoint point = event.point;
  if (event.kind == EMouseEvent::kMove) {
    TrackCloseBox(point);
    SetCursorForPoint(point);
    return false;
  }
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kLeft) {
    if (closeBox_.Contains(point)) {
      // The press is just noted; the popup closes when the button is released with the mouse still
      // on the box.
      closePressed_ = true;
      InvalidateRect(closeBox_);
      return true;
    }
    // The footer is tried when the heading has no link at this point. A followed footer link is
    // remembered, so that ReadMessage does not open the footer's link again by itself.
    const bool headingLink = headingDraw_.OpenLinkAt(point, true);
    const bool footerLink = !headingLink && footerDraw_.OpenLinkAt(point, true);
    if (footerLink) footerLinkFollowed_ = true;
    if (headingLink || footerLink) return true;
    // True means that the popup is going away, so nothing more is done with it. Otherwise the
    // click counts as having read the message.
    if (Close()) return true;
    ReadMessage();
    return true;
  }
  if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft) {
    if (closePressed_ && closeHot_ && Close()) return true;
    // Reached when the mouse left the box before the release, or when Close gave false; the box
    // must not stay pressed for the next showing.
    if (closePressed_) {
      closePressed_ = false;
      InvalidateRect(closeBox_);
    }
    return false;
  }
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kRight) {
    OnRButtonDown();
    return true;
  }
  return false;
}

void CTaskbarWnd::ReadMessage() {
  if (!footerLinkFollowed_) footerDraw_.OpenLink(0);
  if (owner_ == nullptr) return;
  // Marked first, so that the current message no longer counts as unread when the next one is
  // looked for.
  owner_->MarkCurrentMessageRead();
  owner_->ShowNextUnreadMessage();
}

void CTaskbarWnd::OnRButtonDown() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CTaskbarWnd::OnRButtonDown");
  ZORV_TRACE_SCOPE();
  // With a context menu set, a right click opens it; without one it does the same as a left click
  // on the plain text.
  if (hasContextMenu_) {
    ShowContextMenu();
    return;
  }
  if (Close()) return;
  ReadMessage();
}

void CTaskbarWnd::ShowContextMenu() {
  const QPoint cursor = QCursor::pos();
  const auto& load = ClassWide().loadMenu;
  // Holds the whole menu until the function returns; the submenu tracked below belongs to it.
  std::unique_ptr<CMenu> menu = load ? load(menuId_) : CMenu::Load(menuId_);
  if (!menu) return;
  CMenu* popup = menu->GetSubMenu(subMenuPosition_);
  if (popup == nullptr) return;
  TranslateMenu(*popup, kNoWindow, false);
  popup->TrackPopup(SPoint{cursor.x(), cursor.y()}, GetId());
}

bool CTaskbarWnd::OnCommand(int controlId, int /*code*/, WindowId /*from*/) {
  if (controlId == kChatWithCallerCommand) {
    OnChatWithCaller();
    return true;
  }
  // Reverses the numbering from Create: the control with id kFirstButtonId + 2 is button 2. Ids
  // outside the row are left to others.
  const int n = controlId - kFirstButtonId;
  if (n < 0 || n >= buttonCount_) return false;
  // The receiver decides what becomes of the popup; it reads the descriptor
  // only during the call.
  if (target_ != kNoWindow) {
    // The message carries the button's command and a pointer into this popup's own descriptors, so
    // the receiver must copy what it wants to keep.
    SendAppMessage(target_, message_, static_cast<uintptr_t>(buttons_[n].command),
                   reinterpret_cast<intptr_t>(&buttons_[n]));
  }
  return true;
}

void CTaskbarWnd::OnChatWithCaller() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CTaskbarWnd::OnChatWithCaller");
  ZORV_TRACE_SCOPE();
  // The shared main window goes before the popup's owner, which is null for popups made by
  // CreatePopup.
  ITaskbarOwner* main = ClassWide().mainWindow != nullptr ? ClassWide().mainWindow : owner_;
  // The call is taken from the first button's descriptor, whichever control sent the command.
  if (main != nullptr) main->ChatWithCaller(buttons_[0].callId);
}

}  // namespace Zorv::Ui
