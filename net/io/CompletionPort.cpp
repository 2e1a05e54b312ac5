#include "net/io/CompletionPort.h"

// Every handler reaches its worker through the scheduler's locked queue,
// which already orders its memory; Asio's extra fences around the call add
// nothing here (and are what ThreadSanitizer cannot follow).
#define ASIO_DISABLE_FENCED_BLOCK 1

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/Thread.h"

namespace Zorv::Net::Io {

namespace {

using asio::ip::tcp;
using asio::ip::udp;

// The port whose worker the calling thread is, if any.
thread_local const void* tWorkerOf = nullptr;

// Operations an owner started inside one of its callbacks, on this thread:
// they are made once the callback has returned, so that their system calls
// happen outside whatever lock the owner holds in its callbacks, and on the
// same worker, without handing them to another thread. Only a link of the
// port whose worker this is waits here: what a link of another port reports
// must come on that port's own workers, which its Stop waits for (made here,
// its completion could reach an owner that the other port's Stop let go).
struct SPendingStart {
  void* port;  // CCompletionPort::CPrivate
  void* link;  // its SLink
  uint32_t generation;
  bool read;              // arm a read, else send
  EOperation operation;   // a read's
  uintptr_t context;      // a read's
  const uint8_t* data;    // a send's
  size_t size;
  uintptr_t sendOperation;
  CCompletionPort::ReleaseFunction release;
};
thread_local int tCallbackDepth = 0;
thread_local std::vector<SPendingStart> tPending;

// The worker's receive buffer: reads hand their bytes over from here. Not
// cleared, as no byte of it is handed over before a receive wrote it: a
// read touches only the pages its bytes fill. A read handed over later
// takes the buffer along, and the thread gets another.
thread_local std::unique_ptr<uint8_t[]> tReadBuffer;
uint8_t* ThreadReadBuffer() {
  if (!tReadBuffer) tReadBuffer = std::make_unique_for_overwrite<uint8_t[]>(CCompletionPort::kReadBufferSize);
  return tReadBuffer.get();
}

// Asio's errors are errno values on this system; end of stream is not an
// error here (a read of 0 bytes says it).
int ErrorNumber(const asio::error_code& ec) {
  if (!ec || ec == asio::error::eof) return 0;
  if (ec.category() == asio::system_category()) return ec.value();
  return EIO;
}

tcp::endpoint TcpEndpoint(SEndpoint e) { return {asio::ip::address_v4(e.address), e.port}; }
udp::endpoint UdpEndpoint(SEndpoint e) { return {asio::ip::address_v4(e.address), e.port}; }
template <typename Endpoint>
SEndpoint FromAsio(const Endpoint& e) {
  return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

// A handler that continues its link's chain of operations: when it is
// ready at once (a send that went out whole), its worker runs it next
// instead of waking another thread for it.
template <typename F>
struct SContinuation {
  F call;
  template <typename... Args>
  void operator()(Args&&... args) {
    call(std::forward<Args>(args)...);
  }
  friend bool asio_handler_is_continuation(SContinuation*) { return true; }
};
template <typename F>
SContinuation<F> Continuation(F call) {
  return {std::move(call)};
}

constexpr size_t kSendAtOnceBytes = 2048;
// How many reads of what the other party still sends a lingering graceful
// end makes per turn.
constexpr int kLingerReadsPerTurn = 16;
// The link table grows by chunks of slots, found through leaves of chunk
// pointers: a port with a few links holds one chunk (a slot is about 800
// bytes) and one leaf, not a table sized for the most links.
constexpr uint32_t kSlotsPerChunk = 32;
constexpr uint32_t kChunksPerLeaf = 1024;
constexpr uint32_t kMaxLeaves = 128;
constexpr uint32_t kMaxChunks = kChunksPerLeaf * kMaxLeaves;  // 4 million links
// What a stream's waiting read takes in itself (see ArmReadNow).
constexpr size_t kFirstReadSize = 512;

}  // namespace

bool ParseIPv4(const std::string& text, uint32_t& address) {
  uint32_t result = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    result = (result << 8) | value;
  }
  if (pos != text.size()) return false;
  address = result;
  return true;
}

std::string FormatIPv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

const char* OperationName(EOperation operation) {
  switch (operation) {
    case EOperation::kConnect: return "connect";
    case EOperation::kAccept: return "accept";
    case EOperation::kRead: return "read";
    case EOperation::kWrite: return "write";
    case EOperation::kDisconnect: return "disconnect";
    case EOperation::kReceiveFrom: return "receive-from";
    case EOperation::kSendTo: return "send-to";
  }
  return "unknown";
}

class CCompletionPort::CPrivate {
 public:
  // One write.
  struct SSend {
    const uint8_t* data;
    size_t size;
    uintptr_t operation;
    // A quiet write's: called on success instead of a completion.
    CCompletionPort::ReleaseFunction release;
  };
  // A write waiting behind the one in flight.
  struct SWrite {
    SSend send;
    SWrite* next = nullptr;
  };

  enum class EState : uint8_t { kFree, kOpen, kClosing, kFinal };

  // One slot. Slots are never freed while the port lives, so a completion
  // handler may hold a pointer to one; the generation tells whether it is
  // still the link the handler was started for. Every use of the socket
  // object happens under `mutex`.
  struct SLink {
    std::mutex mutex;
    uint32_t index = 0;
    uint32_t generation = 1;
    EState state = EState::kFree;
    bool noDelay = false;       // passed on to accepted links
    bool writing = false;       // a write is on the wire
    int writeError = 0;         // the write side broke: later writes fail with this
    uint32_t inFlight = 0;
    IIoHandler* owner = nullptr;
    uintptr_t context = 0;
    SWrite* queueHead = nullptr;
    SWrite* queueTail = nullptr;
    // A graceful end waiting for the writes before it to go out (see
    // Disconnect); `disconnectError` is set when it gave up on them.
    bool disconnectWaiting = false;
    int disconnectError = 0;
    uintptr_t disconnectOperation = 0;
    uint32_t disconnectLimitMs = 0;
    std::unique_ptr<asio::steady_timer> drainTimer;  // only while one waits with a limit
    // The graceful end has sent the stream's end and waits for the other
    // party's: what still comes is read and thrown away (left unread, it
    // would make the close reset the link and drop what we sent), and the
    // owner's reads wait in `parkedReads`.
    bool lingering = false;
    // The stream's reading is over (the graceful end is done): reads end
    // at once with 0 bytes.
    bool readEnded = false;
    std::vector<std::pair<EOperation, uintptr_t>> parkedReads;
    // Reads waiting in the reactor (the owner's and the graceful end's):
    // a socket gets one at a time, since the reactor hands the end of a
    // stream to the first only.
    uint32_t armedReads = 0;
    std::variant<std::monostate, tcp::socket, tcp::acceptor, udp::socket> socket;
    asio::io_context* io = nullptr;  // the worker's whose reactor has the socket
    // The port a TCP link opened here is bound to (0: none), under which
    // `localPorts_` knows it.
    uint16_t localPort = 0;
    // Where a stream's waiting reads put their bytes (see ArmReadNow). The
    // system writes them outside the link's mutex, so they share no word
    // with a field.
    alignas(8) uint8_t peekBytes[8] = {};
    alignas(8) uint8_t firstBytes[kFirstReadSize] = {};
    // Takes firstBytes' place while the link carries long messages (see
    // ReadAfterFirstBytes); kReadBufferSize bytes.
    std::unique_ptr<uint8_t[]> longReads;
    // A read's completion is handing the waiting-read buffer's bytes to the
    // owner: a read started meanwhile on another thread must not receive
    // into it (it peeks instead). Set under the mutex; cleared, with
    // release, once the owner's call has returned.
    std::atomic<bool> handingOver{false};
    uint8_t* WaitingReadBuffer() { return longReads ? longReads.get() : firstBytes; }
    size_t WaitingReadSize() const { return longReads ? CCompletionPort::kReadBufferSize : kFirstReadSize; }

    LinkHandle Handle() const { return (static_cast<uint64_t>(generation) << 32) | index; }
    tcp::socket* Stream() { return std::get_if<tcp::socket>(&socket); }
    tcp::acceptor* Acceptor() { return std::get_if<tcp::acceptor>(&socket); }
    udp::socket* Datagram() { return std::get_if<udp::socket>(&socket); }
    int Native() {
      if (auto* s = Stream()) return s->native_handle();
      if (auto* a = Acceptor()) return a->native_handle();
      if (auto* d = Datagram()) return d->native_handle();
      return -1;
    }
  };

