// Every command against a recording host, through the interface's socket:
// what it answers, what it notifies, and what it asks of the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"
#include "update/control/VoipApi.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::Control {
namespace {

using Strings = std::vector<std::string>;
using Testing::CRecordingHost;

// With reachable false the dial string stays empty, and CALL then sends the plain name to the host
// as text instead of dialling a user. The full name differs from the user name, so an answer built
// from the wrong field would not match.
SVoipApiContact User(const std::string& name, int32_t status, bool reachable = true) {
  SVoipApiContact contact;
  contact.userName = name;
  contact.kind = SVoipApiContact::kKindUser;
  contact.presenceStatus = status;
  contact.reachableUser = reachable;
  contact.dialString = reachable ? name : "";
  contact.fullName = name + " (full)";
  return contact;
}

// One number fills the first number, the first slot of the numbers list and the dial string, so
// the contact can be found and dialled by it. The default status 0 is the unknown presence, worded
// ZEZOROV under protocol 6 and UNKNOWN under protocol 5.
SVoipApiContact Phone(const std::string& name, const std::string& number, int32_t status = 0) {
  SVoipApiContact contact;
  contact.userName = name;
  contact.kind = SVoipApiContact::kKindPhone;
  contact.presenceStatus = status;
  contact.firstPhoneNumber = number;
  contact.numbers[0] = number;
  contact.dialString = number;
  contact.fullName = name;
  return contact;
}

// A started interface on a stepped clock (no timer fires unless a test
// moves it), a recording host and one program that has attached.
class VoipApiCommands : public ::testing::Test {
 protected:
  // The order matters: the host knows the interface before Start hands the host over, and the
  // socket path is used only once Start has succeeded. The attach answer repeats the id of the
  // Discover, 1, while the broadcast that follows carries id 0.
  void SetUp() override {
    host_.SetInterface(&api_);
    ASSERT_TRUE(api_.Start(false, &host_, folder_ / "t.VoipAPI"));
    ASSERT_TRUE(program_.Connect(api_.GetSocketPath()));
    program_.Send(1, "VoipAPIDiscover");
    ASSERT_EQ(program_.Next(), (Testing::SMessage{1, "VoipAPIAttach 0"}));
    // The status broadcast that the first Discover schedules, out of the way.
    // (A timer thread wakes its owner up to 16 ms after the expiry.)
    Advance(CVoipAPI::kStatusBroadcastMs + 20);
    // Reading this line here keeps it out of the first answer a test compares, since Ask also
    // returns lines that were already waiting.
    ASSERT_EQ(program_.Next(), (Testing::SMessage{0, "USERSTATUS OFFLINE"}));
  }
  // Stopping here ends the interface's work while the program, host, folder and clock still exist,
  // because the members are destroyed only after TearDown.
  void TearDown() override { api_.Stop(); }

  // Returns the lines read during the exchange, in order, not just the answer. Notifications sent
  // earlier come first, and a command that is not answered adds nothing.
  Strings Ask(const std::string& command) { return program_.Texts(command); }
  // A command and the host's record of it.
  void Expect(const std::string& command, const Strings& answers, const Strings& asked) {
    // Only the host's log is emptied beforehand. Lines still waiting on the socket count among the
    // answers, so a test that triggers notifications must list them. Both comparisons are exact in
    // order and blanks, and the log is read after the exchange so that it holds what this command
    // asked of the host.
    host_.TakeLog();
    EXPECT_EQ(Ask(command), answers) << command;
    EXPECT_EQ(host_.TakeLog(), asked) << command;
  }
  // Moves the clock once the threads wait, and returns once they have done
  // what the new time asks of them.
  void Advance(uint64_t ms) {
    // Settling before the step keeps a thread that is still busy from seeing the time jump halfway
    // through its work. Settling after it lets a test check the effects straight away. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(clock_.Settle(2));
    clock_.Advance(ms);
    ASSERT_TRUE(clock_.Settle(2));
  }

