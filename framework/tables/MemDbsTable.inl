// The definitions of CMemDbs (included by MemDbs.h only).
//
// The index is a trie over 4-bit digits (each two of the key's 2-bit
// digits) whose nodes each name the digit position they branch on: a node
// stands only where the keys below it part, and a record hangs in the slot
// of the shortest prefix that no other key shares. A descent follows the
// searched key's digit at each node's position without looking at the
// positions in between, so the record or empty slot it reaches is compared
// with the key once, by the first digit position at which they differ; that
// position says where the key falls among the subtrees of the path (Locate).

#include <cstddef>
#include <cstring>

namespace Zorv::Ng {

namespace _Private {

constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

inline uint32_t* Slots(SMemDbsNode* node) { return reinterpret_cast<uint32_t*>(node + 1); }
inline const uint32_t* Slots(const SMemDbsNode* node) { return reinterpret_cast<const uint32_t*>(node + 1); }
inline uint32_t SlotCount(const SMemDbsNode* node) { return node->wide ? kMemDbsFanout : node->count; }
// The digit of a node's slot `index`.
inline uint32_t DigitOfSlot(const SMemDbsNode* node, uint32_t index) {
  return node->wide ? index : (node->digits >> (4 * index)) & 15u;
}
// The index of the digit's slot; kMemDbsFanout when a small node has none.
inline uint32_t SlotIndex(const SMemDbsNode* node, uint32_t digit) {
  if (node->wide) return digit;
  uint32_t digits = node->digits;
  for (uint32_t i = 0; i < node->count; ++i, digits >>= 4) {
    if ((digits & 15u) == digit) return i;
  }
  return kMemDbsFanout;
}
// The content of the digit's slot (0: none).
inline uint32_t ChildOf(const SMemDbsNode* node, uint32_t digit) {
  const uint32_t index = SlotIndex(node, digit);
  return index < kMemDbsFanout ? Slots(node)[index] : 0;
}
// The slot of a digit that the node has.
inline uint32_t& SlotOf(SMemDbsNode* node, uint32_t digit) { return Slots(node)[SlotIndex(node, digit)]; }

inline uint32_t FirstChild(const SMemDbsNode* node) {
  if (!node->wide) return node->count ? node->digits & 15u : kMemDbsFanout;
  for (uint32_t d = 0; d < kMemDbsFanout; ++d) {
    if (Slots(node)[d]) return d;
  }
  return kMemDbsFanout;
}
inline uint32_t LastChild(const SMemDbsNode* node) {
  if (!node->wide) return node->count ? (node->digits >> (4 * (node->count - 1))) & 15u : kMemDbsFanout;
  for (uint32_t d = kMemDbsFanout; d-- > 0;) {
    if (Slots(node)[d]) return d;
  }
  return kMemDbsFanout;
}
// The nearest occupied digit after (forward) or before `digit`;
// kMemDbsFanout when there is none.
inline uint32_t NextChild(const SMemDbsNode* node, uint32_t digit, bool forward) {
  const uint32_t* slots = Slots(node);
  if (node->wide) {
    if (forward) {
      for (uint32_t d = digit + 1; d < kMemDbsFanout; ++d) {
        if (slots[d]) return d;
      }
    } else {
      for (uint32_t d = digit; d-- > 0;) {
        if (slots[d]) return d;
      }
    }
    return kMemDbsFanout;
  }
  if (forward) {
    for (uint32_t i = 0; i < node->count; ++i) {
      const uint32_t d = DigitOfSlot(node, i);
      if (d > digit) return d;
    }
  } else {
    for (uint32_t i = node->count; i-- > 0;) {
      const uint32_t d = DigitOfSlot(node, i);
      if (d < digit) return d;
    }
  }
  return kMemDbsFanout;
}

// Adds the digit, which the node lacks, to a small node with room: its slot,
// empty, in digit order.
inline uint32_t* AddToSmall(SMemDbsNode* node, uint32_t digit) {
  uint32_t index = 0;
  while (index < node->count && DigitOfSlot(node, index) < digit) ++index;
  uint32_t* slots = Slots(node);
  for (uint32_t i = node->count; i > index; --i) slots[i] = slots[i - 1];
  slots[index] = 0;
  const uint32_t shift = 4 * index;
  const uint32_t below = node->digits & ((1u << shift) - 1);
  const uint32_t above = static_cast<uint32_t>(node->digits) >> shift;
  node->digits = static_cast<uint16_t>(below | (digit << shift) | (above << (shift + 4)));
  ++node->count;
  return &slots[index];
}

// Empties and drops the digit's slot.
inline void RemoveChild(SMemDbsNode* node, uint32_t digit) {
  uint32_t* slots = Slots(node);
  const uint32_t index = SlotIndex(node, digit);
  --node->count;
  if (node->wide) {
    slots[digit] = 0;
    return;
  }
  for (uint32_t i = index; i < node->count; ++i) slots[i] = slots[i + 1];
  slots[node->count] = 0;
  const uint32_t shift = 4 * index;
  const uint32_t below = node->digits & ((1u << shift) - 1);
  const uint32_t above = static_cast<uint32_t>(node->digits) >> (shift + 4);
  node->digits = static_cast<uint16_t>(below | (above << shift));
}

std::string MemDbsPoolName(const std::string& name, const char* suffix);

}  // namespace _Private

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::Init(int mode, const std::string& name) {
  // Any other value is taken as the system's usual mode.
  m_iMode = (mode >= kMemDbsUnique && mode <= kMemDbsDuplicates) ? mode : kMemDbsUniqueReplace;
  m_Name = name.empty() ? "unknown" : name;
  if (m_iMode == kMemDbsDuplicates) {
    auto key = std::make_unique<CMemDbsDup<KEY>>();
    m_pDupKey = key.get();
    m_pKey = std::move(key);
  } else {
    m_pKey = std::make_unique<KEY>();
  }
  m_pKey->SetDefaultLayout();
  const int digits = m_pKey->GetDigitCount();
  for (int p = 0; p < digits; ++p) {
    if (m_pKey->GetDigitRadix(p) != 4) {
      _Private::MemDbsFatal("CMemDbs::Init - table %s: digit %d has radix %d; the index takes 2-bit digits only",
                            m_Name.c_str(), p, m_pKey->GetDigitRadix(p));
    }
  }

  const uint32_t header = m_iMode == kMemDbsDuplicates ? 12 : 8;
  m_dwKeyOffset = _Private::AlignUp(header, alignof(Store));
  m_dwValueOffset = _Private::AlignUp(m_dwKeyOffset + sizeof(Store), alignof(VALUE));
  m_dwExtraOffset = m_dwValueOffset + sizeof(VALUE);
  const auto extra = static_cast<uint32_t>(m_pKey->GetExtraSize());
  // Handles need both pools aligned; records and nodes hold 4- and 8-byte
  // fields that must be aligned too.
  m_RecordPool.Init(m_dwExtraOffset + extra, false, true, _Private::MemDbsPoolName(name, ") values"));
  m_IndexPool.Init(sizeof(Node) + 4 * _Private::kMemDbsSmallSlots, true, true,
                   _Private::MemDbsPoolName(name, ") index"));
  m_WideIndexPool.Init(sizeof(Node) + 4 * kFanout, true, true, _Private::MemDbsPoolName(name, ") wide index"));

  m_Root = {};
  m_Root.header.wide = 1;
  const uint32_t pathCapacity = static_cast<uint32_t>(digits) + 18 < 64 ? static_cast<uint32_t>(digits) + 18 : 64;
  m_Path.Reserve(pathCapacity);
  m_Leftmost.Reserve(pathCapacity);
  m_Ahead.Reserve(pathCapacity);
}

template <class KEY, class VALUE>
CMemDbs<KEY, VALUE>& CMemDbs<KEY, VALUE>::operator=(const CMemDbs& other) {
  if (&other == this) return *this;
  RemoveAll();
  for (uint32_t handle = other.m_dwHead; handle; handle = other.NextOf(handle)) {
    KeyType key{};
    KEY::StoredKeyOf(key, other.KeyOf(handle));
    Insert(key, other.ValueOf(handle), kMemDbsAtTail);
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Index operations

template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FirstDifference(const SSearch& a, const SSearch& b) {
  const uint32_t key = KEY::FirstDifference(a.key, b.key);
  if (key != kMemDbsNoDifference) return key / _Private::kMemDbsKeyDigitsPerIndexDigit;
  const uint32_t sequence = a.sequence ^ b.sequence;
  return sequence ? (a.keyLength + _Private::FirstDigitIn32(sequence)) / _Private::kMemDbsKeyDigitsPerIndexDigit
                  : kMemDbsNoDifference;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::SPath::Reserve(uint32_t wanted) {
  // Past Init, only trees whose keys part at very many positions (long
  // texts) get here.
  if (wanted <= capacity) return;
  auto grown = std::make_unique<SPathEntry[]>(wanted);
  if (length) std::memcpy(grown.get(), entries.get(), sizeof(SPathEntry) * length);
  entries = std::move(grown);
  capacity = wanted;
}

// Follows the searched digits from the root; answers the content of the slot
// reached (0 or a tagged record), the path leading to it in m_Path.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::Descend(const SSearch& search) {
  m_dwPathRecord = 0;
  m_Path.length = 0;
  Node* node = Root();
  for (;;) {
    const uint32_t digit = search.Digit(node->position);
    m_Path.Push(node, digit);
    const uint32_t slot = _Private::ChildOf(node, digit);
    if (slot == 0 || (slot & kTag)) return slot;
    node = NodeOf(slot);
  }
}

// The record that holds exactly (key, sequence), its path in m_Path; 0 when
// there is none. Starts from the last path when that led to this key.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindNode(const SSearch& search, KeyArg key) {
  if (Holds(m_dwPathRecord, search.sequence, key)) return m_dwPathRecord;
  const uint32_t slot = Descend(search);
  if (!slot) return 0;
  const uint32_t handle = slot & ~kTag;
  if (!Holds(handle, search.sequence, key)) return 0;
  m_dwPathRecord = handle;
  return handle;
}

// A record that hangs in the node itself is taken before going down a
// level: every level down may be one more miss in the cache.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::AnyRecordBelow(const Node* node) const {
  for (;;) {
    uint32_t down = 0;
    const uint32_t* slots = _Private::Slots(node);
    for (uint32_t i = 0, n = _Private::SlotCount(node); i < n; ++i) {
      const uint32_t slot = slots[i];
      if (slot & kTag) return slot & ~kTag;
      if (!down) down = slot;
    }
    if (!down) return 0;
    node = NodeOf(down);
  }
}

// Places the searched pair among the records after a descent, leaving the
// path to the place in m_Path:
//   kExact:  `record` holds the pair, in the slot at the path's end;
//   kBefore/kAfter: everything in the slot at the path's end sorts before /
//            after the pair;
//   kGap:    the pair belongs in the empty slot at the path's end.
template <class KEY, class VALUE>
typename CMemDbs<KEY, VALUE>::EPlace CMemDbs<KEY, VALUE>::Locate(const SSearch& search, KeyArg key,
                                                                 uint32_t& record) {
  const uint32_t slot = Descend(search);
  uint32_t reference;
  if (slot) {
    reference = slot & ~kTag;
  } else {
    reference = AnyRecordBelow(m_Path.Last().node);
    if (!reference) return EPlace::kGap;  // empty table
  }
  const SSearch stored = StoredSearch(reference);
  const uint32_t difference = FirstDifference(search, stored);
  if (difference == kMemDbsNoDifference) {
    // Equal digits: the record itself, or a key that its comparison still
    // tells apart (a CMemDbsSZ search key longer than a record can hold).
    record = reference;
    const int order = KEY::CompareKeys(KeyOf(reference), key);
    if (order == 0) return EPlace::kExact;
    return order > 0 ? EPlace::kAfter : EPlace::kBefore;
  }
  if (!slot && m_Path.Last().node->position == difference) return EPlace::kGap;
  // The key leaves the reference's digits at `difference`: the subtree that
  // hangs where the path first passes that position lies wholly on one side.
  uint32_t level = 1;
  while (level < m_Path.length && m_Path.entries[level].node->position < difference) ++level;
  m_Path.length = level;
  return stored.Digit(difference) > search.Digit(difference) ? EPlace::kAfter : EPlace::kBefore;
}

// Answers the record that already holds the pair's digits, or 0 with the
// slot where the new record goes (the caller stores it there at once).
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindInsertSlot(const SSearch& search, uint32_t*& slotOut) {
  const uint32_t slot = Descend(search);
  uint32_t reference;
  if (slot) {
    reference = slot & ~kTag;
  } else {
    reference = AnyRecordBelow(m_Path.Last().node);
    if (!reference) {  // empty table
      slotOut = AddToNodeAtPathEnd(m_Path.Last().digit);
      return 0;
    }
  }
  const SSearch stored = StoredSearch(reference);
  const uint32_t difference = FirstDifference(search, stored);
  if (difference == kMemDbsNoDifference) {
    m_dwPathRecord = reference;
    return reference;
  }
  if (!slot && m_Path.Last().node->position == difference) {
    slotOut = AddToNodeAtPathEnd(m_Path.Last().digit);
    return 0;
  }
  uint32_t level = 1;
  while (level < m_Path.length && m_Path.entries[level].node->position < difference) ++level;
  const SPathEntry& parent = m_Path.entries[level - 1];
  uint32_t handle = 0;
  Node* split = NewNode(false, difference, handle);
  uint32_t& parentSlot = _Private::SlotOf(parent.node, parent.digit);
  const uint32_t storedDigit = stored.Digit(difference);
  const uint32_t searchDigit = search.Digit(difference);
  uint32_t* slots = _Private::Slots(split);
  split->count = 2;
  if (storedDigit < searchDigit) {
    split->digits = static_cast<uint16_t>(storedDigit | (searchDigit << 4));
    slots[0] = parentSlot;
    slotOut = &slots[1];
  } else {
    split->digits = static_cast<uint16_t>(searchDigit | (storedDigit << 4));
    slots[1] = parentSlot;
    slotOut = &slots[0];
  }
  parentSlot = handle;
  Touched(parent.node, false);
  return 0;
}

// The node at the path's end gets an empty slot for `digit`, which it
// lacks; a full small node is first replaced by a wide one.
template <class KEY, class VALUE>
uint32_t* CMemDbs<KEY, VALUE>::AddToNodeAtPathEnd(uint32_t digit) {
  Node* node = m_Path.Last().node;
  if (!node->wide && node->count == _Private::kMemDbsSmallSlots) {
    uint32_t handle = 0;
    Node* wide = NewNode(true, node->position, handle);
    for (uint32_t i = 0; i < node->count; ++i) {
      _Private::Slots(wide)[_Private::DigitOfSlot(node, i)] = _Private::Slots(node)[i];
    }
    wide->count = node->count;
    ReplaceNode(m_Path.length - 1, wide, handle);
    node = wide;
  }
  Touched(node, false);
  if (!node->wide) return _Private::AddToSmall(node, digit);
  ++node->count;
  return &_Private::Slots(node)[digit];
}

template <class KEY, class VALUE>
typename CMemDbs<KEY, VALUE>::Node* CMemDbs<KEY, VALUE>::NewNode(bool wide, uint32_t position, uint32_t& handle) {
  CMemDbsMemMgr& pool = wide ? m_WideIndexPool : m_IndexPool;
  auto* node = static_cast<Node*>(pool.Alloc());
  std::memset(static_cast<void*>(node), 0, sizeof(Node) + 4 * (wide ? kFanout : _Private::kMemDbsSmallSlots));
  node->position = position;
  node->wide = wide ? 1 : 0;
  handle = pool.ElementHandle(node);
  // Node handles keep the two top bits for the tags: 2^17 regions of a pool.
  if (handle & (kTag | kWide)) {
    _Private::MemDbsFatal("CMemDbs - table %s: the index has outgrown its handles", m_Name.c_str());
  }
  if (wide) handle |= kWide;
  return node;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::FreeNode(Node* node) {
  (node->wide ? m_WideIndexPool : m_IndexPool).Free(node);
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::ReplaceNode(uint32_t level, Node* replacement, uint32_t handle) {
  Node* old = m_Path.entries[level].node;
  const SPathEntry& parent = m_Path.entries[level - 1];
  _Private::SlotOf(parent.node, parent.digit) = handle;
  Touched(parent.node, false);
  Touched(old, true);
  FreeNode(old);
  m_Path.entries[level].node = replacement;
}

// Takes the record at the path's end out of the index. A node left with one
// occupant hands it to its parent and goes; a wide node left with fewer
// than a small node holds becomes a small one.
template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::DetachAtPath() {
  m_dwPathRecord = 0;
  const SPathEntry& last = m_Path.Last();
  Node* node = last.node;
  _Private::RemoveChild(node, last.digit);
  if (node == Root()) {
    Touched(node, false);
  } else if (node->count == 1) {
    const SPathEntry& parent = m_Path.entries[m_Path.length - 2];
    _Private::SlotOf(parent.node, parent.digit) = _Private::ChildOf(node, _Private::FirstChild(node));
    Touched(parent.node, false);
    Touched(node, true);
    FreeNode(node);
  } else if (node->wide && node->count < _Private::kMemDbsSmallSlots) {
    uint32_t handle = 0;
    Node* small = NewNode(false, node->position, handle);
    for (uint32_t d = 0; d < kFanout; ++d) {
      if (const uint32_t child = _Private::Slots(node)[d]) *_Private::AddToSmall(small, d) = child;
    }
    ReplaceNode(m_Path.length - 1, small, handle);
  } else {
    Touched(node, false);
  }
}

// From a slot's content down to its smallest (or largest) record, extending
// the path.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::DescendToEdge(SPath& path, uint32_t slot, bool smallest) {
  while (!(slot & kTag)) {
    Node* node = NodeOf(slot);
    const uint32_t digit = smallest ? _Private::FirstChild(node) : _Private::LastChild(node);
    path.Push(node, digit);
    slot = _Private::ChildOf(node, digit);
  }
  return slot & ~kTag;
}

// The record after (or before) everything up to the path's end, the path
// leading to it; 0 and an empty path at the end.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::Step(SPath& path, bool forward) {
  while (path.length) {
    SPathEntry& entry = path.Last();
    const uint32_t digit = _Private::NextChild(entry.node, entry.digit, forward);
    if (digit != kFanout) {
      entry.digit = digit;
      return DescendToEdge(path, _Private::ChildOf(entry.node, digit), forward);
    }
    --path.length;
  }
  return 0;
}

// Walks in key order go from one record to its neighbour: start fetching
// the slot content where the next Step turns, while the caller works on
// this record. The path's nodes are at hand, so finding that slot is cheap.
template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::PrefetchNeighbour(const SPath& path, bool forward) const {
  for (uint32_t level = path.length; level-- > 0;) {
    const SPathEntry& entry = path.entries[level];
    const uint32_t digit = _Private::NextChild(entry.node, entry.digit, forward);
    if (digit != kFanout) {
      const uint32_t slot = _Private::ChildOf(entry.node, digit);
      __builtin_prefetch((slot & kTag) ? static_cast<const void*>(Record(slot & ~kTag)) : NodeOf(slot));
      return;
    }
  }
}

// A record may straddle two cache lines: fetch the second one too then.
template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::PrefetchRecord(uint32_t handle) const {
  const char* record = Record(handle);
  const char* end = record + m_dwExtraOffset - 1;
  __builtin_prefetch(record);
  if ((reinterpret_cast<uintptr_t>(record) ^ reinterpret_cast<uintptr_t>(end)) >= 64) __builtin_prefetch(end);
}

// True when `record` (0: none) holds exactly the key and sequence.
template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::Holds(uint32_t record, uint32_t sequence, KeyArg key) const {
  if (!record || SequenceOf(record) != sequence) return false;
  // The key is mostly the one just handed out of that record, byte for
  // byte: a key class that can tell that more cheaply than its comparison
  // does so first.
  if constexpr (requires(const Store& stored) { KEY::IdenticalKeys(stored, key); }) {
    if (KEY::IdenticalKeys(KeyOf(record), key)) return true;
  }
  return KEY::CompareKeys(KeyOf(record), key) == 0;
}

// Starts the walk-ahead at `record`, to which m_Path leads.
template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::StartAhead(uint32_t record) {
  m_Ahead.CopyFrom(m_Path);
  m_dwAheadFirst = 0;
  m_dwAheadCount = 0;
  m_dwAheadFrom = record;
  RefillAhead();
}

// Moves the walk-ahead one record on and answers that record (0 past the
// largest). m_Path is left behind: the next search for the record's key
// descends from the root.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::TakeAhead() {
  m_dwPathRecord = 0;
  if (!m_dwAheadCount) return 0;
  const uint32_t found = m_AheadRing[m_dwAheadFirst];
  m_dwAheadFirst = (m_dwAheadFirst + 1) % kAheadDepth;
  --m_dwAheadCount;
  m_dwAheadFrom = found;
  RefillAhead();
  return found;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::RefillAhead() {
  while (m_dwAheadCount < kAheadDepth) {
    const uint32_t next = Step(m_Ahead, true);
    if (!next) break;
    m_AheadRing[(m_dwAheadFirst + m_dwAheadCount++) % kAheadDepth] = next;
    PrefetchRecord(next);
  }
  // The record half-way along the ring was fetched some calls ago: now its
  // key's parts outside the record (a long text's characters) can follow.
  if constexpr (requires(const Store& stored) { KEY::PrefetchStoredKey(stored); }) {
    if (m_dwAheadCount > kAheadDepth / 2) {
      KEY::PrefetchStoredKey(KeyOf(m_AheadRing[(m_dwAheadFirst + kAheadDepth / 2) % kAheadDepth]));
    }
  }
  PrefetchNeighbour(m_Ahead, true);
}

// The first record after the pair (or at it, with orEqual).
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindFrom(const SSearch& search, KeyArg key, bool orEqual) {
  if (m_iCount == 0) return 0;
  // A walk in key order asks for the record after the one it was just given.
  if (!orEqual && Holds(m_dwAheadFrom, search.sequence, key)) return TakeAhead();
  uint32_t record = 0;
  EPlace place;
  const bool kept = Holds(m_dwPathRecord, search.sequence, key);
  if (kept) {
    place = EPlace::kExact;
    record = m_dwPathRecord;
  } else {
    place = Locate(search, key, record);
  }
  uint32_t found;
  if (place == EPlace::kExact && orEqual) {
    found = record;
  } else if (place == EPlace::kAfter) {
    const SPathEntry& last = m_Path.Last();
    found = DescendToEdge(m_Path, _Private::ChildOf(last.node, last.digit), true);
  } else {
    found = Step(m_Path, true);
    // The caller goes on from the record it was just given: a walk in key
    // order has begun and is likely to go on. A lone search does not pay
    // for the steps ahead.
    if (found && kept) StartAhead(found);
  }
  m_dwPathRecord = found;
  if (found) PrefetchNeighbour(m_Path, true);
  return found;
}

// The last record before the pair (or at it, with orEqual).
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindBefore(const SSearch& search, KeyArg key, bool orEqual) {
  if (m_iCount == 0) return 0;
  uint32_t record = 0;
  EPlace place;
  if (Holds(m_dwPathRecord, search.sequence, key)) {
    place = EPlace::kExact;
    record = m_dwPathRecord;
  } else {
    place = Locate(search, key, record);
  }
  uint32_t found;
  if (place == EPlace::kExact && orEqual) {
    found = record;
  } else if (place == EPlace::kBefore) {
    const SPathEntry& last = m_Path.Last();
    found = DescendToEdge(m_Path, _Private::ChildOf(last.node, last.digit), false);
  } else {
    found = Step(m_Path, false);
  }
  m_dwPathRecord = found;
  if (found) PrefetchNeighbour(m_Path, false);
  return found;
}

// The smallest record. The path to it is kept (m_Leftmost) and only the
// part of it below a node that an insertion or removal changed is walked
// again: timers take their earliest record over and over.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindFirstLeaf() {
  m_dwPathRecord = 0;
  if (m_Leftmost.length == 0) {
    m_Leftmost.entries[0] = {Root(), 0};
    m_Leftmost.length = 1;
  }
  SPathEntry* last = &m_Leftmost.Last();
  last->digit = _Private::FirstChild(last->node);
  if (last->digit == _Private::kMemDbsFanout) {  // empty table
    m_Leftmost.length = 0;
    m_Path.length = 0;
    return 0;
  }
  uint32_t slot = _Private::ChildOf(last->node, last->digit);
  while (!(slot & kTag)) {
    Node* node = NodeOf(slot);
    const uint32_t digit = _Private::FirstChild(node);
    m_Leftmost.Push(node, digit);
    slot = _Private::ChildOf(node, digit);
  }
  m_Path.CopyFrom(m_Leftmost);
  m_dwPathRecord = slot & ~kTag;
  PrefetchNeighbour(m_Path, true);
  return m_dwPathRecord;
}

