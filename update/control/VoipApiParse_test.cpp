// The command language: every text to its code and arguments, the words
// of the codes, and the answers to what the grammar does not recognise.
#include <gtest/gtest.h>

#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"
#include "update/control/ControlText.h"
#include "update/control/VoipApi.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::Control {
namespace {

// Checks how a command text becomes a code with arguments, how codes and properties turn back into
// words, and what a program hears when its text is refused. The table of texts calls ParseCommand
// directly on an interface that was not started, and the word checks call free functions. Friends
// searches depend on earlier calls and on elapsed time, so they have a test of their own with a
// started interface and a stepped clock. The last test goes through the socket, where the message
// id and the error text can be seen as a program sees them.
TEST(VoipApiParse, EveryTextGivesItsCodeAndArguments) {
  Ng::Testing::CSteppedClock clock;
  CVoipAPI api(&clock);
  const struct {
    // Case does not matter, and a command word matches as a prefix, so "PINGPONG" is still a PING.
    // A leading blank is not skipped, but blanks at the end of an argument are dropped.
    const char* text;
    uint32_t code;
    // What is left after the words that chose the code. It stays empty when a GET USER has no
    // property at all, while an unknown property such as NICKNAME still leaves "anna" here. Text
    // encoded to UTF-8 twice loses one layer: C3 83 C2 A9 stands for the characters C3 and A9,
    // which together are the UTF-8 bytes of one accented letter.
    const char* first;
    // The property asked for, or kPropNone. Because words match as prefixes, a longer word must
    // win over a shorter one that begins it: CONF_PARTICIPANTSCOUNT is 32, not the 31 of
    // CONF_PARTICIPANT. For SET CALL the status word is folded in, so STATUS ONHOLD gives one
    // value.
    uint32_t number;
    // Filled just for DTMF with a call id, where the digits take the first place: "SET CALL 7 DTMF
    // 123" gives first "123" and second "7". Without an id, as in "SET CALL DTMF 45", it is empty.
    const char* second;
  } cases[] = {
      {"PING", kCmdPing, "", kPropNone, ""},
      {"pInG", kCmdPing, "", kPropNone, ""},
      {"PINGPONG", kCmdPing, "", kPropNone, ""},
      {" PING", kCmdUnknown, "", kPropNone, ""},
      {"", kCmdUnknown, "", kPropNone, ""},
      {"VERSION", kCmdVersion, "", kPropNone, ""},
      {"NAME MyPhoneApp 2.1", kCmdName, "MyPhoneApp 2.1", kPropNone, ""},
      {"PROTOCOL 99999", kCmdProtocol99999, "", kPropNone, ""},
      {"PROTOCOL 5", kCmdProtocol, "5", kPropNone, ""},
      {"CALL +31 20 1234567", kCmdCall, "+31 20 1234567", kPropNone, ""},
      {"DIRECTCALL", kCmdDirectCall, "", kPropNone, ""},
      {"FOCUS", kCmdFocus, "", kPropNone, ""},
      {"MINIMIZE", kCmdMinimize, "", kPropNone, ""},
      {"HOOK OFF", kCmdBtnPressedYes, "", kPropNone, ""},
      {"HOOK ON", kCmdBtnPressedNo, "", kPropNone, ""},
      {"BTN_PRESSED YES", kCmdBtnPressedYes, "", kPropNone, ""},
      {"BTN_PRESSED HOOK ON", kCmdBtnPressedNo, "", kPropNone, ""},
      {"BTN_PRESSED 5", kCmdBtnPressed, "5", kPropNone, ""},
      {"BTN_PRESSED LEFT", kCmdBtnPressedLeft, "", kPropNone, ""},
      {"BTN_PRESSED DELETE", kCmdDelete, "", kPropNone, ""},
      {"BTN_PRESSED DELETE ALL", kCmdDeleteAll, "", kPropNone, ""},
      {"BTN_RELEASED DELETE ALL", kCmdDeleteAll, "", kPropNone, ""},
      {"BTN_RELEASED NO", kCmdBtnReleasedNo, "", kPropNone, ""},
      {"BTN_RELEASED *", kCmdBtnReleased, "*", kPropNone, ""},
      {"OPEN CALLHISTORY", kCmdOpenCallHistory, "", kPropNone, ""},
      {"open sms", kCmdOpenSms, "", kPropNone, ""},
      {"OPEN GARDEN", kCmdOpenUnknown, "GARDEN", kPropNone, ""},
      {"send_sms_message +31612345678 See you at 8", kCmdSendSmsMessage, "+31612345678 See you at 8", kPropNone,
       ""},
      {"SEND SMS_MESSAGE +31612345678", kCmdSendSmsMessage, "+31612345678", kPropNone, ""},
      // SEARCH
      {"SEARCH USERS anna", kCmdSearchUsers, "anna", kPropNone, ""},
      {"SEARCH CALLS x", kCmdSearchCalls, "x", kPropNone, ""},
      {"SEARCH MISSEDCALLS", kCmdSearchMissedCalls, "", kPropNone, ""},
      {"SEARCH ACTIVECALLS", kCmdSearchActiveCalls, "", kPropNone, ""},
      {"SEARCH MISSEDCHATMESSAGES", kCmdSearchMissedChatMessages, "", kPropNone, ""},
      {"SEARCH CHATMESSAGES y", kCmdSearchChatMessages, "y", kPropNone, ""},
      {"SEARCH BOOKMARKEDCHATS", kCmdSearchBookmarkedChats, "", kPropNone, ""},
      {"SEARCH GROUPS", kCmdSearchUnknown, "", kPropNone, ""},
      // GET
      {"GET AUDIO_IN_SP", kCmdGetAudioInSp, "", kPropNone, ""},
      {"GET AUDIO_IN", kCmdGetAudioIn, "", kPropNone, ""},
      {"GET AUDIO_OUT_SP", kCmdGetAudioOutSp, "", kPropNone, ""},
      {"GET USERSTATUS", kCmdGetUserStatus, "", kPropNone, ""},
      {"GET CONNSTATUS", kCmdGetConnStatus, "", kPropNone, ""},
      {"GET CURRENTUSERHANDLE", kCmdGetCurrentUserHandle, "", kPropNone, ""},
      {"GET USER anna FULLNAME", kCmdGetUser, "anna", kPropFullName, ""},
      {"GET USER anna", kCmdGetUser, "", kPropNone, ""},
      {"GET USER anna NICKNAME", kCmdGetUser, "anna", kPropNone, ""},
      {"GET USER Ren\xC3\x83\xC2\xA9 FULLNAME", kCmdGetUser, "Ren\xC3\xA9", kPropFullName, ""},
      {"GET CALL 12 STATUS", kCmdGetCall, "12", kPropStatus, ""},
      {"GET CALL 3 CONF_PARTICIPANTSCOUNT", kCmdGetCall, "3", 32, ""},
      {"GET CALL 3 CONF_PARTICIPANT", kCmdGetCall, "3", 31, ""},
      {"GET CHATMESSAGE 9 BODY", kCmdGetChatMessage, "9", 33, ""},
      {"GET CHAT 9 TOPIC", kCmdGetChat, "9", 38, ""},
      {"GET DIRECTCALL 4 TYPE", kCmdGetDirectCall, "4", kPropType, ""},
      {"GET CALL_HISTORY", kCmdGetCallHistory, "", kPropNone, ""},
      {"GET CALL_HISTORY_DURATION 0", kCmdGetCallHistoryDuration, "0", kPropNone, ""},
      {"GET CALL_HISTORY_ENDCAUSESTRING 2", kCmdGetCallHistoryEndCauseString, "2", kPropNone, ""},
      {"GET SMS_HISTORY", kCmdGetSmsHistory, "", kPropNone, ""},
      {"GET ACTIVETAB", kCmdGetActiveTab, "", kPropNone, ""},
      {"GET SMS_ORIGINATOR", kCmdGetSmsOriginator, "", kPropNone, ""},
      {"GET WEATHER", kCmdGetUnknown, "", kPropNone, ""},
      // SET
      {"SET AUDIO_OUT_SP Speakers (USB)   ", kCmdSetAudioOutSp, "Speakers (USB)", kPropNone, ""},
      {"SET USERSTATUS AWAY", kCmdSetUserStatus, "AWAY", kPropNone, ""},
      {"SET CALL 7 STATUS ONHOLD", kCmdSetCall, "7", kPropStatusOnHold, ""},
      {"SET CALL 7 STATUS INPROGRESS", kCmdSetCall, "7", kPropStatusInProgress, ""},
      {"SET CALL 7 HANGUP", kCmdSetCall, "7", kPropNone, ""},
      {"SET CALL 7 DTMF 123", kCmdSetCallDtmf, "123", kPropNone, "7"},
      {"SET CALL 7 dtmf 4#", kCmdSetCallDtmf, "4#", kPropNone, "7"},
      {"SET CALL DTMF 45", kCmdSetCallDtmf, "45", kPropNone, ""},
      {"SET DIALTEXT 0201234567", kCmdSetDialText, "0201234567", kPropNone, ""},
      {"SET DIRECTCALL_TO 0612345678", kCmdSetDirectCallTo, "0612345678", kPropNone, ""},
      {"SET DIRECTCALL_FROM 0201234567", kCmdSetDirectCallFrom, "0201234567", kPropNone, ""},
      {"SET DIRECTCALL 4 STATUS FINISHED", kCmdSetDirectCall, "4 STATUS FINISHED", kPropNone, ""},
      {"SET SMS_MESSAGE Hello", kCmdSetSmsMessage, "Hello", kPropNone, ""},
      {"SET VOLUME 3", kCmdSetUnknown, "", kPropNone, ""},
      {"ANSWER", kCmdUnknown, "", kPropNone, ""},
  };
  // One interface parses the whole table, so a row must not depend on what was parsed before it. A
  // text whose code changes on repetition, such as SEARCH FRIENDS, does not belong here.
  for (const auto& c : cases) {
    const CVoipAPI::SCommand command = api.ParseCommand(c.text);
    EXPECT_EQ(command.code, c.code) << c.text;
    EXPECT_EQ(command.first, c.first) << c.text;
    EXPECT_EQ(command.number, c.number) << c.text;
    EXPECT_EQ(command.second, c.second) << c.text;
  }
}

TEST(VoipApiParse, TheWordsOfTheCodes) {
  EXPECT_STREQ(VoipApiCommandName(kCmdPing), "PING");
  // The unknown command has a word of its own, unlike the number 99 below, which gets the fallback
  // "UNKNOWN".
  EXPECT_STREQ(VoipApiCommandName(kCmdUnknown), "WHAT");
  EXPECT_STREQ(VoipApiCommandName(kCmdGetCallHistoryDuration), "GET CALL_HISTORY_DURATION");
  EXPECT_STREQ(VoipApiCommandName(kCmdSetDirectCallFrom), "SET DIRECTCALL_FROM");
  EXPECT_STREQ(VoipApiCommandName(99), "UNKNOWN");
  EXPECT_STREQ(VoipApiPropertyName(kPropHandle), "HANDLE");
  EXPECT_STREQ(VoipApiPropertyName(46), "LEAVEREASON");
  EXPECT_STREQ(VoipApiPropertyName(kPropJoinConference), "JOIN_CONFERENCE");
  EXPECT_STREQ(VoipApiPropertyName(kPropNone), "UNKNOWN");
  EXPECT_STREQ(EmptySearchAnswer(kCmdSearchFriendsDefault), "USERS NO FRIENDS DEFAULT");
  EXPECT_STREQ(EmptySearchAnswer(kCmdSearchActiveCalls), "CALLS NO ACTIVECALLS");
  // A code that is not a search has no empty answer and gets the fallback word.
  EXPECT_STREQ(EmptySearchAnswer(kCmdPing), "UNKNOWN");
  EXPECT_EQ(LeadingNumber("12abc"), 12u);
  // No digits gives 0, so the result alone cannot tell "abc" from "0".
  EXPECT_EQ(LeadingNumber("abc"), 0u);
  // Too large for 32 bits: the value stops at 4294967295 instead of wrapping round to some smaller
  // number.
  EXPECT_EQ(LeadingNumber("99999999999999"), 0xFFFFFFFFu);
  // The signed reader skips the leading blank, takes the sign and stops at the "x".
  EXPECT_EQ(LeadingInteger(" -3x"), -3);
  EXPECT_EQ(LeadingInteger("x"), 0);
}

// The friends-search window: the same filter again within 5 s repeats the
// stored answer; the window is not extended, and another filter inside it
// is remembered without reopening it.
TEST(VoipApiParse, AFriendsSearchRepeatedInsideItsWindowIsTheDefault) {
  Ng::Testing::CSteppedClock clock;
  Platform::CTestTempFolder folder;
  Testing::CRecordingHost host;
  CVoipAPI api(&clock);
  // The host answers call requests through this pointer, so it is set before Start lets requests
  // arrive.
  host.SetInterface(&api);
  ASSERT_TRUE(api.Start(false, &host, folder / "t.VoipAPI"));
  // Each call also changes what the interface remembers about friends searches, so the order of
  // the checks below is part of the test.
  const auto code = [&](const char* text) { return api.ParseCommand(text).code; };
  EXPECT_EQ(code("SEARCH FRIENDS ONLINE"), kCmdSearchFriendsOnline);
  EXPECT_EQ(code("SEARCH FRIENDS ONLINE"), kCmdSearchFriendsDefault);
  // A different filter gets its own code although the window is open, and replaces ONLINE as the
  // remembered one. That is why the second ALL below is the repeat.
  EXPECT_EQ(code("SEARCH FRIENDS ALL"), kCmdSearchFriendsAll);
  EXPECT_EQ(code("SEARCH FRIENDS ALL"), kCmdSearchFriendsDefault);
  // The clock may move only once both threads wait on it; otherwise a thread could miss the step.
  ASSERT_TRUE(clock.Settle(2));
  // The extra 20 ms covers a timer thread that wakes its owner up to 16 ms after the expiry.
  clock.Advance(CVoipAPI::kFriendsSearchWindowMs + 20);
  // The window closes on another thread, hence the polling. A poll that comes too early gets the
  // default code and does not extend the window, so polling cannot keep it open. The poll that
  // succeeds is itself a new search and opens the next window.
  ASSERT_TRUE(Platform::Eventually([&] { return code("SEARCH FRIENDS ALL") == kCmdSearchFriendsAll; }));
  // These three fall inside that new window, but each filter differs from the one before it, so
  // none counts as a repeat.
  EXPECT_EQ(code("SEARCH FRIENDS"), kCmdSearchFriends);
  EXPECT_EQ(code("SEARCH FRIENDS PSTN"), kCmdSearchFriendsPstn);
  EXPECT_EQ(code("SEARCH FRIENDS OFFLINE"), kCmdSearchFriendsOffline);
  api.Stop();
}

// What the grammar does not recognise, and what cannot be a command at
// all, is answered with the grammar's error and the request's message id.
TEST(VoipApiParse, UnrecognisedTextsGetTheGrammarsErrors) {
  Platform::CTestTempFolder folder;
  Testing::CRecordingHost host;
  CVoipAPI api;
  host.SetInterface(&api);
  ASSERT_TRUE(api.Start(false, &host, folder / "t.VoipAPI"));
  Testing::CTestProgram program;
  ASSERT_TRUE(program.Connect(api.GetSocketPath()));
  const struct {
    // Labels a failure in place of the text, which may hold control bytes or be very long.
    const char* name;
    // A string rather than a pointer, because the last row is built at run time: five bytes of
    // "NAME " plus kMaxCommandBytes more, so five over the limit.
    std::string text;
    const char* answer;
  } cases[] = {
      {"empty", "", "ERROR 2 Unknown command"},
      {"no command word", "DANCE", "ERROR 2 Unknown command"},
      {"a blank first", " PING", "ERROR 2 Unknown command"},
      {"search", "SEARCH GROUPS", "ERROR 3 Search: Unknown WHAT"},
      {"get", "GET WEATHER", "ERROR 7 GET: Unknown WHAT"},
      {"set", "SET VOLUME 3", "ERROR 8 SET: Unknown WHAT"},
      {"open", "OPEN GARDEN", "ERROR 69 Open: Invalid WHAT"},
      {"not UTF-8", "CALL Ren\xE9", "ERROR 2 Unknown command"},
      {"a line feed in an argument", "NAME a\nUSERSTATUS ONLINE", "ERROR 2 Unknown command"},
      {"a control character", "SET DIALTEXT 12\x1B[2J", "ERROR 2 Unknown command"},
      {"longer than a command may be", "NAME " + std::string(kMaxCommandBytes, 'x'), "ERROR 2 Unknown command"},
  };
  // Raised before use, so the rows get 101, 102 and so on. A late answer to an earlier row would
  // carry the wrong id and fail the comparison.
  uint32_t id = 100;
  for (const auto& c : cases) {
    ++id;
    const std::vector<Testing::SMessage> seen = program.Exchange(c.text, id);
    // Exchange returns what came before the answer to its own marker PING, so a size of 1 also
    // shows that no second message followed. It must stop the test here, since seen[0] is read
    // next.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0], (Testing::SMessage{id, c.answer})) << c.name;
  }
  // Nothing of these reached the host.
  EXPECT_TRUE(host.TakeLog().empty());
  // A NUL ends the command: what follows is not read.
  EXPECT_EQ(program.Texts(std::string("PING\0\xFF\n", 7)), (std::vector<std::string>{"PONG"}));
  // A message too short for its message id is answered with id 0.
  ASSERT_EQ(program.Socket().Send({}, "AB"), Platform::EPacketResult::kDone);
  // The two bytes sent above are fewer than the four of a message id. Their answer is still
  // unread, so Exchange picks it up first, and the PONG with id 5 shows that the connection
  // survived.
  EXPECT_EQ(program.Exchange("PING", 5), (std::vector<Testing::SMessage>{{0, "ERROR 2 Unknown command"}, {5, "PONG"}}));
}

}  // namespace
}  // namespace Zorv::Control
