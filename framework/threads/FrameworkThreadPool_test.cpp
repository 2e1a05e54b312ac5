#include "framework/threads/FrameworkThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "platform/Event.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::Ng {
namespace {

using Platform::CEvent;
using Platform::ThreadId;

using Platform::Eventually;

// A job that reports where it ran and, when asked, waits to be let go.
struct SJob {
  CEvent started{CEvent::EReset::Manual};
  CEvent release{CEvent::EReset::Manual};
  CEvent done{CEvent::EReset::Manual};
  bool block = false;
  ThreadId thread = 0;
  std::string threadName;

  static void Run(void* argument) {
    auto* job = static_cast<SJob*>(argument);
    job->thread = Platform::CurrentThreadId();
    job->threadName = Platform::CurrentThreadName();
    job->started.Set();
    if (job->block) job->release.Wait();
    job->done.Set();
  }
};

TEST(FrameworkThreadPool, RunsAJobOnANamedThread) {
  CFrameworkThreadPool pool;
  pool.Init();
  SJob job;
  pool.StartThread(&SJob::Run, &job, "Worker %d", 7);
  ASSERT_TRUE(job.done.Wait(10000));
  EXPECT_EQ(job.threadName, "Worker 7");
  EXPECT_NE(job.thread, Platform::CurrentThreadId());
  // Idle, the thread no longer shows the job's name.
  ASSERT_TRUE(Eventually([&] { return pool.GetIdleCount() == 1; }));
  std::ifstream comm("/proc/self/task/" + std::to_string(job.thread) + "/comm");
  std::string systemName;
  std::getline(comm, systemName);
  EXPECT_EQ(systemName, "Pool idle");
  pool.JoinAll();
  EXPECT_EQ(pool.GetThreadCount(), 0u);
}

// Two jobs at once need two threads; the next job goes to the thread that
// has been idle longest, under its own name.
TEST(FrameworkThreadPool, ReusesTheOldestIdleThread) {
  CFrameworkThreadPool pool;
  pool.Init();
  SJob a, b;
  a.block = b.block = true;
  pool.StartThread(&SJob::Run, &a, "A");
  pool.StartThread(&SJob::Run, &b, "B");
  ASSERT_TRUE(a.started.Wait(10000));
  ASSERT_TRUE(b.started.Wait(10000));
  EXPECT_EQ(pool.GetThreadCount(), 2u);
  EXPECT_NE(a.thread, b.thread);

  b.release.Set();
  ASSERT_TRUE(Eventually([&] { return pool.GetIdleCount() == 1; }));
  a.release.Set();
  ASSERT_TRUE(Eventually([&] { return pool.GetIdleCount() == 2; }));

  SJob c;
  pool.StartThread(&SJob::Run, &c, "C");
  ASSERT_TRUE(c.done.Wait(10000));
  EXPECT_EQ(c.thread, b.thread);
  EXPECT_EQ(c.threadName, "C");
  EXPECT_EQ(pool.GetThreadCount(), 2u);
  pool.JoinAll();
}

struct SNestingJob {
  CFrameworkThreadPool* pool = nullptr;
  SJob inner;
  ThreadId outer = 0;
  static void Run(void* argument) {
    auto* job = static_cast<SNestingJob*>(argument);
    job->outer = Platform::CurrentThreadId();
    job->pool->StartThread(&SJob::Run, &job->inner, "inner");
    job->inner.done.Wait();
  }
};

TEST(FrameworkThreadPool, AJobStartingAJobGetsASecondThread) {
  CFrameworkThreadPool pool;
  pool.Init();
  SNestingJob job;
  job.pool = &pool;
  pool.StartThread(&SNestingJob::Run, &job, "outer");
  ASSERT_TRUE(job.inner.done.Wait(10000));
  EXPECT_NE(job.inner.thread, job.outer);
  pool.JoinAll();
}

// JoinAll waits for a job that is still running. The caller holds the
// framework lock twice: JoinAll must give it up completely, since the job
// passes the lock before its thread can end.
TEST(FrameworkThreadPool, JoinAllWaitsForARunningJob) {
  CFrameworkThreadPool pool;
  pool.Init();
  SJob job;
  job.block = true;
  pool.StartThread(&SJob::Run, &job, "busy");
  ASSERT_TRUE(job.started.Wait(10000));
  Platform::CThread releaser;
  {
    CFrameworkLock outer;
    CFrameworkLock inner;
    // The job is let go only once JoinAll has freed the lock, that is while
    // it waits: it cannot have finished before.
    ASSERT_TRUE(releaser.Start("releaser", [&] {
      { CFrameworkLock passage; }
      job.release.Set();
    }));
    pool.JoinAll();
    EXPECT_EQ(FrameworkLock().RecursionCount(), 2u);
  }
  EXPECT_TRUE(job.done.IsSet());
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  ASSERT_TRUE(releaser.Join());
}

TEST(FrameworkThreadPool, JoinAllWithoutInitDoesNothing) {
  CFrameworkThreadPool pool;
  SJob job;
  pool.StartThread(&SJob::Run, &job, "job");
  ASSERT_TRUE(job.done.Wait(10000));
  pool.JoinAll();
  EXPECT_EQ(pool.GetThreadCount(), 1u);
}  // the destructor ends the thread

TEST(FrameworkThreadPool, AThreadThatCannotBeCreatedDropsItsJob) {
  CFrameworkThreadPool pool;
  pool.Init();
  SJob lost;
  Platform::CThread::FailNextStartsForTest(1);
  EXPECT_FALSE(pool.StartThread(&SJob::Run, &lost, "lost"));
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  SJob next;
  EXPECT_TRUE(pool.StartThread(&SJob::Run, &next, "next"));
  ASSERT_TRUE(next.done.Wait(10000));
  EXPECT_FALSE(lost.started.IsSet());
  pool.JoinAll();
}

}  // namespace
}  // namespace Zorv::Ng
