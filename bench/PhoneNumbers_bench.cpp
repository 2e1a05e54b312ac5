// Normalising a typed number and finding its country, as the dial field and
// the contact model do, over 1 million mixed numbers (international with '+'
// or an international prefix, national with a trunk prefix, bare, with
// separators, now and then with letters), each for a country with a plan:
//   BM_NormaliseAndResolve  the rules of today: NormalizePhoneNumber, then
//                           the detailed prefix table on the result
//   BM_NormaliseOnly        the same without the lookup
//   BM_OldRules             the anchor: the engine's rules before the
//                           country tables were complete (normalisation
//                           only; they had no prefix tables)
// Counter ns_per_number. bench/phone-figures.sh runs five interleaved
// repetitions and python3-phonenumbers' parse over the same numbers for
// scale (--write-numbers=FILE writes them as "region <tab> text" lines).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/OldPhoneNumberRules.h"
#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/CountryTable.h"
#include "phone/numbers/DiallingPlan.h"
#include "phone/numbers/PhoneNumber.h"

namespace {

constexpr size_t kNumbers = 1'000'000;

struct STyped {
  std::string text;
  int32_t country;
};

std::string Digits(std::mt19937& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// National digits written in groups the way people do.
std::string Grouped(const std::string& digits, std::mt19937& random) {
  static const char* const kSeparators[] = {" ", "-", ".", "/", ""};
  const char* separator = kSeparators[random() % 5];
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) text += separator;
    text += digits[i];
  }
  return text;
}

std::vector<STyped> MakeNumbers() {
  std::vector<int32_t> countries;
  for (int32_t key = 0; key <= 999; ++key) {
    std::string international, trunk, callingCode;
    if (GetDiallingPlan(key, international, trunk, callingCode) != kNoDiallingPlan) countries.push_back(key);
  }
  std::mt19937 random(83);
  std::vector<STyped> numbers;
  numbers.reserve(kNumbers);
  while (numbers.size() < kNumbers) {
    const int32_t country = countries[random() % countries.size()];
    std::string international, trunk, callingCode;
    GetDiallingPlan(country, international, trunk, callingCode);
    const std::string national = Digits(random, 6 + static_cast<int>(random() % 5));
    std::string text;
    switch (random() % 8) {
      case 0:
      case 1: text = "+" + callingCode + " " + Grouped(national, random); break;
      case 2: text = international + callingCode + national; break;
      case 3: text = (trunk.empty() ? "0" : trunk) + Grouped(national, random); break;
      case 4: text = "(" + (trunk.empty() ? "0" : trunk) + national.substr(0, 2) + ") " + national.substr(2); break;
      case 5: text = national; break;
      case 6: text = "+" + callingCode + national; break;
      default: text = random() % 4 == 0 ? "call " + national + " now" : "+00" + callingCode + national; break;
    }
    numbers.push_back({std::move(text), country});
  }
  return numbers;
}

const std::vector<STyped>& Numbers() {
  static const std::vector<STyped> numbers = MakeNumbers();
  return numbers;
}

double ThreadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <typename Work>
void Run(benchmark::State& state, Work&& work) {
  const std::vector<STyped>& numbers = Numbers();
  int64_t resolved = 0;
  // Processor time of this thread: the machine is shared, and a turn lost to
  // another process is no time the rules took.
  const double start = ThreadCpuNs();
  for (auto _ : state) {
    for (const STyped& typed : numbers) resolved += work(typed);
  }
  const double elapsed = ThreadCpuNs() - start;
  benchmark::DoNotOptimize(resolved);
  const double items = static_cast<double>(state.iterations()) * static_cast<double>(numbers.size());
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["ns_per_number"] = elapsed / items;
}

void BM_NormaliseAndResolve(benchmark::State& state) {
  Run(state, [](const STyped& typed) {
    std::string number = typed.text;
    int32_t country = 0;
    if (NormalizePhoneNumber(number, typed.country, false)) FindCountryOfNumberDetailed(std::move(number), country);
    return country;
  });
}

void BM_NormaliseOnly(benchmark::State& state) {
  Run(state, [](const STyped& typed) {
    std::string number = typed.text;
    return static_cast<int32_t>(NormalizePhoneNumber(number, typed.country, false));
  });
}

void BM_OldRules(benchmark::State& state) {
  Run(state, [](const STyped& typed) {
    std::string number = typed.text;
    return static_cast<int32_t>(OldRules::NormalizePhoneNumber(number, typed.country, false));
  });
}

BENCHMARK(BM_NormaliseAndResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldRules)->Unit(benchmark::kMillisecond);

bool WriteNumbers(const char* path) {
  std::ofstream file(path);
  for (const STyped& typed : Numbers()) {
    std::string region = GetCountryAlpha2(typed.country);
    for (char& c : region) c = static_cast<char>(c - 'a' + 'A');
    file << region << '\t' << typed.text << '\n';
  }
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kWrite = "--write-numbers=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kWrite, std::strlen(kWrite)) == 0) return WriteNumbers(argv[i] + std::strlen(kWrite)) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
