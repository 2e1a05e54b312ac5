#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/LastError.h"

namespace Zorv::Platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(Process, EnvironmentVariablesRoundTripAndBadNamesAreRefused) {
  const std::string name = "ZORV_PROCESS_TEST_VARIABLE";
  EXPECT_EQ(GetEnv(name), std::nullopt);
  EXPECT_TRUE(SetEnv(name, "C:\\value with blanks"));
  EXPECT_EQ(GetEnv(name), "C:\\value with blanks");
  EXPECT_TRUE(SetEnv(name, ""));
  EXPECT_EQ(GetEnv(name), "");  // set but empty is not absent
  EXPECT_TRUE(UnsetEnv(name));
  EXPECT_EQ(GetEnv(name), std::nullopt);

  for (const char* bad : {"", "A=B"}) {
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(SetEnv(bad, "x")) << bad;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  }
}

// Before main() records the arguments they come from the kernel; once it
// has, its copy is answered.
TEST(Process, CommandLineFromTheSystemThenAsRecorded) {
  const std::vector<std::string> fromSystem = CommandLineArguments();
  ASSERT_FALSE(fromSystem.empty());
  EXPECT_EQ(FileNameOf(fromSystem[0]), "platform_tests");

  // The program keeps its real name here so that the test can run again in
  // the same process (gtest's --gtest_repeat).
  const std::string program = ExecutablePath();
  const char* argv[] = {program.c_str(), "-n:2", "two words", "say \"hi\"", ""};
  SetCommandLine(5, argv);
  EXPECT_EQ(CommandLineArguments(),
            (std::vector<std::string>{program, "-n:2", "two words", "say \"hi\"", ""}));
  EXPECT_EQ(CommandLine(), program + " -n:2 \"two words\" \"say \\\"hi\\\"\" \"\"");
}

TEST(Process, IdentityOfTheMachineAndTheProcess) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(ComputerName(), host);
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_EQ(ProcessId(), static_cast<uint32_t>(::getpid()));
}

// The user's folders follow their XDG variable only when it holds an
// absolute path, as the XDG base directory rules say.
TEST(Process, UserFoldersFollowTheirXdgVariablesOnlyWhenAbsolute) {
  struct Case {
    const char* variable;
    std::string (*folder)();
    const char* fallback;  // below the home folder
  } const cases[] = {
      {"XDG_CONFIG_HOME", &UserConfigFolder, ".config"},
      {"XDG_STATE_HOME", &UserStateFolder, ".local/state"},
      {"XDG_DATA_HOME", &UserDataFolder, ".local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const auto saved = GetEnv(c.variable);
    SetEnv(c.variable, "/somewhere/else");
    EXPECT_EQ(c.folder(), "/somewhere/else");
    SetEnv(c.variable, "relative");
    EXPECT_EQ(c.folder(), JoinPath(HomeFolder(), c.fallback));
    UnsetEnv(c.variable);
    EXPECT_EQ(c.folder(), JoinPath(HomeFolder(), c.fallback));
    if (saved) SetEnv(c.variable, *saved);
  }
}

TEST(Process, LocalAddressTableHoldsLoopbackAndCanBeReplacedForTests) {
  const std::vector<SIPv4Address> real = LocalIPv4Addresses();
  const auto loopback = std::find_if(real.begin(), real.end(), [](const SIPv4Address& a) {
    return a.address == kLoopback;
  });
  ASSERT_NE(loopback, real.end());
  EXPECT_EQ(loopback->mask, 0xFF000000u);
  EXPECT_EQ(loopback->interfaceName, "lo");
  EXPECT_NE(loopback->interfaceIndex, 0u);

  const std::vector<SIPv4Address> fake = {
      {0xC0A80105, 0xFFFFFF00, "eth0", 2, 0xC0A801FF},
      {0x0A000001, 0xFF000000, "tun0", 3, 0},
  };
  SetLocalIPv4AddressesForTest(fake);
  const std::vector<SIPv4Address> answered = LocalIPv4Addresses();
  SetLocalIPv4AddressesForTest(std::nullopt);
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0].address, 0xC0A80105u);
  EXPECT_EQ(answered[0].broadcast, 0xC0A801FFu);
  EXPECT_EQ(answered[1].interfaceName, "tun0");
  EXPECT_EQ(LocalIPv4Addresses().size(), real.size());
}

}  // namespace
}  // namespace Zorv::Platform
