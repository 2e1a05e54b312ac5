#include "net/io/CompletionPort.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Net::Io {
namespace {

using Platform::Eventually;

constexpr uint32_t kLoopback = 0x7F000001;

// Records what the port reports; optionally echoes what it reads and keeps
// one read in flight per link.
class CRecorder : public IIoHandler {
 public:
  explicit CRecorder(CCompletionPort& port) : port_(port) {}

  // Keeps a read in flight on `link` from now until it ends.
  void ReadOn(LinkHandle link) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      autoRead_.insert(link);
    }
    int error = 0;
    port_.Read(link, 0, error);
  }

  void OnCompletion(const SCompletion& c) override {
    std::lock_guard<std::mutex> hold(mutex_);
    completions_.push_back(c);
    if (closed_.count(c.link)) lateEvents_++;
    if (c.operation == EOperation::kRead || c.operation == EOperation::kReceiveFrom) {
      received_[c.link].append(reinterpret_cast<const char*>(c.data), c.bytes);
      if (c.peer.port) lastPeer_ = c.peer;
    }
    if (c.operation == EOperation::kAccept && c.error == 0) accepted_.push_back(c.accepted);
    if (c.operation == EOperation::kRead && c.bytes > 0 && autoRead_.count(c.link)) {
      int error = 0;
      port_.Read(c.link, 0, error);
    }
    changed_.notify_all();
  }
  void OnLinkClosed(LinkHandle link, uintptr_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    finals_[link]++;
    closed_.insert(link);
    changed_.notify_all();
  }

  template <typename F>
  bool WaitFor(F condition) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), condition);
  }

  // For WaitFor's conditions, which run with the mutex held.
  size_t CountLocked(LinkHandle link, EOperation operation) {
    size_t n = 0;
    for (const auto& c : completions_) n += c.link == link && c.operation == operation;
    return n;
  }

  std::vector<SCompletion> Completions(LinkHandle link, EOperation operation) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<SCompletion> result;
    for (const auto& c : completions_) {
      if (c.link == link && c.operation == operation) result.push_back(c);
    }
    return result;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  CCompletionPort& port_;
  std::vector<SCompletion> completions_;
  std::map<LinkHandle, std::string> received_;
  std::map<LinkHandle, int> finals_;
  std::set<LinkHandle> closed_;
  std::set<LinkHandle> autoRead_;
  std::vector<LinkHandle> accepted_;
  SEndpoint lastPeer_;
  int lateEvents_ = 0;
};

class CompletionPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    ASSERT_TRUE(port_.Start(3, "CompletionPortTest", error)) << error;
  }

  // A listener on 127.0.0.1 at a port of the system's choice.
  LinkHandle Listener(IIoHandler& owner, uint16_t& port) {
    int error = 0;
    const LinkHandle listener = port_.OpenTcp(&owner, 0, {{kLoopback, 0}, true, true}, error);
    EXPECT_NE(listener, kNoLink) << error;
    EXPECT_TRUE(port_.Listen(listener, 64, error)) << error;
    SEndpoint local;
    EXPECT_TRUE(port_.GetLocalEndpoint(listener, local, error));
    port = local.port;
    return listener;
  }

  // A connected pair: client (owned by `client`) and the accepted link
  // (owned by `server`).
  void Pair(CRecorder& client, CRecorder& server, LinkHandle& a, LinkHandle& b) {
    uint16_t port = 0;
    const LinkHandle listener = Listener(server, port);
    int error = 0;
    size_t before;
    {
      std::lock_guard<std::mutex> hold(server.mutex_);
      before = server.accepted_.size();
    }
    ASSERT_TRUE(port_.Accept(listener, 0, error));
    a = port_.OpenTcp(&client, 0, {}, error);
    ASSERT_NE(a, kNoLink);
    ASSERT_TRUE(port_.Connect(a, {kLoopback, port}, 0, error));
    ASSERT_TRUE(server.WaitFor([&] { return server.accepted_.size() > before; }));
    ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kConnect) == 1; }));
    b = server.accepted_.back();
    port_.Close(listener);
  }

  // The owners outlive the port, whose last reports (of links closed at
  // the end of a test) may still be on their way.
  template <typename T, typename... Args>
  T& Own(Args&&... args) {
    auto owner = std::make_shared<T>(port_, std::forward<Args>(args)...);
    owners_.push_back(owner);
    return *owner;
  }
  std::vector<std::shared_ptr<void>> owners_;
  CCompletionPort port_;
};

TEST_F(CompletionPortTest, EchoesOverLoopback) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  LinkHandle a, b;
  Pair(client, server, a, b);
  ASSERT_EQ(client.Completions(a, EOperation::kConnect)[0].error, 0);
  SEndpoint remote;
  int error = 0;
  ASSERT_TRUE(port_.GetRemoteEndpoint(a, remote, error));
  EXPECT_EQ(remote.address, kLoopback);

  const std::string hello = "hello, completion port";
  ASSERT_TRUE(port_.Read(b, 7, error));
  ASSERT_TRUE(port_.Write(a, hello.data(), hello.size(), 9, error));
  ASSERT_TRUE(server.WaitFor([&] { return server.received_[b] == hello; }));
  ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kWrite) == 1; }));
  const auto writes = client.Completions(a, EOperation::kWrite);
  EXPECT_EQ(writes[0].operationContext, 9u);
  EXPECT_EQ(writes[0].bytes, hello.size());
  EXPECT_EQ(server.Completions(b, EOperation::kRead)[0].operationContext, 7u);
  port_.Close(a);
  port_.Close(b);
  ASSERT_TRUE(client.WaitFor([&] { return client.finals_.size() == 1; }));
  ASSERT_TRUE(server.WaitFor([&] { return server.finals_.size() == 2; }));  // the listener and b
  EXPECT_TRUE(Eventually([&] { return port_.LinkCount() == 0; }));  // counted once the report returned
}

// Writes started back to back leave in order and whole, also when the
// other party reads slowly and the big ones go out in pieces.
TEST_F(CompletionPortTest, WritesLeaveInOrderAndWhole) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  LinkHandle a, b;
  Pair(client, server, a, b);
  int error = 0;
  // A small send buffer: the big writes go out in many pieces. (A small
  // receive buffer would stall loopback TCP, whose segments are larger.)
  ASSERT_TRUE(port_.SetOption(a, SOL_SOCKET, SO_SNDBUF, 8192, error));
  std::vector<std::string> pieces;
  std::string expected;
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string piece(i % 50 == 0 ? 300000 : random() % 3000 + 1, '\0');
    for (char& ch : piece) ch = static_cast<char>(random());
    expected += piece;
    pieces.push_back(std::move(piece));
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    ASSERT_TRUE(port_.Write(a, pieces[i].data(), pieces[i].size(), i, error));
  }
  server.ReadOn(b);
  ASSERT_TRUE(server.WaitFor([&] { return server.received_[b].size() >= expected.size(); }))
      << server.received_[b].size() << " of " << expected.size();
  EXPECT_TRUE(server.WaitFor([&] { return server.received_[b] == expected; }));
  // Each write reports once, whole; the reports of two writes may run on
  // two workers at once and so arrive in either order.
  ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kWrite) == pieces.size(); }));
  std::map<uintptr_t, size_t> sizes;
  for (const SCompletion& c : client.Completions(a, EOperation::kWrite)) {
    EXPECT_EQ(c.error, 0);
    sizes[c.operationContext] = c.bytes;
  }
  ASSERT_EQ(sizes.size(), pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(sizes[i], pieces[i].size());
  port_.Close(a);
  port_.Close(b);
}

