// plovik-connserver ADDRESS PORT: the connection-server stand-in over UDP,
// one encoded legacy message per datagram, until interrupted. Prints one
// line per message received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/connserver/ConnectionServerStandIn.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 2;
  }
  const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (socketFd < 0 || inet_pton(AF_INET, argv[1], &local.sin_addr) != 1 ||
      bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    return 1;
  }
  std::printf("Connection-server stand-in on %s:%s\n", argv[1], argv[2]);
  std::fflush(stdout);

  Zorv::ConnServer::CConnectionServerStandIn server;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(socketFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    if (got <= 0) continue;
    const auto replies = server.Receive(buffer.data(), static_cast<uint32_t>(got));
    const auto& record = server.Messages().back();
    std::printf("message %d query %u, %zu replies\n", record.messageType, record.queryId, replies.size());
    std::fflush(stdout);
    for (const auto& reply : replies) {
      sendto(socketFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
}
