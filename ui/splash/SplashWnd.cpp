/*
 * Shows a small frameless start-up window and keeps its heading and progress lines. Texts go
 * through Deliver: with a window they travel as a kTextMessage and OnMessage applies them on the
 * GUI thread; without one Apply stores them at once, so both paths end in the same mutex-guarded
 * members. Painting works on copies of these. Closing takes two steps: a timer is started, and its
 * expiry lifts closeBlocked_ and destroys the window. The object outlives its window and keeps the
 * texts.
 */
#include "ui/splash/SplashWnd.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"
#include "platform/Desktop.h"
#include "platform/Event.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Color.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private {

namespace {

// One message number serves three requests, told apart by wParam: kCloseTimer starts the closing
// timer, a value above 100 enables the button whose id is wParam - 100, and 0 brings a text whose
// EText kind is in lParam. A further request must keep clear of these values.
constexpr uint32_t kTextMessage = Ui::kUserMessage + 1;

struct SButton {
  int id;
  const char* text;
  Ui::SRect rect;
  uint32_t style;
};
constexpr SButton kButtons[] = {
    {CSplashWnd::kShowLogFile, "Show Logfile", {10, 50, 110, 74}, Ui::kStyleDisabled},
    {CSplashWnd::kShowTraceFile, "Show Tracefile", {115, 50, 215, 74}, Ui::kStyleDisabled},
    {CSplashWnd::kCancel, "Cancel", {220, 50, 320, 74}, Ui::kStyleDisabled | Ui::kStyleHidden},
};

// The desktop's message font; Arial 12 pixels high where it has none.
Ui::SFontAttributes MessageFont() {
  Ui::SFontAttributes font = Ui::FontAttributesOf(Ui::StockFont(Ui::EStockFont::kDefaultGui));
  if (font.height == 0) {
    font = Ui::SFontAttributes{};
    font.face = "Arial";
    font.height = -12;
  }
  return font;
}

// False as well when there is no application object, so callers need no separate test for that.
bool OnGuiThread() {
  return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void EnableItem(Ui::WindowId button) {
  if (QWidget* widget = Ui::WidgetOf(button)) widget->setEnabled(true);
}

}  // namespace

// Made at the first call and kept until the process ends, so texts can be given to it before Open.
CSplashWnd& GetSplashWnd() {
  static CSplashWnd window;
  return window;
}

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() {
  delete headingFont_;
  delete lineFont_;
}

void CSplashWnd::Open() {
  if (QCoreApplication::instance() == nullptr) return;  // no user interface to show it on
  // On the GUI thread the window is made directly. Queuing the work and then waiting would block
  // the one thread that can run it, until the wait timed out.
  if (OnGuiThread()) {
    Create();
    return;
  }
  Platform::CEvent ready;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, &ready] {
        Create();
        ready.Set();
      },
      Qt::QueuedConnection);
  if (!ready.Wait(kOpenWaitMs)) ZORV_TRACE("%s", "CSplashWnd::Open - the user interface did not make the window");
}

