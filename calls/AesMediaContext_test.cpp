#include "calls/AesMediaContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "calls/AesCounterCipher.h"
#include "calls/SrtpTestPeer.h"

namespace Zorv::Calls {
namespace {

namespace peer = Zorv::Calls::Test;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <size_t N>
void Fill(uint8_t (&target)[N], const std::string& hex) {
  const std::vector<uint8_t> bytes = Hex(hex);
  ASSERT_EQ(bytes.size(), N);
  std::memcpy(target, bytes.data(), N);
}

// The payload of packet `n`: lengths from 1 to 200 bytes (160 among them),
// bytes that differ from packet to packet.
std::vector<uint8_t> PayloadOf(uint32_t n) {
  std::vector<uint8_t> payload(1 + (n * 37) % 200);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(n * 131 + i * 7);
  return payload;
}

constexpr char kB3MasterKey[] = "E1F97A0D3E018BE0D64FA32C06DE4139";
constexpr char kB3MasterSalt[] = "0EC675AD498AFEEBB6960B3AABE6";

class AesMediaContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(masterKey, kB3MasterKey);
    Fill(masterSalt, kB3MasterSalt);
  }
  uint8_t masterKey[16];
  uint8_t masterSalt[14];
};

TEST_F(AesMediaContextTest, ProtectedPayloadComesBackWithTheSameSequenceAndSsrc) {
  CAesMediaContext sender, receiver;
  ASSERT_EQ(sender.Init(masterKey, CAesMediaContext::MasterSalt(), 0), 0);
  ASSERT_EQ(receiver.Init(masterKey, CAesMediaContext::MasterSalt(), 0), 0);
  const std::vector<uint8_t> plain = PayloadOf(3);
  std::vector<uint8_t> wire = plain;
  ASSERT_EQ(sender.Protect(wire.data(), static_cast<uint32_t>(wire.size()), 1000, 0xCAFE0001), 0);
  EXPECT_NE(wire, plain);
  ASSERT_EQ(receiver.Unprotect(wire.data(), static_cast<uint32_t>(wire.size()), 1000, 0xCAFE0001), 0);
  EXPECT_EQ(wire, plain);
}

// RFC 3711, Appendix B.3: the session key and salt from the master key and
// salt (key-derivation rate 0, index 0).
TEST_F(AesMediaContextTest, KeyDerivationMatchesRfc3711AppendixB3) {
  CAesMediaContext context;
  ASSERT_EQ(context.Init(masterKey, masterSalt, 0), 0);
  uint8_t key[16], salt[14];
  ASSERT_EQ(context.DeriveKeys(0, key, salt), 0);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 16), Hex("C61E7A93744F39EE10734AFE3FF7A087"));
  EXPECT_EQ(std::vector<uint8_t>(salt, salt + 14), Hex("30CBBC08863D8C85D49DB34A9AE1"));
}

// A derivation index r enters as a 48-bit number XORed into bytes 8 to 13 of
// the salt: deriving with r equals deriving with index 0 from a master salt
// that carries r already.
TEST_F(AesMediaContextTest, DerivationIndexIsXoredIntoTheLowSaltBytes) {
  CAesMediaContext plainSalt, shiftedSalt;
  ASSERT_EQ(plainSalt.Init(masterKey, masterSalt, 0), 0);
  uint8_t carried[14];
  std::memcpy(carried, masterSalt, 14);
  const uint8_t r[4] = {0x01, 0x02, 0x03, 0x04};
  for (int i = 0; i < 4; ++i) carried[10 + i] ^= r[i];
  ASSERT_EQ(shiftedSalt.Init(masterKey, carried, 0), 0);
  uint8_t key1[16], salt1[14], key2[16], salt2[14];
  ASSERT_EQ(plainSalt.DeriveKeys(0x01020304, key1, salt1), 0);
  ASSERT_EQ(shiftedSalt.DeriveKeys(0, key2, salt2), 0);
  EXPECT_EQ(0, std::memcmp(key1, key2, 16));
  EXPECT_EQ(0, std::memcmp(salt1, salt2, 14));
}