// Quiet writes: released once sent, reported only when they fail; from
// inside a callback they still leave in the order they were started.
std::atomic<int> gReleased{0};

TEST_F(CompletionPortTest, QuietWritesReleaseTheirBytesAndReportOnlyFailures) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  LinkHandle a, b;
  Pair(client, server, a, b);
  gReleased = 0;
  auto release = [](uintptr_t) { ++gReleased; };
  std::string expected;
  int error = 0;
  std::vector<std::string> pieces;
  for (int i = 0; i < 100; ++i) pieces.push_back(std::string(static_cast<size_t>(i * 97 % 5000 + 1), 'a' + i % 26));
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(port_.WriteQuiet(a, piece.data(), piece.size(), release, 0, error));
    expected += piece;
  }
  server.ReadOn(b);
  ASSERT_TRUE(server.WaitFor([&] { return server.received_[b] == expected; }));
  EXPECT_TRUE(Eventually([&] { return gReleased == 100; }));
  EXPECT_EQ(client.Completions(a, EOperation::kWrite).size(), 0u);

  // The other party resets: a quiet write fails, and says so.
  port_.Close(b);
  ASSERT_TRUE(server.WaitFor([&] { return server.finals_.count(b) == 1; }));
  const std::string big(1 << 20, 'q');
  ASSERT_TRUE(Eventually([&] {  // one more write per look until one fails
    port_.WriteQuiet(a, big.data(), big.size(), release, 7, error);
    return !client.Completions(a, EOperation::kWrite).empty();
  }));
  const auto failed = client.Completions(a, EOperation::kWrite);
  ASSERT_FALSE(failed.empty());
  EXPECT_NE(failed[0].error, 0);
  EXPECT_EQ(failed[0].operationContext, 7u);
  port_.Close(a);
}

// Close: every operation in flight still completes (cancelled), then the
// owner hears of the link once; the handle is dead from the close on, and
// a new link in the same slot is not reached through it.
TEST_F(CompletionPortTest, CloseEndsEveryOperationThenReportsTheLinkOnce) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  LinkHandle a, b;
  Pair(client, server, a, b);
  int error = 0;
  // Small buffers on both sides: the big write stays on the wire.
  ASSERT_TRUE(port_.SetOption(a, SOL_SOCKET, SO_SNDBUF, 4096, error));
  ASSERT_TRUE(port_.SetOption(b, SOL_SOCKET, SO_RCVBUF, 4096, error));
  const std::string big(8 << 20, 'x');  // more than the socket buffers take
  ASSERT_TRUE(port_.Read(a, 1, error));
  ASSERT_TRUE(port_.Write(a, big.data(), big.size(), 2, error));
  ASSERT_TRUE(port_.Write(a, big.data(), 10, 3, error));  // waits behind the first
  EXPECT_EQ(port_.InFlight(a), 3u);
  ASSERT_TRUE(port_.Close(a));
  EXPECT_FALSE(port_.Close(a));
  EXPECT_FALSE(port_.Write(a, big.data(), 1, 4, error));
  EXPECT_EQ(error, EBADF);
  ASSERT_TRUE(client.WaitFor([&] { return client.finals_.count(a); }));
  {
    std::lock_guard<std::mutex> hold(client.mutex_);
    std::map<uintptr_t, int> errors;
    for (const auto& c : client.completions_) {
      if (c.link == a && c.operation != EOperation::kConnect) errors[c.operationContext] = c.error;
    }
    EXPECT_EQ(errors, (std::map<uintptr_t, int>{{1, ECANCELED}, {2, ECANCELED}, {3, ECANCELED}}));
    EXPECT_EQ(client.finals_[a], 1);
    EXPECT_EQ(client.lateEvents_, 0);
  }

  // Nothing in flight: the end is reported all the same, from a worker.
  ASSERT_TRUE(Eventually([&] { return port_.LinkCount() == 1; }));  // b alone: a's slot is free
  const LinkHandle idle = port_.OpenTcp(&client, 5, {}, error);
  ASSERT_NE(idle, kNoLink);
  EXPECT_EQ(static_cast<uint32_t>(idle), static_cast<uint32_t>(a));  // the slot came back
  EXPECT_NE(idle, a);
  EXPECT_FALSE(port_.Read(a, 0, error));
  ASSERT_TRUE(port_.Close(idle));
  ASSERT_TRUE(client.WaitFor([&] { return client.finals_.count(idle); }));
  port_.Close(b);
}

