// For the runs of two test clients (two processes: the engine is one per
// process) against the service: the connection-server stand-in with the
// accounts anna and bert, its relay of sessions between users (with the
// proxy and the echo user) and the V-Stun stand-in playing the clients'
// NAT, each on a loopback address of its own; and a client's logon that
// waits until its NAT is known.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/vstun/VStunStandIn.h"

namespace Zorv::Tools::Test {

using ConnServer::CPeerCallRelay;
using Platform::Eventually;
using std::chrono::seconds;

// The service: the connection-server stand-in with two accounts, its relay
// of calls between users (with the proxy and the echo user) and the V-Stun
// stand-in playing the clients' NAT, each on a loopback address of its own.
struct SPeerService {
  // `addresses`: the server's, the relay's and the V-Stun stand-in's (none:
  // loopback addresses picked at random).
  // `accounts` may change the two accounts and add more.
  explicit SPeerService(ENatKind nat, std::vector<std::string> addresses = {},
                        const std::function<void(std::vector<ConnServer::SServiceAccount>&)>& accountsHook = {}) {
    if (addresses.empty()) {
      for (int i = 0; i < 3; ++i) addresses.push_back(TestPeers::PickLoopbackAddress());
    }
    std::vector<ConnServer::SServiceAccount> accounts;
    for (const char* name : {"anna", "bert"}) {
      ConnServer::SServiceAccount account;
      account.userName = name;
      account.password = "s3cret";
      account.displayName = name;
      accounts.push_back(account);
    }
    if (accountsHook) accountsHook(accounts);
    server.EnableService(accounts);
    config.address = addresses[0];
    std::string error;
    started = relay.Start(addresses[1], &error);
    EXPECT_TRUE(started) << error;
    relay.Attach(server.Service());
    started = started && net.Start(config, &error);
    EXPECT_TRUE(started) << error;
    SNatModel model;
    model.kind = nat;
    std::mt19937 random(std::random_device{}());
    vstunAddress = addresses[2];
    for (int attempt = 0; attempt < 20 && vstunPort == 0; ++attempt) {
      const uint16_t base = static_cast<uint16_t>(20000 + random() % 40000);
      if (vstun.Start(vstunAddress, base, model, &error)) vstunPort = base;
    }
    EXPECT_NE(vstunPort, 0) << error;
    started = started && vstunPort != 0;
  }
  ~SPeerService() {
    net.Stop();
    relay.Stop();
    vstun.Stop();
  }

  ConnServer::CConnectionServerNet::SConfig config;
  ConnServer::CConnectionServerStandIn server;
  ConnServer::CConnectionServerNet net{server};
  CPeerCallRelay relay;
  CVStunStandIn vstun;
  std::string vstunAddress;
  uint16_t vstunPort = 0;
  bool started = false;
};

// Starts the client, logs it on as `user` and waits for its NAT result
// (the type found into `natType` where given).
inline void LogOn(SPeerService& service, CClientProcess& client, const std::string& user, uint32_t* natType = nullptr) {
  ASSERT_TRUE(client.Start(service.config.address, ntohs(service.net.UdpAddress().sin_port),
                           {"-vstun:" + service.vstunAddress + ":" + std::to_string(service.vstunPort)}));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon " + user + " s3cret");
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();
  ASSERT_TRUE(Eventually([&] {
    const size_t from = client.Count();
    client.Send("nat");
    const std::string line = client.Line(client.WaitFor("nat ", from));
    if (natType != nullptr && line.rfind("nat type=", 0) == 0) *natType = std::stoul(line.substr(9));
    return line.rfind("nat type=", 0) == 0 && line.rfind("nat type=0 ", 0) != 0;
  }, seconds(90))) << client.Transcript();
}

}  // namespace Zorv::Tools::Test
