// What the panes ask of input controls beyond their messages: the grey
// hint a text field shows while it is empty (the logon pane's "Username"
// and "Password"), a control's tooltip, and which window has the keyboard
// focus (the keyboard's modifier state is in Keyboard.h).
//
//   SetCueBanner(GetItem(1747), "Password");
//   SetToolTip(GetItem(1600), "Logon to Plovik");     // empty: none
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

// An edit field, or the edit part of a combo box; false for other windows.
bool SetCueBanner(WindowId window, const std::string& text);
std::string GetCueBanner(WindowId window);
bool SetToolTip(WindowId window, const std::string& text);
std::string GetToolTip(WindowId window);
// The window with the keyboard focus (a control made of several widgets,
// such as a combo box with its edit part, answers as itself); kNoWindow
// when none of ours has it.
WindowId GetFocusWindow();

}  // namespace Zorv::Ui