// A plain socket connected to `port` on loopback, for the other party's
// misdeeds.
int RawClient(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Holds the owner's call for one read until the test lets it go, and
// checks that the bytes handed over stayed as they were meanwhile.
class CHoldingReader : public CRecorder {
 public:
  using CRecorder::CRecorder;
  void OnCompletion(const SCompletion& c) override {
    std::unique_lock<std::mutex> hold(mutex_);
    if (c.operation == EOperation::kRead && c.bytes > 0 && holdNext) {
      holdNext = false;
      const std::string handedOver(reinterpret_cast<const char*>(c.data), c.bytes);
      held = true;
      changed_.notify_all();
      changed_.wait(hold, [&] { return letGo; });
      intact = std::memcmp(c.data, handedOver.data(), c.bytes) == 0;
    }
    hold.unlock();
    CRecorder::OnCompletion(c);
  }
  bool holdNext = false;  // the next read's call waits for letGo
  bool held = false;
  bool letGo = false;
  bool intact = false;
};

// A read's bytes are the owner's until its call returns, also when another
// thread starts the link's next read meanwhile and more bytes are waiting:
// for short messages (the link's small buffer) and long ones (its buffer
// for whole reads).
TEST_F(CompletionPortTest, BytesHandedOverStayWhileAnotherThreadStartsTheNextRead) {
  for (const size_t size : {size_t{100}, size_t{20000}}) {
    SCOPED_TRACE(size);
    CHoldingReader& server = Own<CHoldingReader>();
    uint16_t port = 0;
    const LinkHandle listener = Listener(server, port);
    int error = 0;
    ASSERT_TRUE(port_.Accept(listener, 0, error));
    // The other party is a plain socket: its bytes are in the link's
    // socket when its send returns, whatever the port's workers do.
    const int fd = RawClient(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(server.WaitFor([&] { return !server.accepted_.empty(); }));
    const LinkHandle b = server.accepted_.back();
    auto send = [&](const std::string& bytes) {
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    };
    const std::string first(size, 'x'), second(size, 'a'), third(size, 'b');
    // A first message, read whole; the read that follows it waits.
    server.ReadOn(b);
    send(first);
    ASSERT_TRUE(server.WaitFor([&] { return server.received_[b].size() == size; }));
    {
      std::lock_guard<std::mutex> hold(server.mutex_);
      server.autoRead_.erase(b);
      server.holdNext = true;
    }
    send(second);
    ASSERT_TRUE(server.WaitFor([&] { return server.held; }));
    // While the owner holds (a part of) the second message: the third is
    // waiting, and a read starts here.
    send(third);
    {
      std::lock_guard<std::mutex> hold(server.mutex_);
      server.autoRead_.insert(b);
    }
    ASSERT_TRUE(port_.Read(b, 0, error));
    {
      std::lock_guard<std::mutex> hold(server.mutex_);
      server.letGo = true;
      server.changed_.notify_all();
    }
    ASSERT_TRUE(server.WaitFor([&] { return server.received_[b].size() == 3 * size; }));
    {
      std::lock_guard<std::mutex> hold(server.mutex_);
      EXPECT_TRUE(server.intact);
      EXPECT_EQ(server.received_[b], first + second + third);
    }
    ::close(fd);
    port_.Close(b);
    port_.Close(listener);
  }
}

// Takes every link its listener accepts and keeps a read in flight on it,
// records the runs of completions handed over together, and can hold a
// read's call until the test lets it go. While `busy`, it will not begin a
// run without waiting, as an owner whose lock another thread holds; nor
// for its next `refusals` attempts (it counts the runs it was asked to
// begin by a worker that waits for it in `waitingBegins`). With
// `echo` it writes every read's bytes back on its link. `events` keeps each
// link's completions in the order they came, with their bytes: R a read,
// W a write, E the end of the stream.
class CRunRecorder : public IIoHandler {
 public:
  explicit CRunRecorder(CCompletionPort& port) : port_(port) {}
  bool OnCompletionsBegin(bool mayWait) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!mayWait && (busy || refusals > 0)) {
      if (refusals > 0) --refusals;
      return false;
    }
    if (mayWait) ++waitingBegins;
    if (inRun_) ++faults;  // runs do not nest
    inRun_ = true;
    runSize_ = 0;
    return true;
  }
  void OnCompletionsEnd() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!inRun_) ++faults;
    inRun_ = false;
    largestRun = std::max(largestRun, runSize_);
  }
  void OnCompletion(const SCompletion& c) override {
    std::unique_lock<std::mutex> hold(mutex_);
    if (inRun_) {
      ++runSize_;
    } else {
      ++outsideRuns;  // the worker would have waited for the owner's lock
    }
    int error = 0;
    if (c.operation == EOperation::kAccept && c.error == 0) {
      accepted.push_back(c.accepted);
      if (!port_.Read(c.accepted, 0, error)) ++faults;
    } else if (c.operation == EOperation::kRead && (c.error != 0 || c.bytes == 0)) {
      ended.insert(c.link);
      events[c.link].push_back({'E', 0});
    } else if (c.operation == EOperation::kRead) {
      if (holdNext) {
        holdNext = false;
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return letGo; });
      }
      events[c.link].push_back({'R', c.bytes});
      received[c.link].append(reinterpret_cast<const char*>(c.data), c.bytes);
      if (echo) {
        // The bytes stay here until the write's completion.
        const std::string& back = echoing[c.link].emplace_back(reinterpret_cast<const char*>(c.data), c.bytes);
        if (!port_.Write(c.link, back.data(), back.size(), 0, error)) ++faults;
      }
      if (!port_.Read(c.link, 0, error)) ++faults;
    } else if (c.operation == EOperation::kWrite) {
      events[c.link].push_back({'W', c.bytes});
      auto& waiting = echoing[c.link];
      if (c.error != 0 || waiting.empty() || c.bytes != waiting.front().size()) ++faults;
      if (!waiting.empty()) waiting.pop_front();
    }
    changed.notify_all();
  }
  void OnLinkClosed(LinkHandle, uintptr_t) override {}
  template <typename F>
  bool WaitFor(F condition) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed.wait_for(hold, std::chrono::seconds(20), condition);
  }
  size_t ReceivedLocked() {
    size_t total = 0;
    for (const auto& [link, bytes] : received) total += bytes.size();
    return total;
  }

  std::mutex mutex_;
  std::condition_variable changed;
  std::map<LinkHandle, std::string> received;
  std::map<LinkHandle, std::vector<std::pair<char, size_t>>> events;
  std::map<LinkHandle, std::deque<std::string>> echoing;
  std::set<LinkHandle> ended;
  std::vector<LinkHandle> accepted;
  size_t largestRun = 0;
  int faults = 0;
  int outsideRuns = 0;
  bool busy = false;
  int refusals = 0;
  int waitingBegins = 0;
  bool echo = false;
  bool holdNext = false;
  bool held = false;
  bool letGo = false;

 private:
  CCompletionPort& port_;
  bool inRun_ = false;
  size_t runSize_ = 0;
};

