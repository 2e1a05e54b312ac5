/*
 * Exercises the trace and the log end to end: lines go in through the macros or the adapter and
 * are read back from a recording storage, where file name, prefix and text can be compared. The
 * trace, the log and the facade are process-wide objects, so the fixture attaches its own storage
 * and sets the switches before each test and detaches the storage afterwards. Expected texts are
 * compared without time and thread number, which differ from run to run. The last test stands
 * outside the fixture and reads a real file instead.
 */
#include "framework/trace/Trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/config/PushService.h"
#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogBuffer.h"
#include "framework/trace/StorageTestSupport.h"
#include "framework/trace/TraceInterfaceImplementer.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::LogTrace {
namespace {

using Storage::CRecordingStorage;
using Storage::IStorageInterface;

// "yyyy-mm-dd hh:mm:ss [ttttt] " at the start of `text`: the length of the
// match, 0 when there is none.
size_t LinePrefixLength(const std::string& text) {
  // A 'd' stands for one digit and every other character for itself. These 21 characters, at least
  // five digits and the closing "] " make 28 the shortest match.
  const char* pattern = "dddd-dd-dd dd:dd:dd [";
  size_t at = 0;
  for (; pattern[at] != '\0'; ++at) {
    if (at >= text.size()) return 0;
    const bool digit = text[at] >= '0' && text[at] <= '9';
    if (pattern[at] == 'd' ? !digit : text[at] != pattern[at]) return 0;
  }
  // The thread number may be longer than five digits, so the digits are counted instead of being
  // part of the pattern.
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  // `at` is at most the length of the text here, so compare finds too few characters at the end of
  // a short text and does not throw.
  if (digits < 5 || text.compare(at, 2, "] ") != 0) return 0;
  return at + 2;
}

// The trace and the log write into a recording storage; each test starts
// with both outputs named and switched on, no indentation, part flags on.
class TraceTest : public ::testing::Test {
 protected:
  // The storage is attached before the switches are set, because Enable also sets the local output
  // of that storage. The part flags live in the process-wide trace and keep what an earlier test
  // did to them, so all four are set again.
  void SetUp() override {
    trace_.SetStorage(&storage_);
    log_.SetStorage(&storage_);
    SetOutputIdentity({"TraceTest", 3, "1.0"});
    CLogTraceFacade::GetInstance().Init();
    trace_.Enable(true, false);
    log_.Enable(true, false);
    for (uint32_t part = 1; part <= 4; ++part) trace_.SetApplicationPartEnabled(part, true);
  }
  // Clear drops levels a test left open without writing a separator. The storage is a member of
  // the fixture and ends with it, so the trace and the log must let go of its address here.
  void TearDown() override {
    CTraceContext::GetInstance().Clear();
    CTrace::SetMemoryTraceHook(nullptr);
    trace_.SetStorage(nullptr);
    log_.SetStorage(nullptr);
  }
  // Cuts off the time and thread number but keeps the indentation, so an expected text starts with
  // the blanks of its open levels.
  std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    for (const auto& line : storage_.Lines(IStorageInterface::Trace)) texts.push_back(line.prefix.substr(LinePrefixLength(line.prefix)) + line.text);
    return texts;
  }

  CTrace& trace_ = CTrace::GetInstance();
  CLog& log_ = CLog::GetInstance();
  CRecordingStorage storage_;
};

// Two lines are expected from one trace call: the line itself, and the separator written when the
// scope closes.
TEST_F(TraceTest, WritesALineWithTimeThreadAndIndentation) {
  {
    ZORV_TRACE_SCOPE();
    ZORV_TRACE("CQueue::Post - no free slot (%u in use)", 3u);
  }
  const auto lines = storage_.Lines(IStorageInterface::Trace);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].fileName, "TraceTest[3].trc");
  ASSERT_GT(LinePrefixLength(lines[0].prefix), 0u) << lines[0].prefix;
  EXPECT_EQ(lines[0].prefix.substr(LinePrefixLength(lines[0].prefix)), "  ");
  EXPECT_EQ(lines[0].text, "CQueue::Post - no free slot (3 in use)");
  EXPECT_EQ(lines[0].endOfLine, "");
  // Closing the outermost scope after a line writes a blank separator line
  // with the indentation of the closed level.
  EXPECT_EQ(lines[1].prefix.substr(LinePrefixLength(lines[1].prefix)), "  ");
  EXPECT_EQ(lines[1].text, " ");
}

