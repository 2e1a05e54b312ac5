// The key container against independent peers: RC4 against RFC 6229 and
// OpenSSL's legacy RC4, the public-key blob read by the openssl program,
// a simple blob made by an OpenSSL path of its own, and the stream and
// sequenced decryption placing the key stream as the sender used it.
#include "engine/keys/CryptKeyContainer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "engine/keys/CryptoApiBlob.h"
#include "engine/keys/Rc4.h"
#include "platform/File.h"
#include "platform/RsaKey.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Engine {
namespace {

// Each pair of digits becomes one byte, so "0102" gives 01 02; a last digit without a partner is
// left out.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// RC4 XORs its key stream into the data, so processing zeros leaves the key stream itself.
std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& key, size_t length) {
  std::vector<uint8_t> stream(length, 0);
  CRc4 rc4(key.data(), key.size());
  rc4.Process(stream.data(), stream.size());
  return stream;
}

TEST(Rc4, KeyStreamsOfRfc6229) {
  struct SCase {
    const char* key;
    size_t offset;
    const char* stream;
  };
  // Offsets 16 and 4096 show that the generator's state is still right after earlier output, which
  // a check of the first bytes alone would not.
  const SCase cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const SCase& c : cases) {
    // Sixteen bytes past the offset are generated so that exactly the compared block is left after
    // it: offset 4096 makes 4112 bytes, of which the last 16 count.
    const std::vector<uint8_t> stream = KeyStream(Hex(c.key), c.offset + 16);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + static_cast<long>(c.offset), stream.end()), Hex(c.stream))
        << c.key << " at " << c.offset;
  }
}

TEST(Rc4, MatchesOpenSslLegacyRc4InAnyChunking) {
  // The fixed seed gives the same keys and data on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // RC4 takes keys of 1 to 256 bytes, so both ends of the range are here, together with the 16
  // bytes of the container's session keys.
  for (size_t keyLength : {1u, 5u, 16u, 32u, 256u}) {
    std::vector<uint8_t> key(keyLength), data(3001);
    for (auto& b : key) b = static_cast<uint8_t>(random());
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> reference = data;
    ASSERT_TRUE(Platform::ReferenceRc4(key.data(), key.size(), reference.data(), reference.size()))
        << "OpenSSL's legacy provider is missing";
    CRc4 ours(key.data(), key.size());
    std::vector<uint8_t> mine = data;
    // The chunk sizes run 1, 4, 13, 40, 24, 73 and so on, never above 97, so calls end at uneven
    // places in the key stream. The position moves on by the old chunk before the next size is
    // worked out, and std::min cuts the last chunk to what is left.
    for (size_t at = 0, chunk = 1; at < mine.size(); at += chunk, chunk = chunk * 3 % 97 + 1)
      ours.Process(mine.data() + at, std::min(chunk, mine.size() - at));
    EXPECT_EQ(mine, reference) << keyLength;
    // Skipping moves the key stream exactly as processing does.
    ours.Restart();
    ours.Skip(1000);
    // The tail is the plain data from byte 1000 on. It matches the reference's tail only if
    // Restart went back to the first key stream byte and Skip then used up exactly 1000.
    std::vector<uint8_t> tail(data.begin() + 1000, data.end());
    ours.Process(tail.data(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + 1000));
  }
}

