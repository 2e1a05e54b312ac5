// The history file with 10,000 items: loading it, and adding one item (which
// rewrites the whole file through a temporary file, synced and renamed),
// against writing the same bytes with one write() (and with one write()
// and an fsync(), what the safe replacement costs at the least).
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// and compare medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "bench/HistorySamples.h"
#include "engine/brand/UserFolders.h"
#include "engine/history/HistoryList.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace {

constexpr int kItems = 10000;
constexpr const char* kUser = "bench";

using Zorv::Bench::SampleCall;

// The user's data folder in a temporary folder, and a history file of 10,000
// items in it: calls, with an SMS and a queued message every tenth item.
struct SFixture {
  SFixture() {
    Zorv::Platform::SetEnv("XDG_DATA_HOME", folder.Path());
    Zorv::Platform::SetEnv("TZ", "UTC");
    ::tzset();
    if (!CHistoryList::GetFileName(kUser, path)) std::abort();  // no data folder: nothing to measure
    CHistoryList list;
    for (int i = 0; i < kItems; ++i) {
      if (i % 10 == 5) {
        auto sms = std::make_unique<CSmsItem>();
        sms->SetNumber("+3161" + std::to_string(2000000 + i));
        sms->SetTextW("See you at eight\nBring the tickets");
        list.Add(std::move(sms));
      } else if (i % 10 == 7) {
        auto message = std::make_unique<CQueuedMessageItem>();
        message->sender = "user" + std::to_string(i);
        message->message = "Call me back";
        message->time = 1236416700 + int64_t{i} * 600;
        list.Add(std::move(message));
      } else {
        list.Add(SampleCall(i));
      }
    }
    text = list.Serialize();
    Zorv::Platform::WriteFileAtomically(path, text);
  }
  Zorv::Platform::CTestTempFolder folder;
  std::string path, text;
};

SFixture& Fixture() {
  static SFixture fixture;
  return fixture;
}

void BM_HistoryLoad(benchmark::State& state) {
  SFixture& f = Fixture();
  CHistoryList history;
  history.SetUserName(kUser);
  for (auto _ : state) {
    history.RemoveAll(false);
    history.Load(f.path);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_HistoryAddOneAndSave(benchmark::State& state) {
  SFixture& f = Fixture();
  CHistoryList history;
  history.SetUserName(kUser);
  history.Load(f.path);
  int i = kItems;
  for (auto _ : state) {
    const uint32_t id = history.Add(SampleCall(i++));  // the whole file, rewritten
    history.RemoveAt(id);                             // back to 10,000 (writes nothing)
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void WriteOnce(benchmark::State& state, bool sync) {
  SFixture& f = Fixture();
  const std::string path = f.folder.Path() + "/plain.dat";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, f.text.data(), f.text.size()) != static_cast<ssize_t>(f.text.size())) {
      state.SkipWithError("write failed");
    }
    if (sync) ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_OneWriteOfTheSameBytes(benchmark::State& state) { WriteOnce(state, false); }
void BM_OneWriteAndSyncOfTheSameBytes(benchmark::State& state) { WriteOnce(state, true); }

BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryAddOneAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWriteAndSyncOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