TEST_F(TraceTest, SelectsByApplicationPartOrActivity) {
  struct Case {
    const char* name;
    uint32_t part;
    uintptr_t activity;
    bool partOneOn;
    bool written;
  } cases[] = {
      {"part 1 whatever the activity", 1, 77, true, true},
      {"part 1 switched off", 1, 0, false, false},
      {"part 5 has no flag", 5, 0, true, false},
      {"part 0 has no flag", 0, 0, true, false},
  };
  // Calls the trace function directly, since part and activity must vary from case to case. A line
  // has to be written exactly when IsEnabled answers true for the same pair.
  for (const Case& c : cases) {
    storage_.Clear();
    trace_.SetApplicationPartEnabled(1, c.partOneOn);
    CTrace::Trace(trace_, c.part, c.activity, "line %d", 1);
    EXPECT_EQ(storage_.Lines().size(), c.written ? 1u : 0u) << c.name;
    EXPECT_EQ(trace_.IsEnabled(c.part, c.activity), c.written) << c.name;
  }
  trace_.SetApplicationPartEnabled(5, true);  // no flag: nothing changes
  EXPECT_FALSE(trace_.IsApplicationPartEnabled(5));
}

TEST_F(TraceTest, TraceOffWritesNothingButFeedsTheMemoryTrace) {
  // The hook is a plain function pointer, so its lambda can capture nothing and the list has to be
  // static. It outlives the test body, hence the clear before use in case the test runs again in
  // the same process.
  static std::vector<std::string> offered;
  offered.clear();
  CTrace::SetMemoryTraceHook([](const char* format, va_list args) {
    char text[64];
    vsnprintf(text, sizeof text, format, args);
    offered.push_back(text);
  });
  {
    ZORV_TRACE_SCOPE();
    ZORV_TRACE("counted %d", 1);
    const uint32_t counter = trace_.LineCounter();
    // Switched off while the scope is still open, so closing the level writes no separator and "
    // counted 1" stays the only line in the storage. The hook still gets both texts, and without
    // the indentation.
    trace_.Enable(false, false);
    ZORV_TRACE("not written %d", 2);
    EXPECT_EQ(trace_.LineCounter(), counter);
    EXPECT_FALSE(ZORV_TRACE_IS_ON());
  }
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"  counted 1"}));
  EXPECT_EQ(offered, (std::vector<std::string>{"counted 1", "not written 2"}));

  // With no memory trace installed a call has nothing to do.
  CTrace::SetMemoryTraceHook(nullptr);
  // The trace is still off from above, so removing the hook takes away the last receiver.
  EXPECT_FALSE(CTrace::IsActive());
}

TEST_F(TraceTest, IndentationLevelsAndSeparators) {
  CTraceContext& context = CTraceContext::GetInstance();
  // Opening the first level puts the line counter back to 0, and closing it with the counter still
  // at 0 skips the separator.
  context.Indent(2);
  context.Unindent();
  EXPECT_TRUE(storage_.Lines().empty());  // no line inside: no separator

  EXPECT_EQ(context.Reset(), 0u);
  context.Unindent();  // nothing open: nothing happens
  context.Indent(2);
  context.Indent(2);
  context.Indent(2);
  ZORV_TRACE("deep");
  context.Unindent();
  ZORV_TRACE("less");
  // Three levels were opened and one closed, so Reset answers 2. The separator is written before
  // the prefix is rebuilt: the 4 blanks still in front of "less" plus the separator's own blank
  // give the 5 blanks expected below.
  EXPECT_EQ(context.Reset(), 2u);
  EXPECT_EQ(context.Depth(), 0u);
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"      deep", "    less", "     "}));
}

TEST_F(TraceTest, EachThreadIndentsOnlyItsOwnLines) {
  auto body = [](const char* name, int depth) {
    for (int i = 0; i < depth; ++i) CTraceContext::GetInstance().Indent(2);
    for (int i = 0; i < 50; ++i) ZORV_TRACE("%s %d", name, i);
    // Clear instead of Unindent, because a separator from either thread would add to the 100 lines
    // counted at the end.
    CTraceContext::GetInstance().Clear();
  };
  std::thread a(body, "a", 1);
  std::thread b(body, "b", 3);
  a.join();
  b.join();
  int seen = 0;
  // Lines of both threads may be mixed in any order, so each is assigned by its name. A reverse
  // search starting at 0 can match only at the start: 2 blanks before "a" for one level, 6 before
  // "b" for three.
  for (const auto& text : TraceTexts()) {
    if (text.find('a') != std::string::npos) {
      EXPECT_EQ(text.rfind("  a ", 0), 0u) << text;
    } else {
      EXPECT_EQ(text.rfind("      b ", 0), 0u) << text;
    }
    ++seen;
  }
  EXPECT_EQ(seen, 100);
}

