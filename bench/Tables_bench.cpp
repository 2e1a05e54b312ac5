// The indexed tables (CMemDbs, unique-replace mode) against std::map,
// std::unordered_map and absl::btree_map, for the key kinds the system uses:
// 32-bit and 64-bit integers, the timers' composite (expiry, address) and
// texts compared without regard to ASCII case. Values are pointer-sized.
//
// Per N (1,000 to 1,000,000 records), each benchmark times one pass of N
// operations and reports items per second: insert (into an empty container),
// hit and miss lookup, remove, ordered walk (every key and value visited:
// the table copies each key out, the others read its first byte), lower
// bound (absent keys; the key and value found are read in the same way)
// and, for the composite key, the timers' pattern (take the smallest, remove
// it, insert it again later). For texts, the key copies that the table's
// interface asks of a lower bound are also timed alone (BM_TextKeyCopies).
// Insert also reports bytes_per_record: heap bytes in use (allocator
// overhead included) plus, for CMemDbs, its pools' regions.
//
// The target: at 100,000 and 1,000,000 records every ordered operation of
// CMemDbs at least as fast as std::map, and no more memory per record.
#include <benchmark/benchmark.h>

#include <absl/container/btree_map.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/tables/MemDbs.h"
#include "platform/HeapUsage.h"

namespace {

using namespace Zorv::Ng;
using Value = uintptr_t;

// --- Key kinds: the table's key class, a plain model of the key, random
// distinct keys, and the comparator, hash and equality the std containers
// need for the same semantics.

struct U32Keys {
  using TableKey = CMemDbsUInt;
  using Model = uint32_t;
  using Less = std::less<Model>;
  using Hash = std::hash<Model>;
  using Equal = std::equal_to<Model>;
  static Model Make(std::mt19937_64& rng) { return static_cast<uint32_t>(rng()); }
  static uint32_t Arg(const Model& key) { return key; }
  static Model Var(const Model& key) { return key; }
  static void Assign(Model& var, const Model& key) { var = key; }
  static uint8_t FirstByte(const Model& key) { return static_cast<uint8_t>(key); }
};

struct U64Keys {
  using TableKey = CMemDbsUInt64;
  using Model = uint64_t;
  using Less = std::less<Model>;
  using Hash = std::hash<Model>;
  using Equal = std::equal_to<Model>;
  static Model Make(std::mt19937_64& rng) { return rng(); }
  static uint64_t Arg(const Model& key) { return key; }
  static Model Var(const Model& key) { return key; }
  static void Assign(Model& var, const Model& key) { var = key; }
  static uint8_t FirstByte(const Model& key) { return static_cast<uint8_t>(key); }
};

// Timers: expiries within about 17 minutes of "now", addresses of 64-byte
// objects; many timers share an expiry.
struct TimerKeys {
  using TableKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>;
  using Model = std::pair<uint64_t, uintptr_t>;
  using Less = std::less<Model>;
  struct Hash {
    size_t operator()(const Model& key) const { return std::hash<uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second); }
  };
  using Equal = std::equal_to<Model>;
  static constexpr uint64_t kNow = 1'700'000'000'000ull;
  static Model Make(std::mt19937_64& rng) {
    return {kNow + rng() % 1'000'000, 0x7f0000000000ull + (rng() % (1ull << 30)) * 64};
  }
  using Data = CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr>;
  static Data Arg(const Model& key) { return Data(key.first, reinterpret_cast<void*>(key.second)); }
  static Data Var(const Model& key) { return Arg(key); }
  static void Assign(Data& var, const Model& key) { var = Arg(key); }
  static uint8_t FirstByte(const Model& key) { return static_cast<uint8_t>(key.first); }
  static uint8_t FirstByte(const Data& key) { return static_cast<uint8_t>(key.m_Key1); }
};

