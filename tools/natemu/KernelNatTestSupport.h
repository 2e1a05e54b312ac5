// For tests that put machines behind the kernel's NAT: network namespaces
// joined by veth pairs, made and removed by the test. Each NAT is a
// namespace of its own with a client namespace inside and nftables
// masquerade (plain, or with random ports) towards a public namespace,
// which routes between the NATs and holds the public hosts' addresses. A
// NAT's firewall drops what comes in from outside unasked, as a home
// router does, so that such a datagram leaves no connection behind that
// would make a later mapping avoid its port.
//
//   client 0 (10.201.1.2) -- NAT 0 (10.201.1.1 | 10.201.0.2) --+
//                                                               public (10.201.0.1, 10.202.0.1; hosts 10.200.0.x)
//   client 1 (10.202.1.2) -- NAT 1 (10.202.1.1 | 10.202.0.2) --+
//
// The addresses live only inside the test's namespaces. Making them needs
// root and the ip and nft programs; Unavailable() says which is missing.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/testpeers/TestPeers.h"

namespace NatTest {

// Why the kernel's NAT cannot be used here; empty when it can.
inline std::string KernelNatUnavailable() {
  if (::geteuid() != 0) return "not root";
  if (Zorv::TestPeers::FindProgram("ip").empty()) return "the ip program (iproute2) is not installed";
  if (Zorv::TestPeers::FindProgram("nft").empty()) return "the nft program (nftables) is not installed";
  return {};
}

class CKernelNats {
 public:
  static constexpr const char* kPrefix = "zornat";