// The framework lock's release scope takes the indentation away with the
// levels of the lock and gives both back.
TEST_F(TraceTest, FrameworkUnlockGivesUpTheIndentationWithTheLock) {
  Synchronization::MeasuredCriticalSection& lock = FrameworkLock();
  CTraceContext& context = CTraceContext::GetInstance();
  // Three nested holds, so the release scope has to give up all of them at once and take the same
  // number back, not just one.
  CFrameworkLock a;
  CFrameworkLock b;
  CFrameworkLock c;
  context.Indent(2);
  context.Indent(2);
  {
    CFrameworkUnlock unlock;
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    EXPECT_EQ(context.Depth(), 0u);
    // Probing from inside proves the lock is truly free, not one level down.
    std::atomic<bool> taken{false};
    // Another thread has to try the lock: it is recursive, so this thread could enter it again
    // even while holding it. With a hold left over, the probe would block and the join would not
    // return.
    std::thread probe([&] {
      CFrameworkLock held;
      taken = true;
    });
    probe.join();
    EXPECT_TRUE(taken);
  }
  EXPECT_EQ(lock.RecursionCount(), 3u);
  EXPECT_EQ(context.Depth(), 2u);
  // Only the number of levels is remembered, not their widths. Two levels reopened at 2 blanks
  // each give 4, the same as before because both were opened with 2.
  EXPECT_EQ(context.LinePrefix(), "    ");
}

TEST_F(TraceTest, LogLinesAreCopiedToTheTrace) {
  CTraceContext::GetInstance().Indent(2);
  ZORV_LOG("Status \"%s\" was cleared", "X");
  const auto logs = storage_.Lines(IStorageInterface::Log);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].fileName, "TraceTest[3].log");
  // The prefix ends where the time and thread number end, although a level is open. The copy in
  // the trace does carry the 2 blanks.
  EXPECT_EQ(logs[0].prefix.size(), LinePrefixLength(logs[0].prefix));  // no indentation in the log
  EXPECT_EQ(logs[0].text, "Status \"X\" was cleared");
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"  Status \"X\" was cleared"}));

  storage_.Clear();
  trace_.Enable(false, false);
  ZORV_LOG_TEXT("only the log");
  EXPECT_EQ(storage_.Lines(IStorageInterface::Log).size(), 1u);
  EXPECT_TRUE(storage_.Lines(IStorageInterface::Trace).empty());
  log_.Enable(false, false);
  ZORV_LOG("nothing %d", 1);
  // The one line left is "only the log" from before; with both outputs off the last call adds
  // nothing.
  EXPECT_EQ(storage_.Lines().size(), 1u);
}

TEST_F(TraceTest, LongLinesGrowTheBufferAndBadArgumentsGiveTheMarker) {
  const std::string text(5000, 'x');
  ZORV_TRACE_TEXT(text.c_str());
  // A wide character that the C locale cannot convert.
  ZORV_TRACE("name %ls", L"\u00e9t\u00e9");
  const auto lines = storage_.Lines(IStorageInterface::Trace);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, text);
  // The 5000 characters arrive whole, in a buffer that has grown to 8192.
  EXPECT_EQ(lines[0].capacity, 8192u);
  // When formatting fails, the marker is followed by the format itself with its %ls unexpanded, so
  // the line still shows which call it came from.
  EXPECT_EQ(lines[1].text, std::string(CLogTraceBase::kFormatErrorMarker) + "name %ls");
  // Each buffer borrowed from the storage must be given back, also for the line whose formatting
  // failed.
  EXPECT_EQ(storage_.Lent(), storage_.Returned());
}

TEST_F(TraceTest, LinesBeforeNamingAndAfterExitAreLost) {
  // Exit ends only the trace's output. The log line below is still written, but its copy to the
  // trace is lost as well, until Init names the output again.
  CLogTraceFacade::GetInstance().Exit();
  ZORV_TRACE("after exit");
  ZORV_LOG("the log goes on");
  EXPECT_TRUE(storage_.Lines(IStorageInterface::Trace).empty());
  EXPECT_EQ(storage_.Lines(IStorageInterface::Log).size(), 1u);
  CLogTraceFacade::GetInstance().Init();
  ZORV_TRACE("named again");
  EXPECT_EQ(storage_.Lines(IStorageInterface::Trace).size(), 1u);
}

