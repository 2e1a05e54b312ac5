#include "platform/ThreadCensus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Platform {
namespace {

using std::chrono::milliseconds;

// A named thread that waits until it is let go.
struct CWaitingThread {
  explicit CWaitingThread(const std::string& name) {
    EXPECT_TRUE(thread.Start(name, [this] {
      running.Set();
      go.Wait();
    }));
    running.Wait();  // named by now
  }
  ~CWaitingThread() { End(); }
  void End() {
    go.Set();
    thread.Join();
  }
  CEvent running{CEvent::EReset::Manual};
  CEvent go{CEvent::EReset::Manual};
  CThread thread;
};

TEST(ThreadCensus, NamesTheThreadsStartedSinceAndNoneOnceTheyAreJoined) {
  CWaitingThread earlier("Earlier");
  const CThreadCensus census;
  EXPECT_EQ(census.Left(), "");

  CWaitingThread one("CensusOne");
  CWaitingThread two("CensusTwo");
  const std::string both = census.Left({}, milliseconds(0));
  EXPECT_TRUE(both == "CensusOne, CensusTwo" || both == "CensusTwo, CensusOne") << both;
  EXPECT_EQ(census.Left({"CensusTwo"}, milliseconds(0)), "CensusOne");

  one.End();
  two.End();
  EXPECT_EQ(census.Left(), "");
}

// A thread waited for by an event it sets as its last act (as Qt waits for
// its threads) is still leaving when the wait ends: it is not named.
TEST(ThreadCensus, AThreadStillLeavingAfterItsLastActIsNotNamed) {
  const CThreadCensus census;
  CEvent ended(CEvent::EReset::Manual);
  std::thread([&ended] {
    SetCurrentThreadName("Leaving");
    ended.Set();
  }).detach();
  ASSERT_TRUE(ended.Wait());
  EXPECT_EQ(census.Left(), "");
}

}  // namespace
}  // namespace Zorv::Platform