  // A link found by its handle, with its mutex held.
  class CLocked {
   public:
    CLocked() = default;
    explicit CLocked(SLink* link) : link_(link), hold_(link->mutex) {}
    SLink* operator->() const { return link_; }
    explicit operator bool() const { return link_ != nullptr; }
    SLink* Get() const { return link_; }
    void Unlock() { hold_.unlock(); }

   private:
    SLink* link_ = nullptr;
    std::unique_lock<std::mutex> hold_;
  };

  // A completion handed over together with others (see "Completions
  // handed over together" in the header). A read's bytes lie in its link's
  // own buffer, which stays the owner's (handingOver) until its call has
  // returned, or in a worker's read buffer, which the read took along.
  struct SGathered {
    SLink* link;
    IIoHandler* owner;
    SCompletion completion;
    bool fromLinkBuffer;
    std::unique_ptr<uint8_t[]> readBuffer;
  };
  // What one worker has gathered; flushed by a handler it posts to its own
  // io_context, which runs once the worker has handled the rest of what
  // its wait found (or in Stop, where nobody is called).
  struct SWorkerBatch {
    asio::io_context* io = nullptr;
    std::vector<SGathered> gathered;
    std::vector<SGathered> handing;  // memory for the next run handed over
    // Read buffers that gathered reads took along, kept for the worker's
    // next such read (a few: a burst of them allocates the rest).
    std::vector<std::unique_ptr<uint8_t[]>> spareReadBuffers;
    bool flushPosted = false;
    uint32_t flushTries = 0;  // flushes put off so far, the owner's lock busy
  };
  static constexpr size_t kSpareReadBuffers = 2;
  // How often a flush is put off while its first owner's lock is busy
  // before the worker waits for it: each time the worker first handles
  // what its next wait finds, so the run grows instead of the worker
  // sleeping on the lock.
  static constexpr uint32_t kFlushTries = 8;
  // The batch of this port's worker running on this thread, if any.
  static inline thread_local SWorkerBatch* tBatch = nullptr;
  static inline thread_local const CPrivate* tBatchPort = nullptr;

  CPrivate() = default;

  // Each worker runs an io_context of its own and a link lives on one of
  // them, taken in turn: an event is handled, and the operations it starts
  // are made, by the thread that waited for it, without waking another
  // thread to wait in its place (which a shared io_context does for every
  // event).
  asio::io_context& NextContext() {
    const uint32_t turn = nextContext_.fetch_add(1, std::memory_order_relaxed);
    return *contexts_[turn % contexts_.size()];
  }

  ~CPrivate() {
    for (auto& leafPointer : leaves_) {
      std::atomic<SLink*>* leaf = leafPointer.load(std::memory_order_relaxed);
      if (leaf == nullptr) continue;
      for (uint32_t i = 0; i < kChunksPerLeaf; ++i) delete[] leaf[i].load(std::memory_order_relaxed);
      delete[] leaf;
    }
  }

  // ---- slots ----

  SLink* Slot(uint32_t index) {
    const uint32_t chunkIndex = index / kSlotsPerChunk;
    std::atomic<SLink*>* leaf = leaves_[chunkIndex / kChunksPerLeaf].load(std::memory_order_acquire);
    if (leaf == nullptr) return nullptr;
    SLink* chunk = leaf[chunkIndex % kChunksPerLeaf].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kSlotsPerChunk] : nullptr;
  }

  // The open (or closing, when `closingToo`) link of the handle, locked;
  // empty with EBADF otherwise.
  CLocked Find(LinkHandle handle, int& error, bool closingToo = false) {
    const uint32_t index = static_cast<uint32_t>(handle);
    const uint32_t generation = static_cast<uint32_t>(handle >> 32);
    if (index == 0 || index >= kMaxChunks * kSlotsPerChunk) {
      error = EBADF;
      return {};
    }
    SLink* link = Slot(index);
    if (link == nullptr) {
      error = EBADF;
      return {};
    }
    CLocked locked(link);
    if (link->generation != generation ||
        !(link->state == EState::kOpen || (closingToo && link->state == EState::kClosing))) {
      error = EBADF;
      return {};
    }
    return locked;
  }

  // A free slot in state kOpen (not locked); nullptr (EMFILE) when the table is full.
  SLink* TakeSlot(IIoHandler* owner, uintptr_t context, int& error) {
    std::lock_guard<std::mutex> hold(tableMutex_);
    if (freeSlots_.empty()) {
      const uint32_t chunkIndex = nextChunk_;
      if (chunkIndex >= kMaxChunks) {
        error = EMFILE;
        return nullptr;
      }
      auto& leafPointer = leaves_[chunkIndex / kChunksPerLeaf];
      std::atomic<SLink*>* leaf = leafPointer.load(std::memory_order_relaxed);
      if (leaf == nullptr) {
        leaf = new std::atomic<SLink*>[kChunksPerLeaf]{};
        leafPointer.store(leaf, std::memory_order_release);
      }
      SLink* chunk = new SLink[kSlotsPerChunk];
      for (uint32_t i = 0; i < kSlotsPerChunk; ++i) chunk[i].index = chunkIndex * kSlotsPerChunk + i;
      leaf[chunkIndex % kChunksPerLeaf].store(chunk, std::memory_order_release);
      ++nextChunk_;
      // Slot 0 stays unused: a handle is never 0. Pushed in reverse so the
      // lowest index goes out first.
      for (uint32_t i = kSlotsPerChunk; i-- > 0;) {
        if (chunk[i].index != 0) freeSlots_.push_back(chunk[i].index);
      }
    }
    SLink* link = Slot(freeSlots_.back());
    freeSlots_.pop_back();
    ++liveLinks_;
    std::lock_guard<std::mutex> linkHold(link->mutex);
    link->state = EState::kOpen;
    link->owner = owner;
    link->context = context;
    link->inFlight = 0;
    link->writing = false;
    link->writeError = 0;
    link->disconnectWaiting = false;
    link->disconnectError = 0;
    link->lingering = false;
    link->readEnded = false;
    link->parkedReads.clear();
    link->armedReads = 0;
    link->handingOver.store(false, std::memory_order_relaxed);
    link->noDelay = false;
    return link;
  }

  void ReturnSlot(uint32_t index) {
    std::lock_guard<std::mutex> hold(tableMutex_);
    freeSlots_.push_back(index);
    --liveLinks_;
  }

  // Closes the descriptor and kills the handle; with the link's mutex held.
  // The slot goes back to the table once the caller has reported the end.
  void FinalizeLocked(SLink& link) {
    asio::error_code ignored;
    if (auto* s = link.Stream()) s->close(ignored);
    if (auto* a = link.Acceptor()) a->close(ignored);
    if (auto* d = link.Datagram()) d->close(ignored);
    link.socket.emplace<std::monostate>();
    for (SWrite* w = link.queueHead; w;) {
      SWrite* next = w->next;
      delete w;
      w = next;
    }
    link.queueHead = link.queueTail = nullptr;
    link.drainTimer.reset();
    link.disconnectWaiting = false;
    link.lingering = false;
    link.readEnded = false;
    link.parkedReads.clear();
    link.armedReads = 0;
    link.longReads.reset();  // the socket is closed: no read refers to it
    ForgetLocalPort(link);
    ++link.generation;
    if (link.generation == 0) link.generation = 1;
    link.state = EState::kFinal;
  }