// An insertion or removal changed `node` (and freed it, when `freed`): the
// kept path to the smallest record stays good only above it, and the
// walk-ahead, which may hold the record or nodes gone, starts again.
template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::Touched(const Node* node, bool freed) {
  m_dwAheadFrom = 0;
  for (uint32_t i = 0; i < m_Leftmost.length; ++i) {
    if (m_Leftmost.entries[i].node == node) {
      m_Leftmost.length = freed ? i : i + 1;
      return;
    }
  }
}

template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::FindLastLeaf() {
  m_Path.length = 0;
  m_dwPathRecord = 0;
  const uint32_t digit = _Private::LastChild(Root());
  if (digit == kFanout) return 0;
  m_Path.Push(Root(), digit);
  m_dwPathRecord = DescendToEdge(m_Path, m_Root.child[digit], false);
  PrefetchNeighbour(m_Path, false);
  return m_dwPathRecord;
}

// Mode 2: the sequence a new record of the key gets, one above the key's
// highest, or 0 for the first.
template <class KEY, class VALUE>
uint32_t CMemDbs<KEY, VALUE>::NextSequence(const SSearch& search, KeyArg key) {
  SSearch last = search;
  last.sequence = kMemDbsNoSequence;
  const uint32_t highest = FindBefore(last, key, false);
  // Equal key digits make one key for the index, whatever Compare says.
  if (!highest || KEY::FirstDifference(search.key, StoredSearch(highest).key) != kMemDbsNoDifference) return 0;
  return SequenceOf(highest) + 1;
}

