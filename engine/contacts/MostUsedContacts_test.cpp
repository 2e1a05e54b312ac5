/*
 * Tests the store through its public methods and through the exact bytes of its file. The fixture
 * gives each test a data folder, the UTC zone and a fake clock, so the times written can be
 * compared as fixed text. Second stores opened for the same user check that what one saved another
 * can load.
 */
#include "engine/contacts/MostUsedContacts.h"

#include <gtest/gtest.h>

#include "engine/brand/EngineTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

using EngineTest::CDataFolderScope;
using EngineTest::CTimeZone;
using Zorv::Platform::FileExists;
using Zorv::Platform::WriteFileAtomically;

// The store uses the country only when it looks up type 0; for other types the value makes no
// difference.
constexpr int32_t kNetherlands = 528;
constexpr int64_t kStart = 1236675000;  // 2009-03-10 08:50:00 UTC

// A failed read marks the test as failed but lets it go on with an empty text.
std::string ReadFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(Zorv::Platform::ReadWholeFile(path, text)) << path;
  return text;
}

class MostUsedContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first count is expected at kStart, so the fake clock already stands 1000 seconds past
    // its zero.
    clock.SetUnixTimeAtZero(kStart - 1000);
    mostUsed.SetUserName("anna");
    ASSERT_TRUE(CMostUsedContacts::GetFileName("anna", path));
  }
  // "destination:total" in ranking order.
  std::vector<std::string> Ranking() {
    std::vector<std::string> listed;
    CMostUsedContacts::TPosition at;
    uint32_t total = 0;
    TMostUsedContact entry;
    for (bool ok = mostUsed.GetFirst(at, total, entry); ok; ok = mostUsed.GetNext(at, total, entry)) {
      listed.push_back(entry.destination + ":" + std::to_string(total));
    }
    return listed;
  }

  CTimeZone zone{"UTC"};
  CDataFolderScope data;
  Zorv::Platform::CFakeClock clock;
  // Declared after the clock it points to, so it is destroyed first.
  Zorv::Platform::CClockOverride useClock{clock};
  CMostUsedContacts mostUsed;
  std::string path;
};

TEST_F(MostUsedContactsTest, CountsRankingAndTheFile) {
  EXPECT_EQ(mostUsed.CountCall("+31612345678", kNetherlands, 1), 1u);
  // No SMS was sent, yet LASTUSEDSMS holds the time at which the entry was created.
  EXPECT_EQ(ReadFile(path),
            "FILEVERSION=2\r\n----------\r\nDESTINATION=+31612345678\r\nDESTINATIONTYPE=1\r\n"
            "LASTUSED=2009-03-10 08:50:00\r\nUSAGECOUNT=1\r\nLASTUSEDSMS=2009-03-10 08:50:00\r\n"
            "USAGECOUNTSMS=0\r\n----------\r\n");

  // Advance takes milliseconds: this is the 60 seconds that carol's last SMS shows below.
  clock.Advance(60 * 1000);
  mostUsed.CountCall("Bob", kNetherlands, 1);
  EXPECT_EQ(mostUsed.CountCall("BOB", kNetherlands, 1), 2u);  // one entry whatever the case of A-Z
  for (int i = 0; i < 3; ++i) mostUsed.CountCall("carol", kNetherlands, 1);
  EXPECT_EQ(mostUsed.CountSms("carol", kNetherlands, 1), 1u);
  EXPECT_EQ(mostUsed.CountSms("carol", kNetherlands, 1), 2u);
  // Carol's 5 is 3 calls and 2 SMS; the ranking runs from the lowest total up.
  EXPECT_EQ(Ranking(), (std::vector<std::string>{"+31612345678:1", "Bob:2", "carol:5"}));
  mostUsed.CountCall("+31612345678", kNetherlands, 1);  // reaches 2 after Bob
  EXPECT_EQ(Ranking(), (std::vector<std::string>{"Bob:2", "+31612345678:2", "carol:5"}));

  TMostUsedContact carol;
  ASSERT_TRUE(mostUsed.Find("CAROL", kNetherlands, 1, carol));
  EXPECT_EQ(carol.lastUsedSms, kStart + 60);
  EXPECT_EQ(carol.destination, "carol");

  // The file reads back as written, byte for byte.
  const std::string written = ReadFile(path);
  EXPECT_NE(written.find("DESTINATION=Bob\r\n"), std::string::npos);  // the text of the first use
  CMostUsedContacts loaded;
  loaded.SetUserName("anna");
  loaded.Load();
  // Three entries, as Bob and BOB share one.
  EXPECT_EQ(loaded.GetCount(), 3u);
  ASSERT_TRUE(loaded.Save());
  EXPECT_EQ(ReadFile(path), written);

  // Nothing matches, so nothing is removed and the file is not rewritten.
  EXPECT_FALSE(mostUsed.Remove("dave", kNetherlands, 1));
  EXPECT_TRUE(mostUsed.Remove("bob", kNetherlands, 1));
  EXPECT_EQ(Ranking(), (std::vector<std::string>{"+31612345678:2", "carol:5"}));
  EXPECT_TRUE(mostUsed.RemoveAll());
  EXPECT_EQ(ReadFile(path), "FILEVERSION=2\r\n----------\r\n");
  EXPECT_TRUE(Ranking().empty());
}

