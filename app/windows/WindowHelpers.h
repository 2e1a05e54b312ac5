// The shell's helpers that dialogs share for their windows: the message box
// shown with the framework lock given up, grey hint texts of edit fields,
// saving and restoring where a window stood (app/WindowPositions.h keeps
// the numbers), moving a window onto another, keeping a window on the
// screen, a text set only when it changed, a menu item copied, the date
// choosers of the profile dialog, and opening a web address on the desktop.
//
//   RestoreWindowPosition(GetId(), "ChatWindow", true, SWindowSize{300, 200});   // before it is shown
//   ...
//   SaveWindowPosition(GetId(), "ChatWindow", true);                             // as it closes
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/TextFormats.h"
#include "app/WindowPositions.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {
class CMenu;
}

namespace Zorv::App {

// A message box over `owner` (kNoWindow: none) with the product name as
// its caption when none is given; the framework lock is given up
// completely while it shows, and taken back after. The button pressed.
int Message_Box(Ui::WindowId owner, const std::string& text, const std::string& caption, uint32_t type);

// The grey hint an empty edit field shows while it does not have the focus
// (a blank before the text, at most 255 characters). For a combo box, its
// edit field's; nothing for a combo box without one.
void SetEditCueBanner(Ui::WindowId edit, const std::string& text);
void SetComboCueBanner(Ui::WindowId combo, const std::string& text);

// The window's normal place (frame included) under `name`, with or
// without its size.
void SaveWindowPosition(Ui::WindowId window, const std::string& name, bool withSize);
// Puts the window where it was saved (hidden, to be shown by its caller),
// its size raised to `minimum`, then onto the screen; false, the window
// untouched, when nothing was saved under `name`.
bool RestoreWindowPosition(Ui::WindowId window, const std::string& name, bool withSize,
                           std::optional<SWindowSize> minimum = std::nullopt);
// Moves the window (not its size) to the other's top-left corner, then
// onto the screen.
void MoveWindowToWindow(Ui::WindowId window, Ui::WindowId reference);
// Moves a top-level window as little as needed to lie on the screen it is
// most on (the screen's free area, without panels).
void KeepOnScreen(Ui::WindowId window);

void SetWindowTextIfChanged(Ui::WindowId window, const std::string& text);
// Appends the source menu's item of that command (searched through its
// sub-menus) to the target; nothing when the source has none.
void CopyMenuItem(Ui::CMenu& target, const Ui::CMenu& source, int commandId);

// The profile dialog's day, month and year combo boxes, filled for `date`
// (DateChoices of TextFormats.h) with 13 entries showing when open.
void FillDateCombos(Ui::WindowId day, Ui::WindowId month, Ui::WindowId year, const SDate& date);
SDate GetDateFromCombos(Ui::WindowId day, Ui::WindowId month, Ui::WindowId year);

// Opens an http, https, mailto or callto address with the desktop's
// program for it; false for any other address or when none opens it.
bool OpenUrl(const std::string& url);

}  // namespace Zorv::App
