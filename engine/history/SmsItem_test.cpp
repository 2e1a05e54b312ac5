/*
 * Drives an SMS item through its life against a recording host and a fake clock, and checks what
 * goes out and what the history pane would show. A test calls Start on an item, feeds it built
 * answers, XML reports or a cancel, and reads back its state, causes and text. The host encodes
 * and decodes a request before the test looks at it, so the checks see what the wire format
 * carried. The host's two switches make sending or GUID making fail on demand. A last test covers
 * the translated strings without the fixture.
 */
#include "engine/history/SmsItem.h"

#include <gtest/gtest.h>

#include "engine/brand/EngineTestSupport.h"
#include "engine/brand/TranslatedStrings.h"
#include "platform/Clock.h"

namespace {

using M = CVoipSignalingMessageV2;
using EngineTest::CTimeZone;

// The engine as an SMS sees it: every request it sends, as the service
// would decode it.
class CRecordingHost final : public ISmsItemHost {
 public:
  // Returns before recording when sending is switched off, so the size of sent counts just the
  // requests that went out.
  bool SendSmsRequest(M& message) override {
    if (!canSend) return false;
    EXPECT_TRUE(message.Encode(M::kCheckToServers, 0, false)) << message.m_uiErrorCode;
    M& received = sent.emplace_back();
    EXPECT_TRUE(
        received.Decode(M::kCheckConnectionServerSession, message.m_pucBuffer.get(), message.m_uiEncodedLength, false))
        << received.m_uiErrorCode;
    return true;
  }
  std::string GetUsername() override { return "anna"; }
  bool GetMacAddressBytes(std::array<uint8_t, 6>& address) override {
    address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    return true;
  }
  bool GetProductVersion(int& major, int& minor, int& build) override {
    major = 3;
    minor = 1;
    build = 722;
    return true;
  }
  // The base of 100000000000 keeps the last group at twelve digits: the first call appends
  // 100000000001, the second 100000000002. A refused call leaves both guid and the counter alone.
  bool CreateGuidString(std::string& guid) override {
    if (!canMakeGuids) return false;
    guid = "8c1f9a52-0d6e-4b7a-9f3e-" + std::to_string(100000000000 + ++guids);
    return true;
  }

  std::vector<M> sent;
  bool canSend = true;
  bool canMakeGuids = true;
  int guids = 0;
};

// A test names just the leading fields it needs: {46} is a result alone, {2, 7, "", 40} adds an
// error code and an end cause. Absence needs its own mark because 0 is a result the tests send
// too.
struct SAnswer {
  int result = -1;  // -1: no ResultV1
  uint32_t errorCode = 0;
  const char* info = "";
  int endCause = -1;  // -1: no EndCauseV1
  const char* destination = nullptr;
};

// Marks an element present only when its field is set, since the item has to tell a missing result
// from a result of 0: {0} fails the SMS, while {} leaves it sending.
M Answer(const SAnswer& a) {
  M answer;
  answer.m_tHeader.messagetype = LegacyEnums::mtSmsResponse;
  if (a.result >= 0) {
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = static_cast<uint16_t>(a.result);
    answer.m_tResultV1.errorcode = a.errorCode;
    answer.m_tResultV1.info = a.info;
  }
  if (a.endCause >= 0) {
    answer.SetPresent(M::ieEndCauseV1);
    answer.m_tEndCauseV1.eCause = LegacyEnums::EEndCause(a.endCause);
  }
  if (a.destination != nullptr) {
    answer.SetPresent(M::ieDestinationV1);
    answer.m_tDestinationV1.sDestination = a.destination;
  }
  return answer;
}

// Puts the status in as given, so a case can pass " 8 " and test the blanks around the number.
std::string Report(const std::string& status) {
  return "<?xml version=\"1.0\"?><smsdc-notify><notification><Id>9</Id><Status>" + status +
         "</Status></notification></smsdc-notify>";
}

// The expected dates rest on this fixed zone and time. The clock is declared before the override
// that refers to it, so it is built first and outlives it.
class SmsItemTest : public ::testing::Test {
 protected:
  void SetUp() override { clock.SetUnixTimeAtZero(1236675000 - 1000); }  // 2009-03-10 08:50:00 UTC at tick 1000000

