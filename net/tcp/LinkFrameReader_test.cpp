/*
 * Checks how received bytes are cut into messages and control frames, for both dialects and for
 * connection types 0 to 4. Most tests feed hex text through a whole CLinkProtocol and compare what
 * its recording host saw; the buffer test for large frames drives a bare reader with a small sink.
 * Each Feed or Read stands for one completed receive, and the reader's state carries over between
 * them, so splitting the same bytes differently must not change the messages of a framed link.
 */
#include "net/tcp/LinkFrameReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tcp/LinkProtocolTestSupport.h"

namespace Zorv::Ng::Connections {
namespace {

using LinkTest::CRecordingLinkHost;
using Dialect = CLinkFrameReader::EDialect;

// Two hex digits make one byte; an odd digit at the end is dropped, and text that isn't hex makes
// stoul throw.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A protocol with everything it needs around it. Members are built in the order they are declared,
// so identity must stay before exchange, and both exchange and host before protocol, which is
// given references to them.
struct SLink {
  SLink(Dialect dialect, uint32_t type)
      : exchange(identity), protocol(dialect, type, 10000, host, &exchange) {
    // Set only here because the host is built before the protocol it points back to.
    host.protocol = &protocol;
  }
  void Feed(const std::string& hex) {
    const auto bytes = Bytes(hex);
    protocol.OnReceived(bytes.data(), bytes.size());
  }
  LinkTest::CFakeIdentityServices identity;
  CLinkIdentityExchange exchange;
  CRecordingLinkHost host;
  CLinkProtocol protocol;
};

struct SCase {
  const char* name;
  Dialect dialect;
  uint32_t type;
  std::vector<std::string> receives;  // hex, one completed receive each
  // The host's events in order, joined with a comma and a space; an empty text means that none may
  // occur.
  const char* events;
  // Differs from type only where the first frame decides a type-0 link.
  uint32_t typeAfter;
};

// The type detection of a type-0 link and the frames of each type, as one
// table for both engines' readers.
const SCase kCases[] = {
    {"watchdog request makes a type-0 link type 1, which starts its watchdog and answers", Dialect::kFramework, 0,
     {"0000000001"}, "timer on, send 1, send 2", 1},
    {"the same on the client", Dialect::kClient, 0, {"0000000001"}, "timer on, send 1, send 2", 1},
    {"a length first makes a type-0 link type 2", Dialect::kFramework, 0, {"000000054142434445"},
     "data 4142434445", 2},
    {"the same on the client", Dialect::kClient, 0, {"00000005", "4142434445"}, "data 4142434445", 2},
    {"type-1 data frame", Dialect::kFramework, 1, {"0000000303414243"}, "data 414243", 1},
    {"type-1 data frame over three receives is delivered once, whole", Dialect::kClient, 1,
     {"0000", "000303", "414243"}, "data 414243", 1},
    {"two frames in one receive come in order", Dialect::kFramework, 1, {"00000001034100000002034243"},
     "data 41, data 4243", 1},
    {"type 2 frames", Dialect::kClient, 2, {"000000014100000002", "4243"}, "data 41, data 4243", 2},
    {"type 2 control frame", Dialect::kFramework, 2, {"0000000001"}, "send 2", 2},
    {"type 3 delivers each receive", Dialect::kClient, 3, {"00000001", "41"}, "", 3},
    {"type 4 length counts itself", Dialect::kClient, 4, {"000000094142434445"}, "data 4142434445", 4},
    {"type 4 length of exactly 4 is an empty message", Dialect::kClient, 4, {"00000004"}, "data ", 4},
    {"type 4 length below 4 wraps over the limit and ends the link", Dialect::kClient, 4, {"0000000341"},
     "big 4294967295", 4},
    {"an empty data frame is delivered at once", Dialect::kFramework, 1, {"0000000003"}, "data ", 1},
    {"unknown message type: whatever its length, the next four bytes are the next length",
     Dialect::kFramework, 1, {"0000000309", "00000001034a"}, "data 4a", 1},
    {"watchdog answer on time is only recorded", Dialect::kFramework, 1, {"0000000002"}, "", 1},
    {"disable request stops nothing that does not run", Dialect::kClient, 1, {"0000000004"}, "", 1},
    {"capability test is answered with this party's record", Dialect::kFramework, 1, {"0000000005"},
     "record 6 <n>", 1},
    {"the client ignores the capability test", Dialect::kClient, 1, {"0000000005"}, "", 1},
    {"the client takes a type-6 frame's payload as the next frame", Dialect::kClient, 1,
     {"000000060500000001034b"}, "data 4b", 1},
    {"a frame over the limit ends the link and drops the rest of the receive", Dialect::kFramework, 1,
     {"0640000103000000010341"}, "big 104857601", 1},
    {"an over-limit type-2 frame ends the link before its payload", Dialect::kFramework, 2, {"06400001"},
     "big 104857601", 2},
    {"an over-limit control frame is no frame: its length is never read", Dialect::kClient, 1,
     {"064000010100000001034c"}, "send 2, data 4c", 1},
};

// In a row, 0000000303414243 reads as length 3, type byte 03 for data, then the payload 41 42 43.
// For type 4 the length counts its own four bytes: 9 leaves a payload of 5, while 3 wraps to
// 4,294,967,295 and is reported as too large. Each row gets a new link, so no half-read frame
// passes from one to the next.
TEST(LinkFrameReader, FramesOfEveryConnectionType) {
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SLink link(c.dialect, c.type);
    for (const auto& receive : c.receives) link.Feed(receive);
    std::string expected = c.events;
    // The record's encoded length is the codec's business.
    const std::string joined = link.host.Joined();
    if (expected == "record 6 <n>") {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the length open.
      EXPECT_EQ(joined.rfind("record 6 ", 0), 0u) << joined;
    } else {
      EXPECT_EQ(joined, expected);
    }
    EXPECT_EQ(link.protocol.ConnectionType(), c.typeAfter);
  }
}

// On a type-3 link the bytes 00000001 are data and not a length. The host keeps raw bytes apart
// from its events, which is why the type-3 row of the table expects none.
TEST(LinkFrameReader, RawChunksAreMessagesAsTheyCome) {
  SLink link(Dialect::kFramework, eRawSocket);
  link.Feed("00000001");
  link.Feed("41");
  EXPECT_EQ(link.host.raw, "0000000141");
  EXPECT_TRUE(link.host.events.empty());
}

// A sink that keeps only the size and last byte of what it is handed.
struct CSizeSink final : ILinkFrameSink {
  // Overwritten by each delivery, so it tells the size of the latest message only.
  size_t delivered = 0;
  uint8_t last = 0;
  bool tooLarge = false;
  // A fixed type 2 means four length bytes and then the payload, with no type byte between them.
  uint32_t FrameConnectionType() override { return eSyncSocket; }
  void FrameTypeDetected(uint32_t) override {}
  bool FrameData(const uint8_t* data, size_t length) override {
    delivered = length;
    last = length ? data[length - 1] : 0;
    return true;
  }
  void FrameControl(EMessageType) override {}
  void FrameIdentification(const uint8_t*, size_t) override {}
  void FrameTooLarge(uint64_t) override { tooLarge = true; }
};

// The largest frame is read; its buffer, when it comes in pieces, grows
// with the bytes and never ahead of them.
TEST(LinkFrameReader, LargestFrameIsReadAndTheBufferFollowsTheBytes) {
  CLinkFrameReader reader(Dialect::kClient);
  CSizeSink sink;
  // Left unfilled: only its length and last byte are looked at.
  const size_t size = 4 + size_t{kMaxFramePayload};
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size]);
  PutFrameLength(frame.get(), kMaxFramePayload);
  // Seeing this value in the sink shows that the delivery reached the very end of the frame.
  frame[size - 1] = 0x77;
  // Header and payload lie in one chunk, so the payload is handed on in place and the gathering
  // buffer stays unused.
  reader.Read(frame.get(), size, sink);
  EXPECT_EQ(sink.delivered, kMaxFramePayload);
  EXPECT_EQ(sink.last, 0x77);
  EXPECT_FALSE(sink.tooLarge);

  constexpr uint32_t kPieced = 4 << 20;
  PutFrameLength(frame.get(), kPieced);
  // The length goes in alone, so the payload can't be whole in its first chunk and has to be
  // gathered.
  reader.Read(frame.get(), 4, sink);
  size_t sent = 0;
  while (sent < kPieced) {
    const size_t n = std::min<size_t>(65536, kPieced - sent);
    reader.Read(frame.get() + 4 + sent, n, sink);
    sent += n;
    // The last piece completes the frame, which is delivered and clears the buffer, so Gathered
    // would no longer equal sent.
    if (sent < kPieced) {
      ASSERT_EQ(reader.Gathered(), sent);
      // Doubling keeps the capacity within twice the bytes received: after three pieces, 196,608
      // bytes, it asks for 262,144.
      ASSERT_LE(reader.BufferCapacity(), std::max<size_t>(2 * sent, kReceiveChunkSize));
    }
  }
  EXPECT_EQ(sink.delivered, kPieced);
  // A large frame's buffer goes with it; small frames keep 4 KB.
  EXPECT_LE(reader.BufferCapacity(), kReceiveChunkSize);
}

