/*
 * Builds dialogs from resource templates, runs them modally or modeless, and moves values between
 * controls and variables. Create and DoModal both go through Build, which makes the client widget,
 * registers and attaches it, adds the controls and menu, and then calls OnInitDialog. A top-level
 * dialog has a QDialog frame around its client, while a child dialog is just the client. Clicks,
 * Enter, Escape and closing meet in OnCommand, from where OK runs UpdateData before EndDialog.
 * CDataExchange carries the direction of the transfer, so one DoDataExchange serves both loading
 * and saving.
 */
#include "ui/platform/DialogWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <cstdlib>

#include "framework/trace/Trace.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/WindowClass.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {
namespace {

constexpr const char* kDialogClassName = "Dialog";

Qt::WindowFlags FrameFlags(uint32_t style) {
  Qt::WindowFlags flags = (style & kDialogToolWindow) ? Qt::Tool : Qt::Dialog;
  // Turns off Qt's default title bar hints, so the frame gets just the parts that the style bits
  // below ask for.
  flags |= Qt::CustomizeWindowHint;
  if (style & kDialogCaption) {
    flags |= Qt::WindowTitleHint;
  } else {
    flags |= Qt::FramelessWindowHint;
  }
  if (style & kDialogSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & kDialogMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (style & kDialogMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// Keeps a top-level dialog's menu bar above its client area. It knows the
// dialog by id: a frame may outlive its dialog object by a moment.
class CFrameLayout final : public QObject {
 public:
  // The frame is the parent, so the filter is deleted together with it.
  CFrameLayout(QWidget* frame, WindowId dialog) : QObject(frame), dialog_(dialog) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Resize) return false;
    if (auto* dialog = dynamic_cast<CDialogWindow*>(CWindow::FromId(dialog_)); dialog != nullptr) {
      dialog->PlaceFrameParts();
    }
    // The event is watched, not consumed; the frame must still handle its own resize.
    return false;
  }

 private:
  WindowId dialog_;
};

QAbstractButton* ButtonOf(const CDialogWindow& dialog, int controlId) {
  return qobject_cast<QAbstractButton*>(dialog.ItemWidget(controlId));
}

}  // namespace

// ---------------------------------------------------------------------------
// CDataExchange

void CDataExchange::Text(int controlId, std::string& value) {
  if (saving_) {
    value = dialog_.GetItemText(controlId);
  } else {
    dialog_.SetItemText(controlId, value);
  }
}

void CDataExchange::Number(int controlId, int& value) {
  if (!saving_) {
    dialog_.SetItemText(controlId, std::to_string(value));
    return;
  }
  const std::string text = dialog_.GetItemText(controlId);
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12abc" stops at the a and is refused, as is an empty field.
  // Where long has 64 bits, 3000000000 parses but fails the range check. On failure the variable
  // keeps its old value.
  const bool whole = !text.empty() && end != nullptr && *end == '\0' && parsed >= INT32_MIN && parsed <= INT32_MAX;
  if (!whole) {
    Fail(controlId, "Please enter an integer.");
    return;
  }
  value = static_cast<int>(parsed);
}

void CDataExchange::Fail(int controlId, const std::string& message) {
  ShowMessageBox(dialog_.GetId(), message, "", kMbOk | kMbIconWarning);
  // Focus moves after the modal box has closed, so the user lands in the field to correct.
  if (CWindow* item = CWindow::FromId(dialog_.GetItem(controlId)); item != nullptr) item->SetFocus();
  failed_ = true;
}

void CDataExchange::Check(int controlId, int& value) {
  if (saving_) {
    value = dialog_.IsButtonChecked(controlId) ? 1 : 0;
  } else {
    dialog_.CheckButton(controlId, value != 0);
  }
}

// A group starts at firstId and runs to the next child with kStyleGroup, so it depends on the
// order of the children. With ids 10 (group), 11, 12, 13 (group) and firstId 10, the members are
// 10, 11 and 12, and a checked 11 saves as 1. The first button's own group style does not end the
// group, because the style is tested once inside it.
void CDataExchange::Radio(int firstId, int& index) {
  std::vector<WindowId> group;
  bool inGroup = false;
  for (const WindowId child : dialog_.GetChildren()) {
    const int id = GetControlIdOf(child);
    const uint32_t style = GetStyleOf(child);
    if (!inGroup) {
      inGroup = id == firstId;
    } else if (style & kStyleGroup) {
      break;
    }
    if (inGroup && qobject_cast<QRadioButton*>(WidgetOf(child)) != nullptr) group.push_back(child);
  }
  if (saving_) {
    // Stays -1 when no button is checked; loading -1 in turn clears them all.
    index = -1;
    for (size_t i = 0; i < group.size(); ++i) {
      if (qobject_cast<QRadioButton*>(WidgetOf(group[i]))->isChecked()) index = static_cast<int>(i);
    }
    return;
  }
  for (size_t i = 0; i < group.size(); ++i) {
    // Buttons are set by control id, so the ids within a group must differ.
    dialog_.CheckButton(GetControlIdOf(group[i]), static_cast<int>(i) == index);
  }
}

// Both kinds of list use -1 for no selection, in either direction. For another kind of control, or
// a missing one, the index is left as it was.
void CDataExchange::ListIndex(int controlId, int& index) {
  QWidget* widget = dialog_.ItemWidget(controlId);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (saving_) {
      index = combo->currentIndex();
    } else {
      combo->setCurrentIndex(index);
    }
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    if (saving_) {
      index = list->currentRow();
    } else {
      list->setCurrentRow(index);
    }
  }
}