// RFC 3711, Appendix B.2: the AES-CM key stream for session key
// 2B7E…4F3C and salt F0…FD at packet index 0, SSRC 0, including the blocks
// where the 16-bit counter reaches FEFF, FF00 and FF01.
TEST(AesCounterCipherTest, KeyStreamMatchesRfc3711AppendixB2) {
  uint8_t key[16], salt[14];
  Fill(key, "2B7E151628AED2A6ABF7158809CF4F3C");
  Fill(salt, "F0F1F2F3F4F5F6F7F8F9FAFBFCFD");
  CAesCounterCipher cipher;
  ASSERT_EQ(cipher.Init(key, true), 0);
  EXPECT_EQ(cipher.UpdateSendRoc(0), 0u);
  std::vector<uint8_t> stream(0xFF02 * 16, 0);
  ASSERT_TRUE(cipher.EncryptPacket(stream.data(), static_cast<uint32_t>(stream.size()), 0, 0, salt));
  struct Case {
    uint32_t block;
    const char* bytes;
  } const cases[] = {
      {0x0000, "E03EAD0935C95E80E166B16DD92B4EB4"}, {0x0001, "D23513162B02D0F72A43A2FE4A5F97AB"},
      {0x0002, "41E95B3BB0A2E8DD477901E4FCA894C0"}, {0xFEFF, "EC8CDF7398607CB0F2D21675EA9EA1E4"},
      {0xFF00, "362B7C3C6773516318A077D7FC5073AE"}, {0xFF01, "6A2CC3787889374FBEB4C81B17BA6C44"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + c.block * 16, stream.begin() + c.block * 16 + 16), Hex(c.bytes))
        << "block " << c.block;
  }
}

// The 16-bit block counter wraps to 0 within the same counter block instead
// of carrying into the index bytes.
TEST(AesCounterCipherTest, BlockCounterWrapsInItsTwoBytes) {
  uint8_t key[16] = {1, 2, 3};
  CAesCounterCipher cipher;
  ASSERT_EQ(cipher.Init(key, true), 0);
  std::vector<uint8_t> stream((65536 + 2) * 16, 0);
  ASSERT_TRUE(cipher.EncryptPacket(stream.data(), static_cast<uint32_t>(stream.size()), 9, 77, nullptr));
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 32, stream.begin() + 65536 * 16));
}

// What goes out: a sender's numbers only go up, so every drop of 32768 or
// more is a wrap.
TEST(AesCounterCipherTest, SendRolloverCounterFollowsSequenceDrops) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sequences;
    std::vector<uint32_t> rocs;
  } const cases[] = {
      {"wrap 65534, 65535, 0", {65534, 65535, 0}, {0, 0, 1}},
      {"first packet never counts", {0, 1, 2}, {0, 0, 0}},
      {"first packet after a high one", {40000, 7000}, {0, 1}},
      {"drop of 33000 is a wrap", {100, 40000, 7000}, {0, 0, 1}},
      {"drop of 32000 is not", {100, 40000, 8000}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t key[16] = {};
    CAesCounterCipher cipher;
    ASSERT_EQ(cipher.Init(key, true), 0);
    for (size_t i = 0; i < c.sequences.size(); ++i) {
      EXPECT_EQ(cipher.UpdateSendRoc(c.sequences[i]), c.rocs[i]) << c.name << ", packet " << i;
    }
  }
}

// What comes in: each packet's rollover counter is estimated from the
// highest sequence number seen, so a late or repeated packet from either
// side of a wrap keeps the counter it was sent with.
TEST(AesCounterCipherTest, ReceiveRolloverCounterIsEstimatedPerPacket) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sequences;
    std::vector<uint32_t> rocs;
  } const cases[] = {
      {"wrap 65534, 65535, 0", {65534, 65535, 0}, {0, 0, 1}},
      {"first packet never counts", {0, 1, 2}, {0, 0, 0}},
      {"first packet after a high one", {40000, 7000}, {0, 1}},
      {"drop of 33000 is a wrap", {100, 40000, 7000}, {0, 0, 1}},
      {"drop of 32000 is not", {100, 40000, 8000}, {0, 0, 0}},
      {"late packet from before the wrap, then the next", {65535, 0, 65535, 1}, {0, 1, 0, 1}},
      {"the same packet twice across the wrap", {65534, 0, 65534, 0, 1}, {0, 1, 0, 1, 1}},
      {"after the wrap before it arrives", {65533, 0, 65534, 65535, 1}, {0, 1, 0, 0, 1}},
      {"before the first wrap nothing is older", {10, 40000, 40001}, {0, 0, 0}},
      {"second wrap, then a late one from before it", {65535, 0, 30000, 60000, 5, 59990, 6}, {0, 1, 1, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    uint8_t key[16] = {};
    CAesCounterCipher cipher;
    ASSERT_EQ(cipher.Init(key, true), 0);
    for (size_t i = 0; i < c.sequences.size(); ++i) {
      EXPECT_EQ(cipher.UpdateReceiveRoc(c.sequences[i]), c.rocs[i]) << c.name << ", packet " << i;
    }
  }
}

TEST(AesCounterCipherTest, CounterBlockCarriesSsrcAndIndex) {
  uint8_t key[16] = {};
  CAesCounterCipher cipher;
  ASSERT_EQ(cipher.Init(key, true), 0);
  uint8_t payload[4] = {};
  for (uint16_t sequence : {65534, 65535, 0}) {
    cipher.UpdateSendRoc(sequence);
    ASSERT_TRUE(cipher.EncryptPacket(payload, sizeof payload, sequence, 0x11223344, nullptr));
  }
  const uint8_t expected[16] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0x00, 0x01, 0x00, 0x00, 0, 0};
  EXPECT_EQ(0, std::memcmp(cipher.SendCounterBlock(), expected, 16));
}

