/*
 * Exercises the memory trace from its level settings through the ring of lines to the file the
 * dump thread writes. The fixture gives each case a registry folder and a store of its own, and
 * levels come from values written there, from pushed values or straight through OnValueChanged.
 * Config objects are built without driving CTrace's hook, which the log capture needs for itself.
 * Dump() only hands a ring over, so a case that reads the dump file first polls until the dump
 * thread has stopped.
 */
#include "framework/output/MemTrace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::Ng::LogTrace::MemTrace {
namespace {

using Configuration::CConfigurationStore;
using Configuration::CConfigurationValue;
using _Private::CConfig;
using _Private::CTraceArray;

// The log's lines while it lives: every log line is offered to the memory
// trace's hook, which these tests leave to it.
class CLogCapture {
 public:
  // The lambda captures nothing, so the lines sit in a static list. That list outlives each
  // capture object and is emptied here, or a case would see the lines of the one before.
  CLogCapture() {
    sLines.clear();
    CTrace::SetMemoryTraceHook([](const char* format, va_list args) { sLines.push_back(Platform::FormatV(format, args)); });
  }
  // Clears the hook whoever set it, so two captures must not overlap: the first to go would
  // silence the other.
  ~CLogCapture() { CTrace::SetMemoryTraceHook(nullptr); }
  static inline std::vector<std::string> sLines;
};

// A configuration store of its own, on registry files in a folder of its own.
class MemTraceTest : public testing::Test {
 protected:
  void SetUp() override { Platform::SetRegistryFolder(folder_ / "registry"); }
  void TearDown() override { Platform::SetRegistryFolder(""); }

  // Writes below the store's default key plus "\system", while the config's own key path names
  // only the "Storage\Trace" part. A failed ASSERT leaves just this helper; the calling case runs
  // on.
  void WriteLevel(const char* name, uint32_t value) {
    Platform::HRegKey key = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                          std::string(CConfigurationStore::kDefaultRegistryKey) + "\\system\\Storage\\Trace",
                                          Platform::kKeyAllAccess, key),
              Platform::kErrorSuccess);
    Platform::RegistrySetValue(key, name, Platform::kRegDword, &value, 4);
    Platform::RegistryCloseKey(key);
  }
  void WriteText(const char* name, const std::string& text) {
    Platform::HRegKey key = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                          std::string(CConfigurationStore::kDefaultRegistryKey) + "\\system\\Storage\\Trace",
                                          Platform::kKeyAllAccess, key),
              Platform::kErrorSuccess);
    // The size counts the closing zero, so "3" is written as 2 bytes.
    Platform::RegistrySetValue(key, name, Platform::kRegSz, text.c_str(), uint32_t(text.size() + 1));
    Platform::RegistryCloseKey(key);
  }
  static CConfigurationValue Number(int32_t value) {
    CConfigurationValue result;
    result.SetInt(value);
    return result;
  }

  // Declared before the store, so the folder is destroyed after it.
  Platform::CTestTempFolder folder_;
  CConfigurationStore store_;
};

