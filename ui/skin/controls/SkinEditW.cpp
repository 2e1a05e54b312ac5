/*
 * Runs a multi-line text box over a QPlainTextEdit and holds its text to a limit in two stages.
 * OnReflectedCommand trims plain length as soon as the edit reports a change; EnforceLimit, called
 * by the owner, then adds the cost of extension characters and falls back on the text and
 * selection kept by SaveState. Both write through SetTextQuietly, whose changing_ flag stops a
 * correction from being handled as a new change. Without a window the getters give empty results
 * and the setters leave the edit alone.
 */
#include "ui/skin/controls/SkinEditW.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

#include "framework/trace/Trace.h"

namespace Zorv::Ui {

namespace {

// Where the edit stands until the skin places it, in the dialog's client area.
const SRect kInitialRect = SRect::FromSize(100, 50, 250, 80);

// The GSM 03.38 extension table's printable characters, in the order they
// are looked for.
constexpr char16_t kExtensionChars[] = {u'^', u'{', u'}', u'\\', u'[', u'~', u']', u'|', u'\u20AC'};

QPlainTextEdit* EditOf(QWidget* widget) { return qobject_cast<QPlainTextEdit*>(widget); }

QString ToQ(const std::u16string& text) {
  // A QChar is one UTF-16 unit, so the buffer is read as it stands; passing the size keeps
  // embedded nulls.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQ(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

bool HasExtensionChar(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), CSkinEditW::IsExtensionChar);
}

}  // namespace

bool CSkinEditW::IsExtensionChar(char16_t c) {
  return std::find(std::begin(kExtensionChars), std::end(kExtensionChars), c) != std::end(kExtensionChars);
}

CSkinEditW::CSkinEditW(WindowId dialog) {
  const uint32_t style = uint32_t{kEditMultiLine} | kEditWantReturn | kEditAutoVScroll | kStyleVScroll;
  if (!CreateControl("Edit", std::string(), style, kInitialRect, dialog, kIdStatic)) {
    ZORV_TRACE("CSkinEditW::CSkinEditW - no edit window on the dialog");
    return;
  }
  // Done here because the control makes its own window and has no PreSubclassWindow step to do it
  // in.
  ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
  input_.Take();
}

CSkinEditW::~CSkinEditW() { Detach(); }

std::u16string CSkinEditW::GetTextW() const {
  const QPlainTextEdit* edit = EditOf(Widget());
  return edit != nullptr ? FromQ(edit->toPlainText()) : std::u16string();
}

void CSkinEditW::SetTextW(const std::u16string& text) {
  if (QPlainTextEdit* edit = EditOf(Widget())) edit->setPlainText(ToQ(text));
}

bool CSkinEditW::IsEmpty() const { return GetTextLength() == 0; }

int CSkinEditW::GetTextLength() const {
  const QPlainTextEdit* edit = EditOf(Widget());
  return edit != nullptr ? static_cast<int>(edit->toPlainText().size()) : 0;
}

// Only stores the number: text already in the edit is not cut until the next change or
// EnforceLimit.
void CSkinEditW::SetLimitText(int limit) { limit_ = std::max(1, limit); }

void CSkinEditW::GetSel(int& start, int& end) const {
  start = end = 0;
  const QPlainTextEdit* edit = EditOf(Widget());
  if (edit == nullptr) return;
  const QTextCursor cursor = edit->textCursor();
  start = cursor.selectionStart();
  end = cursor.selectionEnd();
}

