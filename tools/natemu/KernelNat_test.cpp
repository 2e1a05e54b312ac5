// The kernel's NAT against the emulator's models: a client namespace joined
// by veth pairs through a NAT namespace (nftables masquerade, plain and with
// random ports) to a public namespace (KernelNatTestSupport.h), put through the
// same probe as the emulator. The test makes the namespaces and removes
// them; it needs root and the ip and nft programs, and says so and skips
// where they are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "tools/natemu/KernelNatTestSupport.h"
#include "tools/natemu/NatEmulator.h"
#include "tools/natemu/NatTestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace {

using NatTest::CKernelNats;
using NatTest::CSocket;
using NatTest::SBehaviour;

// The emulator with `model`, put through the same probe (on loopback).
std::optional<SBehaviour> ProbeEmulator(Zorv::Tools::SNatModel model) {
  const std::string privateAddress = Zorv::TestPeers::PickLoopbackAddress();
  const std::string hosts[2] = {Zorv::TestPeers::PickLoopbackAddress(), Zorv::TestPeers::PickLoopbackAddress()};
  const std::string fronts[2] = {Zorv::TestPeers::PickLoopbackAddress(), Zorv::TestPeers::PickLoopbackAddress()};
  model.publicAddress = Zorv::TestPeers::PickLoopbackAddress();
  CSocket client(privateAddress), filtered(privateAddress), one(hosts[0]), oneNext(hosts[0]), two(hosts[1]);
  Zorv::Tools::CNatEmulator nat;
  nat.AddClient(privateAddress, model);
  nat.AddServer(fronts[0], hosts[0], {one.Port(), oneNext.Port()});
  nat.AddServer(fronts[1], hosts[1], {two.Port()});
  if (!nat.Start()) return std::nullopt;
  return NatTest::Probe(
      {{&client, &filtered},
       {&one, &oneNext, &two},
       {{fronts[0], one.Port()}, {fronts[0], oneNext.Port()}, {fronts[1], two.Port()}}});
}

// Plain masquerade keeps the client's port and one mapping for every
// destination, and lets in only the endpoints the client sent to: the
// emulator's port-restricted cone that keeps the port. With random ports
// every destination gets a mapping of its own: the emulator's random kind.
TEST(KernelNat, MasqueradeBehavesAsTheMatchingModel) {
  const std::string why = NatTest::KernelNatUnavailable();
  if (!why.empty()) GTEST_SKIP() << "the kernel's NAT is not tried here: " << why;
  struct SCase {
    const char* name;
    bool randomPorts;
    Zorv::Tools::SNatModel model;
    SBehaviour expected;
  };
  Zorv::Tools::SNatModel keeping;
  keeping.kind = Zorv::Tools::ENatKind::PortRestricted;
  keeping.preservePort = true;
  Zorv::Tools::SNatModel random;
  random.kind = Zorv::Tools::ENatKind::Random;
  const SCase cases[] = {
      {"masquerade", false, keeping, {"", true, false, false, true, true}},
      {"masquerade with random ports", true, random, {"", false, false, false, false, false}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SBehaviour> kernel;
    {
      CKernelNats namespaces({c.randomPorts}, 2);
      ASSERT_TRUE(namespaces.Ok()) << namespaces.Error();
      const std::string address = CKernelNats::ClientAddress(0), hostOne = namespaces.Host(0),
                        hostTwo = namespaces.Host(1);
      CSocket client(address, namespaces.Client(0)), filtered(address, namespaces.Client(0));
      CSocket one(hostOne, namespaces.Public()), oneNext(hostOne, namespaces.Public()),
          two(hostTwo, namespaces.Public());
      ASSERT_TRUE(client.Bound() && filtered.Bound() && one.Bound() && oneNext.Bound() && two.Bound());
      kernel = NatTest::Probe({{&client, &filtered},
                               {&one, &oneNext, &two},
                               {{hostOne, one.Port()}, {hostOne, oneNext.Port()}, {hostTwo, two.Port()}}});
    }  // the sockets close before the namespaces go
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->publicAddress, CKernelNats::PublicAddress(0));
    EXPECT_EQ(*kernel, c.expected) << "kernel: " << NatTest::Describe(*kernel);
    const std::optional<SBehaviour> emulated = ProbeEmulator(c.model);
    ASSERT_TRUE(emulated);
    EXPECT_EQ(*emulated, *kernel) << "emulator: " << NatTest::Describe(*emulated);
  }
}

// Sets of namespaces made at once, by one process or by several, keep apart:
// each its own names, each translating its own clients. What a run that
// died left behind goes when the next set is made; what belongs to a
// process that still runs stays.
TEST(KernelNat, SetsMadeAtOnceKeepApartAndADeadRunsLeftoversGo) {
  const std::string why = NatTest::KernelNatUnavailable();
  if (!why.empty()) GTEST_SKIP() << "the kernel's NAT is not tried here: " << why;
  const std::string ip = Zorv::TestPeers::FindProgram("ip");
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string prefix = CKernelNats::kPrefix;
  const std::string leftover = prefix + "p-" + std::to_string(dead) + "-0",
                    living = prefix + "p-" + std::to_string(::getppid()) + "-kept";
  ASSERT_EQ(Zorv::TestPeers::RunCommand({ip, "netns", "add", leftover}), 0);
  ASSERT_EQ(Zorv::TestPeers::RunCommand({ip, "netns", "add", living}), 0);
  const std::unique_ptr<const std::string, void (*)(const std::string*)> removeLiving(
      &living, [](const std::string* name) {
        Zorv::TestPeers::RunCommand({Zorv::TestPeers::FindProgram("ip"), "netns", "del", *name});
      });
  auto exists = [&](const std::string& name) {
    std::string list, line;
    Zorv::TestPeers::RunCommand({ip, "netns", "list"}, &list);
    std::istringstream lines(list);
    while (std::getline(lines, line))  // "name" or "name (id: n)"
      if (line.substr(0, line.find(' ')) == name) return true;
    return false;
  };
  {
    CKernelNats first({false}, 1), second({true}, 1);
    EXPECT_FALSE(exists(leftover));
    EXPECT_TRUE(exists(living));
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(second.Ok()) << second.Error();
    EXPECT_NE(first.Public(), second.Public());
    EXPECT_NE(first.Client(0), second.Client(0));
    // Each set's client reaches its own public host through its own NAT.
    for (const CKernelNats* set : {&first, &second}) {
      CSocket client(CKernelNats::ClientAddress(0), set->Client(0)), host(set->Host(0), set->Public());
      ASSERT_TRUE(client.Bound() && host.Bound());
      client.Send({set->Host(0), host.Port()}, set->Public());
      const auto got = host.Receive();
      ASSERT_TRUE(got) << set->Public();
      EXPECT_EQ(got->first.first, CKernelNats::PublicAddress(0));
      EXPECT_EQ(got->second, set->Public());
    }
  }
}

}  // namespace