// Names: 16 to 31 characters, compared without regard to ASCII case.
struct TextKeys {
  using TableKey = CMemDbsString<40>;
  using Model = std::string;
  static uint8_t Fold(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 0x20) : b;
  }
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const {
      const size_t n = std::min(a.size(), b.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t x = Fold(a[i]);
        const uint8_t y = Fold(b[i]);
        if (x != y) return x < y;
      }
      return a.size() < b.size();
    }
  };
  struct Hash {
    size_t operator()(const std::string& key) const {
      uint64_t hash = 0xcbf29ce484222325ull;
      for (char c : key) hash = (hash ^ Fold(c)) * 0x100000001b3ull;
      return hash;
    }
  };
  struct Equal {
    bool operator()(const std::string& a, const std::string& b) const {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
      }
      return true;
    }
  };
  static Model Make(std::mt19937_64& rng) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789._";
    std::string key = "user.";
    const size_t length = 11 + rng() % 16;
    for (size_t i = 0; i < length; ++i) key += kLetters[rng() % (sizeof kLetters - 1)];
    return key;
  }
  static const std::string& Arg(const Model& key) { return key; }
  static std::string Var(const Model& key) { return key; }
  static void Assign(std::string& var, const Model& key) { var.assign(key); }
  static uint8_t FirstByte(const Model& key) { return key.empty() ? 0 : static_cast<uint8_t>(key[0]); }
};

// --- Containers behind one small interface.

template <class K>
class CTableAdapter {
 public:
  using Model = typename K::Model;
  static constexpr bool kOrdered = true;

  CTableAdapter() : m_Table(std::make_unique<CMemDbs<typename K::TableKey, Value>>(kMemDbsUniqueReplace, "bench")) {}
  void Insert(const Model& key, Value value) { m_Table->InsertAtTail(K::Arg(key), value); }
  bool Find(const Model& key) {
    Value* value = nullptr;
    return m_Table->Find(K::Arg(key), value);
  }
  void Erase(const Model& key) { m_Table->Remove(K::Arg(key)); }
  Value Walk() {
    auto key = K::Var(Model{});
    Value* value = nullptr;
    Value sum = 0;
    for (bool ok = m_Table->GetFirst(key, value); ok; ok = m_Table->FindNext(key, value)) {
      sum += *value + K::FirstByte(key);
    }
    return sum;
  }
  Value LowerBound(const Model& key) {
    K::Assign(m_Key, key);
    Value* value = nullptr;
    return m_Table->FindGreaterOrEqual(m_Key, value) ? *value + K::FirstByte(m_Key) : 0;
  }
  // Takes the smallest record out.
  Value PopSmallest() {
    Value value = 0;
    m_Table->GetFirst(m_Key, value);
    m_Table->Remove(m_Key);
    return value;
  }
  size_t Bytes() const {
    size_t bytes = 0;
    for (const CMemDbsMemMgr* pool : {&m_Table->GetRecordPool(), &m_Table->GetIndexPool(), &m_Table->GetWideIndexPool()}) {
      bytes += pool->GetReservedBytes() + pool->GetRegionTableBytes();
    }
    return bytes;
  }

 private:
  std::unique_ptr<CMemDbs<typename K::TableKey, Value>> m_Table;
  decltype(K::Var(Model{})) m_Key{};
};

template <class K, class MAP>
class CStdAdapter {
 public:
  using Model = typename K::Model;
  static constexpr bool kOrdered = true;

  void Insert(const Model& key, Value value) { m_Map.insert_or_assign(key, value); }
  bool Find(const Model& key) { return m_Map.find(key) != m_Map.end(); }
  void Erase(const Model& key) { m_Map.erase(key); }
  Value Walk() {
    Value sum = 0;
    for (const auto& entry : m_Map) sum += entry.second + K::FirstByte(entry.first);
    return sum;
  }
  Value LowerBound(const Model& key) {
    const auto found = m_Map.lower_bound(key);
    return found != m_Map.end() ? found->second + K::FirstByte(found->first) : 0;
  }
  Value PopSmallest() {
    auto first = m_Map.begin();
    const Value value = first->second;
    m_Map.erase(first);
    return value;
  }
  size_t Bytes() const { return 0; }

 private:
  MAP m_Map;
};

template <class K>
class CHashAdapter {
 public:
  using Model = typename K::Model;
  static constexpr bool kOrdered = false;

  void Insert(const Model& key, Value value) { m_Map.insert_or_assign(key, value); }
  bool Find(const Model& key) { return m_Map.find(key) != m_Map.end(); }
  void Erase(const Model& key) { m_Map.erase(key); }
  Value Walk() { return 0; }
  Value LowerBound(const Model&) { return 0; }
  Value PopSmallest() { return 0; }
  size_t Bytes() const { return 0; }

