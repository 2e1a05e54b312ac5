#include "tools/vstun/VStunStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/testpeers/TestPeers.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(VStunStandIn, ItsEncoderWritesTheKnownRequest) {
  const Bytes expected = {0x01, 0x00, 0x01, 0x01, 0x02, 0x00, 0x08, 'V',  '-',  'S',  't',  'u',  'n',
                          0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x01, 0xFF, 0x00, 0x00};
  EXPECT_EQ(Zorv::Tools::CVStunStandIn::EncodeRequest(7, true), expected);
  const Bytes reply = Zorv::Tools::CVStunStandIn::EncodeReply(7, "1.2.3.4", 0x1234);
  const Bytes replyIe = {0x04, 0x00, 17, 0, 0, 0, 7, 7, '1', '.', '2', '.', '3', '.', '4', 0, 0, 0, 0x12, 0x34};
  EXPECT_EQ(Bytes(reply.begin() + 15, reply.end() - 3), replyIe);
}

// A plain socket asks a flagged question: the open model answers from the
// port asked and the next, with the socket's own address and port.
TEST(VStunStandIn, AnswersFromThePortAskedAndTheNext) {
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  Zorv::Tools::CVStunStandIn server;
  std::string error;
  ASSERT_TRUE(server.Start(address, 6901, {}, &error, 0)) << error;

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6901);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const Bytes request = Zorv::Tools::CVStunStandIn::EncodeRequest(9, true);
  ASSERT_EQ(::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(request.size()));
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);

  std::vector<uint16_t> fromPorts;
  for (int i = 0; i < 2; ++i) {
    pollfd wait{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    uint8_t buffer[256];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    EXPECT_EQ(Bytes(buffer, buffer + n), Zorv::Tools::CVStunStandIn::EncodeReply(9, "127.0.0.1", ntohs(local.sin_port)));
    fromPorts.push_back(ntohs(from.sin_port));
  }
  EXPECT_EQ(fromPorts, (std::vector<uint16_t>{6901, 6902}));
  ::close(fd);
}

}  // namespace