  // The declaration order carries lifetimes: the interface keeps the clock's address, so the clock
  // is built first and destroyed last. The host and the folder with the socket likewise outlive
  // the interface.
  Ng::Testing::CSteppedClock clock_{1'000'000};
  Platform::CTestTempFolder folder_;
  CRecordingHost host_;
  CVoipAPI api_{&clock_};
  Testing::CTestProgram program_;
};

// ---- Calls ----

TEST_F(VoipApiCommands, CallDialsAUserByNameAPhoneContactByNumberAndLeavesTheRestToTheDialling) {
  // Three ways to resolve a name: anna is reachable and dialled as a user, pete has a number, and
  // olga is known but has no dial string. In the log, "contacts 1" is a fetch of the whole list,
  // "contacts 0" one of the own contact, and "contacts 2" with a name a lookup of one contact.
  host_.Change([](CRecordingHost& h) {
    h.contacts = {User("anna", 3), Phone("pete", "+31612345678"), User("olga", 2, false)};
  });
  // The first CALL finds the cache empty and fetches the contacts once.
  Expect("CALL anna", {"CALL 5 STATUS ROUTING"}, {"contacts 1", "dial user anna [anna 1]"});
  // A contact that is no reachable user of the service: fetched again, then its number.
  Expect("CALL pete", {"CALL 5 STATUS ROUTING"}, {"contacts 1", "dial text +31612345678 [ 0]"});
  // Olga is in the list but cannot be reached, so her name goes out as text with empty brackets,
  // just like the number on the next call that belongs to no contact.
  Expect("CALL olga", {"CALL 5 STATUS ROUTING"}, {"contacts 1", "dial text olga [ 0]"});
  Expect("CALL 0201234567", {"CALL 5 STATUS ROUTING"}, {"contacts 1", "dial text 0201234567 [ 0]"});
  host_.Change([](CRecordingHost& h) { h.dialAccepted = false; });
  // A refused dialling is answered with call id 0. No fetch is logged because anna is found in the
  // cache that the earlier calls filled.
  Expect("CALL anna", {"CALL 0 STATUS FAILED"}, {"dial user anna [anna 1]"});
  // A direct call that fails is answered with the word CALL, although one that succeeds is
  // answered with DIRECTCALL.
  Expect("DIRECTCALL 0612", {"CALL 0 STATUS FAILED"}, {"contacts 1", "direct text 0612 [ 0]"});
}

TEST_F(VoipApiCommands, CallAppliesTheDevicesSetForCallsFirst) {
  // One blank separates the word from the name; further leading blanks belong to the name, and
  // trailing ones are cut. So two blanks before Headset leave one in the name, and the log shows
  // two after the 7: its own separator and the one kept.
  Expect("SET AUDIO_IN  Headset  Mic  ", {"AUDIO_IN  Headset  Mic"}, {"device 7  Headset  Mic"});
  Expect("SET AUDIO_OUT Headset", {"AUDIO_OUT Headset"}, {"device 5 Headset"});
  // Both stored devices are sent to the host again, input before output, ahead of the contact
  // lookup and the dialling.
  Expect("CALL 123", {"CALL 5 STATUS ROUTING"},
         {"device 7  Headset  Mic", "device 5 Headset", "contacts 1", "dial text 123 [ 0]"});
  // A direct call does not.
  Expect("DIRECTCALL 123", {"DIRECTCALL 5 STATUS ROUTING"}, {"contacts 1", "direct text 123 [ 0]"});
}

TEST_F(VoipApiCommands, DirectCallWithoutTargetDialsTheStoredOne) {
  // The target goes to the host as an action and is also kept by the interface, which the bare
  // DIRECTCALL below shows by dialling it. The answer writes DIRECTCALL TO with a blank where the
  // command has an underscore.
  Expect("SET DIRECTCALL_TO 0612345678", {"SET DIRECTCALL TO 0612345678"}, {"action 31 0612345678"});
  Expect("SET DIRECTCALL_FROM 0201234567", {"SET DIRECTCALL FROM 0201234567"}, {"action 32 0201234567"});
  Expect("DIRECTCALL", {"DIRECTCALL 5 STATUS ROUTING"}, {"contacts 1", "direct text 0612345678 [ 0]"});
  host_.Change([](CRecordingHost& h) {
    // A refused action turns into an error line whose number belongs to the command: 124 for the
    // target, 125 for the origin.
    h.actions[31] = {EVoipApiAction::kRefused, ""};
    h.actions[32] = {EVoipApiAction::kRefused, ""};
  });
  Expect("SET DIRECTCALL_TO 1", {"ERROR 124 Internal error"}, {"action 31 1"});
  Expect("SET DIRECTCALL_FROM 2", {"ERROR 125 Internal error"}, {"action 32 2"});
}

TEST_F(VoipApiCommands, CallRequestsAreNeverAnsweredTheirResultsAreNotifiedToAll) {
  // The host plays the window's part: the interface passes it a call id and a request number, and
  // the lines seen below come from what the host reports back. Id 9 is left out of the map to show
  // the empty word.
  host_.Change([](CRecordingHost& h) {
    h.calls[3] = {"Anna Berg", "OUTGOING_PSTN", "RINGING"};
    h.calls[5] = {"pete", "INCOMING_P2P", "INPROGRESS"};
  });
  Expect("GET CALL 3 STATUS", {"CALL 3 STATUS RINGING"}, {"request 3 9"});
  // An id the window does not know: the word is empty, the line ends in a blank.
  Expect("GET CALL 9 STATUS", {"CALL 9 STATUS "}, {"request 9 9"});
  // A handle has its blanks replaced by an ampersand so that it stays one word on the line. The
  // display name, asked with its own request number, keeps its blanks.
  Expect("GET CALL 3 PARTNER_HANDLE", {"CALL 3 PARTNER_HANDLE Anna&Berg"}, {"request 3 4"});
  Expect("GET CALL 3 PARTNER_DISPNAME", {"CALL 3 PARTNER_DISPNAME Anna Berg"}, {"request 3 5"});
  // DIRECTCALL is accepted as the object here, but the notification still says CALL.
  Expect("GET DIRECTCALL 5 TYPE", {"CALL 5 TYPE INCOMING_P2P"}, {"request 5 6"});
  // A property without a request number is dropped before it reaches the host, so both the answers
  // and the log stay empty.
  Expect("GET CALL 3 DURATION", {}, {});
  Expect("SET CALL 3 STATUS ONHOLD", {}, {"request 3 1"});
  // An id that is not a number is read as 0 and the request is still made.
  Expect("SET CALL x STATUS ONHOLD", {}, {"request 0 1"});
  Expect("SET CALL 3 SEEN", {}, {});
  Expect("SEARCH ACTIVECALLS", {"CALLS 3, 5"}, {"request 0 8"});
  host_.Change([](CRecordingHost& h) { h.calls.clear(); });
  Expect("SEARCH ACTIVECALLS", {"CALLS NO ACTIVECALLS"}, {"request 0 8"});
  // Every notification carries message id 0.
  for (const Testing::SMessage& message : program_.Exchange("GET CALL 3 STATUS", 77)) EXPECT_EQ(message.id, 0u);
}

TEST_F(VoipApiCommands, AnsweringIsActedOnOnceASecondAndEndingRestoresTheDevices) {
  // The first accept goes to the host as request 2. The clock does not move between the next
  // commands, so they fall inside the gap and are swallowed without an answer, the YES button
  // included.
  Expect("SET CALL 3 STATUS INPROGRESS", {}, {"request 3 2"});
  Expect("SET CALL 3 STATUS INPROGRESS", {}, {});
  // YES shares the same second.
  Expect("BTN_PRESSED YES", {}, {});
  Advance(CVoipAPI::kAcceptGapMs);
  // The clock moved by exactly the gap, so a full gap is enough for the next accept to pass.
  Expect("SET CALL 3 STATUS INPROGRESS", {}, {"request 3 2"});
  api_.NotifyAudioDevices("Mic", "Speakers", false);
  api_.NotifyAudioDevices("SpMic", "SpOut", true);
  // The four lines are the notifications queued by the two calls above; FINISHED itself is not
  // answered. Only the plain devices are restored, not the speakerphone ones, and that happens
  // before the request that ends the call.
  Expect("SET CALL 3 STATUS FINISHED", {"AUDIO_IN Mic", "AUDIO_OUT Speakers", "AUDIO_IN_SP SpMic", "AUDIO_OUT_SP SpOut"},
         {"device 7 Mic", "device 5 Speakers", "request 3 3"});
}

TEST_F(VoipApiCommands, DtmfGoesToTheHostWithTheCallId) {
  // The host gets digits and call id in one text, joined by two percent signs: digits 123 for call
  // 7 become 123%%7. Without an id the part after the signs is empty, and the answer shows the gap
  // as two blanks.
  Expect("SET CALL 7 DTMF 123", {"SET CALL 7 DTMF 123"}, {"action 27 123%%7"});
  Expect("SET CALL DTMF 45", {"SET CALL  DTMF 45"}, {"action 27 45%%"});
  // A refusal becomes an error that names the call id, while an absent action, as below, leaves
  // the command unanswered.
  host_.Change([](CRecordingHost& h) { h.actions[27] = {EVoipApiAction::kRefused, ""}; });
  Expect("SET CALL 8 DTMF 1", {"ERROR 9 No call found for callid 8"}, {"action 27 1%%8"});
  host_.Change([](CRecordingHost& h) { h.actions[27] = {EVoipApiAction::kAbsent, ""}; });
  Expect("SET CALL 8 DTMF 1", {}, {"action 27 1%%8"});
}

// ---- User, status and client commands ----

TEST_F(VoipApiCommands, LinkAndProtocolCommands) {
  Expect("PING", {"PONG"}, {});
  Expect("VERSION", {"VERSION 1.5"}, {});
  Expect("NAME Dialler 2.0", {"NAME Dialler 2.0"}, {});
  // Versions above 6 are answered with 6. The answer and the version in force are separate things:
  // after PROTOCOL 3, asking for 99999 is still answered with 6, yet the interface stays at 3.
  Expect("PROTOCOL 9", {"PROTOCOL 6"}, {});
  Expect("PROTOCOL 99999", {"PROTOCOL 6"}, {});
  Expect("PROTOCOL 3", {"PROTOCOL 3"}, {});
  EXPECT_EQ(api_.GetProtocolVersion(), 3);
  Expect("PROTOCOL 99999", {"PROTOCOL 6"}, {});
  EXPECT_EQ(api_.GetProtocolVersion(), 3);
  // From now on the speakerphone devices go under the plain words.
  api_.NotifyAudioDevices("SpMic", "SpOut", true);
  EXPECT_EQ(Ask("PING"), (Strings{"AUDIO_IN SpMic", "AUDIO_OUT SpOut", "PONG"}));
  // Text that is not a number reads as version 0.
  Expect("PROTOCOL abc", {"PROTOCOL 0"}, {});
}

TEST_F(VoipApiCommands, OwnStatusAndHandle) {
  // Without an own contact both status questions fall back to OFFLINE, and the handle question
  // gets no answer because there is no name to give.
  Expect("GET CONNSTATUS", {"CONNSTATUS OFFLINE"}, {"contacts 0"});
  Expect("GET USERSTATUS", {"USERSTATUS OFFLINE"}, {"contacts 0"});
  Expect("GET CURRENTUSERHANDLE", {}, {"contacts 0"});
  // Status 8 shares the word of 3, and a value outside the known ones, such as 42, reads as
  // OFFLINE rather than UNKNOWN. These words differ from those for other contacts: 5 is NA here
  // but NOT AVAILABLE there.
  const struct {
    int32_t status;
    const char* word;
  } cases[] = {{0, "UNKNOWN"}, {1, "UNSPECIFIED"}, {2, "OFFLINE"}, {3, "ONLINE"}, {4, "AWAY"},
               {5, "NA"}, {6, "BUSY"}, {7, "APPEAROFFLINE"}, {8, "ONLINE"}, {100, "WAITINGFORAPPROVAL"},
               {101, "SHOULDBEAPPROVED"}, {42, "OFFLINE"}};
  for (const auto& c : cases) {
    // The own contact is fetched again for each question, so a change made here shows in the very
    // next answer without any time passing.
    host_.Change([&](CRecordingHost& h) { h.own = User("anna berg", c.status); });
    EXPECT_EQ(Ask("GET CONNSTATUS"), (Strings{std::string("CONNSTATUS ") + c.word}));
    EXPECT_EQ(Ask("GET USERSTATUS"), (Strings{std::string("USERSTATUS ") + c.word}));
  }
  Expect("GET CURRENTUSERHANDLE", {"CURRENTUSERHANDLE anna&berg"}, {"contacts 0"});
}

TEST_F(VoipApiCommands, UserPropertiesOfAFoundAndAnUnknownContact) {
  SVoipApiContact anna = User("anna berg", 4);
  anna.fullName = "Anna Berg";
  // Month and day are padded to two digits, giving 19800315. A contact that is not found gets
  // 19000101 instead.
  anna.birthYear = 1980, anna.birthMonth = 3, anna.birthDay = 15;
  anna.gender = 2;
  anna.languageName = "Dutch";
  anna.countryName = "Netherlands";
  anna.province = "Noord-Holland";
  anna.city = "Amsterdam";
  anna.homePage = "https://anna.example";
  // The first three slots are read as home, office and mobile, in that order.
  anna.numbers = {"+3120111", "+3120222", "+31633333", "", ""};
  SVoipApiContact pete = Phone("pete", "+31612345678");
  host_.Change([&](CRecordingHost& h) { h.contacts = {anna, pete}; });
  // Blanks at the end matter. A found contact with an empty value keeps the blank after the
  // property, as pete's mobile number does. An unknown contact, or a property with no data behind
  // it such as ABOUT, ends at the property word. Ampersands in the handle are turned back into
  // blanks for the lookup, and the answer repeats the handle as it was asked.
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"GET USER anna&berg HANDLE", "USER anna&berg HANDLE anna&berg"},
      {"GET USER anna&berg FULLNAME", "USER anna&berg FULLNAME Anna Berg"},
      {"GET USER anna&berg DISPLAYNAME", "USER anna&berg DISPLAYNAME Anna Berg"},
      {"GET USER anna&berg BIRTHDAY", "USER anna&berg BIRTHDAY 19800315"},
      {"GET USER anna&berg SEX", "USER anna&berg SEX FEMALE"},
      {"GET USER anna&berg LANGUAGE", "USER anna&berg LANGUAGE Dutch"},
      {"GET USER anna&berg COUNTRY", "USER anna&berg COUNTRY Netherlands"},
      {"GET USER anna&berg PROVINCE", "USER anna&berg PROVINCE Noord-Holland"},
      {"GET USER anna&berg CITY", "USER anna&berg CITY Amsterdam"},
      {"GET USER anna&berg HOMEPAGE", "USER anna&berg HOMEPAGE https://anna.example"},
      {"GET USER anna&berg PHONE_HOME", "USER anna&berg PHONE_HOME +3120111"},
      {"GET USER anna&berg PHONE_OFFICE", "USER anna&berg PHONE_OFFICE +3120222"},
      {"GET USER anna&berg PHONE_MOBILE", "USER anna&berg PHONE_MOBILE +31633333"},
      {"GET USER pete PHONE_MOBILE", "USER pete PHONE_MOBILE "},
      {"GET USER anna&berg ABOUT", "USER anna&berg ABOUT"},
      {"GET USER anna&berg HASCALLEQUIPMENT", "USER anna&berg HASCALLEQUIPMENT TRUE"},
      {"GET USER anna&berg ISAUTHORIZED", "USER anna&berg ISAUTHORIZED TRUE"},
      {"GET USER anna&berg ISBLOCKED", "USER anna&berg ISBLOCKED FALSE"},
      {"GET USER anna&berg BUDDYSTATUS", "USER anna&berg BUDDYSTATUS 3"},
      {"GET USER anna&berg ONLINESTATUS", "USER anna&berg ONLINESTATUS AWAY"},
      {"GET USER anna&berg LASTONLINETIMESTAMP", "USER anna&berg LASTONLINETIMESTAMP"},
      {"GET USER anna&berg TOPIC", "USER anna&berg TOPIC"},
      // A phone contact by its first number, unknown presence.
      {"GET USER +31612345678 ONLINESTATUS", "USER +31612345678 ONLINESTATUS ZEZOROV"},
      {"GET USER pete BUDDYSTATUS", "USER pete BUDDYSTATUS 0"},
      // Nobody of that name.
      {"GET USER nobody FULLNAME", "USER nobody FULLNAME nobody"},
      {"GET USER nobody BIRTHDAY", "USER nobody BIRTHDAY 19000101"},
      {"GET USER nobody SEX", "USER nobody SEX UNKNOWN"},
      {"GET USER nobody LANGUAGE", "USER nobody LANGUAGE"},
      {"GET USER nobody COUNTRY", "USER nobody COUNTRY"},
      {"GET USER nobody HASCALLEQUIPMENT", "USER nobody HASCALLEQUIPMENT"},
      {"GET USER nobody BUDDYSTATUS", "USER nobody BUDDYSTATUS 0"},
      {"GET USER nobody ONLINESTATUS", "USER nobody ONLINESTATUS UNKNOWN"},
      {"GET USER nobody ISBLOCKED", "USER nobody ISBLOCKED FALSE"},
      {"GET USER nobody", "USER  UNKNOWN"},
  };
  // A friend search fills the contact cache.
  EXPECT_EQ(Ask("SEARCH FRIENDS ALL"), (Strings{"USERS anna&berg, +31612345678"}));
  for (const auto& c : cases) EXPECT_EQ(Ask(c.command), (Strings{c.answer})) << c.command;
  // Unknown contacts are asked for one by one; known ones come from the cache.
  host_.TakeLog();
  Ask("GET USER nobody CITY");
  Ask("GET USER pete CITY");
  // Only nobody leaves a record: pete came in with the friend search and is answered without the
  // host.
  EXPECT_EQ(host_.TakeLog(), (Strings{"contacts 2 nobody"}));
  // Protocol 5: a phone contact's unknown presence is plain UNKNOWN.
  Ask("PROTOCOL 5");
  EXPECT_EQ(Ask("GET USER pete ONLINESTATUS"), (Strings{"USER pete ONLINESTATUS UNKNOWN"}));
}