TEST_F(MostUsedContactsTest, DestinationsAndTheirTypes) {
  // Type 0: the same telephone number in two forms is one destination.
  mostUsed.CountCall("020 123 4567", kNetherlands, 0);
  EXPECT_EQ(mostUsed.CountCall("+31 20 1234567", kNetherlands, 0), 2u);
  EXPECT_EQ(mostUsed.CountCall("+31 20 1234567", kNetherlands, 1), 1u);  // another type: its own entry
  // A type-0 destination that is no telephone number still counts on its own entry.
  mostUsed.CountCall("echo123", kNetherlands, 0);
  EXPECT_EQ(mostUsed.CountCall("echo123", kNetherlands, 0), 2u);
  // The number as type 0, the same number as type 1, and echo123.
  EXPECT_EQ(mostUsed.GetCount(), 3u);

  // Destinations longer than 40 characters are whole keys of their own.
  const std::string stem(40, 'x');
  // The two keys differ only in their 42nd character, so a key cut at 40 would merge them.
  mostUsed.CountSms(stem + "-a", kNetherlands, 2);
  mostUsed.CountSms(stem + "-b", kNetherlands, 2);
  // Case is ignored past the 40th character too, so this is the second use of the "-a" entry.
  EXPECT_EQ(mostUsed.CountSms(stem + "-A", kNetherlands, 2), 2u);
  EXPECT_EQ(mostUsed.GetCount(), 5u);
  CMostUsedContacts loaded;
  loaded.SetUserName("anna");
  loaded.Load();
  TMostUsedContact entry;
  ASSERT_TRUE(loaded.Find(stem + "-b", kNetherlands, 2, entry));
  EXPECT_EQ(entry.destination, stem + "-b");
  EXPECT_EQ(entry.usageCountSms, 1u);
  ASSERT_TRUE(loaded.Find(stem + "-a", kNetherlands, 2, entry));
  EXPECT_EQ(entry.usageCountSms, 2u);
}

TEST_F(MostUsedContactsTest, FilesOfOtherVersionsAndDamagedFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> ranking;
    bool keptAside;
  };
  const std::string header = "FILEVERSION=2\r\n----------\r\n";
  // Has no closing line, so that each case can add it or leave it out.
  const std::string bob = "DESTINATION=bob\r\nDESTINATIONTYPE=1\r\nUSAGECOUNT=3\r\n";
  // In "bob:7" the 4 SMS read before the first closing line join bob's own 3 calls. In "BOB:1" the
  // later entry replaces the earlier 3 and is not added to it.
  const Case cases[] = {
      {"version 1", "FILEVERSION=1\r\n" + bob + "----------\r\n", {}, true},
      {"no version line", bob + "----------\r\n", {}, true},
      {"an entry without its closing line", header + bob, {}, false},
      {"a closing line without a destination keeps the fields",
       header + "USAGECOUNTSMS=4\r\n----------\r\n" + bob + "----------\r\n",
       {"bob:7"},
       false},
      {"the same destination twice: the later stays, listed once",
       header + bob + "----------\r\n" + "DESTINATION=BOB\r\nDESTINATIONTYPE=1\r\nUSAGECOUNTSMS=1\r\n----------\r\n",
       {"BOB:1"},
       false},
      {"LF line ends", "FILEVERSION=2\n----------\nDESTINATION=x\nUSAGECOUNT=7\n----------\n", {"x:7"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Load adds to what is in memory, so entries of the previous case would show up in this
    // ranking.
    mostUsed.Clear();
    // A file left from an earlier case would satisfy the check below and push the next one to
    // ".kept1".
    Zorv::Platform::DeleteFile(path + ".kept");
    ASSERT_TRUE(WriteFileAtomically(path, c.file));
    mostUsed.Load();
    EXPECT_EQ(Ranking(), c.ranking);
    EXPECT_EQ(FileExists(path + ".kept"), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(ReadFile(path + ".kept"), c.file);
      ASSERT_TRUE(mostUsed.Save());
      // The unknown file was moved away, so saving the empty store writes a new file with only the
      // header.
      EXPECT_EQ(ReadFile(path), header);
    }
  }

  // A time before 1980 reads as the same local time in 1980; a malformed one is skipped.
  ASSERT_TRUE(WriteFileAtomically(path, header + "DESTINATION=old\r\nLASTUSED=1975-6-1 10:20:30\r\n"
                                                 "LASTUSEDSMS=1975-6-1\r\n----------\r\n"));
  mostUsed.Clear();
  mostUsed.Load();
  TMostUsedContact old;
  // The file gives no DESTINATIONTYPE, so the entry has type 0.
  ASSERT_TRUE(mostUsed.Find("old", kNetherlands, 0, old));
  EXPECT_EQ(old.lastUsed, 328702830);  // 1980-06-01 10:20:30 UTC
  // The clock does not move in this test, so creation time is still kStart.
  EXPECT_EQ(old.lastUsedSms, kStart);  // the entry's own creation time

  // Nothing is written without a user.
  CMostUsedContacts nobody;
  EXPECT_FALSE(nobody.Save());
  // The save inside fails without a user name, but the count is still kept and returned.
  EXPECT_EQ(nobody.CountCall("1", kNetherlands, 1), 1u);
}

}  // namespace