TEST_F(MemTraceTest, LevelsFromTheConfiguration) {
  const std::vector<std::string> nothingLogged;
  struct Case {
    const char* name;
    int configured;  // -1: no value
    int level;
    std::vector<std::string> logged;
  } const cases[] = {
      {"no value: off", -1, 0, nothingLogged},
      {"formats only", 1, 1, nothingLogged},
      {"keeps", 2, 2, nothingLogged},
      {"dumps on status", 4, 4, nothingLogged},
      {"out of range", 7, 0, {"Value of configuration key 'Storage\\Trace\\MemTraceLevel' is not valid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps a level written for one case from being found by the next, which
    // matters most for a case that expects no value.
    Platform::SetRegistryFolder(folder_ / c.name);
    if (c.configured >= 0) WriteLevel("MemTraceLevel", uint32_t(c.configured));
    CLogCapture log;
    // With the hook left alone, a level above 0 cannot replace the capture's hook, and the message
    // about an invalid value is still seen.
    CConfig config(&store_, /*installHook=*/false);
    config.Load();
    EXPECT_TRUE(config.IsLoaded());
    EXPECT_EQ(config.GetLevel(), c.level);
    EXPECT_EQ(config.IsEnabled(), c.level != 0);
    // Level 1 is the case that parts these answers: enabled, yet not storing.
    EXPECT_EQ(config.IsStoring(), c.level >= 2);
    EXPECT_EQ(config.IsDumpOnStatus(), c.level >= 4);
    EXPECT_EQ(log.sLines, c.logged);
  }

  // A text value is ignored; the flag reads any non-zero number as on.
  Platform::SetRegistryFolder(folder_ / "types");
  WriteText("MemTraceLevel", "3");
  WriteLevel("MemTraceUseDynamicBufferOnly", 9);
  // The captures made in the loop are gone by now, so this one has the hook to itself. It must
  // exist before Load, which logs the complaint about the type.
  CLogCapture log;
  CConfig config(&store_, false);
  config.Load();
  EXPECT_EQ(config.GetLevel(), 0);
  EXPECT_TRUE(config.UseDynamicBufferOnly());
  EXPECT_EQ(log.sLines, std::vector<std::string>{"Configuration key 'Storage\\Trace\\MemTraceLevel' is not of type DWORD and "
                                                 "therefore ignored"});
}

TEST_F(MemTraceTest, PushedChangesFollowTheValues) {
  using Configuration::PushValues;
  CConfig config(&store_, false);
  config.Load();
  // The lower-case name must still reach the level: value names match whatever their case.
  PushValues("Storage\\Trace", {{"memtracelevel", Number(3)}}, false, store_);
  EXPECT_EQ(config.GetLevel(), 3);
  PushValues("Storage\\Trace", {{"MemTraceLevel", Number(-1)}}, false, store_);
  EXPECT_EQ(config.GetLevel(), 0) << "out of range switches it off";
  // Raises the level from 0 to 2 first; without this the deletion that follows would change
  // nothing and prove nothing.
  PushValues("Storage\\Trace", {{"MemTraceLevel", Number(2)}}, false, store_);
  PushValues("Storage\\Trace", {{"MemTraceLevel", CConfigurationValue()}}, true, store_);
  EXPECT_EQ(config.GetLevel(), 0) << "deleting the value switches it off";
  PushValues("Storage\\Trace", {{"MemTraceUseDynamicBufferOnly", Number(1)}}, false, store_);
  EXPECT_TRUE(config.UseDynamicBufferOnly());
  PushValues("Storage\\Trace", {{"MemTraceUseDynamicBufferOnly", CConfigurationValue()}}, true, store_);
  EXPECT_FALSE(config.UseDynamicBufferOnly());
  // Values beside the two it follows reach it not.
  PushValues("Storage\\Trace", {{"Other", Number(4)}}, false, store_);
  EXPECT_EQ(config.GetLevel(), 0);
}

TEST_F(MemTraceTest, LevelOneFormatsButKeepsNothingLevelTwoKeeps) {
  CConfig config(&store_, false);
  config.Load();
  // Calls the handler directly, as the push service would, so the level changes without any
  // registry value.
  config.OnValueChanged(0, "", "MemTraceLevel", Number(1), false);
  CMemTrace memTrace(&config);
  memTrace.Add("CQueue::Post - %d in use", 3);
  EXPECT_TRUE(memTrace.CurrentLines().empty());

  config.OnValueChanged(0, "", "MemTraceLevel", Number(2), false);
  // 5000 characters exceed both the 2000 of kFormatStep and the 300 bytes of an entry's inline
  // text, so the format buffer has to grow and the ring has to use a heap block.
  const std::string longText(5000, 'x');
  memTrace.Add("CQueue::Post - %d in use", 4);
  memTrace.Add("%s", longText.c_str());
  EXPECT_EQ(memTrace.CurrentLines(), (std::deque<std::string>{"CQueue::Post - 4 in use", longText}));
}

// A heap block holds the text and its closing zero but is at least 300 bytes: 400 characters take
// 401, while 10 characters with dynamicOnly still take 300. Lengths 298 and 299 mark the border
// between inline and heap.
TEST(TraceArrayTest, EntriesKeepShortTextsInlineAndLongOnesInSizedBlocks) {
  CTraceArray array;
  struct Case {
    size_t length;
    bool dynamicOnly;
    bool onHeap;
    uint32_t heapSize;
  } const cases[] = {
      {298, false, false, 0}, {299, false, true, 300}, {400, false, true, 401},
      {10, true, true, 300},  {299, true, true, 300},  {400, true, true, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.dynamicOnly ? " dynamic only" : ""));
    CTraceArray fresh;
    const std::string text(c.length, 'a');
    ASSERT_TRUE(fresh.Add(text, 1, c.dynamicOnly));
    const CTraceArray::SEntry& entry = fresh.GetItem(0);
    EXPECT_EQ(entry.heapText != nullptr, c.onHeap);
    EXPECT_EQ(entry.heapSize, c.heapSize);
    EXPECT_EQ(std::string(entry.Text(), entry.length), text);
  }
}

TEST(TraceArrayTest, TheRingKeepsTheLast10000Lines) {
  CTraceArray array;
  for (int i = 0; i < 10001; ++i) array.Add("line " + std::to_string(i), i, false);
  EXPECT_EQ(array.GetCount(), 10000u);
  EXPECT_FALSE(array.IsContiguous());
  EXPECT_STREQ(array.GetItem(0).Text(), "line 1");
  EXPECT_STREQ(array.GetItem(9999).Text(), "line 10000");
}

TEST_F(MemTraceTest, ADumpWritesTheRingBesideTheTraceFile) {
  CConfig config(&store_, false);
  config.Load();
  config.OnValueChanged(0, "", "MemTraceLevel", Number(4), false);
  CMemTrace memTrace(&config);
  const std::string dump = folder_ / "App[0]_dmp.trc";
  // Has to come before Dump(), or the dump would go to the path derived from the trace file.
  memTrace.SetDumpPathForTest(dump);
  for (int i = 0; i < 10001; ++i) memTrace.Add("line %d", i);
  memTrace.Dump();
  // No wait is needed here: Dump() has already swapped the rings when it returns, whatever the
  // thread is doing.
  EXPECT_TRUE(memTrace.CurrentLines().empty()) << "a new ring takes the old one's place";
  ASSERT_TRUE(Platform::Eventually([&] { return !memTrace.IsDumpThreadRunning(); }));

  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(dump, contents));
  const std::string stars(41, '*');
  std::string blank(41, ' ');  // not "*" + ...: a false -Wrestrict of GCC 12
  blank.front() = blank.back() = '*';
  const std::string banner = stars + "\r\n" + blank + "\r\n*         file is not contiguous        *\r\n" + blank +
                             "\r\n" + stars + "\r\n";
  ASSERT_EQ(banner.size(), 215u);
  ASSERT_EQ(contents.substr(0, banner.size()), banner);
  // "YYYY-MM-DD hh:mm:ss " then the text: the second line comes first.
  const std::string first = contents.substr(banner.size(), contents.find("\r\n", banner.size()) - banner.size());
  ASSERT_EQ(first.size(), 20u + 6u);
  EXPECT_EQ(first.substr(20), "line 1");
  EXPECT_EQ(first[4], '-');
  EXPECT_EQ(first[19], ' ');
  EXPECT_NE(contents.find("line 10000\r\n"), std::string::npos);
  EXPECT_EQ(contents.find("line 0\r\n"), std::string::npos);
}

