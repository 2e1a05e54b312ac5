/*
 * Plays the user, the window and the host against a CSmsPaneModel and checks the state it shows
 * and the sends it hands over. SPane brings up a logged-on pane at a fixed moment; a case then
 * edits recipients and text, presses Send and reads what the fake host recorded. Lookup and
 * add-number answers do not come by themselves: the test calls the model's IGetVerifiedNumbers...
 * and IAddPhoneNumber... operations after OnSend, so the step in between can be checked. A
 * successful send empties the pane, so a case that sends again has to enter its text again. The
 * recipient rules are tested through the static functions, without a pane.
 */
#include "ui/views/model/SmsPaneModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <deque>
#include <string>
#include <vector>

#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "ui/views/model/EncodedSms.h"
#include "ui/views/model/SmsTestSupport.h"

namespace Zorv::Views {
namespace {

// Repeats whole pieces, so a multi-byte UTF-8 character stays intact: 71 times the two-byte
// Cyrillic letter gives 142 bytes but 71 UCS-2 units. Zero times gives an empty string.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Takes the pane's calls without a real window or timer. No tick arrives by itself, so a test that
// needs one calls OnTimer.
class CRecordingWindow : public ISmsPaneWindow {
 public:
  void Refresh() override { ++refreshes; }
  void SetTimer(bool on) override { timerOn = on; }
  int refreshes = 0;
  // Holds the last state the pane asked for, not whether it ever ran.
  bool timerOn = false;
};

// 2026-03-10 12:00:30 as seen by the pane's clock.
constexpr int64_t kNow = 1773144030;

// A logged-on pane with a known profile and a fixed time. Each case of a table builds its own, so
// recorded sends, boxes and tabs start empty.
struct SPane {
  SPane() {
    // The fake clock starts at 1,000,000 ms, which is 1000 s after its zero; with the zero at kNow
    // - 1000 the pane's present moment is exactly kNow.
    clock.SetUnixTimeAtZero(kNow - 1000);
    host.own.userName = "ann";
    // The five lists run in step, one place per number. The two entries of type 3 are the ones
    // that become caller ids, which is why the logging-off test counts two; the last two places
    // are empty and leave room for a new number.
    host.own.numberTypes = {3, 3, 1, 2, 5};
    host.own.numbers = {"+31612345678", "+31687654321", "+31201234567", "", ""};
    // Only the second number is verified. It becomes the chosen caller id, so a test that leaves
    // the caller id alone sends at once, while +31612345678 has to go through the lookup.
    host.own.verified = {false, true, false, false, false};
    pane.Init();
    // Caller ids are filled and Send can be enabled only while logged on, so every test depends on
    // this call.
    pane.OnConnectionState(Engine::LOGGED_ON);
  }
  Platform::CFakeClock clock{1'000'000};
  // Member order matters: the override needs the clock, and the pane keeps references to the
  // window, host and settings. Declared last, the pane is built after them and destroyed before
  // them.
  Platform::CClockOverride clockOverride{clock};
  CRecordingWindow window;
  Testing::CFakeSmsHost host;
  App::CSettingsCalvanet settings;
  CSmsPaneModel pane{window, host, settings};
};

// The shortest way through: the preselected caller id is an own verified number, so OnSend hands
// over within the call, with no box and no lookup.
TEST(SmsPaneModel, ARecipientAndATextSendNow) {
  SPane p;
  EXPECT_EQ(p.pane.State().callerId, "+31687654321");  // the verified mobile number
  EXPECT_FALSE(p.pane.State().sendEnabled);
  p.pane.OnRecipientsEdited("Bert <+49 30 1234567>");
  p.pane.OnTextEdited("Hello Bert");
  EXPECT_TRUE(p.pane.State().sendEnabled);
  EXPECT_EQ(p.pane.State().counter, "10/160\r\n");
  p.pane.OnSend();
  ASSERT_EQ(p.host.sent.size(), 1u);
  EXPECT_EQ(p.host.sent[0].numbers, "+49301234567");
  EXPECT_EQ(p.host.sent[0].names, "Bert");
  EXPECT_EQ(p.host.sent[0].callerId, "+31687654321");
  EXPECT_EQ(p.host.sent[0].text, "Hello Bert");
  EXPECT_FALSE(p.host.sent[0].scheduled);
  EXPECT_EQ(p.host.lookups, 0);
  // The pane starts again: empty, Now, Send off, and the history shows.
  EXPECT_EQ(p.pane.State().recipients, "");
  EXPECT_EQ(p.pane.State().text, "");
  EXPECT_FALSE(p.pane.State().later);
  EXPECT_FALSE(p.pane.State().sendEnabled);
  EXPECT_EQ(p.host.tabs.back(), Sms::kTabHistory);
  EXPECT_EQ(p.host.destinationNames, (std::vector<std::string>{"Bert"}));
  EXPECT_EQ(p.host.offered, (std::vector<std::string>{"+49301234567"}));
  EXPECT_EQ(p.settings.GetCallerIdForSms(), "+31687654321");
}

// The limit lies between three and four characters per number, and one short number makes the
// whole text invalid. Empty number parts are allowed one by one, but the numbers together must
// exceed three characters, which is why " ; " and "Ann <>" fail. "hello" has no "<", so all of it
// counts as the number and no digit remains.
TEST(SmsPaneModel, RecipientValidity) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"a name and a four-digit number", "Ann <1234>", true},
      {"a name and a three-digit number", "Ann <123>", false},
      {"a three-digit line spoils the list", "+31612345678\r\n123", false},
      {"several lines", "+31612345678\r\nBert <+4930123456>", true},
      {"list separator", "+31612345678;+4930123456", true},
      {"only blanks and separators", " ; ", false},
      {"empty", "", false},
      {"a name without a number", "Ann <>", false},
      {"letters only", "hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSmsPaneModel::AreRecipientsValid(c.text, ";"), c.valid);
  }
}