TEST_F(VoipApiCommands, BuddyAndOnlineStatusWords) {
  // The buddy number follows from the same status: 0 for 0 and 1, 2 for the two approval states,
  // and 3 for the rest, the unlisted 55 included.
  const struct {
    int32_t status;
    const char* online;
    const char* buddy;
  } cases[] = {{0, "UNKNOWN", "0"}, {1, "UNKNOWN", "0"}, {2, "OFFLINE", "3"}, {3, "ONLINE", "3"},
               {4, "AWAY", "3"}, {5, "NOT AVAILABLE", "3"}, {6, "BUSY", "3"}, {7, "OFFLINE", "3"},
               {8, "ONLINE", "3"}, {100, "WAITING FOR APPROVAL", "2"}, {101, "SHOULD BE APPROVED", "2"},
               {55, "OFFLINE", "3"}};
  for (const auto& c : cases) {
    // The name carries the status, so no pass can be answered with a contact looked up in an
    // earlier one.
    host_.Change([&](CRecordingHost& h) { h.contacts = {User("u" + std::to_string(c.status), c.status)}; });
    const std::string user = "u" + std::to_string(c.status);
    // Fetched one by one: the cache holds nothing of these.
    EXPECT_EQ(Ask("GET USER " + user + " ONLINESTATUS"), (Strings{"USER " + user + " ONLINESTATUS " + c.online}));
    EXPECT_EQ(Ask("GET USER " + user + " BUDDYSTATUS"), (Strings{"USER " + user + " BUDDYSTATUS " + c.buddy}));
  }
}

