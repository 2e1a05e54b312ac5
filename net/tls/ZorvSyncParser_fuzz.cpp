// The framing reader against a plain reading of the same stream: whatever
// the chunking, the same messages come out, and a header announcing too
// much stops both at the same place. A message sent through the writer
// comes back whole.
#include <string>
#include <vector>

#include "net/tls/ZorvSyncParser.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using Zorv::Ng::Connections::SConnectionError;
using Zorv::Ng::Connections::_Private::Ssl::IZorvSyncParser;
using Zorv::Ng::Connections::_Private::Ssl::ZorvSyncParser;

class CCollector final : public IZorvSyncParser {
 public:
  void IZorvSyncParserData(const uint8_t* data, uint32_t length) override {
    messages.emplace_back(data, data + length);
  }
  bool IZorvSyncParserTx(SConnectionError*, const uint8_t* data, uint32_t length, std::string*) override {
    ZORV_FUZZ_CHECK(length <= ZorvSyncParser::kTxPiece);
    sent.insert(sent.end(), data, data + length);
    return true;
  }
  std::vector<std::vector<uint8_t>> messages;
  std::vector<uint8_t> sent;
};

// Messages of the whole stream read in one go; `refused` when a header
// announces more than the limit.
std::vector<std::vector<uint8_t>> ReadPlainly(const uint8_t* data, size_t size, bool& refused) {
  std::vector<std::vector<uint8_t>> messages;
  refused = false;
  size_t at = 0;
  while (size - at >= 4) {
    const uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                            (uint32_t{data[at + 2]} << 8) | data[at + 3];
    if (length > ZorvSyncParser::kMaxMessage) {
      refused = true;
      return messages;
    }
    if (size - at - 4 < length) break;
    messages.emplace_back(data + at + 4, data + at + 4 + length);
    at += 4 + length;
  }
  return messages;
}

}  // namespace

ZORV_FUZZ_TARGET(ZorvSyncParser) {
  if (size < 2) return 0;
  // The first two bytes choose the chunking.
  const uint32_t seed = (uint32_t{data[0]} << 8) | data[1];
  data += 2;
  size -= 2;

  bool refused = false;
  const std::vector<std::vector<uint8_t>> expected = ReadPlainly(data, size, refused);

  CCollector collector;
  ZorvSyncParser parser(&collector);
  uint32_t state = seed * 2654435761u + 1;
  size_t at = 0;
  bool failed = false;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    const size_t chunk = std::min<size_t>(size - at, 1 + (state >> 16) % 37);
    if (!parser.Receive(data + at, static_cast<uint32_t>(chunk))) {
      failed = true;
      break;
    }
    ZORV_FUZZ_CHECK(parser.HeldBytes() <= at + chunk);
    at += chunk;
  }
  ZORV_FUZZ_CHECK(failed == refused);
  ZORV_FUZZ_CHECK(collector.messages == expected);

  // The writer's framing reads back as the one message it was.
  CCollector roundTrip;
  ZorvSyncParser writer(&roundTrip);
  ZORV_FUZZ_CHECK(writer.Send(nullptr, data, static_cast<uint32_t>(size), nullptr));
  ZorvSyncParser reader(&roundTrip);
  ZORV_FUZZ_CHECK(reader.Receive(roundTrip.sent.data(), static_cast<uint32_t>(roundTrip.sent.size())));
  ZORV_FUZZ_CHECK(roundTrip.messages.size() == 1);
  ZORV_FUZZ_CHECK(roundTrip.messages[0] == std::vector<uint8_t>(data, data + size));
  return 0;
}
