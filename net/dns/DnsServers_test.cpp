/*
 * Checks the parser on one text that mixes good and unusable lines, then the reader on a file in a
 * temporary folder and on a path where none exists.
 */
#include "net/dns/DnsServers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/TestSupport.h"

namespace Zorv::Ng::Dns {
namespace {

TEST(DnsServers, TakesTheIpv4NameserversInTheirOrder) {
  const std::string text =
      "# written by a test\n"
      "search example.test\n"
      "nameserver 127.0.0.53\n"
      "  nameserver\t127.0.0.54   # a comment behind\n"
      "nameserver ::1\n"
      "; nameserver 127.0.0.55\n"
      "nameserver\n"
      "nameserver 127.0.0.300\n"
      "nameservers 127.0.0.56\n"
      "nameserver 127.0.0.57";
  EXPECT_EQ(ParseResolvConf(text), (std::vector<std::string>{"127.0.0.53", "127.0.0.54", "127.0.0.57"}));
}

TEST(DnsServers, ReadsTheFileATestSets) {
  Platform::CTestTempFolder folder;
  std::ofstream(folder / "resolv.conf") << "nameserver 127.0.0.9\n";
  SetResolvConfPath(folder / "resolv.conf");
  EXPECT_EQ(ReadSystemDnsServers(), std::vector<std::string>{"127.0.0.9"});
  SetResolvConfPath(folder / "missing");
  EXPECT_TRUE(ReadSystemDnsServers().empty());
  // The path is shared by the whole process, so it goes back to the system's file before other
  // tests read it.
  SetResolvConfPath("");
}

}  // namespace
}  // namespace Zorv::Ng::Dns
