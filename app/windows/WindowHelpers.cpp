/*
 * Joins window ids to the Qt widgets behind them and does the dialogs' shared work on those
 * widgets. The public functions look the widget up first and mostly do nothing when there is none.
 * Positions are handled as frame rectangles, border and title included, and converted to Qt's
 * client geometry just before they are applied; whatever moves a window ends in MoveOntoScreen.
 * Hints keep their state in properties on the edit field itself, so no table of fields is needed
 * here.
 */
#include "app/windows/WindowHelpers.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "ui/platform/Application.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Window.h"

namespace Zorv::App {

namespace {

constexpr int kCueBannerLimit = 255;
constexpr int kDateListEntries = 13;
constexpr const char* kCueProperty = "zorvCueBanner";
constexpr const char* kCueFilterProperty = "zorvCueBannerFilter";

// Shows an edit field's hint only while the field has not the focus.
class CCueBannerFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Clears the placeholder as the focus comes and brings it back from the field's property as the
  // focus goes. It returns false so that the field still handles the focus event itself; true
  // would swallow it and break the cursor and selection.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (edit != nullptr && event->type() == QEvent::FocusIn) edit->setPlaceholderText(QString());
    if (edit != nullptr && event->type() == QEvent::FocusOut) {
      edit->setPlaceholderText(edit->property(kCueProperty).toString());
    }
    return false;
  }
};

// Can be called again for the same field: the property takes the new text, while the filter goes
// in only once. The filter is a child of the field and is deleted with it. The limit counts the
// leading blank, so of 300 characters the first 254 remain.
void SetCueBanner(QLineEdit* edit, const std::string& text) {
  const QString hint = (QLatin1Char(' ') + QString::fromStdString(text)).left(kCueBannerLimit);
  edit->setProperty(kCueProperty, hint);
  if (!edit->property(kCueFilterProperty).toBool()) {
    edit->installEventFilter(new CCueBannerFilter(edit));
    edit->setProperty(kCueFilterProperty, true);
  }
  // A field that has the focus now stays blank; the filter shows the stored hint when the focus
  // leaves.
  edit->setPlaceholderText(edit->hasFocus() ? QString() : hint);
}

// Accepts the id of a child control too, since window() climbs to the top-level widget that holds
// it.
QWidget* TopLevel(Ui::WindowId window) {
  QWidget* widget = Ui::WidgetOf(window);
  return widget == nullptr ? nullptr : widget->window();
}

