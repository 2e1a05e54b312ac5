// The base of the program's own self-painted controls: it registers the
// control's window class once, so that dialog resources can place the
// control by that name, and carries a tool tip that can be switched on and
// off. The owner then takes the placed control over:
//
//   CGdiImageCtrl picture_;                    // registers "GDIIMAGECONTROL_CLASS"
//   ...
//   picture_.SubclassItem(1187, GetId());      // in OnInitDialog
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CControlBase : public CWindow {
 public:
  explicit CControlBase(const std::string& windowClassName);

  const std::string& GetWindowClassName() const { return windowClassName_; }

  // Shows `text` as the tool tip while active; an inactive tip shows
  // nothing. Kept until the control has its window.
  void SetToolTipText(const std::string& text, bool activate);
  bool IsToolTipActive() const { return toolTipActive_; }

 protected:
  void PreSubclassWindow() override;

 private:
  void ApplyToolTip();

  std::string windowClassName_;
  std::string toolTipText_;
  bool toolTipActive_ = false;
};

}  // namespace Zorv::Ui
