/*
 * Checks the text cipher against the openssl command line tool, then its random vectors, its
 * refusals and its search for a key. OpenSsl runs the tool on files in a temporary folder, while
 * Bytes and Hex convert between the digits the cipher uses and the raw bytes the tool reads and
 * writes. The first three tests hand the key to the object; the last lets the object find it in a
 * settings store and key file prepared for each row. The openssl program must be on the path.
 */
#include "framework/management/AesImplementation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Encryption::AesV2::_Private {
namespace {

// The 32 key bytes all differ, so a parser that swaps or drops bytes gives another key and openssl
// no longer agrees.
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The optional is dereferenced unchecked, so kKeyHex must stay 64 hexadecimal digits.
AesImplementation::TKey Key() { return *AesImplementation::ParseKey(kKeyHex); }

// Runs openssl with `arguments`, the input from a file; its output.
std::string OpenSsl(const Platform::CTestTempFolder& folder, const std::string& arguments, const std::string& input) {
  // Calls that share a folder reuse these files, so they must run one after another.
  const std::string in = folder.Path() + "/in", out = folder.Path() + "/out";
  EXPECT_TRUE(Platform::WriteFileAtomically(in, input));
  // The paths are not quoted for the shell, so the folder's path must hold no blanks.
  const std::string command = "openssl " + arguments + " -in " + in + " -out " + out + " 2>" + folder.Path() + "/err";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string output;
  EXPECT_TRUE(Platform::ReadWholeFile(out, output));
  return output;
}

std::string Bytes(const std::string& hex) {
  std::string bytes;
  // Takes two digits at a time, so "0a41" gives the bytes 10 and 65; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The bytes must be unsigned: 0xC3 gives the indexes 12 and 3, but as a negative char its shift
  // would index before the table.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(AesServiceTest, CipherTextsAreThoseOfOpensslEncBothWays) {
  Platform::CTestTempFolder folder;
  AesImplementation aes(Key());
  // The lengths are 3, 16, 14 and 1000 bytes: less than a block, exactly one, UTF-8 with
  // multi-byte characters, and many blocks.
  for (const std::string& text : {std::string("abc"), std::string(16, 'x'), std::string("p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC"),
                                 std::string(1000, 'q')}) {
    std::string hex;
    ASSERT_TRUE(aes.Encrypt(text, hex, true));
    const std::string iv = hex.substr(0, 32);
    // 3 bytes give 32 + 32 * 1 = 64 digits. 16 bytes give 32 + 32 * 2 = 96, since PKCS #7 adds a
    // whole block to a text that fills its last one.
    EXPECT_EQ(hex.size(), 32 + 32 * (text.size() / 16 + 1)) << "the vector, then whole blocks with their padding";
    EXPECT_EQ(OpenSsl(folder, "enc -d -aes-256-cbc -K " + std::string(kKeyHex) + " -iv " + iv, Bytes(hex.substr(32))), text);
    // And what openssl enciphers with a vector of its own, we decipher.
    const std::string otherIv = "f0e0d0c0b0a090807060504030201000";
    const std::string theirs = OpenSsl(folder, "enc -aes-256-cbc -K " + std::string(kKeyHex) + " -iv " + otherIv, text);
    std::string back;
    ASSERT_TRUE(aes.Decrypt(otherIv + Hex(theirs), back));
    EXPECT_EQ(back, text);
  }
}

TEST(AesServiceTest, EachTextGetsAVectorOfItsOwn) {
  AesImplementation aes(Key());
  std::string first, second;
  ASSERT_TRUE(aes.Encrypt("same", first, true));
  ASSERT_TRUE(aes.Encrypt("same", second, false));
  EXPECT_NE(first, second);
  std::string a, b;
  ASSERT_TRUE(aes.Decrypt(first, a));
  ASSERT_TRUE(aes.Decrypt(second, b));
  EXPECT_EQ(a, "same");
  EXPECT_EQ(b, "same");
}

// The good cipher text has 64 digits, 32 for the vector and 32 for one block, and the cases damage
// it in one way each. The first two keep its length, so the digits alone must cause the refusal.
// Dropping two digits leaves 15 bytes after the vector.
TEST(AesServiceTest, BadInputIsRefusedAndLeavesTheOutputAlone) {
  AesImplementation aes(Key());
  std::string good;
  ASSERT_TRUE(aes.Encrypt("0123456789", good, true));
  // A block whose last byte deciphers to 0, which is no padding.
  Platform::CTestTempFolder folder;
  const std::string iv = "00000000000000000000000000000000";
  // The tool's -nopad takes whole blocks only: 15 characters and the zero byte make 16. PKCS #7
  // allows a last byte from 1 to 16.
  const std::string wrongPadding =
      iv + Hex(OpenSsl(folder, "enc -nopad -aes-256-cbc -K " + std::string(kKeyHex) + " -iv " + iv,
                       std::string("fifteen bytes..") + '\0'));
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not hexadecimal", "zz" + good.substr(2)},
      {"a blank inside", good.substr(0, 10) + " " + good.substr(11)},
      {"odd length", good.substr(1)},
      {"only the vector", good.substr(0, 32)},
      {"not whole blocks", good.substr(0, good.size() - 2)},
      {"wrong padding", wrongPadding},
  };
  for (const auto& [what, input] : cases) {
    // The preset text shows whether a refused call wrote anything before it failed.
    std::string out = "untouched";
    EXPECT_FALSE(aes.Decrypt(input, out)) << what;
    EXPECT_EQ(out, "untouched") << what;
  }
  std::string out = "untouched";
  EXPECT_FALSE(aes.Encrypt("", out, true));
  EXPECT_EQ(out, "untouched");
}

