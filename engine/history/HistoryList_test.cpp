/*
 * Tests the history list mostly through its file: a test writes a file, loads it, looks at the
 * items and compares what is written back with the expected bytes. The fixture gives a test a data
 * folder, a UTC time zone and a list that already has its user, since the folder of the recordings
 * and the file name both depend on the user. The last part starts this same test program as a
 * child process, which saves two known histories in turn until it is killed, and then checks the
 * file it left.
 */
#include "engine/history/HistoryList.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <random>

#include "engine/brand/EngineTestSupport.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/TestPeers.h"

namespace {

using EngineTest::CDataFolderScope;
using EngineTest::CTimeZone;
using Zorv::Platform::FileExists;
using Zorv::Platform::ReadWholeFile;
using Zorv::Platform::WriteFileAtomically;

// The path is fixed when the test is compiled, so the source tree must still be there when it
// runs.
const std::string kTestData = std::string(ZORV_SOURCE_DIR) + "/engine/history/testdata/history/";

// A failed read is reported with its path but does not stop the test: the ASSERT macros return
// without a value, so a function that returns a string has to use EXPECT.
std::string ReadFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(path, text)) << path;
  return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty one is found at every
// position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Members are built in the order they are declared, so the time zone and the data folder are in
// place before the list exists, and they are undone after it is gone.
class HistoryListTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on both paths
  // being set.
  void SetUp() override {
    ASSERT_TRUE(GetUserFolder("anna", userFolder));
    ASSERT_TRUE(CHistoryList::GetFileName("anna", path));
    history.SetUserName("anna");
  }
  // The golden file with this run's user folder in its recording path.
  std::string Golden() { return Replace(ReadFile(kTestData + "History_v2.dat"), "@USERFOLDER@", userFolder); }

  // The files hold local times without a zone, so the expected seconds since 1970 are right only
  // with a fixed zone.
  CTimeZone zone{"UTC"};
  CDataFolderScope data;
  std::string userFolder, path;
  CHistoryList history;
};

TEST_F(HistoryListTest, EveryItemKindReadAndWrittenBackByteForByte) {
  const std::string golden = Golden();
  // The recording has to exist before the list is written back, otherwise the call would lose its
  // RECORDING= line and differ from the golden text.
  ASSERT_TRUE(WriteFileAtomically(userFolder + "/Voicemail 1.wav", "RIFF"));
  ASSERT_TRUE(WriteFileAtomically(path, golden));
  history.Load(path);

  // All kinds share one row of ids: here call 0, queued message 1, SMS 2, click-to-call 3, call 4
  // and SMS 5. The getters below take such an id, not a position within the kind, which is why
  // GetSms(5) is valid with two SMS items in the list.
  EXPECT_EQ(history.GetCount(CHistoryList::kCall), 2u);
  EXPECT_EQ(history.GetCount(CHistoryList::kQueuedMessage), 2u);
  EXPECT_EQ(history.GetCount(CHistoryList::kSms), 2u);
  EXPECT_EQ(history.GetCount(CHistoryList::kClick2Call), 1u);
  // A number that is no kind counts as zero items.
  EXPECT_EQ(history.GetCount(9), 0u);

  const CHistoryCall* call = history.GetCall(0);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->name, "Anna\nSmith");
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds (3600 + 120 + 5).
  EXPECT_EQ(call->duration, 3725);
  EXPECT_EQ(call->callStartTime, 1236416700);  // 2009-03-07 09:05:00 UTC
  std::string recording;
  EXPECT_TRUE(call->GetRecording(recording));
  EXPECT_TRUE(call->IsVoiceMailNew());
  const CQueuedMessageItem* message = history.GetQueuedMessage(1);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->message, "line one\nline two\n\nline four");
  EXPECT_FALSE(message->read);
  // An SMS is found by its GUID as well as by its id, and both ways give the same object, not a
  // copy.
  const CSmsItem* sms = history.GetSms("0F1E2D3C-4B5A-4697-8877-665544332211");
  ASSERT_NE(sms, nullptr);
  EXPECT_EQ(sms, history.GetSms(2));
  EXPECT_EQ(sms->GetTextW(false), "Hallo w\xC3\xA9reld tot ziens");
  EXPECT_EQ(sms->GetState(), CSmsItem::kStateScheduled);
  EXPECT_EQ(sms->GetTimeToSend(), (SLegacyDateTime{2009, 3, 10, 14, 30, 0}));
  const CHistoryClick2Call* click2Call = history.GetClick2Call(3);
  ASSERT_NE(click2Call, nullptr);
  EXPECT_EQ(click2Call->bNumber, "+31202222222");
  EXPECT_EQ(click2Call->duration, 300);
  EXPECT_EQ(history.GetItemType(4), CHistoryList::kCall);
  EXPECT_EQ(history.GetItemType(99), -1);
  EXPECT_EQ(history.GetSms(5)->GetText(true), "older text");
  // The call gives the item and stores its id in the argument. It starts at another value than the
  // expected 1, so the check proves that it was written.
  uint32_t unread = 0;
  EXPECT_EQ(history.GetFirstUnreadQueuedMessage(unread), message);
  EXPECT_EQ(unread, 1u);
  int64_t time = 0;
  EXPECT_TRUE(history.GetTime(3, time));
  EXPECT_EQ(time, click2Call->callStartTime);

  // The text in memory is compared before the file on disk, which tells a fault in the formatting
  // from one in the saving.
  EXPECT_EQ(history.Serialize(), golden);
  history.Save();
  EXPECT_EQ(ReadFile(path), golden);

  // Without its recording file a call writes no RECORDING= line.
  ASSERT_TRUE(Zorv::Platform::DeleteFile(userFolder + "/Voicemail 1.wav"));
  EXPECT_EQ(history.Serialize().find("RECORDING="), std::string::npos);
}