  // One operation of the link has been reported: the last one out of a
  // closing link reports the link's end.
  void FinishOperation(SLink* link) {
    LinkHandle handle = kNoLink;
    IIoHandler* owner = nullptr;
    uintptr_t context = 0;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      --link->inFlight;
      if (link->state != EState::kClosing || link->inFlight != 0) return;
      handle = link->Handle();
      owner = link->owner;
      context = link->context;
      FinalizeLocked(*link);
    }
    if (owner && !draining_.load(std::memory_order_relaxed)) {
      ++tCallbackDepth;
      owner->OnLinkClosed(handle, context);
      --tCallbackDepth;
      RunPendingStarts();
    }
    ReturnSlot(link->index);
  }

  // Delivers one completion to the link's current owner; the caller has
  // counted the operation, FinishOperation uncounts it. `fromLinkBuffer`:
  // a read whose bytes lie in the link's waiting-read buffer, which is
  // free again once the owner has returned.
  void Deliver(SLink* link, SCompletion& completion, bool fromLinkBuffer = false) {
    IIoHandler* owner;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      owner = AddressLocked(link, completion);
    }
    DeliverTo(link, owner, completion, fromLinkBuffer);
  }

  // Addresses the completion to the link's current owner (its handle and
  // context), with the link's mutex held; the owner.
  static IIoHandler* AddressLocked(SLink* link, SCompletion& completion) {
    completion.link = link->Handle();
    completion.linkContext = link->context;
    return link->owner;
  }

  // Deliver, for a caller that has addressed the completion already: on
  // a worker, handed over at once or gathered (see HandOverOrGather);
  // elsewhere (in Stop, where nobody is called) counted out here.
  void DeliverTo(SLink* link, IIoHandler* owner, SCompletion& completion, bool fromLinkBuffer) {
    if (HandOverOrGather(link, owner, completion, fromLinkBuffer)) return;
    if (SWorkerBatch* batch = CurrentBatch(); batch && !batch->gathered.empty()) HandOver(*batch);
    const bool call = owner && !draining_.load(std::memory_order_relaxed);
    if (call) {
      ++tCallbackDepth;
      owner->OnCompletion(completion);
      --tCallbackDepth;
    }
    if (fromLinkBuffer) link->handingOver.store(false, std::memory_order_release);
    if (call) RunPendingStarts();
    FinishOperation(link);
  }

  // This port's batch of the calling worker; nullptr elsewhere.
  SWorkerBatch* CurrentBatch() const { return tBatchPort == this ? tBatch : nullptr; }

  // Inside a callback of this port, on one of its workers: a start waits
  // in tPending for the callback's return (see SPendingStart).
  bool InOwnCallback() const { return tCallbackDepth > 0 && tBatchPort == this; }

  // A completion on a worker: handed over now when nothing is gathered
  // before it and its owner begins a run without waiting; else gathered,
  // to be handed over with the others this worker finds, so that the
  // worker does not wait for the owner's lock. A read whose bytes lie in
  // the worker's read buffer takes that buffer along. False (deliver it
  // here) off a worker, without an owner, or while Stop drains.
  bool HandOverOrGather(SLink* link, IIoHandler* owner, SCompletion& completion, bool fromLinkBuffer) {
    SWorkerBatch* batch = CurrentBatch();
    if (batch == nullptr || owner == nullptr || draining_.load(std::memory_order_relaxed)) return false;
    if (batch->gathered.empty() && owner->OnCompletionsBegin(false)) {
      ++tCallbackDepth;
      owner->OnCompletion(completion);
      owner->OnCompletionsEnd();
      --tCallbackDepth;
      if (fromLinkBuffer) link->handingOver.store(false, std::memory_order_release);
      RunPendingStarts();
      FinishOperation(link);
      return true;
    }
    SGathered& gathered = batch->gathered.emplace_back(SGathered{link, owner, completion, fromLinkBuffer, nullptr});
    if (completion.data != nullptr && completion.data == tReadBuffer.get()) {
      gathered.readBuffer = std::move(tReadBuffer);
      if (!batch->spareReadBuffers.empty()) {
        tReadBuffer = std::move(batch->spareReadBuffers.back());
        batch->spareReadBuffers.pop_back();
      }
    }
    if (!batch->flushPosted) PostFlush(*batch);
    return true;
  }

  void PostFlush(SWorkerBatch& batch) {
    batch.flushPosted = true;
    asio::post(*batch.io, [this, &batch] { Flush(batch); });
  }

  // The posted flush: hands the gathered completions over once the first
  // owner's run begins without waiting, or after kFlushTries attempts.
  void Flush(SWorkerBatch& batch) {
    batch.flushPosted = false;
    IIoHandler* begun = nullptr;
    if (!batch.gathered.empty() && !draining_.load(std::memory_order_relaxed) && batch.flushTries < kFlushTries) {
      IIoHandler* first = batch.gathered.front().owner;
      if (first && !first->OnCompletionsBegin(false)) {
        ++batch.flushTries;
        PostFlush(batch);
        return;
      }
      begun = first;
    }
    batch.flushTries = 0;
    HandOver(batch, begun);
  }

  // Hands the gathered completions to their owners: each owner's run
  // between its OnCompletionsBegin and OnCompletionsEnd, then the
  // operations the callbacks started, then each is counted out.
  // `begun`: the owner whose run the caller has begun already.
  void HandOver(SWorkerBatch& batch, IIoHandler* begun = nullptr) {
    std::vector<SGathered> run = std::move(batch.handing);  // its memory, kept between runs
    run.swap(batch.gathered);
    const bool call = !draining_.load(std::memory_order_relaxed);
    if (begun && !call) begun->OnCompletionsEnd();
    IIoHandler* open = call ? begun : nullptr;
    ++tCallbackDepth;
    for (SGathered& g : run) {
      if (call && g.owner) {
        if (g.owner != open) {
          if (open) open->OnCompletionsEnd();
          open = g.owner;
          open->OnCompletionsBegin(true);
        }
        g.owner->OnCompletion(g.completion);
      }
      if (g.fromLinkBuffer) g.link->handingOver.store(false, std::memory_order_release);
    }
    if (open) open->OnCompletionsEnd();
    --tCallbackDepth;
    // The read buffers taken along are free again.
    for (SGathered& g : run) {
      if (g.readBuffer && batch.spareReadBuffers.size() < kSpareReadBuffers) {
        batch.spareReadBuffers.push_back(std::move(g.readBuffer));
      }
    }
    if (call) RunPendingStarts();
    for (SGathered& g : run) FinishOperation(g.link);
    run.clear();
    batch.handing = std::move(run);
  }

  // Makes what the callbacks of this thread started (see SPendingStart).
  static void RunPendingStarts() {
    while (!tPending.empty()) {
      std::vector<SPendingStart> starts;
      starts.swap(tPending);
      for (const SPendingStart& start : starts) static_cast<CPrivate*>(start.port)->RunPendingStart(start);
      // The memory goes back for the next callback's starts, unless the
      // starts just made started more (then the loop goes on with them).
      starts.clear();
      if (tPending.empty() && tPending.capacity() < starts.capacity()) tPending.swap(starts);
    }
  }

  void RunPendingStart(const SPendingStart& start) {
    auto* link = static_cast<SLink*>(start.link);
    if (start.read) {
      {
        std::lock_guard<std::mutex> hold(link->mutex);
        if (link->generation != start.generation) return;
        if (link->state == EState::kOpen) {
          ArmRead(link, start.operation, start.context);
          return;
        }
      }
      SCompletion completion;
      completion.operation = start.operation;
      completion.operationContext = start.context;
      completion.error = ECANCELED;
      Deliver(link, completion);
      return;
    }
    const SSend send{start.data, start.size, start.sendOperation, start.release};
    size_t done = 0;
    asio::error_code ec;
    SSentReport report;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != start.generation) return;
      if (link->state != EState::kOpen) {
        ec = asio::error::operation_aborted;
      } else {
        const ssize_t n = ::send(link->Stream()->native_handle(), send.data, send.size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
          done = static_cast<size_t>(n);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          ec = asio::error_code(errno, asio::system_category());
        }
      }
      // The rest, if any, goes out when the system takes it.
      if (!SentLocked(link, send, done, ec, report)) return;
    }
    ReportSent(link, send, report);
  }

  // Whether a handler still belongs to the link it was started for (a
  // port stopped and started again may run handlers of links closed at the
  // stop).
  static bool Current(SLink* link, uint32_t generation) {
    std::lock_guard<std::mutex> hold(link->mutex);
    return link->generation == generation;
  }

  // ---- reads ----

  void ArmRead(SLink* link, EOperation operation, uintptr_t context) {
    if (link->lingering) {
      link->parkedReads.emplace_back(operation, context);
      return;
    }
    if (link->readEnded) {
      PostEndOfStream(link, operation, context);
      return;
    }
    ArmReadNow(link, operation, context);
  }

  void ArmReadNow(SLink* link, EOperation operation, uintptr_t context) {
    auto* s = link->Stream();
    if (s == nullptr) {
      ++link->armedReads;
      link->Datagram()->async_wait(udp::socket::wait_read,
                                   [this, link, generation = link->generation, operation, context](
                                       const asio::error_code& ec) { OnReadable(link, generation, operation, context, ec, 0, false); });
      return;
    }
    // A read rather than a wait: Asio tries it at once and then leaves the
    // socket's epoll registration alone, where a wait would re-register it
    // (a system call, and a spurious wake-up when the socket is writable)
    // on every read. The one read waiting alone on the socket takes up to
    // kFirstReadSize bytes into the link itself (a whole read while the
    // link carries long messages), so that a message
    // costs one system call when it arrives; OnReadable reads what follows.
    // Further reads waiting beside it only peek: they share no buffer, and
    // the bytes stay in the socket for the read in OnReadable, where the
    // other party's close is found too.
    const bool intoLink = link->armedReads == 0 && !link->handingOver.load(std::memory_order_acquire);
    ++link->armedReads;
    auto handler = [this, link, generation = link->generation, operation, context, intoLink](
                       const asio::error_code& ec, size_t bytes) {
      OnReadable(link, generation, operation, context, ec == asio::error::eof ? asio::error_code() : ec, bytes,
                 intoLink);
    };
    if (intoLink) {
      s->async_receive(asio::buffer(link->WaitingReadBuffer(), link->WaitingReadSize()),
                       Continuation(std::move(handler)));
    } else {
      s->async_receive(asio::buffer(link->peekBytes, 1), tcp::socket::message_peek, Continuation(std::move(handler)));
    }
  }

  // `taken` bytes are in the link's waiting-read buffer when `intoLink`: what the
  // waiting read took (0: the end of the stream, unless it failed).
  void OnReadable(SLink* link, uint32_t generation, EOperation operation, uintptr_t context,
                  const asio::error_code& waitError, size_t taken, bool intoLink) {
    SCompletion completion;
    completion.operation = operation;
    completion.operationContext = context;
    std::vector<SCompletion> ended;
    bool lingered = false;
    bool fromLinkBuffer = false;
    IIoHandler* owner = nullptr;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != generation) return;
      --link->armedReads;
      if (link->lingering) {
        // This read carries the graceful end's reading: what comes now (and
        // what it took) is thrown away, and the read ends after the
        // graceful end.
        lingered = true;
        LingerRead(link, waitError, std::make_pair(operation, context), ended);
      } else if (waitError) {
        completion.error = ErrorNumber(waitError);
      } else if (link->state != EState::kOpen) {
        completion.error = ECANCELED;
      } else if (link->readEnded) {
        // The end of the stream, as a read after it would find it.
      } else if (intoLink) {
        fromLinkBuffer = ReadAfterFirstBytes(link, taken, completion);
      } else {
        uint8_t* buffer = ThreadReadBuffer();
        asio::error_code ec;
        size_t n;
        if (auto* s = link->Stream()) {
          n = s->read_some(asio::buffer(buffer, kReadBufferSize), ec);
        } else {
          udp::endpoint from;
          n = link->Datagram()->receive_from(asio::buffer(buffer, kReadBufferSize), from, 0, ec);
          completion.peer = FromAsio(from);
        }
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) {
          ArmReadNow(link, operation, context);  // woken for nothing: wait again
          return;
        }
        completion.error = ErrorNumber(ec);
        completion.bytes = completion.error ? 0 : n;
        completion.data = buffer;
      }
      if (!lingered) owner = AddressLocked(link, completion);
    }
    if (lingered) {
      for (SCompletion& c : ended) Deliver(link, c);
      return;
    }
    DeliverTo(link, owner, completion, fromLinkBuffer);
  }

  // Hands over the bytes the waiting read took, with what follows them in
  // the socket when it took all it could; with the link's mutex held. A
  // failure of the read that follows fails the whole read, as when it
  // alone had read.
  // A link whose messages fill firstBytes gets a buffer for whole reads,
  // which spares the read that follows; it gives it back with the first
  // short read, so that a link that carries short messages holds none.
  // True when the bytes are handed over where the waiting read put them
  // (no copy): the link's buffer is then the owner's until its call
  // returns.
  bool ReadAfterFirstBytes(SLink* link, size_t taken, SCompletion& completion) {
    completion.bytes = taken;
    if (link->longReads ? taken >= kFirstReadSize : taken < kFirstReadSize) {
      completion.data = link->WaitingReadBuffer();
      link->handingOver.store(true, std::memory_order_relaxed);
      return true;
    }
    uint8_t* buffer = ThreadReadBuffer();
    std::memcpy(buffer, link->WaitingReadBuffer(), taken);
    completion.data = buffer;
    if (link->longReads) {
      link->longReads.reset();  // a short read: the long messages are over
      return false;
    }
    // firstBytes is full: the rest follows it in the thread's buffer. The
    // system's own receive: it must not wait (Asio's waits unless the
    // socket object was told it is non-blocking, which an accepted one was
    // not). The end of the stream is found by the next read.
    const ssize_t more =
        ::recv(link->Stream()->native_handle(), buffer + taken, kReadBufferSize - taken, MSG_DONTWAIT);
    if (more > 0) {
      completion.bytes += static_cast<size_t>(more);
      link->longReads = std::make_unique_for_overwrite<uint8_t[]>(kReadBufferSize);  // not cleared, as above
    } else if (more < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      completion.error = errno;
      completion.bytes = 0;
    }
    return false;
  }

  // Starts an operation after the current handler (when called on a
  // worker) or on a worker (from elsewhere): an owner that starts
  // operations inside its callbacks, under a lock of its own, does not make
  // the system calls under that lock, and the worker it runs on goes on
  // with them at once.
  void ArmReadLater(SLink* link, EOperation operation, uintptr_t context) {
    asio::defer(*link->io, [this, link, generation = link->generation, operation, context] {
      {
        std::lock_guard<std::mutex> hold(link->mutex);
        if (link->generation != generation) return;
        if (link->state == EState::kOpen) {
          ArmRead(link, operation, context);
          return;
        }
      }
      SCompletion completion;
      completion.operation = operation;
      completion.operationContext = context;
      completion.error = ECANCELED;
      Deliver(link, completion);
    });
  }

  void SendLater(SLink* link, const SSend& send) {
    asio::defer(*link->io, [this, link, generation = link->generation, send] {
      {
        std::lock_guard<std::mutex> hold(link->mutex);
        if (link->generation != generation) return;
        if (link->state == EState::kOpen && link->writeError == 0) {
          SendSome(link, send, 0);
          return;
        }
      }
      OnSent(link, generation, send, 0, asio::error::operation_aborted);
    });
  }

  // ---- writes ----

  void SendSome(SLink* link, const SSend& send, size_t done) {
    link->Stream()->async_write_some(
        asio::buffer(send.data + done, send.size - done),
        Continuation([this, link, generation = link->generation, send, done](const asio::error_code& ec, size_t n) {
          OnSent(link, generation, send, done + n, ec);
        }));
  }

  // What a write's end leaves to report once the link's mutex is let go.
  struct SSentReport {
    SCompletion completion;
    SWrite* failed = nullptr;  // queued writes that cannot go out any more
    int failedError = 0;
    std::optional<SCompletion> disconnect;  // a graceful end the last write gave up
  };

  void OnSent(SLink* link, uint32_t generation, const SSend& send, size_t done, const asio::error_code& ec) {
    SSentReport report;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != generation) return;
      if (!SentLocked(link, send, done, ec, report)) return;
    }
    ReportSent(link, send, report);
  }

  // A write has moved `done` bytes (or failed with `ec`); with the link's
  // mutex held. False when it goes on with the rest; else the next queued
  // write is under way and `report` holds what to report.
  bool SentLocked(SLink* link, const SSend& send, size_t done, const asio::error_code& ec, SSentReport& report) {
    SCompletion& completion = report.completion;
    completion.operation = EOperation::kWrite;
    completion.operationContext = send.operation;
    completion.bytes = done;
    if (!ec && done < send.size) {
      if (link->state == EState::kOpen) {
        SendSome(link, send, done);
        return false;
      }
      completion.error = ECANCELED;
    } else {
      completion.error = ErrorNumber(ec);
    }
    // A stream with a gap in it is no use to the other party: after a
    // failed write no later one goes out.
    if (completion.error != 0 && link->writeError == 0) link->writeError = completion.error;
    if (link->state != EState::kOpen && link->writeError == 0) link->writeError = ECANCELED;
    if (link->queueHead == nullptr) {
      link->writing = false;
    } else if (link->writeError == 0) {
      SWrite* next = link->queueHead;
      link->queueHead = next->next;
      if (!link->queueHead) link->queueTail = nullptr;
      SendSome(link, next->send, 0);
      delete next;
    } else {
      report.failed = link->queueHead;
      report.failedError = link->writeError;
      link->queueHead = link->queueTail = nullptr;
      link->writing = false;
    }
    if (!link->writing && link->disconnectWaiting) report.disconnect = EndDisconnectLocked(*link);
    return true;
  }

  void ReportSent(SLink* link, const SSend& send, SSentReport& report) {
    if (report.completion.error == 0 && send.release) {
      send.release(send.operation);
      FinishOperation(link);
    } else {
      Deliver(link, report.completion);
    }
    while (report.failed) {
      SWrite* next = report.failed->next;
      SCompletion rest;
      rest.operation = EOperation::kWrite;
      rest.operationContext = report.failed->send.operation;
      rest.error = report.failedError;
      delete report.failed;
      report.failed = next;
      Deliver(link, rest);
    }
    if (report.disconnect) Deliver(link, *report.disconnect);
  }

  // ---- graceful end ----

  // Ends both directions of the stream at once; a read in flight then sees
  // the end of the stream, as the other party's close would show it.
  static int ShutdownNow(SLink& link) {
    return ::shutdown(link.Stream()->native_handle(), SHUT_RDWR) == 0 ? 0 : errno;
  }

  // The writes a Disconnect waited for are over (sent, failed or given
  // up). Sent: the stream's end goes out and the graceful end lingers (see
  // BeginLingerLocked). Failed or given up: the disconnect's completion is
  // returned for the caller to deliver once it has let go of the mutex.
  std::optional<SCompletion> EndDisconnectLocked(SLink& link) {
    link.disconnectWaiting = false;
    link.drainTimer.reset();
    if (link.state == EState::kOpen && link.disconnectError == 0) return BeginLingerLocked(link);
    SCompletion completion;
    completion.operation = EOperation::kDisconnect;
    completion.operationContext = link.disconnectOperation;
    // Given up: already shut down both ways then.
    completion.error = link.state != EState::kOpen ? ECANCELED : link.disconnectError;
    return completion;
  }

  // Sends the stream's end behind what was written, then reads and throws
  // away what the other party still sends until it ends its side too, or
  // the limit passes; the disconnect completes then. Empty while it
  // lingers; the completion when the end could not be sent.
  std::optional<SCompletion> BeginLingerLocked(SLink& link) {
    if (::shutdown(link.Stream()->native_handle(), SHUT_WR) != 0) {
      SCompletion completion;
      completion.operation = EOperation::kDisconnect;
      completion.operationContext = link.disconnectOperation;
      completion.error = errno;
      ShutdownNow(link);  // a read in flight sees the end, as before a close
      return completion;
    }
    link.lingering = true;
    const uint32_t limitMs = link.disconnectLimitMs != 0 ? link.disconnectLimitMs : CCompletionPort::kDefaultLingerMs;
    link.drainTimer = std::make_unique<asio::steady_timer>(*link.io, std::chrono::milliseconds(limitMs));
    link.drainTimer->async_wait([this, slot = &link, generation = link.generation](const asio::error_code& ec) {
      if (!ec) OnLingerLimit(slot, generation);
    });
    // An owner's read waiting in the reactor carries the reading; else a
    // read of the graceful end's own.
    if (link.armedReads == 0) ArmLinger(&link);
    return std::nullopt;
  }

  void ArmLinger(SLink* link) {
    ++link->armedReads;
    link->Stream()->async_receive(
        asio::buffer(link->peekBytes, 1), tcp::socket::message_peek,
        Continuation([this, link, generation = link->generation](const asio::error_code& ec, size_t) {
          OnLingerReadable(link, generation, ec == asio::error::eof ? asio::error_code() : ec);
        }));
  }

  void OnLingerReadable(SLink* link, uint32_t generation, const asio::error_code& waitError) {
    std::vector<SCompletion> ended;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != generation) return;
      --link->armedReads;
      if (!link->lingering) return;
      LingerRead(link, waitError, std::nullopt, ended);
    }
    for (SCompletion& completion : ended) Deliver(link, completion);
  }

  // The graceful end's reading, carried by the owner's read `ownerRead` or
  // by its own: reads and throws away what has come, and waits again, or
  // ends the graceful end at the other party's end (or error, or close).
  // With the link's mutex held; what ended is left in `ended`.
  void LingerRead(SLink* link, const asio::error_code& waitError,
                  std::optional<std::pair<EOperation, uintptr_t>> ownerRead, std::vector<SCompletion>& ended) {
    auto end = [&](int error) {
      if (ownerRead) link->parkedReads.push_back(*ownerRead);
      EndLingerLocked(*link, error, ended);
    };
    if (link->state != EState::kOpen) return end(ECANCELED);
    if (waitError) return end(ErrorNumber(waitError));
    // A few reads per turn, so that a peer that never stops talking does
    // not keep the worker from its other links.
    // (The system's own receive: Asio's would wait for more on this socket.)
    const int fd = link->Stream()->native_handle();
    for (int i = 0; i < kLingerReadsPerTurn; ++i) {
      const ssize_t n = ::recv(fd, ThreadReadBuffer(), kReadBufferSize, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) return end(0);
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return end(errno);
    }
    if (ownerRead) {
      ArmReadNow(link, ownerRead->first, ownerRead->second);
    } else {
      ArmLinger(link);
    }
  }

  // The other party has not ended its side in time. What we sent counts as
  // delivered when its side has acknowledged every byte of it.
  void OnLingerLimit(SLink* link, uint32_t generation) {
    std::vector<SCompletion> ended;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != generation || !link->lingering) return;
      int unacknowledged = 0;
      const bool known = ::ioctl(link->Stream()->native_handle(), SIOCOUTQ, &unacknowledged) == 0;
      EndLingerLocked(*link, known && unacknowledged == 0 ? 0 : ETIMEDOUT, ended);
    }
    for (SCompletion& completion : ended) Deliver(link, completion);
  }

  // The graceful end is over: its completion, then the owner's reads that
  // waited (the end of the stream, or the error that ended it).
  void EndLingerLocked(SLink& link, int error, std::vector<SCompletion>& ended) {
    link.lingering = false;
    link.readEnded = true;
    link.drainTimer.reset();
    // Wakes the reads still waiting in the reactor: they end too.
    if (link.state == EState::kOpen) ShutdownNow(link);
    SCompletion disconnect;
    disconnect.operation = EOperation::kDisconnect;
    disconnect.operationContext = link.disconnectOperation;
    disconnect.error = error;
    ended.push_back(disconnect);
    for (const auto& [operation, context] : link.parkedReads) {
      SCompletion read;
      read.operation = operation;
      read.operationContext = context;
      read.error = error == ETIMEDOUT ? 0 : error;
      ended.push_back(read);
    }
    link.parkedReads.clear();
  }

  // A read of a stream whose reading is over ends at once, from a worker.
  void PostEndOfStream(SLink* link, EOperation operation, uintptr_t context) {
    asio::post(*link->io, [this, link, generation = link->generation, operation, context] {
      if (!Current(link, generation)) return;
      SCompletion completion;
      completion.operation = operation;
      completion.operationContext = context;
      Deliver(link, completion);
    });
  }

  // A disconnect's time for its writes is over: the stream ends at once.
  // The write on the wire then fails (the system wakes it), the ones behind
  // it fail with ETIMEDOUT, and the last of them releases the disconnect.
  void StartDrainLimit(SLink* link, uint32_t limitMs) {
    link->drainTimer = std::make_unique<asio::steady_timer>(*link->io, std::chrono::milliseconds(limitMs));
    link->drainTimer->async_wait([link, generation = link->generation](const asio::error_code& ec) {
      if (ec) return;  // the writes went out first, or the link ended
      std::lock_guard<std::mutex> hold(link->mutex);
      if (link->generation != generation || !link->disconnectWaiting || link->disconnectError != 0) return;
      link->disconnectError = ETIMEDOUT;
      if (link->writeError == 0) link->writeError = ETIMEDOUT;
      if (link->state == EState::kOpen) ShutdownNow(*link);
    });
  }

  // A write that may go out at once, in the caller's thread: true when it
  // did, whole (nothing is in flight for it then).
  static bool SendAtOnce(SLink* link, const SSend& send, size_t& done) {
    done = 0;
    if (link->writing || link->writeError != 0 || send.size > kSendAtOnceBytes) return false;
    const ssize_t n = ::send(link->Stream()->native_handle(), send.data, send.size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) done = static_cast<size_t>(n);
    return done == send.size;
  }

  // A completion that is known at once, reported from a worker all the same.
  void PostCompletion(SLink* link, EOperation operation, uintptr_t context, int error) {
    asio::post(*link->io, [this, link, generation = link->generation, operation, context, error] {
      if (!Current(link, generation)) return;
      SCompletion completion;
      completion.operation = operation;
      completion.operationContext = context;
      completion.error = error;
      Deliver(link, completion);
    });
  }

  // ---- accepts ----

  void OnAccepted(SLink* listener, uint32_t generation, uintptr_t context, const asio::error_code& ec,
                  tcp::socket peer) {
    SCompletion completion;
    completion.operation = EOperation::kAccept;
    completion.operationContext = context;
    bool noDelay;
    IIoHandler* owner;
    {
      std::lock_guard<std::mutex> hold(listener->mutex);
      if (listener->generation != generation) return;
      noDelay = listener->noDelay;
      owner = listener->owner;
      if (!ec && listener->state != EState::kOpen) completion.error = ECANCELED;
    }
    if (ec) completion.error = ErrorNumber(ec);
    if (completion.error == 0) {
      asio::error_code ignored;
      const int fd = peer.native_handle();
      ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
      peer.non_blocking(true, ignored);
      if (noDelay) peer.set_option(tcp::no_delay(true), ignored);
      const tcp::endpoint remote = peer.remote_endpoint(ignored);
      completion.peer = FromAsio(remote);
      int error = 0;
      SLink* link = TakeSlot(owner, 0, error);
      if (link == nullptr) {
        completion.error = error;
      } else {
        // Moved to the reactor of the worker that serves the other end,
        // when that end is a link of this port; else of the worker whose
        // turn it is.
        asio::io_context* peerIo = WorkerOfLocalPeer(peer, remote);
        asio::io_context& io = peerIo ? *peerIo : NextContext();
        const int accepted = peer.release(ignored);
        std::lock_guard<std::mutex> hold(link->mutex);
        link->noDelay = noDelay;
        link->io = &io;
        link->socket.emplace<tcp::socket>(io, tcp::v4(), accepted);
        completion.accepted = link->Handle();
      }
    }
    Deliver(listener, completion);
  }

  bool StartWrite(LinkHandle handle, const SSend& send, int& error);

  // ---- the two ends of a local link on one worker ----
  //
  // When both ends of a connection are links of this port, one worker
  // serves both: what one end writes, the other end's worker finds at its
  // next wait, without waking another thread (two wake-ups per round trip
  // otherwise). A TCP link's bound port is known from its opening on, so an
  // accepted link whose remote end is on this host looks that port up.

  // Notes the port a TCP link opened here is bound to; with its mutex held.
  void NoteLocalPort(SLink& link, uint32_t boundAddress) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(link.Native(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    link.localPort = ntohs(address.sin_port);
    if (link.localPort == 0) return;
    std::lock_guard<std::mutex> hold(portsMutex_);
    localPorts_[link.localPort] = {link.index, boundAddress, link.io};
  }

  // With the link's mutex held.
  void ForgetLocalPort(SLink& link) {
    if (link.localPort == 0) return;
    {
      std::lock_guard<std::mutex> hold(portsMutex_);
      auto found = localPorts_.find(link.localPort);
      if (found != localPorts_.end() && found->second.index == link.index) localPorts_.erase(found);
    }
    link.localPort = 0;
  }

  // The worker of the link at the remote end of an accepted socket, when
  // that end is a link of this port; else nullptr.
  asio::io_context* WorkerOfLocalPeer(const tcp::socket& accepted, const tcp::endpoint& remote) {
    asio::error_code ec;
    const tcp::endpoint local = accepted.local_endpoint(ec);
    if (ec || !remote.address().is_v4()) return nullptr;
    const uint32_t remoteAddress = remote.address().to_v4().to_uint();
    const bool sameHost = (remoteAddress >> 24) == 127 || (local.address().is_v4() && local.address() == remote.address());
    if (!sameHost) return nullptr;
    std::lock_guard<std::mutex> hold(portsMutex_);
    auto found = localPorts_.find(remote.port());
    if (found == localPorts_.end()) return nullptr;
    const SBoundPort& bound = found->second;
    return bound.address == 0 || bound.address == remoteAddress ? bound.io : nullptr;
  }

  // ---- state ----

  struct SBoundPort {
    uint32_t index;    // the link's slot
    uint32_t address;  // it is bound to (0: any)
    asio::io_context* io;
  };
  std::mutex portsMutex_;  // localPorts_; taken after a link's mutex, never before
  std::unordered_map<uint16_t, SBoundPort> localPorts_;

  // One per worker, as contexts_; declared first so that handlers still
  // queued in a context, which name their batch, go before it.
  std::vector<std::unique_ptr<SWorkerBatch>> batches_;
  std::vector<std::unique_ptr<asio::io_context>> contexts_;  // one per worker
  std::atomic<uint32_t> nextContext_{0};
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  std::vector<std::unique_ptr<Platform::CThread>> workers_;
  std::atomic<bool> running_{false};
  // Set while Stop drops what is left: no callback reaches anybody.
  std::atomic<bool> draining_{false};
  std::mutex runMutex_;  // Start and Stop

  mutable std::mutex tableMutex_;  // the three below
  std::vector<uint32_t> freeSlots_;
  uint32_t nextChunk_ = 0;
  size_t liveLinks_ = 0;
  std::array<std::atomic<std::atomic<SLink*>*>, kMaxLeaves> leaves_{};  // read without the lock
};

