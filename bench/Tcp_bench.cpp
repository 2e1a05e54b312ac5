// The framework TCP engine against plain Asio echoes written here, in one
// run: echo round trips over loopback on 1 and 100 links with 64-byte and
// 16 KB messages (messages/s, MB/s, the round trip's p50 and p99, and the
// process's CPU time and voluntary context switches per round trip), and
// the memory an idle link costs.
//
// Both sides of each run are the system under test: engine links echo to
// engine links (raw connection type, the framework lock held in every
// callback as in the program), Asio sockets to Asio sockets. Asio runs as a
// careful user would write it, in two shapes, and each engine row is to be
// compared with the better of the two: one io_context per processor, each
// run by its own thread, with the links (client ends and accepted ends)
// dealt out to them in turn; and one io_context on one thread. Each link
// sends a message, waits until all its bytes came back, and sends the next.
//
// Setting links up has a time limit: a row whose links do not all connect
// in time ends with an error instead of waiting for ever. The engine
// connects in batches smaller than its listen backlog, so the kernel never
// has to fall back to SYN cookies (whose dropped final ACKs would leave
// connects hanging).
// (A ThreadSanitizer build cannot compile Asio's fences; benchmarks are not
// measured there.)
#if defined(__SANITIZE_THREAD__)
#define ASIO_DISABLE_FENCED_BLOCK 1
#endif
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Thread.h"

namespace {

using namespace Zorv::Ng;
using Connections::CAsyncTcp64;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001;

uint32_t Workers() { return std::min<uint32_t>(16, 2 * Zorv::Platform::ProcessorCount()); }

// CPU time of the whole process (every thread), in microseconds.
double ProcessCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Times the process's threads gave up their processor to wait (on a lock,
// for a wake-up): what contention costs, whatever else the machine runs.
double ProcessWaits() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw);
}

// Round trips of one run, their latencies, and when the run is over.
class CRun {
 public:
  CRun(size_t links, size_t messagesPerLink)
      : remaining_(links),
        messages_(messagesPerLink),
        cpuAtStart_(ProcessCpuMicroseconds()),
        waitsAtStart_(ProcessWaits()) {
    latencies_.reserve(links * messagesPerLink);
  }
  size_t Messages() const { return messages_; }
  void Record(Clock::duration roundTrip) {
    std::lock_guard<std::mutex> hold(mutex_);
    latencies_.push_back(roundTrip);
  }
  void LinkDone() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (--remaining_ == 0) done_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return remaining_ == 0; });
  }
  // Round trips a second of a run that took `seconds`.
  double Rate(double seconds) const { return static_cast<double>(latencies_.size()) / seconds; }
  // Sets the run's counters on `state`.
  void Report(benchmark::State& state, double seconds, size_t bytes) {
    std::sort(latencies_.begin(), latencies_.end());
    auto percentile = [&](double p) {
      const size_t index = std::min(latencies_.size() - 1, static_cast<size_t>(p * latencies_.size()));
      return std::chrono::duration<double, std::micro>(latencies_[index]).count();
    };
    const double messages = static_cast<double>(latencies_.size());
    state.counters["msgs/s"] = messages / seconds;
    state.counters["MB/s"] = messages * static_cast<double>(bytes) / seconds / 1e6;
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    // What a round trip costs in CPU, whatever else the machine runs.
    state.counters["cpu_us/msg"] = (ProcessCpuMicroseconds() - cpuAtStart_) / messages;
    state.counters["waits/msg"] = (ProcessWaits() - waitsAtStart_) / messages;
    state.SetIterationTime(seconds);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  size_t remaining_;
  const size_t messages_;
  const double cpuAtStart_;
  const double waitsAtStart_;
  std::vector<Clock::duration> latencies_;
};

// ---- the engine ----

// The value a write carries when the engine is to report its end (see
// BM_EngineReportedWrites); none: its end is reported to nobody.
std::optional<uint32_t> WriteValue(bool reported) { return reported ? std::optional<uint32_t>(1) : std::nullopt; }

// Echoes every byte back on the link it came from.
class CEngineEcho final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  CEngineEcho(CAsyncTcp64& engine, bool reportWrites) : engine_(engine), reportWrites_(reportWrites) {}
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    engine_.Client().AcceptConnection(link, this, nullptr);
    ++accepted;
  }
  size_t accepted = 0;  // guarded by the framework lock
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    engine_.Client().Write(link, data, length, WriteValue(reportWrites_));
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}

 private:
  CAsyncTcp64& engine_;
  const bool reportWrites_;
};

// Sends a message per link, waits for its echo, sends the next.
class CEngineClient final : public Connections::IAsyncTcp64ClientOutbound {
 public:
  CEngineClient(CAsyncTcp64& engine, size_t bytes, bool reportWrites)
      : engine_(engine), message_(bytes, 'm'), reportWrites_(reportWrites) {}