TEST_F(AesMediaContextTest, OnlyTheSsrcChangedGivesAnotherKeyStream) {
  CAesMediaContext a, b;
  ASSERT_EQ(a.Init(masterKey, masterSalt, 0), 0);
  ASSERT_EQ(b.Init(masterKey, masterSalt, 0), 0);
  std::vector<uint8_t> first(160, 0), second(160, 0);
  ASSERT_EQ(a.Protect(first.data(), 160, 5, 1), 0);
  ASSERT_EQ(b.Protect(second.data(), 160, 5, 2), 0);
  EXPECT_NE(first, second);
}

// Nothing is protected twice with one (SSRC, index) pair: not a repeated
// sequence number, not a step back, not after the context was set up again
// with the same keys. Other keys start afresh.
TEST_F(AesMediaContextTest, NoKeyStreamGoesOutTwice) {
  CAesMediaContext context;
  ASSERT_EQ(context.Init(masterKey, masterSalt, 0), 0);
  auto protect = [&](uint16_t sequence, uint32_t ssrc, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> payload(20, 0xAB);
    const int status = context.Protect(payload.data(), 20, sequence, ssrc);
    if (out) *out = payload;
    return status;
  };
  std::vector<uint8_t> refused;
  EXPECT_EQ(protect(10, 7), 0);
  EXPECT_EQ(protect(10, 7, &refused), CAesMediaContext::kIndexReused);
  EXPECT_EQ(refused, std::vector<uint8_t>(20, 0)) << "a refused payload is wiped, not sent in the clear";
  EXPECT_EQ(protect(9, 7), CAesMediaContext::kIndexReused);
  EXPECT_EQ(protect(10, 8), 0) << "another SSRC has its own indices";
  EXPECT_EQ(protect(11, 7), 0);

  context.Release();
  ASSERT_EQ(context.Init(masterKey, masterSalt, 0), 0);
  EXPECT_EQ(protect(11, 7), CAesMediaContext::kIndexReused) << "after a reset with the same keys";
  EXPECT_EQ(protect(12, 7), 0);

  uint8_t otherKey[16] = {9};
  context.Release();
  ASSERT_EQ(context.Init(otherKey, masterSalt, 0), 0);
  EXPECT_EQ(protect(10, 7), 0) << "other keys, other key stream";
}

TEST_F(AesMediaContextTest, EmptyContextRefusesAndWipes) {
  CAesMediaContext context;
  std::vector<uint8_t> payload(8, 0x55);
  EXPECT_EQ(context.Protect(payload.data(), 8, 1, 1), CAesMediaContext::kNotInitialised);
  EXPECT_EQ(payload, std::vector<uint8_t>(8, 0));
  payload.assign(8, 0x55);
  EXPECT_EQ(context.Unprotect(payload.data(), 8, 1, 1), CAesMediaContext::kNotInitialised);
  EXPECT_EQ(payload, std::vector<uint8_t>(8, 0x55));

  ASSERT_EQ(context.Init(masterKey, masterSalt, 0), 0);
  context.Release();
  EXPECT_FALSE(context.IsInitialised());
  EXPECT_EQ(context.Protect(payload.data(), 8, 2, 1), CAesMediaContext::kNotInitialised);
}

