/*
 * Checks what the credentials object holds in memory against what it leaves in the profile, and
 * how typed text is cleaned. Each credentials test makes a CProfileScope before its first object
 * or key reads the profile. A program restart is played by constructing another CLoginCredentials,
 * since the constructor reads the stored values. The helpers open the Accounts key directly, so a
 * test can inspect or change stored values behind the object's back.
 */
#include "ui/views/model/LoginCredentials.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "framework/util/RegistryKey.h"
#include "platform/File.h"
#include "ui/views/model/InputText.h"

namespace Zorv::Views {
namespace {

using App::Testing::CProfileScope;

// Returns the caller's own key, so one line can open and read it and the key stays open for the
// lines after. EXPECT is used because gtest's ASSERT macros need a function returning void.
Ng::CRegistryKey& Accounts(Ng::CRegistryKey& key) {
  EXPECT_TRUE(key.Open(Platform::kRegCurrentUser, App::ProfileKeyPath() + "\\Accounts", true));
  return key;
}

std::vector<uint8_t> StoredPassword() {
  Ng::CRegistryKey key;
  std::vector<uint8_t> bytes;
  Accounts(key).QueryBinary("Password", bytes);
  return bytes;
}

TEST(LoginCredentials, AutomaticLogonKeepsThePasswordSealedAcrossARestart) {
  CProfileScope profile;
  {
    // Its block ends before the next object is made, so what that one returns can come only from
    // the profile.
    CLoginCredentials credentials;
    EXPECT_EQ(credentials.GetUsername(), "");
    EXPECT_EQ(credentials.GetPassword(), "");
    std::string typed = "s3cret";
    credentials.SetCredentials("anna", typed, true);
    EXPECT_TRUE(typed.empty()) << "the given password is wiped";
    EXPECT_EQ(credentials.GetPassword(), "s3cret");
  }
  Ng::CRegistryKey key;
  std::string marker;
  Accounts(key).QueryDefaultString(marker);
  EXPECT_EQ(marker, "1");
  EXPECT_EQ(key.GetString("Username", ""), "anna");
  // The default 9 is neither flag value, so a missing AutoLogon fails the check instead of passing
  // as 0 or 1.
  EXPECT_EQ(key.GetDWORD("AutoLogon", 9), 1u);
  const std::vector<uint8_t> sealed = StoredPassword();
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("s3cret"), std::string::npos);
  // Nor anywhere in the profile's file.
  std::string file;
  ASSERT_TRUE(Platform::ReadWholeFile(profile.CurrentUserFile(), file));
  EXPECT_EQ(file.find("s3cret"), std::string::npos);

  CLoginCredentials restarted;
  EXPECT_EQ(restarted.GetUsername(), "anna");
  EXPECT_TRUE(restarted.GetAutoLogon());
  EXPECT_EQ(restarted.GetPassword(), "s3cret");

