/*
 * Checks that a sealed value opens only with the purpose, secret and context it was sealed with,
 * and that a damaged one reads as absent. The damaged values are made by decoding a sealed one,
 * changing the bytes and encoding them again, so these cases lean on the Base64 functions, which
 * have a table of their own below. The last test replaces the machine secret and then gives the
 * system's back.
 */
#include "platform/ValueCipher.h"

#include <gtest/gtest.h>

namespace Zorv::Platform {
namespace {

TEST(ValueCipherTest, SealedValuesOpenOnlyUnderTheirKeyAndUntouched) {
  const CValueCipher cipher("test.values", "machine-a");
  std::string sealed;
  ASSERT_TRUE(cipher.Seal("3\n127.0.0.5\nsvc\n", sealed));
  EXPECT_EQ(sealed.find("127.0.0.5"), std::string::npos);
  EXPECT_EQ(cipher.Open(sealed), "3\n127.0.0.5\nsvc\n");
  std::string empty;
  ASSERT_TRUE(cipher.Seal("", empty));
  EXPECT_EQ(cipher.Open(empty), "");

  // Each sealing takes a fresh nonce.
  std::string again;
  ASSERT_TRUE(cipher.Seal("3\n127.0.0.5\nsvc\n", again));
  EXPECT_NE(again, sealed);

  // The bit is flipped in the decoded bytes, not in the Base64 text: the value stays valid Base64,
  // so only the check of the tag can refuse it.
  std::string flipped = *Base64Decode(sealed);
  flipped[flipped.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::string value;
  };
  // The cut to 27 bytes is one short of a 12-byte nonce and a 16-byte tag, the 28 bytes that even
  // an empty text needs.
  const Case unreadable[] = {
      {"one bit changed", Base64Encode(flipped)},
      {"cut short", Base64Encode(Base64Decode(sealed)->substr(0, 27))},
      {"not Base64", "@@@@"},
      {"empty", ""},
  };
  for (const Case& c : unreadable) EXPECT_FALSE(cipher.Open(c.value)) << c.name;
  EXPECT_FALSE(CValueCipher("test.values", "machine-b").Open(sealed)) << "another machine";
  EXPECT_FALSE(CValueCipher("other.purpose", "machine-a").Open(sealed)) << "another purpose";

  // Without a secret nothing is sealed or opened.
  const CValueCipher none("test.values", "");
  EXPECT_FALSE(none.Seal("x", sealed));
  EXPECT_FALSE(none.Open(again));
}

// A value bound to a context (the name it is stored under) opens only with
// that context: moved to another name it reads as nothing.
TEST(ValueCipherTest, BoundValuesOpenOnlyInTheirContext) {
  const CValueCipher cipher("test.values", "machine-a");
  std::string sealed;
  ASSERT_TRUE(cipher.Seal("7", sealed, "VtpS_a"));
  EXPECT_EQ(cipher.Open(sealed, "VtpS_a"), "7");
  EXPECT_FALSE(cipher.Open(sealed, "VtpS_b"));
  EXPECT_FALSE(cipher.Open(sealed));
  std::string unbound;
  ASSERT_TRUE(cipher.Seal("7", unbound));
  EXPECT_FALSE(cipher.Open(unbound, "VtpS_a"));
}

TEST(ValueCipherTest, NameTagsAreStablePerKey) {
  const CValueCipher a("test.values", "machine-a"), b("test.values", "machine-b");
  // The second object is built separately: a tag must depend on purpose, secret and name alone, or
  // names stored by an earlier run could not be found again.
  EXPECT_EQ(a.NameTag("Proxy_GroupSize"), CValueCipher("test.values", "machine-a").NameTag("Proxy_GroupSize"));
  EXPECT_EQ(a.NameTag("Proxy_GroupSize").size(), 64u);
  EXPECT_NE(a.NameTag("Proxy_GroupSize"), a.NameTag("Proxy_GroupSizf"));
  EXPECT_NE(a.NameTag("Proxy_GroupSize"), b.NameTag("Proxy_GroupSize"));
}

TEST(ValueCipherTest, Base64) {
  struct Case {
    std::string bytes, text;
  };
  // The length 3 is given because the NUL inside would otherwise end the string after one byte.
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\0\x10", 3), "/wAQ"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
  // In turn: padding missing, data after padding, a lone character (6 bits, less than a byte), a
  // line break, the URL alphabet's '-', and a character after '='.
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v\n", "Zm-v", "Zg=a"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(ValueCipherTest, MachineSecretAndItsApplicationHash) {
  EXPECT_FALSE(MachineSecret().empty());
  SetMachineSecretForTest("abc");
  EXPECT_EQ(MachineSecret(), "abc");
  SetMachineSecretForTest(std::nullopt);
  EXPECT_NE(AppSpecificHash("app-1", "abc"), AppSpecificHash("app-2", "abc"));
  EXPECT_EQ(AppSpecificHash("app-1", "abc"), AppSpecificHash("app-1", "abc"));
  EXPECT_EQ(AppSpecificHash("app-1", "abc").find("abc"), std::string::npos);
}

}  // namespace
}  // namespace Zorv::Platform
