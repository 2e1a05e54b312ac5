// Model-based tests: random sequences of table operations, with fixed seeds,
// checked step by step against a plain model (a std::map for key order and a
// std::list for record order and the cursor), with the trie's structure
// checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/tables/MemDbs.h"

namespace Zorv::Ng {
namespace {

using Rng = std::mt19937_64;

uint64_t Pick(Rng& rng, uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(rng); }

// --- Key traits: how to make random keys, hold them in variables, and
// order them independently of the key classes.

// Keys from a small range, so that inserts meet present keys and the trie is
// dense.
struct UIntSmall {
  using Key = CMemDbsUInt;
  using Model = uint32_t;
  using Var = uint32_t;
  static Model Random(Rng& rng) { return static_cast<uint32_t>(Pick(rng, 96)); }
  static Var Make(const Model& m) { return m; }
  static Var& Ref(Var& v) { return v; }
  static uint32_t Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return v; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return a < b; }
};

// Full-range keys with the extremes, so that keys part at every position.
struct UIntWide : UIntSmall {
  static Model Random(Rng& rng) {
    static const uint32_t kEdges[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    if (Pick(rng, 8) == 0) return kEdges[Pick(rng, std::size(kEdges))];
    // Mostly keys that share long prefixes.
    const uint32_t base = Pick(rng, 2) ? 0x12340000u : static_cast<uint32_t>(rng());
    return base ^ static_cast<uint32_t>(Pick(rng, uint64_t{1} << Pick(rng, 33)));
  }
};

struct IntSigned {
  using Key = CMemDbsInt;
  using Model = int32_t;
  using Var = int32_t;
  static Model Random(Rng& rng) {
    if (Pick(rng, 10) == 0) return Pick(rng, 2) ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(Pick(rng, 200)) - 100;
  }
  static Var Make(const Model& m) { return m; }
  static Var& Ref(Var& v) { return v; }
  static int32_t Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return v; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return a < b; }
};

struct Int64Signed {
  using Key = CMemDbsInt64;
  using Model = int64_t;
  using Var = int64_t;
  static Model Random(Rng& rng) {
    if (Pick(rng, 10) == 0) return Pick(rng, 2) ? INT64_MIN : INT64_MAX;
    const int64_t high = (static_cast<int64_t>(Pick(rng, 5)) - 2) << 32;
    return high + static_cast<int64_t>(Pick(rng, 40)) - 20;
  }
  static Var Make(const Model& m) { return m; }
  static Var& Ref(Var& v) { return v; }
  static int64_t Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return v; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return a < b; }
};

// The timers' key: equal expiries told apart by addresses that differ in
// their low bits only.
struct ExpiryPointer {
  using Key = CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>;
  using Model = std::pair<uint64_t, uintptr_t>;
  using Var = CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr>;
  static Model Random(Rng& rng) {
    return {1'000'000'000'000ull + Pick(rng, 12) * 250, 0x7f0012345000ull + Pick(rng, 16) * 64};
  }
  static Var Make(const Model& m) { return Var(m.first, reinterpret_cast<void*>(m.second)); }
  static Var& Ref(Var& v) { return v; }
  static const Var& Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return {v.m_Key1, reinterpret_cast<uintptr_t>(v.m_Key2)}; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return a < b; }
};

struct MultiWord {
  using Key = CMemDbsMW<3>;
  using Model = std::array<uint32_t, 3>;
  using Var = CMemDbsMWData<3>;
  static Model Random(Rng& rng) {
    return {static_cast<uint32_t>(Pick(rng, 3)), 0xFFFFFFF0u + static_cast<uint32_t>(Pick(rng, 16)),
            static_cast<uint32_t>(Pick(rng, 4))};
  }
  static Var Make(const Model& m) { return Var{{m[0], m[1], m[2]}}; }
  static Var& Ref(Var& v) { return v; }
  static const Var& Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return {v.m_Words[0], v.m_Words[1], v.m_Words[2]}; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return a < b; }
};

// Texts ordered without regard to ASCII case, up to the first NUL.
std::string Folded(const std::string& text) {
  std::string folded(text.c_str());
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return folded;
}
bool TextLess(const std::string& a, const std::string& b) {
  const std::string x = Folded(a);
  const std::string y = Folded(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return static_cast<uint8_t>(p) < static_cast<uint8_t>(q);
  });
}

