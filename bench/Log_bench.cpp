// The log and the trace against spdlog, side by side:
//  - log throughput: lines per second that reach the log file, written from
//    1 and 4 threads, against spdlog's asynchronous file logger (its default
//    queue of 8192 and one worker, blocking when full). Each iteration writes
//    its lines, waits until the writer has put them all in the file (our disk
//    writer's Exit drains it; spdlog's thread pool drains when destroyed) and
//    counts the lines the file holds: lines lost to flow control do not count.
//  - a trace call while the trace is off, against spdlog's call below its
//    level.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/output/LocalDiskStorage.h"
#include "framework/output/Storage.h"
#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace {

using namespace Zorv;

constexpr int kLinesPerIteration = 200000;

// The outputs as the framework start sets them up, in a folder of our own
// and with an empty configuration: only the log is on.
class COutputs {
 public:
  static COutputs& Get() {
    static COutputs outputs;
    return outputs;
  }
  const std::string& Folder() const { return folder_; }
  std::string LogPath() const { return folder_ + "/logbench[0].log"; }

  // The writer threads end before the folder goes with the temporary folder.
  ~COutputs() {
    Ng::Storage::CLocalDiskStorage::GetInstance().Exit();
    Ng::Storage::CStorage::GetInstance().Exit();
    Platform::SetRegistryFolder("");
  }

 private:
  COutputs() {
    if (folder_.empty()) {
      std::fprintf(stderr, "bench_log: cannot make a temporary folder: %s\n", std::strerror(errno));
      std::exit(1);
    }
    Platform::SetRegistryFolder(folder_ + "/registry");
    Platform::SetEnv(Ng::Storage::CStorage::kLogPathVariable, folder_);
    Ng::LogTrace::SetOutputIdentity({"logbench", 0, "bench"});
    Ng::LogTrace::CLogTraceFacade::GetInstance().Init();
    Ng::Storage::CLocalDiskStorage::GetInstance().Init();
    Ng::Storage::CStorage::GetInstance().Start();
  }
  Platform::CTestTempFolder temp_;
  const std::string folder_ = temp_.Path();
};

// Counts the lines of a file that hold `text`, and deletes the file.
int64_t CountAndDelete(const std::string& path, const char* text) {
  std::string contents;
  Platform::ReadWholeFile(path, contents);
  Platform::DeleteFile(path);
  int64_t count = 0;
  for (size_t at = contents.find(text); at != std::string::npos; at = contents.find(text, at + 1)) ++count;
  return count;
}

template <typename Open, typename WriteLines, typename Drain>
void RunThroughput(benchmark::State& state, Open open, WriteLines writeLines, Drain drain, const std::string& path) {
  const int threads = static_cast<int>(state.range(0));
  const int perThread = kLinesPerIteration / threads;
  int64_t reached = 0;
  int64_t written = 0;
  double seconds = 0;
  double producing = 0;
  for (auto _ : state) {
    open();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { writeLines(t, perThread); });
    for (std::thread& worker : workers) worker.join();
    producing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drain();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    written += static_cast<int64_t>(perThread) * threads;
    reached += CountAndDelete(path, "CBench::Log - line ");
  }
  state.counters["lines_per_s"] = static_cast<double>(reached) / seconds;
  state.counters["lost"] = static_cast<double>(written - reached);
  // How long the writing threads took: the cost the callers see.
  state.counters["caller_ns_per_line"] = producing * 1e9 / static_cast<double>(written) * threads;
}

void BM_LogToFile(benchmark::State& state) {
  COutputs& outputs = COutputs::Get();
  Platform::DeleteFile(outputs.LogPath());
  RunThroughput(
      state, [] { Ng::Storage::CLocalDiskStorage::GetInstance().Init(); },
      [](int thread, int lines) {
        for (int i = 0; i < lines; ++i) ZORV_LOG("CBench::Log - line %d of thread %d", i, thread);
      },
      // Exit writes everything queued and ends the writer.
      [] { Ng::Storage::CLocalDiskStorage::GetInstance().Exit(); }, outputs.LogPath());
  Ng::Storage::CLocalDiskStorage::GetInstance().Init();
}
BENCHMARK(BM_LogToFile)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SpdlogAsyncToFile(benchmark::State& state) {
  const std::string path = COutputs::Get().Folder() + "/spdlog.log";
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
  auto open = [&] {
    pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
    logger->set_pattern("%Y-%m-%d %H:%M:%S [%t] %v");
  };
  RunThroughput(
      state, open,
      [&](int thread, int lines) {
        for (int i = 0; i < lines; ++i) logger->info("CBench::Log - line {} of thread {}", i, thread);
      },
      [&] {
        // The pool's destruction works off its queue and joins its worker.
        logger.reset();
        pool.reset();
      },
      path);
}
BENCHMARK(BM_SpdlogAsyncToFile)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TraceCallWhileOff(benchmark::State& state) {
  COutputs::Get();
  Ng::LogTrace::CTrace::GetInstance().Enable(false, false);
  int i = 0;
  for (auto _ : state) {
    ZORV_TRACE("CBench::Trace - value %d", i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_TraceCallWhileOff);

void BM_SpdlogCallBelowLevel(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(COutputs::Get().Folder() + "/below.log", true);
  spdlog::logger logger("below", sink);
  logger.set_level(spdlog::level::info);
  int i = 0;
  for (auto _ : state) {
    logger.debug("CBench::Trace - value {}", i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_SpdlogCallBelowLevel);

void BM_TraceScopeWhileOff(benchmark::State& state) {
  COutputs::Get();
  Ng::LogTrace::CTrace::GetInstance().Enable(false, false);
  for (auto _ : state) {
    ZORV_TRACE_SCOPE();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TraceScopeWhileOff);

}  // namespace

BENCHMARK_MAIN();
