// What the controller's source files share (MainController.h): the modal
// helper and a few texts. Not for other code.
#pragma once

#include <string>

#include "app/MainController.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::App {

template <class F>
auto CMainController::Modal(F&& show) {
  Ng::CFrameworkUnlock unlock;
  return show();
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