// Gives each test a temporary folder of its own. Containers on the same subfolder and name share a
// key pair, while different subfolders keep the pairs of two users apart.
class KeyContainerTest : public ::testing::Test {
 protected:
  std::string Folder(const char* name) { return Platform::JoinPath(folder_.Path(), name); }
  // Uses EXPECT because ASSERT returns without a value, which only a void function allows. The 100
  // bytes leave room beyond the 84 of a 512-bit key.
  std::vector<uint8_t> Blob(CCryptKeyContainer& keys) {
    uint8_t buffer[100];
    uint32_t length = 0;
    EXPECT_TRUE(keys.GetKeyBlob(buffer, sizeof buffer, length));
    return {buffer, buffer + length};
  }
  // Alice's session key made by Bob, imported by Alice.
  void Pair(CCryptKeyContainer& alice, CCryptKeyContainer& bob) {
    // The name is the same on both sides, so the callers must give the two containers different
    // folders for them to have different RSA pairs.
    ASSERT_TRUE(alice.Open("P2P Calvanet", 1));
    ASSERT_TRUE(bob.Open("P2P Calvanet", 1));
    const std::vector<uint8_t> blob = Blob(alice);
    uint8_t wrapped[100];
    uint32_t length = 0;
    // Bob wraps the new key with the public key from Alice's blob, so it takes Alice's private key
    // to unwrap it. Bob keeps the same session key for his own traffic, which is why nothing needs
    // to be sent back.
    ASSERT_TRUE(bob.CreateSessionKeyForPeer(blob.data(), static_cast<uint32_t>(blob.size()), wrapped, sizeof wrapped,
                                            length));
    EXPECT_EQ(length, 76u);  // header 12 + a 512-bit block
    ASSERT_TRUE(alice.ImportSessionKey(wrapped, length));
  }
  Platform::CTestTempFolder folder_;
};

TEST_F(KeyContainerTest, PublicKeyBlobIsReadByOpenssl) {
  CCryptKeyContainer keys(Folder("keys"));
  ASSERT_TRUE(keys.Open("P2P Calvanet", 1));
  const std::vector<uint8_t> blob = Blob(keys);
  // 20 header bytes and the 64 bytes of a 512-bit modulus.
  ASSERT_EQ(blob.size(), 84u);
  const std::string path = Platform::JoinPath(folder_.Path(), "public.blob");
  ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string(blob.begin(), blob.end())));
  std::string output;
  ASSERT_EQ(TestPeers::RunCommand({TestPeers::FindProgram("openssl"), "rsa", "-pubin", "-inform", "MSBLOB", "-in", path, "-text", "-noout"},
                                  &output),
            0)
      << output;
  EXPECT_NE(output.find("Public-Key: (512 bit)"), std::string::npos) << output;
  EXPECT_NE(output.find("Exponent: 65537"), std::string::npos) << output;
  // The modulus openssl printed is the one the blob holds, least significant byte last there.
  SPublicKeyBlob decoded;
  ASSERT_TRUE(DecodePublicKeyBlob(blob.data(), blob.size(), decoded));
  std::string printed;
  const size_t start = output.find("Modulus:"), end = output.find("Exponent:");
  // Starting 8 characters on skips the word "Modulus:" itself, whose "d" would pass as a hex
  // digit. The filter drops the colons, spaces and line breaks that openssl puts between the
  // bytes.
  for (size_t i = start + 8; i < end; ++i)
    if (std::isxdigit(static_cast<unsigned char>(output[i]))) printed += output[i];
  std::string expected;
  char hex[3];
  for (uint8_t b : decoded.modulus) {
    snprintf(hex, sizeof hex, "%02x", b);
    expected += hex;
  }
  // openssl prints a 00 byte before a number whose top bit is set, to keep it positive: a modulus
  // beginning c1 is printed as 00c1. The decoded modulus is big-endian, so its byte 0 holds that
  // bit.
  EXPECT_EQ(printed, (decoded.modulus[0] & 0x80 ? "00" : "") + expected);
}

