/*
 * Builds the main window's panes, connects them to the notification bus and to one another, and
 * takes them off again at the end. The constructor makes only the start and history panes; Create
 * makes the others, registers the receivers, links the models and then makes the windows. The
 * adapters handed to the controller exist throughout, but get their panes only at the end of
 * Create. Methods that can run before Create therefore test the later panes for null.
 */
#include "app/mainwindow/MainPanes.h"

#include "app/MainController.h"
#include "framework/trace/Trace.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "ui/skin/SkinManager.h"
#include "ui/views/calls/ChildDlgActiveCalls.h"
#include "ui/views/calls/ChildDlgDirectCall.h"
#include "ui/views/calls/ChildDlgNumpad.h"
#include "ui/views/logon/ChildDlgLogon.h"
#include "ui/views/logon/ChildDlgStarting.h"
#include "ui/views/sms/ChildDlgSms.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::App {

// The members are initialised in the order the class declares them, so window_ is filled before
// requests_ and the panes read its kernel. They must read window_, as the parameter has been moved
// from by then. The kernel pointer is dereferenced here and may not be null. Start() and History()
// return references, which is why these two panes cannot wait for Create.
CMainPanes::CMainPanes(SPaneWindow window, SPaneServices standIns, Views::CLoginCredentials& account)
    : window_(std::move(window)),
      standIns_(std::move(standIns)),
      account_(account),
      requests_(*window_.kernel),
      start_(std::make_unique<Views::CChildDlgStart>(*window_.kernel, account, Ui::kNoWindow)),
      history_(std::make_unique<Views::CChildDlgHistory>(historyHost_, *window_.kernel, account, Ui::kNoWindow)) {}

// Runs while the panes still exist, so the bus loses its receivers before they are destroyed. bus_
// is null if Create never ran; otherwise the bus must outlive this object.
CMainPanes::~CMainPanes() {
  if (bus_ != nullptr) {
    for (Engine::WindowId id : busIds_) bus_->Unregister(id);
  }
  // The adapters are declared before the panes and so are destroyed after them; cleared here, they
  // hold no pointer to a pane that has gone.
  contactsView_.SetPane(nullptr);
  activeCallsView_.SetModel(nullptr);
  directCallView_.SetModel(nullptr);
  smsView_.SetPane(nullptr);
}

// Remembers each id so that the destructor can unregister it; a receiver registered past this
// method would stay on the bus. Needs bus_, which Create sets first.
Engine::WindowId CMainPanes::Listen(Engine::INotificationReceiver* receiver) {
  const Engine::WindowId id = bus_->Register(receiver);
  busIds_.push_back(id);
  return id;
}