std::string RandomText(Rng& rng, size_t maxLength) {
  static const char kAlphabet[] = {'a', 'A', 'b', 'B', '_', '\xC3', '\xA9', 'z'};
  std::string text(Pick(rng, maxLength + 1), 'a');
  for (char& c : text) c = kAlphabet[Pick(rng, std::size(kAlphabet))];
  return text;
}

// Texts of up to twice the indexed width, many agreeing in their first 4
// characters: they must stay separate records in key order.
struct LongText {
  using Key = CMemDbsString<4>;
  using Model = std::string;
  using Var = std::string;
  static Model Random(Rng& rng) { return "ab" + RandomText(rng, 6); }
  static Var Make(const Model& m) { return m; }
  static Var& Ref(Var& v) { return v; }
  static const Var& Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return v; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) { return TextLess(a, b); }
};

// Texts in the record: 7 bytes at most; longer keys are stored cut. One key
// in four is a full record's worth of one letter, in either case, and up to
// two bytes more: records that share a cut form, and searches past it.
struct ShortSZ {
  using Key = CMemDbsSZ<8>;
  using Model = std::string;
  using Var = std::array<char, 64>;
  static Model Random(Rng& rng) {
    if (Pick(rng, 4) == 0) return std::string(7, Pick(rng, 2) ? 'a' : 'A') + RandomText(rng, 2);
    return RandomText(rng, 9);
  }
  static Var Make(const Model& m) {
    Var v{};
    std::memcpy(v.data(), m.c_str(), m.size() + 1);
    return v;
  }
  static char* Ref(Var& v) { return v.data(); }
  static const char* Arg(const Var& v) { return v.data(); }
  static Model Read(const Var& v) { return std::string(v.data()); }
  static Model Normalize(const Model& m) {
    return m.substr(0, CMemDbsSZStore<8>::StoredLength(m.c_str()));
  }
  static bool Less(const Model& a, const Model& b) { return TextLess(a, b); }
};

// Nested composite of two short texts and an integer.
struct TextTextInt {
  using Key = CMemDbsCombi<CMemDbsString<3>, CMemDbsCombi<CMemDbsString<3>, CMemDbsInt>>;
  using Model = std::tuple<std::string, std::string, int32_t>;
  using Var = CMemDbsCombiData<CMemDbsString<3>, CMemDbsCombi<CMemDbsString<3>, CMemDbsInt>>;
  static Model Random(Rng& rng) {
    std::string first = "x";  // not "x" + ...: a false -Wrestrict of GCC 12
    first += RandomText(rng, 4);
    return {first, RandomText(rng, 4), static_cast<int32_t>(Pick(rng, 3)) - 1};
  }
  static Var Make(const Model& m) {
    return Var(std::get<0>(m), CMemDbsCombiData<CMemDbsString<3>, CMemDbsInt>(std::get<1>(m), std::get<2>(m)));
  }
  static Var& Ref(Var& v) { return v; }
  static const Var& Arg(const Var& v) { return v; }
  static Model Read(const Var& v) { return {v.m_Key1, v.m_Key2.m_Key1, v.m_Key2.m_Key2}; }
  static Model Normalize(const Model& m) { return m; }
  static bool Less(const Model& a, const Model& b) {
    if (TextLess(std::get<0>(a), std::get<0>(b))) return true;
    if (TextLess(std::get<0>(b), std::get<0>(a))) return false;
    if (TextLess(std::get<1>(a), std::get<1>(b))) return true;
    if (TextLess(std::get<1>(b), std::get<1>(a))) return false;
    return std::get<2>(a) < std::get<2>(b);
  }
};

// --- The model of a table in modes 0 and 1, and in mode 2 (records told
// apart by ids; each key's records listed by sequence).

template <class T>
struct SLess {
  bool operator()(const typename T::Model& a, const typename T::Model& b) const { return T::Less(a, b); }
};

template <class T>
class CModelRun {
 public:
  using Model = typename T::Model;
  struct SRecord {
    Model key;
    int id;
  };
  using Iter = typename std::list<SRecord>::iterator;

