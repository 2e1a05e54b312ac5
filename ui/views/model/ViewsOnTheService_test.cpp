// The views against the real engine on the service's stand-ins (TCP on
// loopback): the logon pane and the progress pane through a logon, its
// Cancel and a wrong password; automatic logon across a restart of the
// credentials object; two telephone calls to the gateway stand-in in the
// active-calls pane (titles, state lines, tariffs, hold by double click,
// resume holding the other, the menus, the level meters while audio
// flows), DTMF from the dial pad that the gateway hears, and the
// direct-call pane's price from the service.
#include <gtest/gtest.h>

#include "app/ProfileValues.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/views/model/ActiveCallsModel.h"
#include "ui/views/model/DialPadModel.h"
#include "ui/views/model/DirectCallModel.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonPaneModel.h"
#include "ui/views/model/LogonProgressModel.h"
#include "ui/views/model/ViewsServiceTestSupport.h"
#include "ui/views/model/ViewsTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
using Rig = Testing::CViewsServiceRig;
using std::chrono::seconds;

// The progress window that keeps every text the pane drew, once each.
class CTextKeepingProgressWindow final : public ILogonProgressWindow {
 public:
  CTextKeepingProgressWindow(Testing::ViewLog& log, const CLogonProgressModel* const& pane) : inner_(log), pane_(pane) {}
  void ShowPage() override { inner_.ShowPage(); }
  void HidePage() override { inner_.HidePage(); }
  bool IsPageVisible() override { return inner_.IsPageVisible(); }
  void Redraw() override {
    if (pane_ != nullptr && !pane_->CurrentText().empty() &&
        (texts.empty() || texts.back() != pane_->CurrentText())) {
      texts.push_back(pane_->CurrentText());
    }
  }
  void SetTimer(uint32_t id, uint32_t ms) override { inner_.SetTimer(id, ms); }
  void KillTimer(uint32_t id) override { inner_.KillTimer(id); }
  std::vector<std::string> texts;

 private:
  Testing::CFakeProgressWindow inner_;
  const CLogonProgressModel* const& pane_;
};

class ViewsOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(credentials.get());
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    logonId = rig.bus.Register(&logonReceiver);
    progressId = rig.bus.Register(&progressReceiver);
    logon.SetWindowId(logonId);
    logon.SetProgressPane(&progress);
    progress.SetWindowId(progressId);
    progress.SetLogonPane(&logon);
  }
  void TearDown() override {
    rig.bus.Unregister(logonId);
    rig.bus.Unregister(progressId);
    // The calls the rig ends on its way out still ask for the user's name;
    // the credentials go before the rig does.
    rig.credentials.Set(nullptr);
  }

  // The main window's part the views rely on: a refused logon brings the
  // logon pane back with the reason; the calls' news refresh their rows.
  void OnMainWindow(Engine::SNotification& notification) {
    if (notification.message == Rig::kEngineMessage && notification.wParam == Engine::msgLOGON_FAIL) {
      ++logonFailures;
      logon.Show(LoadTranslatedString(368, "The username/password is invalid."), "");
    }
    if (notification.message == Rig::kCallMessage && calls != nullptr) {
      for (int i = 0; i < calls->GetCallCount(); ++i) calls->UpdateCall(calls->GetCallIdAt(i));
    }
  }
  void LogonAsAnna() {
    logon.Show("", "");
    logon.OnUserNameEdited("anna");
    logon.OnPasswordEdited("s3cret");
    logon.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
    ASSERT_TRUE(rig.Until([&] { return !progressWindow.IsPageVisible(); }));
  }

  Rig rig;
  std::unique_ptr<CLoginCredentials> credentials = std::make_unique<CLoginCredentials>();
  App::CProfileValues values;
  Testing::ViewLog log;
  Testing::CBusReceiver mainWindow{[this](Engine::SNotification& n) { OnMainWindow(n); }};
  Testing::CFakeLogonWindow logonWindow{log, &values};
  const CLogonProgressModel* progressPane = nullptr;
  CTextKeepingProgressWindow progressWindow{log, progressPane};
  CLogonPaneModel logon{logonWindow, rig.kernel, *credentials};
  CLogonProgressModel progress{progressWindow, rig.kernel};
  Testing::CBusReceiver logonReceiver{[this](Engine::SNotification& n) {
    if (n.message == CLogonPaneModel::kStateMessage) logon.OnConnectionState(static_cast<int32_t>(n.wParam));
  }};
  Testing::CBusReceiver progressReceiver{[this](Engine::SNotification& n) {
    if (n.message == CLogonProgressModel::kStateMessage) progress.OnConnectionState(static_cast<int32_t>(n.wParam));
  }};
  Engine::WindowId logonId = Engine::kNoWindow, progressId = Engine::kNoWindow;
  CActiveCallsModel* calls = nullptr;
  int logonFailures = 0;
};