  // Called under the framework lock, before the links connect.
  void Begin(CRun& run) {
    run_ = &run;
    for (auto& [link, state] : links_) state = SLinkState{};
  }
  void Add(uint32_t link) { links_[link]; }
  size_t Connected() const { return connected_; }
  size_t Failed() const { return failed_; }

  void IAsyncTcp64ClientConnect(void*, uint32_t) override { ++connected_; }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t,
                                     const Connections::SConnectionError*) override {
    ++failed_;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t*, uint32_t length) override {
    SLinkState& state = links_[link];
    state.received += length;
    if (state.received < message_.size()) return;
    run_->Record(Clock::now() - state.sentAt);
    state.received = 0;
    if (++state.done == run_->Messages()) {
      run_->LinkDone();
      return;
    }
    Send(link, state);
  }
  // Starts every link's first round trip; under the framework lock.
  void Start() {
    for (auto& [link, state] : links_) Send(link, state);
  }

 private:
  struct SLinkState {
    size_t received = 0;
    size_t done = 0;
    Clock::time_point sentAt;
  };
  void Send(uint32_t link, SLinkState& state) {
    state.sentAt = Clock::now();
    engine_.Client().Write(link, message_.data(), static_cast<uint32_t>(message_.size()), WriteValue(reportWrites_));
  }

  CAsyncTcp64& engine_;
  const std::string message_;
  const bool reportWrites_;
  std::map<uint32_t, SLinkState> links_;
  CRun* run_ = nullptr;
  size_t connected_ = 0;  // guarded by the framework lock
  size_t failed_ = 0;     // guarded by the framework lock
};

// How long setting up the links of one row may take.
constexpr auto kSetupLimit = std::chrono::seconds(60);
// Listen backlog of the engine's listening link (its accepts kept ready),
// and the connects started at once: half the backlog.
constexpr uint32_t kEngineBacklog = 200;
constexpr size_t kConnectBatch = kEngineBacklog / 2;

// An engine with `links` connected pairs, echoing; `error` is set (and the
// setup incomplete) when a link failed to connect or the setup overran its
// time limit.
struct SEngineSetup {
  SEngineSetup(size_t links, size_t bytes, bool reportWrites = false)
      : echo(engine, reportWrites), client(engine, bytes, reportWrites) {
    Connections::SConnectionError failure;
    engine.Init(FrameworkLock(), 0, Workers(), reportWrites, false, &failure);
    uint32_t listener = 0;
    uint16_t port = 0;
    if (!engine.Server().AddListenSocket(&echo, nullptr, 0, listener, Connections::kConnectionTypeRaw, false,
                                         kLoopback, &port, &failure, kEngineBacklog, kEngineBacklog / 2)) {
      error = "the engine did not listen";
      return;
    }
    const auto deadline = Clock::now() + kSetupLimit;
    for (size_t started = 0; started < links;) {
      const size_t batch = std::min(kConnectBatch, links - started);
      for (size_t i = 0; i < batch; ++i) {
        uint32_t link = 0;
        CFrameworkLock lock;
        if (!engine.Client().StartConnection(&client, nullptr, "127.0.0.1", port, link,
                                             Connections::kConnectionTypeRaw, false, std::nullopt, &failure)) {
          error = "a connect did not start";
          return;
        }
        client.Add(link);
      }
      started += batch;
      // The batch is in when every link of it connected and was accepted.
      while (true) {
        CFrameworkLock lock;
        if (client.Failed() != 0) {
          error = "a link failed to connect";
          return;
        }
        if (client.Connected() == started && echo.accepted == started) break;
        if (Clock::now() > deadline) {
          error = "the links did not connect within the time limit";
          return;
        }
        CFrameworkUnlock unlock;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a polling period
      }
    }
  }
  ~SEngineSetup() {
    engine.Shutdown();
    engine.WaitUntilStopped(Zorv::Platform::kInfinite);
  }
  CAsyncTcp64 engine;
  CEngineEcho echo;
  CEngineClient client;
  std::string error;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Messages each link of a row sends in one run.
size_t RunMessages(size_t links, size_t bytes) { return bytes > 1024 ? 2000 / links + 200 : 20000 / links + 200; }

// Starts every link's first round trip of `run`.
void StartRound(SEngineSetup& setup, CRun& run) {
  CFrameworkLock lock;
  setup.client.Begin(run);
  setup.client.Start();
}

void EngineEcho(benchmark::State& state, bool reportWrites) {
  const auto links = static_cast<size_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const size_t messages = RunMessages(links, bytes);
  SEngineSetup setup(links, bytes, reportWrites);
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  for (auto _ : state) {
    CRun run(links, messages);
    const auto start = Clock::now();
    StartRound(setup, run);
    run.Wait();
    run.Report(state, SecondsSince(start), bytes);
  }
}
void BM_EngineEcho(benchmark::State& state) { EngineEcho(state, false); }
// The same echo with the end of every write reported to its owner (as a
// link with a send monitor, a write lifetime or send notifications has
// it): each write's completion then goes through the framework lock. Not
// an anchor row: it tells how the engine's own handling of those ends
// changes.
void BM_EngineReportedWrites(benchmark::State& state) { EngineEcho(state, true); }

// ---- plain Asio ----

using asio::ip::tcp;

class CAsioSession : public std::enable_shared_from_this<CAsioSession> {
 public:
  explicit CAsioSession(tcp::socket socket) : socket_(std::move(socket)) {}
  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code ec, size_t n) {
      if (ec) return;
      asio::async_write(self->socket_, asio::buffer(self->buffer_, n), [self](asio::error_code e, size_t) {
        if (!e) self->Read();
      });
    });
  }

 private:
  tcp::socket socket_;
  std::array<uint8_t, 65536> buffer_;
};