  // With `walks`, half the steps continue a walk in key order from the last
  // record a lookup gave, and a quarter of the other steps take that
  // record's key: walks meet insertions and removals next to where they are.
  CModelRun(int mode, uint64_t seed, bool walks = false)
      : m_Table(mode, "model"), m_Mode(mode), m_Rng(seed), m_bWalks(walks) {}

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      m_Step = step;
      OneStep();
      std::string why;
      ASSERT_TRUE(m_Table.CheckStructure(&why)) << "step " << step << ": " << why;
      ASSERT_EQ(m_Table.GetCount(), static_cast<int>(m_Order.size())) << "step " << step;
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
      if (step == steps / 2) CheckAssignments();
    }
    CheckAssignments();
    m_Table.RemoveAll();
    m_Order.clear();
    m_Index.clear();
    ClearCursor();
    EXPECT_EQ(m_Table.GetRecordPool().GetInUseCount(), 0u);
    EXPECT_EQ(m_Table.GetIndexPool().GetInUseCount(), 0u);
    EXPECT_EQ(m_Table.GetRecordPool().GetReservedBytes(), 0u);
    EXPECT_EQ(m_Table.GetIndexPool().GetReservedBytes(), 0u);
  }

 private:
  Model RandomKey() { return T::Random(m_Rng); }

  void ClearCursor() {
    m_CursorPrevious.reset();
    m_CursorNext.reset();
  }
  void CursorOn(Iter record) {
    m_CursorPrevious = record == m_Order.begin() ? std::nullopt : std::optional<Iter>(std::prev(record));
    const Iter next = std::next(record);
    m_CursorNext = next == m_Order.end() ? std::nullopt : std::optional<Iter>(next);
  }

  // Sequences by key; sequence 0 first.
  std::vector<Iter>* Records(const Model& key) {
    auto found = m_Index.find(key);
    return found == m_Index.end() ? nullptr : &found->second;
  }

  // The expected record of an ordered lookup, as (key, sequence), or none.
  using Pair = std::optional<std::pair<Model, uint32_t>>;
  bool PairLess(const Model& a, uint32_t sa, const Model& b, uint32_t sb) const {
    if (T::Less(a, b)) return true;
    if (T::Less(b, a)) return false;
    return sa < sb;
  }
  // First record whose (key, sequence) is after (or at) the pair.
  Pair ExpectFrom(const Model& key, uint32_t sequence, bool orEqual) const {
    for (const auto& [k, records] : m_Index) {
      for (uint32_t s = 0; s < records.size(); ++s) {
        if (PairLess(key, sequence, k, s) || (orEqual && !PairLess(k, s, key, sequence))) return std::make_pair(k, s);
      }
    }
    return std::nullopt;
  }
  Pair ExpectBefore(const Model& key, uint32_t sequence, bool orEqual) const {
    for (auto it = m_Index.rbegin(); it != m_Index.rend(); ++it) {
      for (uint32_t s = static_cast<uint32_t>(it->second.size()); s-- > 0;) {
        if (PairLess(it->first, s, key, sequence) || (orEqual && !PairLess(key, sequence, it->first, s))) {
          return std::make_pair(it->first, s);
        }
      }
    }
    return std::nullopt;
  }

  // A found record must be the expected one: same key, same id.
  void ExpectYield(bool ok, const Pair& expected, const typename T::Var& key, int value, const char* what) {
    ASSERT_EQ(ok, expected.has_value()) << what << " at step " << m_Step;
    if (!ok) return;
    const Iter record = m_Index.at(expected->first)[expected->second];
    EXPECT_FALSE(T::Less(T::Read(key), record->key) || T::Less(record->key, T::Read(key))) << what << " " << m_Step;
    EXPECT_EQ(value, record->id) << what << " at step " << m_Step;
    CursorOn(record);
    m_Walked = {record->key, expected->second};
  }

  // The record after the last one a lookup gave (the first, when none),
  // asked for with the key the table gave back.
  void ContinueWalk() {
    int value = -1;
    if (!m_Walked) {
      typename T::Var var{};
      const bool ok = m_Table.GetFirst(T::Ref(var), value);
      ExpectYield(ok, m_Index.empty() ? Pair() : std::make_pair(m_Index.begin()->first, 0u), var, value, "GetFirst");
      return;
    }
    const auto [key, sequence] = *m_Walked;
    m_Walked.reset();
    typename T::Var var = T::Make(key);
    bool ok;
    Pair expected;
    if (m_Mode == kMemDbsDuplicates && Pick(m_Rng, 2)) {
      uint32_t out = sequence;
      ok = m_Table.FindNextWithSequence(T::Ref(var), value, out);
      expected = ExpectFrom(key, sequence, false);
      if (ok && expected) {
        EXPECT_EQ(out, expected->second) << "walk at step " << m_Step;
      }
    } else {
      ok = m_Table.FindNext(T::Ref(var), value);
      expected = ExpectFrom(key, m_Mode == kMemDbsDuplicates ? kMemDbsNoSequence : 0, false);
    }
    ExpectYield(ok, expected, var, value, "walk");
  }

  void OneStep() {
    if (m_bWalks && Pick(m_Rng, 2) == 0) {
      ContinueWalk();
      return;
    }
    const uint64_t choice = Pick(m_Rng, 100);
    Model key = RandomKey();
    if (m_bWalks && m_Walked && Pick(m_Rng, 4) == 0) key = m_Walked->first;
    typename T::Var var = T::Make(key);
    const bool duplicates = m_Mode == kMemDbsDuplicates;
    const uint32_t sequence0 = duplicates ? kMemDbsNoSequence : 0;
    int value = -1;
    if (choice < 30) {
      Insert(key, var);
    } else if (choice < 40) {
      // Remove (mode 2: sequence 0, or a random sequence).
      uint32_t sequence = 0;
      if (duplicates && Pick(m_Rng, 2)) sequence = static_cast<uint32_t>(Pick(m_Rng, 4));
      const bool ok = sequence == 0 && Pick(m_Rng, 2) ? m_Table.Remove(T::Arg(var))
                                                      : m_Table.RemoveDuplicate(T::Arg(var), sequence);
      std::vector<Iter>* records = Records(key);
      const bool present = records && sequence < records->size();
      ASSERT_EQ(ok, present) << "remove at step " << m_Step;
      if (!ok) return;
      const Iter removed = (*records)[sequence];
      (*records)[sequence] = records->back();
      records->pop_back();
      if (records->empty()) m_Index.erase(key);
      m_CursorPrevious = removed == m_Order.begin() ? std::nullopt : std::optional<Iter>(std::prev(removed));
      m_CursorNext = std::next(removed) == m_Order.end() ? std::nullopt : std::optional<Iter>(std::next(removed));
      m_Order.erase(removed);
    } else if (choice < 48) {
      const bool ok = Pick(m_Rng, 2) ? m_Table.Find(T::Arg(var), value) : FindByAddress(var, value);
      std::vector<Iter>* records = Records(key);
      ASSERT_EQ(ok, records != nullptr) << "find at step " << m_Step;
      if (ok) {
        EXPECT_EQ(value, (*records)[0]->id);
        CursorOn((*records)[0]);
      }
    } else if (choice < 56) {
      const bool ok = m_Table.FindNext(T::Ref(var), value);
      ExpectYield(ok, ExpectFrom(key, sequence0, false), var, value, "FindNext");
    } else if (choice < 62) {
      const bool ok = m_Table.FindGreaterOrEqual(T::Ref(var), value);
      ExpectYield(ok, ExpectFrom(key, 0, true), var, value, "FindGreaterOrEqual");
    } else if (choice < 68) {
      const bool ok = m_Table.FindLessOrEqual(T::Ref(var), value);
      ExpectYield(ok, ExpectBefore(key, 0, true), var, value, "FindLessOrEqual");
    } else if (choice < 72) {
      const uint32_t sequence = static_cast<uint32_t>(Pick(m_Rng, 4));
      uint32_t out = sequence;
      const bool ok = m_Table.FindNextWithSequence(T::Ref(var), value, out);
      const Pair expected = ExpectFrom(key, sequence, false);
      ExpectYield(ok, expected, var, value, "FindNextWithSequence");
      if (ok) {
        EXPECT_EQ(out, expected->second);
      }
    } else if (choice < 76) {
      const uint32_t sequence = static_cast<uint32_t>(Pick(m_Rng, 4));
      uint32_t out = sequence;
      const bool ok = m_Table.FindPrevWithSequence(T::Ref(var), value, out);
      const Pair expected = ExpectBefore(key, sequence, false);
      ExpectYield(ok, expected, var, value, "FindPrevWithSequence");
      if (ok) {
        EXPECT_EQ(out, expected->second);
      }
    } else if (choice < 80) {
      const bool ok = m_Table.GetFirst(T::Ref(var), value);
      ExpectYield(ok, m_Index.empty() ? Pair() : std::make_pair(m_Index.begin()->first, 0u), var, value, "GetFirst");
    } else if (choice < 83) {
      uint32_t out = 99;
      const bool ok = m_Table.GetLast(T::Ref(var), value, out);
      Pair expected;
      if (!m_Index.empty()) {
        expected = std::make_pair(m_Index.rbegin()->first, static_cast<uint32_t>(m_Index.rbegin()->second.size() - 1));
      }
      ExpectYield(ok, expected, var, value, "GetLast");
      if (ok) {
        EXPECT_EQ(out, expected->second);
      }
    } else if (choice < 86) {
      const bool ok = m_Table.GetHead(T::Ref(var), value);
      ASSERT_EQ(ok, !m_Order.empty());
      if (ok) {
        EXPECT_EQ(value, m_Order.front().id);
        CursorOn(m_Order.begin());
      }
    } else if (choice < 94) {
      const bool ok = m_Table.GetNextInOrder(T::Ref(var), value);
      ASSERT_EQ(ok, m_CursorNext.has_value()) << "GetNextInOrder at step " << m_Step;
      if (ok) {
        const Iter record = *m_CursorNext;
        EXPECT_EQ(value, record->id);
        EXPECT_FALSE(T::Less(T::Read(var), record->key) || T::Less(record->key, T::Read(var)));
        CursorOn(record);
      }
    } else if (choice < 97) {
      // SetValue: a new id for the key's sequence-0 record; cursor unchanged.
      const int id = ++m_NextId;
      const bool ok = m_Table.SetValue(T::Arg(var), id);
      std::vector<Iter>* records = Records(key);
      ASSERT_EQ(ok, records != nullptr);
      if (ok) (*records)[0]->id = id;
    } else if (choice < 98) {
      // A whole walk in key order, then in record order.
      WalkAll();
    } else if (Pick(m_Rng, 8) == 0) {
      m_Table.RemoveAll();
      m_Order.clear();
      m_Index.clear();
      ClearCursor();
      EXPECT_EQ(m_Table.GetIndexPool().GetInUseCount(), 0u);
      EXPECT_EQ(m_Table.GetRecordPool().GetInUseCount(), 0u);
    }
  }

  // Assigns this table to a table of each mode, which holds other records
  // before: it must hold what inserting this table's records at its tail in
  // record order gives in its own mode. Unique mode keeps a key's first
  // record, unique-replace mode the first record with the last value,
  // duplicates mode every record, each key's in record order.
  void CheckAssignments() {
    for (int mode : {kMemDbsUnique, kMemDbsUniqueReplace, kMemDbsDuplicates}) {
      SCOPED_TRACE(::testing::Message() << "assigned into mode " << mode << " at step " << m_Step);
      CMemDbs<typename T::Key, int> target(mode, "target");
      typename T::Var stale = T::Make(RandomKey());
      target.InsertAtTail(T::Arg(stale), -1);
      target = m_Table;

      std::list<SRecord> order;
      std::map<Model, std::vector<typename std::list<SRecord>::iterator>, SLess<T>> index;
      for (const SRecord& record : m_Order) {
        auto found = index.find(record.key);
        if (found != index.end() && mode != kMemDbsDuplicates) {
          if (mode == kMemDbsUniqueReplace) found->second[0]->id = record.id;
          continue;
        }
        index[record.key].push_back(order.insert(order.end(), record));
      }

      std::string why;
      ASSERT_TRUE(target.CheckStructure(&why)) << why;
      ASSERT_EQ(target.GetCount(), static_cast<int>(order.size()));
      typename T::Var var{};
      int value = 0;
      auto record = order.begin();
      for (bool ok = target.GetHead(T::Ref(var), value); ok; ok = target.GetNextInOrder(T::Ref(var), value)) {
        ASSERT_NE(record, order.end());
        EXPECT_EQ(value, record->id);
        EXPECT_FALSE(T::Less(T::Read(var), record->key) || T::Less(record->key, T::Read(var)));
        ++record;
      }
      EXPECT_EQ(record, order.end());
      for (const auto& [key, records] : index) {
        for (uint32_t sequence = 0; sequence < records.size(); ++sequence) {
          typename T::Var found = T::Make(key);
          uint32_t out = sequence;
          value = -1;
          if (sequence == 0) {
            EXPECT_TRUE(target.Find(T::Arg(found), value));
          } else {
            // The record after (key, sequence - 1) is (key, sequence).
            out = sequence - 1;
            EXPECT_TRUE(target.FindNextWithSequence(T::Ref(found), value, out));
            EXPECT_EQ(out, sequence);
          }
          EXPECT_EQ(value, records[sequence]->id);
        }
      }
    }
  }

  bool FindByAddress(const typename T::Var& var, int& value) {
    int* address = nullptr;
    if (!m_Table.Find(T::Arg(var), address)) return false;
    value = *address;
    return true;
  }

  void Insert(const Model& given, typename T::Var& var) {
    const Model key = T::Normalize(given);
    int position = static_cast<int>(Pick(m_Rng, 4));
    if (Pick(m_Rng, 50) == 0) position = 4;  // not a position: refused
    const int id = ++m_NextId;
    const bool ok = m_Table.Insert(T::Arg(var), id, position);
    std::vector<Iter>* records = Records(key);
    if (position == 4) {
      ASSERT_FALSE(ok);
      return;
    }
    if (records && m_Mode != kMemDbsDuplicates) {
      ASSERT_EQ(ok, m_Mode == kMemDbsUniqueReplace) << "insert of a present key at step " << m_Step;
      if (ok) (*records)[0]->id = id;
      return;
    }
    ASSERT_TRUE(ok) << "insert at step " << m_Step;
    Iter where;
    switch (position) {
      case 0:
        where = m_Order.begin();
        break;
      case 1:
        where = m_Order.end();
        break;
      case 2:
        where = m_CursorPrevious ? std::next(*m_CursorPrevious) : m_Order.begin();
        break;
      default:
        where = m_CursorNext ? *m_CursorNext : m_Order.end();
        break;
    }
    const Iter record = m_Order.insert(where, SRecord{key, id});
    m_Index[key].push_back(record);
    CursorOn(record);
  }

  void WalkAll() {
    typename T::Var var{};
    int value = 0;
    auto expected = m_Index.begin();
    for (bool ok = m_Table.GetFirst(T::Ref(var), value); ok; ok = m_Table.FindNext(T::Ref(var), value)) {
      ASSERT_NE(expected, m_Index.end());
      EXPECT_EQ(value, expected->second[0]->id);
      CursorOn(expected->second[0]);
      ++expected;
    }
    EXPECT_EQ(expected, m_Index.end());
    Iter record = m_Order.begin();
    for (bool ok = m_Table.GetHead(T::Ref(var), value); ok; ok = m_Table.GetNextInOrder(T::Ref(var), value)) {
      ASSERT_NE(record, m_Order.end());
      EXPECT_EQ(value, record->id);
      CursorOn(record);
      ++record;
    }
    EXPECT_EQ(record, m_Order.end());
  }

  CMemDbs<typename T::Key, int> m_Table;
  int m_Mode;
  Rng m_Rng;
  int m_Step = 0;
  int m_NextId = 0;
  std::list<SRecord> m_Order;
  std::map<Model, std::vector<Iter>, SLess<T>> m_Index;
  std::optional<Iter> m_CursorPrevious;
  std::optional<Iter> m_CursorNext;
  bool m_bWalks;
  std::optional<std::pair<Model, uint32_t>> m_Walked;  // the last record a lookup gave
};