// The caret ends up at end, the anchor at start. Both are clamped to the text, so SetSel(0, -1)
// selects nothing, not everything.
void CSkinEditW::SetSel(int start, int end) {
  QPlainTextEdit* edit = EditOf(Widget());
  if (edit == nullptr) return;
  const int length = static_cast<int>(edit->toPlainText().size());
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(std::clamp(start, 0, length));
  cursor.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

void CSkinEditW::SaveState() {
  savedText_ = GetTextW();
  GetSel(savedStart_, savedEnd_);
}

// Before the first SaveState this compares with an empty text.
bool CSkinEditW::IsChanged() const { return GetTextW() != savedText_; }

int CSkinEditW::CountExtensionChars(const std::u16string& text) const {
  int count = 0;
  size_t start = 0;
  for (;;) {
    size_t found = std::u16string::npos;
    // Finds the nearest extension character of any kind; npos is the largest size_t, so a
    // character that does not occur never wins the minimum.
    for (const char16_t c : kExtensionChars) found = std::min(found, text.find(c, start));
    if (found == std::u16string::npos) return count;
    // Counted only while the doubled character still fits in the limit.
    if (static_cast<int64_t>(found) + 1 <= static_cast<int64_t>(limit_) - (count + 1)) ++count;
    start = found + 1;
  }
}

void CSkinEditW::SetTextQuietly(const std::u16string& text) {
  // Works because the edit reports the change while SetTextW runs; a report arriving after the
  // flag is cleared would be handled as the user's.
  changing_ = true;
  SetTextW(text);
  changing_ = false;
}

void CSkinEditW::PutBackSavedState() {
  SetTextQuietly(savedText_);
  SetSel(savedStart_, savedEnd_);
}

void CSkinEditW::EnforceLimit() {
  if (static_cast<int>(savedText_.size()) > limit_) {
    PutBackSavedState();
    return;
  }
  std::u16string text = GetTextW();
  const int extra = HasExtensionChar(text) ? CountExtensionChars(text) : 0;
  if (static_cast<int>(text.size()) + extra <= limit_) return;
  // Judged by length alone, so it depends on the owner calling SaveState after each accepted
  // change.
  if (text.size() == savedText_.size() + 1) {  // one character was typed
    PutBackSavedState();
    return;
  }
  // The sum above exceeded the limit, so this always shortens. With limit 10 and "abcdefgh[]"
  // pasted into an empty edit, extra is 1 and 9 characters stay: "abcdefgh[". SetSel then clamps
  // the caret from 10 to 9.
  text.resize(static_cast<size_t>(std::max(0, limit_ - extra)));
  SetTextQuietly(text);
  SetSel(limit_, limit_);
}

// The edit's own limit, as an edit keeps it: of what a change put in, only
// as much as fits stays; typing at the limit changes nothing.
bool CSkinEditW::OnReflectedCommand(int code) {
  if (code != kNotifyEditChange) return false;
  if (changing_) return true;  // our own correction: the parent hears of the change once
  const std::u16string text = GetTextW();
  if (static_cast<int>(text.size()) <= limit_) return false;
  int caret = 0;
  int unused = 0;
  GetSel(caret, unused);
  // The inserted part ends at the caret; what follows it was there before.
  const size_t suffix = text.size() - static_cast<size_t>(std::clamp(caret, 0, static_cast<int>(text.size())));
  const size_t surplus = text.size() - static_cast<size_t>(limit_);
  const size_t insertEnd = text.size() - suffix;
  // With limit 10, "12345" pasted after "abc" in "abcdefgh" gives 13 characters with the caret at
  // 8: surplus is 3, so the last three pasted characters go, leaving "abc12defgh" and the caret at
  // 5.
  const size_t cut = std::min(surplus, insertEnd);
  std::u16string kept = text.substr(0, insertEnd - cut) + text.substr(insertEnd);
  // Needed when the surplus is larger than what stands before the caret: with the caret at 0
  // nothing was cut above, and the end of the text goes instead.
  if (static_cast<int>(kept.size()) > limit_) kept.resize(static_cast<size_t>(limit_));
  SetTextQuietly(kept);
  SetSel(static_cast<int>(insertEnd - cut), static_cast<int>(insertEnd - cut));
  return false;
}

}  // namespace Zorv::Ui
