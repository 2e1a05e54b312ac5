// Any datagram may reach the SNTP client's port: the answer check must take
// any bytes, and accept only what carries our transmit time as its origin.
#include <cstring>

#include "net/SntpPacket.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(SntpAnswer) {
  using namespace Sntp::_Private;
  // The request whose transmit time stamp the input's first bytes give, so
  // the fuzzer can reach the answers that echo it.
  uint8_t stamp[8] = {};
  std::memcpy(stamp, data, size < 8 ? size : 8);
  const uint32_t fraction = static_cast<uint32_t>(stamp[4]) << 24 | stamp[5] << 16 | stamp[6] << 8 | stamp[7];
  const SSntpRequest request = BuildRequest(Sntp::CNtpTimestamp::FromWire(stamp), fraction);
  const uint8_t* answer = data + (size < 8 ? size : 8);
  const size_t length = size < 8 ? 0 : size - 8;
  const SAnswerCheck check = CheckAnswer(request, 0x0500007F, 0x0500007F, kNtpPort, answer, length);
  if (check.verdict != EAnswer::NotOurs) {
    ZORV_FUZZ_CHECK(length >= kPacketLength && std::memcmp(answer + 24, stamp, 8) == 0);
  }
  if (check.verdict == EAnswer::Accepted) {
    ZORV_FUZZ_CHECK(length <= kMaxAnswerLength && (answer[0] & 7) == 4 && answer[1] >= 1 && answer[1] <= 15);
    const int64_t unix = check.serverTime.ToUnixTime();
    ZORV_FUZZ_CHECK(unix >= -63'000'000 && unix < 4'300'000'000);  // 1968 to 2106
  }
  // The same bytes from another sender are never ours.
  ZORV_FUZZ_CHECK(CheckAnswer(request, 0x0500007F, 0x0600007F, kNtpPort, answer, length).verdict == EAnswer::NotOurs);
  return 0;
}