  // One NAT per entry of `randomPorts` (masquerade with random ports where
  // true), each with one client; `hosts` public host addresses.
  CKernelNats(const std::vector<bool>& randomPorts, int hosts) {
    RemoveStale();
    ip_ = Zorv::TestPeers::FindProgram("ip");
    pid_ = std::to_string(::getpid());
    // Unique on the machine while this process lives: its id, and a number
    // of its own for each set it makes.
    static std::atomic<unsigned> made{0};
    const std::string suffix = "-" + pid_ + "-" + std::to_string(made++);
    public_ = std::string(kPrefix) + "p" + suffix;
    for (size_t i = 0; i < randomPorts.size(); ++i) {
      clients_.push_back(std::string(kPrefix) + "c" + std::to_string(i) + suffix);
      nats_.push_back(std::string(kPrefix) + "n" + std::to_string(i) + suffix);
    }
    for (int i = 1; i <= hosts; ++i) hosts_.push_back("10.200.0." + std::to_string(i));
    ok_ = Make(randomPorts);
  }
  ~CKernelNats() {
    for (const std::string& name : clients_) Zorv::TestPeers::RunCommand({ip_, "netns", "del", name});
    for (const std::string& name : nats_) Zorv::TestPeers::RunCommand({ip_, "netns", "del", name});
    Zorv::TestPeers::RunCommand({ip_, "netns", "del", public_});
  }
  CKernelNats(const CKernelNats&) = delete;
  CKernelNats& operator=(const CKernelNats&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  // Namespaces by name, as `ip netns` keeps them.
  const std::string& Client(size_t nat) const { return clients_.at(nat); }
  const std::string& Public() const { return public_; }
  static std::string ClientAddress(size_t nat) { return Subnet(nat) + "1.2"; }
  // The NAT's outside: the address its clients' datagrams come from.
  static std::string PublicAddress(size_t nat) { return Subnet(nat) + "0.2"; }
  const std::string& Host(size_t i) const { return hosts_.at(i); }

 private:
  static std::string Subnet(size_t nat) { return "10." + std::to_string(201 + nat) + "."; }

  // Namespaces left by a run that died: their names carry its process id
  // after the first dash. Those of a process that still runs are its own.
  static void RemoveStale() {
    const std::string ip = Zorv::TestPeers::FindProgram("ip");
    std::string list;
    Zorv::TestPeers::RunCommand({ip, "netns", "list"}, &list);
    std::istringstream lines(list);
    std::string name;
    while (lines >> name) {
      if (name.rfind(kPrefix, 0) == 0) {
        const size_t dash = name.find('-');
        const int pid = std::atoi(name.substr(dash == std::string::npos ? name.size() : dash + 1).c_str());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) Zorv::TestPeers::RunCommand({ip, "netns", "del", name});
      }
      std::getline(lines, name);  // the rest of the line ("(id: n)")
    }
  }
  bool Run(const std::vector<std::string>& argv) {
    std::string output;
    if (Zorv::TestPeers::RunCommand(argv, &output) == 0) return true;
    std::string text;
    for (const std::string& each : argv) text += each + " ";
    error_ = text + ": " + output;
    return false;
  }
  bool In(const std::string& ns, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {ip_, "netns", "exec", ns});
    return Run(argv);
  }
  bool Nft(const std::string& ns, const std::string& command) {
    return In(ns, {Zorv::TestPeers::FindProgram("nft"), command});
  }
  bool Make(const std::vector<bool>& randomPorts) {
    const std::string sysctl = Zorv::TestPeers::FindProgram("sysctl");
    if (!Run({ip_, "netns", "add", public_}) || !In(public_, {ip_, "link", "set", "lo", "up"}) ||
        !In(public_, {sysctl, "-q", "-w", "net.ipv4.ip_forward=1"}))
      return false;
    for (const std::string& host : hosts_)
      if (!In(public_, {ip_, "address", "add", host + "/32", "dev", "lo"})) return false;
    for (size_t i = 0; i < nats_.size(); ++i) {
      const std::string& client = clients_[i];
      const std::string& nat = nats_[i];
      const std::string net = Subnet(i);
      // Interface names stay under 16 characters. They live only inside
      // this set's namespaces, so other sets may use the same.
      const std::string tag = "z" + std::to_string(i);
      const std::string clientLink = tag + "c" + pid_, inside = tag + "i" + pid_, outside = tag + "o" + pid_,
                        publicLink = tag + "p" + pid_;
      for (const std::string& name : {client, nat})
        if (!Run({ip_, "netns", "add", name}) || !In(name, {ip_, "link", "set", "lo", "up"})) return false;
      const bool made =
          Run({ip_, "link", "add", clientLink, "netns", client, "type", "veth", "peer", "name", inside, "netns", nat}) &&
          Run({ip_, "link", "add", publicLink, "netns", public_, "type", "veth", "peer", "name", outside, "netns",
               nat}) &&
          In(client, {ip_, "address", "add", net + "1.2/24", "dev", clientLink}) &&
          In(nat, {ip_, "address", "add", net + "1.1/24", "dev", inside}) &&
          In(nat, {ip_, "address", "add", net + "0.2/24", "dev", outside}) &&
          In(public_, {ip_, "address", "add", net + "0.1/24", "dev", publicLink}) &&
          In(client, {ip_, "link", "set", clientLink, "up"}) && In(nat, {ip_, "link", "set", inside, "up"}) &&
          In(nat, {ip_, "link", "set", outside, "up"}) && In(public_, {ip_, "link", "set", publicLink, "up"}) &&
          In(client, {ip_, "route", "add", "default", "via", net + "1.1"}) &&
          In(nat, {ip_, "route", "add", "default", "via", net + "0.1"}) &&
          In(nat, {sysctl, "-q", "-w", "net.ipv4.ip_forward=1"}) && Nft(nat, "add table ip nat") &&
          Nft(nat, "add chain ip nat post { type nat hook postrouting priority 100 ; }") &&
          Nft(nat, "add rule ip nat post oifname " + outside + " masquerade" + (randomPorts[i] ? " random" : "")) &&
          Nft(nat, "add table ip filter") &&
          Nft(nat, "add chain ip filter in { type filter hook input priority 0 ; }") &&
          Nft(nat, "add rule ip filter in iifname " + outside + " ct state new drop");
      if (!made) return false;
    }
    return true;
  }

  std::string ip_, pid_, public_;
  std::vector<std::string> clients_, nats_, hosts_;
  std::string error_;
  bool ok_ = false;
};

// Moves the calling thread into a named network namespace for its life,
// and back to the one it was in: sockets, threads and processes the thread
// makes meanwhile are made there.
class CInNamespace {
 public:
  explicit CInNamespace(const std::string& name) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int ns = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
  }
  ~CInNamespace() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  CInNamespace(const CInNamespace&) = delete;
  CInNamespace& operator=(const CInNamespace&) = delete;
  bool Entered() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

}  // namespace NatTest
