// In-memory indexed tables.
//
// A CMemDbs<KEY, VALUE> table holds records of one key class and one value
// type, and keeps them in two orders at once:
//  - key order, through a trie over the key's digits: exact lookup
//    (Find), the first key (GetFirst), the next greater key (FindNext), the
//    first key at or after / last key at or before a given key
//    (FindGreaterOrEqual, FindLessOrEqual);
//  - record order, a list whose order the inserting caller chooses (head,
//    tail, or beside the cursor), walked by GetHead and GetNextInOrder.
// A cursor (two links into the record order) brackets the record that the
// last successful lookup or insertion concerned, or the gap that the last
// removal left; insert positions 2 and 3 use it.
//
// Modes, given at construction:
//   0 unique: inserting a present key fails and changes nothing;
//   1 unique-replace (the system's usual mode): inserting a present key
//     replaces its value and keeps the record's place and the stored key;
//   2 duplicates: every insertion adds a record; the records of one key carry
//     the sequences 0, 1, 2 ... in order of arrival; Find, Remove and the
//     ordered searches take sequence 0, the sequence operations any record.
//
// Use:
//
//   CMemDbs<CMemDbsUInt, CCall*> calls(1, "Calls");
//   calls.InsertAtTail(id, call);
//   CCall* call;
//   if (calls.Find(id, call)) ...
//   uint32_t key;                                  // every key in order
//   for (bool ok = calls.GetFirst(key, call); ok; ok = calls.FindNext(key, call)) ...
//   for (bool ok = calls.GetHead(key, call); ok; ok = calls.GetNextInOrder(key, call)) ...
//
// Lookups come in a value variant (VALUE&: the value is copied out) and, for
// Find, FindNext, FindGreaterOrEqual, GetFirst, GetHead and GetNextInOrder,
// an address variant (VALUE*&: the address of the value inside the record,
// valid until that record is removed; the caller may change the value in
// place). Lookups that yield a key overwrite the caller's key variable. Every
// operation answers false for a missing key, an empty table or the end of a
// walk, and then leaves the outputs and the cursor as they were.
//
// Values are plain value types: default-constructed in the record, assigned
// from the caller's value, destroyed in place; a value never owns what its
// pointers refer to.
//
// Records and index nodes live in two element pools (MemDbsMemMgr.h) that the
// table owns; after construction the table takes nothing from the heap (the
// key and value types' own members may), and a record never moves while it is
// in the table.
//
// Threading: a table has no lock. Every operation, lookups included, writes
// table state (cursor, search path, the key object's working members), so the
// owner serialises all calls to one table under one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "framework/tables/MemDbsCombi.h"
#include "framework/tables/MemDbsDup.h"
#include "framework/tables/MemDbsKey.h"
#include "framework/tables/MemDbsKey64.h"
#include "framework/tables/MemDbsKeys.h"
#include "framework/tables/MemDbsMW.h"
#include "framework/tables/MemDbsMemMgr.h"

namespace Zorv::Ng {

// Table modes.
constexpr int kMemDbsUnique = 0;
constexpr int kMemDbsUniqueReplace = 1;
constexpr int kMemDbsDuplicates = 2;

// Insert positions.
constexpr int kMemDbsAtHead = 0;
constexpr int kMemDbsAtTail = 1;
// Right after the cursor's previous record: after a lookup of R, right before
// R; after a removal, into the gap. At the head when that link is null.
constexpr int kMemDbsAfterCursorPrevious = 2;
// Right before the cursor's next record: after a lookup of R, right after R;
// after a removal, into the gap. At the tail when that link is null.
constexpr int kMemDbsBeforeCursorNext = 3;

namespace _Private {

// The index branches on 4-bit digits, each two of the key's 2-bit digits.
constexpr uint32_t kMemDbsKeyDigitsPerIndexDigit = 2;
constexpr uint32_t kMemDbsFanout = 16;
constexpr uint32_t kMemDbsSmallSlots = 4;

// An index node's header: the digit position it branches on, how many of
// its slots are occupied, and its kind. The slots follow the header. A node's
// size follows its occupants, since most nodes part only two or three keys
// and every byte of a node is paid for once per few records: a small node
// holds up to four slots, in ascending order of their digits, which `digits`
// lists (4 bits each, the first in the lowest bits); a wide node has one slot
// per digit. A slot holds 0, a node's handle (kMemDbsWideTag set for a wide
// node), or a record's handle with kMemDbsRecordTag set.
struct SMemDbsNode {
  uint32_t position;
  uint8_t count;
  uint8_t wide;
  uint16_t digits;
};

// The root: a wide node inside the table.
struct SMemDbsRootNode {
  SMemDbsNode header;
  uint32_t child[kMemDbsFanout];
};
// A node's slots are reached as the words right behind its header.
static_assert(offsetof(SMemDbsRootNode, child) == sizeof(SMemDbsNode));

constexpr uint32_t kMemDbsRecordTag = 0x80000000u;
constexpr uint32_t kMemDbsWideTag = 0x40000000u;

// Ends the process with a message on stderr.
[[noreturn]] void MemDbsFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace _Private

template <class KEY, class VALUE>
class CMemDbs {
 public:
  using Key = KEY;
  using KeyType = typename KEY::Type;
  using KeyArg = typename KEY::ArgType;
  using KeyRef = typename KEY::RefType;

