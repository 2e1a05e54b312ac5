/*
 * Carries messages between two processes through a pair of shared-memory pools, with a Unix socket
 * passing one-byte notices about them. Open takes a role by file lock, maps both pools and
 * listens; side A then knocks on B's socket, but it is B that makes the lasting connection, which
 * B counts as up once A's hello arrives. Send writes into the side's own pool or queues, and the
 * peer's 'R' lets the next queued message through. The worker polls without the lock and handles
 * events under it, so Open and Close wake it to pick up changed descriptors.
 */
#include "platform/InterProcessCom.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Process.h"

namespace Zorv::Platform {

namespace {

// The pool: its size, the message's length, the message, 4 spare bytes.
constexpr size_t kPoolHeader = 8;
constexpr size_t kPoolSpare = 4;
// Each notice is a single byte, so the stream needs no framing: however recv splits it, whole
// notices arrive.
constexpr char kHello = 'H';
constexpr char kWritten = 'S';
constexpr char kRead = 'R';

bool IsAllowedName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    // There is no '/' among these, which keeps the file names built from the base name inside the
    // runtime folder.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Close-on-exec matters because an flock belongs to the open file description: a program started
// with an inherited copy would keep the lock held after this process had gone.
int OpenLockFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path has 108 bytes on Linux, so 107 characters and the terminator fit; a longer path is
  // refused rather than cut.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

CInterProcessCom::CInterProcessCom() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { ThreadProc(); });
}

CInterProcessCom::~CInterProcessCom() {
  Close();
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  // The worker may be sleeping in poll without a timeout and has to be woken to see stop_. The
  // lock is released before the join, since the worker needs it to get out of its loop.
  Wake();
  thread_.join();
  ::close(wakeFd_);
}

int CInterProcessCom::State() const {
  std::lock_guard lock(lock_);
  return state_;
}

char CInterProcessCom::Role() const {
  std::lock_guard lock(lock_);
  return role_;
}

void CInterProcessCom::Wake() {
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

// `size` goes in as a wish and comes out as the pool's real size. Open passes the same variable
// for both pools: if pool A exists with 256, a wish of 1024 becomes 256 before pool B is asked
// for.
bool CInterProcessCom::CreatePool(const std::string& name, uint32_t& size, SPool& pool) {
  // The pool's guard: one process at a time makes or opens it.
  const int guard = OpenLockFile(folder_ + "/" + prefix_ + " " + name + " mtx");
  if (guard < 0) return false;
  ::flock(guard, LOCK_EX);
  bool made = false;
  const std::string shmName = "/" + prefix_ + " " + name;
  pool.fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct stat status {};
  if (pool.fd >= 0 && ::fchmod(pool.fd, 0600) == 0 && ::fstat(pool.fd, &status) == 0) {
    uint32_t stored = 0;
    // Length 0 means nobody has sized the object yet. Otherwise the stored size must agree with
    // the object's length: a stored 256 needs 8 + 256 + 4 = 268 bytes. A mismatch or a stored 0
    // fails the call.
    if (status.st_size == 0) {
      made = ::ftruncate(pool.fd, static_cast<off_t>(kPoolHeader + size + kPoolSpare)) == 0 &&
             ::pwrite(pool.fd, &size, sizeof size, 0) == sizeof size;
    } else if (::pread(pool.fd, &stored, sizeof stored, 0) == sizeof stored && stored != 0 &&
               static_cast<uint64_t>(status.st_size) == kPoolHeader + stored + kPoolSpare) {
      size = stored;  // the size the first side chose
      made = true;
    }
  }
  if (made) {
    pool.mapped = kPoolHeader + size + kPoolSpare;
    void* view = ::mmap(nullptr, pool.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, pool.fd, 0);
    if (view == MAP_FAILED) {
      made = false;
    } else {
      pool.view = static_cast<uint8_t*>(view);
    }
  }
  if (!made) ReleasePool(pool);
  ::flock(guard, LOCK_UN);
  ::close(guard);
  return made;
}

void CInterProcessCom::ReleasePool(SPool& pool) {
  if (pool.view != nullptr) ::munmap(pool.view, pool.mapped);
  if (pool.fd >= 0) ::close(pool.fd);
  // Back to the defaults, so releasing the same pool again does nothing; Open's failure path
  // relies on this for a pool that CreatePool has already released.
  pool = {};
}

bool CInterProcessCom::Open(const std::string& baseName, uint32_t& size, Callback callback, void* context) {
  std::lock_guard lock(lock_);
  if (state_ != kClosed || !IsAllowedName(baseName) || size == 0) return false;
  folder_ = UserRuntimeFolder();
  if (folder_.empty()) return false;
  prefix_ = baseName + "-" + std::to_string(::getuid());

  // The role first: a side that holds one keeps the pools from being
  // removed by a peer that closes.
  for (const char role : {'A', 'B'}) {
    // Non-blocking, so a held role A moves on to B at once. The descriptor stays open for as long
    // as the role is held, because closing it gives up the lock.
    const int fd = OpenLockFile(folder_ + "/" + prefix_ + " mtx " + role);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      roleLockFd_ = fd;
      role_ = role;
      break;
    }
    if (fd >= 0) ::close(fd);
  }
  if (role_ == 0) return false;

  SPool poolA, poolB;
  uint32_t adopted = size;
  sockaddr_un address{};
  const std::string ownSocket = folder_ + "/" + prefix_ + " " + role_ + ".sock";
  bool ready = CreatePool("memory pool A", adopted, poolA) && CreatePool("memory pool B", adopted, poolB) &&
               SocketAddress(ownSocket, address);
  // A socket file left by a dead side would make bind fail. Holding the role lock means no live
  // side is using this path, so it can be removed first.
  if (ready) {
    ::unlink(ownSocket.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ready = listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listenFd_, 4) == 0;
  }
  if (!ready) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    ReleasePool(poolA);
    ReleasePool(poolB);
    ::close(roleLockFd_);
    roleLockFd_ = -1;
    role_ = 0;
    return false;
  }
  // The caller's size changes on success only; the failure paths above leave it as it was.
  size = size_ = adopted;
  ownPool_ = role_ == 'A' ? poolA : poolB;
  otherPool_ = role_ == 'A' ? poolB : poolA;
  callback_ = callback;
  context_ = context;
  state_ = kWaiting;
  // Whichever side comes second starts the connection: a new B finds A's socket, a new A knocks on
  // B's. With no peer there, both calls return quietly and the state stays kWaiting.
  if (role_ == 'A') {
    Knock();
  } else {
    TryConnectToPeer();
  }
  Wake();
  return true;
}