// Numbers are compared after normalising: "+31 612 345 678" becomes +31612345678, equals Ann's
// number and is dropped, so the first entry's name stays. A leading zero is kept, as in
// 030-1234567, which becomes 0301234567.
TEST(SmsPaneModel, RecipientsParsedNormalisedAndGivenOnce) {
  using R = CSmsPaneModel::SRecipient;
  struct Case {
    const char* name;
    const char* text;
    std::vector<R> expected;
  };
  const Case cases[] = {
      {"lines of name and number", "Ann <+31 6 1234 5678>\r\nBert <030-1234567>",
       {{"Ann", "+31612345678"}, {"Bert", "0301234567"}}},
      {"commas on one line like lines", "+31612345678, +4930123456",
       {{"", "+31612345678"}, {"", "+4930123456"}}},
      {"one trailing separator", "+31612345678;", {{"", "+31612345678"}}},
      {"the same number twice is one recipient", "Ann <+31612345678>\r\n+31 612 345 678",
       {{"Ann", "+31612345678"}}},
      {"an entry without digits is dropped", "Ann <+31612345678>\r\nhello", {{"Ann", "+31612345678"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<R> got = CSmsPaneModel::ParseRecipients(c.text, ";");
    // Must be an ASSERT: the loop below indexes the expected list by the size of the result and
    // would read past its end if the result were longer.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].name);
      EXPECT_EQ(got[i].number, c.expected[i].number);
    }
  }
}

TEST(SmsPaneModel, TooManyRecipientsAreRefusedWithoutSending) {
  SPane p;
  std::string recipients;
  // The loop runs to kMaxRecipients inclusive, which gives 51 numbers, +31612341000 to
  // +31612341050. They must differ, because equal numbers are merged and would bring the count
  // back under the limit.
  for (size_t i = 0; i <= Sms::kMaxRecipients; ++i) recipients += "+3161234" + std::to_string(1000 + i) + "\r\n";
  p.pane.OnRecipientsEdited(recipients);
  p.pane.OnTextEdited("hi");
  p.pane.OnSend();
  EXPECT_TRUE(p.host.sent.empty());
  ASSERT_EQ(p.host.boxes.size(), 1u);
  // A refusal leaves the field as typed, so the user can shorten the list.
  EXPECT_EQ(p.pane.State().recipients, recipients);
}

TEST(SmsPaneModel, CounterLimitAndCut) {
  // The euro sign is a GSM extension character: two septets but one UTF-16 unit. So 159 letters
  // and a euro count 161 in the counter while 160 units are kept.
  const std::string euro = "\xE2\x82\xAC";
  // A letter outside the GSM alphabet; a single one turns the whole text into UCS-2 and lowers the
  // limit from 612 to 268.
  const std::string cyrillic = "\xD0\x90";
  struct Case {
    const char* name;
    // Puts the pane in GSM mode with a long text first, so that the next edit is a change of
    // encoding and not just a first entry.
    std::string before;  // typed first (may be empty)
    std::string text;
    std::string counter;
    uint32_t limit;
    // Length of the remaining text in UTF-16 units, which differs from the counter when extension
    // characters occur. In the last case 310 euros need 620 septets and are cut to 306, which fill
    // 612. A part of 153 holds 76 pairs, so 306 pairs take five parts and the capacity is 5 * 153
    // = 765.
    size_t keptUnits;
  };
  const std::vector<Case> cases = {
      {"160 GSM characters: one part", "", Repeat("a", 160), "160/160\r\n", 612, 160},
      {"161 GSM characters: two parts", "", Repeat("a", 161), "161/306\r\n2 messages", 612, 161},
      {"an extension character counts 2", "", Repeat("a", 159) + euro, "161/306\r\n2 messages", 612, 160},
      {"one UCS-2 character: capacity 70", "", "a" + cyrillic, "2/70\r\n", 268, 2},
      {"71 UCS-2 units: 67 per part", "", Repeat(cyrillic, 71), "71/134\r\n2 messages", 268, 71},
      {"a long GSM text cut to 268 on the switch to UCS-2", Repeat("a", 400), cyrillic + Repeat("a", 400),
       "268/268\r\n4 messages", 268, 268},
      // The cut keeps the first 268 units: the new character at the end goes
      // and the text is GSM again.
      {"the character that forced UCS-2 cut off", Repeat("a", 400), Repeat("a", 400) + cyrillic,
       "268/306\r\n2 messages", 612, 268},
      // 612 septets of extension characters: no part splits a pair, so each
      // holds 152 and the text takes five.
      {"GSM text over 612 septets cut", "", Repeat(euro, 310), "612/765\r\n5 messages", 612, 306},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPane p;
    if (!c.before.empty()) p.pane.OnTextEdited(c.before);
    p.pane.OnTextEdited(c.text);
    EXPECT_EQ(p.pane.State().counter, c.counter);
    EXPECT_EQ(p.pane.State().textLimit, c.limit);
    // The state holds UTF-8, so its byte size would not do: 306 euros are 918 bytes.
    EXPECT_EQ(CEncodedSms::Utf8ToUtf16(p.pane.State().text).size(), c.keptUnits);
  }
}

TEST(SmsPaneModel, FreeTrialNoteLimitAndSwitch) {
  SPane p;
  p.host.freeTrialAllowed = true;
  // SPane has already run Init without the free trial; running it again makes the pane take up the
  // host's changed answer.
  p.pane.Init();
  const std::string note = "\r\n(this is a free-trial sms sent via www.example.test)";
  // The note is 54 characters with its line break, so 106 remain for the user. The 200 typed below
  // are cut to 106, and the text sent is 106 + 54 = 160.
  EXPECT_EQ(p.pane.State().textLimit, 160 - note.size());
  EXPECT_EQ(p.pane.State().counter, "0/" + std::to_string(160 - note.size()) + "\r\n");
  p.pane.OnRecipientsEdited("+31611111111");
  p.pane.OnTextEdited(Repeat("x", 200));
  EXPECT_EQ(p.pane.State().text, Repeat("x", 160 - note.size()));
  p.pane.OnSend();
  ASSERT_EQ(p.host.sent.size(), 1u);
  EXPECT_EQ(p.host.sent[0].text, Repeat("x", 160 - note.size()) + note);

  // Off: the four messages' limit; on again: a longer text cut to 160.
  p.pane.SetFreeTrialSms(false);
  p.pane.OnTextEdited(Repeat("y", 300));
  EXPECT_EQ(p.pane.State().text.size(), 300u);
  p.pane.SetFreeTrialSms(true);
  EXPECT_EQ(p.pane.State().text.size(), 160u);
}

// Logging off takes away the caller ids but not the recipients or the text, so Send comes back
// with the next logon without any new edit.
TEST(SmsPaneModel, LoggingOffDisablesSendAndEmptiesTheCallerIds) {
  SPane p;
  p.pane.OnRecipientsEdited("+31611111111");
  p.pane.OnTextEdited("hi");
  ASSERT_TRUE(p.pane.State().sendEnabled);
  ASSERT_EQ(p.pane.State().callerIds.size(), 2u);
  p.pane.OnConnectionState(Engine::NULL_STATE);
  EXPECT_FALSE(p.pane.State().sendEnabled);
  EXPECT_TRUE(p.pane.State().callerIds.empty());
  EXPECT_EQ(p.pane.State().callerId, "");
  p.pane.OnConnectionState(Engine::LOGGED_ON);
  EXPECT_TRUE(p.pane.State().sendEnabled);
  EXPECT_EQ(p.pane.State().callerIds.size(), 2u);
}

TEST(SmsPaneModel, TheSenderIdChain) {
  // How the host's lookup ends. kNoLookup means that the chain must not ask the host at all;
  // kCannotStart means that it asks and the start is refused, so no answer follows.
  enum ELookup { kNoLookup, kListed, kNotListed, kNoData, kFailed, kCannotStart };
  struct Case {
    const char* name;
    std::string callerId;
    ELookup lookup;
    // The first question about an unverified number offers the wizard. The second depends on the
    // outcome: send now after a finished wizard, or send with the user name after a declined or
    // unfinished one.
    std::vector<int> answers;  // the message boxes' buttons, in order
    bool wizardFinishes;
    size_t boxes;
    std::vector<std::string> wizard;  // numbers the wizard ran for
    std::vector<std::string> added;   // numbers added to the profile
    bool sent;
    // Empty stands for the user name. Otherwise it is the caller id exactly as typed:
    // 0031687654321 matches the own +31687654321 but is handed over with its 00.
    std::string sentCallerId;
  };
  const std::vector<Case> cases = {
      {"the user name sends at once", "ann", kNoLookup, {}, true, 0, {}, {}, true, "ann"},
      {"letters ask; OK sends with the user name", "hello", kNoLookup, {Sms::kIdOk}, true, 1, {}, {}, true, ""},
      {"one digit asks; Cancel sends nothing", "5", kNoLookup, {Sms::kIdCancel}, true, 1, {}, {}, false, ""},
      {"an own verified number sends at once", "0031687654321", kNoLookup, {}, true, 0, {}, {}, true,
       "0031687654321"},
      {"verified on the server: one lookup, then sent", "+31612345678", kListed, {}, true, 0, {}, {}, true,
       "+31612345678"},
      {"lookup cannot start: sent as typed", "+31612345678", kCannotStart, {}, true, 0, {}, {}, true,
       "+31612345678"},
      {"lookup failed: sent as typed", "+31612345678", kFailed, {}, true, 0, {}, {}, true, "+31612345678"},
      {"not verified, wizard declined, user name", "+31612345678", kNotListed, {Sms::kIdNo, Sms::kIdOk}, true, 2,
       {}, {}, true, ""},
      {"not verified, wizard declined, Cancel", "+31612345678", kNotListed, {Sms::kIdNo, Sms::kIdCancel}, true, 2,
       {}, {}, false, ""},
      {"no data, wizard finished, number added, sent", "+31612345678", kNoData, {Sms::kIdYes, Sms::kIdOk}, true, 2,
       {"+31612345678"}, {"+31612345678"}, true, "+31612345678"},
      {"wizard not finished: sent with the user name", "+31612345678", kNotListed, {Sms::kIdYes, Sms::kIdOk},
       false, 2, {"+31612345678"}, {}, true, ""},
      {"wizard finished, Send now? Cancel", "+31612345678", kNotListed, {Sms::kIdYes, Sms::kIdCancel}, true, 2,
       {"+31612345678"}, {}, false, ""},
      {"a new number with all five places in use", "+4915112345678", kNotListed, {Sms::kIdYes}, true, 2, {}, {},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPane p;
    // The case is recognised by its name, so a new name must keep "five places". Otherwise the
    // profile keeps its two empty places, and the wizard would run instead of the second box
    // refusing the number.
    if (std::string(c.name).find("five places") != std::string::npos) {
      p.host.own.numbers = {"+31612345678", "+31687654321", "+31201234567", "+31201234568", "+31201234569"};
    }
    p.host.answers.assign(c.answers.begin(), c.answers.end());
    p.host.wizardFinishes = c.wizardFinishes;
    p.host.lookupStarts = c.lookup != kCannotStart;
    p.pane.OnRecipientsEdited("+4930123456");
    p.pane.OnTextEdited("hi");
    p.pane.OnCallerIdEdited(c.callerId);
    p.pane.OnSend();
    const bool looksUp = c.lookup != kNoLookup;
    // A start that the host refuses counts as a lookup too.
    EXPECT_EQ(p.host.lookups, looksUp ? 1 : 0);
    // Only a lookup that has started leaves the chain waiting. In the other cases OnSend has
    // already run to its end, and an answer now would belong to no step.
    if (c.lookup != kNoLookup && c.lookup != kCannotStart) {
      ASSERT_EQ(p.pane.Step(), CSmsPaneModel::EStep::kLookup);
      EXPECT_TRUE(p.host.sent.empty());
      // The account's numbers come without a "+", so 31612345678 has to match the typed
      // +31612345678. The other number is there so that a list that is not empty can still miss.
      if (c.lookup == kListed) p.pane.IGetVerifiedNumbersSuccess({"4930999", "31612345678"});
      if (c.lookup == kNotListed) p.pane.IGetVerifiedNumbersSuccess({"4930999"});
      if (c.lookup == kNoData) p.pane.IGetVerifiedNumbersNoData();
      if (c.lookup == kFailed) p.pane.IGetVerifiedNumbersFailed("server error");
    }
    // The number is added only after the wizard has finished and the user has agreed to send; the
    // SMS waits for the host's answer. Cancel at that question therefore leaves the added list
    // empty.
    if (!c.added.empty()) {
      ASSERT_EQ(p.pane.Step(), CSmsPaneModel::EStep::kAddNumber);
      EXPECT_TRUE(p.host.sent.empty());
      p.pane.IAddPhoneNumberSuccess();
    }
    EXPECT_EQ(p.pane.Step(), CSmsPaneModel::EStep::kIdle);
    EXPECT_EQ(p.host.boxes.size(), c.boxes);
    EXPECT_EQ(p.host.wizardNumbers, c.wizard);
    EXPECT_EQ(p.host.addedNumbers, c.added);
    ASSERT_EQ(p.host.sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(p.host.sent[0].callerId, c.sentCallerId);
    } else {
      EXPECT_EQ(p.pane.State().text, "hi");  // what was not sent stays
    }
  }
}

// Adding the number to the profile is a convenience after verification: when it fails, the SMS
// still goes with the typed caller id.
TEST(SmsPaneModel, AnAddNumberFailureStillSendsAndEscapeCancelsTheChain) {
  SPane p;
  p.pane.OnRecipientsEdited("+4930123456");
  p.pane.OnTextEdited("hi");
  p.pane.OnCallerIdEdited("+31612345678");
  p.host.answers = {Sms::kIdYes, Sms::kIdOk};
  p.pane.OnSend();
  p.pane.IGetVerifiedNumbersNoData();
  ASSERT_EQ(p.pane.Step(), CSmsPaneModel::EStep::kAddNumber);
  p.pane.IAddPhoneNumberFailed("refused");
  ASSERT_EQ(p.host.sent.size(), 1u);
  EXPECT_EQ(p.host.sent[0].callerId, "+31612345678");

  // Escape during a lookup: it is cancelled, a late answer sends nothing.
  p.pane.OnRecipientsEdited("+4930123456");
  p.pane.OnTextEdited("again");
  p.pane.OnCallerIdEdited("+31612345678");
  p.pane.OnSend();
  ASSERT_EQ(p.pane.Step(), CSmsPaneModel::EStep::kLookup);
  p.pane.OnCancel();
  EXPECT_EQ(p.host.lookupCancels, 1);
  // This answer lists the typed number and would send if the chain were still waiting. The count
  // stays at the one send from the first half.
  p.pane.IGetVerifiedNumbersSuccess({"31612345678"});
  EXPECT_EQ(p.host.sent.size(), 1u);
}

// The schedule is compared as the last second of its minute. At 12:00:30 the picked 12:00 stands
// for 12:00:59 and is taken; 11:59 stands for 11:59:59, which is 31 seconds past, and is refused.
TEST(SmsPaneModel, ScheduleInTheCurrentMinuteTakenAMinuteEarlierRefused) {
  struct Case {
    const char* name;
    int64_t picked;
    bool sent;
  };
  const Case cases[] = {
      {"the current minute", kNow - 30, true},  // 12:00:00, moment 12:00:59
      {"a minute earlier", kNow - 90, false},
      {"tomorrow", kNow + 86400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPane p;
    p.pane.OnRecipientsEdited("+4930123456");
    p.pane.OnTextEdited("later");
    p.pane.OnLater();
    EXPECT_TRUE(p.pane.State().pickersEnabled);
    EXPECT_TRUE(p.window.timerOn);
    p.pane.OnScheduleEdited(c.picked);
    p.pane.OnSend();
    ASSERT_EQ(p.host.sent.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      ASSERT_EQ(p.host.boxes.size(), 1u);
      EXPECT_EQ(p.host.boxes[0], "You cannot schedule a message in the past.");
      EXPECT_EQ(p.pane.State().text, "later");
      // Nothing was sent, so the checks below have no first element to read.
      continue;
    }
    Platform::SSystemTime local;
    Platform::UnixTimeToLocalTime(c.picked, local);
    EXPECT_TRUE(p.host.sent[0].scheduled);
    // Second 59 serves only the comparison with the clock; the schedule handed over has second 0.
    EXPECT_EQ(p.host.sent[0].schedule, (SLegacyDateTime{local.year, local.month, local.day, local.hour,
                                                         local.minute, 0}));
  }
}

// The machine's time zone for one scope (POSIX rules, no zone files needed).
class CTimeZoneScope {
 public:
  // Copies the old value before setenv, which may invalidate the pointer from getenv. tzset makes
  // the C library take up the new zone.
  explicit CTimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An unset TZ and an empty one mean different things, so a variable that was not there is
  // removed and not set to an empty text.
  ~CTimeZoneScope() {
    if (hadZone_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the zone a second time, possibly after another scope had set its own.
  CTimeZoneScope(const CTimeZoneScope&) = delete;
  CTimeZoneScope& operator=(const CTimeZoneScope&) = delete;

 private:
  std::string saved_;
  bool hadZone_ = false;
};

// kNow is 12:00:30 UTC; the pane shows, checks and hands over the user's
// own clock, never UTC.
TEST(SmsPaneModel, TheScheduleAndTheCurrentDateAreTheUsersLocalTime) {
  struct Case {
    const char* zone;
    const char* currentDate;
    SLegacyDateTime schedule;  // of the current minute
  };
  // POSIX zone texts count westwards, so the sign is reversed: NPT-5:45 is ahead of UTC and turns
  // 12:00:30 into 17:45:30, while HST10 is behind and gives 02:00:30. The zones with 45 and 30
  // minutes show that the minutes are converted as well as the hours.
  const Case cases[] = {
      {"UTC0", "Current date: 2026-03-10 12:00:30", {2026, 3, 10, 12, 0, 0}},
      {"NPT-5:45", "Current date: 2026-03-10 17:45:30", {2026, 3, 10, 17, 45, 0}},
      {"HST10", "Current date: 2026-03-10 02:00:30", {2026, 3, 10, 2, 0, 0}},
      {"LHST-10:30", "Current date: 2026-03-10 22:30:30", {2026, 3, 10, 22, 30, 0}},
      // Daylight saving from the second Sunday of March (the 8th): UTC-4.
      {"EST5EDT,M3.2.0,M11.1.0", "Current date: 2026-03-10 08:00:30", {2026, 3, 10, 8, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // Set before the pane is built, so that the pane never works out a time in the machine's own
    // zone.
    CTimeZoneScope zone(c.zone);
    SPane p;
    p.pane.OnRecipientsEdited("+4930123456");
    p.pane.OnTextEdited("later");
    p.pane.OnLater();
    EXPECT_EQ(p.pane.State().currentTime, c.currentDate);
    // A minute earlier by the user's clock is refused, the current minute taken.
    p.pane.OnScheduleEdited(kNow - 90);
    p.pane.OnSend();
    EXPECT_TRUE(p.host.sent.empty());
    EXPECT_EQ(p.host.boxes.size(), 1u);
    // The refused send has left recipients, text and Later as they were, so a new moment is enough
    // to send.
    p.pane.OnScheduleEdited(kNow - 30);
    p.pane.OnSend();
    ASSERT_EQ(p.host.sent.size(), 1u);
    EXPECT_TRUE(p.host.sent[0].scheduled);
    EXPECT_EQ(p.host.sent[0].schedule, c.schedule);
  }
}

TEST(SmsPaneModel, TheTimerShowsTheTimeAndMovesAPastDateToToday) {
  SPane p;
  p.pane.OnLater();
  Platform::SSystemTime local;
  Platform::UnixTimeToLocalTime(kNow, local);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Current date: %04u-%02u-%02u %02u:%02u:%02u", local.year, local.month,
                local.day, local.hour, local.minute, local.second);
  EXPECT_EQ(p.pane.State().currentTime, expected);
  p.pane.OnScheduleEdited(kNow - 3 * 86400 + 600);  // three days ago, ten minutes on
  // One timer period, kTimerMs.
  p.clock.Advance(500);
  p.pane.OnTimer();
  EXPECT_TRUE(p.window.timerOn);
  Platform::SSystemTime moved;
  Platform::UnixTimeToLocalTime(p.pane.State().scheduleTime, moved);
  Platform::UnixTimeToLocalTime(kNow + 600, local);
  // Only the day moves and the picked time of day stays. Seconds are left out because those of the
  // pickers do not count.
  EXPECT_EQ(std::tie(moved.year, moved.month, moved.day, moved.hour, moved.minute),
            std::tie(local.year, local.month, local.day, local.hour, local.minute));
  // Now: no time label, the timer stops at the next tick.
  p.pane.OnNow();
  EXPECT_EQ(p.pane.State().currentTime, "");
  EXPECT_FALSE(p.pane.State().pickersEnabled);
  p.pane.OnTimer();
  EXPECT_FALSE(p.window.timerOn);
}

// Empty entries between separators are dropped, as the ";;" and the leading ";" show. A separator
// at the end of the field is replaced by the line break, so no empty entry arises between old and
// new.
TEST(SmsPaneModel, PickedNumbersJoinTheRecipientsOnePerLine) {
  struct Case {
    const char* name;
    const char* before;
    const char* picked;
    const char* after;
  };
  const Case cases[] = {
      {"into an empty field", "", "Ann <+3161>;;Bert <+3162>", "Ann <+3161>\r\nBert <+3162>"},
      {"after a line", "+4930123456", ";Ann <+3161>", "+4930123456\r\nAnn <+3161>"},
      {"after a separator", "+4930123456;", "Ann <+3161>", "+4930123456\r\nAnn <+3161>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPane p;
    p.pane.OnRecipientsEdited(c.before);
    p.pane.OnNumbersPicked(c.picked);
    EXPECT_EQ(p.pane.State().recipients, c.after);
    EXPECT_EQ(p.host.tabs.back(), Sms::kTabSms);
  }
}

// The contact list's recipients replace what the field held, empty the
// text and show the Sms tab; several names and numbers in step become a
// line each (their kind then 0), anything else one line of the whole texts
// with the kind given, which the sent recipients are recorded with.
TEST(SmsPaneModel, RecipientsFromTheContactListReplaceTheFieldAndEmptyTheText) {
  struct Case {
    const char* name;
    const char* numbers;
    const char* names;
    // One name with one number keeps its kind, because the form with a line for each needs several
    // recipients in step; only there does the kind become 0.
    uint32_t kind;
    const char* recipients;
    uint32_t recorded;
  };
  const Case cases[] = {
      {"one contact", "+31612345678", "bert", 1, "bert <+31612345678>", 1},
      {"several in step", "+31612345678;+31687654321", "bert;shop", 2,
       "bert <+31612345678>\r\nshop <+31687654321>", 0},
      {"names and numbers not in step", "+31612345678;+31687654321", "bert", 2,
       "bert <+31612345678;+31687654321>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPane p;
    p.pane.OnRecipientsEdited("Ann <+4930123456>");
    p.pane.OnTextEdited("an earlier text");
    p.pane.ShowRecipients(c.numbers, c.names, c.kind);
    EXPECT_EQ(p.pane.State().recipients, c.recipients);
    EXPECT_EQ(p.pane.State().text, "");
    EXPECT_EQ(p.pane.State().counter, "0/160\r\n");
    EXPECT_FALSE(p.pane.State().sendEnabled) << "no text yet";
    ASSERT_FALSE(p.host.tabs.empty());
    EXPECT_EQ(p.host.tabs.back(), Sms::kTabSms);
    p.pane.OnTextEdited("Hi");
    ASSERT_TRUE(p.pane.State().sendEnabled);
    // The kind is not part of the state; it can be seen only in what a completed send records with
    // the host.
    p.pane.OnSend();
    ASSERT_EQ(p.host.sent.size(), 1u);
    EXPECT_EQ(p.host.destinationKind, c.recorded);
  }
}

TEST(SmsPaneModel, AFailedHandOverKeepsThePane) {
  SPane p;
  // The fake host still records the hand-over, so one entry in the list here means one attempt.
  // The pane is emptied and the history shown only when the host reports that something was
  // started.
  p.host.sendResult = false;
  p.pane.OnRecipientsEdited("Bert <+4930123456>");
  p.pane.OnTextEdited("hi");
  p.pane.OnSend();
  EXPECT_EQ(p.host.sent.size(), 1u);
  EXPECT_EQ(p.pane.State().recipients, "Bert <+4930123456>");
  EXPECT_EQ(p.pane.State().text, "hi");
  EXPECT_TRUE(p.pane.State().sendEnabled);
  EXPECT_TRUE(p.host.tabs.empty());
}

}  // namespace
}  // namespace Zorv::Views
