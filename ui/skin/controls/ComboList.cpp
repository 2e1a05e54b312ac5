/*
 * Wraps a Qt list widget that pops up as its own window. The widget handles mouse and keys itself
 * and reports a choice to the notify window, while CComboList fills, places and reads it. The two
 * refer to each other: CComboList holds a guarded pointer that turns null when the owner window
 * destroys the widget, so the methods check it first.
 */
#include "ui/skin/controls/ComboList.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

namespace Zorv::Ui {

class CComboList::CListWidget final : public QListWidget {
 public:
  CListWidget(QWidget* owner, CComboList& list) : QListWidget(owner), list_(list) {
    // The popup flag makes the child a top-level window, so its geometry is in screen coordinates,
    // while the owner still deletes it as its parent.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Without tracking, moves arrive only while a button is held, and the selection would not
    // follow the mouse.
    setMouseTracking(true);
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  void Forget() { forgotten_ = true; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    if (QListWidgetItem* item = itemAt(event->position().toPoint())) setCurrentItem(item);
    QListWidget::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) Choose();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      Choose();
      return;
    }
    if (event->key() == Qt::Key_Escape) {
      hide();
      return;
    }
    QListWidget::keyPressEvent(event);
  }

 private:
  void Choose() {
    // Hidden first, so the receiver of the message finds the list already closed.
    hide();
    if (!forgotten_) SendAppMessage(list_.notify_, kComboListChosen, 0, 0);
  }

  CComboList& list_;
  bool forgotten_ = false;
};

QListWidget* CComboList::Widget() const { return static_cast<QListWidget*>(list_.data()); }

CComboList::~CComboList() {
  // Null when the owner has already deleted the widget, which avoids a second delete. Forget comes
  // first so that Choose no longer reaches into this object while it is being destroyed.
  if (auto* list = static_cast<CListWidget*>(list_.data())) {
    list->Forget();
    delete list;
  }
}

bool CComboList::Create(WindowId owner) {
  // A second call keeps the existing list and its owner, whatever owner is passed.
  if (list_ != nullptr) return true;
  QWidget* ownerWidget = WidgetOf(owner);
  if (ownerWidget == nullptr) return false;
  list_ = new CListWidget(ownerWidget, *this);
  return true;
}

void CComboList::SetFont(const QFont& font) {
  if (list_ != nullptr) Widget()->setFont(font);
}

int CComboList::AddString(const std::string& text) {
  if (list_ == nullptr) return -1;
  Widget()->addItem(QString::fromStdString(text));
  return Widget()->count() - 1;
}

void CComboList::ResetContent() {
  if (list_ != nullptr) Widget()->clear();
}

int CComboList::GetCount() const { return list_ != nullptr ? Widget()->count() : 0; }

std::string CComboList::GetText(int index) const {
  // The range check also covers -1 from GetCurSel, for which item() would return null.
  if (list_ == nullptr || index < 0 || index >= Widget()->count()) return std::string();
  return Widget()->item(index)->text().toStdString();
}

int CComboList::GetCurSel() const { return list_ != nullptr ? Widget()->currentRow() : -1; }

void CComboList::SetCurSel(int index) {
  if (list_ != nullptr) Widget()->setCurrentRow(index);
}

void CComboList::DropAt(const SRect& screenRect) {
  if (list_ == nullptr) return;
  Widget()->setGeometry(ToQRect(screenRect));
  Widget()->show();
  // The list needs the focus for Enter, Escape and the arrow keys to reach it.
  Widget()->setFocus();
}

void CComboList::Hide() {
  if (list_ != nullptr) Widget()->hide();
}

bool CComboList::IsDropped() const { return list_ != nullptr && Widget()->isVisible(); }

}  // namespace Zorv::Ui
