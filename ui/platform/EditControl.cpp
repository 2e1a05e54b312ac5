/*
 * Translates between byte offsets in the handed-out text and the character positions Qt uses, for
 * single-line and multi-line edits. The methods look the widget up from the id at each call and
 * try QLineEdit, then QPlainTextEdit; with neither they return false. GetSel goes through
 * BytesBefore and SetSel through PositionOf, so both must count line breaks and multi-byte
 * characters alike.
 */
#include "ui/platform/EditControl.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

namespace {

// Bytes of the text as handed out ("\r\n", UTF-8) before a widget position.
int BytesBefore(const QString& plain, int position, bool multiLine) {
  // For "Zoë\n\nBerg" and position 5 this becomes "Zoë\r\n\r\n", which is 4 + 2 + 2 = 8 bytes.
  QString before = plain.left(position);
  if (multiLine) before.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return static_cast<int>(before.toUtf8().size());
}

// The widget position of a byte offset of the handed-out text: the first
// position whose bytes before it reach the offset.
int PositionOf(const QString& plain, int bytes, bool multiLine) {
  if (bytes < 0) return static_cast<int>(plain.size());
  int counted = 0;
  for (int i = 0; i < plain.size(); ++i) {
    // An offset inside a character, or between "\r" and "\n", moves on to the next position: in
    // "Zoë" offset 3 falls within the ë and yields position 3, right behind it.
    if (counted >= bytes) return i;
    const QChar c = plain.at(i);
    if (c == QLatin1Char('\n') && multiLine) {
      counted += 2;
    } else if (c.isHighSurrogate() && i + 1 < plain.size()) {
      // A surrogate pair is one character of four UTF-8 bytes held in two QChars. Converting the
      // halves singly would miscount, and skipping the second keeps the result from landing
      // between them.
      counted += 4;
      ++i;
    } else {
      counted += static_cast<int>(QString(c).toUtf8().size());
    }
  }
  return static_cast<int>(plain.size());
}

}  // namespace

bool CEditControl::IsValid() const {
  QWidget* widget = WidgetOf(id_);
  return qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QPlainTextEdit*>(widget) != nullptr;
}

bool CEditControl::GetSel(int& start, int& end) const {
  QWidget* widget = WidgetOf(id_);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    const QString text = line->text();
    // Without a selection selectionStart() is -1, so the caret serves as both ends.
    const int from = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    const int to = line->hasSelectedText() ? line->selectionEnd() : line->cursorPosition();
    start = BytesBefore(text, from, false);
    end = BytesBefore(text, to, false);
    return true;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    const QString text = edit->toPlainText();
    const QTextCursor cursor = edit->textCursor();
    start = BytesBefore(text, cursor.selectionStart(), true);
    end = BytesBefore(text, cursor.selectionEnd(), true);
    return true;
  }
  return false;
}

bool CEditControl::SetSel(int start, int end) {
  QWidget* widget = WidgetOf(id_);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    const QString text = line->text();
    // The end is worked out first because a negative start collapses onto it. When start lies
    // behind end the length is negative, which QLineEdit accepts, leaving the caret at `to`.
    const int to = PositionOf(text, end, false);
    const int from = start < 0 ? to : PositionOf(text, start, false);
    line->setSelection(from, to - from);
    return true;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    const QString text = edit->toPlainText();
    QTextCursor cursor = edit->textCursor();
    const int to = PositionOf(text, end, true);
    cursor.setPosition(start < 0 ? to : PositionOf(text, start, true));
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    return true;
  }
  return false;
}

bool CEditControl::SetLimitText(int characters) {
  QWidget* widget = WidgetOf(id_);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setMaxLength(characters);
    return true;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    // A plain text edit has no limit of its own: text beyond it is cut as
    // it comes, by a helper that a later limit replaces.
    delete edit->findChild<QObject*>(QStringLiteral("zorv-text-limit"), Qt::FindDirectChildrenOnly);
    auto* limiter = new QObject(edit);
    limiter->setObjectName(QStringLiteral("zorv-text-limit"));
    // The limiter is the connection's context, so deleting it drops the old limit, and as a child
    // of the edit it dies with it. Here a line break counts as one character, and text already
    // present is cut only at the next change.
    QObject::connect(edit, &QPlainTextEdit::textChanged, limiter, [edit, characters] {
      const QString text = edit->toPlainText();
      if (text.size() <= characters) return;
      // The caret is read before setPlainText, which moves it to the start, and is held within the
      // shortened text.
      const int position = std::min(edit->textCursor().position(), characters);
      const bool blocked = edit->blockSignals(true);
      edit->setPlainText(text.left(characters));
      edit->blockSignals(blocked);
      QTextCursor cursor = edit->textCursor();
      cursor.setPosition(position);
      edit->setTextCursor(cursor);
    });
    return true;
  }
  return false;
}

// False also when the id is no edit; IsValid tells the two cases apart.
bool CEditControl::IsReadOnly() const {
  QWidget* widget = WidgetOf(id_);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return edit->isReadOnly();
  return false;
}

}  // namespace Zorv::Ui