// The service's side of the key exchange, done with the openssl program:
// RSA-encrypt a known RC4 key with our public key, turn the block into the
// little-endian simple blob by hand, and see our container decipher a
// message with that very key.
TEST_F(KeyContainerTest, SimpleBlobFromAnIndependentPathImportsToTheSameKey) {
  CCryptKeyContainer keys(Folder("keys"));
  ASSERT_TRUE(keys.Open("P2P Calvanet", 1));
  const std::vector<uint8_t> blob = Blob(keys);
  const std::string blobPath = Platform::JoinPath(folder_.Path(), "public.blob");
  const std::string pemPath = Platform::JoinPath(folder_.Path(), "public.pem");
  const std::string keyPath = Platform::JoinPath(folder_.Path(), "session.key");
  const std::string wrappedPath = Platform::JoinPath(folder_.Path(), "session.wrapped");
  ASSERT_TRUE(Platform::WriteFileAtomically(blobPath, std::string(blob.begin(), blob.end())));
  const std::vector<uint8_t> sessionKey = Hex("00112233445566778899aabbccddeeff");
  ASSERT_TRUE(Platform::WriteFileAtomically(keyPath, std::string(sessionKey.begin(), sessionKey.end())));
  std::string output;
  // pkeyutl reads a PEM key unless told otherwise, so the blob is converted first.
  ASSERT_EQ(TestPeers::RunCommand({TestPeers::FindProgram("openssl"), "rsa", "-pubin", "-inform", "MSBLOB", "-in", blobPath, "-pubout",
                                   "-out", pemPath},
                                  &output),
            0)
      << output;
  ASSERT_EQ(TestPeers::RunCommand({TestPeers::FindProgram("openssl"), "pkeyutl", "-encrypt", "-pubin", "-inkey", pemPath, "-pkeyopt",
                                   "rsa_padding_mode:pkcs1", "-in", keyPath, "-out", wrappedPath},
                                  &output),
            0)
      << output;
  std::string wrapped;
  ASSERT_TRUE(Platform::ReadWholeFile(wrappedPath, wrapped));
  // An RSA result is as long as the modulus, 512 / 8 = 64 bytes, however short the key inside it.
  ASSERT_EQ(wrapped.size(), 64u);
  // The header is spelled out instead of coming from EncodeSimpleBlob, so an error shared by our
  // encoder and decoder cannot hide. It holds type 1, version 2, two reserved bytes, then 0x6801
  // and 0xa400, both little-endian.
  std::vector<uint8_t> simple = {0x01, 0x02, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00};
  // openssl writes the most significant byte first and the blob wants it last, hence the reverse
  // copy. The whole blob has 12 + 64 = 76 bytes.
  simple.insert(simple.end(), wrapped.rbegin(), wrapped.rend());
  ASSERT_TRUE(keys.ImportSessionKey(simple.data(), static_cast<uint32_t>(simple.size())));

  std::vector<uint8_t> message(300);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> reference = message;
  ASSERT_TRUE(Platform::ReferenceRc4(sessionKey.data(), sessionKey.size(), reference.data(), reference.size()));
  std::vector<uint8_t> mine = message;
  ASSERT_TRUE(keys.Encrypt(mine.data(), static_cast<uint32_t>(mine.size()), true, 0));
  EXPECT_EQ(mine, reference);
  // A whole message always starts at the beginning of the key stream.
  std::vector<uint8_t> again = message;
  ASSERT_TRUE(keys.Encrypt(again.data(), static_cast<uint32_t>(again.size()), true, 0));
  EXPECT_EQ(again, reference);
  ASSERT_EQ(keys.Decrypt(again.data(), static_cast<uint32_t>(again.size()), true, 0), 1);
  EXPECT_EQ(again, message);
}