bool CSplashWnd::Create(Ui::WindowId parent) {
  if (HasWindow()) {
    // Brings it forward.
    TopWidget()->showMinimized();
    TopWidget()->showNormal();
    return true;
  }
  // Set before the window exists, so that there is no moment at which a user's close would be
  // accepted. OnTimer clears it.
  closeBlocked_ = true;
  if (!CreatePopup(Ui::SRect{}, Ui::kPopupFrameless | Ui::kPopupToolWindow | Ui::kPopupTopMost, parent)) return false;
  SetText(GetHeading());
  const Ui::SFontAttributes line = MessageFont();
  Ui::SFontAttributes heading = line;
  // The sign of the height is kept, so the fallback of -12 gives a heading of -24.
  heading.height *= 2;
  // A window made after an earlier one was destroyed still finds that one's fonts here; on the
  // first run both pointers are null and the deletes do nothing.
  delete lineFont_;
  delete headingFont_;
  lineFont_ = new QFont(Ui::ToQFont(line));
  headingFont_ = new QFont(Ui::ToQFont(heading));
  for (const SButton& button : kButtons) {
    Ui::CWindow control;
    if (control.CreateControl("Button", button.text, button.style, button.rect, GetId(), button.id)) {
      control.SetFont(*lineFont_);
      // The local wrapper lets go of the control here; later code finds the button by its id
      // through GetItem.
      control.Detach();
    }
  }
  Ui::SRect screen{0, 0, kWidth, kHeight};
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect area = primary->availableGeometry();
    // Centred in the area the desktop leaves free: with 1920 x 1040 at 0,0 the window goes to left
    // 760 and top 370. Without a primary screen it stays at 0,0.
    screen.left = area.left() + (area.width() - kWidth) / 2;
    screen.top = area.top() + (area.height() - kHeight) / 2;
  }
  MoveWindow({screen.left, screen.top, screen.left + kWidth, screen.top + kHeight});
  Show(true);
  return true;
}

bool CSplashWnd::IsOpen() const { return HasWindow() && Ui::IsWindow(GetId()); }

void CSplashWnd::StartCloseTimer() {
  if (!HasWindow()) return;
  if (!OnGuiThread()) {
    Ui::PostAppMessage(GetId(), kTextMessage, kCloseTimer);  // the timer is the GUI thread's
    return;
  }
  SetTimer(kCloseTimer, kCloseDelayMs);
}

void CSplashWnd::SetHeading(const std::string& text) { Deliver(kSetHeading, text); }
void CSplashWnd::AddLine(const std::string& text) { Deliver(kAddLine, text); }
void CSplashWnd::AppendToLastLine(const std::string& text) { Deliver(kAppendLine, text); }

void CSplashWnd::EnableFileButtons() {
  if (!HasWindow()) return;
  for (const int id : {kShowLogFile, kShowTraceFile}) {
    const Ui::WindowId button = GetItem(id);
    if (OnGuiThread()) {
      EnableItem(button);
    } else {
      // The id is shifted by 100 to mark the request as a button's: 1000 travels as 1100, and
      // OnMessage takes the 100 off again.
      Ui::PostAppMessage(GetId(), kTextMessage, 100 + static_cast<uintptr_t>(id));
    }
  }
}

void CSplashWnd::Deliver(EText what, const std::string& text) {
  const Ui::WindowId id = GetId();
  if (id != Ui::kNoWindow && Ui::IsWindow(id)) {
    // The window's thread applies it; a caller on another thread does not wait.
    Ui::SendNotifyAppMessage(id, kTextMessage, 0, what, Ui::MakePayload(text));
    return;
  }
  // Not open yet: kept, and shown when it opens; a line to append to that
  // is not there yet becomes a line of its own.
  Apply(what == kAppendLine ? kAddLine : what, text);
}

void CSplashWnd::Apply(EText what, const std::string& text) {
  // The mutex is not recursive: Apply must not call GetHeading or GetLines while it holds it.
  // OnMessage reads the heading only after Apply has returned.
  std::lock_guard lock(mutex_);
  switch (what) {
    case kSetHeading: heading_ = text; break;
    case kAddLine: lines_.push_back(text); break;
    case kAppendLine:
      if (lines_.empty()) {
        lines_.push_back(text);
      } else {
        lines_.back() += text;
      }
      break;
  }
}

std::string CSplashWnd::GetHeading() const {
  std::lock_guard lock(mutex_);
  return heading_;
}

std::vector<std::string> CSplashWnd::GetLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Walks the lines as OnPaint does, so a change to the layout has to be made in both. With a client
// height of 300 the newest line is at 270 and the steps of 14 end at 88, which makes 14 lines.
std::vector<std::string> CSplashWnd::VisibleLines() const {
  const std::vector<std::string> lines = GetLines();
  std::vector<std::string> visible;
  const int bottom = HasWindow() ? GetClientRect().bottom : kHeight;
  int y = bottom - kLowestLineFromBottom;
  for (auto line = lines.rbegin(); line != lines.rend() && y >= kTopOfLines; ++line, y -= kLineStep) {
    // The walk runs from newest to oldest; inserting at the front turns the result back to oldest
    // first.
    visible.insert(visible.begin(), *line);
  }
  return visible;
}