// ---------------------------------------------------------------------------
// CDialogWindow

CDialogWindow::CDialogWindow(int templateId, WindowId parent) : templateId_(templateId), parent_(parent) {}

CDialogWindow::~CDialogWindow() = default;

bool CDialogWindow::Create() { return Create(templateId_, parent_); }

bool CDialogWindow::Create(int templateId, WindowId parent) {
  // Checked before the members are stored, so a second call cannot change the template or parent
  // of an open dialog.
  if (HasWindow()) return false;
  templateId_ = templateId;
  parent_ = parent;
  if (!Build(parent)) return false;
  if (const SDialogTemplate* tpl = Template(); tpl != nullptr && (tpl->style & kDialogVisible)) {
    Show(true);
  }
  return true;
}

const SDialogTemplate* CDialogWindow::Template() const {
  // A template set directly wins over the id, which is looked up in the program's resources.
  return template_ != nullptr ? template_ : CResourceSet::Program().FindDialog(templateId_);
}

// Answers false when the template or a needed parent is missing, when a control cannot be made, or
// when OnInitDialog destroyed the window. Does not show the dialog: Create does so by the
// template's style, DoModal through exec.
bool CDialogWindow::Build(WindowId parent) {
  const SDialogTemplate* tpl = Template();
  if (tpl == nullptr) {
    ZORV_TRACE("CDialogWindow::Create - no dialog %d", templateId_);
    return false;
  }
  const QFont font = tpl->fontFace.empty() ? StockFont(EStockFont::kDialog) : PointFont(tpl->fontFace, tpl->fontPoints);
  units_ = CDialogUnits(font);
  const SRect pixels = units_.ToPixels(tpl->units);
  QWidget* parentWidget = WidgetOf(parent);
  QWidget* client = nullptr;
  QDialog* frame = nullptr;
  if (tpl->style & kDialogChild) {
    if (parentWidget == nullptr) {
      ZORV_TRACE("CDialogWindow::Create - dialog %d is a child and has no parent", templateId_);
      return false;
    }
    client = new QWidget(parentWidget);
    client->setGeometry(ToQRect(pixels));
  } else {
    // A control may be given as parent; the dialog is then owned by the window around it.
    QWidget* owner = parentWidget != nullptr ? parentWidget->window() : nullptr;
    frame = new QDialog(owner, FrameFlags(tpl->style));
    frame->setWindowTitle(QString::fromStdString(tpl->caption));
    frame->setFont(font);
    client = new QWidget(frame);
  }
  client->setFont(font);
  client->setAutoFillBackground(false);
  const WindowId id = RegisterWindow(client, kDialogClassName, kIdStatic, tpl->style);
  _Private::SetFrame(id, frame);
  if (frame != nullptr) frame->installEventFilter(new CFrameLayout(frame, id));
  // From here on the dialog object answers for the client, which must come before the controls are
  // made and OnInitDialog uses them.
  Attach(client);

  defaultButton_ = kIdOk;
  for (const SControlTemplate& control : tpl->controls) {
    const SControlInfo info{control.className, control.text, control.style, control.id};
    if (CreateControlWindow(info, units_.ToPixels(control.units), id) == kNoWindow) {
      ZORV_TRACE("CDialogWindow::Create - dialog %d: control %d of class '%s' could not be made", templateId_,
                 control.id, control.className.c_str());
      // A dialog lacking a control is not left half built; the controls made so far go with the
      // window.
      DestroyWindow();
      return false;
    }
    // If several buttons carry the default style, the last one in the template wins.
    if ((control.style & kButtonDefault) && (control.className == "Button" || control.className == "button")) {
      defaultButton_ = control.id;
    }
  }
  if (frame != nullptr) {
    if (tpl->menuId != 0) SetMenu(CMenu::Load(tpl->menuId));
    const int menuHeight = IsMenuBarShown() ? menuBar_->sizeHint().height() : 0;
    // The template measures the client area, so a menu bar's height is added on top: a client 200
    // high with a bar of 22 gives a frame of 222.
    frame->resize(pixels.Width(), pixels.Height() + menuHeight);
    if (!(tpl->style & kDialogThickFrame)) frame->setFixedSize(frame->size());
    // Called directly because Qt holds back the resize event of a hidden window until it is shown,
    // and OnInitDialog should already find the parts in place.
    PlaceFrameParts();
  }
  _Private::CDispatchScope scope;
  OnInitDialog();
  return HasWindow();
}

