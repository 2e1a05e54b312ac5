/*
 * Drives the pane that shows how far a logon has got. Show takes the logon pane's place and
 * registers the window for the engine's connection states. OnConnectionState then turns each new
 * state into a text, keeping the one before it, and a timer adds moving dots. HtmlText builds the
 * markup from the texts, the dots and the last state. Reaching LOGGED_ON ends the registration and
 * hides the page, while Cancel logs off and shows the logon pane again.
 */
#include "ui/views/model/LogonProgressModel.h"

#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/views/model/LogonPaneModel.h"

namespace Zorv::Views {

using Ng::CFrameworkLock;

// Works in one pass over the input, so the ampersands it writes are not escaped again: "<b>"
// becomes "&lt;b&gt;".
std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

CLogonProgressModel::CLogonProgressModel(ILogonProgressWindow& window, Engine::CKernel& kernel)
    : window_(window), kernel_(kernel) {}

CLogonProgressModel::~CLogonProgressModel() {
  if (registered_) kernel_.RegisterNotifyWindow(false, windowId_, kStateMessage);
}

void CLogonProgressModel::Show(const std::string& text) {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgStarting::Show");
  if (logon_ != nullptr) logon_->HideIfVisible();
  // A page already up keeps its text, dots and registration, but the logon pane has been hidden by
  // then.
  if (window_.IsPageVisible()) return;
  SetText(text);
  if (!current_.empty()) StartDots();
  if (!registered_ && windowId_ != Engine::kNoWindow) {
    kernel_.RegisterNotifyWindow(true, windowId_, kStateMessage);
    registered_ = true;
  }
  window_.ShowPage();
}

void CLogonProgressModel::HideIfVisible() {
  if (window_.IsPageVisible()) window_.HidePage();
}

void CLogonProgressModel::OnConnectionState(int32_t state) {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgStarting::OnConnectionState - %d", state);
  // A repeated state neither redraws nor shifts the current text into previous_.
  if (state == lastState_) return;
  switch (state) {
    case Engine::NULL_STATE:
      SetText(LoadTranslatedString(993, "Logged off"));
      // A return from the internet check goes on to another attempt.
      if (lastState_ != Engine::CHECKING_INTERNET) StopDots();
      break;
    case Engine::CHECKING_INTERNET:
      SetText(LoadTranslatedString(988, "Checking internet availability"));
      StartDots();
      break;
    case Engine::CONNECTING:
      SetText(LoadTranslatedString(989, "Connecting"));
      StartDots();
      break;
    case Engine::LOGGING_ON:
      SetText(LoadTranslatedString(990, "Logging on"));
      StartDots();
      break;
    case Engine::LOGGED_ON:
      SetText(LoadTranslatedString(991, "Logged on"));
      StopDots();
      // Clearing the flag lets a later Show register again and keeps the destructor from
      // unregistering twice.
      if (registered_) {
        kernel_.RegisterNotifyWindow(false, windowId_, kStateMessage);
        registered_ = false;
      }
      window_.HidePage();
      break;
    case Engine::LOGGING_OFF:
      SetText(LoadTranslatedString(992, "Logging off"));
      StartDots();
      break;
    default:
      break;
  }
  // Set after the switch because the NULL_STATE case needs the state being left, and before Redraw
  // because HtmlText reads it. States without a text count too: NULL_STATE after a VTP step stops
  // the dots.
  lastState_ = state;
  window_.Redraw();
}

void CLogonProgressModel::OnTimer(uint32_t id) {
  if (id != kDotsTimer) return;
  // The length is tested before adding, so the dots run through one, two and three, then empty.
  if (dots_.size() > kMaxDotsLength) {
    dots_.clear();
  } else {
    dots_ += kDot;
  }
  window_.Redraw();
}

void CLogonProgressModel::OnCancel() {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgStarting::OnCancel");
  kernel_.Logoff(CLogonPaneModel::kLogonAbortedReason, "Logon aborted");
  StopDots();
  if (logon_ != nullptr) logon_->Show("", "");
}

std::string CLogonProgressModel::HtmlText() const {
  const std::string product = HtmlEscape(Engine::GetProductName());
  // The older text gets a second line only in the remaining states, such as CHECKING_INTERNET
  // after "Starting".
  const bool oneLine = lastState_ == Engine::CONNECTING || lastState_ == Engine::LOGGING_ON ||
                       lastState_ == Engine::LOGGED_ON || lastState_ == Engine::LOGGING_OFF || previous_.empty();
  if (oneLine) {
    return Platform::Format("<B>%s</B><BR><FONT SIZE=14>%s%s</FONT>", product.c_str(), HtmlEscape(current_).c_str(),
                            dots_.c_str());
  }
  return Platform::Format("<B>%s</B><BR><FONT SIZE=14>%s<BR>%s%s</FONT>", product.c_str(),
                          HtmlEscape(current_).c_str(), HtmlEscape(previous_).c_str(), dots_.c_str());
}

void CLogonProgressModel::StartDots() {
  dots_.clear();
  window_.SetTimer(kDotsTimer, kDotsMs);
}

void CLogonProgressModel::StopDots() {
  dots_.clear();
  window_.KillTimer(kDotsTimer);
  window_.Redraw();
}

void CLogonProgressModel::SetText(const std::string& text) {
  previous_ = current_;
  current_ = text;
}

}  // namespace Zorv::Views