CCompletionPort::CCompletionPort() : p_(std::make_unique<CPrivate>()) {}

CCompletionPort::~CCompletionPort() { Stop(); }

bool CCompletionPort::Start(uint32_t workers, const std::string& threadName, int& error) {
  std::lock_guard<std::mutex> hold(p_->runMutex_);
  if (p_->running_) {
    error = EALREADY;
    return false;
  }
  if (workers == 0) workers = 1;
  // Nothing refers to the contexts of an earlier run any more: Stop closed
  // every socket and ran what was left of their handlers.
  p_->contexts_.clear();
  p_->batches_.clear();
  for (uint32_t i = 0; i < workers; ++i) {
    p_->contexts_.push_back(std::make_unique<asio::io_context>(1));
    p_->keepRunning_.push_back(asio::make_work_guard(*p_->contexts_.back()));
    p_->batches_.push_back(std::make_unique<CPrivate::SWorkerBatch>());
    p_->batches_.back()->io = p_->contexts_.back().get();
  }
  p_->running_ = true;
  for (uint32_t i = 0; i < workers; ++i) {
    auto thread = std::make_unique<Platform::CThread>();
    asio::io_context* io = p_->contexts_[i].get();
    CPrivate::SWorkerBatch* batch = p_->batches_[i].get();
    const bool started = thread->Start(threadName, [this, io, batch] {
      tWorkerOf = this;
      CPrivate::tBatch = batch;
      CPrivate::tBatchPort = p_.get();
      io->run();
      CPrivate::tBatch = nullptr;
      CPrivate::tBatchPort = nullptr;
      tWorkerOf = nullptr;
    });
    if (!started) {
      error = EAGAIN;
      p_->keepRunning_.clear();
      for (auto& context : p_->contexts_) context->stop();
      for (auto& w : p_->workers_) w->Join();
      p_->workers_.clear();
      p_->running_ = false;
      return false;
    }
    p_->workers_.push_back(std::move(thread));
  }
  return true;
}

