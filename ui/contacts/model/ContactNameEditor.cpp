/*
 * Fills and steers an edit box that holds a contact's name, one part per line, with CR LF between
 * the lines. Text, labels and caret moves all depend on the contact's kind, four lines for a phone
 * contact and three otherwise, so they have to be changed together. Positions are character
 * offsets into that text.
 */
#include "ui/contacts/model/ContactNameEditor.h"

#include <algorithm>

#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactRecord.h"

namespace Zorv::Contacts {

namespace {
constexpr const char* kCrLf = "\r\n";
}

int ContactEditorLines(int32_t kind) { return kind == kContactPhone ? 4 : 3; }

std::string ContactEditorText(const CContactListModel& list, const TItem* row) {
  std::string text = list.GetFirstName(row) + kCrLf + list.GetMiddleName(row) + kCrLf + list.GetLastName(row);
  if (ContactEditorLines(list.GetKind(row)) == 4) text += kCrLf + list.GetCompany(row);
  return text;
}

std::string ContactEditorLabels(int32_t kind) {
  if (ContactEditorLines(kind) == 4) {
    return LoadTranslatedString(805, "First name:\r\nMiddle name:\r\nLast name:\r\nCompany:");
  }
  return LoadTranslatedString(770, "First name:\r\nMiddle name:\r\nLast name:");
}

SLineMove NavigateNameLines(const std::string& text, int32_t entryKind, size_t caret, bool shift) {
  // The name parts as the owner will read them from this text.
  CContactRecord parts;
  CContactRecord::SetNamePartsFromText(text, parts, entryKind == kContactPhone ? 2 : 1);
  // Each line break adds two to the offsets. For "Ann", "B" and "Cole" the lengths are 3, 1 and 4:
  // line two starts at 5, line three runs from 8 to 12, and a company line would start at 14.
  const size_t l1 = parts.firstName.size();
  const size_t l2 = parts.middleName.size();
  const size_t l3 = parts.lastName.size();
  const size_t l4 = entryKind == kContactPhone ? parts.company.size() : 0;
  const size_t c = caret;
  auto select = [](size_t from, size_t to) { return SLineMove{SLineMove::kSelect, from, to}; };
  const SLineMove passOn{SLineMove::kPassOn, 0, 0};
  const bool onLastLine4 = c >= l1 + l2 + l3 + 6 && c <= l1 + l2 + l3 + l4 + 6;
  if (!shift) {
    if (c < l1 + 2) return select(l1 + 2, l1 + 2 + l2);
    if (c < l1 + l2 + 4) return select(l1 + l2 + 4, l1 + l2 + 4 + l3);
    if (c <= l1 + l2 + l3 + 4) {
      return entryKind == kContactPhone ? select(l1 + l2 + l3 + 6, text.size()) : passOn;
    }
    if (onLastLine4) return passOn;
    // Reached when the caret is on no line, such as between the CR and LF before the company.
    return {};
  }
  if (c < l1 + 2) return passOn;
  if (c < l1 + l2 + 4) return select(0, l1);
  if (c <= l1 + l2 + l3 + 4) return select(l1 + 2, l1 + l2 + 2);
  if (onLastLine4) return select(l1 + l2 + 4, l1 + l2 + l3 + 4);
  return {};
}

bool IsLineAtCaretEmpty(const std::string& text, size_t caret) {
  caret = std::min(caret, text.size());
  // At caret 0 there is nothing before it, and caret - 1 would wrap around.
  const size_t newline = caret == 0 ? std::string::npos : text.rfind('\n', caret - 1);
  const size_t start = newline == std::string::npos ? 0 : newline + 1;
  const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  return end == start;
}

bool ShiftLeftCrossesLine(const std::string& text, size_t selectionStart, size_t selectionLength) {
  const size_t from = selectionStart >= 2 ? selectionStart - 2 : 0;
  return text.substr(std::min(from, text.size()), selectionLength).find(kCrLf) != std::string::npos;
}

bool ShiftRightCrossesLine(const std::string& text, size_t selectionStart, size_t selectionLength) {
  // Looks two characters past the selection, the length of a line break: in "Ann\r\nB" two
  // characters selected from 1 reach it, from 0 they don't.
  return text.substr(std::min(selectionStart, text.size()), selectionLength + 2).find(kCrLf) != std::string::npos;
}

}  // namespace Zorv::Contacts