// ---------------------------------------------------------------------------
// Record order

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::LinkBetween(uint32_t handle, uint32_t previous, uint32_t next) {
  PreviousOf(handle) = previous;
  NextOf(handle) = next;
  if (previous) {
    NextOf(previous) = handle;
  } else {
    m_dwHead = handle;
  }
  if (next) {
    PreviousOf(next) = handle;
  } else {
    m_dwTail = handle;
  }
  m_dwCursorPrevious = previous;
  m_dwCursorNext = next;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::Unlink(uint32_t handle) {
  const uint32_t previous = PreviousOf(handle);
  const uint32_t next = NextOf(handle);
  if (previous) {
    NextOf(previous) = next;
  } else {
    m_dwHead = next;
  }
  if (next) {
    PreviousOf(next) = previous;
  } else {
    m_dwTail = previous;
  }
  m_dwCursorPrevious = previous;
  m_dwCursorNext = next;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::DestroyRecord(uint32_t handle) {
  KeyOf(handle).~Store();
  ValueOf(handle).~VALUE();
  m_RecordPool.Free(Record(handle));
}

// ---------------------------------------------------------------------------
// Table operations

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::Insert(KeyArg key, const VALUE& value, int position) {
  if (position < kMemDbsAtHead || position > kMemDbsBeforeCursorNext) return false;
  SSearch search = MakeInsertSearch(key);
  if (m_iMode == kMemDbsDuplicates) {
    SetSearchSequence(kMemDbsNoSequence);
    search.sequence = NextSequence(search, key);
    SetSearchSequence(search.sequence);
  }
  uint32_t* slot = nullptr;
  if (const uint32_t present = FindInsertSlot(search, slot)) {
    if (m_iMode != kMemDbsUniqueReplace) return false;
    ValueOf(present) = value;
    return true;
  }

  char* record = static_cast<char*>(m_RecordPool.Alloc());
  const uint32_t handle = m_RecordPool.ElementHandle(record);
  *slot = handle | kTag;
  if (m_iMode == kMemDbsDuplicates) SetSequence(handle, search.sequence);
  Store* store = ::new (record + m_dwKeyOffset) Store();
  m_pKey->StoreExtra(*store, record + m_dwExtraOffset);
  *store = key;
  VALUE* stored = ::new (record + m_dwValueOffset) VALUE();
  *stored = value;

  switch (position) {
    case kMemDbsAtHead:
      LinkBetween(handle, 0, m_dwHead);
      break;
    case kMemDbsAtTail:
      LinkBetween(handle, m_dwTail, 0);
      break;
    case kMemDbsAfterCursorPrevious:
      if (m_dwCursorPrevious) {
        LinkBetween(handle, m_dwCursorPrevious, NextOf(m_dwCursorPrevious));
      } else {
        LinkBetween(handle, 0, m_dwHead);
      }
      break;
    default:
      if (m_dwCursorNext) {
        LinkBetween(handle, PreviousOf(m_dwCursorNext), m_dwCursorNext);
      } else {
        LinkBetween(handle, m_dwTail, 0);
      }
      break;
  }
  ++m_iCount;
  return true;
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::SetValue(KeyArg key, const VALUE& value) {
  SetSearchSequence(0);
  const uint32_t handle = FindNode(MakeSearch(key, 0), key);
  if (!handle) return false;
  ValueOf(handle) = value;
  return true;
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::Remove(KeyArg key) {
  return RemoveDuplicate(key, 0);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::RemoveDuplicate(KeyArg key, uint32_t sequence) {
  if (m_iMode != kMemDbsDuplicates && sequence != 0) return false;
  SetSearchSequence(sequence);
  const SSearch search = MakeSearch(key, sequence);
  const uint32_t handle = FindNode(search, key);
  if (!handle) return false;
  // Its neighbours in the record order are needed last; fetch them now.
  if (const uint32_t previous = PreviousOf(handle)) __builtin_prefetch(Record(previous));
  if (const uint32_t next = NextOf(handle)) __builtin_prefetch(Record(next));
  DetachAtPath();

  if (m_iMode == kMemDbsDuplicates) {
    // The key's highest sequence takes over the one removed, keeping the
    // sequences 0 .. n-1 without a gap.
    SetSearchSequence(kMemDbsNoSequence);
    SSearch last = search;
    last.sequence = kMemDbsNoSequence;
    const uint32_t highest = FindBefore(last, key, false);
    if (highest && SequenceOf(highest) > sequence && KEY::CompareKeys(KeyOf(highest), key) == 0) {
      const SSearch from = StoredSearch(highest);
      Descend(from);
      DetachAtPath();
      SetSearchSequence(sequence);
      SSearch to = from;
      to.sequence = sequence;
      uint32_t* slot = nullptr;
      FindInsertSlot(to, slot);
      *slot = highest | kTag;
      SetSequence(highest, sequence);
      m_dwPathRecord = 0;
    }
  }

  Unlink(handle);
  DestroyRecord(handle);
  --m_iCount;
  return true;
}

template <class KEY, class VALUE>
void CMemDbs<KEY, VALUE>::RemoveAll() {
  if (m_iCount <= 0) return;
  if constexpr (!std::is_trivially_destructible_v<Store> || !std::is_trivially_destructible_v<VALUE>) {
    for (uint32_t handle = m_dwHead; handle;) {
      const uint32_t next = NextOf(handle);
      KeyOf(handle).~Store();
      ValueOf(handle).~VALUE();
      handle = next;
    }
  }
  m_IndexPool.FreeAll();
  m_RecordPool.FreeAll();
  m_WideIndexPool.FreeAll();
  m_Root = {};
  m_Root.header.wide = 1;
  m_dwHead = m_dwTail = m_dwCursorPrevious = m_dwCursorNext = 0;
  m_iCount = 0;
  m_Path.length = 0;
  m_dwPathRecord = 0;
  m_Leftmost.length = 0;
  m_dwAheadFrom = 0;
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::Find(KeyArg key, VALUE& value) {
  SetSearchSequence(0);
  return Yield(FindNode(MakeSearch(key, 0), key), value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::Find(KeyArg key, VALUE*& value) {
  SetSearchSequence(0);
  return Yield(FindNode(MakeSearch(key, 0), key), value);
}

template <class KEY, class VALUE>
template <class OUT>
bool CMemDbs<KEY, VALUE>::FindNextOf(KeyRef key, OUT& value) {
  const uint32_t sequence = m_iMode == kMemDbsDuplicates ? kMemDbsNoSequence : 0;
  SetSearchSequence(sequence);
  // A walk in key order: the walk-ahead has the record, and the key's
  // digits are not needed.
  if (m_iCount != 0 && Holds(m_dwAheadFrom, sequence, key)) return Yield(TakeAhead(), key, value);
  return Yield(FindFrom(MakeSearch(key, sequence), key, false), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindNext(KeyRef key, VALUE& value) {
  return FindNextOf(key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindNext(KeyRef key, VALUE*& value) {
  return FindNextOf(key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindGreaterOrEqual(KeyRef key, VALUE& value) {
  SetSearchSequence(0);
  return Yield(FindFrom(MakeSearch(key, 0), key, true), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindGreaterOrEqual(KeyRef key, VALUE*& value) {
  SetSearchSequence(0);
  return Yield(FindFrom(MakeSearch(key, 0), key, true), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindLessOrEqual(KeyRef key, VALUE& value) {
  SetSearchSequence(0);
  return Yield(FindBefore(MakeSearch(key, 0), key, true), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetFirst(KeyRef key, VALUE& value) {
  return Yield(FindFirstLeaf(), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetFirst(KeyRef key, VALUE*& value) {
  return Yield(FindFirstLeaf(), key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetHead(KeyRef key, VALUE& value) {
  return Yield(m_dwHead, key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetHead(KeyRef key, VALUE*& value) {
  return Yield(m_dwHead, key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetNextInOrder(KeyRef key, VALUE& value) {
  return Yield(m_dwCursorNext, key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetNextInOrder(KeyRef key, VALUE*& value) {
  return Yield(m_dwCursorNext, key, value);
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindNextWithSequence(KeyRef key, VALUE& value, uint32_t& sequence) {
  SetSearchSequence(sequence);
  const uint32_t handle = FindFrom(MakeSearch(key, sequence), key, false);
  if (!Yield(handle, key, value)) return false;
  sequence = SequenceOf(handle);
  return true;
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::FindPrevWithSequence(KeyRef key, VALUE& value, uint32_t& sequence) {
  SetSearchSequence(sequence);
  const uint32_t handle = FindBefore(MakeSearch(key, sequence), key, false);
  if (!Yield(handle, key, value)) return false;
  sequence = SequenceOf(handle);
  return true;
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::GetLast(KeyRef key, VALUE& value, uint32_t& sequence) {
  const uint32_t handle = FindLastLeaf();
  if (!Yield(handle, key, value)) return false;
  sequence = SequenceOf(handle);
  return true;
}

// ---------------------------------------------------------------------------
// Structure check

// Walks the subtree in `slot`, which hangs below a node of position
// `position` whose records all agree with `reference` above that position:
// positions grow downwards, every node has at least two occupants and the
// count it records, and every record carries the digits of its path.
template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::CheckBelow(uint32_t slot, uint32_t position, uint32_t reference, uint64_t& records,
                                     uint64_t& nodes, std::string& problem) const {
  const uint32_t first = (slot & kTag) ? (slot & ~kTag) : AnyRecordBelow(NodeOf(slot));
  if (first != reference) {
    const uint32_t difference = FirstDifference(StoredSearch(first), StoredSearch(reference));
    if (difference == kMemDbsNoDifference) {
      problem = "two records have the same digits";
      return false;
    }
    if (difference < position) {
      problem = "a record does not share the prefix of its subtree";
      return false;
    }
  }
  if (slot & kTag) {
    ++records;
    return true;
  }
  const Node* node = NodeOf(slot);
  ++nodes;
  if (node->position <= position) {
    problem = "node positions do not grow downwards";
    return false;
  }
  uint32_t occupied = 0;
  for (uint32_t i = 0, n = _Private::SlotCount(node); i < n; ++i) {
    const uint32_t child = _Private::Slots(node)[i];
    const uint32_t d = _Private::DigitOfSlot(node, i);
    if (!node->wide && (!child || (i > 0 && d <= _Private::DigitOfSlot(node, i - 1)))) {
      problem = "a small node's digits are not in ascending order or a slot of it is empty";
      return false;
    }
    if (!child) continue;
    ++occupied;
    const uint32_t below = (child & kTag) ? (child & ~kTag) : AnyRecordBelow(NodeOf(child));
    if (StoredSearch(below).Digit(node->position) != d) {
      problem = "a record hangs under the wrong digit";
      return false;
    }
    if (!CheckBelow(child, node->position, first, records, nodes, problem)) return false;
  }
  if (occupied < 2 || occupied != node->count) {
    problem = "a node's count is wrong or it has fewer than two occupants";
    return false;
  }
  if (node->wide ? occupied < _Private::kMemDbsSmallSlots : occupied > _Private::kMemDbsSmallSlots) {
    problem = "a node's kind does not fit its number of occupants";
    return false;
  }
  return true;
}

// True when `path` goes from the root, level by level, to `record`'s slot.
template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::PathLeadsTo(const SPath& path, uint32_t record) const {
  const Node* node = Root();
  for (uint32_t i = 0; i < path.length; ++i) {
    const SPathEntry& entry = path.entries[i];
    if (entry.node != node || entry.digit >= kFanout) return false;
    const uint32_t slot = _Private::ChildOf(node, entry.digit);
    if (i + 1 == path.length) return slot == (record | kTag);
    if (!slot || (slot & kTag)) return false;
    node = NodeOf(slot);
  }
  return false;
}

// The walk-ahead lists the records that follow its start in key order, and
// its path leads to the last of them (or is empty, and nothing follows).
template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::CheckAhead(std::string& problem) const {
  if (!m_dwAheadFrom) return true;
  bool started = false;
  bool listed = true;
  bool beyond = false;
  uint32_t seen = 0;
  auto visit = [&](uint32_t handle) {
    if (!started) {
      started = handle == m_dwAheadFrom;
    } else if (seen < m_dwAheadCount) {
      listed = listed && handle == m_AheadRing[(m_dwAheadFirst + seen) % kAheadDepth];
      ++seen;
    } else {
      beyond = true;
    }
  };
  VisitInKeyOrder(0, visit);
  if (!started || !listed || seen != m_dwAheadCount) {
    problem = "the walk-ahead does not list the records that follow its start";
    return false;
  }
  const uint32_t last =
      m_dwAheadCount ? m_AheadRing[(m_dwAheadFirst + m_dwAheadCount - 1) % kAheadDepth] : m_dwAheadFrom;
  if (m_Ahead.length ? !PathLeadsTo(m_Ahead, last) : beyond) {
    problem = "the walk-ahead's path has gone stale";
    return false;
  }
  return true;
}

template <class KEY, class VALUE>
int CMemDbs<KEY, VALUE>::CompareRecords(uint32_t a, uint32_t b) const {
  KeyType key{};
  KEY::StoredKeyOf(key, KeyOf(b));
  return KEY::CompareKeys(KeyOf(a), key);
}

template <class KEY, class VALUE>
template <class VISIT>
void CMemDbs<KEY, VALUE>::VisitInKeyOrder(uint32_t slot, VISIT& visit) const {
  if (slot & kTag) {
    visit(slot & ~kTag);
    return;
  }
  const Node* node = slot ? NodeOf(slot) : Root();
  for (uint32_t i = 0, n = _Private::SlotCount(node); i < n; ++i) {
    if (const uint32_t child = _Private::Slots(node)[i]) VisitInKeyOrder(child, visit);
  }
}

template <class KEY, class VALUE>
bool CMemDbs<KEY, VALUE>::CheckStructure(std::string* problem) const {
  std::string local;
  std::string& why = problem ? *problem : local;
  uint64_t records = 0;
  uint64_t nodes = 0;
  uint32_t occupied = 0;
  for (uint32_t d = 0; d < _Private::kMemDbsFanout; ++d) {
    const uint32_t child = m_Root.child[d];
    if (!child) continue;
    ++occupied;
    const uint32_t first = (child & kTag) ? (child & ~kTag) : AnyRecordBelow(NodeOf(child));
    if (StoredSearch(first).Digit(0) != d) {
      why = "a record hangs under the wrong root digit";
      return false;
    }
    if (!CheckBelow(child, 0, first, records, nodes, why)) return false;
  }
  if (occupied != m_Root.header.count) {
    why = "the root's count is wrong";
    return false;
  }
  if (records != static_cast<uint64_t>(m_iCount) || records != m_RecordPool.GetInUseCount()) {
    why = "the index, the count and the record pool disagree on the number of records";
    return false;
  }
  if (nodes != m_IndexPool.GetInUseCount() + m_WideIndexPool.GetInUseCount()) {
    why = "the index pool holds nodes that the index does not reach";
    return false;
  }

  // The kept path to the smallest record: a prefix of the real one.
  const Node* node = Root();
  for (uint32_t i = 0; i < m_Leftmost.length; ++i) {
    if (m_Leftmost.entries[i].node != node) {
      why = "the kept path to the smallest record has gone stale";
      return false;
    }
    if (i + 1 == m_Leftmost.length) break;
    // An empty node (first child 4) on the way down is as stale as a
    // record where a node should be.
    const uint32_t first = _Private::FirstChild(node);
    if (first >= kFanout || m_Leftmost.entries[i].digit != first || (_Private::ChildOf(node, first) & kTag)) {
      why = "the kept path to the smallest record has gone stale";
      return false;
    }
    node = NodeOf(_Private::ChildOf(node, first));
  }
  if (m_dwPathRecord && !PathLeadsTo(m_Path, m_dwPathRecord)) {
    why = "the kept search path does not lead to its record";
    return false;
  }
  if (!CheckAhead(why)) return false;

  // Key order: ascending digits that Compare agrees with, and in mode 2 the
  // sequences of each key running 0, 1, 2 ...
  uint32_t previous = 0;
  bool ordered = true;
  auto visit = [&](uint32_t handle) {
    if (!ordered) return;
    const SSearch b = StoredSearch(handle);
    if (!previous) {
      if (b.sequence != 0) {
        ordered = false;
        why = "the first record's sequence is not 0";
      }
      previous = handle;
      return;
    }
    const SSearch a = StoredSearch(previous);
    const uint32_t difference = FirstDifference(a, b);
    const bool sameKey = KEY::FirstDifference(a.key, b.key) == kMemDbsNoDifference;
    if (difference == kMemDbsNoDifference || a.Digit(difference) >= b.Digit(difference) ||
        CompareRecords(previous, handle) > 0 || (!sameKey && CompareRecords(previous, handle) == 0)) {
      ordered = false;
      why = "the index does not list the records in ascending key order";
    } else if ((sameKey && b.sequence != a.sequence + 1) || (!sameKey && b.sequence != 0)) {
      ordered = false;
      why = "the sequences of a key do not run 0, 1, 2 ...";
    }
    previous = handle;
  };
  VisitInKeyOrder(0, visit);
  if (!ordered) return false;

  // Record order: consistent links, the right ends, every record once.
  uint64_t listed = 0;
  uint32_t before = 0;
  for (uint32_t handle = m_dwHead; handle; handle = NextOf(handle)) {
    if (PreviousOf(handle) != before || ++listed > records) {
      why = "the record order's links are broken";
      return false;
    }
    before = handle;
  }
  if (before != m_dwTail || listed != records) {
    why = "the record order misses records or its tail is wrong";
    return false;
  }
  return true;
}

}  // namespace Zorv::Ng
