// plovik-connserver [--accounts FILE] ADDRESS [UDPPORT [TCPPORT [PATHADDRESS]]]:
// the connection-server stand-in on the network until interrupted: over UDP
// with segmentation, over TCP links (also on port 443 of ADDRESS) and, with
// PATHADDRESS, the calls' TCP paths on port 443 there. Ports 0: free ones.
// With an accounts file (ServiceAccounts.h) it plays the whole service for
// those accounts: key exchange, enciphered messages, logon, contacts,
// heartbeat, SMS, logoff.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/ServiceAccounts.h"

int main(int argc, char** argv) {
  std::string accountsFile;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--accounts") == 0) {
    accountsFile = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--accounts FILE] ADDRESS [UDPPORT [TCPPORT [PATHADDRESS]]]\n", argv[0]);
    return 2;
  }
  Zorv::ConnServer::CConnectionServerNet::SConfig config;
  config.address = argv[first];
  if (argc > first + 1) config.udpPort = static_cast<uint16_t>(std::atoi(argv[first + 1]));
  if (argc > first + 2) config.tcpPort = static_cast<uint16_t>(std::atoi(argv[first + 2]));
  if (argc > first + 3) config.pathAddress = argv[first + 3];
  config.serverPort443 = true;

  Zorv::ConnServer::CConnectionServerStandIn server;
  std::string error;
  if (!accountsFile.empty()) {
    std::vector<Zorv::ConnServer::SServiceAccount> accounts;
    if (!Zorv::ConnServer::ReadServiceAccounts(accountsFile, accounts, &error)) {
      std::fprintf(stderr, "%s: %s\n", accountsFile.c_str(), error.c_str());
      return 1;
    }
    server.EnableService(std::move(accounts));
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Zorv::ConnServer::CConnectionServerNet net(server);
  if (!net.Start(config, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("Connection-server stand-in on %s: UDP %u, TCP %u%s\n", config.address.c_str(),
              ntohs(net.UdpAddress().sin_port), ntohs(net.TcpAddress().sin_port),
              accountsFile.empty() ? "" : ", serving the accounts");
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  net.Stop();
  return 0;
}
