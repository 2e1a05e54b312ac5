#include "net/tls/TlsRecordAssembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zorv::Ng::Connections {
namespace {

std::vector<uint8_t> Record(uint32_t body) {
  std::vector<uint8_t> bytes(5 + body, 0xAB);
  bytes[0] = 23;
  bytes[1] = 3;
  bytes[2] = 3;
  bytes[3] = static_cast<uint8_t>(body >> 8);
  bytes[4] = static_cast<uint8_t>(body);
  return bytes;
}

// Cuts `stream` into chunks of `chunk` bytes; answers the offsets just past
// each record and whether a header was refused.
std::vector<size_t> Ends(const std::vector<uint8_t>& stream, size_t chunk, bool& tooLong) {
  CTlsRecordAssembler assembler;
  std::vector<size_t> ends;
  tooLong = false;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t end = std::min(stream.size(), at + chunk);
    while (at < end) {
      size_t used = 0;
      const ERecordStep step = assembler.Take(stream.data() + at, end - at, used);
      if (step == ERecordStep::TooLong) {
        tooLong = true;
        return ends;
      }
      at += used;
      if (step == ERecordStep::Record) ends.push_back(at);
    }
  }
  return ends;
}

TEST(TlsRecordAssemblerTest, RecordsEndWhereTheirLengthSaysHoweverTheBytesCome) {
  std::vector<uint8_t> stream;
  for (uint32_t body : {1u, 0u, 300u, CTlsRecordAssembler::kMaxBody}) {
    const std::vector<uint8_t> record = Record(body);
    stream.insert(stream.end(), record.begin(), record.end());
  }
  const std::vector<size_t> expected = {6, 11, 316, stream.size()};
  for (size_t chunk : {size_t{1}, size_t{4}, size_t{5}, size_t{1000}, stream.size()}) {
    SCOPED_TRACE(chunk);
    bool tooLong = true;
    EXPECT_EQ(Ends(stream, chunk, tooLong), expected);
    EXPECT_FALSE(tooLong);
  }
}

TEST(TlsRecordAssemblerTest, ALengthBeyondTheProtocolIsRefused) {
  std::vector<uint8_t> stream = Record(1);
  const std::vector<uint8_t> huge = Record(CTlsRecordAssembler::kMaxBody + 1);
  stream.insert(stream.end(), huge.begin(), huge.end());
  bool tooLong = false;
  EXPECT_EQ(Ends(stream, 3, tooLong), std::vector<size_t>{6});
  EXPECT_TRUE(tooLong);
}

}  // namespace
}  // namespace Zorv::Ng::Connections
