#include "p2p/testing/OpenSslKeyContainer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <numeric>

namespace {

using Bytes = std::vector<uint8_t>;

// Two containers agree on a session key through the blob exchange, and only
// the side the key was wrapped for can unwrap it.
TEST(OpenSslKeyContainer, SessionKeyReachesOnlyThePeerItWasMadeFor) {
  COpenSslKeyContainer alice, bob, eve;
  ASSERT_TRUE(alice.Open("P2P Calvanet", 1) && bob.Open("P2P Calvanet", 1) && eve.Open("P2P Calvanet", 1));
  uint8_t blob[64], wrapped[64];
  uint32_t blobLength = 0, wrappedLength = 0;
  ASSERT_FALSE(alice.GetKeyBlob(blob, 16, blobLength));
  ASSERT_TRUE(alice.GetKeyBlob(blob, sizeof blob, blobLength));
  ASSERT_TRUE(bob.CreateSessionKeyForPeer(blob, blobLength, wrapped, sizeof wrapped, wrappedLength));
  ASSERT_TRUE(alice.ImportSessionKey(wrapped, wrappedLength));
  ASSERT_TRUE(eve.ImportSessionKey(wrapped, wrappedLength));  // unwraps, but to another key

  const Bytes plain = {'h', 'e', 'l', 'l', 'o', ' ', 'b', 'o', 'b'};
  Bytes message = plain;
  ASSERT_TRUE(bob.Encrypt(message.data(), static_cast<uint32_t>(message.size()), true, 0));
  EXPECT_NE(message, plain);
  Bytes overheard = message;
  ASSERT_NE(eve.Decrypt(overheard.data(), static_cast<uint32_t>(overheard.size()), true, 0), 0);
  EXPECT_NE(overheard, plain);
  ASSERT_NE(alice.Decrypt(message.data(), static_cast<uint32_t>(message.size()), true, 0), 0);
  EXPECT_EQ(message, plain);
}

// A stream enciphered piecewise at byte positions equals the whole stream
// enciphered at once, whatever the pieces' alignment.
TEST(OpenSslKeyContainer, StreamPositionsPickUpTheKeyStreamWhereTheyPoint) {
  COpenSslKeyContainer container;
  container.SetSessionKey(Bytes(16, 7));
  Bytes whole(100);
  std::iota(whole.begin(), whole.end(), 0);
  Bytes pieces = whole;
  ASSERT_TRUE(container.Encrypt(whole.data(), 100, false, 0));
  const uint32_t cuts[] = {0, 5, 16, 37, 64, 99, 100};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i)
    ASSERT_TRUE(container.Encrypt(pieces.data() + cuts[i], cuts[i + 1] - cuts[i], false, cuts[i]));
  EXPECT_EQ(pieces, whole);
  EXPECT_FALSE(COpenSslKeyContainer().Encrypt(pieces.data(), 4, true, 0)) << "no session key";
}

}  // namespace