void CCompletionPort::Stop() {
  std::lock_guard<std::mutex> hold(p_->runMutex_);
  if (!p_->running_) return;
  p_->keepRunning_.clear();
  for (auto& context : p_->contexts_) context->stop();
  for (auto& worker : p_->workers_) worker->Join();
  p_->workers_.clear();
  p_->running_ = false;

  // Close what is left without telling anybody, and let the handlers of
  // the aborted operations run here, where they find their links gone.
  p_->draining_ = true;
  uint32_t chunks;
  {
    std::lock_guard<std::mutex> table(p_->tableMutex_);
    chunks = p_->nextChunk_;
  }
  for (uint32_t c = 0; c < chunks; ++c) {
    for (uint32_t i = 0; i < kSlotsPerChunk; ++i) {
      CPrivate::SLink* link = p_->Slot(c * kSlotsPerChunk + i);
      bool finalized = false;
      {
        std::lock_guard<std::mutex> linkHold(link->mutex);
        if (link->state == CPrivate::EState::kOpen || link->state == CPrivate::EState::kClosing) {
          p_->FinalizeLocked(*link);
          finalized = true;
        }
      }
      if (finalized) p_->ReturnSlot(link->index);
    }
  }
  for (auto& context : p_->contexts_) {
    context->restart();
    context->poll();
  }
  p_->draining_ = false;
}