TEST_F(KeyContainerTest, KeyPairsPersistPerNameAndOnlyTheUserReadsThem) {
  std::vector<uint8_t> first;
  {
    // The inner scope destroys this container before the next one opens the name, so the equal
    // blob further down can only come from the stored pair.
    CCryptKeyContainer keys(Folder("keys"));
    ASSERT_TRUE(keys.Open("P2P Calvanet", 1));
    EXPECT_FALSE(keys.Open("P2P Calvanet", 1));  // already open: nothing changes
    first = Blob(keys);
    // The refused second Open must have left the pair in place.
    EXPECT_EQ(Blob(keys), first);
  }
  CCryptKeyContainer again(Folder("keys"));
  ASSERT_TRUE(again.Open("P2P Calvanet", 1));
  EXPECT_EQ(Blob(again), first);
  CCryptKeyContainer other(Folder("keys"));
  ASSERT_TRUE(other.Open("Another", 1));
  // A pair belongs to its name, even within one folder.
  EXPECT_NE(Blob(other), first);
  struct stat info {};
  ASSERT_EQ(::stat(Platform::JoinPath(Folder("keys"), "P2P Calvanet.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Folder("keys").c_str(), &info), 0);
  // The mask 0077 covers the rights of group and others; the owner's own bits are left open.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  // A key file that does not read is set aside, not overwritten.
  ASSERT_TRUE(Platform::WriteFileAtomically(Platform::JoinPath(Folder("keys"), "Broken.key"), "garbage", 0600));
  CCryptKeyContainer broken(Folder("keys"));
  // Open still succeeds on an unreadable file: a new pair takes its place, and the old bytes are
  // kept under the name with ".bad" added.
  ASSERT_TRUE(broken.Open("Broken", 1));
  EXPECT_EQ(Blob(broken).size(), 84u);
  std::string aside;
  ASSERT_TRUE(Platform::ReadWholeFile(Platform::JoinPath(Folder("keys"), "Broken.key.bad"), aside));
  EXPECT_EQ(aside, "garbage");
}

TEST_F(KeyContainerTest, Refusals) {
  CCryptKeyContainer closed(Folder("keys"));
  // 76 bytes is the length of a genuine simple blob, so length alone does not give it away. The
  // first byte 1 even matches the blob type, but the second is 1 where DecodeSimpleBlob wants
  // version 2.
  const std::vector<uint8_t> junk(76, 1);
  EXPECT_FALSE(closed.ImportSessionKey(junk.data(), static_cast<uint32_t>(junk.size())));
  uint8_t buffer[100];
  uint32_t length = 0;
  EXPECT_FALSE(closed.GetKeyBlob(buffer, sizeof buffer, length));
  CCryptKeyContainer keys(Folder("keys"));
  ASSERT_TRUE(keys.Open("P2P Calvanet", 1));
  EXPECT_FALSE(keys.GetKeyBlob(buffer, 83, length));  // room for less than the blob
  EXPECT_FALSE(keys.ImportSessionKey(junk.data(), static_cast<uint32_t>(junk.size())));
  EXPECT_EQ(keys.GetLastErrorCode(), CCryptKeyContainer::kErrorBadData);
  uint8_t data[8] = {};
  EXPECT_FALSE(keys.Encrypt(data, sizeof data, true, 0));  // no session key yet
  // A folder that cannot be made: the open fails with the system's reason.
  ASSERT_TRUE(Platform::WriteFileAtomically(Folder("file"), "x"));
  CCryptKeyContainer blocked(Platform::JoinPath(Folder("file"), "keys"));
  EXPECT_FALSE(blocked.Open("P2P Calvanet", 1));
  // The code comes from the system, so the test asks only that there is one.
  EXPECT_NE(blocked.GetLastErrorCode(), 0u);
}

TEST_F(KeyContainerTest, SessionKeyMadeForAPeerDeciphersBothWays) {
  CCryptKeyContainer alice(Folder("alice")), bob(Folder("bob"));
  ASSERT_NO_FATAL_FAILURE(Pair(alice, bob));
  std::vector<uint8_t> message(1000, 0x42);
  std::vector<uint8_t> sent = message;
  ASSERT_TRUE(bob.Encrypt(sent.data(), static_cast<uint32_t>(sent.size()), true, 0));
  // Without this check, an Encrypt and Decrypt that both did nothing would pass the round trip.
  EXPECT_NE(sent, message);
  ASSERT_EQ(alice.Decrypt(sent.data(), static_cast<uint32_t>(sent.size()), true, 0), 1);
  EXPECT_EQ(sent, message);
}

// The sender's key stream for a stream of equal payloads: payload k uses the
// bytes from k * length on.
std::vector<uint8_t> SenderPayload(const std::vector<uint8_t>& key, uint32_t index, uint32_t length,
                                   const std::vector<uint8_t>& plain) {
  // A fresh generator for each call lets the tests make packets in any order. Packet 5 of 160
  // bytes starts at byte 800; the cast makes the product 64 bits wide.
  CRc4 rc4(key.data(), key.size());
  rc4.Skip(static_cast<uint64_t>(index) * length);
  std::vector<uint8_t> out = plain;
  rc4.Process(out.data(), out.size());
  return out;
}

// Gives the container a session key the test knows, so the expected bytes can be worked out with a
// separate CRc4.
class StreamTest : public KeyContainerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.Open("P2P Calvanet", 1));
    // A known session key through the independent wrap of the blob codec.
    const std::vector<uint8_t> blob = Blob(keys_);
    SPublicKeyBlob decoded;
    ASSERT_TRUE(DecodePublicKeyBlob(blob.data(), blob.size(), decoded));
    std::optional<Platform::CRsaKey> key = Platform::CRsaKey::FromPublic(decoded.modulus, decoded.exponent);
    ASSERT_TRUE(key);
    SSimpleBlob simple;
    // The wrapped key comes out big-endian, as the record holds it; EncodeSimpleBlob turns it
    // round.
    ASSERT_TRUE(key->EncryptPkcs1(session_.data(), session_.size(), simple.wrapped));
    const std::vector<uint8_t> encoded = EncodeSimpleBlob(simple);
    ASSERT_TRUE(keys_.ImportSessionKey(encoded.data(), static_cast<uint32_t>(encoded.size())));
    keys_.ResetStreams();
  }
  std::vector<uint8_t> Plain(uint32_t length, uint8_t seed) { return std::vector<uint8_t>(length, seed); }

  const std::vector<uint8_t> session_ = Hex("0f0e0d0c0b0a09080706050403020100");
  // The initialiser calls Folder, which needs folder_; that works because the base class is built
  // before this member.
  CCryptKeyContainer keys_{Folder("keys")};
};

