// The speed-dial list on a data folder and registry of the test's own: keys
// set and read back after a restart, the file's lines as they load, the
// keys the file could not give back refused, a key taken from the contact
// that held it, the registry's older keys taken over once, the file named
// by the user-name rule of every per-user file.
#include "ui/contacts/model/SpeedDialList.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/AppTestSupport.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactStore.h"
#include "framework/util/RegistryKey.h"
#include "platform/File.h"

namespace Zorv::Contacts {
namespace {

struct SEntry {
  std::string name;
  uint32_t kind = 0;
  bool operator==(const SEntry&) const = default;
};

std::string ReadFile(const std::string& path) {
  std::string text;
  Platform::ReadWholeFile(path, text, 1 << 20);
  return text;
}

std::optional<SEntry> EntryOf(CSpeedDialList& list, const std::string& key) {
  SEntry entry;
  if (!list.GetEntry(key, entry.name, entry.kind)) return std::nullopt;
  return entry;
}

class SpeedDialListTest : public ::testing::Test {
 protected:
  std::string AppData() {
    std::string folder;
    EXPECT_TRUE(GetAppDataFolder(folder));
    return folder;
  }
  std::string FileOf(const std::string& user) { return AppData() + "/SpeedDial_" + user + ".dat"; }

  App::Testing::CProfileScope profile_;
};

TEST_F(SpeedDialListTest, KeysSetForContactsComeBackAfterARestart) {
  {
    CSpeedDialList list;
    list.Load("anna");
    EXPECT_TRUE(list.Add("bert", 1, "5", true));
    EXPECT_TRUE(list.Add("+4712345", 2, "10", true));
    EXPECT_TRUE(list.Add("carl", 1, "2", true));
    EXPECT_TRUE(list.Add("Dora Home", 2, "home ", true));  // a trailing blank stays
  }
  // Key order: bytes with letters folded, a key before the longer keys it begins.
  EXPECT_EQ(ReadFile(FileOf("anna")), "10=+4712345;2\r\n2=carl;1\r\n5=bert;1\r\nhome =Dora Home;2\r\n");

  CSpeedDialList restarted;
  restarted.Load("anna");
  EXPECT_EQ(EntryOf(restarted, "5"), (SEntry{"bert", 1}));
  EXPECT_EQ(EntryOf(restarted, "10"), (SEntry{"+4712345", 2}));
  EXPECT_EQ(EntryOf(restarted, "HOME "), (SEntry{"Dora Home", 2}));  // keys without regard to case
  EXPECT_EQ(restarted.GetKeyForContact("carl", 1), "2");
  EXPECT_EQ(restarted.GetKeyForContact("CARL", 1), "2");
  EXPECT_EQ(restarted.GetKeyForContact("carl", 2), "");

  // The list dials through the contact store.
  CContactStore store;
  auto bert = std::make_unique<CContactRecord>();
  bert->userName = "bert";
  bert->kind = 1;
  store.AddContact(std::move(bert));
  CContactRecord found;
  EXPECT_TRUE(restarted.FindContactByKey(store, "5", found));
  EXPECT_EQ(found.userName, "bert");
  EXPECT_FALSE(restarted.FindContactByKey(store, "2", found));  // carl is no contact now
  EXPECT_FALSE(restarted.FindContactByKey(store, "7", found));  // no such key
}

TEST_F(SpeedDialListTest, FileLinesLoadAsTheFormatReadsThem) {
  struct Case {
    const char* name;
    const char* line;
    const char* key;
    std::optional<SEntry> expected;
  };
  const Case cases[] = {
      {"key, name and kind", "5=bert;1", "5", SEntry{"bert", 1}},
      {"no kind reads as any kind", "6=bert", "6", SEntry{"bert", 0}},
      {"white space around the line is left out", " \t7=bert;2  ", "7", SEntry{"bert", 2}},
      {"blanks around the name stay", "8= bert ;1", "8", SEntry{" bert ", 1}},
      {"a name is cut at its first ';'", "9=be;rt;2", "9", SEntry{"be", 0}},
      {"a kind that is no number reads as 0", "11=bert;x", "11", SEntry{"bert", 0}},
      {"a kind's leading digits count", "12=bert;2x", "12", SEntry{"bert", 2}},
      {"a key with '=' is cut there", "1=3=bert;1", "1", SEntry{"3=bert", 1}},
      {"no '='", "13bert;1", "13bert;1", std::nullopt},
      {"'=' first", "=bert;1", "", std::nullopt},
      {"an empty name", "14=", "14", std::nullopt},
      {"only a kind after '='", "15=;1", "15", std::nullopt},
      {"a ';' in the key leaves no name", "1;6=bert;1", "1;6", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = AppData() + "/lines.dat";
    ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string(c.line) + "\r\n"));
    CSpeedDialList list;
    list.LoadFile(path);
    EXPECT_EQ(EntryOf(list, c.key), c.expected) << c.name;
    if (!c.expected) {
      // Nothing at all was loaded from a skipped line.
      EXPECT_TRUE(list.GetKeyForContact("bert", 1).empty()) << c.name;
    }
  }
}

TEST_F(SpeedDialListTest, KeysTheFileCouldNotGiveBackAreRefused) {
  struct Case {
    const char* name;
    std::string key;
    bool stored;
  };
  const Case cases[] = {
      {"a plain number", "42", true},
      {"letters and a trailing blank", "Office ", true},
      {"empty", "", false},
      {"a semicolon", "4;2", false},
      {"an equals sign", "4=2", false},
      {"a leading blank", " 42", false},
      {"a leading tab", "\t42", false},
      {"a line feed", "4\n2", false},
      {"a carriage return", "42\r", false},
  };
  for (const Case& c : cases) {
    CSpeedDialList list;
    list.Load("anna");
    ASSERT_TRUE(list.Add("bert", 1, "1", true));
    const std::string before = ReadFile(FileOf("anna"));
    EXPECT_EQ(list.Add("carl", 1, c.key, true), c.stored) << c.name;
    if (c.stored) {
      CSpeedDialList restarted;
      restarted.Load("anna");
      EXPECT_EQ(restarted.GetKeyForContact("carl", 1), c.key) << c.name;
    } else {
      EXPECT_EQ(list.GetKeyForContact("carl", 1), "") << c.name;
      EXPECT_EQ(ReadFile(FileOf("anna")), before) << c.name;
    }
    list.RemoveContact("carl", 1);
  }
  CSpeedDialList list;
  list.Load("anna");
  EXPECT_FALSE(list.Add("", 1, "3", true));  // no name
  EXPECT_FALSE(EntryOf(list, "3"));
}

TEST_F(SpeedDialListTest, AKeyMovesBetweenContactsAndRemovalsSave) {
  CSpeedDialList list;
  list.Load("anna");
  ASSERT_TRUE(list.Add("bert", 1, "5", true));
  // The pane's way of giving bert's key to carl: the holder loses it first.
  std::string holder;
  uint32_t holderKind = 0;
  ASSERT_TRUE(list.GetEntry("5", holder, holderKind));
  list.RemoveKey("5");
  ASSERT_TRUE(list.Add("carl", 1, "5", true));
  EXPECT_EQ(list.GetKeyForContact("bert", 1), "");
  EXPECT_EQ(list.GetKeyForContact("carl", 1), "5");
  EXPECT_EQ(ReadFile(FileOf("anna")), "5=carl;1\r\n");

  // A new key for carl: the reverse table names the newer key.
  ASSERT_TRUE(list.Add("carl", 1, "6", true));
  EXPECT_EQ(list.GetKeyForContact("carl", 1), "6");
  list.RemoveContact("carl", 1);
  EXPECT_EQ(list.GetKeyForContact("carl", 1), "");
  EXPECT_FALSE(EntryOf(list, "6"));
  // The older key 5 of carl stays in the key table, as the format keeps it.
  EXPECT_EQ(ReadFile(FileOf("anna")), "5=carl;1\r\n");
  list.RemoveKey("5");
  EXPECT_EQ(ReadFile(FileOf("anna")), "");  // the last entry gone: an empty file
  EXPECT_TRUE(Platform::FileExists(FileOf("anna")));
}

TEST_F(SpeedDialListTest, LoadingAnotherUserEmptiesTheListAndClearWritesNothing) {
  CSpeedDialList list;
  list.Load("anna");
  ASSERT_TRUE(list.Add("bert", 1, "5", true));
  list.Load("");  // no name: the list stays
  EXPECT_EQ(list.GetUserName(), "anna");
  list.Load("dora");
  EXPECT_FALSE(EntryOf(list, "5"));
  list.Clear();
  EXPECT_EQ(list.GetUserName(), "");
  EXPECT_TRUE(list.Add("bert", 1, "7", true));  // in memory only: no user
  EXPECT_FALSE(list.Save());
  EXPECT_FALSE(Platform::FileExists(FileOf("dora")));
  EXPECT_EQ(ReadFile(FileOf("anna")), "5=bert;1\r\n");
}

TEST_F(SpeedDialListTest, TheFileIsNamedByThePerUserFileRule) {
  struct Case {
    const char* name;
    const char* user;
    bool file;
  };
  const Case cases[] = {
      {"an asterisk becomes an at sign", "shop*anna", true},
      {"a slash stays inside one file name", "../evil", true},
      {"a name the rule refuses keeps the list in memory", "..", false},
  };
  for (const Case& c : cases) {
    CSpeedDialList list;
    list.Load(c.user);
    ASSERT_TRUE(list.Add("bert", 1, "5", true)) << c.name;
    const std::string path = list.GetFilePath();
    EXPECT_EQ(!path.empty(), c.file) << c.name;
    if (!c.file) continue;
    EXPECT_EQ(path, FileOf(UserNameToFileName(c.user))) << c.name;
    EXPECT_EQ(Platform::FileNameOf(path).find('/'), std::string::npos) << c.name;
    EXPECT_EQ(ReadFile(path), "5=bert;1\r\n") << c.name;
  }
  CSpeedDialList list;
  list.Load("shop*anna");
  EXPECT_EQ(list.GetUserName(), "shop@anna");
  EXPECT_NE(list.GetFilePath().find("SpeedDial_shop@anna.dat"), std::string::npos);
}

TEST_F(SpeedDialListTest, TheRegistrysOlderKeysAreTakenOverOnce) {
  {
    CSpeedDialList list;  // the user's file as it was before
    list.Load("anna");
    ASSERT_TRUE(list.Add("zoe", 1, "9", true));
  }
  {
    Ng::CRegistryKey older;
    ASSERT_TRUE(older.OpenAppSubKey("SpeedDial", true));
    older.SetString("SpeedDial03", "bert;1");
    older.SetString("SpeedDial07", "bert;1");  // a second key for bert
    older.SetString("SpeedDial12", "+4712345");
    older.SetString("SpeedDial99", "carl;2");
    older.SetString("SpeedDial05", ";1");  // no name
  }
  CSpeedDialList list;
  list.Load("anna");
  EXPECT_EQ(EntryOf(list, "3"), (SEntry{"bert", 1}));
  EXPECT_EQ(EntryOf(list, "12"), (SEntry{"+4712345", 0}));
  EXPECT_EQ(EntryOf(list, "99"), (SEntry{"carl", 2}));
  EXPECT_FALSE(EntryOf(list, "5"));
  EXPECT_FALSE(EntryOf(list, "9"));  // the registry replaced the file
  EXPECT_EQ(list.GetKeyForContact("bert", 1), "7");
  EXPECT_EQ(list.GetKeyForContact("+4712345", 2), "12");  // kind 0 stands for any kind
  EXPECT_EQ(ReadFile(FileOf("anna")), "12=+4712345;0\r\n3=bert;1\r\n7=bert;1\r\n99=carl;2\r\n");
  Ng::CRegistryKey gone;
  EXPECT_FALSE(gone.OpenAppSubKey("SpeedDial", false));

  CSpeedDialList restarted;  // now from the file, whose order names bert's last key
  restarted.Load("anna");
  EXPECT_EQ(restarted.GetKeyForContact("bert", 1), "7");
  EXPECT_EQ(EntryOf(restarted, "99"), (SEntry{"carl", 2}));
}

}  // namespace
}  // namespace Zorv::Contacts