void CDialogWindow::PlaceFrameParts() { _Private::LayoutFrame(GetId()); }

int CDialogWindow::DoModal() {
  if (HasWindow()) {
    ZORV_TRACE("CDialogWindow::DoModal - dialog %d is open already", templateId_);
    return -1;
  }
  if (!Build(parent_)) return -1;
  auto* frame = qobject_cast<QDialog*>(TopWidget());
  if (frame == nullptr) {
    ZORV_TRACE("CDialogWindow::DoModal - dialog %d is a child dialog", templateId_);
    DestroyWindow();
    return -1;
  }
  result_ = -1;
  modal_ = true;
  {
    _Private::CDispatchScope scope;
    // Blocks in a nested event loop until the frame is done. The window and its controls still
    // exist while EndDialog runs and are destroyed afterwards, so values must be fetched from the
    // controls before this returns.
    frame->exec();
  }
  modal_ = false;
  DestroyWindow();
  // Read after the window is destroyed, so the dialog object itself must outlive the call.
  return result_;
}

// Ends the modal loop with the result, or hides a modeless dialog. Hiding keeps the window, so
// Create refuses until it has been destroyed.
void CDialogWindow::EndDialog(int result) {
  result_ = result;
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  if (auto* frame = qobject_cast<QDialog*>(top); frame != nullptr && modal_) {
    frame->done(result);
  } else {
    top->hide();
  }
}

void CDialogWindow::OnOK() {
  // A failed exchange leaves the dialog open for the user to correct the entry.
  if (UpdateData(true)) EndDialog(kIdOk);
}

bool CDialogWindow::OnCommand(int controlId, int code, WindowId) {
  if (code != kNotifyClicked) return false;
  if (controlId == kIdOk) {
    OnOK();
    return true;
  }
  if (controlId == kIdCancel) {
    OnCancel();
    return true;
  }
  return false;
}