  // Automatic logon off: the password stays usable in this run only.
  std::string again = "s3cret";
  restarted.SetCredentials("anna", again, false);
  EXPECT_EQ(restarted.GetPassword(), "s3cret");
  EXPECT_TRUE(StoredPassword().empty());
  EXPECT_EQ(Accounts(key).GetDWORD("AutoLogon", 9), 0u);
  // Has only the profile to read, so the password that `restarted` still holds in memory does not
  // show here.
  CLoginCredentials third;
  EXPECT_EQ(third.GetUsername(), "anna");
  EXPECT_FALSE(third.GetAutoLogon());
  EXPECT_EQ(third.GetPassword(), "");
}

TEST(LoginCredentials, UserNamesAreCutTo39CharactersAndCleaned) {
  CProfileScope profile;
  CLoginCredentials credentials;
  struct Case {
    const char* name;
    std::string given;
    std::string kept;
  };
  const std::string fifty(50, 'a');
  const std::string tenThousand(10000, 'b');
  std::string accented;
  // 45 characters of 2 bytes are 90 bytes; the first 39 take 78, hence the substr(0, 78) below. A
  // cut at 39 bytes would split a character.
  for (int i = 0; i < 45; ++i) accented += "\xC3\xA9";  // é
  // The literal is split after \xFF so that the `a` is not read as another hex digit, and the
  // length 5 carries the string past its NUL.
  const Case cases[] = {
      {"fifty characters keep their first 39", fifty, std::string(39, 'a')},
      {"ten thousand characters keep their first 39", tenThousand, std::string(39, 'b')},
      {"two-byte characters are counted as characters", accented, accented.substr(0, 78)},
      {"control characters go", "an\r\nna\t", "anna"},
      {"invalid UTF-8 ends the name", "ann\xFF" "a", "ann"},
      {"a NUL byte ends the name", std::string("ann\0a", 5), "ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    credentials.SetUsername(c.given);
    EXPECT_EQ(credentials.GetUsername(), c.kept);
    std::string password = "pw";
    credentials.SetCredentials(c.given, password, true);
    Ng::CRegistryKey key;
    EXPECT_EQ(Accounts(key).GetString("Username", ""), c.kept);
  }
}

TEST(LoginCredentials, APasswordBelongsToItsUserName) {
  CProfileScope profile;
  CLoginCredentials credentials;
  std::string password = "annas-secret";
  credentials.SetCredentials("anna", password, true);

  // Another name chosen: no password shown for it, and anna's stays stored.
  credentials.SetUsername("bert");
  EXPECT_TRUE(credentials.GetAutoLogon());
  EXPECT_EQ(credentials.GetPassword(), "");
  EXPECT_FALSE(StoredPassword().empty());
  credentials.SetUsername("ANNA");  // letter case does not make another account
  EXPECT_EQ(credentials.GetPassword(), "annas-secret");

  // A value moved to another name, or changed, does not open; one that
  // belongs to the stored name is then removed.
  Ng::CRegistryKey key;
  // Renames the account in the profile alone, so anna's sealed bytes now stand beside a name they
  // are not bound to.
  Accounts(key).SetString("Username", "bert");
  CLoginCredentials moved;
  EXPECT_EQ(moved.GetUsername(), "bert");
  EXPECT_EQ(moved.GetPassword(), "");
  EXPECT_TRUE(StoredPassword().empty());

  // sizeof counts the closing NUL too, so 18 bytes are stored. Emptying the default value also
  // takes away the mark of the current form.
  const char junk[] = "not sealed at all";
  Accounts(key).SetBinary("Password", junk, sizeof junk);
  key.SetDefaultString("");
  CLoginCredentials broken;
  EXPECT_EQ(broken.GetPassword(), "");
  EXPECT_TRUE(StoredPassword().empty());
}

TEST(LoginCredentials, ForgetRemovesOnlyTheStoredAccount) {
  CProfileScope profile;
  CLoginCredentials credentials;
  std::string password = "s3cret";
  credentials.SetCredentials("anna", password, true);
  credentials.Forget("bert");
  EXPECT_EQ(credentials.GetPassword(), "s3cret");
  EXPECT_FALSE(StoredPassword().empty());

  credentials.Forget("Anna");
  EXPECT_EQ(credentials.GetPassword(), "");
  EXPECT_FALSE(credentials.GetAutoLogon());
  EXPECT_TRUE(StoredPassword().empty());
  // The member starts as true, so the false read here must come from the profile.
  CLoginCredentials restarted;
  EXPECT_EQ(restarted.GetUsername(), "");
  EXPECT_FALSE(restarted.GetAutoLogon());
}

TEST(LoginCredentials, RememberedNamesAreListedOnce) {
  CProfileScope profile;
  Ng::CRegistryKey key;
  ASSERT_TRUE(key.Open(Platform::kRegCurrentUser, App::ProfileKeyPath() + "\\Usernames", true));
  key.SetDWORD("Count", 4);
  key.SetString("Name00", "ann");
  key.SetString("Name01", "bob");
  key.SetString("Name02", "ann");
  // Name03 is missing: one empty entry, like any other name.
  CLoginCredentials credentials;
  // With bob given, the walk appends ann, skips bob and the second ann, and appends the empty name
  // for the missing fourth entry.
  std::vector<std::string> names{"bob"};
  credentials.GetRememberedUsernames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"bob", "ann", ""}));
}

TEST(InputText, TypedTextIsCutAtItsFirstUnsoundByteAndLosesControls) {
  struct Case {
    const char* name;
    std::string given;
    size_t limit;
    std::string kept;
  };
  // C2 85 is the control U+0085 and goes, while C2 A0, the no-break space, stays. C0 AF spells a
  // slash in two bytes, which UTF-8 forbids, so the text ends before it. The limit 2 keeps two
  // euro signs, which are 6 bytes.
  const Case cases[] = {
      {"plain", "anna", 39, "anna"},
      {"limit in characters", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"a pasted line break", "+31 20\r\n123", kNoCharacterLimit, "+31 20123"},
      {"C1 controls", "a\xC2\x85" "b\xC2\xA0", kNoCharacterLimit, "ab\xC2\xA0"},
      {"a cut sequence", "ab\xE2\x82", kNoCharacterLimit, "ab"},
      {"an overlong form", "a\xC0\xAF" "b", kNoCharacterLimit, "a"},
      {"DEL", "a\x7F" "b", kNoCharacterLimit, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanTypedText(c.given, c.limit), c.kept);
  }
  // 5 bytes, but each é takes two of them.
  EXPECT_EQ(CountCharacters("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace Zorv::Views
