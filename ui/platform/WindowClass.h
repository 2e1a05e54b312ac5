// Window classes: how a control of a dialog resource, or one made at run
// time, becomes a widget, by the class name the resource gives.
//
// The standard classes exist from the start (names compared without regard
// to letter case):
//   "Button"              push button, default push button, check box, radio
//                         button or group box, by style (kButton...)
//   "Static"              a text, drawn left, centred or right with word
//                         breaks; '&' underlines unless kStaticNoPrefix
//   "Edit"                one line, or several with kEditMultiLine
//   "ComboBox"            a drop-down list, with an edit field by style; its
//                         first entry is selected once it has one
//   "ListBox"             a list of texts
//   "SysListView32"       a list of rows with columns (report view)
//   "msctls_progress32"   a progress bar
//   "msctls_trackbar32"   a slider
//   "ScrollBar"           a scroll bar (vertical with kRangeVertical); a
//                         move by the user tells the parent its position,
//                         or with kScrollBarAsksParent only asks (ScrollBar.h)
//   "SysTabControl32"     a row of tabs
// A control class of the program registers its own name once, before the
// first dialog that places it is made ("MyEditCtrl", "GDIIMAGECONTROL_CLASS"):
//
//   RegisterCustomWindowClass("MyEditCtrl");   // a plain, self-painted window
//   ...
//   edit.SubclassItem(1065, dialog.GetId());   // the CMyEditCtrl takes it over
//
// or with a factory that makes a widget of its own. Commands and
// notifications of the standard classes reach the parent's CWindow
// (OnCommand, OnNotify) with the codes of WindowStyle.h. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "ui/platform/Color.h"
#include "ui/platform/Window.h"

class QWidget;

namespace Zorv::Ui {

struct SControlInfo {
  std::string className;
  std::string text;
  uint32_t style = 0;
  int controlId = kIdStatic;
};

// Makes the widget of a control as a child of `parent`; the layer registers
// it, places it and applies the general styles afterwards.
using TWindowFactory = std::function<QWidget*(const SControlInfo& info, QWidget* parent)>;

// False, and the first registration kept, when the name is taken.
bool RegisterWindowClass(const std::string& className, TWindowFactory factory);
// A window that erases itself in `background`, shows `cursor`, keeps its
// text and does nothing more until a CWindow takes it over. Registering an
// existing name again answers true and changes nothing.
bool RegisterCustomWindowClass(const std::string& className, ESysColor background = ESysColor::kBtnFace,
                               ECursor cursor = ECursor::kArrow);
bool IsWindowClassRegistered(const std::string& className);

// Makes, registers and places a control (rect in the parent's client
// pixels); kNoWindow when the class is unknown.
WindowId CreateControlWindow(const SControlInfo& info, const SRect& rect, WindowId parent);

}  // namespace Zorv::Ui