bool CMainPanes::Create(Ui::WindowId parent, Engine::CNotificationBus& bus) {
  bus_ = &bus;
  Engine::CKernel& kernel = *window_.kernel;
  contacts_ = std::make_unique<Contacts::CChildDlgContacts>(parent, requests_.Sources(), contactsHost_);
  numpad_ = std::make_unique<Views::CChildDlgNumpad>(viewsHost_, parent);
  directCall_ = std::make_unique<Views::CChildDlgDirectCall>(viewsHost_, kernel, account_, *window_.settings,
                                                             &profile_, parent);
  activeCalls_ = std::make_unique<Views::CChildDlgActiveCalls>(viewsHost_, kernel, account_, parent);
  logon_ = std::make_unique<Views::CChildDlgLogon>(kernel, account_, &profile_, &logonShell_);
  progress_ = std::make_unique<Views::CChildDlgStarting>(kernel);
  sms_ = std::make_unique<Views::CChildDlgSms>(smsHost_, kernel, *window_.settings, parent);

  // Their ids on the bus before their windows: the panes register for the
  // engine's states as they start.
  directCall_->SetBusId(Listen(directCall_.get()));
  activeCalls_->SetBusId(Listen(activeCalls_.get()));
  // The list inside the pane receives under an id of its own, apart from the pane's id above.
  activeCalls_->Model().List().SetWindowId(Listen(&activeCalls_->List()));
  logon_->SetBusId(Listen(logon_.get()));
  progress_->SetBusId(Listen(progress_.get()));
  // For the history it is the list, not the pane, that receives from the bus.
  history_->SetBusId(Listen(&history_->List()));
  start_->SetBusId(Listen(start_.get()));
  sms_->SetBusId(Listen(sms_.get()));
  if (window_.contactCommands != nullptr) contacts_->SetCommands(requests_, *window_.contactCommands, window_.speedDial);
  // The id is kept because the contact requests send their replies to it and the tooltips, when
  // there are any, use it too.
  const Engine::WindowId contactsId = Listen(contacts_.get());
  requests_.SetReplyWindow(contactsId);
  if (window_.contactTooltips != nullptr) contacts_->SetTooltips(*window_.contactTooltips, contactsId);
  start_->SetShowProfile(window_.showProfile);
  start_->SetImportContacts(window_.importContacts);
  // The logon and progress models each point to the other, so both panes must have been made
  // before this.
  logon_->Model().SetProgressPane(&progress_->Model());
  progress_->Model().SetLogonPane(&logon_->Model());

  // The order the main window makes its views in, then the two over it.
  const std::pair<const char*, std::function<bool()>> creates[] = {
      {"start", [&] { return start_->Create(start_->GetTemplateId(), parent); }},
      {"dial pad", [&] { return numpad_->Create(); }},
      {"direct call", [&] { return directCall_->Create(); }},
      {"SMS", [&] { return sms_->Create(); }},
      {"history", [&] { return history_->Create(history_->GetTemplateId(), parent); }},
      {"contacts", [&] { return contacts_->Create(); }},
      {"active calls", [&] { return activeCalls_->Create(); }},
      {"logon", [&] { return logon_->Create(parent); }},
      {"logon progress", [&] { return progress_->Create(parent); }},
  };
  // One failure does not stop the loop: if the SMS window cannot be made, history and the rest are
  // still tried, and the result is false.
  bool made = true;
  for (const auto& [name, create] : creates) {
    if (create()) continue;
    ZORV_TRACE("CCalvanetDlg::OnInitDialog - the %s pane could not be made", name);
    made = false;
  }
  // The two over the window show only when they are asked to.
  for (Ui::COverlappedDlg* over : {static_cast<Ui::COverlappedDlg*>(logon_.get()), static_cast<Ui::COverlappedDlg*>(progress_.get())}) {
    // A pane whose window failed above has nothing to hide.
    if (over->HasWindow()) over->Show(false);
  }
  // The adapters are attached even when a window failed, since the pane objects exist either way.
  contactsView_.SetPane(contacts_.get());
  activeCallsView_.SetModel(&activeCalls_->Model());
  directCallView_.SetModel(&directCall_->Model());
  smsView_.SetPane(sms_.get());
  return made;
}

// Before Create only the start and history tabs give a pane; the others give nullptr, just as an
// unknown id does.
Ui::CSkinDialog* CMainPanes::Pane(int tab) {
  switch (tab) {
    case Tab::kStart: return start_.get();
    case Tab::kContacts: return contacts_.get();
    case Tab::kDialpad: return numpad_.get();
    case Tab::kDirectCall: return directCall_.get();
    case Tab::kSms: return sms_.get();
    case Tab::kHistory: return history_.get();
    case Tab::kActive: return activeCalls_.get();
    default: return nullptr;
  }
}

// history_ needs no null test because the constructor made it; its window may still be missing.
void CMainPanes::ReloadSkin() {
  if (contacts_ != nullptr && contacts_->HasWindow()) contacts_->LoadSkin();
  if (history_->HasWindow()) history_->List().ApplySkin();
  if (activeCalls_ != nullptr && activeCalls_->HasWindow()) activeCalls_->List().LoadSkin(Ui::GetSkinManager());
}

// Without a logon window the message is dropped, not kept for later.
void CMainPanes::ShowLogon(const std::string& message) {
  if (logon_ != nullptr && logon_->HasWindow()) logon_->Model().Show(message, "");
}

bool CMainPanes::IsLogonShown() { return logon_ != nullptr && logon_->IsPageVisible(); }

void CMainPanes::RefreshHistoryAndCallNames() {
  if (history_) history_->ScheduleRefresh();
  if (activeCalls_) activeCalls_->Model().ResolveCallerNames();
}

// Gives an empty name before Create; the index goes to the model unchecked.
std::string CMainPanes::CallDisplayName(int index) {
  return activeCalls_ != nullptr ? activeCalls_->Model().GetDisplayNameAt(index) : std::string();
}

}  // namespace Zorv::App
