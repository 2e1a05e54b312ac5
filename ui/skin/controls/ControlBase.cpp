/*
 * Registers a control's window class on construction and stores its tool tip, which is applied at
 * once if there is a window and again when one is attached.
 */
#include "ui/skin/controls/ControlBase.h"

#include <QWidget>

#include "framework/trace/Trace.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

CControlBase::CControlBase(const std::string& windowClassName) : windowClassName_(windowClassName) {
  // A failed registration is only traced; the object is still constructed.
  if (!RegisterCustomWindowClass(windowClassName_, ESysColor::kBtnFace, ECursor::kArrow)) {
    ZORV_TRACE("CControlBase::CControlBase - window class %s not registered", windowClassName_.c_str());
  }
}

void CControlBase::SetToolTipText(const std::string& text, bool activate) {
  toolTipText_ = text;
  toolTipActive_ = activate;
  ApplyToolTip();
}

void CControlBase::PreSubclassWindow() { ApplyToolTip(); }

void CControlBase::ApplyToolTip() {
  // An empty text removes the tip from the widget, while toolTipText_ keeps the words.
  if (QWidget* widget = Widget()) widget->setToolTip(toolTipActive_ ? QString::fromStdString(toolTipText_) : QString());
}

}  // namespace Zorv::Ui
