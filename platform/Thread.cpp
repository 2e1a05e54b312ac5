#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {
thread_local std::string tCurrentName;
std::atomic<int> gFailNextStarts{0};
constexpr size_t kSystemNameMax = 15;

// The cached id belongs to the parent after fork(); the child's only thread
// must ask the kernel again.
void ForgetThreadIdInChild() { _Private::tCurrentThreadId = 0; }
[[maybe_unused]] const int gAtForkRegistered = ::pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Takes one from the test hook's count when it is above zero.
bool TakeFailedStart() {
  int left = gFailNextStarts.load();
  while (left > 0) {
    if (gFailNextStarts.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// The kernel's id of a thread just created, 0 when the system does not
// tell. The kernel set it in the creation; the thread's processor-time
// clock carries it in the kernel's fixed encoding ((~tid << 3) | per-thread
// | scheduler clock).
ThreadId KernelIdOf(pthread_t handle) {
  clockid_t clock = 0;
  if (::pthread_getcpuclockid(handle, &clock) != 0) return 0;
  constexpr clockid_t kPerThreadSchedulerClock = 4 | 2;
  if ((clock & 7) != kPerThreadSchedulerClock) return 0;
  const clockid_t id = ~(clock >> 3);
  return id > 0 ? static_cast<ThreadId>(id) : 0;
}

}  // namespace

namespace _Private {

constinit thread_local ThreadId tCurrentThreadId __attribute__((tls_model("initial-exec"))) = 0;

ThreadId FetchCurrentThreadId() {
  tCurrentThreadId = static_cast<ThreadId>(::syscall(SYS_gettid));
  return tCurrentThreadId;
}

}  // namespace _Private

void SetCurrentThreadName(const std::string& name) {
  tCurrentName = name;
  // Cut on a character boundary so that tools showing the system name get
  // valid UTF-8.
  size_t length = std::min(name.size(), kSystemNameMax);
  while (length > 0 && length < name.size() && IsUtf8Continuation(name[length])) --length;
  const std::string systemName = name.substr(0, length);
  ::pthread_setname_np(::pthread_self(), systemName.c_str());
}

const std::string& CurrentThreadName() { return tCurrentName; }

bool SetCurrentThreadIdlePriority() {
  sched_param param{};
  param.sched_priority = 0;
  const int rc = ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
  if (rc != 0) {
    SetLastError(Win32ErrorFromErrno(rc));
    return false;
  }
  return true;
}

bool SetCurrentThreadTimeCriticalPriority() {
  // A low real-time priority is enough to run before every ordinary thread
  // and leaves the kernel's own real-time threads above it.
  constexpr int kRealTimePriority = 10;
  sched_param param{};
  param.sched_priority = kRealTimePriority;
  const int rc = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
  if (rc != 0) {
    SetLastError(Win32ErrorFromErrno(rc));
    return false;
  }
  return true;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t ProcessorCount() {
  // The affinity mask, not the machine's count: a process limited to two
  // processors should size its pools for two.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Lives as long as either side needs it: the body may outlive a CThread
// that was never joined only in the destructor's wait, never beyond it.
struct CThread::SShared {
  std::string name;
  std::function<void()> body;
  std::atomic<ThreadId> id{0};
  CEvent started{CEvent::EReset::Manual};
  CEvent go{CEvent::EReset::Manual};  // the CThread is filled in: the body may use it
  CEvent ended{CEvent::EReset::Manual};
};

CThread::CThread() = default;

CThread::~CThread() {
  // A thread that destroys its own CThread cannot wait for itself: it lets
  // the system reclaim it when it ends.
  if (started_ && !joined_ && id_ == CurrentThreadId()) {
    ::pthread_detach(static_cast<pthread_t>(handle_));
    return;
  }
  Join();
}

void CThread::FailNextStartsForTest(int count) { gFailNextStarts.store(count); }

bool CThread::Start(const std::string& name, std::function<void()> body) {
  if (started_ && !joined_) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  if (TakeFailedStart()) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  auto shared = std::make_shared<SShared>();
  shared->name = name;
  shared->body = std::move(body);
  auto* keep = new std::shared_ptr<SShared>(shared);
  pthread_t handle;
  const int rc = ::pthread_create(
      &handle, nullptr,
      [](void* arg) -> void* {
        std::shared_ptr<SShared> s = std::move(*static_cast<std::shared_ptr<SShared>*>(arg));
        delete static_cast<std::shared_ptr<SShared>*>(arg);
        SetCurrentThreadName(s->name);
        s->id.store(CurrentThreadId());
        s->started.Set();
        s->go.Wait();
        s->body();
        s->body = nullptr;  // drop what the body captured before we report the end
        s->ended.Set();
        return nullptr;
      },
      keep);
  if (rc != 0) {
    delete keep;
    // EAGAIN here means no room for another thread, not a lock conflict.
    SetLastError(rc == EAGAIN ? kErrorNotEnoughMemory : Win32ErrorFromErrno(rc));
    return false;
  }
  // The id without waiting for the new thread to run, which would cost a
  // scheduler round trip per thread (a start makes dozens); asked of the
  // thread itself only where the system does not tell.
  id_ = KernelIdOf(handle);
  if (id_ == 0) {
    shared->started.Wait();
    id_ = shared->id.load();
  }
  shared_ = std::move(shared);
  name_ = name;
  handle_ = handle;
  started_ = true;
  joined_ = false;
  shared_->go.Set();
  return true;
}

bool CThread::HasEnded() const { return !started_ || shared_->ended.IsSet(); }

bool CThread::Join(uint32_t timeoutMs) {
  if (!started_ || joined_) return true;
  if (id_ == CurrentThreadId()) {
    SetLastError(kErrorPossibleDeadlock);
    return false;
  }
  if (!shared_->ended.Wait(timeoutMs)) return false;
  ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joined_ = true;
  return true;
}

}  // namespace Zorv::Platform