TEST_F(ViewsOnTheService, ALogonShowsItsStatesInOrderAndCancelAndAWrongPasswordComeBack) {
  progressPane = &progress;
  LogonAsAnna();
  EXPECT_EQ(progressWindow.texts, (std::vector<std::string>{"Checking internet availability", "Connecting",
                                                            "Logging on", "Logged on"}));
  EXPECT_FALSE(logonWindow.visible);
  EXPECT_FALSE(progressWindow.IsPageVisible());
  EXPECT_FALSE(progress.IsRegistered());
  EXPECT_EQ(logon.State().userNames, (std::vector<std::string>{"anna"}));

  // Logged off, a second logon is cancelled while it connects.
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  logon.Show("", "");
  logon.OnPasswordEdited("s3cret");
  logon.Logon();
  ASSERT_TRUE(rig.Until([&] { return progressWindow.IsPageVisible(); }));
  rig.kernel.IInternetTestOk(nullptr, 0);
  ASSERT_TRUE(rig.Until([&] { return progress.LastState() == Engine::CONNECTING; }));
  progress.OnCancel();
  EXPECT_EQ(rig.State(), Engine::NULL_STATE);
  EXPECT_TRUE(logonWindow.visible);
  EXPECT_FALSE(progressWindow.IsPageVisible());

  // A wrong password: the service refuses, the logon pane comes back with
  // the reason and the focus in the password field.
  logon.OnPasswordEdited("wrong");
  logon.Logon();
  ASSERT_TRUE(rig.ConnectLogon([&] { return logonFailures > 0; })) << "state " << rig.State();
  EXPECT_TRUE(logonWindow.visible);
  EXPECT_TRUE(logon.State().messageVisible);
  EXPECT_EQ(logon.State().message, "The username/password is invalid.");
  EXPECT_EQ(logon.State().focus, SLogonPaneState::EFocus::kPassword);
  EXPECT_EQ(rig.State(), Engine::NULL_STATE);
}

TEST_F(ViewsOnTheService, AutomaticLogonHoldsAcrossARestartOfTheCredentials) {
  logon.Show("", "");
  logon.OnUserNameEdited("anna");
  logon.OnPasswordEdited("s3cret");
  logon.OnAutoLogonClicked(true);
  logon.Logon();
  ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));

  // The program starts again: a new credentials object logs on by itself.
  auto restarted = std::make_unique<CLoginCredentials>();
  EXPECT_TRUE(restarted->GetAutoLogon());
  ASSERT_EQ(restarted->GetPassword(), "s3cret");
  rig.credentials.Set(restarted.get());
  rig.kernel.Logon();
  ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));

  // Automatic logon off: after a restart there is no password to log on with.
  std::string password = "s3cret";
  restarted->SetCredentials("anna", password, false);
  auto again = std::make_unique<CLoginCredentials>();
  EXPECT_FALSE(again->GetAutoLogon());
  EXPECT_EQ(again->GetPassword(), "");
  rig.credentials.Set(again.get());
  rig.kernel.Logon();
  ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn() || rig.State() == Engine::NULL_STATE; }));
  EXPECT_FALSE(rig.LoggedOn());
  rig.credentials.Set(credentials.get());
}