TEST(AesServiceTest, TheKeyComesFromTheSettingOrAKeyFileOnlyItsOwnerMayRead) {
  Platform::CTestTempFolder folder;
  const std::string file = folder.Path() + "/aes.key";
  struct SCase {
    const char* what;
    const char* setting;      // aeskey, or nullptr
    const char* fileText;     // the key file's text, or nullptr: none
    mode_t mode;
    bool works;
    // A piece of the expected problem text; the empty one matches any text.
    const char* problem;
  };
  const SCase cases[] = {
      {"setting", kKeyHex, nullptr, 0600, true, ""},
      {"setting not a key", "1234", nullptr, 0600, false, "aeskey"},
      {"key file 0600", nullptr, kKeyHex, 0600, true, ""},
      {"key file with a line end", nullptr, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n", 0600, true, ""},
      {"key file readable by others", nullptr, kKeyHex, 0644, false, "0600"},
      {"key file writable by the group", nullptr, kKeyHex, 0620, false, "0600"},
      {"key file too short", nullptr, "0001", 0600, false, "64 hexadecimal"},
      {"no key at all", nullptr, nullptr, 0600, false, "No key file"},
  };
  for (const SCase& c : cases) {
    // A key file left by the row before would otherwise supply a key to rows that expect none.
    Platform::DeleteFile(file);
    Configuration::CConfigurationStore store;
    store.SetRegistryKey(Platform::kRegCurrentUser, "");
    if (c.setting) store.SetValue(AesImplementation::kSettingsKey, "aeskey", Configuration::CConfigurationValue(c.setting));
    if (c.fileText) {
      ASSERT_TRUE(Platform::WriteFileAtomically(file, c.fileText));
      // Set after writing, because chmod gives exactly this mode whatever the umask is.
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    AesImplementation aes(std::nullopt, &store, file);
    std::string hex;
    EXPECT_EQ(aes.Encrypt("text", hex, true), c.works) << c.what;
    // Asked after Encrypt, since the key is looked for only when a call first needs it.
    EXPECT_NE(aes.GetKeyProblem().find(c.problem), std::string::npos) << c.what << ": " << aes.GetKeyProblem();
    if (c.works) {
      // Deciphering with kKeyHex itself proves that the right key was loaded, not just some key.
      AesImplementation same(Key());
      std::string back;
      ASSERT_TRUE(same.Decrypt(hex, back)) << c.what;
      EXPECT_EQ(back, "text");
    }
  }
  // The setting may name another key file.
  ASSERT_TRUE(Platform::WriteFileAtomically(file, kKeyHex));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  Configuration::CConfigurationStore store;
  store.SetRegistryKey(Platform::kRegCurrentUser, "");
  store.SetValue(AesImplementation::kSettingsKey, "aeskeyfile", Configuration::CConfigurationValue(file));
  // The default key file does not exist, so the key can come only from the file the setting names.
  AesImplementation aes(std::nullopt, &store, folder.Path() + "/absent.key");
  std::string hex;
  EXPECT_TRUE(aes.Encrypt("text", hex, true)) << aes.GetKeyProblem();
}

}  // namespace
}  // namespace Zorv::Ng::Encryption::AesV2::_Private