bool CCompletionPort::IsRunning() const { return p_->running_; }

uint32_t CCompletionPort::WorkerCount() const {
  std::lock_guard<std::mutex> hold(p_->runMutex_);
  return static_cast<uint32_t>(p_->workers_.size());
}

bool CCompletionPort::IsWorkerThread() const { return tWorkerOf == this; }

bool CCompletionPort::Post(std::function<void()> work) {
  if (!p_->running_) return false;
  asio::post(p_->NextContext(), [this, work = std::move(work)] {
    if (!p_->draining_) work();
  });
  return true;
}

bool CCompletionPort::PostToEveryWorker(const std::function<void()>& work) {
  std::lock_guard<std::mutex> hold(p_->runMutex_);
  if (!p_->running_) return false;
  for (auto& context : p_->contexts_) {
    asio::post(*context, [this, work] {
      if (!p_->draining_) work();
    });
  }
  return true;
}

// ---- links ----

namespace {

// A socket of our own making, so that it is not inherited by programs we start.
int NewSocket(int type, int& error) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) error = errno;
  return fd;
}

bool SetIntOption(int fd, int level, int name, int value, int& error) {
  if (::setsockopt(fd, level, name, &value, sizeof value) == 0) return true;
  error = errno;
  return false;
}

}  // namespace