TEST_F(HistoryListTest, AFirstVersionFileIsReadAsCallsAndRewrittenAtOnce) {
  ASSERT_TRUE(WriteFileAtomically(path, ReadFile(kTestData + "History_v1.dat")));
  history.Load(path);
  EXPECT_EQ(history.GetCount(CHistoryList::kCall), 2u);
  // No Save is called here: loading alone must have written the new form.
  EXPECT_EQ(ReadFile(path), ReadFile(kTestData + "History_v1_migrated.dat"));
}

TEST_F(HistoryListTest, FilesThatCannotBeReadAreKeptAside) {
  // The list writes version 2, so 3 stands for a file from a later program. Its items look
  // readable, yet none may be taken.
  const std::string future = "FILEVERSION=3\r\n----------\r\nTYPE=CALL\r\nNUMBER=1\r\n----------\r\n";
  ASSERT_TRUE(WriteFileAtomically(path, future));
  history.Load(path);
  EXPECT_EQ(history.GetCount(CHistoryList::kCall), 0u);
  // The file is moved away, not copied, so the Save below cannot overwrite data that this program
  // does not understand.
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(ReadFile(path + ".kept"), future);
  history.Save();
  EXPECT_EQ(ReadFile(path), "FILEVERSION=2\r\n----------\r\n");  // an empty history: two lines
  // A second one of another version is kept beside the first.
  ASSERT_TRUE(WriteFileAtomically(path, "FILEVERSION=0\r\n"));
  history.Load(path);
  // The name ending in ".kept" is taken by now, so a number is added and the first file stays as
  // it is.
  EXPECT_EQ(ReadFile(path + ".kept1"), "FILEVERSION=0\r\n");
}

