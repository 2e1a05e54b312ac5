/*
 * Holds the digest to values that do not come from the code under test: the RFC 1321 vectors,
 * OpenSSL's MD5 over pseudo-random data, and literal 64-bit numbers. The text form is settled
 * first, and the 64-bit form is then compared with the front half of that text. The last test
 * separates a null pointer from an empty message, which the free functions answer differently.
 */
#include "framework/util/MD5Checksum.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace Zorv::Ng {
namespace {

// EVP_Digest reports the length it wrote in size, 16 for MD5, so the loop makes 32 characters.
// Each byte needs a three-character buffer: two digits and the terminating zero.
std::string OpenSslMd5Text(const uint8_t* bytes, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes, length, digest, &size, EVP_md5(), nullptr), 1);
  std::string text;
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

TEST(MD5ChecksumTest, Rfc1321TestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = c.input;
    EXPECT_EQ(Md5Text(input.data(), input.size()), c.digest);
    EXPECT_EQ(OpenSslMd5Text(reinterpret_cast<const uint8_t*>(input.data()), input.size()), c.digest);
    std::string out;
    Md5Text(input, out);
    EXPECT_EQ(out, c.digest);
  }
}

TEST(MD5ChecksumTest, RandomBuffersInRandomPiecesMatchOpenSsl) {
  // The fixed seed repeats the same lengths, bytes and cuts on every run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  CMD5Checksum md5;  // reused: each result resets it
  // Lengths around the 56- and 64-byte padding boundaries, then random ones.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (int i = 0; i < 200; ++i) lengths.push_back(random() % 5000);
  for (size_t length : lengths) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) b = uint8_t(random());
    size_t pos = 0;
    while (pos < length) {
      // A piece may be 0 bytes long; pos then stays put and the loop draws again, which also
      // exercises Update with no bytes in mid-message.
      const size_t piece = std::min<size_t>(length - pos, random() % 150);
      md5.Update(bytes.data() + pos, piece);
      pos += piece;
    }
    ASSERT_EQ(md5.FinalText(), OpenSslMd5Text(bytes.data(), length)) << "length " << length;
  }
}

TEST(MD5ChecksumTest, Hash64IsTheFirstEightDigestBytesMostSignificantFirst) {
  for (const std::string text : {"", "MessageType", "UserInfo", "a longer text that spans more than one block of sixty-four bytes"}) {
    SCOPED_TRACE(text);
    const std::string hex = Md5Text(text.data(), text.size());
    // Sixteen hexadecimal digits are eight bytes, and stoull takes the first digit as the most
    // significant, which is the byte order that Md5Hash64 promises.
    EXPECT_EQ(Md5Hash64(text), std::stoull(hex.substr(0, 16), nullptr, 16));
    EXPECT_EQ(Md5Hash64(text.c_str()), Md5Hash64(text));
    EXPECT_EQ(Md5Hash64(text.data(), text.size()), Md5Hash64(text));
  }
  // md5sum of the word: 20b67ff6d86442b2...
  EXPECT_EQ(Md5Hash64("MessageType"), 0x20b67ff6d86442b2ull);
  CMD5Checksum md5;
  md5.Update("MessageType", 11);
  EXPECT_EQ(md5.FinalNumber(), 0x20b67ff6d86442b2ull);
}

TEST(MD5ChecksumTest, NullPointerHashesToZeroButEmptyInputIsTheEmptyDigest) {
  EXPECT_EQ(Md5Hash64(nullptr, 0), 0u);
  EXPECT_EQ(Md5Hash64(nullptr, 10), 0u);
  EXPECT_EQ(Md5Hash64(static_cast<const char*>(nullptr)), 0u);
  const char empty[1] = {};
  // The pointer is valid and only the length is 0, so this is the digest of an empty message,
  // d41d8cd98f00b204..., and not 0.
  EXPECT_EQ(Md5Hash64(empty, 0), 0xd41d8cd98f00b204ull);

  // No bytes to read, however many the caller announces.
  EXPECT_EQ(Md5Text(nullptr, 10), "");
  CMD5Checksum md5;
  md5.Update("ab", 2);
  // The ten announced bytes must not enter the message length either; otherwise the padding, and
  // so the digest, would differ from that of "abc".
  md5.Update(nullptr, 10);
  md5.Update("c", 1);
  EXPECT_EQ(md5.FinalText(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace Zorv::Ng
