// The SMS pane's send against the service's stand-in, the real engine
// logged on: a sender id equal to the user name goes at once; a number that
// is not yet verified goes through the account's verified numbers (none),
// the verification wizard (the test's, finished) and the user server's
// add-number request, and the SMS then reaches the service with that
// sender id; the service's answer and its delivery report reach the SMS's
// history item, as the main window routes them. A schedule in the past
// sends nothing; one in the future is taken by the service as scheduled.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "engine/history/HistoryList.h"
#include "engine/history/SmsItem.h"
#include "messaging/UserServerMessageNG.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/SmsTestSupport.h"
#include "ui/views/model/ViewsServiceTestSupport.h"
#include "vtp/requests/UserServerRequests.h"

namespace Zorv::Views {
namespace {

using Rig = Testing::CViewsServiceRig;
using M = CVoipSignalingMessageV2;
namespace US = Session::Outbound::ConnectionServer::UserServer;

class CNoWindow : public ISmsPaneWindow {
 public:
  void Refresh() override {}
  void SetTimer(bool) override {}
};

// The main window's part of a send: its SMS items in the engine's history,
// and the user server's add-number request, whose answer (on an engine
// thread) the test's GUI thread hands to the pane.
class CServiceSmsHost : public Testing::CFakeSmsHost, public US::AddPhoneNumber::IAddPhoneNumber {
 public:
  explicit CServiceSmsHost(Engine::CKernel& kernel) : kernel_(kernel) {}

  bool SendSms(const SSmsHandOver& sms) override {
    CFakeSmsHost::SendSms(sms);
    Ng::CFrameworkLock lock;
    auto item = std::make_unique<CSmsItem>();
    item->SetNumber(sms.numbers);  // one recipient in these tests
    item->SetName(sms.names);
    if (!sms.callerId.empty()) item->SetCallerId(sms.callerId);
    item->SetTextW(sms.text);
    if (sms.scheduled) item->Schedule(sms.schedule);
    items.push_back(item.get());
    kernel_.GetHistoryList().Add(std::move(item));
    return items.back()->Start(kernel_);
  }
  bool StartAddPhoneNumber(const std::string& number) override {
    addedNumbers.push_back(number);
    Ng::CFrameworkLock lock;
    return US::AddPhoneNumber::Start(this, 0, request_, "anna", CUserServerMessageNG::EPhoneNrType(3), number);
  }
  void IAddPhoneNumberSuccess(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    answer_ = std::string();
  }
  void IAddPhoneNumberFailed(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t, const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    answer_ = text.empty() ? "failed" : text;
  }
  // The add-number answer, once (empty: success).
  std::optional<std::string> TakeAnswer() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::optional<std::string> answer;
    answer.swap(answer_);
    return answer;
  }

  std::vector<CSmsItem*> items;

 private:
  Engine::CKernel& kernel_;
  US::AddPhoneNumber::CAddPhoneNumberRef request_ = nullptr;
  std::mutex mutex_;
  std::optional<std::string> answer_;
};

class SmsOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(&credentials);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, false);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
    host.userName = "anna";
    host.own.userName = "anna";
    host.own.numberTypes = {3, 1, 2, 4, 5};
    host.own.numbers = {"+31687654321", "", "", "", ""};
    host.own.verified = {true, false, false, false, false};
    pane.Init();
    pane.OnConnectionState(Engine::LOGGED_ON);
  }
  void TearDown() override { rig.credentials.Set(nullptr); }

  // The main window's routing of the SMS answers to their history items.
  void OnMainWindow(Engine::SNotification& n) {
    if (n.message != Rig::kEngineMessage) return;
    M* message = Engine::PayloadValue<M>(n.payload.get());
    if (message == nullptr) return;
    Ng::CFrameworkLock lock;
    CHistoryList& history = rig.kernel.GetHistoryList();
    if (n.wParam == Engine::msgSmsResponse && message->IsPresent(M::ieGuidV1)) {
      if (CSmsItem* item = history.GetSms(message->m_tGuidV1.Text)) item->OnSignalingMessage(*message);
    } else if (n.wParam == Engine::msgQueuedMessage && message->IsPresent(M::ieQueuedMessageV2)) {
      const auto& queued = message->m_tQueuedMessageV2;
      const std::string xml(message->m_tBinaryDataV1.Data.begin(), message->m_tBinaryDataV1.Data.end());
      if (CSmsItem* item = history.GetSms(queued.message)) item->OnDeliveryReport(xml);
      rig.kernel.SendQueuedMessageResponse(queued.messageId);
    }
  }
  uint32_t StateOf(CSmsItem* item) {
    Ng::CFrameworkLock lock;
    return item->GetState();
  }
  void Write(const std::string& callerId, const std::string& text) {
    pane.OnRecipientsEdited("Bert <+49 30 1234567>");
    pane.OnTextEdited(text);
    pane.OnCallerIdEdited(callerId);
  }
  // The user server's add-number requests the service received, by number.
  std::vector<std::string> AddNumberRequests() {
    std::vector<std::string> numbers;
    for (const auto& request : rig.service.Sessions().PhoneNumberRequests()) {
      if (request.add) numbers.push_back(request.number);
    }
    return numbers;
  }

  Rig rig;
  CLoginCredentials credentials;
  App::CSettingsCalvanet settings;
  Testing::CBusReceiver mainWindow{[this](Engine::SNotification& n) { OnMainWindow(n); }};
  CNoWindow window;
  CServiceSmsHost host{rig.kernel};
  CSmsPaneModel pane{window, host, settings};
};

