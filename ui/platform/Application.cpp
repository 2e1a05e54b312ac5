/*
 * Sets the program's style, reads desktop measures through Qt, and shows message boxes. Both forms
 * of ShowMessageBox end in the one taking a request, which first offers it to the installed
 * handler and builds a QMessageBox if there is none. The request's type packs three choices into
 * one number: buttons in the low four bits, the icon in the next four, and a flag for the default
 * button above them.
 */
#include "ui/platform/Application.h"

#include <QApplication>
#include <QCursor>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <mutex>

#include "ui/platform/Window.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {
namespace {

std::function<int(const SMessageBoxRequest&)>& Handler() {
  // Allocated once and not deleted, so code running during program exit can still call it whatever
  // the order of static destruction.
  static auto* handler = new std::function<int(const SMessageBoxRequest&)>;  // lives to the end
  return *handler;
}

QString WithNewLines(const std::string& text) {
  QString q = QString::fromStdString(text);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}

QMessageBox::Icon IconOf(uint32_t type) {
  // The mask drops buttons and default flag: kMbYesNo | kMbIconWarning is 0x34 and leaves 0x30,
  // the warning icon.
  switch (type & 0xF0) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

void ConfigureApplication() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")); fusion != nullptr) {
    // QApplication takes ownership of the style, so the pointer stays usable for the palette below
    // and must not be deleted here.
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
  }
}

int GetSystemMetric(ESystemMetric metric) {
  const QStyle* style = QApplication::style();
  const QScreen* screen = QApplication::primaryScreen();
  switch (metric) {
    case ESystemMetric::kCxFrame:
    case ESystemMetric::kCyFrame:
      return 4;
    case ESystemMetric::kCxVScroll:
    case ESystemMetric::kCyHScroll:
    case ESystemMetric::kCxHScroll:
      return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case ESystemMetric::kCxSmallIcon:
    case ESystemMetric::kCySmallIcon:
      return style->pixelMetric(QStyle::PM_SmallIconSize);
    case ESystemMetric::kCxIcon:
    case ESystemMetric::kCyIcon:
      return style->pixelMetric(QStyle::PM_LargeIconSize);
    case ESystemMetric::kCxScreen:
      // There may be no primary screen; the size is then 0, which callers must not divide by.
      return screen != nullptr ? screen->geometry().width() : 0;
    case ESystemMetric::kCyScreen:
      return screen != nullptr ? screen->geometry().height() : 0;
  }
  return 0;
}

SPoint GetCursorPos() { return FromQPoint(QCursor::pos()); }

int GetWheelScrollLines() {
  const int lines = QApplication::wheelScrollLines();
  return lines > 0 ? lines : 3;
}

uint32_t GetTypeAheadTimeout() {
  // Qt knows the desktop's key-input interval (how long keystrokes belong
  // together); the keyboard delay setting it stands for counts from 250 ms.
  const int interval = QApplication::keyboardInputInterval();
  constexpr uint32_t kStep = 250;
  // Whole steps are counted, at least one: an interval of 400 gives 400 / 250 = 1 and a timeout of
  // 500 ms, 1000 gives 4 and 1250 ms, and 100 gives 0, raised to 1, so 500 ms again.
  const uint32_t delay = interval > 0 ? static_cast<uint32_t>(interval) / kStep : 1;
  return kStep * (std::max<uint32_t>(delay, 1) + 1);
}

int ShowMessageBox(WindowId owner, const std::string& text, const std::string& caption, uint32_t type) {
  SMessageBoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption;
  request.type = type;
  return ShowMessageBox(request);
}

int ShowMessageBox(SMessageBoxRequest& request) {
  // The stored function itself is running during this call, so a handler must not replace itself
  // through SetMessageBoxHandler before it returns.
  if (const auto& handler = Handler(); handler) return handler(request);
  const uint32_t type = request.type;
  QWidget* parent = nullptr;
  // The owner may be a control inside a window; its top-level window becomes the parent, so the
  // box is modal over the whole of it.
  if (QWidget* widget = WidgetOf(request.owner); widget != nullptr) parent = widget->window();
  QMessageBox box(IconOf(type), WithNewLines(request.caption), WithNewLines(request.text), QMessageBox::NoButton,
                  parent);
  // Pairs each button with its answer in the order added; the default button is picked by index
  // here and the clicked one is looked up after the box closes.
  QList<QPair<QPushButton*, int>> buttons;
  auto add = [&](QMessageBox::StandardButton which, int answer) { buttons.append({box.addButton(which), answer}); };
  if (!request.buttons.empty()) {
    for (size_t i = 0; i < request.buttons.size(); ++i) {
      buttons.append({box.addButton(QString::fromStdString(request.buttons[i]),
                                    i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole),
                      static_cast<int>(i) + 1});
    }
  } else {
    switch (type & 0xF) {
      case kMbOkCancel:
        add(QMessageBox::Ok, kIdOk);
        add(QMessageBox::Cancel, kIdCancel);
        break;
      case kMbYesNoCancel:
        add(QMessageBox::Yes, kIdYes);
        add(QMessageBox::No, kIdNo);
        add(QMessageBox::Cancel, kIdCancel);
        break;
      case kMbYesNo:
        add(QMessageBox::Yes, kIdYes);
        add(QMessageBox::No, kIdNo);
        break;
      default:
        add(QMessageBox::Ok, kIdOk);
        break;
    }
  }
  QCheckBox* check = nullptr;
  if (!request.checkText.empty()) {
    check = new QCheckBox(QString::fromStdString(request.checkText));  // the box owns it
    box.setCheckBox(check);
  }
  const int defaultIndex = (type & kMbDefaultButton2) ? 1 : 0;
  // The index is checked because a box may have one button: kMbOk | kMbDefaultButton2 asks for
  // index 1 of 1, and the choice is left to Qt.
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].first);
  {
    _Private::CDispatchScope scope;
    // Runs a nested event loop, so other windows' messages can be handled before this returns.
    box.exec();
  }
  if (check != nullptr) request.checked = check->isChecked();
  for (const auto& [button, answer] : buttons) {
    if (box.clickedButton() == button) return answer;
  }
  // Reached when the box closed without one of the listed buttons being clicked.
  return buttons.size() == 1 ? kIdOk : kIdCancel;
}

void SetMessageBoxHandler(std::function<int(const SMessageBoxRequest&)> handler) { Handler() = std::move(handler); }

}  // namespace Zorv::Ui