TEST_F(VoipApiCommands, ADoublyEncodedHandleFindsItsContact) {
  host_.Change([](CRecordingHost& h) { h.contacts = {User("ren\xC3\xA9", 3)}; });
  // The two bytes of the accented letter, C3 A9, were each taken for a character and encoded
  // again: C3 became C3 83 and A9 became C2 A9. The repair undoes one such round.
  const std::string twice = "ren\xC3\x83\xC2\xA9";
  // GET repairs its whole argument, so the handle is echoed as repaired.
  EXPECT_EQ(Ask("GET USER " + twice + " CITY"), (Strings{"USER ren\xC3\xA9 CITY "}));
  // A handle that is encoded once must pass through the repair unchanged, or correct names would
  // no longer be found.
  EXPECT_EQ(Ask("GET USER ren\xC3\xA9 SEX"), (Strings{"USER ren\xC3\xA9 SEX UNKNOWN"}));
}

TEST_F(VoipApiCommands, AudioDevices) {
  // The host knows the four devices by number: 1 and 3 for the speakerphone's output and input, 5
  // and 7 for the plain ones. The GET commands further down answer from the stored names without
  // asking it.
  Expect("SET AUDIO_OUT_SP Desk  ", {"AUDIO_OUT_SP Desk"}, {"device 1 Desk"});
  Expect("SET AUDIO_IN_SP Desk Mic", {"AUDIO_IN_SP Desk Mic"}, {"device 3 Desk Mic"});
  Expect("SET AUDIO_OUT Speakers", {"AUDIO_OUT Speakers"}, {"device 5 Speakers"});
  Expect("SET AUDIO_IN Microphone", {"AUDIO_IN Microphone"}, {"device 7 Microphone"});
  Expect("GET AUDIO_OUT_SP", {"AUDIO_OUT_SP Desk"}, {});
  Expect("GET AUDIO_IN_SP", {"AUDIO_IN_SP Desk Mic"}, {});
  Expect("GET AUDIO_OUT", {"AUDIO_OUT Speakers"}, {});
  Expect("GET AUDIO_IN", {"AUDIO_IN Microphone"}, {});
  // Queries that have no answer.
  for (const char* command : {"GET MUTE", "GET PRIVILEDGE", "GET PROFILE", "GET MESSAGE 1 BODY", "GET CHAT 1 TOPIC",
                              "GET CHATMESSAGE 1 BODY"}) {
    Expect(command, {}, {});
  }
}

