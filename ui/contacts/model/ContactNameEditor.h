// The in-place name editor of a contact row, without a toolkit: the text it
// opens with (the name parts one a line), its labels, and how Tab, Enter
// and the arrow keys move between its lines.
//
// Texts here are the editor's text with "\r\n" between lines, positions are
// byte offsets into it; the window converts from and to its edit control.
//
//   std::string text = ContactEditorText(list, row);   // "Anna\r\n\r\nBerg"
//   SLineMove move = NavigateNameLines(text, list.GetEntryKind(row), caret, false);
//   if (move.action == SLineMove::kSelect) edit.SetSel(move.from, move.to);
//
// Threads: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts {

// Lines: first, middle and last name, and for telephone contacts the company.
std::string ContactEditorText(const CContactListModel& list, const TItem* row);
std::string ContactEditorLabels(int32_t kind);
int ContactEditorLines(int32_t kind);

struct SLineMove {
  enum EAction { kNothing, kSelect, kPassOn };
  EAction action = kNothing;
  size_t from = 0;
  size_t to = 0;
};
// Tab or Enter at the selection start `caret`, with or without Shift. A key
// passed on from the last line ends the editing (Enter) or goes on as usual.
SLineMove NavigateNameLines(const std::string& text, int32_t entryKind, size_t caret, bool shift);

// Backspace and Delete do nothing on an empty line (they would join lines).
bool IsLineAtCaretEmpty(const std::string& text, size_t caret);
// Shift+Left and Shift+Right stop where the selection would take a line break.
bool ShiftLeftCrossesLine(const std::string& text, size_t selectionStart, size_t selectionLength);
bool ShiftRightCrossesLine(const std::string& text, size_t selectionStart, size_t selectionLength);

}  // namespace Zorv::Contacts
