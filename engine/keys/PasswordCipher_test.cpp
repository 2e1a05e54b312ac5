/*
 * Checks the Base64 pair against tables of known texts, then secrets and account keys through the
 * real platform layer. The secret test swaps the machine secret for the whole process and must put
 * it back before it ends. The key test works in a temporary folder of its own.
 */
#include "engine/keys/PasswordCipher.h"

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/ValueCipher.h"

namespace Zorv::Engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PasswordCipher, Base64) {
  struct SEncode {
    std::string data;
    bool oneLine;
    std::string text;
  };
  const SEncode encodes[] = {
      {"abc", true, "YWJj"},
      {"ab", true, "YWI="},
      {"a", true, "YQ=="},
      {"", true, ""},
      {std::string(60, 'x'), true, std::string(80, '\0')},  // checked by length below
  };
  for (const SEncode& c : encodes) {
    const std::string text = EncodeBase64(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), c.oneLine);
    // This row is judged by its size alone: 60 bytes give 60 / 3 * 4 = 80 characters, enough to
    // need a break if one line had not been asked for.
    if (c.data.size() == 60) {
      EXPECT_EQ(text.size(), 80u);
      EXPECT_EQ(text.find('\n'), std::string::npos);
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
  // Lines are broken every 76 characters unless asked for one line.
  const std::string broken = EncodeBase64(reinterpret_cast<const uint8_t*>(std::string(60, 'x').data()), 60, false);
  EXPECT_EQ(broken.substr(76, 2), "\r\n");
  // 76 characters, CR LF, then the remaining 4.
  EXPECT_EQ(broken.size(), 82u);

  struct SDecode {
    const char* text;
    std::string bytes;
  };
  const SDecode decodes[] = {
      {"YWJj", "abc"},
      {"YW Jj\r\n", "abc"},  // characters outside the alphabet are skipped
      {"YWI=", "ab"},
      {"YWI", "ab"},         // a last group of three gives two bytes
      {"YQ", "a"},           // of two, one
      {"YWJjY", "abc"},      // a single left-over character gives nothing
      {"", ""},
  };
  for (const SDecode& c : decodes) EXPECT_EQ(DecodeBase64(c.text), Bytes(c.bytes)) << c.text;
  // The round trip shows that the decoder passes over the encoder's own line breaks.
  EXPECT_EQ(DecodeBase64(broken), Bytes(std::string(60, 'x')));
}

TEST(PasswordCipher, StoredSecretsOpenOnlyOnThisMachineAndUnchanged) {
  std::string sealed;
  ASSERT_TRUE(SealStoredSecret("s3cret password", sealed));
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_EQ(OpenStoredSecret(sealed), std::optional<std::string>("s3cret password"));
  std::string changed = sealed;
  // Picks a letter that surely differs from the one there, so the text is changed whatever the
  // sealing produced.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(OpenStoredSecret(changed), std::nullopt);
  Platform::SetMachineSecretForTest(std::string("another machine"));
  EXPECT_EQ(OpenStoredSecret(sealed), std::nullopt);
  // Takes the override away for the tests that follow. The checks above are EXPECTs, which carry
  // on after a failure, so this line is still reached.
  Platform::SetMachineSecretForTest(std::nullopt);
}

TEST(PasswordCipher, EnsureUserKeysMakesThePairOnce) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(EnsureUserKeys(folder.Path() + "/keys"));
  std::string first;
  ASSERT_TRUE(Platform::ReadWholeFile(folder.Path() + "/keys/P2P Calvanet.key", first));
  ASSERT_TRUE(EnsureUserKeys(folder.Path() + "/keys"));
  std::string second;
  ASSERT_TRUE(Platform::ReadWholeFile(folder.Path() + "/keys/P2P Calvanet.key", second));
  // Equal bytes show that the second call found the stored pair and did not make a new one.
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace Zorv::Engine