LinkHandle CCompletionPort::OpenTcp(IIoHandler* owner, uintptr_t context, const STcpOptions& options, int& error) {
  if (!p_->running_) {
    error = ESHUTDOWN;
    return kNoLink;
  }
  const int fd = NewSocket(SOCK_STREAM, error);
  if (fd < 0) return kNoLink;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(options.bind.address);
  address.sin_port = htons(options.bind.port);
  if ((options.noDelay && !SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1, error)) ||
      (options.reuseAddress && !SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, error))) {
    ::close(fd);
    return kNoLink;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    ::close(fd);
    return kNoLink;
  }
  CPrivate::SLink* link = p_->TakeSlot(owner, context, error);
  if (link == nullptr) {
    ::close(fd);
    return kNoLink;
  }
  std::lock_guard<std::mutex> hold(link->mutex);
  // Assigning a fresh descriptor to a fresh socket object cannot fail.
  asio::error_code ignored;
  link->io = &p_->NextContext();
  tcp::socket& socket = link->socket.emplace<tcp::socket>(*link->io, tcp::v4(), fd);
  socket.non_blocking(true, ignored);
  link->noDelay = options.noDelay;
  p_->NoteLocalPort(*link, options.bind.address);
  return link->Handle();
}

bool CCompletionPort::Listen(LinkHandle handle, int backlog, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  tcp::socket* socket = link->Stream();
  if (socket == nullptr || link->inFlight != 0) {
    error = EINVAL;
    return false;
  }
  if (::listen(socket->native_handle(), backlog) != 0) {
    error = errno;
    return false;
  }
  asio::error_code ec;
  const int fd = socket->release(ec);
  if (ec) {
    error = ErrorNumber(ec);
    return false;
  }
  tcp::acceptor& acceptor = link->socket.emplace<tcp::acceptor>(*link->io);
  acceptor.assign(tcp::v4(), fd, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    error = ErrorNumber(ec);
    return false;
  }
  return true;
}

LinkHandle CCompletionPort::OpenUdp(IIoHandler* owner, uintptr_t context, SEndpoint bind, int& error) {
  if (!p_->running_) {
    error = ESHUTDOWN;
    return kNoLink;
  }
  const int fd = NewSocket(SOCK_DGRAM, error);
  if (fd < 0) return kNoLink;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(bind.address);
  address.sin_port = htons(bind.port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    ::close(fd);
    return kNoLink;
  }
  CPrivate::SLink* link = p_->TakeSlot(owner, context, error);
  if (link == nullptr) {
    ::close(fd);
    return kNoLink;
  }
  std::lock_guard<std::mutex> hold(link->mutex);
  asio::error_code ignored;
  link->io = &p_->NextContext();
  udp::socket& socket = link->socket.emplace<udp::socket>(*link->io, udp::v4(), fd);
  socket.non_blocking(true, ignored);
  return link->Handle();
}

LinkHandle CCompletionPort::AdoptDatagram(IIoHandler* owner, uintptr_t context, int fd, int& error) {
  if (!p_->running_) {
    error = ESHUTDOWN;
    ::close(fd);
    return kNoLink;
  }
  CPrivate::SLink* link = p_->TakeSlot(owner, context, error);
  if (link == nullptr) {
    ::close(fd);
    return kNoLink;
  }
  std::lock_guard<std::mutex> hold(link->mutex);
  asio::error_code ignored;
  link->io = &p_->NextContext();
  udp::socket& socket = link->socket.emplace<udp::socket>(*link->io, udp::v4(), fd);
  socket.non_blocking(true, ignored);
  return link->Handle();
}

bool CCompletionPort::Close(LinkHandle handle) {
  int error = 0;
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  link->state = CPrivate::EState::kClosing;
  asio::error_code ignored;
  if (auto* s = link->Stream()) s->cancel(ignored);
  if (auto* a = link->Acceptor()) a->cancel(ignored);
  if (auto* d = link->Datagram()) d->cancel(ignored);
  if (link->inFlight != 0) return true;  // the last completion ends it

  CPrivate::SLink* slot = link.Get();
  IIoHandler* owner = slot->owner;
  const uintptr_t context = slot->context;
  asio::io_context* io = slot->io;
  p_->FinalizeLocked(*slot);
  link.Unlock();
  // Reported from a worker like every other end; a port stopped meanwhile
  // hands the slot back without a call.
  if (!p_->running_) {
    p_->ReturnSlot(slot->index);
    return true;
  }
  asio::post(*io, [p = p_.get(), slot, handle, owner, context] {
    if (owner && !p->draining_) {
      ++tCallbackDepth;
      owner->OnLinkClosed(handle, context);
      --tCallbackDepth;
      CPrivate::RunPendingStarts();
    }
    p->ReturnSlot(slot->index);
  });
  return true;
}

bool CCompletionPort::SetOwner(LinkHandle handle, IIoHandler* owner, uintptr_t context) {
  int error = 0;
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  if (!link) return false;
  link->owner = owner;
  link->context = context;
  return true;
}

// ---- operations ----

bool CCompletionPort::Connect(LinkHandle handle, SEndpoint remote, uintptr_t operation, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  tcp::socket* socket = link->Stream();
  if (socket == nullptr) {
    error = EINVAL;
    return false;
  }
  ++link->inFlight;
  CPrivate::SLink* slot = link.Get();
  socket->async_connect(TcpEndpoint(remote),
                        [p = p_.get(), slot, generation = slot->generation, operation](const asio::error_code& ec) {
                          if (!CPrivate::Current(slot, generation)) return;
                          SCompletion completion;
                          completion.operation = EOperation::kConnect;
                          completion.operationContext = operation;
                          completion.error = ec ? (ErrorNumber(ec) ? ErrorNumber(ec) : EIO) : 0;
                          p->Deliver(slot, completion);
                        });
  return true;
}

bool CCompletionPort::Accept(LinkHandle handle, uintptr_t operation, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  tcp::acceptor* acceptor = link->Acceptor();
  if (acceptor == nullptr) {
    error = EINVAL;
    return false;
  }
  ++link->inFlight;
  CPrivate::SLink* slot = link.Get();
  acceptor->async_accept([p = p_.get(), slot, generation = slot->generation, operation](const asio::error_code& ec,
                                                                                        tcp::socket peer) {
    p->OnAccepted(slot, generation, operation, ec, std::move(peer));
  });
  return true;
}