// libsrtp2 with the AES-CM-128 null-authentication policy and the same
// master key and salt is an independent sender and receiver: over 10,000
// packets that cross the sequence wrap 65534 -> 0, it enciphers every payload
// to our bytes, we read what it sends, and it reads what we send.
class AesMediaContextSrtpPeerTest : public AesMediaContextTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AesMediaContextSrtpPeerTest, TenThousandPacketsAcrossTheWrapBothWays) {
  const uint32_t ssrc = GetParam();
  constexpr uint32_t kPackets = 10000;
  constexpr uint16_t kFirstSequence = 65534 - 5000;
  peer::CSrtpTestPeer srtpSender(masterKey, masterSalt, peer::CSrtpTestPeer::kOutbound);
  peer::CSrtpTestPeer srtpReceiver(masterKey, masterSalt, peer::CSrtpTestPeer::kInbound);
  CAesMediaContext ours;
  ASSERT_EQ(ours.Init(masterKey, masterSalt, 0), 0);

  bool wrapped = false;
  for (uint32_t n = 0; n < kPackets; ++n) {
    const uint16_t sequence = static_cast<uint16_t>(kFirstSequence + n);
    wrapped = wrapped || sequence == 0;
    const std::vector<uint8_t> plain = PayloadOf(n);
    const uint32_t length = static_cast<uint32_t>(plain.size());

    // libsrtp2 -> ours.
    std::vector<uint8_t> theirs = peer::MakeRtpPacket(sequence, ssrc, plain.data(), plain.size());
    ASSERT_TRUE(srtpSender.Protect(theirs)) << n;
    ASSERT_EQ(theirs.size(), peer::kRtpHeaderBytes + length);
    std::vector<uint8_t> mine = plain;
    ASSERT_EQ(ours.Protect(mine.data(), length, sequence, ssrc), 0) << n;
    ASSERT_TRUE(std::equal(mine.begin(), mine.end(), theirs.begin() + peer::kRtpHeaderBytes))
        << "packet " << n << ", sequence " << sequence;
    ASSERT_EQ(ours.Unprotect(theirs.data() + peer::kRtpHeaderBytes, length, sequence, ssrc), 0);
    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), theirs.begin() + peer::kRtpHeaderBytes)) << n;

    // ours -> libsrtp2.
    std::vector<uint8_t> packet = peer::MakeRtpPacket(sequence, ssrc, mine.data(), mine.size());
    ASSERT_TRUE(srtpReceiver.Unprotect(packet)) << n;
    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), packet.begin() + peer::kRtpHeaderBytes)) << n;
  }
  EXPECT_TRUE(wrapped);
}

// 1: the SSRC the gateway path sends with; another: any SSRC.
INSTANTIATE_TEST_SUITE_P(Ssrcs, AesMediaContextSrtpPeerTest, ::testing::Values(1u, 0x9E3779B9u));

// The network around the wrap 65535 -> 0: 207 packets sent in order from
// 65434 (the wrap after the 102nd), arriving late, out of order, twice or
// not at all. Whoever sends (libsrtp2 or ours: the bytes are the same),
// every packet libsrtp2 deciphers we decipher too, to the same payload; and
// we decipher every packet that arrives (libsrtp2 refuses what it has seen
// already).
using Arrivals = std::vector<uint16_t>;

Arrivals SentAroundTheWrap() {
  Arrivals sent;
  for (uint32_t n = 0; n < 207; ++n) sent.push_back(static_cast<uint16_t>(65434 + n));
  return sent;
}

// `sequence` taken out of the arrivals and put back after `after`.
Arrivals MovedAfter(Arrivals arrivals, uint16_t sequence, uint16_t after) {
  arrivals.erase(std::find(arrivals.begin(), arrivals.end(), sequence));
  arrivals.insert(std::find(arrivals.begin(), arrivals.end(), after) + 1, sequence);
  return arrivals;
}

// `sequence` arrives once more, after `after`.
Arrivals RepeatedAfter(Arrivals arrivals, uint16_t sequence, uint16_t after) {
  arrivals.insert(std::find(arrivals.begin(), arrivals.end(), after) + 1, sequence);
  return arrivals;
}

// The packets from `first` up to `last` never arrive.
Arrivals Lost(Arrivals arrivals, uint16_t first, uint16_t last) {
  auto from = std::find(arrivals.begin(), arrivals.end(), first);
  auto to = std::find(arrivals.begin(), arrivals.end(), last) + 1;
  arrivals.erase(from, to);
  return arrivals;
}