// A completion is handed over at once in a run of one while its owner can
// begin a run without waiting; while it cannot, the completions one worker
// finds done together are handed over in one run between the owner's
// OnCompletionsBegin and OnCompletionsEnd. Either way the owner is called
// only inside runs (accepts, reads, writes and ends alike: the worker never
// waits for its lock), each link's bytes arrive whole and in order, each
// link's completions come in the order they happened (a read's echo is
// written before the next read arrives), and the other parties' closes
// come last: short messages (the links' small buffers) and long ones
// (their buffers for whole reads, and the worker's).
TEST_F(CompletionPortTest, CompletionsFoundTogetherAreHandedOverInOneRunInOrder) {
  const struct {
    size_t size;
    bool busy;
    bool echo;
  } cases[] = {{64, false, false},   {64, true, false},   {20000, false, false}, {20000, true, false},
               {64, false, true},    {64, true, true},    {20000, false, true},  {20000, true, true}};
  for (const auto& [size, busy, echo] : cases) {
    SCOPED_TRACE(testing::Message() << size << (busy ? " busy" : " free") << (echo ? " echo" : ""));
    CCompletionPort port;  // one worker: every link is found by the same waits
    int error = 0;
    ASSERT_TRUE(port.Start(1, "CompletionPortTest", error));
    CRunRecorder owner(port);
    owner.busy = busy;
    owner.echo = echo;
    const LinkHandle listener = port.OpenTcp(&owner, 0, {{kLoopback, 0}, true, true}, error);
    ASSERT_NE(listener, kNoLink);
    ASSERT_TRUE(port.Listen(listener, 64, error));
    SEndpoint local;
    ASSERT_TRUE(port.GetLocalEndpoint(listener, local, error));
    constexpr size_t kLinks = 8;
    std::vector<int> peers;
    for (size_t i = 0; i < kLinks; ++i) {
      ASSERT_TRUE(port.Accept(listener, 0, error));
      const int fd = RawClient(local.port);
      ASSERT_GE(fd, 0);
      // A generous limit for the echo's bytes, so a fault fails the test
      // instead of hanging it.
      const timeval limit{20, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      peers.push_back(fd);
    }
    ASSERT_TRUE(owner.WaitFor([&] { return owner.accepted.size() == kLinks; }));
    // Each peer's bytes are its own: a message of round r from peer i is
    // filled with one character made of both.
    std::vector<std::string> sent(kLinks);
    size_t total = 0;
    auto send = [&](size_t peer, size_t round) {
      const std::string message(size, static_cast<char>('!' + (peer * 7 + round) % 90));
      ASSERT_EQ(::send(peers[peer], message.data(), message.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(message.size()));
      sent[peer] += message;
      total += message.size();
    };
    std::vector<std::string> echoed(kLinks);
    constexpr size_t kRounds = 6;
    for (size_t round = 0; round < kRounds; ++round) {
      // The worker is held in the call of the first peer's read while the
      // others' bytes arrive: its next wait finds them all.
      {
        std::lock_guard<std::mutex> hold(owner.mutex_);
        owner.holdNext = true;
        owner.held = owner.letGo = false;
      }
      send(0, round);
      ASSERT_TRUE(owner.WaitFor([&] { return owner.held; }));
      for (size_t peer = 1; peer < kLinks; ++peer) send(peer, round);
      {
        std::lock_guard<std::mutex> hold(owner.mutex_);
        owner.letGo = true;
        owner.changed.notify_all();
      }
      ASSERT_TRUE(owner.WaitFor([&] { return owner.ReceivedLocked() == total; }));
      if (!echo) continue;
      // Each peer takes this round's echo before the next round's bytes go.
      for (size_t peer = 0; peer < kLinks; ++peer) {
        char buffer[4096];
        while (echoed[peer].size() < sent[peer].size()) {
          const ssize_t n = ::recv(peers[peer], buffer, sizeof buffer, 0);
          ASSERT_GT(n, 0) << "peer " << peer;
          echoed[peer].append(buffer, static_cast<size_t>(n));
        }
      }
    }
    for (int fd : peers) ::close(fd);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.ended.size() == kLinks; }));
    {
      std::lock_guard<std::mutex> hold(owner.mutex_);
      EXPECT_EQ(owner.faults, 0);
      EXPECT_EQ(owner.outsideRuns, 0);
      // A busy owner got the completions found together in one run.
      if (busy) {
        EXPECT_GE(owner.largestRun, kLinks - 1);
      } else {
        EXPECT_EQ(owner.largestRun, 1u);
      }
      // Every link got one peer's bytes, whole and in order, and the
      // other party's close after them; with the echo, the writes of a
      // round's bytes before any read of the next round's (a peer sends
      // those only once it has its echo), and every byte written back.
      std::multiset<std::string> expected(sent.begin(), sent.end()), got;
      for (LinkHandle link : owner.accepted) {
        got.insert(owner.received[link]);
        const auto& events = owner.events[link];
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().first, 'E');
        size_t read = 0, written = 0;
        for (size_t i = 0; i + 1 < events.size(); ++i) {
          const auto& [kind, bytes] = events[i];
          if (kind == 'R') {
            if (echo) {
              EXPECT_GE(written, read / size * size) << "event " << i;
            }
            read += bytes;
          } else {
            ASSERT_TRUE(echo && kind == 'W') << "event " << i << " " << kind;
            written += bytes;
            EXPECT_LE(written, read) << "event " << i;
          }
        }
        EXPECT_EQ(read, kRounds * size);
        EXPECT_EQ(written, echo ? read : 0);
      }
      EXPECT_TRUE(got == expected);
      EXPECT_TRUE(!echo || echoed == sent);
    }
    for (LinkHandle link : owner.accepted) port.Close(link);
    port.Close(listener);
    port.Stop();
  }
}

// A worker whose owner is busy keeps the completion and tries the owner
// again after its next wait, a bounded number of times, before it waits
// for the owner's lock: an owner free again soon gets the run from a
// worker that never waited; one that stays busy gets it from a worker
// that waited once (it does not try for ever).
TEST_F(CompletionPortTest, ABusyOwnerIsTriedAgainBeforeTheWorkerWaits) {
  for (const auto& [refusals, waits] : {std::pair{3, 0}, std::pair{1000, 1}}) {
    SCOPED_TRACE(refusals);
    CRunRecorder& owner = Own<CRunRecorder>();
    uint16_t port = 0;
    const LinkHandle listener = Listener(owner, port);
    int error = 0;
    ASSERT_TRUE(port_.Accept(listener, 0, error));
    const int peer = RawClient(port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.accepted.size() == 1; }));
    {
      std::lock_guard<std::mutex> hold(owner.mutex_);
      owner.refusals = refusals;
    }
    const std::string message(64, 'm');
    ASSERT_EQ(::send(peer, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.ReceivedLocked() == message.size(); }));
    {
      std::lock_guard<std::mutex> hold(owner.mutex_);
      EXPECT_EQ(owner.waitingBegins, waits);
      EXPECT_EQ(owner.faults, 0);
      EXPECT_EQ(owner.outsideRuns, 0);
      owner.refusals = 0;
    }
    ::close(peer);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.ended.size() == 1; }));
    port_.Close(owner.accepted.front());
    port_.Close(listener);
  }
}