// The margins of the frame around a top-level widget's client area.
QMargins FrameMargins(const QWidget* top) {
  // Qt's right() and bottom() lie one short of the true edge, but they do so in both rectangles,
  // so the differences are exact. A window that was never shown may report no frame yet, and its
  // margins are then zero.
  const QRect frame = top->frameGeometry();
  const QRect inner = top->geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

// The normal place, frame included, also of a minimised or maximised window.
SWindowRect NormalRect(const QWidget* top) {
  const QRect inner = top->isMinimized() || top->isMaximized() ? top->normalGeometry() : top->geometry();
  const QRect outer = inner.marginsAdded(FrameMargins(top));
  return SWindowRect{outer.x(), outer.y(), outer.width(), outer.height()};
}

// setGeometry places the client area, so the frame's margins come off the wanted rectangle first.
// A size smaller than its own frame ends at 0 instead of going negative.
void PlaceFrame(QWidget* top, const SWindowRect& rect) {
  const QMargins margins = FrameMargins(top);
  top->setGeometry(rect.left + margins.left(), rect.top + margins.top(),
                   std::max(0, rect.width - margins.left() - margins.right()),
                   std::max(0, rect.height - margins.top() - margins.bottom()));
}

// What a frame at `rect` must move by to lie inside `area`; a frame larger
// than the area keeps its top-left corner inside it.
QRect MovedInto(const QRect& rect, const QRect& area) {
  // The order matters: left and top come last so that they win when the frame is too large. With
  // an area from 0 to 99 and a frame at 10 that is 150 wide, the right edge moves to 99, which
  // puts the left at -50, and the left then moves to 0.
  QRect moved = rect;
  if (moved.right() > area.right()) moved.moveRight(area.right());
  if (moved.bottom() > area.bottom()) moved.moveBottom(area.bottom());
  if (moved.left() < area.left()) moved.moveLeft(area.left());
  if (moved.top() < area.top()) moved.moveTop(area.top());
  return moved;
}

// The greatest overlap wins, and the earlier screen in Qt's list on a tie. A rectangle that
// touches no screen gets the primary one, which is null when there is no screen at all.
QScreen* ScreenFor(const QRect& rect) {
  QScreen* best = QGuiApplication::primaryScreen();
  int bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(rect);
    const int area = common.isEmpty() ? 0 : common.width() * common.height();
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best;
}

void MoveOntoScreen(QWidget* top) {
  const QRect frame = top->frameGeometry();
  QScreen* screen = ScreenFor(frame);
  if (screen == nullptr) return;
  const QRect moved = MovedInto(frame, screen->availableGeometry());
  // For a top-level widget move() takes the frame's corner, so the corner of the moved frame fits
  // without conversion. A window already inside is not touched.
  if (moved.topLeft() != frame.topLeft()) top->move(moved.topLeft());
}

QComboBox* Combo(Ui::WindowId window) { return qobject_cast<QComboBox*>(Ui::WidgetOf(window)); }

void Fill(QComboBox* combo, const std::vector<std::string>& entries, size_t selected) {
  if (combo == nullptr) return;
  combo->clear();
  for (const std::string& entry : entries) combo->addItem(QString::fromStdString(entry));
  // Has to follow the adding of the entries, because clear() drops the selection and an index
  // beyond the list would select nothing.
  combo->setCurrentIndex(static_cast<int>(selected));
  combo->setMaxVisibleItems(kDateListEntries);
}

// No combo box and no selection both give 0, the same answer as the first entry.
size_t Selected(Ui::WindowId window) {
  QComboBox* combo = Combo(window);
  return combo == nullptr || combo->currentIndex() < 0 ? 0 : static_cast<size_t>(combo->currentIndex());
}

// Searches depth first and stops at the first match; an item's own id is compared before its
// sub-menu is entered. The text is written only on a match.
bool FindItemText(const Ui::CMenu& menu, int commandId, std::string& text) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    if (menu.GetItemId(position) == commandId) {
      text = menu.GetItemText(position);
      return true;
    }
    if (const Ui::CMenu* sub = menu.GetSubMenu(position); sub != nullptr && FindItemText(*sub, commandId, text)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int Message_Box(Ui::WindowId owner, const std::string& text, const std::string& caption, uint32_t type) {
  ZORV_TRACE("CCalvanetApp::Message_Box");
  ZORV_TRACE_SCOPE();
  const std::string title = caption.empty() ? Engine::GetProductName() : caption;
  // Lives to the end of the function, so the lock is back before the caller goes on. Holding it
  // here would block every thread that needs it until the user answers.
  Ng::CFrameworkUnlock unlock;
  return Ui::ShowMessageBox(owner, text, title, type);
}

void SetEditCueBanner(Ui::WindowId edit, const std::string& text) {
  if (auto* field = qobject_cast<QLineEdit*>(Ui::WidgetOf(edit)); field != nullptr) SetCueBanner(field, text);
}

void SetComboCueBanner(Ui::WindowId combo, const std::string& text) {
  QComboBox* box = Combo(combo);
  if (box != nullptr && box->lineEdit() != nullptr) SetCueBanner(box->lineEdit(), text);
}

void SaveWindowPosition(Ui::WindowId window, const std::string& name, bool withSize) {
  // The inner call, with the name first, is the overload that takes plain numbers, not a
  // recursion.
  if (const QWidget* top = TopLevel(window); top != nullptr) SaveWindowPosition(name, NormalRect(top), withSize);
}

bool RestoreWindowPosition(Ui::WindowId window, const std::string& name, bool withSize,
                           std::optional<SWindowSize> minimum) {
  QWidget* top = TopLevel(window);
  if (top == nullptr) return false;
  // Looked up before the window is hidden, so that a name without an entry leaves the window as it
  // is.
  const std::optional<SWindowRect> rect = RestoreWindowPosition(name, withSize, minimum, NormalRect(top));
  if (!rect) return false;
  top->hide();
  PlaceFrame(top, *rect);
  MoveOntoScreen(top);
  return true;
}

void MoveWindowToWindow(Ui::WindowId window, Ui::WindowId reference) {
  QWidget* top = TopLevel(window);
  const QWidget* other = TopLevel(reference);
  if (top == nullptr || other == nullptr) return;
  top->move(other->frameGeometry().topLeft());
  // The other window's corner may suit a small window only; a larger one placed there could reach
  // over the screen's edge.
  MoveOntoScreen(top);
}

void KeepOnScreen(Ui::WindowId window) {
  if (QWidget* top = TopLevel(window); top != nullptr) MoveOntoScreen(top);
}

void SetWindowTextIfChanged(Ui::WindowId window, const std::string& text) {
  if (Ui::GetWindowTextOf(window) != text) Ui::SetWindowTextOf(window, text);
}

void CopyMenuItem(Ui::CMenu& target, const Ui::CMenu& source, int commandId) {
  std::string text;
  if (FindItemText(source, commandId, text)) target.AppendItem(commandId, text);
}

void FillDateCombos(Ui::WindowId day, Ui::WindowId month, Ui::WindowId year, const SDate& date) {
  // The choices carry both the entries and the index to select in each list. GetDateFromCombos
  // reads back those indexes and not the texts, so the entries must stay in the order given.
  const SDateChoices choices = DateChoices(date, Platform::Clock().LocalTime().year);
  Fill(Combo(day), choices.days, choices.day);
  Fill(Combo(month), choices.months, choices.month);
  Fill(Combo(year), choices.years, choices.year);
}

SDate GetDateFromCombos(Ui::WindowId day, Ui::WindowId month, Ui::WindowId year) {
  return DateFromChoices(Selected(day), Selected(month), Selected(year));
}

bool OpenUrl(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  // Lower case makes HTTP and http alike. A text without a scheme gives an empty one and is
  // refused, as is a file address.
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() ||
      (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "callto")) {
    ZORV_TRACE("OpenUrl - not an address the desktop opens: %s", url.c_str());
    return false;
  }
  return QDesktopServices::openUrl(address);
}

}  // namespace Zorv::App