bool CDialogWindow::OnKeyDown(const SKeyEvent& key) {
  // Enter with Shift still counts; with Ctrl or Alt it is passed on.
  if (key.key == kVkReturn && !(key.modifiers & (kModControl | kModAlt))) {
    // A disabled default button takes no Enter.
    const WindowId button = GetItem(defaultButton_);
    const QWidget* widget = WidgetOf(button);
    // A default id without a control still sends its command, so Enter confirms a dialog that has
    // no OK button. A disabled button sends nothing, yet the key counts as handled.
    if (widget == nullptr || widget->isEnabled()) OnCommand(defaultButton_, kNotifyClicked, button);
    return true;
  }
  if (key.key == kVkEscape && key.modifiers == 0) {
    OnCommand(kIdCancel, kNotifyClicked, GetItem(kIdCancel));
    return true;
  }
  return false;
}

bool CDialogWindow::OnClose() {
  // Closing the frame takes the same path as the Cancel button, so a dialog that handles that
  // command covers both.
  OnCommand(kIdCancel, kNotifyClicked, kNoWindow);
  return true;
}

QWidget* CDialogWindow::ItemWidget(int controlId) const { return WidgetOf(GetItem(controlId)); }

std::string CDialogWindow::GetItemText(int controlId) const { return GetWindowTextOf(GetItem(controlId)); }

void CDialogWindow::SetItemText(int controlId, const std::string& text) { SetWindowTextOf(GetItem(controlId), text); }

void CDialogWindow::EnableItem(int controlId, bool enable) {
  if (QWidget* widget = ItemWidget(controlId); widget != nullptr) widget->setEnabled(enable);
}

void CDialogWindow::ShowItem(int controlId, bool show) {
  if (QWidget* widget = ItemWidget(controlId); widget != nullptr) widget->setVisible(show);
}

bool CDialogWindow::IsButtonChecked(int controlId) const {
  const QAbstractButton* button = ButtonOf(*this, controlId);
  return button != nullptr && button->isChecked();
}

void CDialogWindow::CheckButton(int controlId, bool checked) {
  QAbstractButton* button = ButtonOf(*this, controlId);
  if (button == nullptr) return;
  // An exclusive group refuses to clear its checked button otherwise.
  QButtonGroup* group = button->group();
  const bool exclusive = group != nullptr && group->exclusive();
  // Exclusiveness is lifted just for this change and restored after it. Checking a button needs no
  // such step, as the group itself clears the previous one.
  if (exclusive && !checked) group->setExclusive(false);
  button->setChecked(checked);
  if (exclusive && !checked) group->setExclusive(true);
}

void CDialogWindow::SetDefaultButton(int controlId) { defaultButton_ = controlId; }

bool CDialogWindow::UpdateData(bool saving) {
  // True saves from the controls into variables, false loads them. Success means that no item
  // called Fail, which a load normally has no reason to do.
  CDataExchange exchange(*this, saving);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

void CDialogWindow::SetMenu(std::unique_ptr<CMenu> menu) {
  QWidget* frame = TopWidget();
  // Without a frame of its own the dialog has no place for a menu bar; the menu passed in is freed
  // on return.
  if (frame == nullptr || frame == Widget()) return;
  menu_ = std::move(menu);
  if (menu_ == nullptr) {
    delete menuBar_;
    menuBar_ = nullptr;
    PlaceFrameParts();
    return;
  }
  menu_->SetOwner(GetId());
  // The bar belongs to the frame and is made once; a later menu reuses it with new entries.
  if (menuBar_ == nullptr) menuBar_ = new QMenuBar(frame);
  RefreshMenuBar();
  menuBar_->show();
  PlaceFrameParts();
}

void CDialogWindow::ShowMenuBar(bool show) {
  if (menuBar_ == nullptr) return;
  menuBar_->setVisible(show);
  PlaceFrameParts();
}

// Asks isHidden rather than isVisible, because a bar in a frame not yet shown is not visible, and
// Build needs its height before the first show.
bool CDialogWindow::IsMenuBarShown() const { return menuBar_ != nullptr && !menuBar_->isHidden(); }

void CDialogWindow::RefreshMenuBar() {
  if (menuBar_ == nullptr || menu_ == nullptr) return;
  menuBar_->clear();
  // The bar shares the menu's own actions. A changed text or state follows by itself, but an entry
  // added to or removed from the menu's top level needs another call.
  menuBar_->addActions(menu_->Qt()->actions());
}

}  // namespace Zorv::Ui