  CMemDbs(int mode, const std::string& name) { Init(mode, name); }
  // Unique-replace mode.
  explicit CMemDbs(const std::string& name = "") { Init(kMemDbsUniqueReplace, name); }
  ~CMemDbs() { RemoveAll(); }
  CMemDbs(const CMemDbs&) = delete;
  // Empties this table, then inserts at the tail each record of `other` in
  // its record order. This table keeps its own mode.
  CMemDbs& operator=(const CMemDbs& other);

  // Position: kMemDbsAtHead, kMemDbsAtTail, kMemDbsAfterCursorPrevious or
  // kMemDbsBeforeCursorNext; another value fails and changes nothing. True
  // when a record was added or (mode 1) a present record's value replaced.
  bool Insert(KeyArg key, const VALUE& value, int position);
  bool InsertAtTail(KeyArg key, const VALUE& value) { return Insert(key, value, kMemDbsAtTail); }
  // Replaces the value of the key's record (mode 2: sequence 0); record order
  // and cursor unchanged.
  bool SetValue(KeyArg key, const VALUE& value);
  // Mode 2: removes sequence 0, and the key's highest sequence takes its place.
  bool Remove(KeyArg key);
  // Removes the record of the key and sequence; the key's record with the
  // highest sequence takes over `sequence`. Record order unchanged.
  bool RemoveDuplicate(KeyArg key, uint32_t sequence);
  void RemoveAll();

  bool Find(KeyArg key, VALUE& value);
  bool Find(KeyArg key, VALUE*& value);
  // The first record whose key is greater than `key` (mode 2: the next key's
  // sequence 0); `key` receives its key.
  bool FindNext(KeyRef key, VALUE& value);
  bool FindNext(KeyRef key, VALUE*& value);
  // The first record at or after `key` (mode 2: counting from sequence 0).
  bool FindGreaterOrEqual(KeyRef key, VALUE& value);
  bool FindGreaterOrEqual(KeyRef key, VALUE*& value);
  // The last record at or before `key` (mode 2: up to the key's sequence 0).
  bool FindLessOrEqual(KeyRef key, VALUE& value);
  // The record with the smallest key (mode 2: its sequence 0).
  bool GetFirst(KeyRef key, VALUE& value);
  bool GetFirst(KeyRef key, VALUE*& value);
  // The first record of the record order.
  bool GetHead(KeyRef key, VALUE& value);
  bool GetHead(KeyRef key, VALUE*& value);
  // The record at the cursor's next link.
  bool GetNextInOrder(KeyRef key, VALUE& value);
  bool GetNextInOrder(KeyRef key, VALUE*& value);
  int GetCount() const { return m_iCount; }

  // The walks over every record in (key, sequence) order, for duplicates
  // mode; in modes 0 and 1 every record has sequence 0.
  bool FindNextWithSequence(KeyRef key, VALUE& value, uint32_t& sequence);
  bool FindPrevWithSequence(KeyRef key, VALUE& value, uint32_t& sequence);
  // The largest key and, among its records, the highest sequence.
  bool GetLast(KeyRef key, VALUE& value, uint32_t& sequence);

  int GetMode() const { return m_iMode; }
  const std::string& GetName() const { return m_Name; }
  const CMemDbsMemMgr& GetRecordPool() const { return m_RecordPool; }
  // The index's small nodes, and its wide ones.
  const CMemDbsMemMgr& GetIndexPool() const { return m_IndexPool; }
  const CMemDbsMemMgr& GetWideIndexPool() const { return m_WideIndexPool; }
  // Checks the index and the record order against each other and against
  // the pools' counters; false with the first problem found. For tests.
  bool CheckStructure(std::string* problem = nullptr) const;

 private:
  using Store = typename KEY::Store;
  using View = typename KEY::View;
  using Node = _Private::SMemDbsNode;
  static constexpr uint32_t kTag = _Private::kMemDbsRecordTag;
  static constexpr uint32_t kWide = _Private::kMemDbsWideTag;
  static constexpr uint32_t kFanout = _Private::kMemDbsFanout;
  static_assert(alignof(Store) <= 8 && alignof(VALUE) <= 8, "pool elements are aligned to 8 bytes");