// Payloads at positions 0, 160, 320: of 160 bytes they use the key stream
// contiguously; of 20 bytes, seven blocks of 20 are skipped before each
// later one.
TEST_F(StreamTest, PositionsPlaceTheKeyStream) {
  struct SCase {
    uint32_t length;
    uint64_t skippedBefore320;  // decrypt key stream bytes skipped in all
  };
  // With 20-byte payloads the stream stands at 20 when 160 is asked for, and at 180 when 320 is:
  // two gaps of 140 bytes, 280 in all.
  for (const SCase& c : {SCase{160, 0}, SCase{20, 2 * 7 * 20}}) {
    keys_.ResetStreams();
    // Read after the reset, so the difference below counts the skips of this case alone.
    const uint64_t skipped = keys_.SkippedDecryptBytes();
    for (uint32_t position : {0u, 160u, 320u}) {
      const std::vector<uint8_t> plain = Plain(c.length, static_cast<uint8_t>(position));
      std::vector<uint8_t> data = plain;
      ASSERT_TRUE(keys_.Encrypt(data.data(), c.length, false, position));
      // The sender enciphered at byte `position` of its key stream.
      CRc4 reference(session_.data(), session_.size());
      reference.Skip(position);
      std::vector<uint8_t> expected = plain;
      reference.Process(expected.data(), expected.size());
      EXPECT_EQ(data, expected) << c.length << " at " << position;
      // One container can play both sides because its encrypt and decrypt streams keep separate
      // positions.
      ASSERT_EQ(keys_.Decrypt(data.data(), c.length, false, position), 1);
      EXPECT_EQ(data, plain);
    }
    EXPECT_EQ(keys_.SkippedDecryptBytes() - skipped, c.skippedBefore320) << c.length;
  }
}

TEST_F(StreamTest, DecryptRefusesPositionsTooFarAheadOrBehind) {
  std::vector<uint8_t> data = Plain(160, 9);
  ASSERT_EQ(keys_.Decrypt(data.data(), 160, false, 0), 1);
  struct SCase {
    const char* name;
    uint32_t position;
    int result;
  };
  // The first payload left the position at 160, from which these distances count. The accepted
  // case must stay last, since it moves the position on and the other two would no longer mean
  // what their names say.
  const SCase cases[] = {{"4,800,000 bytes ahead", 160 + 4800000, 0},
                         {"1 byte behind", 159, 0},
                         {"4,799,999 bytes ahead", 160 + 4799999, 1}};
  for (const SCase& c : cases) {
    std::vector<uint8_t> payload = Plain(160, 3);
    const uint32_t before = keys_.DecryptPosition();
    EXPECT_EQ(keys_.Decrypt(payload.data(), 160, false, c.position), c.result) << c.name;
    if (c.result == 0) {
      // A refusal must leave both the payload and the stream position as they were, so that the
      // next good payload still deciphers.
      EXPECT_EQ(payload, Plain(160, 3)) << c.name;
      EXPECT_EQ(keys_.DecryptPosition(), before) << c.name;
    }
  }
  // An empty payload changes nothing (and never loops).
  EXPECT_EQ(keys_.Decrypt(data.data(), 0, false, keys_.DecryptPosition() + 1000), 1);
}

