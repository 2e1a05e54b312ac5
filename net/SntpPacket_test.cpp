/*
 * Compares the request byte for byte and runs CheckAnswer over a table of answers, with no socket
 * or clock. The table starts from one acceptable answer to a fixed request, and the other rows
 * depart from it in one respect, so a wrong verdict points at one check. NotOurs and Refused are
 * told apart because the first leaves a query waiting and the second fails it.
 */
#include "net/SntpPacket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace Sntp::_Private {
namespace {

TEST(SntpPacket, RequestIsAVersion3ClientPacketWithOurTransmitTime) {
  // The seconds need 33 bits here and the wire holds 32: 0x1BC17C200 goes out as BC 17 C2 00,
  // followed by the fraction, both high byte first.
  const SSntpRequest request = BuildRequest(CNtpTimestamp(0x1'BC17C200), 0xA1B2C3D4);
  std::vector<uint8_t> expected(kPacketLength, 0);
  expected[0] = 0x1B;
  const uint8_t transmit[8] = {0xBC, 0x17, 0xC2, 0x00, 0xA1, 0xB2, 0xC3, 0xD4};
  std::copy(transmit, transmit + 8, expected.begin() + 40);
  EXPECT_EQ(std::vector<uint8_t>(request.bytes, request.bytes + kPacketLength), expected);
}

// Every check an answer goes through, from one good answer changed one
// field at a time.
TEST(SntpPacket, AnswersAreCheckedBeforeTheirTimeIsTaken) {
  const SSntpRequest request = BuildRequest(CNtpTimestamp(0xE0000000), 0x12345678);
  const uint32_t server = inet_addr("127.0.0.5");
  std::vector<uint8_t> good(kPacketLength, 0);
  good[0] = 0x24;  // leap indicator 0, version 4, mode 4
  good[1] = 2;     // stratum
  // Echoing the request's bytes 40 to 47 at offset 24 makes the answer ours; its own transmit time
  // lies 16 seconds after the request's.
  std::copy(request.bytes + 40, request.bytes + 48, good.begin() + 24);
  const uint8_t transmit[4] = {0xE0, 0x00, 0x00, 0x10};
  std::copy(transmit, transmit + 4, good.begin() + 40);

  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    EAnswer verdict;
    uint32_t sender;
    uint16_t port;
  };
  // Byte 0 packs leap indicator, version and mode: 0x64 is 01 100 100, so leap 1, version 4, mode
  // 4, which passes, while 0xE4 has leap 3 and is refused.
  const auto changed = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> answer = good;
    answer[offset] = value;
    return answer;
  };
  // Growing pads with zero bytes and shrinking cuts the end off, so 47, 68 and 69 sit right at the
  // two length limits.
  const auto sized = [&](size_t length) {
    std::vector<uint8_t> answer = good;
    answer.resize(length);
    return answer;
  };
  const Case cases[] = {
      {"a server's answer", good, EAnswer::Accepted, server, 123},
      {"68 bytes (with a digest)", sized(68), EAnswer::Accepted, server, 123},
      {"version 3", changed(0, 0x1C), EAnswer::Accepted, server, 123},
      {"leap second announced", changed(0, 0x64), EAnswer::Accepted, server, 123},
      {"stratum 15", changed(1, 15), EAnswer::Accepted, server, 123},
      {"from another address", good, EAnswer::NotOurs, inet_addr("127.0.0.6"), 123},
      {"from another port", good, EAnswer::NotOurs, server, 124},
      {"short: 47 bytes", sized(47), EAnswer::NotOurs, server, 123},
      {"empty", {}, EAnswer::NotOurs, server, 123},
      {"wrong origin: seconds", changed(27, 0x01), EAnswer::NotOurs, server, 123},
      {"wrong origin: fraction", changed(31, 0x79), EAnswer::NotOurs, server, 123},
      {"long: 69 bytes", sized(69), EAnswer::Refused, server, 123},
      {"wrong mode: client", changed(0, 0x23), EAnswer::Refused, server, 123},
      {"wrong mode: broadcast", changed(0, 0x25), EAnswer::Refused, server, 123},
      {"unsynchronised server", changed(0, 0xE4), EAnswer::Refused, server, 123},
      {"stratum 0 (kiss of death)", changed(1, 0), EAnswer::Refused, server, 123},
      {"stratum 16", changed(1, 16), EAnswer::Refused, server, 123},
  };
  for (const Case& c : cases) {
    const SAnswerCheck check = CheckAnswer(request, server, c.sender, c.port, c.answer.data(), c.answer.size());
    EXPECT_EQ(check.verdict, c.verdict) << c.what << ": " << check.reason;
    if (check.verdict == EAnswer::Accepted) {
      EXPECT_EQ(check.serverTime.Seconds(), 0xE0000010u) << c.what;
    }
  }
}

}  // namespace
}  // namespace Sntp::_Private