TEST_F(TraceTest, EnableAlsoSwitchesTheStoragesLocalOutput) {
  // The two arguments are independent: the trace goes off while the storage's local output goes
  // on.
  trace_.Enable(false, true);
  EXPECT_FALSE(trace_.IsOn());
  EXPECT_TRUE(storage_.IsLocalEnabled(IStorageInterface::Trace));
  trace_.EnableLocalOutput(false);
  EXPECT_FALSE(trace_.IsLocalOutputEnabled());
}

TEST_F(TraceTest, PauseScopeRestoresOnlyWhatItSwitchedOff) {
  trace_.Enable(false, false);
  {
    // The trace is already off, so the scope has switched nothing and its end must not resume.
    // Otherwise both the trace and the local output would come on here.
    CTraceOutputPause pause;
  }
  EXPECT_FALSE(trace_.IsOn());
  EXPECT_FALSE(storage_.IsLocalEnabled(IStorageInterface::Trace));

  trace_.Enable(true, false);
  {
    CTraceOutputPause pause;
    EXPECT_FALSE(trace_.IsOn());
    ZORV_TRACE("paused");
  }
  EXPECT_TRUE(trace_.IsOn());
  // Also the local trace output, though it was configured off.
  EXPECT_TRUE(storage_.IsLocalEnabled(IStorageInterface::Trace));
  {
    CTraceOutputPause notPaused(false);
    EXPECT_TRUE(trace_.IsOn());
  }
  // Covers the whole test: "paused" was dropped for good, not held back until the trace resumed.
  EXPECT_TRUE(storage_.Lines().empty());
}

TEST_F(TraceTest, FilePathJoinsTheStorageDirectory) {
  // With no directory set the path is the bare file name. Below, a directory gives the same form
  // of path with or without its trailing slash.
  EXPECT_EQ(trace_.GetFilePath(), "TraceTest[3].trc");
  storage_.SetDirectory(IStorageInterface::Trace, "/var/log/");
  EXPECT_EQ(trace_.GetFilePath(), "/var/log/TraceTest[3].trc");
  storage_.SetDirectory(IStorageInterface::Log, "/var/log");
  EXPECT_EQ(log_.GetFilePath(), "/var/log/TraceTest[3].log");
}

TEST_F(TraceTest, TheAdapterServesTheTransportAndTheVoiceEngine) {
  CTraceInterfaceImplementer& adapter = CTraceInterfaceImplementer::GetInstance();
  // One object seen through its two interfaces. Both indent the same context of this thread, so
  // their levels add up.
  Vtp::IVtpTrace& vtp = adapter;
  VoiceEngine::Trace::ITrace& voice = adapter;
  vtp.IVtpTrace_Indent();
  voice.Indent();
  // The percent sign must come through unchanged, which would fail if the text were used as a
  // format.
  vtp.IVtpTrace_Trace("100% text, not a format");
  voice.Log("voice engine text stays out");
  EXPECT_EQ(voice.Trace("voice engine %s stays out"), 0);
  voice.Unindent();
  vtp.IVtpTrace_Unindent();
  bool wasOn = false;
  vtp.IVtpTrace_Pause(wasOn);
  EXPECT_TRUE(wasOn);
  EXPECT_FALSE(trace_.IsOn());
  vtp.IVtpTrace_Resume();
  EXPECT_TRUE(trace_.IsOn());
  // Two levels of 2 blanks stand before the text. Closing the inner one leaves 2, and the
  // separator's own blank makes 3. The voice engine's texts leave no line.
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"    100% text, not a format", "   "}));
}