// Every user-interface command: its action, its answer when the host acts,
// its error when it refuses, and silence when nothing can act (no window).
TEST_F(VoipApiCommands, UserInterfaceCommands) {
  // The answer is built from the host's out text where there is one, not from what was sent: SET
  // DIALTEXT is answered with an empty text here because the host returns none. A digit button
  // uses only its first character, so 7x sends 7. The YES buttons are missing because their
  // once-a-second limit would swallow the repeats below.
  const struct {
    const char* command;
    uint32_t action;
    const char* text;  // given to the host
    const char* out;   // the host's out text
    const char* answer;
    const char* error;
  } cases[] = {
      {"FOCUS", 0, "", "", "FOCUS", "ERROR 101 Internal error"},
      {"MINIMIZE", 1, "", "", "MINIMIZE", "ERROR 102 Internal error"},
      {"OPEN START", 2, "", "", "OPEN START", "ERROR 100 Internal error"},
      {"OPEN CONTACTS", 3, "", "", "OPEN CONTACTS", "ERROR 98 Internal error"},
      {"OPEN DIALPAD", 4, "", "", "OPEN DIALPAD", "ERROR 99 Internal error"},
      {"OPEN DIRECTCALL", 5, "", "", "OPEN DIRECTCALL", "ERROR 114 Internal error"},
      {"OPEN SMS", 6, "", "", "OPEN SMS", "ERROR 130 Internal error"},
      {"OPEN CALLHISTORY", 7, "", "", "OPEN CALLHISTORY", "ERROR 97 Internal error"},
      {"OPEN ACTIVE", 8, "", "", "OPEN ACTIVE", "ERROR 96 Internal error"},
      {"BTN_PRESSED 7x", 9, "7", "", "BTN_PRESSED 7", "ERROR 90 Internal error"},
      {"BTN_PRESSED UP", 10, "", "", "BTN_PRESSED UP", "ERROR 91 Internal error"},
      {"BTN_PRESSED DOWN", 11, "", "", "BTN_PRESSED DOWN", "ERROR 92 Internal error"},
      {"BTN_PRESSED LEFT", 12, "", "", "BTN_PRESSED LEFT", "ERROR 120 Internal error"},
      {"BTN_PRESSED RIGHT", 13, "", "", "BTN_PRESSED RIGHT", "ERROR 121 Internal error"},
      {"BTN_PRESSED NO", 15, "", "", "BTN_PRESSED NO", "ERROR 106 Internal error"},
      {"BTN_RELEASED *", 16, "*", "", "BTN_RELEASED *", "ERROR 93 Internal error"},
      {"BTN_RELEASED UP", 17, "", "", "BTN_RELEASED UP", "ERROR 94 Internal error"},
      {"BTN_RELEASED DOWN", 18, "", "", "BTN_RELEASED DOWN", "ERROR 95 Internal error"},
      {"BTN_RELEASED LEFT", 19, "", "", "BTN_RELEASED LEFT", "ERROR 122 Internal error"},
      {"BTN_RELEASED RIGHT", 20, "", "", "BTN_RELEASED RIGHT", "ERROR 123 Internal error"},
      {"BTN_RELEASED NO", 22, "", "", "BTN_RELEASED NO", "ERROR 108 Internal error"},
      {"BTN_PRESSED DELETE", 23, "", "", "DELETE", "ERROR 103 Internal error"},
      {"BTN_RELEASED DELETE ALL", 24, "", "", "DELETE ALL", "ERROR 104 Internal error"},
      {"SET DIALTEXT 0201234567", 25, "0201234567", "", "DIALTEXT ", "ERROR 109 Internal error"},
      {"GET DIALTEXT", 26, "", "0207654321", "DIALTEXT 0207654321", "ERROR 110 Internal error"},
      {"GET ACTIVETAB", 28, "", "1054", "GET ACTIVETAB SMS", "ERROR 111 Internal error"},
      {"SET USERSTATUS notavailable", 30, "notavailable", "NA", "USERSTATUS NA", "ERROR 113 Internal error"},
      {"SET SMS_MESSAGE Hello", 33, "Hello", "Hello", "SMS_MESSAGE Hello", "ERROR 126 Internal error"},
      {"GET SMS_ORIGINATOR", 34, "", "+31611111111, +31622222222", "SMS ORIGINATOR +31611111111, +31622222222",
       "ERROR 127 Internal error"},
      {"SET SMS_ORIGINATOR 0031611111111", 35, "0031611111111", "+31611111111", "SMS ORIGINATOR +31611111111",
       "ERROR 128 Internal error"},
      {"SEND SMS_MESSAGE +31612345678", 36, "+31612345678", "", "SEND SMS_MESSAGE +31612345678",
       "ERROR 129 Internal error"},
  };
  for (const auto& c : cases) {
    const std::string asked = "action " + std::to_string(c.action) + " " + c.text;
    // Each command runs three times against a host that acts, refuses and is absent. The log must
    // show the same action each time, which proves that the silence in the last run comes from the
    // host's result and not from a dropped command.
    host_.Change([&](CRecordingHost& h) { h.actions[c.action] = {EVoipApiAction::kDone, c.out}; });
    Expect(c.command, {c.answer}, {asked});
    host_.Change([&](CRecordingHost& h) { h.actions[c.action] = {EVoipApiAction::kRefused, ""}; });
    Expect(c.command, {c.error}, {asked});
    host_.Change([&](CRecordingHost& h) { h.actions[c.action] = {EVoipApiAction::kAbsent, ""}; });
    Expect(c.command, {}, {asked});
  }
  // The tab words.
  const struct {
    // The host returns the tab's id as decimal text, and the interface translates it. An id
    // outside the known tabs gives UNKNOWN.
    const char* id;
    const char* word;
  } tabs[] = {{"1050", "START"}, {"1051", "CONTACTS"}, {"1052", "DIALPAD"}, {"1053", "DIRECTCALL"},
              {"1055", "CALLHISTORY"}, {"1056", "ACTIVE"}, {"7", "UNKNOWN"}};
  for (const auto& tab : tabs) {
    host_.Change([&](CRecordingHost& h) { h.actions[28] = {EVoipApiAction::kDone, tab.id}; });
    EXPECT_EQ(Ask("GET ACTIVETAB"), (Strings{std::string("GET ACTIVETAB ") + tab.word}));
  }
}

