/*
 * Checks the DNS and time peers from the outside, as a client would see them. Two DNS servers get
 * the same alias and address in their own configuration syntax and must give identical dig output;
 * chronyd is asked with one raw datagram.
 */
#include "support/testpeers/NetPeers.h"

#include <gtest/gtest.h>

#include "platform/TestSupport.h"

namespace Zorv::TestPeers {
namespace {

using Platform::CTestTempFolder;

// What dig says a DNS peer serves, one record per line.
std::string Dig(const std::string& server, const std::vector<std::string>& question, bool tcp) {
  std::vector<std::string> argv = {FindProgram("dig"), "@" + server, "+short", "+tries=1", "+time=5",
                                   tcp ? "+tcp" : "+notcp"};
  argv.insert(argv.end(), question.begin(), question.end());
  std::string output;
  // A failed run returns dig's output behind a prefix, so the comparison in the test fails and
  // shows the reason.
  return RunCommand(argv, &output) == 0 ? output : "dig failed: " + output;
}

TEST(NetPeersTest, DnsPeersServeTheirRecordsOverUdpAndTcp) {
  CTestTempFolder dnsmasqFolder, unboundFolder;
  const std::string dnsmasqAddress = PickLoopbackAddress(), unboundAddress = PickLoopbackAddress();
  CPeerProcess dnsmasq, unbound;
  ASSERT_TRUE(StartDnsmasq(dnsmasq, dnsmasqFolder.Path(), dnsmasqAddress,
                           {"host-record=target.zorv.test,127.0.0.7", "cname=alias.zorv.test,target.zorv.test"}))
      << dnsmasq.Output();
  ASSERT_TRUE(StartUnbound(unbound, unboundFolder.Path(), unboundAddress, "zorv.test",
                           {"alias IN CNAME target", "target IN A 127.0.0.7"}))
      << unbound.Output();
  for (const std::string& server : {dnsmasqAddress, unboundAddress}) {
    for (bool tcp : {false, true}) {
      // For an alias, +short prints the CNAME target first and then its address, hence two lines.
      EXPECT_EQ(Dig(server, {"alias.zorv.test", "A"}, tcp), "target.zorv.test.\n127.0.0.7\n") << server << tcp;
    }
  }
}

TEST(NetPeersTest, ChronyAnswersATimeRequest) {
  CTestTempFolder folder;
  const std::string address = PickLoopbackAddress();
  CPeerProcess chrony;
  ASSERT_TRUE(StartChrony(chrony, folder.Path(), address)) << chrony.Output();
  std::vector<uint8_t> request(48, 0), reply;
  request[0] = 0x1B;
  ASSERT_TRUE(UdpExchange(address, 123, request, &reply, 2000));
  ASSERT_EQ(reply.size(), 48u);
  // The low three bits of the first byte hold the mode: a version 3 reply of 0x1C gives 0x1C & 7 =
  // 4.
  EXPECT_EQ(reply[0] & 7, 4);  // a server's answer
  EXPECT_EQ(reply[1], 8);      // its local stratum
}

}  // namespace
}  // namespace Zorv::TestPeers