TEST(LinkFrameReader, AnnouncedLengthAllocatesNothingAhead) {
  SLink link(Dialect::kFramework, eZorvAsyncSocket);
  // Announces 104,857,600 bytes, the largest length still accepted, and a data type byte, but
  // sends only ten bytes of payload.
  link.Feed("06400000" "03" "41424344454647484950");
  EXPECT_EQ(link.protocol.Reader().Gathered(), 10u);
  EXPECT_LE(link.protocol.Reader().BufferCapacity(), kReceiveChunkSize);
  // An unfinished payload must not reach the owner.
  EXPECT_TRUE(link.host.events.empty());
}

// An owner that switches the link's type from inside a delivery: the bytes
// after that frame, in the same receive, follow the new type.
TEST(LinkFrameReader, TypeChangedInsideDeliveryAppliesToTheRestOfTheReceive) {
  SLink link(Dialect::kClient, eSyncSocket);
  link.host.ownerCommands = true;
  // The first frame is read as type 2, and its payload ff01 makes the host switch the link to type
  // 1. The rest then reads as length 1, type byte 03 and payload 41; as type 2, the 03 would have
  // been the payload and 41 the start of another length.
  link.Feed("00000002ff01" "0000000103" "41");
  EXPECT_EQ(link.host.Joined(), "data ff01, send 1, timer on, data 41");
  SLink raw(Dialect::kClient, eSyncSocket);
  raw.host.ownerCommands = true;
  // Here ff03 switches to type 3, so the last four bytes are a raw message and not the length of a
  // next frame.
  raw.Feed("00000002ff03" "00000001");
  EXPECT_EQ(raw.host.raw, "00000001");
}

}  // namespace
}  // namespace Zorv::Ng::Connections