TEST_F(VoipApiCommands, YesActsOnceASecond) {
  Expect("BTN_PRESSED YES", {"BTN_PRESSED YES"}, {"action 14 "});
  // Pressing YES, releasing it and lifting the hook share one time limit, so whichever comes first
  // silences the others until the gap has passed.
  Expect("HOOK OFF", {}, {});
  Expect("BTN_RELEASED YES", {}, {});
  Advance(CVoipAPI::kAcceptGapMs);
  Expect("BTN_RELEASED YES", {"BTN_RELEASED YES"}, {"action 21 "});
  Advance(CVoipAPI::kAcceptGapMs);
  host_.Change([](CRecordingHost& h) { h.actions[14] = {EVoipApiAction::kRefused, ""}; });
  // HOOK OFF takes the path of a pressed YES: the same action 14 and that button's error number.
  Expect("HOOK OFF", {"ERROR 105 Internal error"}, {"action 14 "});
  // Pressed and released both act: a digit sent both ways goes in twice.
  Expect("BTN_PRESSED 4", {"BTN_PRESSED 4"}, {"action 9 4"});
  Expect("BTN_RELEASED 4", {"BTN_RELEASED 4"}, {"action 16 4"});
}

TEST_F(VoipApiCommands, AnSmsTextIsCutAt160Characters) {
  std::string text;
  // The literal is split because the letter a is also a hex digit and would be read as part of the
  // escape before it. Each pair is two characters in three bytes, so 160 characters are 80 pairs,
  // or 240 bytes: the cut counts characters and does not split one.
  for (int i = 0; i < 100; ++i) text += "\xC3\xA9" "a";  // 200 characters, 300 bytes
  host_.Change([](CRecordingHost& h) { h.actions[33] = {EVoipApiAction::kDone, "stored"}; });
  Expect("SET SMS_MESSAGE " + text, {"SMS_MESSAGE stored"}, {"action 33 " + text.substr(0, 240)});
}

