// The base of the program's own picture and custom controls: a widget that
// carries the window class name dialog resources place it by, its control
// id, and a tool tip that can be switched on and off.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>

namespace Zorv::Ui {

class CControlBase : public QWidget {
 public:
  CControlBase(const std::string& windowClassName, QWidget* parent);

  const std::string& GetWindowClassName() const { return windowClassName_; }
  int GetControlId() const { return controlId_; }
  void SetControlId(int id) { controlId_ = id; }

  // Shows `text` as the control's tool tip while active; an inactive tip
  // keeps its text but shows nothing.
  void SetToolTipText(const std::string& text, bool activate);
  bool IsToolTipActive() const { return toolTipActive_; }

 private:
  std::string windowClassName_;
  int controlId_ = 0;
  QString toolTipText_;
  bool toolTipActive_ = false;
};

}  // namespace Zorv::Ui