TEST_F(SmsOnTheService, TheUserNameAsSenderGoesAtOnceAndTheDeliveryReportReachesTheHistory) {
  Write("anna", "See you at eight");
  pane.OnSend();
  ASSERT_EQ(host.items.size(), 1u);
  EXPECT_EQ(host.lookups, 0);
  CSmsItem* item = host.items[0];
  ASSERT_TRUE(rig.Until([&] { return StateOf(item) == CSmsItem::kStateSent && !rig.service.Sessions().Acknowledged().empty(); }))
      << "state " << StateOf(item);
  const auto sent = rig.service.Sessions().Sms();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, "+49301234567");
  EXPECT_EQ(sent[0].callerId, "anna");
  EXPECT_EQ(sent[0].text, "See you at eight");
  EXPECT_FALSE(sent[0].scheduled);
  EXPECT_TRUE(AddNumberRequests().empty());
  // The pane starts again and the history shows.
  EXPECT_EQ(pane.State().text, "");
  EXPECT_EQ(host.tabs.back(), Sms::kTabHistory);
}

TEST_F(SmsOnTheService, AnUnverifiedNumberIsVerifiedAddedToTheProfileAndThenTheSender) {
  host.answers = {Sms::kIdYes, Sms::kIdOk};  // start the wizard; send now
  host.wizardFinishes = true;
  Write("+31612345678", "From my own mobile");
  pane.OnSend();
  ASSERT_EQ(pane.Step(), CSmsPaneModel::EStep::kLookup);
  // The account has no verified numbers yet.
  pane.IGetVerifiedNumbersNoData();
  ASSERT_EQ(pane.Step(), CSmsPaneModel::EStep::kAddNumber);
  EXPECT_EQ(host.wizardNumbers, (std::vector<std::string>{"+31612345678"}));
  EXPECT_TRUE(host.items.empty());
  std::optional<std::string> answer;
  ASSERT_TRUE(rig.Until([&] { return (answer = host.TakeAnswer()).has_value(); }));
  EXPECT_EQ(*answer, "");
  pane.IAddPhoneNumberSuccess();
  EXPECT_EQ(AddNumberRequests(), (std::vector<std::string>{"+31612345678"}));

  ASSERT_EQ(host.items.size(), 1u);
  CSmsItem* item = host.items[0];
  ASSERT_TRUE(rig.Until([&] { return StateOf(item) == CSmsItem::kStateSent; })) << "state " << StateOf(item);
  const auto sent = rig.service.Sessions().Sms();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].callerId, "+31612345678");
  EXPECT_EQ(sent[0].text, "From my own mobile");
  EXPECT_EQ(settings.GetCallerIdForSms(), "+31612345678");
}

TEST_F(SmsOnTheService, APastScheduleSendsNothingAFutureOneIsScheduledAtTheService) {
  const int64_t now = Platform::Clock().UnixTime();
  Write("anna", "Happy birthday");
  pane.OnLater();
  pane.OnScheduleEdited(now - 120);
  pane.OnSend();
  EXPECT_TRUE(host.items.empty());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "You cannot schedule a message in the past.");

  pane.OnScheduleEdited(now + 86400);
  pane.OnSend();
  ASSERT_EQ(host.items.size(), 1u);
  CSmsItem* item = host.items[0];
  ASSERT_TRUE(rig.Until([&] { return StateOf(item) != CSmsItem::kStateSending && StateOf(item) != CSmsItem::kStateNew; }));
  const auto sent = rig.service.Sessions().Sms();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].scheduled);
  Platform::SSystemTime local;
  Platform::UnixTimeToLocalTime(now + 86400, local);
  EXPECT_EQ(sent[0].schedule, (SLegacyDateTime{local.year, local.month, local.day, local.hour, local.minute, 0}));
}

}  // namespace
}  // namespace Zorv::Views