intptr_t CSplashWnd::OnMessage(Ui::SAppMessage& message) {
  if (message.message != kTextMessage) return 0;
  if (message.wParam == kCloseTimer) {
    SetTimer(kCloseTimer, kCloseDelayMs);
    return 1;
  }
  if (message.wParam > 100) {
    EnableItem(GetItem(static_cast<int>(message.wParam - 100)));
    return 1;
  }
  // What is left must be a text. Without a string payload nothing is changed and the message
  // counts as not handled.
  const std::string* text = message.Payload<std::string>();
  if (text == nullptr) return 0;
  Apply(static_cast<EText>(message.lParam), *text);
  if (message.lParam == kSetHeading) SetText(GetHeading());
  Invalidate();
  return 1;
}

bool CSplashWnd::OnPaint(Ui::CPainter& dc) {
  const Ui::SRect client = GetClientRect();
  dc.FillSolidRect(client, Ui::GetSysColor(Ui::ESysColor::kBtnFace));
  dc.Draw3dRect(client, Ui::GetSysColor(Ui::ESysColor::kBtnHighlight), Ui::GetSysColor(Ui::ESysColor::kBtnShadow));
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  dc.SetTextColor(Ui::GetSysColor(Ui::ESysColor::kBtnText));
  if (headingFont_) dc.SelectFont(*headingFont_);
  dc.DrawText(GetHeading(), Ui::SRect{10, 10, client.right - 10, 50}, Ui::kDtSingleLine | Ui::kDtNoPrefix);
  if (lineFont_) dc.SelectFont(*lineFont_);
  // A copy, so the mutex is not held while drawing and other threads can go on adding lines.
  const std::vector<std::string> lines = GetLines();
  int y = client.bottom - kLowestLineFromBottom;
  for (auto line = lines.rbegin(); line != lines.rend() && y >= kTopOfLines; ++line, y -= kLineStep) {
    dc.DrawText(*line, Ui::SRect{10, y, client.right - 10, y + kLineStep}, Ui::kDtSingleLine | Ui::kDtNoPrefix);
  }
  return true;
}

bool CSplashWnd::OnMouse(const Ui::SMouseEvent& event) {
  // Dragged by any point.
  if (event.kind == Ui::EMouseEvent::kDown && event.button == Ui::EMouseButton::kLeft) {
    BeginSystemMove();
    return true;
  }
  return false;
}

void CSplashWnd::OnTimer(uint32_t timerId) {
  if (timerId != kCloseTimer) return;
  // Stopped first, which makes the timer fire once only. The flag is then lowered before the
  // window is destroyed, so a close request from here on is no longer refused.
  KillTimer(kCloseTimer);
  closeBlocked_ = false;
  DestroyWindow();
}

// True refuses the close, false lets it go on.
bool CSplashWnd::OnClose() { return closeBlocked_; }

bool CSplashWnd::OnCommand(int controlId, int, Ui::WindowId) {
  switch (controlId) {
    case kShowLogFile: OpenFile(false); return true;
    case kShowTraceFile: OpenFile(true); return true;
    default: return false;  // Cancel is never shown
  }
}

void CSplashWnd::OpenFile(bool trace) {
  std::string path;
  {
    // Held only while the path is read; the desktop is asked to open the file after the lock is
    // released, so that other threads need not wait for it.
    CFrameworkLock lock;
    LogTrace::CLogTraceFacade& outputs = LogTrace::CLogTraceFacade::GetInstance();
    path = trace ? outputs.GetTrace().GetFilePath() : outputs.GetLog().GetFilePath();
  }
  if (!path.empty()) Platform::OpenWithDesktop(path);
}

}  // namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private
