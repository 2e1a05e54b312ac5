// The main window's account, contact, SMS and system messages and its
// helpers' rules: the credit text, contact-added answers, the display
// picture's size rule on real files, the contact list's file job, the
// mail-client import's result, SMS to several numbers, power events, the
// SMS pane's recipients and the size button.
#include "app/MainMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "app/MainControllerTestSupport.h"
#include "app/MainMessagesTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App {
namespace {

using M = CVoipSignalingMessageV2;

// The order of the members matters: the log comes before the boxes and the host that are built on
// it, and the messages object comes last because it takes both.
class MainMessagesTest : public ::testing::Test {
 protected:
  MainMessagesTest() { host.folder = temp.Path(); }
  void WritePicture(const std::string& name, size_t bytes) {
    std::ofstream(host.folder / (name + ".png"), std::ios::binary) << std::string(bytes, 'p');
  }
  // Empties the log as it returns it, so each comparison covers only what happened since the
  // previous Take.
  Testing::ViewLog Take() { return std::exchange(log, {}); }

  Platform::CTestTempFolder temp;
  Testing::ViewLog log;
  Testing::CFakeBoxes boxes{log};
  Testing::CRecordingMessagesHost host{log};
  CMainMessages messages{boxes, host};
};

// One hundredth is 1000 of the credit's steps and a unit is 100000, so 1250000 reads 12.50 and
// 25999 is cut to 0.25. The sign cannot be left to the whole units: -1000 has zero of them and
// must still show -0.01. INT64_MIN has no positive counterpart in int64_t, so its magnitude cannot
// come from a plain signed negation.
TEST(MainMessageRules, CreditTextIsTheNegatedBalanceInUnitsAndHundredths) {
  struct Case {
    const char* name;
    int64_t credit;
    const char* expected;
  } cases[] = {
      {"zero", 0, "0.00"},
      {"a quarter", 25000, "0.25"},
      {"hundredths below a cent are cut", 25999, "0.25"},
      {"whole units", 1250000, "12.50"},
      {"a debt keeps its sign", -150000, "-1.50"},
      {"a debt under one unit", -1000, "-0.01"},
      {"the largest debt has a magnitude", INT64_MIN, "-92233720368547.75"},
  };
  for (const Case& c : cases) EXPECT_EQ(CreditAmountText(c.credit), c.expected) << c.name;
}

// The threshold is in cents and the credit in thousandths of a cent: 30 cents are 30000, and 25000
// lies below that. The comparison is strict, so 25000 against 25 cents is not due while 24999 is.
// Zero and debts give no notice, however high the threshold.
TEST(MainMessageRules, TheLowCreditNoticeIsDueAboveZeroAndBelowTheThreshold) {
  struct Case {
    const char* name;
    int64_t credit;
    int32_t cents;
    bool due;
  } cases[] = {
      {"0.25 under a threshold of 30 cents", 25000, 30, true},
      {"0.25 is not below 25 cents", 25000, 25, false},
      {"just below the threshold", 24999, 25, true},
      {"no credit at all", 0, 30, false},
      {"a debt", -5000, 30, false},
      {"no threshold", 1, 0, false},
      {"a negative threshold", 1, -5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLowCredit(c.credit, c.cents), c.due) << c.name;
}

// The failed flag outranks the result, as the first case shows with a result of 1. Codes without a
// text of their own, here 0 and 5, end in the fallback that prints the code.
TEST(MainMessageRules, ContactAddedAnswersByResult) {
  struct Case {
    bool failed;
    uint32_t result;
    const char* expected;
  } cases[] = {
      {true, 1, "Unable to add contact"},
      {false, 1, "User bert was successfully added to your contactlist."},
      {false, 2, "This user is already in your contactlist."},
      {false, 3, "This username could not be found."},
      {false, 4, "Sorry, there was an error on the server, please try again later."},
      {false, 7, "You are not logged on, please (re)logon."},
      {false, 8, "Invalid username specified."},
      {false, 5, "Unable to add contact due to an unknown reason [code:5]"},
      {false, 0, "Unable to add contact due to an unknown reason [code:0]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContactAddedText(c.failed, c.result, "bert"), c.expected) << c.failed << " " << c.result;
  }
}

// Pairs are made only when both lists have the same number of entries and more than one. The
// origin then becomes 0; otherwise it passes through, as the 2 does here. Unequal lists are not
// split at all: "1;2;3" with "a;b" stays a single line with both lists as given.
TEST(MainMessageRules, SmsRecipientsAreOneLinePerPairOnlyWhenTheListsMatch) {
  struct Case {
    const char* name;
    const char* numbers;
    const char* names;
    int origin;
    const char* text;
    int expectedOrigin;
  } cases[] = {
      {"two pairs", "1;2", "a;b", 2, "a <1>\r\nb <2>", 0},
      {"one name for two numbers", "1;2", "a", 2, "a <1;2>", 2},
      {"lists of different lengths", "1;2;3", "a;b", 2, "a;b <1;2;3>", 2},
      {"a single recipient", "+3161", "Ann", 2, "Ann <+3161>", 2},
  };
  for (const Case& c : cases) {
    const SSmsRecipients recipients = SmsRecipientsText(c.numbers, c.names, c.origin);
    EXPECT_EQ(recipients.text, c.text) << c.name;
    EXPECT_EQ(recipients.origin, c.expectedOrigin) << c.name;
  }
}

// The current size is 300 by 600 in each case, and a target of -1 keeps that dimension. Small -1
// by 400 therefore gives 300 by 400, and large 500 by -1 gives 500 by 600. Auto-hide changes only
// the check mark, not the size.
TEST(MainMessageRules, TheSizeButtonTogglesAndKeepsDimensionsOfMinusOne) {
  struct Case {
    const char* name;
    bool checked;
    int smallX, smallY, largeX, largeY;
    bool autoHide;
    SSizeButtonStep expected;
  } cases[] = {
      {"checked goes small, only the height", true, -1, 400, 500, 700, false, {300, 400, false}},
      {"unchecked goes large and checks", false, 200, 400, 500, 700, false, {500, 700, true}},
      {"auto-hidden stays unchecked", false, 200, 400, 500, -1, true, {500, 600, false}},
  };
  for (const Case& c : cases) {
    const SSizeButtonStep step = SizeButtonStep(300, 600, c.checked, c.smallX, c.smallY, c.largeX, c.largeY, c.autoHide);
    EXPECT_EQ(step.width, c.expected.width) << c.name;
    EXPECT_EQ(step.height, c.expected.height) << c.name;
    EXPECT_EQ(step.checked, c.expected.checked) << c.name;
  }
}

// Both names are present in the first reply, and the one in the user information wins over the one
// in the username element.
TEST_F(MainMessagesTest, AnAddedContactRefreshesTheNamesAndNamesTheUserFromTheReply) {
  auto reply = std::make_unique<M>();
  reply->SetPresent(M::ieResultV1);
  reply->m_tResultV1.result = 1;
  reply->SetPresent(M::ieUsernameV1);
  reply->m_tUsernameV1.username = "asked";
  reply->SetPresent(M::ieUserInfoV2);
  reply->m_tUserInfoV2.username = "bert";
  messages.OnContactAdded(false, std::move(reply));
  EXPECT_EQ(Take(), (Testing::ViewLog{"refresh names", "box User bert was successfully added to your contactlist."}));

  // The first reply was moved away, so a new one is built. Without user information the name falls
  // back to the username element.
  reply = std::make_unique<M>();
  reply->SetPresent(M::ieResultV1);
  reply->m_tResultV1.result = 1;
  reply->SetPresent(M::ieUsernameV1);
  reply->m_tUsernameV1.username = "asked";
  messages.OnContactAdded(false, std::move(reply));
  EXPECT_EQ(boxes.lastText, "User asked was successfully added to your contactlist.");

  // A failed request never refreshes, whatever the reply says.
  Take();
  // The Take above drops the lines of the second reply, so the comparison sees this call alone.
  // The result of 1 would mean success if the failed flag did not come first.
  reply = std::make_unique<M>();
  reply->SetPresent(M::ieResultV1);
  reply->m_tResultV1.result = 1;
  messages.OnContactAdded(true, std::move(reply));
  EXPECT_EQ(Take(), (Testing::ViewLog{"box Unable to add contact"}));
}

// The limit is 50 * 1024 = 51200 bytes and is exclusive. A refused picture must be neither stored
// nor announced, which the exact logs check. The size test reads real files, so each case writes
// one of its own length.
TEST_F(MainMessagesTest, ADisplayPictureMustBeSmallerThan51200Bytes) {
  struct Case {
    const char* name;
    bool loggedOn;
    long bytes;  // -1: no file
    Testing::ViewLog expected;
  } cases[] = {
      {"51199 bytes are taken", true, 51199,
       {"picture dialog old", "picture stored face", "picture announced 4"}},
      {"51200 bytes are too big", true, 51200,
       {"picture dialog old",
        "box The picture you selected is too big. Please select a displaypicture that is less than 50 kByte in "
        "size."}},
      {"a file that is not there", true, -1,
       {"picture dialog old",
        "box Failed to change your displaypicture.\r\nThe file size could not be retrieved, please select another "
        "picture."}},
      {"logged off meanwhile", false, 100,
       {"picture dialog old",
        "box Failed to change your picture.\r\nYou are not logged on anymore, please relogon first"}},
  };
  for (const Case& c : cases) {
    // Without this the file of the previous case would still be there, and the case without a file
    // would find 51200 bytes.
    std::filesystem::remove(host.folder / "face.png");
    if (c.bytes >= 0) WritePicture("face", static_cast<size_t>(c.bytes));
    // The first case stores "face" as the current picture; unless it is set back, the next dialog
    // line would read differently.
    host.myPicture = "old";
    host.loggedOn = c.loggedOn;
    host.chosenPicture = "face";
    messages.ChangeDisplayPicture();
    EXPECT_EQ(Take(), c.expected) << c.name;
    // The open mark has to be cleared on refusals too, or later requests would be ignored.
    EXPECT_FALSE(messages.IsDisplayPictureDialogOpen()) << c.name;
  }
  // Cancelled: nothing but the dialog.
  host.chosenPicture.reset();
  // The host is still logged off from the last case, yet no box appears: a cancel ends the request
  // before the logon is checked.
  messages.ChangeDisplayPicture();
  EXPECT_EQ(Take(), (Testing::ViewLog{"picture dialog old"}));
}

TEST_F(MainMessagesTest, ASecondPictureRequestWhileTheDialogIsOpenIsIgnored) {
  // The dialog runs modally: a chat window's request comes in through the
  // message loop, inside it.
  WritePicture("face", 10);
  host.chosenPicture = "face";
  // The hook asks again from inside the dialog. If that request opened a dialog of its own, the
  // hook would run again and the calls would nest without end; the single dialog line shows that
  // it was dropped.
  host.duringDialog = [this] { messages.ChangeDisplayPicture(); };
  messages.ChangeDisplayPicture();
  EXPECT_EQ(Take(), (Testing::ViewLog{"picture dialog old", "picture stored face", "picture announced 4"}));
  // With the hook gone a new request must open the dialog again, which shows that the guard was
  // released. It starts from "face", the picture stored by the first round.
  host.duringDialog = nullptr;
  messages.ChangeDisplayPicture();
  EXPECT_EQ(Take().front(), "picture dialog face");
}

TEST_F(MainMessagesTest, TheContactFileJobEndsItsModeAndShowsWhatItFound) {
  // The table below holds pointers to these objects, so they are named locals that outlive it.
  const std::vector<CContactRecord> two(2);
  const std::vector<CContactRecord> none;
  const std::string failure = "Cannot open /x.vcf";
  const std::string empty;
  // Codes 2 and 4 finish the job with mode 1, codes 1, 3 and 5 with mode 2, and an unknown code
  // finishes nothing. The job is finished before contacts are offered or a box opens. An empty
  // list is not offered and an empty text opens no box.
  struct Case {
    uint32_t code;
    const std::vector<CContactRecord>* contacts;
    const std::string* text;
    Testing::ViewLog expected;
    const char* caption;
  } cases[] = {
      {1, nullptr, nullptr, {"finish job 2"}, ""},
      {3, nullptr, nullptr, {"finish job 2"}, ""},
      {2, &two, nullptr, {"finish job 1", "restored 2"}, ""},
      {2, &none, nullptr, {"finish job 1"}, ""},
      {4, nullptr, &failure, {"finish job 1", "box Cannot open /x.vcf"}, "File open error"},
      {5, nullptr, &failure, {"finish job 2", "box Cannot open /x.vcf"}, "File open error"},
      {5, nullptr, &empty, {"finish job 2"}, ""},
      {9, nullptr, nullptr, {}, ""},
  };
  for (const Case& c : cases) {
    // The fake keeps the caption of its last box, so a case without a box would otherwise see the
    // one before it.
    boxes.lastCaption.clear();
    messages.OnContactsFileMessage(c.code, c.contacts, c.text);
    EXPECT_EQ(Take(), c.expected) << c.code;
    EXPECT_EQ(boxes.lastCaption, c.caption) << c.code;
  }
}

// Result 1 brings contacts; 2 and 0 are failures with different texts. For 2 the module's own
// texts serve as box text and caption.
TEST_F(MainMessagesTest, TheMailClientImportResultShowsTheDialogOrSaysWhy) {
  const std::vector<CContactRecord> three(3);
  messages.OnOutlookContactsImported(1, &three);
  EXPECT_EQ(Take(), (Testing::ViewLog{"import step 10", "import offer 3 Mail client busy/Mail"}));
  // Once the import is marked as requested, step 10 is no longer shown and the contacts are
  // offered directly.
  messages.SetImportRequested(true);
  messages.OnOutlookContactsImported(1, &three);
  EXPECT_EQ(Take(), (Testing::ViewLog{"import offer 3 Mail client busy/Mail"}));
  // While the import dialog is visible a new list is dropped: no step and no offer.
  host.mailImportVisible = true;
  messages.OnOutlookContactsImported(1, &three);
  EXPECT_TRUE(Take().empty());

  // The visible flag is still set here, so a failure is reported even where a list would have been
  // dropped.
  messages.OnOutlookContactsImported(2, nullptr);
  EXPECT_EQ(Take(), (Testing::ViewLog{"import shown", "box Mail client busy"}));
  EXPECT_EQ(boxes.lastCaption, "Mail");
  messages.OnOutlookContactsImported(0, nullptr);
  EXPECT_EQ(Take(), (Testing::ViewLog{"import shown", "box Outlook is currently not running, please first start "
                                                      "outlook before use this option."}));
}

// Names belong to numbers by position. In " ;+312" with "x;" the blank first number is skipped
// together with "x", and the empty second name is filled from the contact list. A name that was
// given wins over the list, as "Bob" does for +312, but the message still counts as sent to a
// contact.
TEST_F(MainMessagesTest, SmsGoesToEveryNumberWithItsNameAndReportsTheLastSend) {
  host.contacts["+312"] = "Bert from the list";
  // +399 is left out, so its send fails. As the last of two it makes the whole call return false
  // although +312 went through.
  host.sendWorks = {"+311", "+312"};
  struct Case {
    const char* name;
    const char* numbers;
    const char* names;
    const char* originator;
    bool customCallerId;
    Testing::ViewLog expected;
    bool result;
  } cases[] = {
      {"two numbers and two names", "+311;+312", "Ann;Bob", "", true,
       {"sms +311 [Ann] from [] Hi", "sms +312 [Bob] contact from [] Hi"}, true},
      {"an empty number is skipped, the loop goes on", " ;+312", "x;", "", true,
       {"sms +312 [Bert from the list] contact from [] Hi"}, true},
      {"no names reach every number", "+311;+312", "", "", true,
       {"sms +311 [] from [] Hi", "sms +312 [Bert from the list] contact from [] Hi"}, true},
      {"the last send decides", "+312;+399", "", "+3170", true,
       {"sms +312 [Bert from the list] contact from [+3170] Hi", "sms +399 [] from [+3170] Hi"}, false},
      {"an originator only where the caller id may be chosen", "+311", "", "+3170", false,
       {"sms +311 [] from [] Hi"}, true},
      {"nothing to send", " ; ", "", "", true, {}, false},
  };
  for (const Case& c : cases) {
    // When no caller id may be chosen, the originator given is replaced by an empty one and the
    // message is still sent.
    host.customCallerId = c.customCallerId;
    EXPECT_EQ(messages.SendSms(c.numbers, c.names, c.originator, "Hi"), c.result) << c.name;
    EXPECT_EQ(Take(), c.expected) << c.name;
  }
}

// A suspend query is denied only when a call exists and the user refuses; without calls nobody is
// asked, even though allow is false in that case. All three resume events limit SMS first and sign
// in only if the host is neither connecting nor logged on. Events outside these groups, such as a
// low battery, answer kTrue and do nothing.
TEST_F(MainMessagesTest, PowerEventsAskOnlyWithCallsLogOffOnSuspendAndSignInOnResume) {
  using C = CMainMessages;
  struct Case {
    const char* name;
    uint32_t event;
    int calls;
    bool allow;
    bool loggedOn;
    intptr_t result;
    Testing::ViewLog expected;
  } cases[] = {
      {"a query without calls", C::kPowerQuerySuspend, 0, false, true, C::kTrue, {}},
      {"a query with a call, refused", C::kPowerQuerySuspend, 1, false, true, C::kQueryDeny, {"ask suspend"}},
      {"a query with a call, allowed", C::kPowerQuerySuspend, 1, true, true, C::kTrue, {"ask suspend"}},
      {"suspend", C::kPowerSuspend, 0, false, true, C::kTrue,
       {"logoff 11 Windows was suspended, either automatic or manual."}},
      {"resume while logged off", C::kPowerResumeSuspend, 0, false, false, C::kTrue, {"sms limited", "sign in"}},
      {"automatic resume while logged on", C::kPowerResumeAutomatic, 0, false, true, C::kTrue, {"sms limited"}},
      {"critical resume", C::kPowerResumeCritical, 0, false, false, C::kTrue, {"sms limited", "sign in"}},
      {"battery low", C::kPowerBatteryLow, 1, false, true, C::kTrue, {}},
  };
  for (const Case& c : cases) {
    host.activeCalls = c.calls;
    host.allowSuspend = c.allow;
    host.loggedOn = c.loggedOn;
    EXPECT_EQ(messages.OnPowerBroadcast(c.event), c.result) << c.name;
    EXPECT_EQ(Take(), c.expected) << c.name;
  }
  // An unknown event still yields a printable name rather than a null pointer.
  EXPECT_STREQ(C::PowerEventName(0x12), "PBT_APMRESUMEAUTOMATIC");
  EXPECT_STREQ(C::PowerEventName(0x99), "PBT_UNKNOWN");

  // Windows also reports the end of a session with false when the logoff was called off, and the
  // program must then keep running.
  messages.OnEndSession(false);
  EXPECT_TRUE(Take().empty());
  messages.OnEndSession(true);
  EXPECT_EQ(Take(), (Testing::ViewLog{"exit 7 The session for this windows user was ended"}));
}

}  // namespace
}  // namespace Zorv::App
