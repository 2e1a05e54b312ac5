// The account's settings survive a logoff and another process, keep the
// proxy password sealed, move the values of older versions to their present
// place, and fall back to their defaults on a broken or strange profile
// without losing the file.
#include "app/SettingsCalvanet.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "engine/keys/PasswordCipher.h"
#include "framework/util/RegistryKey.h"
#include "platform/File.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;
using Testing::CTraceCapture;

// A key below the account's key, for writing what an older version or
// another tool left behind.
struct CUserSection {
  // The tests open these sections before any Load has made the account's key, so Open has to
  // create what is missing. A failure is reported here, but the test goes on.
  CUserSection(const std::string& user, const std::string& section) {
    EXPECT_TRUE(key.Open(Platform::kRegCurrentUser, UserKeyPath(user) + "\\" + section, true));
  }
  // Tests write through this directly. They keep the object in an inner block, so the key is
  // closed again before Load reads the profile.
  Ng::CRegistryKey key;
};

// Opens read-only, so that asking does not create the key. A missing section and a missing value
// both give false, and a caller cannot tell them apart.
bool ValueExists(const std::string& user, const std::string& section, const std::string& name) {
  Ng::CRegistryKey key;
  if (!key.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath(user) + "\\" + section)) return false;
  uint32_t size = 0;
  // Only the size is asked for, so a value of whatever type counts as present.
  return key.GetValueSize(name, size);
}

// The numbers and switches set here differ from the defaults, such as a delay of 40 against 25 or
// a best WAN number of 2 against -1. A value lost on the way would come back as its default and
// fail the comparison.
TEST(SettingsCalvanet, EveryValueSurvivesSaveAndLoad) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  settings.Load("anna");
  settings.SetNextTimeConnectViaVtp(true);
  EXPECT_TRUE(settings.SetVoiceMailEnabled(true));
  EXPECT_TRUE(settings.SetVoiceMailDelay(40));
  EXPECT_TRUE(settings.SetNotifyBySms(true));
  EXPECT_TRUE(settings.SetNotifyNumbers("+31201234567;+31207654321"));
  EXPECT_TRUE(settings.SetRemotePlayback(true));
  EXPECT_TRUE(settings.SetRemotePlaybackNumbers("+4930123"));
  EXPECT_TRUE(settings.SetUseCustomWelcomeMessage(true));
  EXPECT_TRUE(settings.SetCallerIdForSms("+31611111111"));
  EXPECT_TRUE(settings.SetCallerIdForCalls("+31622222222"));
  EXPECT_TRUE(settings.SetMaxMostUsedContactListItems(25));
  EXPECT_TRUE(settings.SetMyDisplayPicture("me.png"));
  EXPECT_TRUE(settings.SetExpandedGroups("1;4;7"));
  EXPECT_TRUE(settings.SetChatHistoryStyleSheet(2));
  EXPECT_TRUE(settings.SetShowMostUsedContactList(false));
  EXPECT_TRUE(settings.SetShowYourOutlookContacts(true));
  EXPECT_TRUE(settings.SetCashedBestWanNumber(2));
  // The proxy values need this call of their own, since Save leaves them out. Without it the three
  // proxy checks after the second Load would find nothing stored.
  ASSERT_TRUE(settings.StoreProxyCredentials(true, "proxyuser", "pr0xy secret"));
  settings.Save();
  settings.Clear();
  EXPECT_EQ(settings.GetCallerIdForCalls(), "");

  // A second object has no memory of the first, so whatever it returns was read from the profile.
  CSettingsCalvanet again;
  again.Load("anna");
  EXPECT_EQ(again.GetKeyPath(), "anna");
  EXPECT_TRUE(again.GetProxyAuthentication());
  EXPECT_EQ(again.GetProxyUsername(), "proxyuser");
  EXPECT_EQ(again.GetProxyPassword(), "pr0xy secret");
  EXPECT_TRUE(again.GetNextTimeConnectViaVtp());
  EXPECT_TRUE(again.GetVoiceMailEnabled());
  EXPECT_EQ(again.GetVoiceMailDelay(), 40);
  EXPECT_TRUE(again.GetNotifyBySms());
  EXPECT_EQ(again.GetNotifyNumbers(), "+31201234567;+31207654321");
  EXPECT_TRUE(again.GetRemotePlayback());
  EXPECT_EQ(again.GetRemotePlaybackNumbers(), "+4930123");
  EXPECT_TRUE(again.GetUseCustomWelcomeMessage());
  EXPECT_EQ(again.GetCallerIdForSms(), "+31611111111");
  EXPECT_EQ(again.GetCallerIdForCalls(), "+31622222222");
  EXPECT_EQ(again.GetMaxMostUsedContactListItems(), 25);
  EXPECT_EQ(again.GetMyDisplayPicture(), "me.png");
  EXPECT_EQ(again.GetExpandedGroups(), "1;4;7");
  EXPECT_EQ(again.GetChatHistoryStyleSheet(), 2);
  EXPECT_FALSE(again.GetShowMostUsedContactList());
  EXPECT_TRUE(again.GetShowYourOutlookContacts());
  EXPECT_EQ(again.GetCashedBestWanNumber(), 2);

  // The password is on the disk only sealed.
  std::string file;
  ASSERT_TRUE(Platform::ReadWholeFile(profile.CurrentUserFile(), file));
  EXPECT_EQ(file.find("pr0xy secret"), std::string::npos);
  // The user name is stored readable. Finding it shows that this is the file with the credentials,
  // so the password's absence above means something.
  EXPECT_NE(file.find("proxyuser"), std::string::npos);
}