// Each run of five packets arrives back to front.
Arrivals ReversedInFives(Arrivals arrivals) {
  for (size_t at = 0; at + 5 <= arrivals.size(); at += 5) std::reverse(arrivals.begin() + at, arrivals.begin() + at + 5);
  return arrivals;
}

struct SWrapCase {
  const char* name;
  Arrivals arrivals;
};

std::vector<SWrapCase> WrapCases() {
  const Arrivals sent = SentAroundTheWrap();
  return {
      {"in order", sent},
      {"65534 two packets late, just after the wrap", MovedAfter(sent, 65534, 0)},
      {"65535 after 0", MovedAfter(sent, 65535, 0)},
      {"0 and 1 before 65534", MovedAfter(MovedAfter(sent, 65534, 1), 65535, 65534)},
      {"65500 forty packets late", MovedAfter(sent, 65500, 4)},
      {"65535 twice, the second after 3", RepeatedAfter(sent, 65535, 3)},
      {"0 twice, the second after 65535 came late", RepeatedAfter(MovedAfter(sent, 65535, 0), 0, 65535)},
      {"every packet twice in a row", [&] {
         Arrivals twice;
         for (uint16_t sequence : sent) twice.insert(twice.end(), {sequence, sequence});
         return twice;
       }()},
      {"runs of five back to front across the wrap", ReversedInFives(sent)},
      {"the wrap itself lost (65530 to 5)", Lost(sent, 65530, 5)},
      {"lost across the wrap, then a late one from before it", MovedAfter(Lost(sent, 65530, 5), 65520, 20)},
  };
}

class AesMediaContextWrapTest : public AesMediaContextTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AesMediaContextWrapTest, DeciphersEverythingLibsrtp2DeciphersAroundTheWrap) {
  const bool libsrtp2Sends = GetParam();
  constexpr uint32_t kSsrc = 1;
  for (const SWrapCase& c : WrapCases()) {
    SCOPED_TRACE(c.name);
    // The wire, in the order sent.
    std::map<uint16_t, std::vector<uint8_t>> wire;
    peer::CSrtpTestPeer srtpSender(masterKey, masterSalt, peer::CSrtpTestPeer::kOutbound);
    CAesMediaContext ourSender;
    ASSERT_EQ(ourSender.Init(masterKey, masterSalt, 0), 0);
    for (uint16_t sequence : SentAroundTheWrap()) {
      std::vector<uint8_t> payload = PayloadOf(sequence);
      std::vector<uint8_t> packet = peer::MakeRtpPacket(sequence, kSsrc, payload.data(), payload.size());
      if (libsrtp2Sends) {
        ASSERT_TRUE(srtpSender.Protect(packet)) << sequence;
      } else {
        ASSERT_EQ(ourSender.Protect(packet.data() + peer::kRtpHeaderBytes, static_cast<uint32_t>(payload.size()),
                                    sequence, kSsrc), 0);
      }
      wire[sequence] = packet;
    }

    peer::CSrtpTestPeer srtpReceiver(masterKey, masterSalt, peer::CSrtpTestPeer::kInbound);
    CAesMediaContext ours;
    ASSERT_EQ(ours.Init(masterKey, masterSalt, 0), 0);
    size_t theirsRead = 0, oursRead = 0;
    for (uint16_t sequence : c.arrivals) {
      const std::vector<uint8_t> plain = PayloadOf(sequence);
      std::vector<uint8_t> theirs = wire.at(sequence);
      const bool theyRead = srtpReceiver.Unprotect(theirs) &&
                            std::equal(plain.begin(), plain.end(), theirs.begin() + peer::kRtpHeaderBytes);
      std::vector<uint8_t> mine = wire.at(sequence);
      const bool weRead = ours.Unprotect(mine.data() + peer::kRtpHeaderBytes, static_cast<uint32_t>(plain.size()),
                                         sequence, kSsrc) == 0 &&
                          std::equal(plain.begin(), plain.end(), mine.begin() + peer::kRtpHeaderBytes);
      theirsRead += theyRead;
      oursRead += weRead;
      EXPECT_TRUE(weRead || !theyRead) << "libsrtp2 reads " << sequence << ", we do not";
    }
    EXPECT_EQ(oursRead, c.arrivals.size()) << "libsrtp2 read " << theirsRead;
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, AesMediaContextWrapTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Libsrtp2Sends" : "WeSend"; });

}  // namespace
}  // namespace Zorv::Calls
