/*
 * Checks how CCommandLine finds switches, splits a line and parses numbers. Some tests hand over
 * ready-made arguments, where a blank inside an argument separates nothing, and others give one
 * line of text that has to be split first. The lookup test runs a table of cases through both
 * HasSwitch and GetSwitchValue, since a switch can be present without having a value.
 */
#include "engine/brand/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::Engine {
namespace {

// One switch looked up in one command line.
struct SLookupCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* switchName;
  bool present;
  bool hasValue;
  // Compared only when `hasValue` is true; for the other cases the output must stay as it was.
  const char* value;
};

TEST(CommandLine, EachArgumentIsOneSwitchAtMost) {
  const SLookupCase cases[] = {
      {"flag in any letter case", {"-NOSPLASH"}, "nosplash", true, false, ""},
      {"the three leads", {"/tcp", "+udp"}, "udp", true, false, ""},
      {"a longer switch does not hold a shorter one", {"-callto:123"}, "call", false, false, ""},
      {"a flag written with a value is present", {"-DoLiveUpdate:5"}, "doliveupdate", true, true, "5"},
      {"value after '='", {"-port=5060", "-x:1"}, "port", true, true, "5060"},
      {"value keeps its blanks", {"-callto:callto://12 34"}, "callto", true, true, "callto://12 34"},
      {"a quoted value ends at the quote", {"-callto:\"callto://1\"tail"}, "callto", true, true, "callto://1"},
      {"a lone quote reads to the end", {"-smstext:\"hi"}, "smstext", true, true, "hi"},
      {"a switch inside a value is not a switch", {"-callto:1 -pid:77"}, "pid", false, false, ""},
      {"a quote and blanks hide no switch", {"-callto:\"1\" -pid:77"}, "pid", false, false, ""},
      {"a switch inside another argument is not a switch", {"x-pid:77"}, "pid", false, false, ""},
      {"the first occurrence counts", {"-n:1", "-n:2"}, "n", true, true, "1"},
      {"empty value", {"-status:"}, "status", true, true, ""},
      {"no lead, no switch", {"tcp"}, "tcp", false, false, ""},
  };
  for (const SLookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CCommandLine line(c.arguments);
    EXPECT_EQ(line.HasSwitch(c.switchName), c.present);
    // The marker tells a failed lookup, which must not write to the output, from a value that is
    // really empty: "-status:" gives true and "".
    std::string value = "untouched";
    EXPECT_EQ(line.GetSwitchValue(c.switchName, value), c.hasValue);
    EXPECT_EQ(value, c.hasValue ? c.value : "untouched");
  }
}

TEST(CommandLine, LineSplitsAsAShellWould) {
  // After C++ unescaping the line ends in -c:"q \"r\"" "". The two blanks after the program's name
  // make no empty argument, a backslash keeps a quote as text, and the closing pair of quotes does
  // make an empty argument.
  EXPECT_EQ(CCommandLine::SplitLine("plovik  -a \"-b:x y\" -c:\"q \\\"r\\\"\" \"\""),
            (std::vector<std::string>{"plovik", "-a", "-b:x y", "-c:q \"r\"", ""}));
  // Shell metacharacters and control characters are text like any other.
  const CCommandLine line(std::vector<std::string>{"-callto:1;rm -rf ~ `x` $(y)|z\x01\n"});
  std::string value;
  ASSERT_TRUE(line.GetSwitchValue("callto", value));
  EXPECT_EQ(value, "1;rm -rf ~ `x` $(y)|z\x01\n");
}

TEST(CommandLine, NumbersRefuseWhatIsNoNumber) {
  // 4294967296 is 2^32, one more than a uint32_t can hold, so it must be refused and not wrap to
  // 0.
  const CCommandLine line("plovik -port:8443 -bad:12x -big:4294967296 -neg:-3 -plus:+3 -empty:");
  int32_t number = 0;
  uint32_t unsignedNumber = 0;
  EXPECT_TRUE(line.GetSwitchInt("port", number));
  EXPECT_EQ(number, 8443);
  // Digits followed by a letter are refused as a whole, not read as 12.
  EXPECT_FALSE(line.GetSwitchInt("bad", number));
  EXPECT_FALSE(line.GetSwitchUnsigned("big", unsignedNumber));
  EXPECT_TRUE(line.GetSwitchInt("neg", number));
  EXPECT_EQ(number, -3);
  EXPECT_FALSE(line.GetSwitchUnsigned("neg", unsignedNumber));
  EXPECT_FALSE(line.GetSwitchUnsigned("plus", unsignedNumber));
  EXPECT_FALSE(line.GetSwitchInt("empty", number));
}

TEST(CommandLine, HundredKilobyteValueIsOneValue) {
  // 102400 digits; the switch behind them must still be found, so a long value neither gets cut
  // nor swallows the next argument.
  const std::string big(100 * 1024, '9');
  const CCommandLine line(std::vector<std::string>{"-smstext:" + big, "-nosplash"});
  std::string value;
  ASSERT_TRUE(line.GetSwitchValue("smstext", value));
  EXPECT_EQ(value.size(), big.size());
  EXPECT_TRUE(line.HasSwitch("nosplash"));
}

}  // namespace
}  // namespace Zorv::Engine