TEST_F(CompletionPortTest, ReportsRefusedConnectsResetsAndTheOtherPartysClose) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  int error = 0;
  // A port nobody listens on: bound but not listening.
  const LinkHandle idle = port_.OpenTcp(&server, 0, {{kLoopback, 0}}, error);
  SEndpoint unused;
  ASSERT_TRUE(port_.GetLocalEndpoint(idle, unused, error));
  const LinkHandle refused = port_.OpenTcp(&client, 0, {}, error);
  ASSERT_TRUE(port_.Connect(refused, unused, 0, error));
  ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(refused, EOperation::kConnect) == 1; }));
  EXPECT_EQ(client.Completions(refused, EOperation::kConnect)[0].error, ECONNREFUSED);
  port_.Close(refused);
  port_.Close(idle);

  // The other party resets (linger 0), or closes: the read in flight says so.
  uint16_t port = 0;
  const LinkHandle listener = Listener(server, port);
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    const size_t before = server.accepted_.size();
    ASSERT_TRUE(port_.Accept(listener, 0, error));
    const int raw = RawClient(port);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(server.WaitFor([&] { return server.accepted_.size() > before; }));
    const LinkHandle accepted = server.accepted_.back();
    ASSERT_TRUE(port_.Read(accepted, 0, error));
    if (reset) {
      const linger hard{1, 0};
      ::setsockopt(raw, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(raw);
    ASSERT_TRUE(server.WaitFor([&] { return server.CountLocked(accepted, EOperation::kRead) == 1; }));
    const auto read = server.Completions(accepted, EOperation::kRead)[0];
    EXPECT_EQ(read.error, reset ? ECONNRESET : 0);
    EXPECT_EQ(read.bytes, 0u);
    port_.Close(accepted);
  }
  port_.Close(listener);

  // Disconnect: once the other party has ended its side too, the read in
  // flight on our own side ends as a close.
  LinkHandle a, b;
  Pair(client, server, a, b);
  ASSERT_TRUE(port_.Read(b, 0, error));
  ASSERT_TRUE(port_.Disconnect(b, 4, error));
  client.ReadOn(a);
  ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kRead) == 1; }));
  EXPECT_EQ(client.Completions(a, EOperation::kRead)[0].bytes, 0u);  // our end came
  port_.Close(a);
  ASSERT_TRUE(server.WaitFor([&] { return server.CountLocked(b, EOperation::kRead) == 1; }));
  EXPECT_EQ(server.Completions(b, EOperation::kRead)[0].bytes, 0u);
  ASSERT_TRUE(server.WaitFor([&] { return server.CountLocked(b, EOperation::kDisconnect) == 1; }));
  EXPECT_EQ(server.Completions(b, EOperation::kDisconnect)[0].error, 0);
  port_.Close(b);
}

// A graceful end waits for the writes started before it: the other party
// gets every byte and then the end of the stream. Closing the link instead
// abandons them; a peer that reads nothing holds the end only as long as
// the limit allows.
TEST_F(CompletionPortTest, GracefulEndLetsTheQueuedWritesOutFirst) {
  enum class EThen { kPeerReads, kLinkCloses, kPeerNeverReads };
  struct SCase {
    const char* name;
    EThen then;
    uint32_t limitMs;
    int disconnectError;
  };
  const SCase cases[] = {
      {"the peer reads", EThen::kPeerReads, 0, 0},
      {"the peer reads within the limit", EThen::kPeerReads, 60000, 0},
      {"the link is closed meanwhile", EThen::kLinkCloses, 0, ECANCELED},
      {"the peer never reads", EThen::kPeerNeverReads, 50, ETIMEDOUT},
  };
  // More than the socket buffers hold, so most writes wait in the queue.
  constexpr size_t kWrites = 64;
  constexpr size_t kWriteSize = 128 * 1024;
  std::string data(kWrites * kWriteSize, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 251);  // a moved piece shows

  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CRecorder& client = Own<CRecorder>();
    CRecorder& server = Own<CRecorder>();
    LinkHandle a, b;
    Pair(client, server, a, b);
    int error = 0;
    for (size_t i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(port_.Write(a, data.data() + i * kWriteSize, kWriteSize, i, error));
    }
    ASSERT_TRUE(port_.Disconnect(a, 99, error, test.limitMs));
    EXPECT_FALSE(port_.Disconnect(a, 100, error));
    EXPECT_EQ(error, EALREADY);
    EXPECT_FALSE(port_.Write(a, "late", 4, 101, error));  // nothing may follow the end
    EXPECT_EQ(error, EPIPE);

    if (test.then == EThen::kLinkCloses) {
      ASSERT_TRUE(port_.Close(a));
    }
    if (test.then == EThen::kPeerNeverReads) {
      ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kDisconnect) == 1; }));
    }
    server.ReadOn(b);
    // The peer sees the end of the stream (or a reset after a close), and
    // ends its side.
    ASSERT_TRUE(server.WaitFor([&] {
      for (const auto& c : server.completions_) {
        if (c.link == b && c.operation == EOperation::kRead && (c.bytes == 0 || c.error != 0)) return true;
      }
      return false;
    }));
    port_.Close(b);
    ASSERT_TRUE(client.WaitFor([&] {
      return client.CountLocked(a, EOperation::kWrite) == kWrites && client.CountLocked(a, EOperation::kDisconnect) == 1;
    }));
    const std::string received = [&] {
      std::lock_guard<std::mutex> hold(server.mutex_);
      return server.received_[b];
    }();
    if (test.then == EThen::kPeerReads) {
      EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
    } else {
      EXPECT_LT(received.size(), data.size());
      EXPECT_TRUE(data.compare(0, received.size(), received) == 0);  // what came is in order
    }

    {
      std::lock_guard<std::mutex> hold(client.mutex_);
      size_t failedWrites = 0;
      size_t lastWrite = 0;
      size_t disconnectAt = 0;
      for (size_t i = 0; i < client.completions_.size(); ++i) {
        const SCompletion& c = client.completions_[i];
        if (c.link != a) continue;
        if (c.operation == EOperation::kWrite) {
          failedWrites += c.error != 0;
          lastWrite = i;
        }
        if (c.operation == EOperation::kDisconnect) {
          EXPECT_EQ(c.error, test.disconnectError);
          EXPECT_EQ(c.operationContext, 99u);
          disconnectAt = i;
        }
      }
      EXPECT_GT(disconnectAt, lastWrite);  // the end comes after the writes it waited for
      EXPECT_EQ(failedWrites > 0, test.then != EThen::kPeerReads);
    }
    if (test.then != EThen::kLinkCloses) {
      ASSERT_TRUE(port_.Close(a));
    }
    ASSERT_TRUE(client.WaitFor([&] { return client.finals_.count(a) == 1; }));
    EXPECT_TRUE(server.WaitFor([&] { return server.finals_.count(b) == 1; }));
    std::lock_guard<std::mutex> hold(client.mutex_);
    EXPECT_EQ(client.finals_[a], 1);
    EXPECT_EQ(client.lateEvents_, 0);
  }
  EXPECT_TRUE(Eventually([&] { return port_.LinkCount() == 0; }));
}

// A graceful end loses nothing when the other party talks while it reads:
// what it sends after our end is read and thrown away until its own end,
// so the close that follows does not reset the link. Without a limit, and
// with one the exchange stays within.
TEST_F(CompletionPortTest, AGracefulEndLosesNothingWhenThePeerTalks) {
  constexpr size_t kWrites = 128;
  constexpr size_t kWriteSize = 64 * 1024;
  std::string data(kWrites * kWriteSize, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4093);
  for (const uint32_t limitMs : {0u, 60000u}) {
    SCOPED_TRACE(limitMs);
    TestPeers::CTalkingTcpPeer peer;
    CRecorder& client = Own<CRecorder>();
    int error = 0;
    const LinkHandle a = port_.OpenTcp(&client, 0, {}, error);
    ASSERT_NE(a, kNoLink);
    ASSERT_TRUE(port_.Connect(a, {ntohl(::inet_addr(peer.Address().c_str())), peer.Port()}, 0, error));
    ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kConnect) == 1; }));
    client.ReadOn(a);  // as the engines keep one read in flight
    for (size_t i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(port_.Write(a, data.data() + i * kWriteSize, kWriteSize, i, error));
    }
    ASSERT_TRUE(port_.Disconnect(a, 99, error, limitMs));
    peer.StartReading();
    // As the engines do: close once the graceful end is over.
    ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kDisconnect) == 1; }));
    EXPECT_EQ(client.Completions(a, EOperation::kDisconnect)[0].error, 0);
    port_.Close(a);
    size_t received = 0;
    EXPECT_TRUE(peer.WaitForEnd(received)) << "the peer's read was reset";
    EXPECT_EQ(received, data.size());
    ASSERT_TRUE(client.WaitFor([&] { return client.finals_.count(a) == 1; }));
    std::lock_guard<std::mutex> hold(client.mutex_);
    // Its talk before our end reached the owner, in one piece with the rest.
    EXPECT_GT(client.received_[a].size(), 0u);
    EXPECT_EQ(client.received_[a].find_first_not_of('a'), std::string::npos);
  }
}