bool CCompletionPort::Read(LinkHandle handle, uintptr_t operation, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  if (link->Stream() == nullptr) {
    error = EINVAL;
    return false;
  }
  ++link->inFlight;
  if (p_->InOwnCallback()) {
    tPending.push_back({p_.get(), link.Get(), link->generation, true, EOperation::kRead, operation, nullptr, 0, 0,
                        nullptr});
  } else {
    p_->ArmRead(link.Get(), EOperation::kRead, operation);
  }
  return true;
}

bool CCompletionPort::Write(LinkHandle handle, const void* data, size_t size, uintptr_t operation, int& error) {
  return p_->StartWrite(handle, {static_cast<const uint8_t*>(data), size, operation, nullptr}, error);
}

bool CCompletionPort::WriteQuiet(LinkHandle handle, const void* data, size_t size, ReleaseFunction release,
                                 uintptr_t operation, int& error) {
  return p_->StartWrite(handle, {static_cast<const uint8_t*>(data), size, operation, release}, error);
}

bool CCompletionPort::CPrivate::StartWrite(LinkHandle handle, const SSend& send, int& error) {
  CLocked link = Find(handle, error);
  if (!link) return false;
  if (link->Stream() == nullptr) {
    error = EINVAL;
    return false;
  }
  if (link->disconnectWaiting || link->lingering || link->readEnded) {
    error = EPIPE;  // the stream is ending: nothing may follow its last bytes
    return false;
  }
  size_t done = 0;
  // A quiet write that the system takes whole at once is over here.
  if (!InOwnCallback() && send.release && SendAtOnce(link.Get(), send, done)) {
    link.Unlock();
    send.release(send.operation);
    return true;
  }
  ++link->inFlight;
  if (link->writeError != 0) {
    PostCompletion(link.Get(), EOperation::kWrite, send.operation, link->writeError);
  } else if (!link->writing) {
    link->writing = true;
    // Inside a callback the write goes out when the callback has returned;
    // elsewhere a small one at once, a large one on a worker, so that
    // copying it into the system does not happen under whatever lock the
    // caller holds.
    if (InOwnCallback()) {
      tPending.push_back({this, link.Get(), link->generation, false, EOperation::kWrite, 0, send.data, send.size,
                          send.operation, send.release});
    } else if (done > 0 || send.size <= kSendAtOnceBytes) {
      SendSome(link.Get(), send, done);
    } else {
      SendLater(link.Get(), send);
    }
  } else {
    auto* queued = new SWrite{send};
    if (link->queueTail) {
      link->queueTail->next = queued;
    } else {
      link->queueHead = queued;
    }
    link->queueTail = queued;
  }
  return true;
}

bool CCompletionPort::Disconnect(LinkHandle handle, uintptr_t operation, int& error, uint32_t drainLimitMs) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  tcp::socket* socket = link->Stream();
  if (socket == nullptr) {
    error = EINVAL;
    return false;
  }
  if (link->disconnectWaiting) {
    error = EALREADY;
    return false;
  }
  if (link->lingering || link->readEnded) {
    error = EALREADY;
    return false;
  }
  ++link->inFlight;
  link->disconnectError = 0;
  link->disconnectOperation = operation;
  link->disconnectLimitMs = drainLimitMs;
  if (!link->writing) {
    if (std::optional<SCompletion> failed = p_->BeginLingerLocked(*link.Get())) {
      p_->PostCompletion(link.Get(), EOperation::kDisconnect, operation, failed->error);
    }
    return true;
  }
  // Writes are on their way: the stream ends behind the last of them.
  link->disconnectWaiting = true;
  if (drainLimitMs != 0) p_->StartDrainLimit(link.Get(), drainLimitMs);
  return true;
}

bool CCompletionPort::ReceiveFrom(LinkHandle handle, uintptr_t operation, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  if (link->Datagram() == nullptr) {
    error = EINVAL;
    return false;
  }
  ++link->inFlight;
  p_->ArmReadLater(link.Get(), EOperation::kReceiveFrom, operation);
  return true;
}

bool CCompletionPort::ReceiveFromNow(LinkHandle handle, SCompletion& datagram, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  udp::socket* socket = link->Datagram();
  if (socket == nullptr) {
    error = EINVAL;
    return false;
  }
  uint8_t* buffer = ThreadReadBuffer();
  udp::endpoint from;
  asio::error_code ec;
  size_t n;
  do {
    n = socket->receive_from(asio::buffer(buffer, kReadBufferSize), from, 0, ec);
  } while (ec == asio::error::interrupted);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    error = EAGAIN;
    return false;
  }
  if (ec) {
    error = ErrorNumber(ec);
    return false;
  }
  datagram = SCompletion{};
  datagram.link = handle;
  datagram.linkContext = link->context;
  datagram.operation = EOperation::kReceiveFrom;
  datagram.bytes = n;
  datagram.data = buffer;
  datagram.peer = FromAsio(from);
  return true;
}

bool CCompletionPort::SendTo(LinkHandle handle, SEndpoint to, const void* data, size_t size, uintptr_t operation,
                             int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  udp::socket* socket = link->Datagram();
  if (socket == nullptr) {
    error = EINVAL;
    return false;
  }
  ++link->inFlight;
  CPrivate::SLink* slot = link.Get();
  socket->async_send_to(asio::buffer(data, size), UdpEndpoint(to),
                        [p = p_.get(), slot, generation = slot->generation, operation](const asio::error_code& ec,
                                                                                       size_t n) {
                          if (!CPrivate::Current(slot, generation)) return;
                          SCompletion completion;
                          completion.operation = EOperation::kSendTo;
                          completion.operationContext = operation;
                          completion.error = ErrorNumber(ec);
                          completion.bytes = n;
                          p->Deliver(slot, completion);
                        });
  return true;
}

bool CCompletionPort::SendToNow(LinkHandle handle, SEndpoint to, const void* data, size_t size, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error);
  if (!link) return false;
  udp::socket* socket = link->Datagram();
  if (socket == nullptr) {
    error = EINVAL;
    return false;
  }
  asio::error_code ec;
  socket->send_to(asio::buffer(data, size), UdpEndpoint(to), 0, ec);
  if (ec == asio::error::would_block) {
    error = EAGAIN;
    return false;
  }
  if (ec) {
    error = ErrorNumber(ec);
    return false;
  }
  return true;
}

// ---- queries ----

bool CCompletionPort::GetLocalEndpoint(LinkHandle handle, SEndpoint& endpoint, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  if (!link) return false;
  asio::error_code ec;
  if (auto* s = link->Stream()) endpoint = FromAsio(s->local_endpoint(ec));
  if (auto* a = link->Acceptor()) endpoint = FromAsio(a->local_endpoint(ec));
  if (auto* d = link->Datagram()) endpoint = FromAsio(d->local_endpoint(ec));
  if (ec) error = ErrorNumber(ec);
  return !ec;
}

bool CCompletionPort::GetRemoteEndpoint(LinkHandle handle, SEndpoint& endpoint, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  if (!link) return false;
  asio::error_code ec;
  if (auto* s = link->Stream()) {
    endpoint = FromAsio(s->remote_endpoint(ec));
  } else if (auto* d = link->Datagram()) {
    endpoint = FromAsio(d->remote_endpoint(ec));
  } else {
    ec = asio::error::not_connected;
  }
  if (ec) error = ErrorNumber(ec);
  return !ec;
}

bool CCompletionPort::SetOption(LinkHandle handle, int level, int name, int value, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  if (!link) return false;
  return SetIntOption(link->Native(), level, name, value, error);
}

bool CCompletionPort::GetOption(LinkHandle handle, int level, int name, int& value, int& error) {
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  if (!link) return false;
  socklen_t length = sizeof value;
  if (::getsockopt(link->Native(), level, name, &value, &length) == 0) return true;
  error = errno;
  return false;
}

uint32_t CCompletionPort::InFlight(LinkHandle handle) {
  int error = 0;
  CPrivate::CLocked link = p_->Find(handle, error, /*closingToo=*/true);
  return link ? link->inFlight : 0;
}

size_t CCompletionPort::LinkCount() const {
  std::lock_guard<std::mutex> hold(p_->tableMutex_);
  return p_->liveLinks_;
}

}  // namespace Zorv::Net::Io