// ---- Searches, history and SMS ----

TEST_F(VoipApiCommands, FriendSearchesListTheContactsOfTheirFilter) {
  host_.Change([](CRecordingHost& h) {
    // Without a filter only 3 and 4 are listed, while ONLINE adds busy, not available and 8.
    // OFFLINE takes status 2 alone, so the unspecified contact appears only under ALL. A phone
    // contact is listed by its number, with ampersands for the blanks.
    h.contacts = {User("a online", 3), User("b away", 4), User("c busy", 6), User("d na", 5), User("e offline", 2),
                  User("f sip", 8), Phone("g phone", "+31 20 555"), User("h unspecified", 1)};
  });
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"SEARCH FRIENDS", "USERS a&online, b&away"},
      {"SEARCH FRIENDS ALL", "USERS a&online, b&away, c&busy, d&na, e&offline, f&sip, +31&20&555, h&unspecified"},
      {"SEARCH FRIENDS ONLINE", "USERS a&online, b&away, c&busy, d&na, f&sip"},
      {"SEARCH FRIENDS OFFLINE", "USERS e&offline"},
      {"SEARCH FRIENDS PSTN", "USERS +31&20&555"},
  };
  for (const auto& c : cases) {
    // Each filter has a window of its own: although the search before it has just fetched the
    // contacts, the first use of another filter fetches them again.
    Expect(c.command, {c.answer}, {"contacts 1"});
    // Again inside its window: the stored answer, the host not asked.
    Expect(c.command, {c.answer}, {});
  }
}

TEST_F(VoipApiCommands, AFriendSearchWithoutMatchesAndOneThatCannotFetch) {
  host_.Change([](CRecordingHost& h) { h.contacts = {User("a", 2)}; });
  // A fetch that works but matches nobody is answered with an empty list, and that answer is
  // stored like any other.
  Expect("SEARCH FRIENDS", {"USERS "}, {"contacts 1"});
  Expect("SEARCH FRIENDS", {"USERS "}, {});
  host_.Change([](CRecordingHost& h) { h.contacts.clear(); });
  // An empty contact list counts as a failed fetch and gets no answer, but it still starts the
  // window of ALL. The repeat below is therefore answered from the store, which the filters share,
  // with the line left by the plain search.
  Expect("SEARCH FRIENDS ALL", {}, {"contacts 1"});
  // The stored answer is still the last one that was made.
  Expect("SEARCH FRIENDS ALL", {"USERS "}, {});
}

TEST_F(VoipApiCommands, SearchesWithoutData) {
  // These searches are answered with a fixed line for their kind; the host is not asked and any
  // search text is ignored.
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"SEARCH USERS anna", "USERS NO USERS"},
      {"SEARCH CALLS anna", "CALLS NO CALLS"},
      {"SEARCH MISSEDCALLS", "CALLS NO MISSED CALLS"},
      {"SEARCH MESSAGES x", "MESSAGES NO MESSAGES"},
      {"SEARCH MISSEDMESSAGES", "MESSAGES NO MISSED MESSAGES"},
      {"SEARCH CHATS", "CHATS NO CHATS"},
      {"SEARCH ACTIVECHATS", "CHATS NO ACTIVE CHATS"},
      {"SEARCH MISSEDCHATS", "CHATS NO MISSED CHATS"},
      {"SEARCH RECENTCHATS", "CHATS NO RECENT CHATS"},
      {"SEARCH BOOKMARKEDCHATS", "CHATS NO BOOKMARKED CHATS"},
      {"SEARCH CHATMESSAGES x", "CHATMESSAGES NO CHATMESSAGES"},
      {"SEARCH MISSEDCHATMESSAGES", "CHATMESSAGES NO MISSED CHATMESSAGES"},
  };
  for (const auto& c : cases) Expect(c.command, {c.answer}, {});
}

TEST_F(VoipApiCommands, CallHistoryAndItsColumns) {
  // The answer is the index of the last row, not the number of rows: -1 for an empty history, 1
  // for two calls.
  Expect("GET CALL_HISTORY", {"CALL_HISTORY -1"}, {"history"});
  host_.Change([](CRecordingHost& h) {
    // The fields are other party, call type, duration, end cause and start time, matching the
    // column commands below.
    h.history = {{"Anna Berg", "PSTNOut", "00:03:12", "Normal end", "08:50:01"},
                 {"Callid 4", "P2PIn", "00:00:07", "Busy", "10-03-2009 18:02:11"}};
  });
  // A column asked before any GET CALL_HISTORY is built first.
  Expect("GET CALL_HISTORY_DURATION 0", {"GET CALL_HISTORY_DURATION 00:03:12"}, {"history"});
  // This command reads the history from the host each time, while the column commands after it use
  // the rows already built.
  Expect("GET CALL_HISTORY", {"CALL_HISTORY 1"}, {"history"});
  Expect("GET CALL_HISTORY_OTHERPARTY 1", {"GET CALL_HISTORY_OTHERPARTY Callid 4"}, {});
  Expect("GET CALL_HISTORY_CALLTYPE 0", {"GET CALL_HISTORY_CALLTYPE PSTNOut"}, {});
  Expect("GET CALL_HISTORY_ENDCAUSESTRING 1", {"GET CALL_HISTORY_ENDCAUSESTRING Busy"}, {});
  Expect("GET CALL_HISTORY_STARTTIME 1", {"GET CALL_HISTORY_STARTTIME 10-03-2009 18:02:11"}, {});
  // The index must be a whole number within the rows: trailing letters, an empty text, 2 with only
  // two rows, and a number too large for 32 bits are all turned down. The answer repeats the index
  // as typed.
  for (const char* index : {"5x", "1a", "", "2", "99999999999"}) {
    Expect(std::string("GET CALL_HISTORY_OTHERPARTY ") + index,
           {std::string("GET CALL_HISTORY_OTHERPARTY ") + index + " INVALID ID"}, {});
  }
  // A history that cannot be read: GET CALL_HISTORY empties the columns and is not answered.
  host_.Change([](CRecordingHost& h) { h.historyAvailable = false; });
  Expect("GET CALL_HISTORY", {}, {"history"});
  // With the columns emptied, a column question tries the host once more before it gives up on the
  // index, hence the record.
  Expect("GET CALL_HISTORY_DURATION 0", {"GET CALL_HISTORY_DURATION 0 INVALID ID"}, {"history"});
}