TEST_F(HistoryListTest, EdgeCasesOfTheFile) {
  // One row of the table: the file to load and the check to run on the loaded list. The name shows
  // up in a failure message, and @USERFOLDER@ in the text is replaced just before the file is
  // written.
  struct Case {
    const char* name;
    std::string file;
    std::function<void(CHistoryList&)> check;
  };
  const std::string header = "FILEVERSION=2\r\n----------\r\n";
  const Case cases[] = {
      {"kinds and flags in any case",
       header + "type=call\r\nnumber=5\r\n----------\r\n"
                "Type=QueuedMessage\r\nread=yes\r\n----------\r\n",
       [](CHistoryList& h) {
         // A failed ASSERT leaves only this lambda. It guards the uses of the pointer below, and
         // the loop still goes on with the next case.
         ASSERT_NE(h.GetCall(0), nullptr);
         EXPECT_EQ(h.GetCall(0)->number, "5");
         EXPECT_TRUE(h.GetQueuedMessage(1)->read);
       }},
      {"a call without NUMBER= takes no id",
       header + "TYPE=CALL\r\nNAME=x\r\n----------\r\nTYPE=CALL\r\nNUMBER=2\r\n----------\r\n",
       [](CHistoryList& h) {
         // The dropped call does not use up an id either: the call with NUMBER=2 gets id 0.
         EXPECT_EQ(h.GetCount(CHistoryList::kCall), 1u);
         EXPECT_EQ(h.GetCall(0)->number, "2");
         EXPECT_EQ(h.GetCall(0)->name, "");  // nothing of the dropped item
       }},
      {"unknown kinds and stray lines skipped",
       header + "NUMBER=stray\r\nTYPE=FAX\r\nNUMBER=3\r\n----------\r\nTYPE=CLICK2CALL\r\nANR=4\r\n----------\r\n",
       [](CHistoryList& h) {
         // Neither the NUMBER= line before the first TYPE= nor the one inside the unknown FAX item
         // may turn into a call. The click-to-call behind them gets id 0.
         EXPECT_EQ(h.GetCount(CHistoryList::kCall), 0u);
         EXPECT_EQ(h.GetClick2Call(0)->aNumber, "4");
       }},
      {"a click-to-call without ANR= is dropped", header + "TYPE=CLICK2CALL\r\nBNR=4\r\n----------\r\n",
       [](CHistoryList& h) { EXPECT_EQ(h.GetCount(CHistoryList::kClick2Call), 0u); }},
      {"year 1970 reads as 1980", header + "TYPE=CALL\r\nNUMBER=1\r\nCALLSTARTTIME=1970-1-1 2:0:0\r\n----------\r\n",
       [](CHistoryList& h) { EXPECT_EQ(h.GetCall(0)->callStartTime, 315540000); }},  // 1980-01-01 02:00 UTC
      {"a date with five numbers or a part out of range is ignored",
       header + "TYPE=CALL\r\nNUMBER=1\r\nCALLSTARTTIME=2009-3-7 9:5\r\nCALLENDTIME=2009-13-7 9:5:0\r\n----------\r\n",
       [](CHistoryList& h) {
         // The start has five numbers instead of six and the end has month 13, so both times stay
         // 0 instead of becoming a partly read date.
         EXPECT_EQ(h.GetCall(0)->callStartTime, 0);
         EXPECT_EQ(h.GetCall(0)->callEndTime, 0);
       }},
      {"a duration without three numbers is 0", header + "TYPE=CALL\r\nNUMBER=1\r\nDURATION=5:3\r\n----------\r\n",
       [](CHistoryList& h) { EXPECT_EQ(h.GetCall(0)->duration, 0); }},
      {"SMS state 6 reads as 5, direction 7 as 2",
       header + "TYPE=SMS\r\nSTATE=6\r\nDIRECTION=7\r\nOTHERPARTY=+1\r\nTIMETOSEND=1970-1-2 3:4:5\r\n----------\r\n",
       [](CHistoryList& h) {
         // State 6 is a cancellation that was under way when the file was written. Nobody waits
         // for its answer after a restart, so the SMS counts as scheduled again.
         EXPECT_EQ(h.GetSms(0)->GetState(), CSmsItem::kStateScheduled);
         EXPECT_EQ(h.GetSms(0)->GetDirection(), CSmsItem::kDirectionSent);
         EXPECT_EQ(h.GetSms(0)->GetNumber(), "+1");
         EXPECT_EQ(h.GetSms(0)->GetTimeToSend().year, 1970);  // the time to send has no 1980 rule
       }},
      {"old calls: RESULT= 7 with an incoming type",
       header + "TYPE=CALL\r\nNUMBER=1\r\nCALLTYPEV2=3\r\nRESULT=7\r\n----------\r\n",
       [](CHistoryList& h) {
         // The item has no end cause of its own in the file: cause and location are both worked
         // out from the old RESULT= value together with the call type.
         EXPECT_EQ(h.GetCall(0)->endCause, 24);
         EXPECT_EQ(h.GetCall(0)->endLocation, 4);
       }},
      {"a recording outside the user's folder is not taken",
       header + "TYPE=CALL\r\nNUMBER=1\r\nRECORDING=/etc/passwd\r\n----------\r\n"
                "TYPE=CALL\r\nNUMBER=2\r\nRECORDING=@USERFOLDER@/../x.wav\r\n----------\r\n",
       [](CHistoryList& h) {
         EXPECT_EQ(h.GetCall(0)->recording, "");
         // This path does begin with the user's folder but leaves it again through "..", so
         // comparing the beginning of the path is not enough.
         EXPECT_EQ(h.GetCall(1)->recording, "");
       }},
      {"LF line ends read as CR LF", "FILEVERSION=2\n----------\nTYPE=CALL\nNUMBER=7\n----------\n",
       [](CHistoryList& h) { EXPECT_EQ(h.GetCall(0)->number, "7"); }},
      {"Windows-1252 text becomes UTF-8", header + "TYPE=QUEUEDMESSAGE\r\nMESSAGE=caf\xE9 \x80 5\r\n----------\r\n",
       [](CHistoryList& h) { EXPECT_EQ(h.GetQueuedMessage(0)->message, "caf\xC3\xA9 \xE2\x82\xAC 5"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case makes ids start at 0 and keeps items of the case before out of the
    // check.
    CHistoryList list;
    ASSERT_TRUE(WriteFileAtomically(path, Replace(c.file, "@USERFOLDER@", userFolder)));
    list.SetUserName("anna");
    list.Load(path);
    c.check(list);
  }
}

// The file has one value per line, so a line break inside a value could pass for a further key.
// The test puts such breaks into names and texts, and checks both the written file and what a
// second list reads from it.
TEST_F(HistoryListTest, ValuesCannotForgeLinesOfTheirOwn) {
  auto call = std::make_unique<CHistoryCall>();
  call->number = "1";
  call->name = "Eve\r\nRECORDING=/home/anna/.bashrc";
  call->endCauseString = "a\rb\nc";
  // Add writes the user's file at once, so the text can be read below without a Save.
  history.Add(std::move(call));
  auto sms = std::make_unique<CSmsItem>();
  sms->SetName("x\nSTATE=4");
  sms->SetTextW("first\r\nsecond\nthird\rfourth");
  history.Add(std::move(sms));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("NAME=Eve<BR>RECORDING=/home/anna/.bashrc\r\n"), std::string::npos);
  EXPECT_NE(text.find("ENDCAUSESTRING=a<BR>b<BR>c\r\n"), std::string::npos);
  // CR LF, a lone LF and a lone CR each become one mark; CR LF must not become two.
  EXPECT_NE(text.find("MESSAGEW=first<BR>second<BR>third<BR>fourth\r\n"), std::string::npos);

  CHistoryList again;
  again.SetUserName("anna");
  again.Load(path);
  // The kind of line break is not kept: what went in as CR LF comes back as LF.
  EXPECT_EQ(again.GetCall(0)->name, "Eve\nRECORDING=/home/anna/.bashrc");
  EXPECT_EQ(again.GetCall(0)->recording, "");
  EXPECT_EQ(again.GetSms(1)->GetName(), "x\nSTATE=4");
  // The STATE=4 inside the name stayed part of the name, so the SMS is still new.
  EXPECT_EQ(again.GetSms(1)->GetState(), CSmsItem::kStateNew);
  EXPECT_EQ(again.GetSms(1)->GetTextW(true), "first\nsecond\nthird\nfourth");
  EXPECT_EQ(again.GetCount(CHistoryList::kCall) + again.GetCount(CHistoryList::kSms), 2u);
}

TEST_F(HistoryListTest, IdsFileNamesAndTheLoggedOnUser) {
  EXPECT_EQ(history.Add(std::make_unique<CHistoryCall>()), 0u);
  EXPECT_EQ(history.Add(std::make_unique<CQueuedMessageItem>()), 1u);
  EXPECT_EQ(history.Add(std::make_unique<CHistoryClick2Call>()), 2u);
  history.RemoveAt(1);
  // The id given need not exist any more: the search goes on from 1, which was just removed, to 2.
  uint32_t id = 1;
  EXPECT_TRUE(history.GetNext(id));  // from a removed id on
  EXPECT_EQ(id, 2u);
  EXPECT_FALSE(history.GetNext(id));
  // The id 1 is free but is not given out again, so an id someone still holds cannot come to mean
  // another item. Only clearing the whole list starts again at 0.
  EXPECT_EQ(history.Add(std::make_unique<CQueuedMessageItem>()), 3u);
  history.RemoveAll(false);
  EXPECT_FALSE(history.GetFirst(id));
  EXPECT_EQ(history.Add(std::make_unique<CQueuedMessageItem>()), 0u);

  // A "*" in the name is "@" in the file name; an older file "<user>.dat"
  // replaces the history file before it is read.
  std::string starPath;
  ASSERT_TRUE(CHistoryList::GetFileName("a*b", starPath));
  EXPECT_EQ(Zorv::Platform::FileNameOf(starPath), "History_a@b.dat");
  // An empty name and ".." give no file name at all, as they do not name a file of their own.
  EXPECT_FALSE(CHistoryList::GetFileName("", starPath));
  EXPECT_FALSE(CHistoryList::GetFileName("..", starPath));
  ASSERT_TRUE(WriteFileAtomically(data.AppData() + "/a@b.dat", "NUMBER=old\r\n----------\r\n"));
  // A valid but empty history is there as well. The call found below can therefore only come from
  // the older file, which has neither a version nor a TYPE= line and so is read as calls.
  ASSERT_TRUE(WriteFileAtomically(data.AppData() + "/History_a@b.dat", "FILEVERSION=2\r\n----------\r\n"));

  // Stands in for the engine: Load without a path asks it whether a user is logged on and who that
  // is. The flag is changed between the loads.
  struct CHost final : IHistoryListHost {
    bool IsLoggedOn() override { return loggedOn; }
    std::string GetUsername() override { return "a*b"; }
    bool loggedOn = false;
  } host;
  CHistoryList loaded(&host);
  loaded.Load();
  EXPECT_EQ(loaded.GetCount(CHistoryList::kCall), 0u);  // not logged on: nothing
  host.loggedOn = true;
  loaded.Load();
  ASSERT_EQ(loaded.GetCount(CHistoryList::kCall), 1u);
  EXPECT_EQ(loaded.GetCall(0)->number, "old");
  // The older file is gone after it was taken over, so it cannot replace a newer history at the
  // next load.
  EXPECT_FALSE(FileExists(data.AppData() + "/a@b.dat"));

  // Logged off, the list is nobody's: adding to it writes no user's file.
  const std::string before = ReadFile(data.AppData() + "/History_a@b.dat");
  host.loggedOn = false;
  loaded.Load();
  loaded.Add(std::make_unique<CQueuedMessageItem>());
  EXPECT_EQ(ReadFile(data.AppData() + "/History_a@b.dat"), before);
}

TEST_F(HistoryListTest, VoicemailsNewestFirstAndMarkedHeard) {
  CHistoryList::CVoiceMailList list;
  list.Add(1, 300, "a");
  list.Add(2, 100, "b");
  list.Add(3, 200, "c");
  list.Add(4, 200, "d");
  std::vector<uint32_t> order;
  while (list.MoveToNext()) order.push_back(list.GetHistoryId());
  // The order is by time with the latest first: 300, 200, 200, 100. The two items with time 200
  // keep the order in which they were added, 3 before 4.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 4, 2}));
  EXPECT_TRUE(list.MoveToPrev());  // from before the first: the last
  EXPECT_EQ(list.GetRecording(), "b");
  EXPECT_TRUE(list.MoveToPrev());
  EXPECT_EQ(list.GetHistoryId(), 4u);

  // The file name also serves as the call's number, so that the call can be found in the saved
  // text later. The recording is created before Add, because Add writes the history and a call
  // whose recording is missing is written without it.
  const auto addCall = [&](const std::string& file, bool isNew, int64_t start) {
    auto call = std::make_unique<CHistoryCall>();
    call->number = file;
    call->callStartTime = start;
    call->newVoiceMail = isNew;
    if (!file.empty()) {
      call->recording = userFolder + "/" + file;
      EXPECT_TRUE(WriteFileAtomically(call->recording, "RIFF"));
    }
    return history.Add(std::move(call));
  };
  addCall("old.wav", false, 1000);
  const uint32_t fresh = addCall("new.wav", true, 3000);
  addCall("", true, 2000);  // no recording
  // With no list given, the call only tells whether there is a match. The first flag asks for new
  // voicemails, the second for those already heard.
  EXPECT_TRUE(history.GetVoiceMails(nullptr, true, false));
  CHistoryList::CVoiceMailList all;
  EXPECT_TRUE(history.GetVoiceMails(&all, true, true));
  // Three calls were added, but the one without a recording is no voicemail.
  EXPECT_EQ(all.GetCount(), 2u);
  ASSERT_TRUE(all.MoveToNext());
  EXPECT_EQ(all.GetHistoryId(), fresh);  // newest first
  history.MarkVoiceMailAsOld(fresh);
  // The heard one from old.wav does not count here, so the answer turns to false as soon as the
  // new one is marked.
  EXPECT_FALSE(history.GetVoiceMails(nullptr, true, false));
  EXPECT_NE(ReadFile(path).find("NUMBER=new.wav\r\n"), std::string::npos);

  // Removing a call removes its recording; clearing with recordings too.
  history.RemoveAt(fresh);
  EXPECT_FALSE(FileExists(userFolder + "/new.wav"));
  // With false the items go but the recordings stay on disk.
  history.RemoveAll(false);
  EXPECT_TRUE(FileExists(userFolder + "/old.wav"));
}

// ---------------------------------------------------------------------------
// A save that is killed at any moment leaves the old file or the new one.

constexpr const char* kChildFolder = "HISTORY_SAVE_CHILD_A";

// Gives the text of a history that must come through a load and a save unchanged, because the kill
// test compares the child's file with it byte for byte. Item 1, for example, has the number
// +31201000001 and starts at 1236416760.
std::string SampleHistory(size_t items, const std::string& tag) {
  CHistoryList list;
  for (size_t i = 0; i < items; ++i) {
    auto call = std::make_unique<CHistoryCall>();
    call->number = "+3120" + std::to_string(1000000 + i);
    call->name = tag + " " + std::to_string(i);
    call->callStartTime = 1236416700 + static_cast<int64_t>(i) * 60;
    call->connectTime = call->callStartTime + 5;  // times before 1980 would read back as 1980
    call->callEndTime = call->connectTime + static_cast<int64_t>(i % 4000);
    // The duration runs from 0 to 3999 seconds, which is 1:06:39, and item 4000 starts at 0 again.
    call->duration = static_cast<int32_t>(i % 4000);
    list.Add(std::move(call));  // no user: nothing is written
  }
  return list.Serialize();
}

// Run by KillDuringSave as its child: saves A and B in turn for ever,
// telling the parent before each save.
TEST(HistorySaveChild, DISABLED_SavesUntilKilled) {
  // The variable holds the path of file A, and file B lies beside it with ".b" added.
  const auto fileA = Zorv::Platform::GetEnv(kChildFolder);
  ASSERT_TRUE(fileA.has_value());
  const std::string files[] = {*fileA, *fileA + ".b"};
  CHistoryList history;
  // The parent asks for the file name of this same user to find what was saved.
  history.SetUserName("killme");
  for (uint64_t n = 0;; ++n) {
    history.RemoveAll(false);
    // Even rounds load A and odd ones B. Load reads the path it is given, while Save writes the
    // file of the user, so the sources stay unchanged.
    history.Load(files[n % 2]);
    std::printf("writing %llu\n", static_cast<unsigned long long>(n));
    // Output to a pipe is held back in a buffer, so without the flush the parent would learn of a
    // save long after it began.
    std::fflush(stdout);
    history.Save();
  }
}

TEST_F(HistoryListTest, AKillDuringSaveLeavesTheOldOrTheNewFile) {
  // The two texts differ in length and in every name, so a mixture of both cannot equal either
  // one.
  const std::string a = SampleHistory(6000, "first");
  const std::string b = SampleHistory(5000, "second");
  const std::string sources = data.Root() + "/a.dat";
  ASSERT_TRUE(WriteFileAtomically(sources, a));
  ASSERT_TRUE(WriteFileAtomically(sources + ".b", b));
  std::string target;
  ASSERT_TRUE(CHistoryList::GetFileName("killme", target));
  std::mt19937 random(std::random_device{}());
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Zorv::TestPeers::CPeerProcess child;
    // The flag for disabled tests is needed because the child's test is skipped otherwise. The
    // child gets the parent's data folder, so both work out the same target, and the same time
    // zone, so local times are written alike.
    ASSERT_TRUE(child.Start({Zorv::Platform::ExecutablePath(), "--gtest_also_run_disabled_tests",
                             "--gtest_filter=HistorySaveChild.DISABLED_SavesUntilKilled"},
                            data.Root(),
                            {std::string(kChildFolder) + "=" + sources, "XDG_DATA_HOME=" + data.Root(), "TZ=UTC"}));
    // Killed right as a save of either file begins, at a random save.
    const int at = 1 + static_cast<int>(random() % 4);
    // The number is 1 to 4 and never 0, so at least save 0 is complete and there is an old file to
    // keep. A kill at 1 hits B being written over A, at 2 it hits A over B.
    ASSERT_TRUE(child.WaitForLine("writing " + std::to_string(at), std::chrono::seconds(120))) << child.Output();
    ::kill(child.Pid(), SIGKILL);
    child.Stop();
    const std::string saved = ReadFile(target);
    // A cut-off, mixed or missing file fails here. Only the size is printed, as the texts have
    // thousands of items.
    EXPECT_TRUE(saved == a || saved == b) << saved.size() << " bytes";
    sawA += saved == a;
    sawB += saved == b;
  }
  // Each round adds one to either counter, as the two texts differ. Which of them was seen is left
  // to chance, so twelve times the same one passes too.
  EXPECT_EQ(sawA + sawB, 12);
}

}  // namespace