 private:
  std::unordered_map<Model, Value, typename K::Hash, typename K::Equal> m_Map;
};

template <class K>
using CMapAdapter = CStdAdapter<K, std::map<typename K::Model, Value, typename K::Less>>;
template <class K>
using CBtreeAdapter = CStdAdapter<K, absl::btree_map<typename K::Model, Value, typename K::Less>>;

// --- The benchmarks.

template <class K>
std::vector<typename K::Model> DistinctKeys(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<typename K::Model> keys;
  keys.reserve(count);
  typename K::Less less;
  while (keys.size() < count) {
    const size_t missing = count - keys.size();
    for (size_t i = 0; i < missing; ++i) keys.push_back(K::Make(rng));
    std::sort(keys.begin(), keys.end(), less);
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); }),
               keys.end());
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Keys present in the container (first half of the list) and absent ones.
template <class K>
struct SKeySet {
  std::vector<typename K::Model> present;
  std::vector<typename K::Model> absent;
};

template <class K>
SKeySet<K> MakeKeySet(size_t count) {
  std::vector<typename K::Model> all = DistinctKeys<K>(2 * count, 42 + count);
  SKeySet<K> set;
  set.present.assign(all.begin(), all.begin() + static_cast<ptrdiff_t>(count));
  set.absent.assign(all.begin() + static_cast<ptrdiff_t>(count), all.end());
  return set;
}

template <class A>
std::unique_ptr<A> Filled(const std::vector<typename A::Model>& keys) {
  auto container = std::make_unique<A>();
  Value value = 1;
  for (const auto& key : keys) container->Insert(key, value++);
  return container;
}

template <class K, class A>
void BM_Insert(benchmark::State& state) {
  const auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0))).present;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t heapBefore = Zorv::Platform::HeapBytesInUse();
    auto container = std::make_unique<A>();
    state.ResumeTiming();
    Value value = 1;
    for (const auto& key : keys) container->Insert(key, value++);
    state.PauseTiming();
    bytes = static_cast<double>(Zorv::Platform::HeapBytesInUse() - heapBefore + container->Bytes());
    container.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  state.counters["bytes_per_record"] = bytes / static_cast<double>(keys.size());
}

template <class K, class A>
void BM_FindHit(benchmark::State& state) {
  auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0)));
  auto container = Filled<A>(keys.present);
  std::shuffle(keys.present.begin(), keys.present.end(), std::mt19937_64(7));
  for (auto _ : state) {
    for (const auto& key : keys.present) benchmark::DoNotOptimize(container->Find(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.present.size()));
}

template <class K, class A>
void BM_FindMiss(benchmark::State& state) {
  const auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0)));
  auto container = Filled<A>(keys.present);
  for (auto _ : state) {
    for (const auto& key : keys.absent) benchmark::DoNotOptimize(container->Find(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.absent.size()));
}

template <class K, class A>
void BM_Remove(benchmark::State& state) {
  auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0)));
  std::vector<typename K::Model> order = keys.present;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(9));
  for (auto _ : state) {
    state.PauseTiming();
    auto container = Filled<A>(keys.present);
    state.ResumeTiming();
    for (const auto& key : order) container->Erase(key);
    state.PauseTiming();
    container.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}

template <class K, class A>
void BM_Walk(benchmark::State& state) {
  const auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0)));
  auto container = Filled<A>(keys.present);
  for (auto _ : state) benchmark::DoNotOptimize(container->Walk());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.present.size()));
}

