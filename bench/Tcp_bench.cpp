// The framework TCP engine against a plain Asio echo written here, in one
// run: echo round trips over loopback on 1 and 100 links with 64-byte and
// 16 KB messages (messages/s, MB/s, and the round trip's p50 and p99), and
// the memory an idle link costs.
//
// Both sides of each run are the system under test: engine links echo to
// engine links (raw connection type, the framework lock held in every
// callback as in the program), Asio sockets to Asio sockets, each on the
// same number of worker threads running one io_context. Each link sends a
// message, waits until all its bytes came back, and sends the next.
// (A ThreadSanitizer build cannot compile Asio's fences; benchmarks are not
// measured there.)
#if defined(__SANITIZE_THREAD__)
#define ASIO_DISABLE_FENCED_BLOCK 1
#endif
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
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

// Round trips of one run, their latencies, and when the run is over.
class CRun {
 public:
  CRun(size_t links, size_t messagesPerLink) : remaining_(links), messages_(messagesPerLink) {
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
    state.SetIterationTime(seconds);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  size_t remaining_;
  const size_t messages_;
  std::vector<Clock::duration> latencies_;
};

// ---- the engine ----

// Echoes every byte back on the link it came from.
class CEngineEcho final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  explicit CEngineEcho(CAsyncTcp64& engine) : engine_(engine) {}
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    engine_.Client().AcceptConnection(link, this, nullptr);
    ++accepted;
  }
  size_t accepted = 0;  // guarded by the framework lock
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    engine_.Client().Write(link, data, length);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}

 private:
  CAsyncTcp64& engine_;
};

// Sends a message per link, waits for its echo, sends the next.
class CEngineClient final : public Connections::IAsyncTcp64ClientOutbound {
 public:
  CEngineClient(CAsyncTcp64& engine, size_t bytes) : engine_(engine), message_(bytes, 'm') {}

  // Called under the framework lock, before the links connect.
  void Begin(CRun& run) {
    run_ = &run;
    for (auto& [link, state] : links_) state = SLinkState{};
  }
  void Add(uint32_t link) { links_[link]; }
  size_t Connected() const { return connected_; }

  void IAsyncTcp64ClientConnect(void*, uint32_t) override { ++connected_; }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t,
                                     const Connections::SConnectionError*) override {}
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
    engine_.Client().Write(link, message_.data(), static_cast<uint32_t>(message_.size()));
  }

  CAsyncTcp64& engine_;
  const std::string message_;
  std::map<uint32_t, SLinkState> links_;
  CRun* run_ = nullptr;
  size_t connected_ = 0;
};

// An engine with `links` connected pairs, echoing.
struct SEngineSetup {
  SEngineSetup(size_t links, size_t bytes) : echo(engine), client(engine, bytes) {
    Connections::SConnectionError error;
    engine.Init(FrameworkLock(), 0, Workers(), false, false, &error);
    uint32_t listener = 0;
    uint16_t port = 0;
    engine.Server().AddListenSocket(&echo, nullptr, 0, listener, Connections::kConnectionTypeRaw, false, kLoopback,
                                    &port, &error, 200, 100);
    for (size_t i = 0; i < links; ++i) {
      uint32_t link = 0;
      CFrameworkLock lock;
      engine.Client().StartConnection(&client, nullptr, "127.0.0.1", port, link, Connections::kConnectionTypeRaw,
                                      false, std::nullopt, &error);
      client.Add(link);
    }
    while (true) {
      CFrameworkLock lock;
      if (client.Connected() == links && echo.accepted == links) break;
      CFrameworkUnlock unlock;
      std::this_thread::yield();
    }
  }
  ~SEngineSetup() {
    engine.Shutdown();
    engine.WaitUntilStopped(Zorv::Platform::kInfinite);
  }
  CAsyncTcp64 engine;
  CEngineEcho echo;
  CEngineClient client;
};

void BM_EngineEcho(benchmark::State& state) {
  const auto links = static_cast<size_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const size_t messages = bytes > 1024 ? 2000 / links + 200 : 20000 / links + 200;
  SEngineSetup setup(links, bytes);
  for (auto _ : state) {
    CRun run(links, messages);
    const auto start = Clock::now();
    {
      CFrameworkLock lock;
      setup.client.Begin(run);
      setup.client.Start();
    }
    run.Wait();
    run.Report(state, std::chrono::duration<double>(Clock::now() - start).count(), bytes);
  }
}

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

struct SAsioSetup {
  SAsioSetup(size_t links, size_t bytes) : acceptor(io, tcp::endpoint(asio::ip::address_v4(kLoopback), 0)) {
    Accept();
    guard.emplace(asio::make_work_guard(io));
    for (uint32_t i = 0; i < Workers(); ++i) threads.emplace_back([this] { io.run(); });
    for (size_t i = 0; i < links; ++i) {
      auto client = std::make_shared<CAsioClient>(io, bytes);
      client->Socket().connect(acceptor.local_endpoint());
      client->Socket().set_option(tcp::no_delay(true));
      clients.push_back(client);
    }
    while (accepted < links) std::this_thread::yield();
  }
  ~SAsioSetup() {
    guard.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  void Accept() {
    acceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      std::make_shared<CAsioSession>(std::move(socket))->Read();
      ++accepted;
      Accept();
    });
  }
  asio::io_context io;
  tcp::acceptor acceptor;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<CAsioClient>> clients;
  std::atomic<size_t> accepted{0};
};

void BM_AsioEcho(benchmark::State& state) {
  const auto links = static_cast<size_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  const size_t messages = bytes > 1024 ? 2000 / links + 200 : 20000 / links + 200;
  SAsioSetup setup(links, bytes);
  for (auto _ : state) {
    CRun run(links, messages);
    const auto start = Clock::now();
    for (auto& client : setup.clients) asio::post(setup.io, [&run, client] { client->Begin(run); });
    run.Wait();
    run.Report(state, std::chrono::duration<double>(Clock::now() - start).count(), bytes);
  }
}

void EchoRows(benchmark::internal::Benchmark* b) {
  for (int64_t links : {1, 100}) {
    for (int64_t bytes : {64, 16384}) b->Args({links, bytes});
  }
  // Three runs each, reported by their median: the machine may be busy.
  b->ArgNames({"links", "bytes"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
  b->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_EngineEcho)->Apply(EchoRows);
BENCHMARK(BM_AsioEcho)->Apply(EchoRows);

// ---- memory of idle links ----

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes per idle link: `pairs` connected pairs, both ends counted.
void BM_EngineIdleLinkMemory(benchmark::State& state) {
  const auto pairs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const size_t before = HeapInUse();
    {
      SEngineSetup setup(pairs, 64);
      state.counters["bytes/link"] = static_cast<double>(HeapInUse() - before) / static_cast<double>(2 * pairs);
    }
  }
}
BENCHMARK(BM_EngineIdleLinkMemory)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AsioIdleLinkMemory(benchmark::State& state) {
  const auto pairs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const size_t before = HeapInUse();
    SAsioSetup setup(pairs, 64);
    state.counters["bytes/link"] = static_cast<double>(HeapInUse() - before) / static_cast<double>(2 * pairs);
  }
}
BENCHMARK(BM_AsioIdleLinkMemory)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
