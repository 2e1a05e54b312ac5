// The main window's panes: the seven behind its tabs and the two laid over
// it before the logon.
//
//   tab          template  pane
//   start        723       Views::CChildDlgStart
//   contacts     164       Contacts::CChildDlgContacts
//   dial pad     163       Views::CChildDlgNumpad
//   direct call  853       Views::CChildDlgDirectCall
//   SMS          854       Views::CChildDlgSms
//   history      165       Views::CChildDlgHistory
//   active calls 724       Views::CChildDlgActiveCalls
//   logon        1129      Views::CChildDlgLogon     (over the window)
//   progress     1135      Views::CChildDlgStarting  (over the window)
//
// The controller talks to them through the interfaces of app/MainViews.h,
// which the adapters of PaneAdapters.h fill; they exist from construction,
// the panes' windows from Create on.
//
//   CMainPanes panes(window, standIns, account);
//   views.contacts = &panes.Contacts();  ...  CMainController controller(views);
//   panes.SetController(&controller);
//   panes.Create(main.GetId(), bus);      // children of the main window, receivers on the bus
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ProfileValues.h"
#include "app/mainwindow/PaneAdapters.h"
#include "app/mainwindow/SmsPaneHost.h"
#include "ui/views/start/ChildDlgStart.h"
#include "engine/bus/NotificationBus.h"
#include "ui/contacts/model/KernelContactRequests.h"

namespace Zorv::Contacts {
class CChildDlgContacts;
}
namespace Zorv::Views {
class CChildDlgActiveCalls;
class CChildDlgDirectCall;
class CChildDlgNumpad;
class CChildDlgLogon;
class CChildDlgSms;
class CChildDlgStarting;
class CLoginCredentials;
}  // namespace Zorv::Views

namespace Zorv::App {

// What the panes read of the main window.
struct SPaneServices {
  std::function<std::string()> ownName;
};

class CMainPanes {
 public:
  CMainPanes(SPaneWindow window, SPaneServices standIns, Views::CLoginCredentials& account);
  ~CMainPanes();
  CMainPanes(const CMainPanes&) = delete;
  CMainPanes& operator=(const CMainPanes&) = delete;

  void SetController(CMainController* controller) { controller_ = controller; }
  // Makes every pane's window as a child of `parent` and puts those that
  // hear the engine on `bus`; false when one could not be made.
  bool Create(Ui::WindowId parent, Engine::CNotificationBus& bus);

  // The tab's pane (nullptr for another id).
  Ui::CSkinDialog* Pane(int tab);

  // What the controller is given.
  IStartView& Start() { return *start_; }
  IContactsView& Contacts() { return contactsView_; }
  ISmsView& Sms() { return smsView_; }
  IDirectCallView& DirectCall() { return directCallView_; }
  IHistoryView& History() { return *history_; }
  IActiveCallsView& ActiveCalls() { return activeCallsView_; }

  // After a change of skin: the panes that read it themselves read it again.
  void ReloadSkin();
  // The logon pane over the window, with a message (may be empty).
  void ShowLogon(const std::string& message);
  bool IsLogonShown();
  // The name an active-calls row shows for its call.
  std::string CallDisplayName(int index);
  // A contact was added: the history's items and the active calls that
  // have no name look for one again.
  void RefreshHistoryAndCallNames();

  // The panes themselves (nullptr before Create).
  Contacts::CChildDlgContacts* ContactsPane() { return contacts_.get(); }
  Views::CChildDlgNumpad* DialPad() { return numpad_.get(); }
  Views::CChildDlgDirectCall* DirectCallPane() { return directCall_.get(); }
  Views::CChildDlgActiveCalls* ActiveCallsPane() { return activeCalls_.get(); }
  Views::CChildDlgLogon* LogonPane() { return logon_.get(); }
  Views::CChildDlgStarting* ProgressPane() { return progress_.get(); }
  Views::CChildDlgStart& StartPane() { return *start_; }
  Views::CChildDlgSms* SmsPane() { return sms_.get(); }
  Views::CChildDlgHistory& HistoryPane() { return *history_; }
  // The account the logon views store, and the profile they read.
  Views::CLoginCredentials& Account() { return account_; }
  IProfileValues& Profile() { return profile_; }

 private:
  Engine::WindowId Listen(Engine::INotificationReceiver* receiver);

  SPaneWindow window_;
  SPaneServices standIns_;
  Views::CLoginCredentials& account_;
  CMainController* controller_ = nullptr;
  CProfileValues profile_;
  Contacts::CKernelContactRequests requests_;

  CContactsViewAdapter contactsView_{controller_, window_};
  CActiveCallsViewAdapter activeCallsView_;
  CDirectCallViewAdapter directCallView_;
  CMainViewsHost viewsHost_{controller_, window_};
  CMainContactsHost contactsHost_{controller_, window_};
  CLogonShell logonShell_{controller_, window_};
  CMainHistoryHost historyHost_{controller_, window_, contactsView_};
  CSmsPaneHost smsHost_{controller_, window_, viewsHost_, contactsView_};
  CSmsViewAdapter smsView_;

  std::unique_ptr<Views::CChildDlgStart> start_;
  std::unique_ptr<Views::CChildDlgSms> sms_;
  std::unique_ptr<Views::CChildDlgHistory> history_;
  std::unique_ptr<Contacts::CChildDlgContacts> contacts_;
  std::unique_ptr<Views::CChildDlgNumpad> numpad_;
  std::unique_ptr<Views::CChildDlgDirectCall> directCall_;
  std::unique_ptr<Views::CChildDlgActiveCalls> activeCalls_;
  std::unique_ptr<Views::CChildDlgLogon> logon_;
  std::unique_ptr<Views::CChildDlgStarting> progress_;

  Engine::CNotificationBus* bus_ = nullptr;
  std::vector<Engine::WindowId> busIds_;
};

}  // namespace Zorv::App
