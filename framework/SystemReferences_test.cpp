/*
 * Checks which numbers the reference table gives out, how it answers unknown ones and whether it
 * stays consistent when threads use it at once. Most tests build a table of their own, so exact
 * numbers can be expected; the last one goes through the process-wide table. Log lines are caught
 * with a trace hook and status messages with a recording sink.
 */
#include "framework/SystemReferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Ng {
namespace {

// The log's lines while it lives: every log line is offered to the memory
// trace's hook, whatever the outputs.
class CLogCapture {
 public:
  // The hook's lambda captures nothing, so the lines have to be static. Two captures alive at once
  // would share them, and the first to end would remove the hook for both.
  CLogCapture() {
    sLines.clear();
    LogTrace::CTrace::SetMemoryTraceHook([](const char* format, va_list args) {
      sLines.push_back(Platform::FormatV(format, args));
    });
  }
  ~CLogCapture() { LogTrace::CTrace::SetMemoryTraceHook(nullptr); }
  static inline std::vector<std::string> sLines;
};

class CRecordingStatus : public ISystemReferenceStatus {
 public:
  void SendSystemReferenceStatus(uint32_t statusNumber, uint32_t type, uint32_t textField,
                                 const char* text) override {
    // Written as plain numbers instead of the header's constants, so that a changed constant fails
    // here.
    EXPECT_EQ(statusNumber, 1750u);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(textField, 1043u);
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

TEST(SystemReferencesTest, NumbersStartAtTwoAndAreNotReused) {
  CSystemReferenceTable table;
  table.Init();
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(table.Add(&a), 2u);
  EXPECT_EQ(table.Add(&b), 3u);
  EXPECT_EQ(table.Fetch(2), &a);
  EXPECT_TRUE(table.Release(2));
  // Number 2 is free again, but the counter has moved on: a late holder of 2 finds nothing instead
  // of the new object.
  EXPECT_EQ(table.Add(&c), 4u);
  EXPECT_EQ(table.Fetch(2), nullptr);
  EXPECT_EQ(table.Fetch(3), &b);
  // 1 is held by the table itself, with no object.
  EXPECT_EQ(table.Fetch(1), nullptr);

  table.Exit();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.Fetch(3), nullptr);
}

TEST(SystemReferencesTest, FetchingAnUnknownNumberIsLogged) {
  CSystemReferenceTable table;
  table.Init();
  CLogCapture log;
  EXPECT_EQ(table.Fetch(1), nullptr);
  EXPECT_TRUE(log.sLines.empty()) << "1 is known; it stands for no object";
  EXPECT_EQ(table.Fetch(77), nullptr);
  EXPECT_EQ(log.sLines, std::vector<std::string>{
                            "The application tried to fetch non existing system reference 77(hex:4d) (program logic error)"});
  table.Exit();
}

TEST(SystemReferencesTest, ReleasingAnUnknownNumberReportsIt) {
  CSystemReferenceTable table;
  CRecordingStatus status;
  table.SetStatusSink(&status);
  table.Init();
  const uint32_t reference = table.Add(&status);
  // The first release succeeds silently; only the second one, on the same number, produces the
  // single text expected below.
  EXPECT_TRUE(table.Release(reference));
  EXPECT_FALSE(table.Release(reference));
  ASSERT_EQ(status.texts.size(), 1u);
  EXPECT_EQ(status.texts[0], "The application tried to destroy system reference " + std::to_string(reference) +
                                 " more than once (program logic error)");
  // Without a sink the result is still false, and nothing is sent.
  table.SetStatusSink(nullptr);
  EXPECT_FALSE(table.Release(77));
  table.Exit();
}

TEST(SystemReferencesTest, NeverZeroOrOneEvenBeforeInitAndAfterExit) {
  CSystemReferenceTable table;
  int object = 0;
  std::set<uint32_t> numbers;
  // The counter starts at 2 even without Init, so this gives 2. Init sets it back to 2 and Exit
  // empties the table, so the loop below gets 2 to 6. The repeated 2 does no harm, as the set is
  // only searched for 0 and 1.
  numbers.insert(table.Add(&object));
  table.Init();
  table.Exit();  // removes 1 too, and the 2 added before Init
  for (int i = 0; i < 5; ++i) numbers.insert(table.Add(&object));
  EXPECT_EQ(numbers.count(0), 0u);
  EXPECT_EQ(numbers.count(1), 0u);
}

TEST(SystemReferencesTest, ThreadsAddFetchAndReleaseAtOnce) {
  CSystemReferenceTable table;
  table.Init();
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The objects lie on each thread's own stack, so the addresses differ between threads and a
      // fetch that returned another thread's object would be counted as wrong.
      int objects[8];
      for (int i = 0; i < kRounds; ++i) {
        int* object = &objects[i % 8];
        const uint32_t reference = table.Add(object);
        if (table.Fetch(reference) != object) ++wrong;
        if (!table.Release(reference)) ++wrong;
      }
      (void)t;
    });
  }
  // The checks below are final only once all threads have ended. By then each of the 8000 adds has
  // had its release.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table.GetCount(), 1);  // the reserved 1
  table.Exit();
}

TEST(SystemReferencesTest, FreeFunctionsUseTheProcessWideTable) {
  // This table outlives the test, so the Exit at the end leaves it empty for other users in the
  // same process.
  CSystemReferenceTable::GetInstance().Init();
  int object = 0;
  const uint32_t reference = AddSystemReference(&object);
  EXPECT_GE(reference, 2u);
  EXPECT_EQ(FetchSystemReference(reference), &object);
  EXPECT_TRUE(ReleaseSystemReference(reference));
  EXPECT_EQ(FetchSystemReference(reference), nullptr);
  CSystemReferenceTable::GetInstance().Exit();
}

}  // namespace
}  // namespace Zorv::Ng
