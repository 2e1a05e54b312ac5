#include "app/mainwindow/MainKeyInput.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "app/MainViews.h"
#include "app/mainwindow/GlobalHotKeys.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

CMainKeyInput::CMainKeyInput(QWidget* window, QWidget* dialField, QWidget* countryHistory, SMainKeyActions actions)
    : window_(window), dialField_(dialField), countryHistory_(countryHistory), actions_(std::move(actions)) {
  // Keys come to the window from the desktop before its widgets see them:
  // the filter sits on the window itself, not on every object of the program.
  if (window_ != nullptr) {
    if (window_->windowHandle() == nullptr) window_->winId();
    windowHandle_ = window_->windowHandle();
    if (windowHandle_ != nullptr) windowHandle_->installEventFilter(this);
  }
  // Global hot keys exist only where the session runs on an X server.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    hotKeys_ = std::make_unique<CGlobalHotKeys>();
  } else {
    ZORV_TRACE("CCalvanetDlg - the desktop (%s) offers no global hot keys",
               qPrintable(QGuiApplication::platformName()));
  }
  if (hotKeys_ && hotKeys_->IsAvailable()) {
    hotKeysReadable_ = std::make_unique<QSocketNotifier>(hotKeys_->ConnectionFd(), QSocketNotifier::Read);
    QObject::connect(hotKeysReadable_.get(), &QSocketNotifier::activated, this, [this] { OnHotKeysReadable(); });
  }
}

CMainKeyInput::~CMainKeyInput() {
  if (windowHandle_ != nullptr) windowHandle_->removeEventFilter(this);
  hotKeysReadable_.reset();
  hotKeys_.reset();
}

bool CMainKeyInput::HotKeysAvailable() const { return hotKeys_ && hotKeys_->IsAvailable(); }

bool CMainKeyInput::RegisterHotKeys(const SUserSettings& settings) {
  if (!HotKeysAvailable()) return false;
  const bool all = hotKeys_->Register(HotkeysToGrab(settings));
  OnHotKeysReadable();
  return all;
}

void CMainKeyInput::OnHotKeysReadable() {
  if (!hotKeys_) return;
  for (const int id : hotKeys_->TakePressed()) keys_.OnHotKey(id);
}

uint32_t CMainKeyInput::VirtualKeyOf(int qtKey, bool keypad, bool& shift) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    return keypad ? CMainKeys::kNumpad0 + static_cast<uint32_t>(qtKey - Qt::Key_0) : static_cast<uint32_t>(qtKey);
  }
  switch (qtKey) {
    case Qt::Key_Asterisk: return keypad ? CMainKeys::kMultiply : CMainKeys::kAsterisk;
    case Qt::Key_NumberSign:
      // What the keyboard's Shift+3 types.
      shift = true;
      return '3';
    case Qt::Key_Backspace: return CMainKeys::kBack;
    case Qt::Key_Return:
    case Qt::Key_Enter: return CMainKeys::kReturn;
    case Qt::Key_Escape: return CMainKeys::kEscape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (qtKey == Qt::Key_Backtab) shift = true;
      return CMainKeys::kTab;
    case Qt::Key_Insert: return CMainKeys::kInsert;
    case Qt::Key_Delete: return CMainKeys::kDelete;
    default: return 0;
  }
}

EKeyTarget CMainKeyInput::TargetOf(QWidget* widget) const {
  // The dial field is the whole combo box: a click into it leaves the
  // keyboard with the combo (its edit takes the keys through it) or with
  // its edit, and Enter there dials all the same.
  if (auto* combo = qobject_cast<QComboBox*>(dialField_.data()); combo != nullptr) {
    if (widget == combo || combo->isAncestorOf(widget)) return EKeyTarget::kDialEdit;
  }
  // Only the country-history combo keeps its Enter (it picks an entry).
  if (QWidget* country = countryHistory_.data(); country != nullptr) {
    if (widget == country || country->isAncestorOf(widget)) return EKeyTarget::kCountryHistory;
  }
  if (QWidget* history = actions_.historyList ? actions_.historyList() : nullptr; history != nullptr) {
    if (widget == history || history->isAncestorOf(widget)) return EKeyTarget::kHistoryList;
  }
  // Fields where the user types freely keep every key.
  if (qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QTextEdit*>(widget) != nullptr ||
      qobject_cast<QPlainTextEdit*>(widget) != nullptr || qobject_cast<QAbstractSpinBox*>(widget) != nullptr) {
    return EKeyTarget::kKeepsKeys;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->isEditable()) {
    return EKeyTarget::kKeepsKeys;
  }
  return EKeyTarget::kWindow;
}

bool CMainKeyInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != windowHandle_ || event->type() != QEvent::KeyPress || window_.isNull()) return false;
  // The window hands the key to its focus widget.
  QWidget* widget = QApplication::focusWidget();
  if (widget == nullptr || (widget != window_ && !window_->isAncestorOf(widget))) widget = window_.data();
  const auto* key = static_cast<QKeyEvent*>(event);
  SKeyDown down;
  down.shift = (key->modifiers() & Qt::ShiftModifier) != 0;
  down.ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
  down.key = VirtualKeyOf(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0, down.shift);
  if (down.key == 0) return false;
  down.target = TargetOf(widget);
  return keys_.HandleKeyDown(down);
}

bool CMainKeyInput::HandleApiChar(uint32_t code) {
  // The program's key is posted to the window itself, not to the control
  // that has the focus.
  return keys_.HandleApiChar(code, EKeyTarget::kWindow);
}

bool CMainKeyInput::IsContactsViewVisible() { return actions_.currentTab() == Tab::kContacts; }

bool CMainKeyInput::IsHistoryViewVisible() { return actions_.currentTab() == Tab::kHistory; }

bool CMainKeyInput::DeleteInContactList() { return actions_.contactsDelete && actions_.contactsDelete(); }

void CMainKeyInput::DeleteInHistoryList() {
  if (actions_.historyDelete) actions_.historyDelete();
}

void CMainKeyInput::PostKeyToContactList(uint32_t key) {
  ZORV_TRACE("CCalvanetDlg - key %u for the contact list", key);
}

void CMainKeyInput::PostKeyToHistoryList(uint32_t key) {
  if (actions_.historyKey) actions_.historyKey(key);
}

void CMainKeyInput::Beep(uint32_t, uint32_t) { QApplication::beep(); }

bool CMainKeyInput::TakeForegroundSelection(std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  QString selected = clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
  if (selected.isEmpty()) selected = clipboard->text(QClipboard::Clipboard);
  if (selected.isEmpty()) return false;
  text = selected.toStdString();
  return true;
}

void CMainKeyInput::FocusDialField() {
  if (auto* combo = qobject_cast<QComboBox*>(dialField_.data()); combo != nullptr) {
    combo->setFocus(Qt::ShortcutFocusReason);
    if (combo->lineEdit() != nullptr) combo->lineEdit()->selectAll();
  }
}

}  // namespace Zorv::App