TEST(SettingsCalvanet, ANewAccountGetsItsKeyAndTheDefaults) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  // An empty user name loads no account, and the key path stays empty.
  settings.Load("");
  EXPECT_EQ(settings.GetKeyPath(), "");
  settings.Load("bert");
  Ng::CRegistryKey key;
  // The key is there after Load alone, without a Save. The read-only open could not have made it.
  EXPECT_TRUE(key.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("bert")));
  EXPECT_FALSE(settings.GetProxyAuthentication());
  EXPECT_EQ(settings.GetVoiceMailDelay(), 25);
  EXPECT_EQ(settings.GetMaxMostUsedContactListItems(), 10);
  EXPECT_EQ(settings.GetChatHistoryStyleSheet(), 1);
  EXPECT_TRUE(settings.GetShowMostUsedContactList());
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());
  EXPECT_EQ(settings.GetCashedBestWanNumber(), -1);
}

TEST(SettingsCalvanet, SaveWritesOnlyAfterAChangeAndNeverTheProxyValues) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  settings.Load("carl");
  // A setter returns false when the value stays the same, and such a call does not count as a
  // change. The Save that follows therefore has nothing to write, and Delay stays absent.
  EXPECT_FALSE(settings.SetVoiceMailDelay(25));  // the value it has
  settings.Save();
  EXPECT_FALSE(ValueExists("carl", "VoiceMail", "Delay"));

  settings.SetProxyAuthentication(true);
  settings.SetProxyUsername("someone");
  settings.SetProxyPassword("not to be written");
  settings.Save();
  // Delay was never changed from 25, yet it is now on the disk: one change, here to the proxy
  // values, makes Save write the other settings too. The proxy values themselves stay out.
  EXPECT_TRUE(ValueExists("carl", "VoiceMail", "Delay"));
  EXPECT_FALSE(ValueExists("carl", "Connection", "ProxyAuthentication"));
  EXPECT_FALSE(ValueExists("carl", "Connection", "ProxyUsername"));
  EXPECT_FALSE(ValueExists("carl", "Connection", "ProxyPassword"));

  // After Clear no account is loaded: nothing is written.
  settings.Clear();
  // If this reached the disk, the next Load would give 99. It gives the 25 written by the earlier
  // Save.
  settings.SetVoiceMailDelay(99);
  settings.Save();
  CSettingsCalvanet again;
  again.Load("carl");
  EXPECT_EQ(again.GetVoiceMailDelay(), 25);
}