// A graceful end whose other party neither ends its side nor reads: it
// gives up when the limit passes, and says whether every byte was taken.
TEST_F(CompletionPortTest, AGracefulEndGivesUpOnASilentPeerAtTheLimit) {
  struct SCase {
    const char* name;
    size_t bytes;  // what we send before the end
    int error;
  } cases[] = {
      {"every byte acknowledged", 1000, 0},
      {"bytes still unread", 64 * 1024 * 1024, ETIMEDOUT},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecorder& client = Own<CRecorder>();
    CRecorder& server = Own<CRecorder>();
    LinkHandle a, b;
    Pair(client, server, a, b);
    int error = 0;
    const std::string bytes(c.bytes, 'x');
    ASSERT_TRUE(port_.Write(a, bytes.data(), bytes.size(), 1, error));
    if (c.bytes > 1000) {
      // The writes stand in the system's buffers by the time the end is asked.
      ASSERT_TRUE(port_.Disconnect(a, 2, error, 200));
    } else {
      ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kWrite) == 1; }));
      ASSERT_TRUE(port_.Disconnect(a, 2, error, 200));
    }
    ASSERT_TRUE(client.WaitFor([&] { return client.CountLocked(a, EOperation::kDisconnect) == 1; }));
    EXPECT_EQ(client.Completions(a, EOperation::kDisconnect)[0].error, c.error);
    port_.Close(a);
    port_.Close(b);
  }
}

// Work for every worker reaches each of them once, also while other posts
// and links take their turns.
TEST_F(CompletionPortTest, WorkForEveryWorkerRunsOnEachOnce) {
  std::mutex mutex;
  std::multiset<std::thread::id> threads;
  ASSERT_TRUE(port_.Post([] {}));
  ASSERT_TRUE(port_.PostToEveryWorker([&] {
    EXPECT_TRUE(port_.IsWorkerThread());
    std::lock_guard<std::mutex> hold(mutex);
    threads.insert(std::this_thread::get_id());
  }));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> hold(mutex);
    return threads.size() == 3;
  }));
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 3u);
}

TEST_F(CompletionPortTest, SendsAndReceivesDatagrams) {
  CRecorder& one = Own<CRecorder>();
  CRecorder& two = Own<CRecorder>();
  int error = 0;
  const LinkHandle a = port_.OpenUdp(&one, 0, {kLoopback, 0}, error);
  const LinkHandle b = port_.OpenUdp(&two, 0, {kLoopback, 0}, error);
  ASSERT_NE(a, kNoLink);
  SEndpoint at, bt;
  ASSERT_TRUE(port_.GetLocalEndpoint(a, at, error));
  ASSERT_TRUE(port_.GetLocalEndpoint(b, bt, error));
  ASSERT_TRUE(port_.ReceiveFrom(b, 0, error));
  const std::string datagram = "one datagram";
  ASSERT_TRUE(port_.SendTo(a, bt, datagram.data(), datagram.size(), 1, error));
  ASSERT_TRUE(two.WaitFor([&] { return two.received_[b] == datagram; }));
  EXPECT_EQ(two.lastPeer_, at);
  ASSERT_TRUE(one.WaitFor([&] { return one.CountLocked(a, EOperation::kSendTo) == 1; }));
  EXPECT_EQ(one.Completions(a, EOperation::kSendTo)[0].bytes, datagram.size());

  ASSERT_TRUE(port_.ReceiveFrom(a, 0, error));
  ASSERT_TRUE(port_.SendToNow(b, at, "now", 3, error));
  ASSERT_TRUE(one.WaitFor([&] { return one.received_[a] == "now"; }));
  EXPECT_FALSE(port_.Read(a, 0, error));  // not a stream
  EXPECT_EQ(error, EINVAL);
  port_.Close(a);
  port_.Close(b);
  ASSERT_TRUE(one.WaitFor([&] { return one.finals_.size() == 1; }));
}

// What already waits on a UDP link is taken at once, in the order it was
// sent, without a completion and without counting as in flight.
TEST_F(CompletionPortTest, TakesTheDatagramsWaitingNowInOrder) {
  CRecorder& owner = Own<CRecorder>();
  int error = 0;
  const LinkHandle a = port_.OpenUdp(&owner, 0, {kLoopback, 0}, error);
  const LinkHandle b = port_.OpenUdp(&owner, 5, {kLoopback, 0}, error);
  SEndpoint at, bt;
  ASSERT_TRUE(port_.GetLocalEndpoint(a, at, error));
  ASSERT_TRUE(port_.GetLocalEndpoint(b, bt, error));
  SCompletion datagram;
  EXPECT_FALSE(port_.ReceiveFromNow(b, datagram, error));
  EXPECT_EQ(error, EAGAIN);

  const std::vector<std::string> sent{"one", "two", "three", "four"};
  for (const std::string& each : sent) ASSERT_TRUE(port_.SendToNow(a, bt, each.data(), each.size(), error));
  for (const std::string& each : sent) {
    ASSERT_TRUE(Eventually([&] { return port_.ReceiveFromNow(b, datagram, error); })) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(datagram.data), datagram.bytes), each);
    EXPECT_EQ(datagram.peer, at);
    EXPECT_EQ(datagram.link, b);
    EXPECT_EQ(datagram.linkContext, 5u);
    EXPECT_EQ(datagram.operation, EOperation::kReceiveFrom);
    EXPECT_EQ(datagram.error, 0);
  }
  EXPECT_FALSE(port_.ReceiveFromNow(b, datagram, error));
  EXPECT_EQ(error, EAGAIN);
  EXPECT_EQ(port_.InFlight(b), 0u);
  {
    std::lock_guard<std::mutex> hold(owner.mutex_);
    EXPECT_TRUE(owner.completions_.empty());
  }

  const LinkHandle stream = port_.OpenTcp(&owner, 0, {}, error);
  EXPECT_FALSE(port_.ReceiveFromNow(stream, datagram, error));
  EXPECT_EQ(error, EINVAL);
  port_.Close(stream);
  port_.Close(a);
  port_.Close(b);
  EXPECT_FALSE(port_.ReceiveFromNow(b, datagram, error));
  EXPECT_EQ(error, EBADF);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.finals_.size() == 3; }));
}

