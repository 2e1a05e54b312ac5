/*
 * Checks the switch table and the restart built from it at three levels. The first test drives
 * each table entry alone through RestartArguments and compares the outcome with its carry rule;
 * the second checks whole argument lists, including their order; the third starts a real script
 * and reads back what it received. The first two use the made-up process id 4711, the last one the
 * real id.
 */
#include "app/CommandLineSwitches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/brand/CommandLine.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::App {
namespace {

using Engine::CCommandLine;
using Strings = std::vector<std::string>;

// Compares whole arguments, so "-Server" does not match "-Server:42".
bool Contains(const Strings& arguments, const std::string& argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// Every switch of the table, given alone, either comes back from a restart
// (shown and hidden) or does not, as the table says.
TEST(CommandLineSwitches, EverySwitchIsCarriedAsTheTableSays) {
  std::set<std::string> names;
  for (const SCommandLineSwitch& each : CommandLineSwitches()) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(names.insert(each.name).second) << "listed twice";
    // A kFlagOrUnsigned switch counts as valued here, so DoLiveUpdate is given as
    // "-DoLiveUpdate:42".
    const bool valued = each.form != ESwitchForm::kFlag;
    const std::string given = std::string("-") + each.name + (valued ? ":42" : "");
    const CCommandLine line(Strings{given});
    const Strings shown = RestartArguments(line, {}, 4711);
    // The first field is showWindow: false here, while the {} above keeps its default of true.
    // This pair tells kWhenHidden from kYes.
    const Strings hidden = RestartArguments(line, {false, false, "", false}, 4711);
    // What a restart always writes: this process's id last.
    EXPECT_EQ(shown.back(), "-pid:4711");
    EXPECT_EQ(hidden.back(), "-pid:4711");
    switch (each.carried) {
      case ECarried::kYes:
        EXPECT_TRUE(Contains(shown, given));
        EXPECT_TRUE(Contains(hidden, given));
        break;
      case ECarried::kWhenHidden:
        EXPECT_FALSE(Contains(shown, given));
        EXPECT_TRUE(Contains(hidden, given));
        break;
      case ECarried::kReplacedByPid:
        EXPECT_FALSE(Contains(shown, given));
        // The given "-pid:42" must be gone and exactly one "-pid" left, the new one.
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& a) { return a.starts_with("-pid"); }), 1);
        break;
      case ECarried::kNo:
      // kAddedWhenAsked belongs with kNo here because neither restart asks for noLogon.
      case ECarried::kAddedWhenAsked:
        EXPECT_EQ(shown, Strings{"-pid:4711"});
        EXPECT_EQ(hidden, Strings{"-pid:4711"});
        break;
    }
  }
  // The switches the engine and the shell read are all known.
  for (const char* name : {"https", "tcp", "udp", "vtp", "Server", "port", "gateway", "node", "wan", "status",
                           "logonsilent", "ServiceProcessor", "ResellerModule", "multistart", "nosplash", "minimized",
                           "donotlogon", "callto", "call", "sms", "smsnumber", "smstext", "pid", "n", "rv"}) {
    // The set compares exact spelling, so a name in this list must be written as in the table.
    EXPECT_TRUE(names.count(name)) << name;
  }
}

struct SRestartCase {
  const char* name;
  Strings given;
  SRestart restart;
  Strings expected;  // without the final "-pid:4711" (and "-donotlogon")
};

TEST(CommandLineSwitches, RestartArgumentsInTheirOrder) {
  // 100 * 1024 = 102400 characters, to show that a long value is neither cut nor split.
  const std::string big(100 * 1024, 'x');
  const SRestartCase cases[] = {
      {"the example: minimized dropped when the window shows",
       {"-Server:example", "-multistart", "-minimized"}, {}, {"-multistart", "-Server:example"}},
      {"minimized kept when it does not", {"-minimized", "-nosplash"}, {false, false, "", false},
       {"-nosplash", "-minimized"}},
      {"flags in the table's order, values after them",
       {"/port=5060", "-DELAYSTART", "+rv:7", "-https", "-wan:3", "-Server1:b", "-Server0:a", "-forcechat"}, {},
       {"-https", "-forcechat", "-delaystart", "-Server0:a", "-Server1:b", "-port:5060", "-wan:3", "-rv:7"}},
      {"what is not carried stays behind",
       {"-callto:123", "-Username:me", "-Password:secret", "-udp", "-vtp", "-n:2", "-status:away", "-DoLiveUpdate:3"},
       {}, {}},
      {"the extra switches come first", {"-tcp"}, {true, false, "elevated -DoLiveUpdate:1", false},
       {"-elevated", "-DoLiveUpdate:1", "-tcp"}},
      {"no logon adds its switch", {"-tcp"}, {true, false, "", true}, {"-tcp"}},
      {"a value keeps its blanks, quotes and metacharacters as one argument",
       {"-Server:a b\"c';$(rm -rf ~)|x"}, {}, {"-Server:a b\"c';$(rm -rf ~)|x"}},
      {"a 100 KB value is one argument", {"-Server:" + big}, {}, {"-Server:" + big}},
      {"a switch inside a value is no switch", {"-callto:1 -multistart"}, {}, {}},
  };
  for (const SRestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the cases are constant. The endings are added in the order RestartArguments
    // writes them, the process id before "-donotlogon".
    Strings expected = c.expected;
    expected.push_back("-pid:4711");
    if (c.restart.noLogon) expected.push_back("-donotlogon");
    EXPECT_EQ(RestartArguments(CCommandLine(c.given), c.restart, 4711), expected);
  }
}

// The script writes to args.tmp and renames it to args when done, so the loop below cannot read a
// half-written list.
TEST(CommandLineSwitches, RestartStartsTheProgramWithItsArguments) {
  Platform::CTestTempFolder folder;
  const std::string program = folder / "client.sh";
  // Records its arguments, one a line.
  ASSERT_TRUE(Platform::WriteFileAtomically(
      program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n",
      0700));
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint32_t result = 99;
  // The blank and the semicolon would split this value if a shell read it; it has to come back as
  // one line.
  ASSERT_TRUE(RestartProgram(program, CCommandLine(Strings{"-nosplash", "-Server:a b;c"}), {}, &result));
  EXPECT_EQ(result, 0u);
  std::string recorded;
  // The program runs on its own, so its file may appear later. The loop tries up to 2000 times
  // with 5 ms between, about 10 seconds, before the comparison fails.
  for (int i = 0; i < 2000 && !Platform::ReadWholeFile(folder / "args", recorded); ++i) Platform::SleepMs(5);
  EXPECT_EQ(recorded, "-nosplash\n-Server:a b;c\n-pid:" + std::to_string(Platform::ProcessId()) + "\n");

  // An elevated restart is not offered here; a missing program does not start.
  EXPECT_FALSE(RestartProgram(program, CCommandLine(Strings{}), {true, true, "", false}, &result));
  EXPECT_NE(result, 0u);
  EXPECT_FALSE(RestartProgram(folder / "missing", CCommandLine(Strings{}), {}, &result));
  // RestartProgram sets the result to 0 on entry, so this error comes from the missing file and is
  // not left over from the elevated attempt.
  EXPECT_NE(result, 0u);
}

}  // namespace
}  // namespace Zorv::App
