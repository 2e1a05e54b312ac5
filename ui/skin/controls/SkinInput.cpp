/*
 * Gives an input control the skin's font, colours and frame, and blocks input while it is
 * read-only. The setters store a value and call Apply, which rebuilds palette, frame and event
 * filter from the stored state and the window's current style, so it can run at any time and does
 * nothing without a widget. The filter exists only while the control is read-only, and removing it
 * makes the control editable again.
 */
#include "ui/skin/controls/SkinInput.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinFont.h"

namespace Zorv::Ui {

// Swallows what would change a read-only control's text.
class CSkinInputStyle::CReadOnlyFilter final : public QObject {
 public:
  // Null is allowed because a combo box without a text field has no line edit to watch.
  void Watch(QObject* object) {
    if (object == nullptr) return;
    object->installEventFilter(this);
    watched_.emplace_back(object);
  }
  // A watched part may be destroyed before the filter; its QPointer is then null and is skipped.
  ~CReadOnlyFilter() override {
    for (const QPointer<QObject>& object : watched_) {
      if (object != nullptr) object->removeEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The focus still moves on: a dialog's keys are not the control's.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
      }
      case QEvent::InputMethod:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        // The left button passes, as do double clicks with it.
        return button == Qt::RightButton || button == Qt::MiddleButton;
      }
      default:
        return false;
    }
  }

 private:
  std::vector<QPointer<QObject>> watched_;
};

CSkinInputStyle::CSkinInputStyle(CWindow& window)
    : window_(window), bkColor_(GetSysColor(ESysColor::kWindow)), textColor_(GetSysColor(ESysColor::kWindowText)) {}

CSkinInputStyle::~CSkinInputStyle() = default;

void CSkinInputStyle::Take() {
  QWidget* widget = window_.Widget();
  if (widget == nullptr) return;
  font_ = widget->font();
  widget->setFont(font_);
  Apply();
}

bool CSkinInputStyle::SetSkinFont(const std::string& face, int height) {
  QWidget* widget = window_.Widget();
  if (widget == nullptr) return false;
  // Built from the font of the call before, so successive calls add up. Without a widget font_
  // stays as it was.
  font_ = SkinFont(font_, face, height);
  widget->setFont(font_);
  Apply();  // the skin has set the border by now
  return true;
}

void CSkinInputStyle::SetBkColor(ColorRef color) {
  bkColor_ = color;
  Apply();
}

void CSkinInputStyle::SetTextColor(ColorRef color) {
  textColor_ = color;
  Apply();
}

void CSkinInputStyle::SetEditable(bool editable) {
  // The same value again leaves palette and filter untouched.
  if (editable == editable_) return;
  editable_ = editable;
  Apply();
}

ColorRef CSkinInputStyle::ShownBkColor() const { return editable_ ? bkColor_ : GetSysColor(ESysColor::kBtnFace); }
ColorRef CSkinInputStyle::ShownTextColor() const {
  return editable_ ? textColor_ : GetSysColor(ESysColor::kGrayText);
}

void CSkinInputStyle::Apply() {
  QWidget* widget = window_.Widget();
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  const QColor back = ToQColor(ShownBkColor());
  const QColor text = ToQColor(ShownTextColor());
  // The Disabled group is left out, so a disabled control keeps Qt's own greyed colours.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Base, back);
    // Some Qt styles paint a combo box that cannot be typed in with the button roles, so these
    // follow the skin too.
    palette.setColor(group, QPalette::Button, back);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
  }
  widget->setPalette(palette);
  if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->view() != nullptr) {
    // The drop-down list is a widget of its own and needs the palette set separately.
    combo->view()->setPalette(palette);
  }
  ApplyFrame(widget);
  ApplyFilter(widget);
  widget->update();
}

// The skin's border (the client edge the dialog sets before the setters
// run) is the only frame the control shows.
void CSkinInputStyle::ApplyFrame(QWidget* widget) {
  // Either style bit is enough. It is read anew at each Apply, so a later style change shows only
  // after the next setter that calls Apply.
  const bool framed = window_.GetStyle() & (kStyleBorder | kStyleClientEdge);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setFrame(framed);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    text->setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setFrame(framed);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
    spin->setFrame(framed);
  }
}

void CSkinInputStyle::ApplyFilter(QWidget* widget) {
  if (editable_) {
    // The filter's destructor takes it off every part it watched.
    filter_.reset();
    return;
  }
  // Apply also runs for each change of colour or font; the filter already in place is kept then.
  if (filter_ != nullptr) return;
  filter_ = std::make_unique<CReadOnlyFilter>();
  filter_->Watch(widget);
  // The parts that take the mouse and keys themselves.
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) filter_->Watch(text->viewport());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) filter_->Watch(combo->lineEdit());
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
    // QAbstractSpinBox's own access to its line edit is protected, so it is looked up among the
    // children.
    for (QLineEdit* line : spin->findChildren<QLineEdit*>()) filter_->Watch(line);
  }
}

}  // namespace Zorv::Ui
