// The application as a whole: its look, the desktop's measures, and the
// message box.
//
// ConfigureApplication sets what every window of the program assumes: the
// Fusion style with its standard palette. The program calls it once after
// making its QApplication; the tests' application does too (TestSupport.h).
//
//   if (ShowMessageBox(GetId(), text, caption, kMbYesNoCancel | kMbIconQuestion) == kIdYes) Save();
//
// A message box answers kIdOk, kIdCancel, kIdYes or kIdNo (WindowStyle.h).
// Tests and headless runs answer it through SetMessageBoxHandler instead of
// a window. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

void ConfigureApplication();

enum class ESystemMetric {
  kCxFrame,    // a sizing frame's width
  kCyFrame,    // a sizing frame's height
  kCxVScroll,  // a vertical scroll bar's width
  kCyHScroll,  // a horizontal scroll bar's height
  kCxHScroll,  // the arrow of a horizontal scroll bar
  kCxSmallIcon,
  kCySmallIcon,
  kCxIcon,
  kCyIcon,
  kCxScreen,
  kCyScreen,
};
int GetSystemMetric(ESystemMetric metric);
// Where the mouse pointer is, in screen coordinates.
SPoint GetCursorPos();
// The desktop's wheel setting: lines scrolled per notch (-1: a page), 3
// when it cannot be read.
int GetWheelScrollLines();
// How long typed letters count as one search in a list, in milliseconds:
// 250 × (the keyboard delay setting + 1), the setting 1 when unknown.
uint32_t GetTypeAheadTimeout();

// Buttons, icon and default button of a message box, to combine.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefaultButton2 = 0x100;

struct SMessageBoxRequest {
  WindowId owner = kNoWindow;
  std::string text;
  std::string caption;
  uint32_t type = 0;
  // Buttons of the caller's labels instead of the type's (the answer is 1
  // for the first, 2 for the second, ...; kIdCancel when closed otherwise).
  std::vector<std::string> buttons;
  // A check box under the text; its state when the box closed.
  std::string checkText;
  bool checked = false;
};

// Shows the message modally over its owner and answers the button pressed
// (kIdCancel when the box was closed otherwise; kIdOk for a box with only OK).
int ShowMessageBox(WindowId owner, const std::string& text, const std::string& caption, uint32_t type);
// The same with the request's buttons and check box (`checked` is set).
int ShowMessageBox(SMessageBoxRequest& request);
// Answers message boxes instead of showing them; an empty handler shows them again.
void SetMessageBoxHandler(std::function<int(const SMessageBoxRequest&)> handler);

}  // namespace Zorv::Ui