TEST(SettingsCalvanet, ValuesOfOlderVersionsMoveToTheirPlace) {
  CProfileScope profile;
  {
    // Three leftovers are laid out: a caller id under its old name, a switch in the old
    // CallSettings tree, and a delay that is already in its present place.
    CUserSection callerId("dora", "CallerId");
    callerId.key.SetString("LastSelectedCallerId", "+31633333333");
    CUserSection old("dora", "CallSettings\\VoiceMail");
    old.key.SetDWORD("Enabled", 1);
    CUserSection voiceMail("dora", "VoiceMail");
    voiceMail.key.SetDWORD("Delay", 30);
  }
  CSettingsCalvanet settings;
  // Load does the whole move by itself. No Save follows, yet the old name is gone, the new one is
  // written and the CallSettings tree is removed.
  settings.Load("dora");
  EXPECT_EQ(settings.GetCallerIdForSms(), "+31633333333");
  EXPECT_FALSE(settings.GetVoiceMailEnabled());  // the old sub-tree is not read
  EXPECT_EQ(settings.GetVoiceMailDelay(), 30);
  EXPECT_FALSE(ValueExists("dora", "CallerId", "LastSelectedCallerId"));
  Ng::CRegistryKey callerId;
  ASSERT_TRUE(callerId.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("dora") + "\\CallerId"));
  EXPECT_EQ(callerId.GetString("CallerIdForSMS", ""), "+31633333333");
  Ng::CRegistryKey gone;
  EXPECT_FALSE(gone.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("dora") + "\\CallSettings"));
}