template <class T>
void RunModes(int steps, bool walks = false) {
  for (int mode : {kMemDbsUnique, kMemDbsUniqueReplace, kMemDbsDuplicates}) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " seed " << seed);
      CModelRun<T> run(mode, seed * 1000 + static_cast<uint64_t>(mode), walks);
      run.Run(steps);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(MemDbsModelTest, SmallUnsignedKeys) { RunModes<UIntSmall>(2500); }
TEST(MemDbsModelTest, WideUnsignedKeys) { RunModes<UIntWide>(2500); }
TEST(MemDbsModelTest, SignedKeys) { RunModes<IntSigned>(2000); }
TEST(MemDbsModelTest, Signed64BitKeys) { RunModes<Int64Signed>(2000); }
TEST(MemDbsModelTest, ExpiryAndPointerKeys) { RunModes<ExpiryPointer>(2500); }
TEST(MemDbsModelTest, MultiWordKeys) { RunModes<MultiWord>(2000); }
TEST(MemDbsModelTest, TextsLongerThanTheirWidth) { RunModes<LongText>(2500); }
TEST(MemDbsModelTest, TextsInTheRecord) { RunModes<ShortSZ>(2000); }
TEST(MemDbsModelTest, NestedCompositeOfTexts) { RunModes<TextTextInt>(2000); }
// Walks in key order that go on across insertions and removals around them.
TEST(MemDbsModelTest, WalksAmongChanges) {
  RunModes<UIntSmall>(3000, true);
  RunModes<UIntWide>(2000, true);
  RunModes<LongText>(3000, true);
  RunModes<ShortSZ>(2000, true);
}

}  // namespace
}  // namespace Zorv::Ng