// Stop closes what is left without calling anybody; the port starts again.
TEST_F(CompletionPortTest, StopCallsNobodyAndThePortStartsAgain) {
  CRecorder& client = Own<CRecorder>();
  CRecorder& server = Own<CRecorder>();
  LinkHandle a, b;
  Pair(client, server, a, b);
  int error = 0;
  ASSERT_TRUE(port_.Read(a, 0, error));
  ASSERT_TRUE(port_.Read(b, 0, error));
  size_t before;
  {
    std::lock_guard<std::mutex> hold(client.mutex_);
    before = client.completions_.size() + server.completions_.size();
  }
  port_.Stop();
  EXPECT_EQ(port_.LinkCount(), 0u);
  EXPECT_FALSE(port_.Post([] {}));
  {
    std::lock_guard<std::mutex> hold(client.mutex_);
    EXPECT_EQ(client.completions_.size() + server.completions_.size(), before);
    EXPECT_TRUE(client.finals_.empty());
  }
  ASSERT_TRUE(port_.Start(2, "CompletionPortTest", error));
  EXPECT_FALSE(port_.Read(a, 0, error));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(port_.Post([&] { ran = port_.IsWorkerThread(); }));
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
  LinkHandle c, d;
  Pair(client, server, c, d);
  port_.Close(c);
  port_.Close(d);
}

// The link table grows by chunks of slots: links in several chunks are
// each found by their handle, a closed slot is taken again, and Stop ends
// the links of every chunk.
TEST_F(CompletionPortTest, LinksInManyChunksAreFoundAndStopEndsThemAll) {
  CRecorder& owner = Own<CRecorder>();
  int error = 0;
  std::vector<LinkHandle> links;
  std::vector<SEndpoint> ends;
  for (int i = 0; i < 100; ++i) {
    links.push_back(port_.OpenUdp(&owner, 0, {kLoopback, 0}, error));
    ASSERT_NE(links.back(), kNoLink) << error;
    ends.emplace_back();
    ASSERT_TRUE(port_.GetLocalEndpoint(links.back(), ends.back(), error));
  }
  EXPECT_EQ(port_.LinkCount(), 100u);
  // The last link hears from the first, across the chunks.
  ASSERT_TRUE(port_.ReceiveFrom(links.back(), 0, error));
  ASSERT_TRUE(port_.SendToNow(links.front(), ends.back(), "far", 3, error));
  ASSERT_TRUE(owner.WaitFor([&] { return owner.received_[links.back()] == "far"; }));
  // A slot in the middle, closed, goes to the next link under a new handle.
  const LinkHandle middle = links[50];
  port_.Close(middle);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.finals_.size() == 1; }));
  links[50] = port_.OpenUdp(&owner, 0, {kLoopback, 0}, error);
  ASSERT_NE(links[50], kNoLink) << error;
  EXPECT_NE(links[50], middle);
  EXPECT_FALSE(port_.ReceiveFrom(middle, 0, error));
  EXPECT_EQ(error, EBADF);
  port_.Stop();
  EXPECT_EQ(port_.LinkCount(), 0u);
  for (const LinkHandle link : links) EXPECT_FALSE(port_.ReceiveFrom(link, 0, error));
}

// Counts the calls that did not come on its port's own workers.
class CWorkerCheckingRecorder : public CRecorder {
 public:
  using CRecorder::CRecorder;
  void OnCompletion(const SCompletion& c) override {
    if (!port_.IsWorkerThread()) ++offWorker;
    CRecorder::OnCompletion(c);
  }
  void OnLinkClosed(LinkHandle link, uintptr_t context) override {
    if (!port_.IsWorkerThread()) ++offWorker;
    CRecorder::OnLinkClosed(link, context);
  }
  std::atomic<int> offWorker{0};
};

// Passes what it reads on its own port's link to a link of another port, as
// a tunnel passes its bytes to the browser; a "!" in them ends that link
// right after the write, from inside the same callback.
class CRelay : public CRecorder {
 public:
  CRelay(CCompletionPort& own, CCompletionPort& target, LinkHandle to) : CRecorder(own), target_(target), to_(to) {}
  void OnCompletion(const SCompletion& c) override {
    if (c.operation == EOperation::kRead && c.bytes > 0) {
      std::lock_guard<std::mutex> hold(relayMutex_);
      const std::string& bytes = passed_.emplace_back(reinterpret_cast<const char*>(c.data), c.bytes);
      int error = 0;
      target_.Write(to_, bytes.data(), bytes.size(), 0, error);
      if (bytes.find('!') != std::string::npos) target_.Close(to_);
    }
    CRecorder::OnCompletion(c);
  }

 private:
  CCompletionPort& target_;
  const LinkHandle to_;
  std::mutex relayMutex_;
  std::deque<std::string> passed_;  // written bytes stay until their completion
};

// What an owner starts on another port's link from inside a callback
// completes on that port's workers, which its Stop waits for; made on the
// calling port's worker, its completions and the link's end reached an
// owner that the other port's Stop had already let go.
TEST_F(CompletionPortTest, AStartFromAnotherPortsCallbackCompletesOnItsOwnPort) {
  CWorkerCheckingRecorder& browser = Own<CWorkerCheckingRecorder>();
  CRecorder& peer = Own<CRecorder>();
  LinkHandle toPeer, fromBrowser;
  Pair(browser, peer, toPeer, fromBrowser);
  peer.ReadOn(fromBrowser);

  CCompletionPort tunnels;
  CRecorder far(tunnels);
  CRelay relay(tunnels, port_, toPeer);
  int error = 0;
  ASSERT_TRUE(tunnels.Start(2, "CompletionPortTest(other)", error)) << error;
  const LinkHandle listener = tunnels.OpenTcp(&far, 0, {{kLoopback, 0}, true, true}, error);
  ASSERT_TRUE(tunnels.Listen(listener, 4, error));
  SEndpoint at;
  ASSERT_TRUE(tunnels.GetLocalEndpoint(listener, at, error));
  ASSERT_TRUE(tunnels.Accept(listener, 0, error));
  const LinkHandle tunnel = tunnels.OpenTcp(&relay, 0, {}, error);
  ASSERT_TRUE(tunnels.Connect(tunnel, at, 0, error));
  ASSERT_TRUE(far.WaitFor([&] { return !far.accepted_.empty(); }));
  ASSERT_TRUE(relay.WaitFor([&] { return relay.CountLocked(tunnel, EOperation::kConnect) == 1; }));
  const LinkHandle farEnd = far.accepted_.back();
  relay.ReadOn(tunnel);

  const std::string first = "relayed bytes";
  ASSERT_TRUE(tunnels.Write(farEnd, first.data(), first.size(), 0, error));
  ASSERT_TRUE(peer.WaitFor([&] { return peer.received_[fromBrowser] == first; }));
  ASSERT_TRUE(browser.WaitFor([&] { return browser.CountLocked(toPeer, EOperation::kWrite) == 1; }));

  const std::string last = "bye!";
  ASSERT_TRUE(tunnels.Write(farEnd, last.data(), last.size(), 0, error));
  ASSERT_TRUE(browser.WaitFor([&] { return browser.finals_[toPeer] == 1; }));
  EXPECT_EQ(browser.offWorker.load(), 0);

  port_.Close(fromBrowser);
  tunnels.Close(farEnd);
  tunnels.Close(tunnel);
  tunnels.Close(listener);
  tunnels.Stop();
}