TEST(SettingsCalvanet, AProxyPasswordThatDoesNotOpenIsNotUsed) {
  CProfileScope profile;
  struct Case {
    const char* name;
    // Kept as a function so that the text is made inside the loop, just before it is stored and
    // loaded, and not when the table is built.
    std::function<std::string()> stored;
  } cases[] = {
      {"in the clear", [] { return std::string("plaintext"); }},
      {"sealed on another machine",
       [] {
         // The text is sealed under one machine secret, and the secret is switched before Load
         // runs. Load then tries to open it under a different one.
         Platform::SetMachineSecretForTest("another machine");
         std::string sealed;
         Engine::SealStoredSecret("elsewhere", sealed);
         Platform::SetMachineSecretForTest("the test's machine");
         return sealed;
       }},
      {"changed on the disk",
       [] {
         std::string sealed;
         Engine::SealStoredSecret("original", sealed);
         // Replaces the middle character with one that surely differs: 'A' becomes 'B', anything
         // else becomes 'A'. Writing 'A' every time would leave the text intact whenever an 'A'
         // stood there already.
         sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
         return sealed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CUserSection connection("erik", "Connection");
      connection.key.SetString("ProxyPassword", c.stored());
    }
    // Has to exist before Load, which writes the trace line looked for below.
    CTraceCapture trace;
    CSettingsCalvanet settings;
    settings.Load("erik");
    EXPECT_EQ(settings.GetProxyPassword(), "");
    EXPECT_TRUE(CTraceCapture::Contains("stored proxy password does not open"));
  }
}

TEST(SettingsCalvanet, WrongTypesAndOutOfRangeValuesTakeTheirDefaultsWithATraceLine) {
  CProfileScope profile;
  {
    CUserSection voiceMail("fien", "VoiceMail");
    // A text value has registry type 1, the number the trace line below names. The text is not
    // converted: the delay becomes the default 25, not 40.
    voiceMail.key.SetString("Delay", "40");  // a text where a number belongs
    voiceMail.key.SetDWORD("Enabled", 1);
    CUserSection advanced("fien", "Advanced");
    // A DWORD is unsigned, and the setting is read as signed: 4294967286 - 4294967296 = -10. The
    // trace line shows the signed number.
    advanced.key.SetDWORD("MaxMostUsedContactListItems", 0xFFFFFFF6);  // -10
    CUserSection misc("fien", "Misc");
    misc.key.SetDWORD("CashedBestWanNumber", 0xFFFFFFFE);  // -2
    CUserSection view("fien", "View");
    view.key.SetDWORD("ShowYourOutlookContacts", 7);  // any number but 0 is on
  }
  CTraceCapture trace;
  CSettingsCalvanet settings;
  settings.Load("fien");
  EXPECT_EQ(settings.GetVoiceMailDelay(), 25);
  EXPECT_TRUE(settings.GetVoiceMailEnabled());
  EXPECT_EQ(settings.GetMaxMostUsedContactListItems(), 10);
  EXPECT_EQ(settings.GetCashedBestWanNumber(), -1);
  EXPECT_TRUE(settings.GetShowYourOutlookContacts());
  EXPECT_TRUE(CTraceCapture::Contains("the value Delay has type 1, the default is used"));
  EXPECT_TRUE(CTraceCapture::Contains("MaxMostUsedContactListItems is -10"));
  EXPECT_TRUE(CTraceCapture::Contains("CashedBestWanNumber is -2"));
}

TEST(SettingsCalvanet, ABrokenOrForeignProfileGivesDefaultsAndIsKeptAside) {
  struct Case {
    const char* name;
    bool truncate;  // else the header of another version
  } cases[] = {{"truncated", true}, {"another version", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the file set aside in the first round is not counted in the
    // second.
    CProfileScope profile;
    {
      CSettingsCalvanet settings;
      settings.Load("gert");
      // Differs from the default 25, so reading 25 later shows that nothing was taken from the
      // damaged file.
      settings.SetVoiceMailDelay(55);
      settings.Save();
    }
    const std::string file = profile.CurrentUserFile();
    std::string text;
    ASSERT_TRUE(Platform::ReadWholeFile(file, text));
    // The truncated case keeps the first half of the bytes. The other replaces only the first
    // line: the text from the first line break on is kept as it was.
    const std::string broken = c.truncate ? text.substr(0, text.size() / 2)
                                          : "ZorvRegistry 9" + text.substr(text.find('\n'));
    ASSERT_TRUE(Platform::WriteFileAtomically(file, broken, 0600));

    CSettingsCalvanet settings;
    settings.Load("gert");
    EXPECT_EQ(settings.GetVoiceMailDelay(), 25);
    // The account must stay usable after the fallback. This value goes into a new profile file,
    // and the last Load below reads it back.
    settings.SetVoiceMailDelay(60);
    settings.Save();

    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(profile.RegistryFolder())) {
      if (entry.path().filename().string().find(".unreadable-") != std::string::npos) {
        aside.push_back(entry.path().string());
      }
    }
    // Exactly one copy: the Load that met the broken file and the Save after it do not each put
    // one aside.
    ASSERT_EQ(aside.size(), 1u);
    std::string kept;
    ASSERT_TRUE(Platform::ReadWholeFile(aside[0], kept));
    // Compared byte for byte, so the copy is the damaged file itself and not a repaired form.
    EXPECT_EQ(kept, broken);
    CSettingsCalvanet again;
    again.Load("gert");
    EXPECT_EQ(again.GetVoiceMailDelay(), 60);
  }
}

TEST(SettingsCalvanet, ASecondProcessSeesAChange) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  settings.Load("hans");
  EXPECT_EQ(settings.GetCallerIdForCalls(), "");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child uses an object of its own, so the change can reach the parent only through the
    // profile. It leaves by _exit, which runs no destructors, so the profile scope is ended by the
    // parent alone.
    CSettingsCalvanet other;
    other.Load("hans");
    other.SetCallerIdForCalls("+31644444444");
    other.Save();
    ::_exit(other.GetCallerIdForCalls() == "+31644444444" ? 0 : 1);
  }
  int status = 0;
  // Waiting first guarantees that the child's Save is done before the parent loads again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The same object loads the same account again, and this has to read the profile afresh instead
  // of keeping the values in memory.
  settings.Load("hans");
  EXPECT_EQ(settings.GetCallerIdForCalls(), "+31644444444");
}