TEST_F(MemTraceTest, AtMostFiveRingsWaitForTheDumpThread) {
  CConfig config(&store_, false);
  config.Load();
  config.OnValueChanged(0, "", "MemTraceLevel", Number(5), false);
  CMemTrace memTrace(&config);
  const std::string dump = folder_ / "dump_dmp.trc";
  memTrace.SetDumpPathForTest(dump);
  {
    // The dump thread takes the framework lock for the path first.
    CFrameworkLock lock;
    // The first Dump starts the thread, which then blocks on the lock held here before it has
    // taken a ring. Rings 0 to 4 fill the five waiting places, and rings 5 and 6 find none free.
    for (int ring = 0; ring < 7; ++ring) {
      memTrace.Add("ring %d", ring);
      memTrace.Dump();
    }
  }
  // The inner scope has released the framework lock by now; while it was held the thread could not
  // finish and this wait would fail.
  ASSERT_TRUE(Platform::Eventually([&] { return !memTrace.IsDumpThreadRunning(); }));
  memTrace.Add("ring 7");
  memTrace.Dump();
  ASSERT_TRUE(Platform::Eventually([&] { return !memTrace.IsDumpThreadRunning(); }));
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(dump, contents));
  for (int ring = 0; ring < 5; ++ring) EXPECT_NE(contents.find("ring " + std::to_string(ring)), std::string::npos);
  EXPECT_EQ(contents.find("ring 5"), std::string::npos) << "the sixth ring was thrown away";
  EXPECT_EQ(contents.find("ring 6"), std::string::npos) << "and the seventh";
  EXPECT_NE(contents.find("ring 7"), std::string::npos) << "once the queue drained, rings wait again";
}

