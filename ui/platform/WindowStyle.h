// Window styles: what a dialog resource says about a control or a dialog
// beyond its class, text and rectangle, one bit per keyword of the resource
// files (Resources.h lists the keywords).
//
// Bits 0 to 7 mean the same for every window; from bit 8 on their meaning
// depends on the window's class (a button's kButtonDefault is a static's
// kStaticCenter). A window keeps its style; code may read and change it
// (CWindow::GetStyle, ModifyStyle), and the standard controls read the bits
// that still matter after creation (a static's kStaticNotify) when they act.
#pragma once

#include <cstdint>

namespace Zorv::Ui {

enum EWindowStyle : uint32_t {
  kStyleHidden = 1u << 0,
  kStyleDisabled = 1u << 1,
  kStyleTabStop = 1u << 2,
  kStyleGroup = 1u << 3,  // starts a group (of radio buttons, for the arrow keys)
  kStyleBorder = 1u << 4,
  kStyleVScroll = 1u << 5,
  kStyleHScroll = 1u << 6,
  kStyleClientEdge = 1u << 7,  // a sunken edge
};

// "Button"
enum EButtonStyle : uint32_t {
  kButtonDefault = 1u << 8,   // the dialog's default push button
  kButtonCheckBox = 1u << 9,  // a check box that toggles when clicked
  kButtonRadio = 1u << 10,    // a radio button that checks itself and clears its group
  kButtonGroupBox = 1u << 11,
  kButtonFlat = 1u << 12,
  kButtonMultiLine = 1u << 13,
};

// "Static"
enum EStaticStyle : uint32_t {
  kStaticCenter = 1u << 8,
  kStaticRight = 1u << 9,
  kStaticNoPrefix = 1u << 10,
  kStaticNotify = 1u << 11,       // clicks reach the parent as commands
  kStaticCenterImage = 1u << 12,  // one line, centred vertically
  kStaticSunken = 1u << 13,
};

// "Edit"
enum EEditStyle : uint32_t {
  kEditMultiLine = 1u << 8,
  kEditReadOnly = 1u << 9,
  kEditPassword = 1u << 10,
  kEditNumber = 1u << 11,
  kEditAutoHScroll = 1u << 12,
  kEditAutoVScroll = 1u << 13,
  kEditWantReturn = 1u << 14,  // Enter makes a new line instead of pressing the default button
  kEditCenter = 1u << 15,
  kEditRight = 1u << 16,
};

// "ComboBox" (a drop-down list unless kComboDropDown gives it an edit field)
enum EComboStyle : uint32_t {
  kComboDropDown = 1u << 8,
  kComboDropDownList = 1u << 9,
  kComboSort = 1u << 10,
};

// "ListBox"
enum EListBoxStyle : uint32_t {
  kListBoxSort = 1u << 8,
  kListBoxNotify = 1u << 9,
  kListBoxMultiSelect = 1u << 10,
};

// "SysListView32"
enum EListViewStyle : uint32_t {
  kListViewReport = 1u << 8,
  kListViewSingleSelect = 1u << 9,
  kListViewShowSelectionAlways = 1u << 10,
  kListViewSortAscending = 1u << 11,
  kListViewNoColumnHeader = 1u << 12,
};

// "msctls_trackbar32" and "msctls_progress32"
enum ERangeStyle : uint32_t {
  kRangeVertical = 1u << 8,
  kRangeSmooth = 1u << 9,
};

// "ScrollBar" (with kRangeVertical for a vertical one): moves where the user
// drags it and tells the parent the position, unless it only asks.
enum EScrollBarStyle : uint32_t {
  kScrollBarAsksParent = 1u << 10,  // each click, drag or key a request (ScrollBar.h)
};

// Dialogs.
enum EDialogStyle : uint32_t {
  kDialogChild = 1u << 8,  // a pane or page inside another window, no frame
  kDialogCaption = 1u << 9,
  kDialogSysMenu = 1u << 10,
  kDialogModalFrame = 1u << 11,
  kDialogThickFrame = 1u << 12,  // resizable
  kDialogMinimizeBox = 1u << 13,
  kDialogMaximizeBox = 1u << 14,
  kDialogCenter = 1u << 15,
  kDialogToolWindow = 1u << 16,
  kDialogVisible = 1u << 17,  // shown as soon as it is made
};

// Notification codes that controls send their parent with a command
// (CWindow::OnCommand), numbered as the program's handlers name them.
inline constexpr int kNotifyClicked = 0;  // button, static with kStaticNotify
inline constexpr int kNotifyStaticDoubleClick = 1;
inline constexpr int kNotifyButtonDoubleClick = 5;
inline constexpr int kNotifySelChange = 1;        // combo box, list box
inline constexpr int kNotifyListDoubleClick = 2;  // combo box, list box
inline constexpr int kNotifyComboSetFocus = 3;
inline constexpr int kNotifyComboKillFocus = 4;
inline constexpr int kNotifyComboEditChange = 5;
inline constexpr int kNotifyComboDropDown = 7;
inline constexpr int kNotifyComboCloseUp = 8;
inline constexpr int kNotifyEditSetFocus = 0x100;
inline constexpr int kNotifyEditKillFocus = 0x200;
inline constexpr int kNotifyEditChange = 0x300;
// Richer notifications of list views and tab controls (CWindow::OnNotify).
inline constexpr int kNotifyItemClick = -2;
inline constexpr int kNotifyItemDoubleClick = -3;
inline constexpr int kNotifyItemChanged = -101;       // selection moved in a list view
inline constexpr int kNotifyHeaderClick = -302;       // a list view's column header
inline constexpr int kNotifyTabSelChange = -551;      // a tab control's selected tab
inline constexpr int kNotifyPositionChanged = -1001;  // a slider's position, by the user
inline constexpr int kNotifyScroll = -1101;           // a scroll bar's request (ScrollBar.h)

// The ids of the standard dialog buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
// A control without an id of its own.
inline constexpr int kIdStatic = -1;

}  // namespace Zorv::Ui