  // A key and a sequence as one digit sequence: the key's digits, then the
  // sequence's 16 (always 0 in modes 0 and 1), then 0.
  struct SSearch {
    View key;
    uint32_t keyLength;
    uint32_t sequence;
    uint32_t KeyDigit(uint32_t position) const {
      if (position < keyLength) return key.Digit(position);
      position -= keyLength;
      return position < 16 ? (sequence >> (30 - 2 * position)) & 3u : 0u;
    }
    // The index digit at `position`: key digits in groups.
    uint32_t Digit(uint32_t position) const {
      const uint32_t first = position * _Private::kMemDbsKeyDigitsPerIndexDigit;
      return (KeyDigit(first) << 2) | KeyDigit(first + 1);
    }
  };
  struct SPathEntry {
    Node* node;
    uint32_t digit;
  };
  // A path from the root: node and digit per level.
  struct SPath {
    std::unique_ptr<SPathEntry[]> entries;
    uint32_t length = 0;
    uint32_t capacity = 0;

    void Push(Node* node, uint32_t digit) {
      if (length == capacity) Reserve(2 * capacity);
      entries[length++] = {node, digit};
    }
    SPathEntry& Last() const { return entries[length - 1]; }
    // Room for `wanted` entries, keeping the present ones.
    void Reserve(uint32_t wanted);
    void CopyFrom(const SPath& other) {
      Reserve(other.length);
      std::memcpy(entries.get(), other.entries.get(), sizeof(SPathEntry) * other.length);
      length = other.length;
    }
  };
  enum class EPlace { kExact, kBefore, kAfter, kGap };

  void Init(int mode, const std::string& name);

  // Records: [previous][next][sequence, mode 2][key][value][extra bytes].
  char* Record(uint32_t handle) const { return static_cast<char*>(m_RecordPool.ElementAddress(handle)); }
  uint32_t& PreviousOf(uint32_t handle) const { return reinterpret_cast<uint32_t*>(Record(handle))[0]; }
  uint32_t& NextOf(uint32_t handle) const { return reinterpret_cast<uint32_t*>(Record(handle))[1]; }
  uint32_t SequenceOf(uint32_t handle) const {
    return m_iMode == kMemDbsDuplicates ? reinterpret_cast<uint32_t*>(Record(handle))[2] : 0;
  }
  void SetSequence(uint32_t handle, uint32_t sequence) { reinterpret_cast<uint32_t*>(Record(handle))[2] = sequence; }
  Store& KeyOf(uint32_t handle) const {
    return *std::launder(reinterpret_cast<Store*>(Record(handle) + m_dwKeyOffset));
  }
  VALUE& ValueOf(uint32_t handle) const {
    return *std::launder(reinterpret_cast<VALUE*>(Record(handle) + m_dwValueOffset));
  }
  Node* NodeOf(uint32_t slot) const {
    return static_cast<Node*>((slot & kWide) ? m_WideIndexPool.ElementAddress(slot & ~kWide)
                                             : m_IndexPool.ElementAddress(slot));
  }
  Node* Root() { return &m_Root.header; }
  const Node* Root() const { return &m_Root.header; }
  // A new node of the kind, empty, at `position`; its handle in `handle`.
  Node* NewNode(bool wide, uint32_t position, uint32_t& handle);
  void FreeNode(Node* node);
  // The slot in the parent (the path's entry `level` - 1) that holds the
  // path's node at `level`, which `replacement` replaces (copied, freed).
  void ReplaceNode(uint32_t level, Node* replacement, uint32_t handle);

  SSearch MakeSearch(KeyArg key, uint32_t sequence) const {
    const View view = KEY::SearchView(key);
    return {view, view.Length(), sequence};
  }
  // The digits of the key as a record will hold it.
  SSearch MakeInsertSearch(KeyArg key) const {
    const View view = _Private::InsertViewOf<KEY>(key);
    return {view, view.Length(), 0};
  }
  SSearch StoredSearch(uint32_t handle) const {
    const View view = KEY::StoredView(KeyOf(handle));
    return {view, view.Length(), SequenceOf(handle)};
  }
  static uint32_t FirstDifference(const SSearch& a, const SSearch& b);
  void SetSearchSequence(uint32_t sequence) {
    if (m_pDupKey) m_pDupKey->m_dwSearchSequence = sequence;
  }