TEST_F(MemTraceTest, ADumpThreadThatCannotStartLeavesTheRingsForTheNextDump) {
  CConfig config(&store_, false);
  config.Load();
  config.OnValueChanged(0, "", "MemTraceLevel", Number(5), false);
  CMemTrace memTrace(&config);
  const std::string dump = folder_ / "late_dmp.trc";
  memTrace.SetDumpPathForTest(dump);
  memTrace.Add("first ring");
  // Makes just the next thread start fail, so the first Dump queues its ring with nobody to write
  // it and the second Dump starts normally.
  Platform::CThread::FailNextStartsForTest(1);
  memTrace.Dump();
  // The running flag has to fall back to false after a failed start; if it stayed set, later dumps
  // would count on a thread that does not exist.
  EXPECT_FALSE(memTrace.IsDumpThreadRunning());
  EXPECT_FALSE(Platform::FileExists(dump));

  memTrace.Add("second ring");
  memTrace.Dump();
  ASSERT_TRUE(Platform::Eventually([&] { return !memTrace.IsDumpThreadRunning(); }));
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(dump, contents));
  // One dump thread writes both rings: it works through the waiting list, not just the ring of the
  // call that started it.
  EXPECT_NE(contents.find("first ring"), std::string::npos);
  EXPECT_NE(contents.find("second ring"), std::string::npos);
}

// The extension is found whatever its case, so "App[0].TRC" becomes "App[0]_dmp.trc". A path
// ending in a slash has an empty file name, which gets the suffix added while the ".trc" of its
// folder stays.
TEST(MemTraceDumpPathTest, OnlyTheFileNamesExtensionChanges) {
  struct Case {
    const char* trace;
    const char* dump;
  } const cases[] = {
      {"/var/log/App[0].trc", "/var/log/App[0]_dmp.trc"},
      {"/t.trc/App[0].trc", "/t.trc/App[0]_dmp.trc"},
      {"App[3].trc", "App[3]_dmp.trc"},
      {"/logs/App[0].TRC", "/logs/App[0]_dmp.trc"},
      {"/logs/App[0]", "/logs/App[0]_dmp.trc"},
      {"/logs.trc/", "/logs.trc/_dmp.trc"},
  };
  for (const Case& c : cases) EXPECT_EQ(CMemTrace::DumpPathFor(c.trace), c.dump) << c.trace;
}

}  // namespace
}  // namespace Zorv::Ng::LogTrace::MemTrace