TEST(SettingsCalvanet, AUserNameNamesOnlyItsOwnKey) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  // This name is refused like an empty one: no account is loaded and the key path stays empty.
  settings.Load("..");
  EXPECT_EQ(settings.GetKeyPath(), "");
  // The backslash separates keys in a path. Taken literally, this name would reach into the
  // Connection section of an account "ivo", so the test checks that no such key appears.
  settings.Load("ivo\\Connection");
  settings.SetCallerIdForCalls("+31655555555");
  settings.Save();
  Ng::CRegistryKey wrong;
  EXPECT_FALSE(wrong.OpenReadOnlyEx(0, Platform::kRegCurrentUser, ProfileKeyPath() + "\\ivo"));
  Ng::CRegistryKey right;
  EXPECT_TRUE(right.OpenReadOnlyEx(0, Platform::kRegCurrentUser, UserKeyPath("ivo\\Connection") + "\\CallerId"));
}

TEST(SettingsCalvanet, VtpStateStringsLiveBesideTheAccounts) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  std::string data = "untouched";
  // A failed load returns false and leaves the caller's string as it was.
  EXPECT_FALSE(settings.IVtpStorage_Load("Vtp0", data));
  EXPECT_EQ(data, "untouched");
  settings.IVtpStorage_Save("Vtp0", "proxy list");
  settings.IVtpStorage_Save("VtpS_option", "value");
  // Neither object has loaded an account, so these strings do not depend on one. What one object
  // saves or removes, the other sees at once.
  CSettingsCalvanet other;
  ASSERT_TRUE(other.IVtpStorage_Load("Vtp0", data));
  EXPECT_EQ(data, "proxy list");
  other.IVtpStorage_Remove("Vtp0");
  EXPECT_FALSE(settings.IVtpStorage_Load("Vtp0", data));
  EXPECT_TRUE(settings.IVtpStorage_Load("VtpS_option", data));
  Ng::CRegistryKey key;
  EXPECT_TRUE(key.OpenReadOnlyEx(0, Platform::kRegCurrentUser, ProfileKeyPath() + "\\Vtp"));
}

// Values are set from several threads while another saves: each save
// writes what was set before it, none tears.
TEST(SettingsCalvanet, ThreadsSetWhileAnotherSaves) {
  CProfileScope profile;
  CSettingsCalvanet settings;
  settings.Load("jan");
  std::atomic<bool> stop{false};
  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    setters.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        settings.SetVoiceMailDelay(i % 100);
        // The number tells which thread wrote it: thread 2 writes 2000 to 2099, for example.
        settings.SetNotifyNumbers(std::to_string(t * 1000 + i % 100));
        settings.GetNotifyNumbers();
      }
    });
  }
  for (int i = 0; i < 5; ++i) settings.Save();
  stop = true;
  // Joined before the last set, or a setter still running could overwrite 12345.
  for (std::thread& setter : setters) setter.join();
  // The threads set only 0 to 99, so this is certain to be a change, and the Save after it writes
  // the notify numbers too.
  settings.SetVoiceMailDelay(12345);
  settings.Save();
  CSettingsCalvanet again;
  again.Load("jan");
  EXPECT_EQ(again.GetVoiceMailDelay(), 12345);
  // Which thread wrote last depends on timing, so the stored text is compared with the one in
  // memory and not with a fixed value.
  EXPECT_EQ(again.GetNotifyNumbers(), settings.GetNotifyNumbers());
}

}  // namespace
}  // namespace Zorv::App
