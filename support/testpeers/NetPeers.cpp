/*
 * Starts DNS, proxy and time servers as child processes for tests. The starters write a
 * configuration into the given folder (microsocks takes arguments alone), launch the program and
 * wait until it answers: over TCP for the proxies, TCP and then a UDP probe for DNS, UDP alone for
 * chronyd. The && chains stop at the first failure, so no peer is launched when writing its
 * configuration was reported as failed.
 */
#include "support/testpeers/NetPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace Zorv::TestPeers {

namespace {

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << '\n';
  return static_cast<bool>(out);
}

// A DNS query for the root's NS records: any DNS server answers it somehow.
std::vector<uint8_t> ProbeQuery() { return {0x5A, 0x5A, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1}; }

// An SNTP client request (version 3, mode 3).
std::vector<uint8_t> ProbeTimeRequest() {
  std::vector<uint8_t> request(48, 0);
  // 0x1B is 00 011 011 in binary: leap indicator 0, version 3, mode 3 (client).
  request[0] = 0x1B;
  return request;
}

// Polls until the peer answers a datagram on address:port or exits.
bool WaitForUdp(CPeerProcess& peer, const std::string& address, uint16_t port, const std::vector<uint8_t>& probe) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    // A peer that has exited can't answer any more, so the loop ends early instead of using up its
    // 20 seconds.
    if (!peer.Running()) break;
    // Each silent probe waits up to the default 200 ms, which paces the loop. An answer proves
    // just that something holds the address and port, so SomeoneElseAnswers decides whether it
    // counts for this peer.
    if (UdpExchange(address, port, probe)) return !peer.SomeoneElseAnswers(address, port, true);
  }
  peer.NotePortHolder(address, port, true);
  return false;
}

}  // namespace

bool StartDnsmasq(CPeerProcess& peer, const std::string& folder, const std::string& address,
                  const std::vector<std::string>& lines) {
  // bind-interfaces binds the listed address instead of the wildcard, so several DNS peers can
  // each hold port 53 on a loopback address of their own. no-resolv and no-hosts keep the
  // machine's own name settings out of the answers, and log-facility=- sends the log to stderr.
  std::vector<std::string> config = {"listen-address=" + address, "bind-interfaces", "port=53", "no-resolv",
                                     "no-hosts", "no-poll", "pid-file=", "log-queries", "log-facility=-"};
  config.insert(config.end(), lines.begin(), lines.end());
  const std::string path = folder + "/dnsmasq.conf";
  if (!WriteLines(path, config)) return false;
  return peer.Start({FindProgram("dnsmasq"), "--keep-in-foreground", "--conf-file=" + path}, folder) &&
         peer.WaitForTcp(address, 53) && WaitForUdp(peer, address, 53, ProbeQuery());
}

bool StartTinyproxy(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                    const std::string& user, const std::string& password) {
  std::vector<std::string> config = {"Port " + std::to_string(port), "Listen " + address, "Timeout 60",
                                     "MaxClients 20", "Allow 127.0.0.0/8", "LogLevel Info",
                                     "PidFile \"" + folder + "/tinyproxy.pid\"", "DisableViaHeader Yes"};
  if (!user.empty()) config.push_back("BasicAuth " + user + " " + password);
  const std::string path = folder + "/tinyproxy.conf";
  return WriteLines(path, config) && peer.Start({FindProgram("tinyproxy"), "-d", "-c", path}, folder) &&
         peer.WaitForTcp(address, port);
}

bool StartDante(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                const std::string& blockedTarget) {
  // Dante applies the first rule that matches, so the block rule has to stand before the wider
  // pass rule; behind it, connections to blockedTarget would be let through. The /32 limits the
  // block to that single address.
  const std::vector<std::string> config = {
      "logoutput: stderr",
      "internal: " + address + " port = " + std::to_string(port),
      "external: " + address,
      "clientmethod: none",
      "socksmethod: none",
      "user.privileged: root",
      "user.unprivileged: nobody",
      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }",
      "socks block { from: 0.0.0.0/0 to: " + blockedTarget + "/32 log: error }",
      "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 protocol: tcp }",
  };
  const std::string path = folder + "/danted.conf";
  return WriteLines(path, config) &&
         peer.Start({FindProgram("danted"), "-f", path, "-p", folder + "/danted.pid", "-N", "1"}, folder) &&
         peer.WaitForTcp(address, port);
}

bool StartMicrosocks(CPeerProcess& peer, const std::string& folder, const std::string& address, uint16_t port,
                     const std::string& user, const std::string& password) {
  return peer.Start({FindProgram("microsocks"), "-i", address, "-p", std::to_string(port), "-u", user, "-P",
                     password},
                    folder) &&
         peer.WaitForTcp(address, port);
}