// Loads the activity settings from the configuration and follows pushed
// changes; runs once per process, as the facade's Start does.
TEST_F(TraceTest, ActivitiesComeFromTheConfigurationAndItsChanges) {
  Platform::CTestTempFolder registry;
  ASSERT_FALSE(registry.Path().empty());
  Platform::SetRegistryFolder(registry.Path());
  const std::string base = std::string(Configuration::CConfigurationStore::kDefaultRegistryKey) +
                           "\\system\\storage\\trace\\activities\\";
  auto write = [&](const std::string& key, const char* name, uint32_t value) {
    Platform::HRegKey handle = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, base + key, Platform::kKeyAllAccess, handle), 0u);
    Platform::RegistrySetValue(handle, name, Platform::kRegDword, &value, 4);
    Platform::RegistryCloseKey(handle);
  };
  // Written before Start, which reads the stored settings. Later changes arrive as pushes.
  write("activity\\one", "applicationpart", 5);
  write("activity\\one", "activity", 9);
  write("activity\\one", "enable", 1);
  write("applicationpart\\two", "applicationpart", 2);
  write("applicationpart\\two", "enable", 0);

  CLogTraceFacade::GetInstance().Start();
  EXPECT_TRUE(trace_.IsActivitySelected(5, 9));
  // Part 5 has no flag of its own, so only the selected activity 9 can let this pair through.
  EXPECT_TRUE(trace_.IsEnabled(5, 9));
  EXPECT_FALSE(trace_.IsApplicationPartEnabled(2));

  using Configuration::PushedInt;
  using Configuration::PushValues;
  const std::string parts = "storage\\trace\\activities\\applicationpart\\";
  const std::string activities = "storage\\trace\\activities\\activity\\";
  // An element moves from part 2 to part 3: part 2 is switched off, part 3 on.
  PushValues(parts + "moving", {{"applicationpart", PushedInt(2)}, {"enable", PushedInt(1)}});
  EXPECT_TRUE(trace_.IsApplicationPartEnabled(2));
  // Only the part number is pushed, without an enable value. The key that comes back is the one
  // the change line in the trace has to name.
  const std::string moving = PushValues(parts + "moving", {{"applicationpart", PushedInt(3)}});
  EXPECT_FALSE(trace_.IsApplicationPartEnabled(2));
  EXPECT_TRUE(trace_.IsApplicationPartEnabled(3));
  EXPECT_THAT(TraceTexts(), ::testing::Contains(
                                "CTrace::CPrivate::CActivities::CApplicationPart::IPushServiceSetChange - [CHANGE] Key=" +
                                moving));
  // Deleting an element switches its application part back on; application
  // parts outside 1 to 4 change nothing.
  PushValues(parts + "off", {{"applicationpart", PushedInt(4)}, {"enable", PushedInt(0)}});
  EXPECT_FALSE(trace_.IsApplicationPartEnabled(4));
  // The last argument deletes the element. Part 4 was switched off by the push before, so coming
  // back on is the effect of the deletion.
  PushValues(parts + "off", {{"applicationpart", {}}, {"enable", {}}}, true);
  EXPECT_TRUE(trace_.IsApplicationPartEnabled(4));
  // Parts count from 1 and the vector from 0, so part 4 is compared with entry 3.
  std::vector<bool> before;
  for (uint32_t part = 1; part <= 4; ++part) before.push_back(trace_.IsApplicationPartEnabled(part));
  PushValues(parts + "outside", {{"applicationpart", PushedInt(7)}, {"enable", PushedInt(0)}});
  for (uint32_t part = 1; part <= 4; ++part) EXPECT_EQ(trace_.IsApplicationPartEnabled(part), before[part - 1]) << part;

  // An activity is replaced by another; a second one comes and goes.
  PushValues(activities + "one", {{"applicationpart", PushedInt(6)}, {"activity", PushedInt(1)}});
  EXPECT_FALSE(trace_.IsActivitySelected(5, 9));
  EXPECT_TRUE(trace_.IsActivitySelected(6, 1));
  const Configuration::TPushedValues second = {{"applicationpart", PushedInt(8)}, {"activity", PushedInt(2)}, {"enable", PushedInt(1)}};
  PushValues(activities + "two", second);
  EXPECT_TRUE(trace_.IsActivitySelected(8, 2));
  PushValues(activities + "two", second, true);
  EXPECT_FALSE(trace_.IsActivitySelected(8, 2));

  CLogTraceFacade::GetInstance().Exit();
  // The same values selected the pair (8, 2) before Exit, so a push without effect shows that the
  // trace has stopped following the configuration.
  PushValues(activities + "two", second);
  EXPECT_FALSE(trace_.IsActivitySelected(8, 2)) << "no longer followed";
  Platform::SetRegistryFolder("");
}

TEST(LogBufferTest, AppendsTheStartErrorToTheFallbackFile) {
  SetOutputIdentity({"LogBufferTest", 4, ""});
  const std::string file = CLogBuffer::FileName();
  EXPECT_EQ(file, "LogBufferTest[4].trc");
  // Write appends, so a file left by an earlier run would spoil the size and the contents checked
  // below.
  Platform::DeleteFile(file);
  CLogBuffer::GetInstance().Write("%s", "ng.connection.init failed!");
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(file, contents));
  // 20 characters of date, time and blank, 26 of message and the line feed make 47.
  ASSERT_EQ(contents.size(), 47u) << contents;
  // This line has no thread number, which the matcher insists on. An invented one of 8 characters
  // is added to the 20 before it, giving 28.
  EXPECT_EQ(LinePrefixLength(contents.substr(0, 20) + "[12345] "), 28u) << contents;  // the date and time
  EXPECT_EQ(contents.substr(20), "ng.connection.init failed!\n");
  Platform::DeleteFile(file);
}

}  // namespace
}  // namespace Zorv::Ng::LogTrace