TEST_F(VoipApiCommands, OtherHistoriesOnlyEcho) {
  Expect("GET SMS_HISTORY", {"GET SMS_HISTORY"}, {});
  // The command is recognised in lower case too, and the echo keeps the case in which it was
  // typed.
  Expect("get click2call_history", {"get click2call_history"}, {});
  Expect("GET QUEUEDMESSAGES_HISTORY all", {"GET QUEUEDMESSAGES_HISTORY all"}, {});
}

// ---- Notifications ----

TEST_F(VoipApiCommands, NotificationsAndTheirLines) {
  // PING marks the end: notifications sent before it arrive ahead of its PONG, which is the last
  // line and is taken off. An empty result therefore means that nothing was notified, without
  // waiting for a timeout.
  const auto after = [&](auto notify) {
    notify();
    Strings seen = Ask("PING");
    seen.pop_back();
    return seen;
  };
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 5); }), (Strings{"CALL 4 STATUS FAILED"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 7); }), (Strings{"CALL 4 STATUS INPROGRESS"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 9); }), (Strings{"CALL 4 STATUS FINISHED"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 10); }), (Strings{"CALL 4 STATUS RINGING"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 12); }), (Strings{"CALL 4 STATUS RINGING"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 15); }), (Strings{"CALL 4 STATUS LOCALHOLD"}));
  EXPECT_EQ(after([&] { api_.NotifyCallStatus(4, 6); }), (Strings{}));
  // This call has its own numbering: 10 means REMOTEHOLD here but RINGING in NotifyCallStatus. The
  // text passed along does not appear in the line, and 7 yields no line at all.
  EXPECT_EQ(after([&] { api_.NotifyCallInfo(4, 10, "ignored"); }), (Strings{"CALL 4 STATUS REMOTEHOLD"}));
  EXPECT_EQ(after([&] { api_.NotifyCallInfo(4, 7, "x"); }), (Strings{}));
  // Seven statuses give six lines: 8 is not notified, although a question about the own status
  // words it as ONLINE.
  EXPECT_EQ(after([&] {
              for (int32_t status : {2, 3, 4, 5, 6, 7, 8}) api_.NotifyUserStatus(status);
            }),
            (Strings{"USERSTATUS OFFLINE", "USERSTATUS ONLINE", "USERSTATUS AWAY", "USERSTATUS NA", "USERSTATUS BUSY",
                     "USERSTATUS APPEAROFFLINE"}));
  // The second argument picks the contact type: 1 is P2P, 2 is PSTN and 0 is UNKNOWN. With the
  // last argument true, status 3 is reported as OFFLINE with buddy status 1.
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("anna berg", 1, 3, true); }),
            (Strings{"USER anna&berg ONLINESTATUS OFFLINE", "USER anna&berg BUDDYSTATUS 1",
                     "USER anna&berg CONTACTTYPE P2P"}));
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("pete", 2, 0, false); }),
            (Strings{"USER pete ONLINESTATUS ZEZOROV", "USER pete CONTACTTYPE PSTN"}));
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("olga", 1, 1, false); }),
            (Strings{"USER olga ONLINESTATUS UNKNOWN", "USER olga BUDDYSTATUS 0", "USER olga CONTACTTYPE P2P"}));
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("olga", 1, 100, false); }),
            (Strings{"USER olga ONLINESTATUS WAITING FOR APPROVAL", "USER olga BUDDYSTATUS 2",
                     "USER olga CONTACTTYPE P2P"}));
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("olga", 1, 101, false); }),
            (Strings{"USER olga ONLINESTATUS SHOULD BE APPROVED", "USER olga BUDDYSTATUS 2",
                     "USER olga CONTACTTYPE P2P"}));
  // The buddy line is sent only for some statuses. Here 5 leaves it out, as do 0 and 7, whereas 1,
  // 100 and 101 above include it.
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("olga", 0, 5, false); }),
            (Strings{"USER olga ONLINESTATUS NOT AVAILABLE", "USER olga CONTACTTYPE UNKNOWN"}));
  EXPECT_EQ(after([&] { api_.NotifyContactStatus("olga", 1, 7, false); }),
            (Strings{"USER olga ONLINESTATUS OFFLINE", "USER olga CONTACTTYPE P2P"}));
  // An empty text produces no line, and for the audio devices this holds for each name separately:
  // the empty input is skipped while the output is still notified.
  EXPECT_EQ(after([&] {
              api_.NotifyDialText("");
              api_.NotifyDialText("0201234");
              api_.NotifyGroup("");
              api_.NotifyGroup("3 OPENED");
              api_.NotifySmsResponse("");
              api_.NotifySmsResponse("DELIVERED");
              api_.NotifyAudioDevices("", "Speakers", false);
            }),
            (Strings{"DIALTEXT 0201234", "GROUP 3 OPENED", "SMS RESPONSE DELIVERED", "AUDIO_OUT Speakers"}));
}

}  // namespace
}  // namespace Zorv::Control
