// plovik-connserver ADDRESS [UDPPORT [TCPPORT [PATHADDRESS]]]: the
// connection-server stand-in on the network until interrupted: over UDP with
// segmentation, over TCP links (also on port 443 of ADDRESS) and, with
// PATHADDRESS, the calls' TCP paths on port 443 there. Ports 0: free ones.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ADDRESS [UDPPORT [TCPPORT [PATHADDRESS]]]\n", argv[0]);
    return 2;
  }
  Zorv::ConnServer::CConnectionServerNet::SConfig config;
  config.address = argv[1];
  if (argc > 2) config.udpPort = static_cast<uint16_t>(std::atoi(argv[2]));
  if (argc > 3) config.tcpPort = static_cast<uint16_t>(std::atoi(argv[3]));
  if (argc > 4) config.pathAddress = argv[4];
  config.serverPort443 = true;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Zorv::ConnServer::CConnectionServerStandIn server;
  Zorv::ConnServer::CConnectionServerNet net(server);
  std::string error;
  if (!net.Start(config, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("Connection-server stand-in on %s: UDP %u, TCP %u\n", argv[1], ntohs(net.UdpAddress().sin_port),
              ntohs(net.TcpAddress().sin_port));
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  net.Stop();
  return 0;
}