class CAsioClient : public std::enable_shared_from_this<CAsioClient> {
 public:
  CAsioClient(asio::io_context& io, size_t bytes) : socket_(io), message_(bytes, 'm'), buffer_(65536) {}
  tcp::socket& Socket() { return socket_; }
  void Begin(CRun& run) {
    run_ = &run;
    done_ = 0;
    received_ = 0;
    Send();
  }

 private:
  void Send() {
    sentAt_ = Clock::now();
    asio::async_write(socket_, asio::buffer(message_), [self = shared_from_this()](asio::error_code ec, size_t) {
      if (!ec) self->Read();
    });
  }
  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code ec, size_t n) {
      if (ec) return;
      self->received_ += n;
      if (self->received_ < self->message_.size()) return self->Read();
      self->run_->Record(Clock::now() - self->sentAt_);
      self->received_ = 0;
      if (++self->done_ == self->run_->Messages()) return self->run_->LinkDone();
      self->Send();
    });
  }

  tcp::socket socket_;
  std::string message_;
  std::vector<uint8_t> buffer_;
  CRun* run_ = nullptr;
  size_t done_ = 0;
  size_t received_ = 0;
  Clock::time_point sentAt_;
};

// `threads` io_contexts, each run by a thread of its own; client ends and
// accepted ends are dealt out to them in turn.
struct SAsioSetup {
  SAsioSetup(size_t links, size_t bytes, uint32_t threads) {
    for (uint32_t i = 0; i < threads; ++i) {
      contexts.push_back(std::make_unique<asio::io_context>(1));
      guards.emplace_back(asio::make_work_guard(*contexts.back()));
    }
    acceptor.emplace(*contexts[0], tcp::endpoint(asio::ip::address_v4(kLoopback), 0));
    Accept();
    for (auto& context : contexts) threads_.emplace_back([io = context.get()] { io->run(); });
    const auto deadline = Clock::now() + kSetupLimit;
    for (size_t i = 0; i < links; ++i) {
      auto client = std::make_shared<CAsioClient>(*contexts[i % contexts.size()], bytes);
      asio::error_code ec;
      client->Socket().connect(acceptor->local_endpoint(), ec);
      if (ec) {
        error = "a link failed to connect: " + ec.message();
        return;
      }
      client->Socket().set_option(tcp::no_delay(true));
      clients.push_back(client);
    }
    while (accepted < links) {
      if (Clock::now() > deadline) {
        error = "the links were not accepted within the time limit";
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a polling period
    }
  }
  ~SAsioSetup() {
    guards.clear();
    for (auto& context : contexts) context->stop();
    for (auto& t : threads_) t.join();
  }
  void Accept() {
    asio::io_context& next = *contexts[accepted % contexts.size()];
    acceptor->async_accept(next, [this](asio::error_code ec, tcp::socket socket) {
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      std::make_shared<CAsioSession>(std::move(socket))->Read();
      ++accepted;
      Accept();
    });
  }
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<CAsioClient>> clients;
  std::atomic<size_t> accepted{0};
  std::string error;
};

void StartRound(SAsioSetup& setup, CRun& run) {
  for (auto& client : setup.clients) {
    asio::post(client->Socket().get_executor(), [&run, client] { client->Begin(run); });
  }
}

void AsioEcho(benchmark::State& state, uint32_t threads) {
  const auto links = static_cast<size_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const size_t messages = RunMessages(links, bytes);
  SAsioSetup setup(links, bytes, threads);
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  for (auto _ : state) {
    CRun run(links, messages);
    const auto start = Clock::now();
    StartRound(setup, run);
    run.Wait();
    run.Report(state, SecondsSince(start), bytes);
  }
}
// One io_context per processor, links dealt out.
void BM_AsioPerThreadEcho(benchmark::State& state) { AsioEcho(state, Zorv::Platform::ProcessorCount()); }
// One io_context on one thread.
void BM_AsioSingleThreadEcho(benchmark::State& state) { AsioEcho(state, 1); }

void EchoRows(benchmark::internal::Benchmark* b) {
  for (int64_t links : {1, 100}) {
    for (int64_t bytes : {64, 16384}) b->Args({links, bytes});
  }
  // Three runs each, reported by their median: the machine may be busy.
  b->ArgNames({"links", "bytes"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
  b->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_EngineEcho)->Apply(EchoRows);
BENCHMARK(BM_EngineReportedWrites)->Apply(EchoRows);
BENCHMARK(BM_AsioPerThreadEcho)->Apply(EchoRows);
BENCHMARK(BM_AsioSingleThreadEcho)->Apply(EchoRows);

// ---- all three in turns ----

// The processors of this virtual machine are not equally fast, and which ones
// are slow changes from minute to minute: one thread ping-ponging 64 bytes
// over loopback with blocking sockets makes about 76,000 or about 104,000
// round trips a second, depending on where and when it runs. A one-link echo
// keeps one thread busy (the engine serves both ends of a local link on one
// worker, as the anchors do), so its rate depends on where that thread
// landed, and one side can come out a quarter slower than the other for that
// alone. Here the engine and both anchors stand ready side by side and take
// short turns, in a new random order each round; the figure is the median of
// the rounds' ratios. With the process held to one processor (taskset), every
// turn runs on that processor in the same state (the engine then has two
// workers, both anchors one thread). Only the one-link rows: many links keep
// every processor busy, and their separate runs above already average over
// the processors.
template <class Setup>
double TurnRate(Setup& setup, size_t links, size_t messages) {
  CRun run(links, messages);
  const auto start = Clock::now();
  StartRound(setup, run);
  run.Wait();
  return run.Rate(SecondsSince(start));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kRounds = 15;

void BM_TurnsEcho(benchmark::State& state) {
  const auto links = static_cast<size_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const size_t messages = RunMessages(links, bytes) / 2;  // a turn of a tenth of a second or so
  SEngineSetup engine(links, bytes);
  SAsioSetup perThread(links, bytes, Zorv::Platform::ProcessorCount());
  SAsioSetup singleThread(links, bytes, 1);
  for (const std::string* error : {&engine.error, &perThread.error, &singleThread.error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  std::mt19937 shuffle(std::random_device{}());
  for (auto _ : state) {
    std::vector<double> ratios, engineRates, anchorRates;
    for (int round = 0; round < kRounds; ++round) {
      std::array<int, 3> order{0, 1, 2};
      std::shuffle(order.begin(), order.end(), shuffle);
      std::array<double, 3> rate{};
      for (int side : order) {
        rate[side] = side == 0   ? TurnRate(engine, links, messages)
                     : side == 1 ? TurnRate(perThread, links, messages)
                                 : TurnRate(singleThread, links, messages);
      }
      const double anchor = std::max(rate[1], rate[2]);
      ratios.push_back(rate[0] / anchor);
      engineRates.push_back(rate[0]);
      anchorRates.push_back(anchor);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["engine_msgs/s"] = Median(engineRates);
    state.counters["anchor_msgs/s"] = Median(anchorRates);
  }
}

BENCHMARK(BM_TurnsEcho)
    ->ArgsProduct({{1}, {64, 16384}})
    ->ArgNames({"links", "bytes"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- memory of idle links ----

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes per idle link: `pairs` connected pairs, both ends counted.
void BM_EngineIdleLinkMemory(benchmark::State& state) {
  const auto pairs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const size_t before = HeapInUse();
    {
      SEngineSetup setup(pairs, 64);
      if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
      }
      state.counters["bytes/link"] = static_cast<double>(HeapInUse() - before) / static_cast<double>(2 * pairs);
    }
  }
}
BENCHMARK(BM_EngineIdleLinkMemory)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AsioIdleLinkMemory(benchmark::State& state) {
  const auto pairs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const size_t before = HeapInUse();
    SAsioSetup setup(pairs, 64, Zorv::Platform::ProcessorCount());
    if (!setup.error.empty()) {
      state.SkipWithError(setup.error.c_str());
      return;
    }
    state.counters["bytes/link"] = static_cast<double>(HeapInUse() - before) / static_cast<double>(2 * pairs);
  }
}
BENCHMARK(BM_AsioIdleLinkMemory)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
