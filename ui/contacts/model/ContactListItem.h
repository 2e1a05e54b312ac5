// The rows of the contact list and the data they show, without a toolkit.
//
// A row (TItem) is one line of the list: a contact, a group, the group of
// most-used contacts or one of its entries. Rows form a tree (a group owns
// its children) and contact rows and most-used rows also stand in the flat
// list of the search view (CContactListModel, ContactListModel.h). What a
// row shows lives in a TItemData record, which several rows may share: a
// contact's row and its most-used entry show one record, so a change of
// presence or name shows in both. A record knows the rows that show it and
// goes when the last of them lets go.
//
// The rectangles of a row are written when it is drawn (ContactRowLayout.h)
// and read by the hit tests; they start empty.
//
// Threads: the list's owner thread only (the GUI thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Contacts {

// Client coordinates of the list; right and bottom lie just outside.
struct SListRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  bool Intersects(const SListRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  friend bool operator==(const SListRect&, const SListRect&) = default;
};

struct SListPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const SListPoint&, const SListPoint&) = default;
};

// Row kinds.
inline constexpr int32_t kItemContact = 0;
inline constexpr int32_t kItemGroup = 1;
inline constexpr int32_t kItemMostUsedEntry = 2;
inline constexpr int32_t kItemMostUsedGroup = 3;

// Contact kinds (the contact store's).
inline constexpr int32_t kContactUser = 1;
inline constexpr int32_t kContactPhone = 2;
inline constexpr int32_t kContactAddressBook = 3;
inline constexpr int32_t kContactOther = 4;

inline constexpr int kNumberSlots = 10;
inline constexpr int kLineHeight = 18;
inline constexpr int kEmptyGroupHeight = 36;  // a second line invites a drop
inline constexpr int kMostUsedStatisticsHeight = 40;

// Presence statuses the list looks at.
inline constexpr int32_t kStatusConstructed = 1;
inline constexpr int32_t kStatusAwaitingApproval = 100;
inline constexpr int32_t kStatusAskingApproval = 101;
bool IsOnlineStatus(int32_t status);

struct TItem;

struct TItemData {
  explicit TItemData(int64_t now);

  std::string userName;
  std::string firstName;
  std::string middleName;
  std::string lastName;
  std::string company;
  int32_t groupId = -1;
  int32_t parentGroupId = -1;
  std::string entryText;
  int32_t entryKind = 0;
  int64_t lastCallTime = 0;
  uint32_t callCount = 0;
  int64_t lastSmsTime = 0;
  uint32_t smsCount = 0;
  int32_t kind = 0;
  std::string displayName;
  std::string speedDialText;
  bool hasMobile = false;
  bool hasCallableNumber = false;
  bool canChat = false;
  int32_t status = kStatusConstructed;
  bool mobileMarker = false;
  bool reachSummary = false;
  std::array<bool, 3> reachFlags = {};
  std::array<int32_t, kNumberSlots> numberTypes;
  std::array<std::string, kNumberSlots> numbers;
  std::vector<TItem*> rows;
  // Display and user name with A-Z folded, for the search: kept with them.
  std::string foldedDisplayName;
  std::string foldedUserName;

  void SetDisplayName(const std::string& name);
  void SetUserName(const std::string& name);
  bool NamePartsEmpty() const {
    return firstName.empty() && middleName.empty() && lastName.empty() && company.empty();
  }
  uint32_t UseCount() const { return callCount + smsCount; }
  int CountNumbers() const;
};

// Where the numbers of an expanded row were drawn (rare: only expanded rows
// have them, so they live apart from the row).
struct TDetailRects {
  std::array<SListRect, kNumberSlots> numbers;
  std::array<SListRect, kNumberSlots> callIcons;
};

struct TItem {
  TItem() = default;
  ~TItem();
  TItem(const TItem&) = delete;
  TItem& operator=(const TItem&) = delete;

  bool IsGroupKind() const { return kind == kItemGroup || kind == kItemMostUsedGroup; }
  bool IsContactKind() const { return kind == kItemContact || kind == kItemMostUsedEntry; }
  // Pixels, as the list lays its rows out: a group's own header lines only.
  int GetHeight() const;
  // Evaluates the row against the folded search text into its visible
  // flag; true when the flag changed.
  bool MatchFilter(const std::string& foldedText);
  // Shares `data` (nullptr: none) after letting go of the record it had.
  void AttachData(TItemData* newData);
  void ReleaseData();
  // The rectangles of the numbers drawn, made on first use.
  TDetailRects& Detail();
  void ClearDetailRects() { detail.reset(); }

  int32_t kind = kItemContact;
  bool editing = false;
  SListRect headerRect;
  SListRect nameRect;
  SListRect smsIconRect;
  SListRect chatIconRect;
  bool selected = false;
  bool focused = false;
  bool hot = false;
  bool dropTarget = false;
  bool visible = true;
  bool shown = true;
  std::unique_ptr<TDetailRects> detail;
  std::vector<std::unique_ptr<TItem>> children;
  bool expanded = false;
  TItemData* data = nullptr;

  // Bookkeeping of the model: the group that holds the row (nullptr at the
  // top level) and whether the flat list holds it.
  TItem* parent = nullptr;
  bool inFlatList = false;
};

// Folds A-Z to a-z and leaves every other byte.
std::string FoldAscii(const std::string& text);
// Byte by byte with A-Z folded; negative, 0 or positive.
int CompareFolded(const std::string& a, const std::string& b);
bool EqualFolded(const std::string& a, const std::string& b);

}  // namespace Zorv::Contacts