bool StartUnbound(CPeerProcess& peer, const std::string& folder, const std::string& address,
                  const std::string& zoneName, const std::vector<std::string>& zoneLines,
                  const std::vector<std::string>& serverLines) {
  // Names without a final dot get $ORIGIN appended: with zoneName "zorv.test", the line "alias IN
  // CNAME target" makes alias.zorv.test. point to target.zorv.test.
  std::vector<std::string> zone = {"$ORIGIN " + zoneName + ".", "$TTL 300",
                                   "@ IN SOA ns." + zoneName + ". admin." + zoneName + ". 1 3600 600 86400 300",
                                   "@ IN NS ns", "ns IN A " + address};
  zone.insert(zone.end(), zoneLines.begin(), zoneLines.end());
  // The empty chroot and username keep unbound from changing its root or its user, so the paths in
  // the test folder stay valid. With the iterator module alone, answers are not validated with
  // DNSSEC.
  std::vector<std::string> config = {
      "server:", "  interface: " + address, "  port: 53", "  do-ip6: no", "  do-daemonize: no",
      "  so-reuseport: no", "  chroot: \"\"", "  username: \"\"", "  directory: \"" + folder + "\"",
      "  pidfile: \"" + folder + "/unbound.pid\"", "  use-syslog: no", "  logfile: \"\"",
      "  module-config: \"iterator\"", "  access-control: 127.0.0.0/8 allow",
      // test. is one of unbound's own empty zones; these tests serve names in it.
      "  local-zone: \"test.\" nodefault"};
  // These lines have to go in before the tail: "auth-zone:" opens a new section, and server
  // options placed after it would no longer belong to "server:".
  config.insert(config.end(), serverLines.begin(), serverLines.end());
  const std::vector<std::string> tail = {"auth-zone:", "  name: \"" + zoneName + ".\"",
                                         "  zonefile: \"" + folder + "/zone.txt\"", "  for-downstream: yes",
                                         "  for-upstream: yes", "  fallback-enabled: no", "remote-control:",
                                         "  control-enable: no"};
  config.insert(config.end(), tail.begin(), tail.end());
  if (!WriteLines(folder + "/zone.txt", zone) || !WriteLines(folder + "/unbound.conf", config)) return false;
  return peer.Start({FindProgram("unbound"), "-d", "-c", folder + "/unbound.conf"}, folder) &&
         peer.WaitForTcp(address, 53) && WaitForUdp(peer, address, 53, ProbeQuery());
}

bool StartChrony(CPeerProcess& peer, const std::string& folder, const std::string& address) {
  // "local stratum 8" lets chronyd answer as a synchronised server although it has no time source.
  // Without the allow line it would refuse clients, and "cmdport 0" turns off its UDP command
  // port.
  const std::vector<std::string> config = {"local stratum 8",
                                           "allow 127.0.0.0/8",
                                           "bindaddress " + address,
                                           "port 123",
                                           "cmdport 0",
                                           "pidfile " + folder + "/chronyd.pid",
                                           "driftfile " + folder + "/chrony.drift"};
  const std::string path = folder + "/chrony.conf";
  if (!WriteLines(path, config)) return false;
  // -x: serve without setting the system's clock; -d: in the foreground.
  return peer.Start({FindProgram("chronyd"), "-x", "-d", "-f", path}, folder) &&
         WaitForUdp(peer, address, 123, ProbeTimeRequest());
}

bool UdpExchange(const std::string& address, uint16_t port, const std::vector<uint8_t>& datagram,
                 std::vector<uint8_t>* reply, int waitMs) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // Just a numeric IPv4 address gets past this; a host name such as "localhost" returns false
  // before a socket is opened.
  if (::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote) >= 0) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) == 1) {
      // 65536 bytes exceed the largest UDP payload, so a reply is never cut short.
      std::vector<uint8_t> buffer(65536);
      const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
      // An empty datagram gives 0 and still counts as an answer; without an answer *reply keeps
      // its old contents.
      answered = received >= 0;
      if (answered && reply) reply->assign(buffer.begin(), buffer.begin() + received);
    }
  }
  ::close(fd);
  return answered;
}

std::string DebianPython() {
  const std::string debian = "/usr/bin/python3";
  // CLinkPeer::Start takes an empty result to mean that there is no interpreter.
  return ::access(debian.c_str(), X_OK) == 0 ? debian : FindProgram("python3");
}

}  // namespace Zorv::TestPeers
