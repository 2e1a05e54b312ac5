/*
 * Checks the text record a call leaves in the history file and the reading of it back. Several
 * tests drive a call through signalling messages on a rig with its own clock, write it with Save
 * into a string, then compare the text or feed it to Load on a fresh call. Others start from
 * handwritten text, so that the reader is tested apart from the writer. The rest cover the
 * hand-over to the history, the record of a missed call and the copying of one call into another.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "engine/brand/TranslatedStrings.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

class CallHistoryRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record's times are local; the golden lines are written for UTC.
    // Lines end as the history file's do, with CR LF.
    setenv("TZ", "UTC", 1);
    // localtime_r is not required to look at TZ again after setenv, so tzset applies the zone
    // before a test formats or parses a time.
    tzset();
  }
  static std::string Saved(CCall& call) {
    TextLines::CLineWriter writer;
    call.Save(writer);
    return writer.Text();
  }
  static std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR LF as it is stored, which a byte for byte comparison needs. A file that
    // cannot be opened gives an empty string, so it shows up as a mismatch in the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A finished call of the rig: connected for 3723 s, ended by the far side.
CCall& TalkedCall(CCallRig& rig) {
  CCall& call = rig.NewCall();
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns a reference.
  EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  call.SetName("Anna de Vries");
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  // The timeout goes off before the clock jumps more than an hour in one step with no media
  // flowing.
  call.SetDataTimeoutOff(true);
  // Milliseconds: 3,723,000 is 3723 s, or 1 h 2 min 3 s. The three parts differ, so swapped hours,
  // minutes or seconds would show.
  rig.Advance(3723000);
  call.MessageFromOtherParty(SessionEnd(1, "caller hung up"));
  return call;
}

TEST_F(CallHistoryRecordTest, RecordOfAFinishedCallMatchesTheGoldenFile) {
  CCallRig rig;
  CCall& call = TalkedCall(rig);
  // The whole text is compared, so the order of the fields, the line ends and the absence of extra
  // lines count as much as the values.
  EXPECT_EQ(ReadFile(ZORV_SOURCE_DIR + "/calls/testdata/history_call.txt"), Saved(call));
}

TEST_F(CallHistoryRecordTest, RecordOfAnUnansweredCallHasNoDurationAndLoadsWithNone) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
  call.MessageFromOtherParty(StartResponse(0));
  const std::string text = Saved(call);
  EXPECT_EQ(std::string::npos, text.find("DURATION="));
  // The never-set connect time is written as the first second of 1970.
  EXPECT_NE(std::string::npos, text.find("CONNSTARTTIME=1970-1-1 0:0:0\r\n"));
  // The end time is matched together with the line after it, which also proves that no recording
  // line stands between them. Time parts have no leading zeros: the seconds are "0", not "00".
  EXPECT_NE(std::string::npos, text.find("CALLENDTIME=2023-11-14 22:30:0\r\nNEWVOICEMAIL=NO\r\n"));
  CCall loaded;
  TextLines::CLineReader reader(text);
  ASSERT_TRUE(loaded.Load(reader, {}));
  EXPECT_EQ(0u, loaded.GetDuration());
  // An answer without a result is a refusal: "rejected" by the far side.
  EXPECT_EQ(kEndRejected, loaded.GetEndCause());
  EXPECT_EQ(kEndAtFarSide, loaded.GetEndLocation());
}

TEST_F(CallHistoryRecordTest, RoundTripKeepsEveryHistoryField) {
  CCallRig rig;
  CCall& call = TalkedCall(rig);
  const std::string text = Saved(call);
  CCall loaded;
  TextLines::CLineReader reader(text);
  ASSERT_TRUE(loaded.Load(reader, {}));
  // Saving the loaded call again covers all written fields at once. The getters below then show
  // that the values also reached the places from which other code reads them.
  EXPECT_EQ(text, Saved(loaded));
  EXPECT_EQ("+31201234567", loaded.GetNumber());
  EXPECT_EQ("Anna de Vries", loaded.GetName());
  EXPECT_EQ(kCallPstnOut, loaded.GetCallType());
  EXPECT_EQ(3723u, loaded.GetDuration());
  EXPECT_EQ(call.GetStartTime(), loaded.GetStartTime());
  EXPECT_EQ(call.GetConnectTime(), loaded.GetConnectTime());
  EXPECT_EQ(call.GetEndTime(), loaded.GetEndTime());
  // This description is not the text the far side sent, which was "caller hung up".
  EXPECT_EQ("The other party ended the call", loaded.GetEndCauseString());
}

TEST_F(CallHistoryRecordTest, OlderRecordFormsAreRead) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t type, cause, location;
    uint32_t duration;
    const char* startTime;  // as saved again
  };
  // The numbers are the expected type, cause, location and duration. The old CALLTYPE and
  // DIRECTION fold into one type: 2 with 1 gives 3, 1 with 2 gives 2, 1 with 1 gives 1. RESULT=7
  // becomes cause 24, and the direction decides its location, 5 outbound or 4 inbound. A year
  // before 1980 is raised to 1980 with month and day kept, and 1:2:3 is 3600 + 120 + 3 = 3723 s.
  const Case cases[] = {
      {"old call type and direction", "NUMBER=anna\nCALLTYPE=2\nDIRECTION=1\n----------\n", 3, 0, 0, 0, nullptr},
      {"old result 7 of an outbound call", "NUMBER=1\nCALLTYPE=1\nDIRECTION=2\nRESULT=7\n", 2, 24, 5, 0, nullptr},
      {"old result 7 of an inbound call", "NUMBER=1\nCALLTYPE=1\nDIRECTION=1\nRESULT=7\n", 1, 24, 4, 0, nullptr},
      {"old result 6", "NUMBER=1\nCALLTYPEV2=2\nRESULT=6\n", 2, 3, 4, 0, nullptr},
      {"a year before 1980", "NUMBER=1\nSTARTTIME=1975-6-1 10:0:0\n", 0, 0, 0, 0, "CALLSTARTTIME=1980-6-1 10:0:0\r\n"},
      {"keys in lower case", "number=1\nduration=1:2:3\nnewvoicemail=yes\n", 0, 0, 0, 3723, nullptr},
      {"a duration that does not parse", "NUMBER=1\nDURATION=abc\n", 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCall loaded;
    TextLines::CLineReader reader(c.text);
    ASSERT_TRUE(loaded.Load(reader, {}));
    EXPECT_EQ(c.type, loaded.GetCallType());
    EXPECT_EQ(c.cause, loaded.GetEndCause());
    EXPECT_EQ(c.location, loaded.GetEndLocation());
    EXPECT_EQ(c.duration, loaded.GetDuration());
    // The start time is checked through the saved text because the key changes as well: STARTTIME
    // is read, CALLSTARTTIME is written.
    if (c.startTime != nullptr) {
      EXPECT_NE(std::string::npos, Saved(loaded).find(c.startTime)) << Saved(loaded);
    }
  }
  CCall lowerCase;
  TextLines::CLineReader reader("number=1\nnewvoicemail=yes\n");
  ASSERT_TRUE(lowerCase.Load(reader, {}));
  EXPECT_TRUE(lowerCase.IsVoiceMailNew());
  CCall none;
  // A record without a NUMBER line makes Load fail, even when it is otherwise well formed and
  // properly closed.
  TextLines::CLineReader noNumber("NAME=anna\n----------\n");
  EXPECT_FALSE(none.Load(noNumber, {}));
}

TEST_F(CallHistoryRecordTest, RecordsFollowOneAnotherInAFile) {
  CCall first, second;
  TextLines::CLineReader reader("NUMBER=1\nNAME=a\n----------\nNUMBER=2\nNAME=b\n");
  // Both calls read from one reader. The first Load has to stop behind the dashes and leave
  // NUMBER=2 for the second, whose record is ended by the end of the text alone.
  ASSERT_TRUE(first.Load(reader, {}));
  ASSERT_TRUE(second.Load(reader, {}));
  EXPECT_EQ("a", first.GetName());
  EXPECT_EQ("b", second.GetName());
}

TEST_F(CallHistoryRecordTest, LineBreaksFromTheFarSideCannotAddLines) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
  // Both forms of line break, LF and CR LF, each followed by what would be a valid history line if
  // the name were written raw.
  call.SetName("Eve\nRECORDING=/etc/passwd\r\nNEWVOICEMAIL=YES");
  call.MessageFromOtherParty(SessionEnd(9, "bad\r\nENDCAUSE=31"));
  const std::string text = Saved(call);
  int lines = 0;
  // Counting line feeds counts a CR LF once. A break that slipped through from the name or the end
  // text would raise the total.
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(13, lines) << text;  // a record without duration and recording
  EXPECT_EQ(std::string::npos, text.find("\nRECORDING="));
  CCall loaded;
  TextLines::CLineReader reader(text);
  ASSERT_TRUE(loaded.Load(reader, "/home/user/.plovik/anna"));
  // Line breaks come back as plain line feeds.
  EXPECT_EQ("Eve\nRECORDING=/etc/passwd\nNEWVOICEMAIL=YES", loaded.GetName());
  // The cause is still the 9 that was sent; the 31 remains part of the text.
  EXPECT_EQ(9u, loaded.GetEndCause());
  EXPECT_EQ("bad\nENDCAUSE=31", loaded.GetEndText());
  EXPECT_FALSE(loaded.IsVoiceMailNew());
}

TEST_F(CallHistoryRecordTest, RecordingIsNamedOnlyWhileItExistsAndLoadedOnlyInsideTheUserFolder) {
  // mkdtemp writes the generated name over the X's, so it needs a writable array and not a string
  // literal.
  char folderTemplate[] = "/tmp/calls-history-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folderTemplate));
  const std::string folder = folderTemplate;
  const std::string recording = folder + "/vm_20231114-221320-000.wav";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // call looks for it.
  std::ofstream(recording) << "RIFF";
  CCall call;
  const std::string text = "NUMBER=1\nRECORDING=" + recording + "\nNEWVOICEMAIL=YES\n";
  TextLines::CLineReader reader(text);  // reads the text in place
  ASSERT_TRUE(call.Load(reader, folder));
  EXPECT_TRUE(call.GetRecording());
  EXPECT_NE(std::string::npos, Saved(call).find("RECORDING=" + recording + "\r\nNEWVOICEMAIL=YES\r\n"));
  std::filesystem::remove(recording);
  // The file is looked for again at this query, not just at loading: the same call had a recording
  // a moment ago.
  EXPECT_FALSE(call.GetRecording());
  // The recording line is gone from between these two, while the voicemail flag keeps its YES.
  EXPECT_NE(std::string::npos, Saved(call).find("CALLENDTIME=1970-1-1 0:0:0\r\nNEWVOICEMAIL=YES\r\n"));

  // The file is put back so that the user folder is the only difference from the first load. The
  // record itself is still accepted; just its recording is dropped.
  std::ofstream(recording) << "RIFF";
  CCall outside;
  const std::string otherText = "NUMBER=1\nRECORDING=" + recording + "\n";
  TextLines::CLineReader other(otherText);
  ASSERT_TRUE(outside.Load(other, "/home/someone/else"));
  EXPECT_FALSE(outside.GetRecording());
  std::filesystem::remove_all(folder);
}

TEST_F(CallHistoryRecordTest, AnEndedCallIsHandedToTheHistoryOnce) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
  call.MessageFromOtherParty(SessionEnd());
  // Discards what the ending posted, so that the next check sees only what a second hand-over
  // would post.
  rig.TakeUiCodes();
  call.AppendCallToHistory();
  EXPECT_EQ((std::vector<uint32_t>{}), rig.TakeUiCodes());
  EXPECT_TRUE(call.AppendedToHistory());

  CCall& silent = rig.NewCall();
  // Set before the start, so that the call is silent from its first message. It then ends without
  // being added to the history or to the call list.
  silent.SetSilent(true);
  ASSERT_TRUE(silent.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
  silent.MessageFromOtherParty(SessionEnd());
  const auto codes = rig.TakeUiCodes();
  EXPECT_EQ(codes.end(), std::find(codes.begin(), codes.end(), msgAppendToHistory));
  EXPECT_EQ(codes.end(), std::find(codes.begin(), codes.end(), msgAddCallToUI));
}

TEST_F(CallHistoryRecordTest, ACallWithoutIdSendsItsRecordAlong) {
  CCallRig rig;
  // Without a free slot the start fails and the call has no id by which the receiver could find
  // it, so the message carries a full record.
  rig.p2p.slotFree = false;
  CCall& call = rig.NewCall();
  EXPECT_FALSE(call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
  const auto posts = rig.ui.Take();
  const auto it = std::find_if(posts.begin(), posts.end(),
                               [](const auto& post) { return post.wParam == msgAppendToHistoryV2; });
  ASSERT_NE(posts.end(), it);
  // The record belongs to the payload held in posts, so posts has to live as long as this pointer
  // is used.
  const CHistoryCall* record = PayloadValue<CHistoryCall>(it->payload.get());
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("+3120", record->number);
  EXPECT_EQ(25, record->endCause);
  EXPECT_FALSE(call.AppendedToHistory());
}

// A call the server reports as missed while the user was offline: an
// unanswered inbound telephone call, ended at the far side, at the time the
// server gives (local time), with the notice's text. A time outside the
// calendar cannot be read and takes the moment the report came.
TEST_F(CallHistoryRecordTest, MissedCallOfflineIsAnUnansweredInboundTelephoneCall) {
  constexpr int64_t kWhenReported = -1;  // the rig's clock at the report
  struct Case {
    const char* name;
    SLegacyDateTime when;
    // Seconds since 1970, with local time set to UTC. 14:30:15 is 52,215 s after midnight, so
    // 1709596800 + 52215 = 1709649015.
    int64_t startTime;
  } const cases[] = {
      {"a time of the calendar", {2024, 3, 5, 14, 30, 15}, 1709649015},
      {"the calendar's last second of a day", {2024, 3, 5, 23, 59, 59}, 1709683199},
      {"month 13", {2024, 13, 5, 14, 30, 15}, kWhenReported},
      {"day 0", {2024, 3, 0, 14, 30, 15}, kWhenReported},
      {"hour 24", {2024, 3, 5, 24, 0, 0}, kWhenReported},
      {"second 60", {2024, 3, 5, 14, 30, 60}, kWhenReported},
      {"year 1899", {1899, 3, 5, 14, 30, 15}, kWhenReported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = rig.NewCall();
    call.MissedCallOffline("+31201234567", c.when);
    const CHistoryCall record = call.ToHistoryRecord();
    EXPECT_EQ("+31201234567", record.number);
    EXPECT_EQ(static_cast<int32_t>(kCallPstnIn), record.callType);
    EXPECT_EQ(kPartyPstn, call.GetOtherPartyType());
    EXPECT_EQ(static_cast<int32_t>(kEndNoAnswer), record.endCause);
    EXPECT_EQ(static_cast<int32_t>(kEndAtFarSide), record.endLocation);
    EXPECT_EQ(c.startTime == kWhenReported ? rig.clock.UnixTime() : c.startTime, record.callStartTime);
    EXPECT_EQ("You have missed a call from +31201234567.", record.endCauseString);
  }
  // The text is the translated resource.
  SetStringTranslator([](uint32_t id, const std::string& english) {
    // Replaces one string and passes the others through in English.
    return id == 307 ? std::string("Gemiste oproep van %s.") : english;
  });
  CCall record;
  record.MissedCallOffline("+3120", {2024, 3, 5, 14, 30, 15});
  // The translator is shared state, so it is removed again for later tests. The text still reads
  // in translation afterwards because MissedCallOffline composed it while the translator was set.
  SetStringTranslator(nullptr);
  EXPECT_EQ("Gemiste oproep van +3120.", record.GetEndText());
}

TEST_F(CallHistoryRecordTest, CopyTakesTheHistoryFieldsOnly) {
  CCallRig rig;
  CCall& call = TalkedCall(rig);
  CCall& other = rig.NewCall();
  // Started first, so that the assignment meets a live call with a state and slot of its own to
  // preserve.
  ASSERT_TRUE(other.StartOutboundPSTN("+999", 528, false, "", nullptr, nullptr, -1, false));
  other = call;
  EXPECT_EQ("+31201234567", other.GetNumber());
  EXPECT_EQ(3723u, other.GetDuration());
  EXPECT_EQ(kCallLocalStarting, other.GetState());  // its own state and id stay
  EXPECT_EQ(7, other.GetId());
  CCall record;
  call.CopyInto(record);
  EXPECT_EQ(Saved(call), Saved(record));
  // The assignment did not stop this call, so it still has to be ended.
  other.End("x", 1, 8000);
}

}  // namespace
}  // namespace Zorv::Calls
