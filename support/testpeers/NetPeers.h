// For tests only: the DNS and time servers of Debian's packages as loopback
// peers, each on its own address with the port its protocol fixes (53,
// 123), configured in the test's temporary folder.
//
//   CTestTempFolder folder;
//   const std::string address = PickLoopbackAddress();
//   CPeerProcess dns;
//   ASSERT_TRUE(StartDnsmasq(dns, folder.Path(), address, {"host-record=a.zorv.test,127.0.0.5"}))
//       << dns.Output();
//
// Each Start... waits until the peer answers and answers false (with the
// peer's output in Output()) when it does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/testpeers/TestPeers.h"

namespace Zorv::TestPeers {

// dnsmasq with no upstream server, no hosts file, serving only what the
// lines of its configuration give (host-record=, cname=, mx-host=,
// txt-record=, ptr-record=, ...).
bool StartDnsmasq(CPeerProcess& peer, const std::string& folder, const std::string& address,
                  const std::vector<std::string>& lines);

// unbound serving `zoneName` from a zone file of `zoneLines` (with its SOA
// and $TTL given here), and `serverLines` added to its server section
// (local-data-ptr: ..., for example).
bool StartUnbound(CPeerProcess& peer, const std::string& folder, const std::string& address,
                  const std::string& zoneName, const std::vector<std::string>& zoneLines,
                  const std::vector<std::string>& serverLines = {});

// chronyd serving its own clock (local stratum 8) without touching the
// system's.
bool StartChrony(CPeerProcess& peer, const std::string& folder, const std::string& address);

// Proxies for tunnelling tests, each listening on address:port. tinyproxy
// answers CONNECT (with a user, Basic authorisation is required); dante
// speaks SOCKS 4 and SOCKS 5 without authentication and refuses every
// connection to `blockedTarget` (an IPv4 address); microsocks speaks SOCKS 5
// with user name and password.
bool StartTinyproxy(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                    const std::string& user = {}, const std::string& password = {});
bool StartDante(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                const std::string& blockedTarget);
bool StartMicrosocks(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                     const std::string& user, const std::string& password);

// Sends `datagram` to address:port from a fresh socket and waits up to
// `waitMs` for one reply; true when one came (its bytes in *reply).
bool UdpExchange(const std::string& address, uint16_t port, const std::vector<uint8_t>& datagram,
                 std::vector<uint8_t>* reply = nullptr, int waitMs = 200);

// Debian's python3 (an interpreter earlier in $PATH may be another one).
std::string DebianPython();

}  // namespace Zorv::TestPeers