// Media packets of 160 bytes, timestamp step 160, sent from sequence 1000
// on; each case delivers some of them, in some order.
TEST_F(StreamTest, SequencedDecryption) {
  constexpr uint32_t kLength = 160;
  struct SPacket {
    uint32_t index;  // the sender's packet number
    bool decrypted;  // expected result
  };
  struct SCase {
    const char* name;
    std::vector<SPacket> packets;
  };
  // A first packet at timestamp 0 stands at the start of the key stream. Packet 5 arrives with
  // timestamp 800 and cannot be placed alone; packet 6, at 960, can.
  const SCase cases[] = {
      {"first packet at timestamp 0 is deciphered at once", {{0, true}, {1, true}, {2, true}}},
      {"a lost packet skips one block", {{0, true}, {2, true}, {3, true}}},
      {"a late joiner syncs on its second packet", {{5, false}, {6, true}, {8, true}}},
      {"a duplicate is dropped and the stream goes on", {{0, true}, {1, true}, {1, false}, {2, true}}},
      {"a late packet is dropped and the stream goes on", {{0, true}, {2, true}, {1, false}, {3, true}}},
      {"a late packet before sync is dropped", {{5, false}, {4, false}, {6, true}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case numbers its packets from 1000 again, so without the reset they would look late
    // after the case before.
    keys_.ResetStreams();
    for (const SPacket& packet : c.packets) {
      // Each packet has its own fill byte, so a payload deciphered as another one shows up.
      const std::vector<uint8_t> plain = Plain(kLength, static_cast<uint8_t>(packet.index + 1));
      std::vector<uint8_t> data = SenderPayload(session_, packet.index, kLength, plain);
      const std::vector<uint8_t> sent = data;
      // With one timestamp tick per byte, the timestamp is also the packet's place in the sender's
      // key stream: packet 2 has sequence 1002 and timestamp 320.
      const bool ok = keys_.DecryptRtp(data.data(), kLength, static_cast<uint16_t>(1000 + packet.index),
                                       packet.index * kLength);
      EXPECT_EQ(ok, packet.decrypted) << "packet " << packet.index;
      EXPECT_EQ(data, ok ? plain : sent) << "packet " << packet.index;
    }
  }
}

TEST_F(StreamTest, SequencedDecryptionRefusesWhatWouldRunAway) {
  constexpr uint32_t kLength = 160;
  std::vector<uint8_t> data(kLength, 1);
  // Far ahead of the last packet.
  keys_.ResetStreams();
  ASSERT_TRUE(keys_.DecryptRtp(data.data(), kLength, 100, 0));
  // The distance of 0x8001 is one more than kMaxSequenceAhead allows.
  EXPECT_FALSE(keys_.DecryptRtp(data.data(), kLength, static_cast<uint16_t>(100 + 0x8001), 1));
  // A join after a start further back than a stream may skip.
  keys_.ResetStreams();
  const uint64_t skipped = keys_.SkippedDecryptBytes();
  EXPECT_FALSE(keys_.DecryptRtp(data.data(), kLength, 7, 4000000000u));
  // The timestamps differ by 1, and in steps of that size the stream's start lies four billion
  // packets back.
  EXPECT_FALSE(keys_.DecryptRtp(data.data(), kLength, 8, 4000000001u));
  // The refusal has to come before the skipping: at most one block of key stream may be used up,
  // not the way to the claimed position.
  EXPECT_LE(keys_.SkippedDecryptBytes() - skipped, uint64_t{kLength});
}

}  // namespace
}  // namespace Zorv::Engine