class CallsOnTheService : public ViewsOnTheService {
 protected:
  void SetUp() override {
    ViewsOnTheService::SetUp();
    calls = &pane;
    listId = rig.bus.Register(&listReceiver);
    pane.List().SetWindowId(listId);
    pane.List().SetClientSize(400, 300);
    host.onDtmf = [this](char key) { SendDtmfToConnectedCall(rig.kernel, key); };
  }
  void TearDown() override {
    rig.bus.Unregister(listId);
    ViewsOnTheService::TearDown();
  }
  // Dials and waits for the gateway's answer; the call's id.
  int DialAndConnect(const std::string& number) {
    const int id = rig.Dial(number);
    EXPECT_NE(id, -1);
    EXPECT_TRUE(rig.Until([&] { return rig.Connected(id); })) << "state " << rig.CallState(id);
    return id;
  }
  CActiveCallListModel::TCall& Row(int id) { return *pane.List().FindRow(id); }
  // Waits until the engine's call states and the rows agree with `held`.
  bool Held(int id, bool held) {
    return rig.Until([&] {
      pane.UpdateCall(id);
      return rig.kernel.IsCallHeld(id) == held && Row(id).held == held;
    });
  }

  Testing::ViewLog hostLog;
  Testing::CFakeViewsHost host{hostLog};
  Testing::CFakeListView listView{log};
  Testing::CFakeActiveCallsWindow callsWindow{log};
  CActiveCallsModel pane{callsWindow, listView, host, rig.kernel, *credentials};
  Testing::CBusReceiver listReceiver{[this](Engine::SNotification& n) {
    if (n.message == CActiveCallListModel::kAutoLogonMessage) {
      pane.List().OnAutoLogonReply(n.wParam, Engine::PayloadValue<M>(n.payload.get()));
    }
  }};
  Engine::WindowId listId = Engine::kNoWindow;
};

TEST_F(CallsOnTheService, TwoCallsShowTheirRowsHoldAndResumeAndTheirLevels) {
  LogonAsAnna();
  const int first = DialAndConnect(Rig::kNumber);
  pane.AddCall(first);
  // The main window holds the talking call before it dials the next.
  rig.kernel.HoldCall(first, true, false);
  ASSERT_TRUE(Held(first, true));
  const int second = DialAndConnect(Rig::kSecondNumber);
  pane.AddCall(second);
  pane.UpdateCall(first);

  EXPECT_EQ(Row(first).title, Rig::kNumber);
  EXPECT_EQ(Row(second).title, Rig::kSecondNumber);
  EXPECT_EQ(Row(first).line2, "On hold");
  EXPECT_EQ(Row(second).line2, "Connected");
  EXPECT_EQ(Row(second).line4, "0.023000 / Minute");
  EXPECT_TRUE(Row(first).held);
  EXPECT_FALSE(Row(second).held);
  EXPECT_FALSE(Row(second).upperRight.empty());
  EXPECT_TRUE(rig.Until([&] {
    pane.UpdateCall(second);
    return !Row(second).lowerRight.empty();
  })) << "the duration";

  // The menus: each call its own hold mark.
  using E = SCallMenuEntry;
  EXPECT_EQ(pane.CallMenu(first), (std::vector<E>{{ActiveCalls::kEndCall},
                                                  {ActiveCalls::kHoldCall, true},
                                                  {ActiveCalls::kAddToConference}}));
  EXPECT_EQ(pane.CallMenu(second), (std::vector<E>{{ActiveCalls::kEndCall},
                                                   {ActiveCalls::kHoldCall, false},
                                                   {ActiveCalls::kAddToConference}}));

  // A double click on the second row holds its call.
  pane.List().OnLeftButtonDown(100, 88 + 10, 0);
  pane.List().OnLeftButtonUp(100, 88 + 10, 0);
  pane.List().OnDoubleClick(100, 88 + 10);
  pane.OnListDoubleClick();
  ASSERT_TRUE(Held(second, true));
  EXPECT_EQ(Row(second).line2, "On hold");

  // Resuming the first holds every other call first, then resumes it.
  pane.List().OnLeftButtonDown(100, 10, 0);
  pane.OnListDoubleClick();
  ASSERT_TRUE(Held(first, false));
  EXPECT_TRUE(rig.kernel.IsCallHeld(second));
  pane.OnListDoubleClick();
  ASSERT_TRUE(Held(first, true));
  pane.List().OnLeftButtonDown(100, 88 + 10, 0);
  pane.OnListDoubleClick();
  ASSERT_TRUE(Held(second, false));
  EXPECT_TRUE(rig.kernel.IsCallHeld(first));

  // The level meters move while the tone and its echo flow in the second call.
  EXPECT_TRUE(rig.Until([&] {
    pane.OnTimer(CActiveCallsModel::kLevelTimer);
    return pane.MicLevel() > -70 && pane.SpeakerLevel() > -70;
  })) << "mic " << pane.MicLevel() << " speaker " << pane.SpeakerLevel();

  // The dial pad's keys go into the connected call and the number.
  CDialPadModel pad(host);
  for (int key : {1004, 1005, DialPad::kHash}) pad.OnKey(key);
  EXPECT_EQ(host.number, "12#");
  EXPECT_TRUE(rig.Until([&] { return rig.GatewayCall(Rig::kSecondNumber).dtmfSignalled == "12#"; }))
      << rig.GatewayCall(Rig::kSecondNumber).dtmfSignalled;

  // The menu's End ends the selected call.
  pane.OnCommand(ActiveCalls::kEndCall);
  EXPECT_TRUE(rig.Until([&] { return rig.GatewayCall(Rig::kSecondNumber).endedByClient; }));
}

