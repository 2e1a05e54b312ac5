#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {
thread_local std::string tCurrentName;
thread_local ThreadId tCurrentId = 0;
std::atomic<int> gFailNextStarts{0};
constexpr size_t kSystemNameMax = 15;
}  // namespace

ThreadId CurrentThreadId() {
  if (tCurrentId == 0) tCurrentId = static_cast<ThreadId>(::syscall(SYS_gettid));
  return tCurrentId;
}

void SetCurrentThreadName(const std::string& name) {
  tCurrentName = name;
  const std::string systemName = name.substr(0, kSystemNameMax);
  ::pthread_setname_np(::pthread_self(), systemName.c_str());
}

const std::string& CurrentThreadName() { return tCurrentName; }

bool SetCurrentThreadIdlePriority() {
  sched_param param{};
  param.sched_priority = 0;
  return ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) == 0;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t ProcessorCount() {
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
  CEvent ended{CEvent::EReset::Manual};
};

CThread::CThread() = default;

CThread::~CThread() { Join(); }

void CThread::FailNextStartsForTest(int count) { gFailNextStarts.store(count); }

bool CThread::Start(const std::string& name, std::function<void()> body) {
  if (started_ && !joined_) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  if (gFailNextStarts.load() > 0 && gFailNextStarts.fetch_sub(1) > 0) {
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
        s->body();
        s->body = nullptr;  // drop what the body captured before we report the end
        s->ended.Set();
        return nullptr;
      },
      keep);
  if (rc != 0) {
    delete keep;
    SetLastError(Win32ErrorFromErrno(rc));
    return false;
  }
  shared->started.Wait();
  shared_ = std::move(shared);
  name_ = name;
  id_ = shared_->id.load();
  handle_ = handle;
  started_ = true;
  joined_ = false;
  return true;
}

bool CThread::HasEnded() const { return !started_ || shared_->ended.IsSet(); }

bool CThread::Join(uint32_t timeoutMs) {
  if (!started_ || joined_) return true;
  if (!shared_->ended.Wait(timeoutMs)) return false;
  ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joined_ = true;
  return true;
}

}  // namespace Zorv::Platform
