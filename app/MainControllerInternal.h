// What the controller's source files share (MainController.h): the modal
// helper and a few texts. Not for other code.
#pragma once

#include <optional>
#include <string>

#include "app/MainController.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

template <class F>
auto CMainController::Modal(F&& show) {
  std::optional<decltype(show())> answer;
  if (Exiting()) return answer;  // nobody is asked any more
  {
    Ng::CFrameworkUnlock unlock;
    answer = show();
  }
  // The exit may have run inside the dialog's loop, the engine's shut-down
  // with it: nothing after the question may reach the engine now.
  if (Exiting()) {
    ZORV_TRACE("CCalvanetDlg - the exit began while a question was open: what followed it is dropped");
    answer.reset();
  }
  return answer;
}

namespace _Private {

// The product's name as the user reads it.
std::string ProductName();
// "You have one missed call." or "You have %d missed calls.".
std::string MissedCallsText(uint32_t count);
// The queued message's text with every "<br>" (any letter case) made a line break.
std::string WithLineBreaks(std::string text);

}  // namespace _Private
}  // namespace Zorv::App