void CInterProcessCom::Close() {
  std::lock_guard lock(lock_);
  if (state_ == kClosed) return;
  DropConnection(true);
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink((folder_ + "/" + prefix_ + " " + role_ + ".sock").c_str());
  ReleasePool(ownPool_);
  ReleasePool(otherPool_);
  // The last side to go removes the pools; the guards keep an opener out
  // meanwhile, and an opener that holds the other role keeps them.
  const int guardA = OpenLockFile(folder_ + "/" + prefix_ + " memory pool A mtx");
  const int guardB = OpenLockFile(folder_ + "/" + prefix_ + " memory pool B mtx");
  // Guard A is taken before guard B, and CreatePool holds one guard at a time, so closers and
  // openers cannot block each other in a circle.
  if (guardA >= 0 && guardB >= 0 && ::flock(guardA, LOCK_EX) == 0 && ::flock(guardB, LOCK_EX) == 0) {
    const int other = OpenLockFile(folder_ + "/" + prefix_ + " mtx " + (role_ == 'A' ? 'B' : 'A'));
    // Getting the other role's lock shows that no peer holds it, so the pool names can go. This
    // side's own role lock is still held here and is given up afterwards.
    if (other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0) {
      ::shm_unlink(("/" + prefix_ + " memory pool A").c_str());
      ::shm_unlink(("/" + prefix_ + " memory pool B").c_str());
    }
    if (other >= 0) ::close(other);
  }
  if (guardA >= 0) ::close(guardA);
  if (guardB >= 0) ::close(guardB);
  ::close(roleLockFd_);
  roleLockFd_ = -1;
  role_ = 0;
  state_ = kClosed;
  Wake();
}