template <class K, class A>
void BM_LowerBound(benchmark::State& state) {
  const auto keys = MakeKeySet<K>(static_cast<size_t>(state.range(0)));
  auto container = Filled<A>(keys.present);
  for (auto _ : state) {
    for (const auto& key : keys.absent) benchmark::DoNotOptimize(container->LowerBound(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.absent.size()));
}

// The interface's own part of a text lower bound, timed apart: the table
// takes the searched key in the caller's variable and overwrites it with the
// key found, so each lookup copies the searched text in and the found text
// out, where std::map hands out a reference. Over the same absent keys and
// the texts std::map finds for them: with the two copies, or reading the
// found text's first byte only (what std::map's lower bound above does).
template <bool kCopies>
void BM_TextKeyCopies(benchmark::State& state) {
  const auto keys = MakeKeySet<TextKeys>(static_cast<size_t>(state.range(0)));
  std::map<std::string, Value, TextKeys::Less> map;
  for (const auto& key : keys.present) map.emplace(key, 0);
  std::vector<const std::string*> found;
  found.reserve(keys.absent.size());
  for (const auto& key : keys.absent) {
    const auto it = map.lower_bound(key);
    found.push_back(it == map.end() ? nullptr : &it->first);
  }
  std::string var;
  for (auto _ : state) {
    Value sum = 0;
    for (size_t i = 0; i < keys.absent.size(); ++i) {
      if (!found[i]) continue;
      if constexpr (kCopies) {
        var.assign(keys.absent[i]);
        var = *found[i];
        sum += TextKeys::FirstByte(var);
      } else {
        sum += TextKeys::FirstByte(*found[i]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.absent.size()));
}

// The timers: N armed timers; each step takes the earliest out and arms it
// again 1 ms to 17 minutes later.
template <class A>
void BM_TimerCycle(benchmark::State& state) {
  const auto keys = MakeKeySet<TimerKeys>(static_cast<size_t>(state.range(0))).present;
  auto container = Filled<A>(keys);
  std::vector<TimerKeys::Model> arming(keys.size());
  std::mt19937_64 rng(11);
  uint64_t now = TimerKeys::kNow;
  for (auto _ : state) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const Value timer = container->PopSmallest();
      now += 1;
      container->Insert({now + 1 + rng() % 1'000'000, 0x7f0000000000ull + (timer % (1ull << 30)) * 64}, timer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void Sizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond); }

#define TABLES_BENCH_ALL(OP, KEYS)                                                   \
  BENCHMARK_TEMPLATE(OP, KEYS, CTableAdapter<KEYS>)->Name(#OP "/" #KEYS "/CMemDbs")->Apply(Sizes); \
  BENCHMARK_TEMPLATE(OP, KEYS, CMapAdapter<KEYS>)->Name(#OP "/" #KEYS "/std::map")->Apply(Sizes);  \
  BENCHMARK_TEMPLATE(OP, KEYS, CBtreeAdapter<KEYS>)->Name(#OP "/" #KEYS "/absl::btree_map")->Apply(Sizes);

#define TABLES_BENCH_HASH(OP, KEYS) \
  BENCHMARK_TEMPLATE(OP, KEYS, CHashAdapter<KEYS>)->Name(#OP "/" #KEYS "/std::unordered_map")->Apply(Sizes);

#define TABLES_BENCH_KEYS(KEYS)           \
  TABLES_BENCH_ALL(BM_Insert, KEYS)       \
  TABLES_BENCH_HASH(BM_Insert, KEYS)      \
  TABLES_BENCH_ALL(BM_FindHit, KEYS)      \
  TABLES_BENCH_HASH(BM_FindHit, KEYS)     \
  TABLES_BENCH_ALL(BM_FindMiss, KEYS)     \
  TABLES_BENCH_HASH(BM_FindMiss, KEYS)    \
  TABLES_BENCH_ALL(BM_Remove, KEYS)       \
  TABLES_BENCH_HASH(BM_Remove, KEYS)      \
  TABLES_BENCH_ALL(BM_Walk, KEYS)         \
  TABLES_BENCH_ALL(BM_LowerBound, KEYS)

TABLES_BENCH_KEYS(U32Keys)
TABLES_BENCH_KEYS(U64Keys)
TABLES_BENCH_KEYS(TimerKeys)
TABLES_BENCH_KEYS(TextKeys)

BENCHMARK_TEMPLATE(BM_TextKeyCopies, true)->Name("BM_TextKeyCopies/TextKeys/copies")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TextKeyCopies, false)->Name("BM_TextKeyCopies/TextKeys/reads")->Apply(Sizes);

BENCHMARK_TEMPLATE(BM_TimerCycle, CTableAdapter<TimerKeys>)->Name("BM_TimerCycle/TimerKeys/CMemDbs")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TimerCycle, CMapAdapter<TimerKeys>)->Name("BM_TimerCycle/TimerKeys/std::map")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TimerCycle, CBtreeAdapter<TimerKeys>)
    ->Name("BM_TimerCycle/TimerKeys/absl::btree_map")
    ->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