TEST_F(CallsOnTheService, TheDirectCallPaneShowsTheServicesPrice) {
  // The service prices a direct call: 0.05 to set up, 0.02 a minute on each side.
  rig.server.Service().AddHandler(M::mtChargeInfoRequest, [](ConnServer::CServiceSessions::SContext& context) {
    M answer;
    answer.m_tHeader.messagetype = M::mtChargeInfoResponse;
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = 1;
    answer.SetPresent(M::ieClickToCallChargeInfoV1);
    answer.m_tClickToCallChargeInfoV1.iASideSetupCharge = 50000;
    answer.m_tClickToCallChargeInfoV1.iASideTariff = 20000;
    answer.m_tClickToCallChargeInfoV1.iBSideTariff = 20000;
    context.reply(answer);
  });
  App::CSettingsCalvanet settings;
  Testing::CFakeDirectCallWindow window(log);
  CDirectCallModel direct(window, host, rig.kernel, *credentials, settings, &values);
  Testing::CBusReceiver receiver([&](Engine::SNotification& n) {
    if (n.message == CDirectCallModel::kStateMessage) direct.OnConnectionState(static_cast<int32_t>(n.wParam));
    if (n.message == CDirectCallModel::kChargeInfoMessage) {
      direct.OnChargeInfoReply(n.wParam, Engine::PayloadValue<M>(n.payload.get()));
    }
  });
  const Engine::WindowId id = rig.bus.Register(&receiver);
  direct.SetWindowId(id);
  direct.Init();
  LogonAsAnna();
  ASSERT_TRUE(rig.Until([&] { return direct.State().enabledLook; }));
  direct.OnOwnNumberEdited("+31201234567");
  direct.OnDestinationEdited("+4930123456");
  direct.OnMouseOverCall();
  ASSERT_TRUE(rig.Until([&] { return !direct.PriceText().empty(); }));
  EXPECT_EQ(direct.TooltipText(DirectCall::kCall),
            App::FormatCreditAmount(40000) + " / Minute (connection fee: " + App::FormatCreditAmount(50000) + ")");
  rig.bus.Unregister(id);
}

}  // namespace
}  // namespace Zorv::Views
