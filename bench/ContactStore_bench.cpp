// The contact store with 10,000 contacts against a std::map keyed the same
// way ({user name without regard to the case of A-Z, kind}, owning the same
// records): filling it from the service's contact-list messages, looking
// contacts up by name (the kind rule: a user of the service, else a
// telephone contact) and by telephone number (a walk over every contact's
// numbers, as the store's search is). Both sides do the same work around
// the container: the records are filled from the same decoded messages and
// each user of the service gets its picture checksum.
//
// bytes_per_contact: heap bytes in use after filling (allocator overhead
// included) plus, for the store, its table's pools.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// and compare medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/HeapUsage.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace {

using M = CVoipSignalingMessageV2;
constexpr int kContacts = 10000;
constexpr int kPerMessage = 50;
constexpr int32_t kNetherlands = 528;
constexpr int kNumberLookups = 20;

// The anchor: the same key, compared the same way.
struct SKey {
  std::string name;
  uint32_t kind;
};
struct SLess {
  bool operator()(const SKey& a, const SKey& b) const {
    const int order = Zorv::Platform::CompareNoCase(a.name, b.name);
    return order != 0 ? order < 0 : a.kind < b.kind;
  }
};
using Map = std::map<SKey, std::unique_ptr<CContactRecord>, SLess>;

uint32_t PictureChecksum(const std::string& userName) {
  uint32_t sum = 0;
  const std::string path = GetDisplayPicturePath(userName);
  return !path.empty() && ComputeFileChecksum(path, sum) ? sum : 0;
}

struct SFixture {
  SFixture() {
    Zorv::Platform::SetEnv("XDG_DATA_HOME", folder.Path());
    std::mt19937 random(42);
    for (int first = 0; first < kContacts; first += kPerMessage) {
      M list;
      for (int i = first; i < std::min(kContacts, first + kPerMessage); ++i) {
        IEUserInfoV2 info;
        const bool user = i % 5 != 0;
        info.type = LegacyEnums::EContactType(user ? 1 : 2);
        info.username = user ? "user.name" + std::to_string(100000 + i) : "+3120" + std::to_string(5000000 + i);
        info.displayname = "Contact " + std::to_string(i);
        info.status = LegacyEnums::EUserStatus(user ? 3 : 1);
        info.phonenrtype[0] = LegacyEnums::EPhoneNrType(3);
        info.phonenr[0] = "+3161" + std::to_string(1000000 + i);
        info.phonenrtype[1] = LegacyEnums::EPhoneNrType(1);
        info.phonenr[1] = "020" + std::to_string(3000000 + i);
        info.country = kNetherlands;
        list.AddUserInfo(info);
        names.push_back(info.username);
      }
      list.Encode(M::kCheckToPeer, 0, false);
      M& received = messages.emplace_back();
      received.Decode(M::kCheckPeerToPeerReceived, list.m_pucBuffer.get(), list.m_uiEncodedLength, false);
    }
    // Looked up in another order and in other letter cases.
    std::shuffle(names.begin(), names.end(), random);
    for (std::string& name : names) name = Zorv::Platform::ToUpperAscii(name);
    for (int i = 0; i < kNumberLookups; ++i) {
      numbers.push_back("06 " + std::to_string(1000000 + static_cast<int>(random() % kContacts)));
    }
  }
  Zorv::Platform::CTestTempFolder folder;
  std::vector<M> messages;
  std::vector<std::string> names, numbers;
};

SFixture& Fixture() {
  static SFixture fixture;
  return fixture;
}

void Fill(CContactStore& store) {
  for (const M& message : Fixture().messages) {
    for (const IEUserInfoV2& info : message.m_lstUserInfoV2) {
      auto record = std::make_unique<CContactRecord>();
      FillContactFromMessage(message, *record, &info);
      store.AddContact(std::move(record));
    }
  }
}

void Fill(Map& map) {
  for (const M& message : Fixture().messages) {
    for (const IEUserInfoV2& info : message.m_lstUserInfoV2) {
      auto record = std::make_unique<CContactRecord>();
      FillContactFromMessage(message, *record, &info);
      if (record->kind == CContactRecord::kKindUser) record->localPictureChecksum = PictureChecksum(record->userName);
      SKey key{record->userName, record->kind};
      map[std::move(key)] = std::move(record);
    }
  }
}

void BM_StoreLoad(benchmark::State& state) {
  Fixture();
  for (auto _ : state) {
    CContactStore store;
    const size_t before = Zorv::Platform::HeapBytesInUse();
    Fill(store);
    state.PauseTiming();
    state.counters["bytes_per_contact"] =
        static_cast<double>(Zorv::Platform::HeapBytesInUse() - before + store.GetTableBytes()) / kContacts;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kContacts);
}

void BM_MapLoad(benchmark::State& state) {
  Fixture();
  for (auto _ : state) {
    Map map;
    const size_t before = Zorv::Platform::HeapBytesInUse();
    Fill(map);
    state.PauseTiming();
    state.counters["bytes_per_contact"] = static_cast<double>(Zorv::Platform::HeapBytesInUse() - before) / kContacts;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kContacts);
}

void BM_StoreFindByName(benchmark::State& state) {
  CContactStore store;
  Fill(store);
  for (auto _ : state) {
    for (const std::string& name : Fixture().names) benchmark::DoNotOptimize(store.GetStoredContact(name, 0));
  }
  state.SetItemsProcessed(state.iterations() * kContacts);
}

void BM_MapFindByName(benchmark::State& state) {
  Map map;
  Fill(map);
  for (auto _ : state) {
    for (const std::string& name : Fixture().names) {
      auto found = map.find(SKey{name, CContactRecord::kKindUser});
      if (found == map.end()) found = map.find(SKey{name, CContactRecord::kKindPhone});
      benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kContacts);
}

void BM_StoreFindByNumber(benchmark::State& state) {
  CContactStore store;
  Fill(store);
  for (auto _ : state) {
    for (const std::string& number : Fixture().numbers) {
      std::string name;
      uint32_t kind = 0;
      bool ambiguous = false;
      benchmark::DoNotOptimize(store.FindContactByNumber(number, kNetherlands, name, kind, ambiguous, false));
    }
  }
  state.SetItemsProcessed(state.iterations() * kNumberLookups);
}

void BM_MapFindByNumber(benchmark::State& state) {
  Map map;
  Fill(map);
  for (auto _ : state) {
    for (const std::string& number : Fixture().numbers) {
      if (!IsValidPhoneNumber(number, kNetherlands, false)) continue;
      const CPhoneNumberMatcher sought(number, kNetherlands);
      const CContactRecord* owner = nullptr;
      for (const auto& [key, record] : map) {
        if (sought.Matches(record->voipInNumber)) {
          owner = record.get();
          break;
        }
        bool owns = false;
        for (const auto* list : {&record->numbers, &record->furtherNumbers}) {
          for (const std::string& own : *list) owns = owns || sought.Matches(own);
        }
        for (const std::string& own : record->extraNumbers) owns = owns || sought.Matches(own);
        if (!owns) continue;
        if (owner != nullptr) break;  // a second owner: ambiguous
        owner = record.get();
      }
      benchmark::DoNotOptimize(owner);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNumberLookups);
}

BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFindByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFindByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFindByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFindByNumber)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
