// Machine facts read from Linux, over files of the test's making where the
// kernel's own would not show the case.
#include "app/SystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/TextFormats.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

Platform::SIPv4Address Address(const char* text, const char* interfaceName) {
  Platform::SIPv4Address address;
  address.address = ntohl(::inet_addr(text));
  address.interfaceName = interfaceName;
  return address;
}

TEST(SystemInfo, TheRoutingTableNamesTheInterfacesOfTheDefaultRoutes) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "route",
                                            std::string(kRouteHeader) +
                                                "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                                "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                                "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"
                                                "eth1\t00000000\t0101A8C0\t0002\t0\t0\t50\t00000000\t0\t0\t0\n"
                                                "broken line\n"
                                                "wlan0\t00000000\t0103A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"));
  // A link route, a default without gateway and one that is down are no default routes.
  EXPECT_EQ(DefaultRouteInterfaces(folder / "route"), std::vector<std::string>{"wlan0"});
  EXPECT_TRUE(DefaultRouteInterfaces(folder / "missing").empty());
}

TEST(SystemInfo, TheLocalAddressPrefersTheInterfaceWithTheDefaultRoute) {
  const std::vector<Platform::SIPv4Address> machine = {
      Address("127.0.0.1", "lo"), Address("10.0.0.5", "eth0"), Address("192.168.1.20", "wlan0"),
      Address("192.168.1.21", "wlan0")};
  struct Case {
    const char* name;
    std::vector<Platform::SIPv4Address> addresses;
    std::vector<std::string> routed;
    bool found;
    const char* expected;
  } cases[] = {
      {"the second interface has the gateway", machine, {"wlan0"}, true, "192.168.1.20"},
      {"no gateway anywhere: the first interface", machine, {}, true, "10.0.0.5"},
      {"a gateway on an interface without an address", machine, {"ppp0"}, true, "10.0.0.5"},
      {"only loopback", {Address("127.0.0.1", "lo")}, {"lo"}, false, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t address = 0;
    EXPECT_EQ(ChooseLocalIpAddress(c.addresses, c.routed, address), c.found);
    EXPECT_EQ(address, ::inet_addr(c.expected));
  }
}

TEST(SystemInfo, UptimeComesFromProcOrTheBootClock) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "uptime", "350000.12 1234.56\n"));
  STimeSpan span;
  ASSERT_TRUE(GetSystemUptime(span, folder / "uptime"));
  EXPECT_EQ(FormatTimeSpan(span), "4 days 01:13:20");
  ASSERT_TRUE(GetSystemUptime(span, folder / "missing"));
  EXPECT_GE(span.days * 86400 + span.hours * 3600 + span.minutes * 60 + span.seconds, 0);
  EXPECT_EQ(FormatTimeSpan(TimeSpanFromSeconds(59)), "0 days 00:00:59");
}

TEST(SystemInfo, KernelReleasesReadAsNumbers) {
  struct Case {
    const char* release;
    bool ok;
    uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
      {"4.19", true, 4, 19, 0},
      {"unknown", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t major = 0, minor = 0, build = 0;
    EXPECT_EQ(ParseKernelRelease(c.release, major, minor, build), c.ok) << c.release;
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
  }
  uint32_t platform = 0, major = 0, minor = 0, build = 0;
  EXPECT_TRUE(GetOsVersion(platform, major, minor, build));
  EXPECT_EQ(platform, kPlatformLinux);
}

TEST(SystemInfo, TheAddressSpaceLessWhatIsMapped) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "status", "Name:\tx\nVmPeak:\t 9999 kB\nVmSize:\t 1048576 kB\n"));
  double total = 0, available = 0;
  ASSERT_TRUE(GetVirtualMemoryMiB(total, available, folder / "status"));
  EXPECT_EQ(total - available, 1024.0);
  EXPECT_FALSE(GetVirtualMemoryMiB(total, available, folder / "missing"));
  EXPECT_TRUE(GetVirtualMemoryMiB(total, available));
  EXPECT_GT(available, 0.0);
}

TEST(SystemInfo, TheUserAndTheMachineAreNamed) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(GetComputerNameString(), host);
  EXPECT_NE(GetWindowsUserName(), "");
  bool elevated = true;
  EXPECT_TRUE(IsProcessElevated(elevated));
  EXPECT_EQ(elevated, ::geteuid() == 0);

  SLocaleFormat comma;
  comma.decimalSeparator = ",";
  SetLocaleFormat(comma);
  EXPECT_EQ(GetListSeparator(), ";");
  SetLocaleFormat(SLocaleFormat{});
  EXPECT_EQ(GetListSeparator(), ",");
  SetLocaleFormat(std::nullopt);
}

}  // namespace
}  // namespace Zorv::App
