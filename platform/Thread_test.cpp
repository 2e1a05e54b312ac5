/*
 * Runs CThread and the thread helpers against the real kernel: ids, names, join results, restart,
 * self-destruction and scheduling changes. Most bodies write what they saw into locals captured by
 * reference, and the test reads those only after Join, which orders the two threads. Where a test
 * must look while the body is still running, an event holds the body back.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Platform {
namespace {

TEST(Thread, RunsNamedBodyWithItsOwnKernelId) {
  CThread thread;
  ThreadId idInside = 0;
  std::string nameInside;
  ASSERT_TRUE(thread.Start("Timers", [&] {
    idInside = CurrentThreadId();
    nameInside = CurrentThreadName();
  }));
  EXPECT_TRUE(thread.IsStarted());
  EXPECT_TRUE(thread.Join());
  EXPECT_TRUE(thread.HasEnded());
  EXPECT_EQ(nameInside, "Timers");
  EXPECT_EQ(thread.Name(), "Timers");
  EXPECT_EQ(idInside, thread.Id());
  EXPECT_NE(idInside, CurrentThreadId());
  EXPECT_EQ(CurrentThreadId(), static_cast<ThreadId>(::syscall(SYS_gettid)));
}

// Start does not wait for the new thread: an id asked for before the body
// has run is the one the body then runs with, also for a thread started
// again after a join.
TEST(Thread, IdAskedBeforeTheBodyRunsIsTheBodysOwn) {
  CThread thread;
  EXPECT_EQ(thread.Id(), 0u);
  for (int start = 0; start < 2; ++start) {
    CEvent release;
    ThreadId idInside = 0;
    ASSERT_TRUE(thread.Start("Held", [&] {
      release.Wait();
      idInside = CurrentThreadId();
    }));
    const ThreadId idBefore = thread.Id();
    release.Set();
    ASSERT_TRUE(thread.Join());
    EXPECT_NE(idBefore, 0u);
    EXPECT_NE(idBefore, CurrentThreadId());
    EXPECT_EQ(idBefore, idInside);
    EXPECT_EQ(thread.Id(), idInside);
  }
}

// Linux keeps 15 bytes of a thread's name; we keep all of it, and the cut
// never splits a UTF-8 character.
TEST(Thread, KeepsTheFullNameWhileTheSystemNameIsCut) {
  struct Case {
    const char* name;
    const char* systemName;
  };
  // The cases sit around the 15-byte limit: "exactly15chars_" fits whole, while "Trace dumpthread"
  // has 16 bytes and loses its last. In the final case the two-byte character takes bytes 15 and
  // 16, so the system name ends after 14.
  const Case cases[] = {
      {"Timers", "Timers"},
      {"exactly15chars_", "exactly15chars_"},
      {"TimersImplementation::Init", "TimersImplement"},
      {"Trace dumpthread", "Trace dumpthrea"},
      {"abcdefghijklmn\xC3\xA9tail", "abcdefghijklmn"},  // 'é' would straddle byte 15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fullName, systemName, comm;
    CThread thread;
    ASSERT_TRUE(thread.Start(c.name, [&] {
      fullName = CurrentThreadName();
      char buffer[64] = {};
      ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
      systemName = buffer;
      // Read inside the body because the thread's entry under /proc goes away when the thread
      // ends.
      ReadWholeFile(Format("/proc/self/task/%u/comm", CurrentThreadId()), comm);
    }));
    thread.Join();
    EXPECT_EQ(fullName, c.name);
    EXPECT_EQ(systemName, c.systemName);
    EXPECT_EQ(comm, std::string(c.systemName) + "\n");
  }
}

TEST(Thread, StartFailureHookFailsExactlyTheNextStarts) {
  std::atomic<int> runs{0};
  // Both refusals are used up by the two starts in the loop, so the third start, on a fresh
  // object, must succeed.
  CThread::FailNextStartsForTest(2);
  for (int i = 0; i < 2; ++i) {
    CThread thread;
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(thread.Start("refused", [&] { ++runs; }));
    EXPECT_EQ(GetLastError(), kErrorNotEnoughMemory);
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_TRUE(thread.Join());  // nothing to wait for
  }
  CThread thread;
  EXPECT_TRUE(thread.Start("accepted", [&] { ++runs; }));
  thread.Join();
  // One run in all: the accepted body ran, and neither refused body was ever called.
  EXPECT_EQ(runs, 1);
}

TEST(Thread, JoinTimesOutWhileTheBodyRunsAndAThreadCannotJoinItself) {
  CEvent release;
  CThread thread;
  uint32_t selfJoinError = 0;
  // Starts as true so that the later check fails unless the self-join really answered false.
  bool selfJoin = true;
  ASSERT_TRUE(thread.Start("Blocked", [&] {
    selfJoin = thread.Join(0);
    selfJoinError = GetLastError();
    release.Wait();
  }));
  // The body is held by the event, so this wait can only end by its timeout.
  EXPECT_FALSE(thread.Join(20));
  EXPECT_FALSE(thread.HasEnded());
  SetLastError(kErrorSuccess);
  EXPECT_FALSE(thread.Start("again", [] {}));  // still running
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);

  release.Set();
  EXPECT_TRUE(thread.Join());
  // Checked only after the join: earlier, the body might not have reached its self-join yet.
  EXPECT_FALSE(selfJoin);
  EXPECT_EQ(selfJoinError, kErrorPossibleDeadlock);

  // A joined CThread may run a new body.
  std::atomic<bool> ranAgain{false};
  ASSERT_TRUE(thread.Start("again", [&] { ranAgain = true; }));
  thread.Join();
  EXPECT_TRUE(ranAgain);
}

// A worker that deletes its own CThread at the end must not wait for itself.
TEST(Thread, DestroyingItsOwnThreadObjectDoesNotDeadlock) {
  auto* thread = new CThread;
  CEvent go, done;
  ASSERT_TRUE(thread->Start("SelfDeleting", [&] {
    // Keeps the body from deleting the object while Start is still working on it in the other
    // thread.
    go.Wait();
    delete thread;
    // Still uses a capture after the delete, so the body's closure has to outlive the CThread
    // object.
    done.Set();
  }));
  go.Set();
  // A bounded wait, so a deadlock shows as a failure instead of a hanging test.
  EXPECT_TRUE(done.Wait(10000));
}

TEST(Thread, PriorityChangesAreBestEffort) {
  struct SCase {
    const char* name;
    bool (*change)();
    int policy;
  };
  const SCase cases[] = {
      {"idle", &SetCurrentThreadIdlePriority, SCHED_IDLE},
      {"time-critical", &SetCurrentThreadTimeCriticalPriority, SCHED_RR},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new thread for each case keeps the changed scheduling away from the test runner and from
    // the next case.
    CThread thread;
    bool changed = false;
    int policy = -1;
    uint32_t error = 0;
    ASSERT_TRUE(thread.Start("Priority", [&] {
      SetLastError(kErrorSuccess);
      changed = c.change();
      error = GetLastError();
      policy = ::sched_getscheduler(0);
    }));
    thread.Join();
    // Either outcome passes, since it depends on the process's privileges: a granted change must
    // show in the thread's policy, a refused one must leave a last error.
    if (changed) {
      EXPECT_EQ(policy, c.policy);
    } else {
      EXPECT_NE(error, kErrorSuccess);
    }
  }
  EXPECT_GE(ProcessorCount(), 1u);
}

}  // namespace
}  // namespace Zorv::Platform
