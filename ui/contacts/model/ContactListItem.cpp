/*
 * Gives a row its pixel height, its search visibility and its hold on a record that other rows may
 * show too. AttachData and ReleaseData keep the record's `rows` list in step with the rows
 * pointing at it, and the last row to let go deletes the record. MatchFilter compares text folded
 * by FoldAscii with the folded names stored in the record, so names must be set through
 * SetDisplayName and SetUserName. GetHeight depends on the `visible` flag that MatchFilter writes.
 */
#include "ui/contacts/model/ContactListItem.h"

#include <algorithm>

#include "engine/contacts/ContactRecord.h"

namespace Zorv::Contacts {

namespace {

char FoldByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Detail heights of an expanded contact by how many numbers it shows.
int DetailHeight(int numbers) {
  // With 7 numbers an expanded contact is 18 + 80 + 2 = 100 pixels high; a most-used entry adds 40
  // and comes to 140.
  if (numbers >= 9) return 100;
  if (numbers >= 7) return 80;
  return 60;
}

}  // namespace

bool IsOnlineStatus(int32_t status) { return CContactRecord::IsOnlineStatus(status); }

std::string FoldAscii(const std::string& text) {
  std::string folded(text);
  for (char& c : folded) c = FoldByte(c);
  return folded;
}

int CompareFolded(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldByte(a[i]));
    const auto y = static_cast<unsigned char>(FoldByte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualFolded(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareFolded(a, b) == 0; }

TItemData::TItemData(int64_t now) : lastCallTime(now), lastSmsTime(now) { numberTypes.fill(-1); }

void TItemData::SetDisplayName(const std::string& name) {
  displayName = name;
  foldedDisplayName = FoldAscii(name);
}

void TItemData::SetUserName(const std::string& name) {
  userName = name;
  foldedUserName = FoldAscii(name);
}

int TItemData::CountNumbers() const {
  return static_cast<int>(std::count_if(numbers.begin(), numbers.end(), [](const std::string& n) { return !n.empty(); }));
}

TItem::~TItem() {
  children.clear();
  ReleaseData();
}

int TItem::GetHeight() const {
  switch (kind) {
    case kItemContact:
    case kItemMostUsedEntry: {
      if (!visible) return 0;
      if (!expanded) return kLineHeight;
      const int height = kLineHeight + DetailHeight(data != nullptr ? data->CountNumbers() : 0) + 2;
      return kind == kItemMostUsedEntry ? height + kMostUsedStatisticsHeight : height;
    }
    case kItemMostUsedGroup:
      if (!visible) return 0;
      [[fallthrough]];
    default:
      return children.empty() ? kEmptyGroupHeight : kLineHeight;
  }
}

// A row without data keeps its flag. Groups hide while there is search text; the most-used kinds
// hide too and return to `shown` once it is empty.
bool TItem::MatchFilter(const std::string& foldedText) {
  if (data == nullptr) return false;
  bool now = visible;
  switch (kind) {
    case kItemContact: {
      now = foldedText.empty() || data->foldedDisplayName.find(foldedText) != std::string::npos ||
            data->foldedUserName.find(foldedText) != std::string::npos ||
            std::any_of(data->numbers.begin(), data->numbers.end(),
                        [&](const std::string& number) { return number.find(foldedText) != std::string::npos; });
      break;
    }
    case kItemGroup:
      now = foldedText.empty();
      break;
    default:
      now = foldedText.empty() ? shown : false;
      break;
  }
  const bool changed = now != visible;
  visible = now;
  return changed;
}

void TItem::AttachData(TItemData* newData) {
  // Without this check a sole holder would delete the record it is about to keep.
  if (newData == data) return;
  ReleaseData();
  data = newData;
  if (data != nullptr) data->rows.push_back(this);
}

void TItem::ReleaseData() {
  if (data == nullptr) return;
  auto& rows = data->rows;
  // The row must leave the list before the empty test, which decides whether the record is
  // deleted.
  rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
  if (rows.empty()) delete data;
  data = nullptr;
}

TDetailRects& TItem::Detail() {
  if (!detail) detail = std::make_unique<TDetailRects>();
  return *detail;
}

}  // namespace Zorv::Contacts