  CTimeZone zone{"UTC"};
  Zorv::Platform::CFakeClock clock;
  Zorv::Platform::CClockOverride useClock{clock};
  CRecordingHost host;
};

// Runs each row on a fresh item: Start, then the steps in order, then the checks. The same result
// means different things by state: 1 gives state 4 after a plain request but 7 after a
// cancellation, and 0 fails a new SMS but puts one being cancelled back to 5.
TEST_F(SmsItemTest, TheStateMachineFromRequestToDeliveryReport) {
  // Pins the locale, so that day and month names such as Tue Mar 10 do not depend on the machine.
  Zorv::Platform::SetEnv("LC_ALL", "C");
  struct SStep {
    enum { kAnswer, kReport, kCancel, kOtherMessage } kind;
    SAnswer answer = {};
    std::string xml = {};
  };
  // After its steps, a row holds the expected outcome. In "refused with a cause", the answer {2,
  // 7, "", 40} must turn into state 3, end cause 40 and fail code 7.
  struct Case {
    const char* name;
    bool scheduled;
    std::vector<SStep> steps;
    uint32_t state;
    int32_t endCause;
    int32_t failCode;
    std::string text;
    size_t requests;
  };
  // Two days after the fake clock's time, so the texts show which time was used: "scheduled, then
  // sent" ends with Thu Mar 12 2009 14:30, while the row scheduled by the service alone shows the
  // clock's Tue Mar 10 2009 08:50.
  const SLegacyDateTime later{2009, 3, 12, 14, 30, 0};
  const Case cases[] = {
      {"accepted", false, {{SStep::kAnswer, {1}}}, 4, 0, 0, "The SMS was successfully sent.", 1},
      {"no answer yet", false, {}, 1, 0, 0, "Sending...", 1},
      {"scheduled by the service, then delivered",
       false,
       {{SStep::kAnswer, {46}}, {SStep::kReport, {}, Report("8")}},
       4,
       1,
       0,
       "The scheduled sms has been sent on Tue Mar 10 2009 08:50.",
       1},
      {"scheduled",
       true,
       {{SStep::kAnswer, {46}}},
       5,
       0,
       0,
       "The SMS has been scheduled for delivery on Thu Mar 12 2009 at 14:30.",
       1},
      {"no route",
       false,
       {{SStep::kAnswer, {12, 0, "No Route Found For This Destination"}}},
       3,
       41,
       0,
       "Sending SMS to this region is not possible yet.",
       1},
      {"refused with a cause",
       true,
       {{SStep::kAnswer, {2, 7, "", 40}}},
       3,
       40,
       7,
       "Sorry, you can not schedule an sms more than 7 days in the future.",
       1},
      {"refused without a cause",
       false,
       {{SStep::kAnswer, {0}}},
       3,
       4,
       0,
       "A technical problem prevented this message from being delivered (4)",
       1},
      {"a cause without a result", false, {{SStep::kAnswer, {-1, 0, "", 9}}}, 3, 9, 0, "The number is invalid", 1},
      {"neither changes nothing", false, {{SStep::kAnswer, {}}}, 1, 0, 0, "Sending...", 1},
      {"another message type changes nothing", false, {{SStep::kOtherMessage, {1}}}, 1, 0, 0, "Sending...", 1},
      {"delivered while sending",
       false,
       {{SStep::kReport, {}, Report(" 8 ")}},
       4,
       1,
       0,
       "The SMS was successfully sent.",
       1},
      {"not delivered",
       false,
       {{SStep::kReport, {}, Report("3")}},
       3,
       4,
       0,
       "A technical problem prevented this message from being delivered (4)",
       1},
      {"a report that is no XML changes nothing",
       false,
       {{SStep::kReport, {}, "<smsdc-notify><Status>8"}},
       1,
       0,
       0,
       "Sending...",
       1},
      {"a report without its status changes nothing",
       false,
       {{SStep::kReport, {}, "<smsdc-notify><notification/></smsdc-notify>"}},
       1,
       0,
       0,
       "Sending...",
       1},
      {"an entity of the report's own is not expanded",
       false,
       {{SStep::kReport,
         {},
         "<!DOCTYPE s [<!ENTITY d \"8\">]><smsdc-notify><notification><Status>&d;</Status>"
         "</notification></smsdc-notify>"}},
       3,
       4,
       0,
       "A technical problem prevented this message from being delivered (4)",
       1},
      {"scheduled, then sent",
       true,
       {{SStep::kAnswer, {46}}, {SStep::kAnswer, {1}}},
       4,
       0,
       0,
       "The scheduled sms has been sent on Thu Mar 12 2009 14:30.",
       1},
      {"scheduled, then refused",
       true,
       {{SStep::kAnswer, {46}}, {SStep::kAnswer, {5, 0, "", 5}}},
       3,
       5,
       0,
       "You do not have enough balance to send this message",
       1},
      {"scheduled, then not delivered",
       true,
       {{SStep::kAnswer, {46}}, {SStep::kReport, {}, Report("2")}},
       3,
       4,
       0,
       "A technical problem prevented this message from being delivered (4)",
       1},
      {"cancelled",
       true,
       {{SStep::kAnswer, {46}}, {SStep::kCancel}, {SStep::kAnswer, {1}}},
       7,
       0,
       0,
       "This scheduled sms has been cancelled.",
       2},
      {"cancelling", true, {{SStep::kAnswer, {46}}, {SStep::kCancel}}, 6, 0, 0, "Pending", 2},
      {"a refused cancellation",
       true,
       {{SStep::kAnswer, {46}}, {SStep::kCancel}, {SStep::kAnswer, {0}}},
       5,
       0,
       0,
       "The SMS has been scheduled for delivery on Thu Mar 12 2009 at 14:30.",
       2},
      {"a cancel while sending does nothing", true, {{SStep::kCancel}}, 1, 0, 0, "Requesting......", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one host, so requests left from the row before would spoil the count.
    host.sent.clear();
    CSmsItem sms;
    sms.SetNumber("31612345678");
    sms.SetTextW("Hi");
    if (c.scheduled) sms.Schedule(later);
    ASSERT_TRUE(sms.Start(host));
    for (const SStep& step : c.steps) {
      switch (step.kind) {
        case SStep::kAnswer:
          sms.OnSignalingMessage(Answer(step.answer));
          break;
        case SStep::kReport:
          sms.OnDeliveryReport(step.xml);
          break;
        case SStep::kCancel:
          sms.Cancel(host);
          break;
        case SStep::kOtherMessage: {
          // The content of a valid answer under another type, so that the type alone can make the
          // item ignore it; as an answer, result 1 would have led to state 4.
          M other = Answer(step.answer);
          other.m_tHeader.messagetype = LegacyEnums::mtSmsRequest;
          sms.OnSignalingMessage(other);
          break;
        }
      }
    }
    EXPECT_EQ(sms.GetState(), c.state);
    EXPECT_EQ(sms.GetEndCause(), c.endCause);
    EXPECT_EQ(sms.GetFailCode(), c.failCode);
    EXPECT_EQ(sms.GetStateText(false), c.text);
    // Must stop the test on a mismatch, because the code below indexes the second request.
    ASSERT_EQ(host.sent.size(), c.requests);
    if (c.requests == 2) {
      EXPECT_EQ(host.sent[1].m_tSmsRequestTypeV1.eSmsRequestType, 7u);  // CancelScheduledSms
    }
  }
  // The environment belongs to the whole process, so the setting is taken out again before other
  // tests run.
  Zorv::Platform::UnsetEnv("LC_ALL");
}

TEST_F(SmsItemTest, TheRequestCarriesWhatTheServiceNeeds) {
  CSmsItem sms;
  sms.SetNumber("31612345678");
  sms.SetTextW("Hello");
  sms.SetCallerId("+31201234567");
  sms.SetUserCountry(528);
  sms.SetDestinationIsContact(true);
  sms.Schedule({2009, 3, 12, 14, 30, 0});
  ASSERT_TRUE(sms.Start(host));
  EXPECT_EQ(sms.GetDirection(), CSmsItem::kDirectionSent);
  EXPECT_EQ(sms.GetTime(), clock.UnixTime());
  // The first GUID of this test's host. The same value must reach the request, as answers are
  // routed to their item by it.
  EXPECT_EQ(sms.GetGuid(), "8c1f9a52-0d6e-4b7a-9f3e-100000000001");
  ASSERT_EQ(host.sent.size(), 1u);
  const M& request = host.sent[0];
  EXPECT_EQ(request.m_tHeader.messagetype, LegacyEnums::mtSmsRequest);
  EXPECT_EQ(request.m_tSmsRequestTypeV1.eSmsRequestType, 1u);
  ASSERT_TRUE(request.IsPresent(M::ieProcessVersionV1));
  EXPECT_EQ(request.m_tProcessVersionV1.build, 722u);
  EXPECT_EQ(request.m_tMacAddressV1.address[5], 0x55);
  EXPECT_EQ(request.m_tGuidV1.Text, sms.GetGuid());
  EXPECT_EQ(request.m_tDestinationV1.eType, LegacyEnums::ptPSTN);
  EXPECT_EQ(request.m_tDestinationV1.sDestination, "31612345678");
  EXPECT_EQ(request.m_tSourceV3.sSource, "anna");
  EXPECT_EQ(request.m_tSourceV3.Country, 528);
  EXPECT_TRUE(request.IsPresent(M::ieDestinationIsContactV1));
  EXPECT_EQ(request.m_tCallerIdV2.CallerId, "+31201234567");
  EXPECT_EQ(request.m_tGenericTextV1.Text, "Hello");
  EXPECT_FALSE(request.IsPresent(M::ieSmsVcardV1));
  // Two times travel in the request: the chosen sending time here, and the clock's present time as
  // the client's own in the next check.
  EXPECT_EQ(request.m_tDateTimeV1.datetime, (SLegacyDateTime{2009, 3, 12, 14, 30, 0}));
  EXPECT_EQ(request.m_tClientDateTimeV1.datetime, (SLegacyDateTime{2009, 3, 10, 8, 50, 0}));

  // A business card without text: the card and no text.
  CSmsItem card;
  IESmsVcardV1 vcard;
  vcard.Name = "Anna";
  vcard.Tel_Cell = "+31612345678";
  card.SetNumber("31698765432");
  card.SetBusinessCard(vcard);
  ASSERT_TRUE(card.Start(host));
  // Read only after the second Start: adding to sent can move its elements, so the earlier
  // reference, request, must not be used from here on.
  const M& withCard = host.sent[1];
  EXPECT_TRUE(withCard.IsPresent(M::ieSmsVcardV1));
  EXPECT_EQ(withCard.m_tSmsVcardV1.Tel_Cell, "+31612345678");
  EXPECT_FALSE(withCard.IsPresent(M::ieGenericTextV1));
  EXPECT_FALSE(withCard.IsPresent(M::ieCallerIdV2));
  EXPECT_FALSE(withCard.IsPresent(M::ieDateTimeV1));
}

// The three refusals differ in what they leave behind: without a GUID the item stays new, an
// unsent request fails it, and an unsent cancellation keeps it scheduled.
TEST_F(SmsItemTest, WhenNothingCanGoOut) {
  host.canMakeGuids = false;
  CSmsItem noGuid;
  EXPECT_FALSE(noGuid.Start(host));
  EXPECT_EQ(noGuid.GetState(), CSmsItem::kStateNew);
  EXPECT_TRUE(host.sent.empty());

  // A request the engine cannot send fails the SMS rather than leave it
  // "Sending..." for ever; a cancellation that cannot go out leaves it scheduled.
  host.canMakeGuids = true;
  host.canSend = false;
  CSmsItem unsent;
  EXPECT_FALSE(unsent.Start(host));
  EXPECT_EQ(unsent.GetState(), CSmsItem::kStateFailed);
  EXPECT_EQ(unsent.GetEndCause(), CSmsItem::kEndCauseTechnicalFailure);
  host.canSend = true;
  CSmsItem scheduled;
  scheduled.Schedule({2009, 3, 12, 14, 30, 0});
  ASSERT_TRUE(scheduled.Start(host));
  // A cancel while sending does nothing, so the item must be scheduled first; sending is switched
  // off only after that.
  scheduled.OnSignalingMessage(Answer({46}));
  host.canSend = false;
  scheduled.Cancel(host);
  EXPECT_EQ(scheduled.GetState(), CSmsItem::kStateScheduled);
}

TEST_F(SmsItemTest, NamesTextsAndStateTextsOfAFullRefresh) {
  struct Case {
    const char* number;
    const char* name;
    const char* shown;
  };
  // The plus depends on the first character alone: 123 gains one, 012 and +4930 stay as they are.
  // With a name, the number goes into brackets after that rule.
  const Case cases[] = {{"123", "", "+123"}, {"012", "", "012"}, {"+4930", "", "+4930"}, {"123", "Ann", "Ann (+123)"}};
  for (const Case& c : cases) {
    CSmsItem sms;
    sms.SetNumber(c.number);
    sms.SetName(c.name);
    EXPECT_EQ(sms.GetDisplayName(), c.shown);
  }
  CSmsItem sms;
  // Holds all three kinds of line break. CR LF has to be replaced as a pair first, or two blanks
  // would stand between a and b.
  sms.SetTextW("a\r\nb\nc\rd");
  EXPECT_EQ(sms.GetTextW(false), "a b c d");
  EXPECT_EQ(sms.GetTextW(true), "a\r\nb\nc\rd");
  EXPECT_EQ(sms.GetStateText(true), "");  // new
  ASSERT_TRUE(sms.Start(host));
  EXPECT_EQ(sms.GetStateText(true), "The SMS was successfully sent....");
  sms.OnSignalingMessage(Answer({46}));
  EXPECT_EQ(sms.GetStateText(true), "The SMS was successfully sent....");  // scheduled by the service
  // Schedule was not called, so there is no chosen time to show, and the text stays that of an SMS
  // being sent.
  EXPECT_EQ(sms.GetStateText(false), "Sending...");
}

// A translation serves as a format string, so its conversions must match the English ones: %d for
// 7 is used, whereas %s would read the number 4 as a pointer, so the English text is taken
// instead.
TEST(TranslatedStrings, ATranslationIsUsedOnlyWithTheSameArguments) {
  SetStringTranslator([](uint32_t id, const std::string& english) -> std::string {
    if (id == 704) return "Hooguit %d dagen vooruit.";
    if (id == 622) return "Technisch probleem %s";  // reads a text where a number is passed
    if (id == 686) return "In behandeling";
    return english;
  });
  EXPECT_EQ(FormatTranslatedString(704, "Sorry, not more than %d days.", 7), "Hooguit 7 dagen vooruit.");
  EXPECT_EQ(FormatTranslatedString(622, "A technical problem (%d)", 4), "A technical problem (4)");
  EXPECT_EQ(LoadTranslatedString(686, "Pending"), "In behandeling");
  EXPECT_EQ(LoadTranslatedString(1, "English"), "English");
  // The translator is set for the whole process; the English texts expected by other tests depend
  // on its removal.
  SetStringTranslator(nullptr);
  EXPECT_EQ(LoadTranslatedString(686, "Pending"), "Pending");
}

}  // namespace