bool CInterProcessCom::Send(const void* data, uint32_t length) {
  std::lock_guard lock(lock_);
  if ((state_ != kConnected && state_ != kConnectedQueued) || length > size_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> message(bytes, bytes + length);
  // A free pool alone is not enough: with messages still queued, writing directly would overtake
  // them.
  if (poolFree_ && queue_.empty()) {
    WriteToPool(message);
  } else {
    queue_.push_back(std::move(message));
    state_ = kConnectedQueued;
  }
  return true;
}

void CInterProcessCom::Report(int event, const uint8_t* data, uint32_t length) {
  if (callback_ != nullptr) callback_(context_, event, data, length);
}

void CInterProcessCom::WriteToPool(const std::vector<uint8_t>& message) {
  const auto length = static_cast<uint32_t>(message.size());
  // Length and data must be in place before the 'S' goes out, because the peer reads the pool on
  // receiving it. The pool then counts as busy until the peer's 'R'.
  std::memcpy(ownPool_.view + 4, &length, sizeof length);
  if (length != 0) std::memcpy(ownPool_.view + kPoolHeader, message.data(), length);
  poolFree_ = false;
  SendByte(kWritten);
}

void CInterProcessCom::SendByte(char byte) {
  // A peer that has gone is noticed by the worker as the end of the connection.
  if (connectionFd_ >= 0) (void)!::send(connectionFd_, &byte, 1, MSG_NOSIGNAL);
}

// Side A tells side B's socket that A is there; B then connects.
void CInterProcessCom::Knock() {
  sockaddr_un address{};
  if (!SocketAddress(folder_ + "/" + prefix_ + " B.sock", address)) return;
  // Non-blocking because this runs under the lock, where a full backlog at B would otherwise hold
  // up the other calls.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  (void)!::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
}

// Side B connects to side A's socket; A answers with its hello.
void CInterProcessCom::TryConnectToPeer() {
  if (connectionFd_ >= 0) return;
  sockaddr_un address{};
  if (!SocketAddress(folder_ + "/" + prefix_ + " A.sock", address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  connectionFd_ = fd;
  // A successful connect may mean no more than a place in A's backlog, so the state stays kWaiting
  // and Send keeps returning false until the hello.
  helloPending_ = true;
}

void CInterProcessCom::OnConnection(int fd, bool accepted) {
  if (role_ == 'B') {
    // A's knock.
    ::close(fd);
    if (accepted && connectionFd_ < 0) TryConnectToPeer();
    return;
  }
  if (connectionFd_ >= 0) {
    ::close(fd);  // a side B is connected already
    return;
  }
  connectionFd_ = fd;
  state_ = kConnected;
  poolFree_ = true;
  // The hello goes out before the report, since the callback may call Send and B must see 'H'
  // ahead of the first 'S'.
  SendByte(kHello);
  Report(kPeerConnected);
}

void CInterProcessCom::DropConnection(bool report) {
  if (connectionFd_ < 0) return;
  ::shutdown(connectionFd_, SHUT_RDWR);
  ::close(connectionFd_);
  connectionFd_ = -1;
  helloPending_ = false;
  const bool wasConnected = state_ == kConnected || state_ == kConnectedQueued;
  // State and queue are reset before the report, so a Send from the callback is refused instead of
  // queueing for the peer that left.
  state_ = kWaiting;
  poolFree_ = false;
  queue_.clear();  // meant for the peer that went
  if (report && wasConnected) Report(kPeerGone);
}

void CInterProcessCom::OnByte(char byte) {
  switch (byte) {
    case kHello:
      if (role_ == 'B' && helloPending_) {
        helloPending_ = false;
        state_ = kConnected;
        poolFree_ = true;
        Report(kPeerConnected);
      }
      break;
    case kWritten: {
      uint32_t length = 0;
      std::memcpy(&length, otherPool_.view + 4, sizeof length);
      // The length comes from memory the peer writes, so it is checked before use. The 'R' follows
      // the callback, as it allows the peer to overwrite the data, and is sent for a skipped
      // message too, or the peer's queue would stall.
      if (length <= size_) Report(kMessage, otherPool_.view + kPoolHeader, length);
      SendByte(kRead);
      break;
    }
    case kRead:
      poolFree_ = true;
      if (!queue_.empty()) {
        const std::vector<uint8_t> next = std::move(queue_.front());
        queue_.pop_front();
        WriteToPool(next);
      }
      // With m0 in the pool and m1 queued, the first 'R' moves m1 into the pool and the state
      // returns to kConnected, although m1 is still unread; poolFree_ tracks that.
      if (queue_.empty() && state_ == kConnectedQueued) state_ = kConnected;
      break;
    default: break;
  }
}

void CInterProcessCom::ThreadProc() {
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    int listenFd = -1, connectionFd = -1;
    {
      std::lock_guard lock(lock_);
      if (stop_) return;
      fds[count++] = {wakeFd_, POLLIN, 0};
      // Copies of the descriptors, because Close or Open may replace the members during the
      // unlocked poll; the comparisons further down skip events for one that is no longer current.
      listenFd = listenFd_;
      connectionFd = connectionFd_;
      if (listenFd >= 0) fds[count++] = {listenFd, POLLIN, 0};
      if (connectionFd >= 0) fds[count++] = {connectionFd, POLLIN, 0};
    }
    if (::poll(fds, count, -1) < 0 && errno != EINTR) continue;
    std::lock_guard lock(lock_);
    if (stop_) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == wakeFd_) {
        uint64_t value = 0;
        (void)!::read(wakeFd_, &value, sizeof value);
      } else if (fds[i].fd == listenFd && listenFd == listenFd_) {
        // The listener is non-blocking, so this takes every waiting connection and ends when
        // accept4 returns -1.
        for (int accepted; (accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
          OnConnection(accepted, true);
        }
      } else if (fds[i].fd == connectionFd && connectionFd == connectionFd_) {
        char bytes[64];
        const ssize_t got = ::recv(connectionFd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
          // A refused B's connection while it still held the last one: A
          // knocks once that has ended.
          const bool refused = helloPending_;
          DropConnection(true);
          // The peer may be back already, or come later.
          if (role_ == 'A') {
            Knock();
          } else if (!refused) {
            TryConnectToPeer();
          }
          continue;
        }
        // The callback may close the channel in the middle of a batch; the bytes left over belong
        // to the old connection and are dropped.
        for (ssize_t b = 0; b < got && connectionFd == connectionFd_; ++b) OnByte(bytes[b]);
      }
    }
  }
}

}  // namespace Zorv::Platform
