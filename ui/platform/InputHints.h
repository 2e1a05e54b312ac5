// What the panes ask of input controls and the keyboard beyond their
// messages: the grey hint a text field shows while it is empty (the logon
// pane's "Username" and "Password"), a control's tooltip, and which
// modifier keys are held at the moment (a Cancel clicked with Shift held
// only closes the pane).
//
//   SetCueBanner(GetItem(1747), "Password");
//   SetToolTip(GetItem(1600), "Logon to Plovik");     // empty: none
//   if (GetKeyModifiers() & kModShift) ...
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

// An edit field, or the edit part of a combo box; false for other windows.
bool SetCueBanner(WindowId window, const std::string& text);
std::string GetCueBanner(WindowId window);
bool SetToolTip(WindowId window, const std::string& text);
std::string GetToolTip(WindowId window);
// kModShift, kModControl and kModAlt (Window.h) of the keys held now.
uint32_t GetKeyModifiers();

}  // namespace Zorv::Ui
