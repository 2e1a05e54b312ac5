#include "ui/skin/controls/ControlBase.h"

namespace Zorv::Ui {

CControlBase::CControlBase(const std::string& windowClassName, QWidget* parent)
    : QWidget(parent), windowClassName_(windowClassName) {}

void CControlBase::SetToolTipText(const std::string& text, bool activate) {
  toolTipText_ = QString::fromStdString(text);
  toolTipActive_ = activate;
  setToolTip(activate ? toolTipText_ : QString());
}

}  // namespace Zorv::Ui