  // The index (trie) operations.
  uint32_t Descend(const SSearch& search);
  bool Holds(uint32_t record, uint32_t sequence, KeyArg key) const;
  uint32_t FindNode(const SSearch& search, KeyArg key);
  uint32_t AnyRecordBelow(const Node* node) const;
  EPlace Locate(const SSearch& search, KeyArg key, uint32_t& record);
  uint32_t FindInsertSlot(const SSearch& search, uint32_t*& slot);
  uint32_t* AddToNodeAtPathEnd(uint32_t digit);
  void DetachAtPath();
  uint32_t DescendToEdge(SPath& path, uint32_t slot, bool smallest);
  uint32_t Step(SPath& path, bool forward);
  void PrefetchNeighbour(const SPath& path, bool forward) const;
  void PrefetchRecord(uint32_t handle) const;
  void StartAhead(uint32_t record);
  uint32_t TakeAhead();
  void RefillAhead();
  uint32_t FindFrom(const SSearch& search, KeyArg key, bool orEqual);
  template <class OUT>
  bool FindNextOf(KeyRef key, OUT& value);
  uint32_t FindBefore(const SSearch& search, KeyArg key, bool orEqual);
  uint32_t FindFirstLeaf();
  void Touched(const Node* node, bool freed);
  uint32_t FindLastLeaf();
  uint32_t NextSequence(const SSearch& search, KeyArg key);

  // The record order.
  void LinkBetween(uint32_t handle, uint32_t previous, uint32_t next);
  void Unlink(uint32_t handle);
  void SetCursorOn(uint32_t handle) {
    m_dwCursorPrevious = PreviousOf(handle);
    m_dwCursorNext = NextOf(handle);
  }
  void DestroyRecord(uint32_t handle);
  bool RemoveFound(uint32_t handle, uint32_t sequence);

  // Lookup tails: on a found record set the cursor and the outputs.
  bool Yield(uint32_t handle, VALUE& value) {
    if (!handle) return false;
    SetCursorOn(handle);
    value = ValueOf(handle);
    return true;
  }
  bool Yield(uint32_t handle, VALUE*& value) {
    if (!handle) return false;
    SetCursorOn(handle);
    value = &ValueOf(handle);
    return true;
  }
  template <class OUT>
  bool Yield(uint32_t handle, KeyRef key, OUT& value) {
    if (!handle) return false;
    KEY::CopyOutKey(key, KeyOf(handle));
    return Yield(handle, value);
  }

  bool PathLeadsTo(const SPath& path, uint32_t record) const;
  bool CheckAhead(std::string& problem) const;
  bool CheckBelow(uint32_t slot, uint32_t position, uint32_t reference, uint64_t& records, uint64_t& nodes,
                  std::string& problem) const;
  int CompareRecords(uint32_t a, uint32_t b) const;
  // Slot 0 stands for the root.
  template <class VISIT>
  void VisitInKeyOrder(uint32_t slot, VISIT& visit) const;

  std::unique_ptr<KEY> m_pKey;
  CMemDbsDup<KEY>* m_pDupKey = nullptr;  // m_pKey in mode 2
  int m_iMode = kMemDbsUniqueReplace;
  std::string m_Name;
  CMemDbsMemMgr m_IndexPool;
  CMemDbsMemMgr m_WideIndexPool;
  CMemDbsMemMgr m_RecordPool;
  uint32_t m_dwKeyOffset = 0;
  uint32_t m_dwValueOffset = 0;
  uint32_t m_dwExtraOffset = 0;
  _Private::SMemDbsRootNode m_Root{};  // position 0, never freed
  uint32_t m_dwHead = 0;
  uint32_t m_dwTail = 0;
  uint32_t m_dwCursorPrevious = 0;
  uint32_t m_dwCursorNext = 0;
  int m_iCount = 0;
  // The path of the last descent. When m_dwPathRecord is set, the path leads
  // to that record and the index has not changed since, so a following
  // search for its key starts there.
  SPath m_Path;
  uint32_t m_dwPathRecord = 0;
  // The path to the smallest record, good for its first `length` entries
  // (0: not known).
  SPath m_Leftmost;
  // Walk-ahead, for walks in key order: while m_dwAheadFrom is set (the
  // index has not changed since), the ring holds the m_dwAheadCount records
  // that follow it in key order, nearest first, and m_Ahead leads to the
  // last of them (empty: the ring reaches the largest record). Records and
  // keys are fetched from memory as they enter the ring, so that they are
  // at hand when the walk comes to them.
  static constexpr uint32_t kAheadDepth = 16;
  SPath m_Ahead;
  uint32_t m_dwAheadFrom = 0;
  uint32_t m_AheadRing[kAheadDepth] = {};
  uint32_t m_dwAheadFirst = 0;  // ring index of the nearest
  uint32_t m_dwAheadCount = 0;
};

}  // namespace Zorv::Ng

#include "framework/tables/MemDbsTable.inl"