// Links opened, written, closed and reset at random from both ends, on
// several workers: every started operation completes once, before its
// link's end, and every link ends exactly once.
class CStrictOwner : public IIoHandler {
 public:
  CStrictOwner(CCompletionPort& port, bool echo, uint32_t seed) : port_(port), echo_(echo), random_(seed) {}

  // Starts an operation, counted before its completion can come.
  template <typename F>
  void Try(LinkHandle link, F start) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      inFlight_[link]++;
    }
    if (!start()) {
      std::lock_guard<std::mutex> hold(mutex_);
      inFlight_[link]--;
    }
  }
  void Opened(LinkHandle link) {
    std::lock_guard<std::mutex> hold(mutex_);
    inFlight_[link];
    ++opened_;
  }

  void OnCompletion(const SCompletion& c) override {
    bool closeNow = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (ended_.count(c.link) || --inFlight_[c.link] < 0) ++faults_;
      if (c.operation == EOperation::kWrite) buffers_.erase(c.operationContext);
      if (c.operation == EOperation::kAccept && c.error == 0) {
        inFlight_[c.accepted];
        ++opened_;
        accepted_.push_back(c.accepted);
      }
      closeNow = c.error != 0 || (c.operation == EOperation::kRead && c.bytes == 0) ||
                 (c.operation == EOperation::kRead && random_() % 16 == 0);
    }
    int error = 0;
    if (c.operation == EOperation::kAccept && c.error == 0) {
      port_.SetOwner(c.accepted, this, 0);
      Try(c.accepted, [&] { return port_.Read(c.accepted, 0, error); });
      Try(c.link, [&] { return port_.Accept(c.link, 0, error); });
      return;
    }
    if (c.operation == EOperation::kConnect && c.error == 0) {
      Try(c.link, [&] { return port_.Read(c.link, 0, error); });
      for (int i = 0; i < 4; ++i) WriteSome(c.link, 1 + i * 3000);
      return;
    }
    if (closeNow) {
      port_.Close(c.link);
      return;
    }
    if (c.operation == EOperation::kRead) {
      if (echo_) WriteCopy(c.link, c.data, c.bytes);
      Try(c.link, [&] { return port_.Read(c.link, 0, error); });
      if (!echo_) WriteSome(c.link, 100);
    }
  }

  void OnLinkClosed(LinkHandle link, uintptr_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!ended_.insert(link).second || inFlight_[link] != 0) ++faults_;
    changed_.notify_all();
  }

  void WriteSome(LinkHandle link, size_t size) { WriteCopy(link, nullptr, size); }

  void WriteCopy(LinkHandle link, const uint8_t* data, size_t size) {
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string(size, 'w');
    uintptr_t key;
    const char* start;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      key = ++nextBuffer_;
      start = buffers_.emplace(key, std::move(bytes)).first->second.data();
      inFlight_[link]++;  // counted before it can complete
    }
    int error = 0;
    if (!port_.Write(link, start, size, key, error)) {
      std::lock_guard<std::mutex> hold(mutex_);
      inFlight_[link]--;
      buffers_.erase(key);
    }
  }

  bool WaitAllEnded(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return ended_.size() >= count; });
  }

  CCompletionPort& port_;
  const bool echo_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::mt19937 random_;
  std::map<LinkHandle, int> inFlight_;
  std::set<LinkHandle> ended_;
  std::vector<LinkHandle> accepted_;
  std::map<uintptr_t, std::string> buffers_;
  uintptr_t nextBuffer_ = 0;
  size_t opened_ = 0;
  int faults_ = 0;
};

TEST_F(CompletionPortTest, EveryLinkEndsOnceUnderRandomClosesAndResets) {
  CStrictOwner& server = Own<CStrictOwner>(/*echo=*/true, 11u);
  CStrictOwner& clients = Own<CStrictOwner>(/*echo=*/false, 12u);
  int error = 0;
  const LinkHandle listener = port_.OpenTcp(&server, 0, {{kLoopback, 0}, true, true}, error);
  server.Opened(listener);
  ASSERT_TRUE(port_.Listen(listener, 128, error));
  SEndpoint at;
  ASSERT_TRUE(port_.GetLocalEndpoint(listener, at, error));
  for (int i = 0; i < 8; ++i) {
    server.Try(listener, [&] { return port_.Accept(listener, 0, error); });
  }
  // A port that refuses.
  const LinkHandle deaf = port_.OpenTcp(&server, 0, {{kLoopback, 0}}, error);
  server.Opened(deaf);
  SEndpoint refusing;
  ASSERT_TRUE(port_.GetLocalEndpoint(deaf, refusing, error));

  constexpr int kLinks = 200;
  std::mt19937 random(5);
  std::vector<LinkHandle> links;
  for (int i = 0; i < kLinks; ++i) {
    const LinkHandle link = port_.OpenTcp(&clients, 0, {}, error);
    ASSERT_NE(link, kNoLink);
    clients.Opened(link);
    links.push_back(link);
    clients.Try(link, [&] { return port_.Connect(link, i % 10 == 0 ? refusing : at, 0, error); });
    // Some close at once, while the connect (and soon writes) are in flight.
    if (random() % 8 == 0) port_.Close(link);
  }
  ASSERT_TRUE(clients.WaitAllEnded(kLinks)) << "ended " << clients.ended_.size();
  port_.Close(deaf);
  port_.Close(listener);
  std::vector<LinkHandle> accepted;
  {
    std::lock_guard<std::mutex> hold(server.mutex_);
    accepted = server.accepted_;
  }
  for (LinkHandle link : accepted) port_.Close(link);  // those still open
  ASSERT_TRUE(server.WaitAllEnded(accepted.size() + 2));
  EXPECT_EQ(clients.faults_, 0);
  EXPECT_EQ(server.faults_, 0);
  EXPECT_EQ(clients.ended_.size(), clients.opened_);
  EXPECT_EQ(server.ended_.size(), server.opened_);
  EXPECT_TRUE(Eventually([&] { return port_.LinkCount() == 0; }));
}

}  // namespace
}  // namespace Zorv::Net::Io
