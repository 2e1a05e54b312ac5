/*
 * Runs the program's main window: it ties the panes, popups, menu, skin and timers to one
 * controller and starts and ends the engine. The constructor builds the controller and what it
 * looks at; OnInitDialog then loads settings, language, menu and skin, starts the engine, and
 * makes the parts that need a running one. Engine notifications are queued on a bus and delivered
 * by OnMessage on the GUI thread, and timed work runs from one window timer set to the next due
 * time. Queued messages and timers can outlast the engine, so handlers check ended_ or the
 * controller's Exiting() first.
 */
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainVersionCheck.h"
#include "app/mainwindow/MainContactFiles.h"
#include "app/mainwindow/MainImport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <limits>

#include "app/CommandLineSwitches.h"
#include "app/HandOver.h"
#include "app/MachineIdentity.h"
#include "app/ProblemReport.h"
#include "app/SettingsCalvanet.h"
#include "app/SubscriptionEntries.h"
#include "app/mainwindow/DesktopSession.h"
#include "app/mainwindow/FallbackSkinControls.h"
#include "app/mainwindow/KernelDesktop.h"
#include "app/mainwindow/MainControl.h"
#include "app/mainwindow/MainDevices.h"
#include "app/mainwindow/MainKeyInput.h"
#include "app/mainwindow/MainMessages.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainMailContacts.h"
#include "app/mainwindow/MainServiceReplies.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "app/mainwindow/MainStatusBar.h"
#include "app/mainwindow/MainTones.h"
#include "app/mainwindow/MainVolume.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/TrayImage.h"
#include "app/windows/WindowHelpers.h"
#include "engine/contacts/ContactStore.h"
#include "engine/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "engine/history/HistoryList.h"
#include "ui/views/history/ChildDlgHistory.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "phone/ui/CountryComboBase.h"
#include "ui/platform/Application.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/controls/SkinButton2.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/translation/Translator.h"
#include "ui/views/calls/ChildDlgActiveCalls.h"
#include "ui/views/dialogs/TestVersionDlg.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::App {

using Ui::WindowId;

namespace {

// The controls of template 137 the skin places, with their kinds; each is
// a control of the logged-on user interface.
struct SSkinBinding {
  int type;
  const char* skinId;
  int controlId;
};

// BindControls walks this table once. The rest of the file addresses the controls by these ids as
// plain numbers, so an id changed here has to change there too: 1096 is the dial text's combo box,
// 1029 and 1099 are the two off-hook buttons that are enabled together, and 1030 is the on-hook
// button.
constexpr SSkinBinding kBindings[] = {
    {Ui::kSkinTypeButton, "close", 1021},         {Ui::kSkinTypeButton, "minimize", 1022},
    {Ui::kSkinTypeButton, "maximize", 1023},      {Ui::kSkinTypeButton, "Profile", 1001},
    {Ui::kSkinTypeButton, "AddContact", 1002},    {Ui::kSkinTypeButton, "Chat", 1003},
    {Ui::kSkinTypeButton, "SpeakerPhone", 1004},  {Ui::kSkinTypeButton, "Search", 1047},
    {Ui::kSkinTypeButton, "buycredit", 1048},     {Ui::kSkinTypeButton, "offhook.directcall", 1099},
    {Ui::kSkinTypeButton, "offhook", 1029},       {Ui::kSkinTypeButton, "onhook", 1030},
    {Ui::kSkinTypeButton, "button.size", 1057},   {Ui::kSkinTypeButton, "options", 1042},
    {Ui::kSkinTypeButton, "liveupdate", 1043},    {Ui::kSkinTypeButton, "show.start", 1050},
    {Ui::kSkinTypeButton, "show.contacts", 1051}, {Ui::kSkinTypeButton, "show.dialpad", 1052},
    {Ui::kSkinTypeButton, "show.directcall", 1053}, {Ui::kSkinTypeButton, "show.sms", 1054},
    {Ui::kSkinTypeButton, "show.calllist", 1055}, {Ui::kSkinTypeButton, "show.activecalls", 1056},
    {Ui::kSkinTypeComboBox, "infocombo", 1096},   {Ui::kSkinTypeHyperlink, "link.addcredits", 1079},
    {Ui::kSkinTypeHyperlink, "link.todo", 1080},  {Ui::kSkinTypeHyperlink, "link.changes", 1081},
    {Ui::kSkinTypeSlider, "volume", 1293},        {Ui::kSkinTypeSlider, "recording", 1294},
};

// The panes by tab, with their skin ids.
constexpr std::pair<int, const char*> kPaneSkinIds[] = {
    {Tab::kStart, "Start"}, {Tab::kContacts, "contacts"},   {Tab::kDialpad, "numpad"},
    {Tab::kDirectCall, "DirectCall"}, {Tab::kSms, "Sms"}, {Tab::kHistory, "CallList"},
    {Tab::kActive, "ActiveCalls"}};

// A control missing from this list, such as 1021 to 1023, gets no event filter: it shows no tip
// from here and does not report the pointer entering it.
constexpr int kToolTipControls[] = {1001, 1002, 1003, 1004, 1047, 1099, 1029, 1030, 1042, 1043,
                                    1050, 1051, 1052, 1053, 1054, 1055, 1056, 1079, 1293, 1294};

// These ids have no entry in kBindings. 1698 nevertheless gets the typing hint and is handed to
// the key input.
constexpr int kUnskinnedControls[] = {1097, 1698};

constexpr const char* kPositionSection = "WindowPositions";

// The menu bar's items only a developer's build shows.
constexpr int kTestViewItems[] = {33181, 32928, 32929};
// 33197 is taken out here with the others, and InsertVerificationMenuItem puts it back at a
// computed place.
constexpr int kHiddenHelpItems[] = {32965, 33210, 33211, 33197, 33194};
// The popup at this position lies behind the Help popup at 4, so removing it leaves the Help
// popup's position as it was.
constexpr int kTestPopupPosition = 5;
// The menu loses this item, but the panes' importContacts hook still runs the same command number.
constexpr int kImportFromMailClient = 32959;

QImage LoadIcon(int id) { return QImage(QStringLiteral(":/zorv/res/icon-%1.png").arg(id)); }

}  // namespace

// What the user does anywhere in the program, and the main window's size:
// the window's timer table is told, so that what follows them (the call
// buttons, the credit controls, the size button) is brought up to date
// then rather than on a poll.
class CWindowChangeFilter final : public QObject {
 public:
  // Installed on the application object, the filter sees the events of the GUI thread's other
  // objects as well, dialogs and popups included, and not just those of the main window.
  CWindowChangeFilter(QWidget* top, CWindowTimerTable& table) : top_(top), table_(table) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~CWindowChangeFilter() override { QCoreApplication::instance()->removeEventFilter(this); }
  CWindowChangeFilter(const CWindowChangeFilter&) = delete;
  CWindowChangeFilter& operator=(const CWindowChangeFilter&) = delete;

 protected:
  // A filter runs before the event reaches its receiver, so the table hears that the state may
  // change, not that it has. Returning false lets the event go on to its widget. Resize and Show
  // come from child widgets too, hence the comparison with the top widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::InputMethod:
      case QEvent::Drop: table_.OnWindowStateMayChange(); break;
      case QEvent::Resize:
      case QEvent::Show:
        if (watched == top_) table_.OnWidthMayChange();
        break;
      default: break;
    }
    return false;
  }

 private:
  // Becomes null when the widget is destroyed, so a later object at the same address is not taken
  // for the main window.
  QPointer<QWidget> top_;
  // Not owned. The window's destructor drops the filter explicitly while the table still exists.
  CWindowTimerTable& table_;
};

// The tool tips' texts come on request, as the control under the mouse
// asks for them, so that they follow the language and the call state.
class CToolTipFilter final : public QObject {
 public:
  explicit CToolTipFilter(CCalvanetDlg& owner) : owner_(owner) {}
  // A null widget is skipped, so the caller can pass ids the window has no control for. The
  // widget's address is the key. The destroyed signal removes the entry, so that a new widget at a
  // reused address does not inherit the old control's tip.
  void Add(QWidget* widget, int controlId) {
    if (widget == nullptr) return;
    controls_[widget] = controlId;
    widget->installEventFilter(this);
    QObject::connect(widget, &QObject::destroyed, this, [this, widget] { controls_.erase(widget); });
  }
  size_t Count() const { return controls_.size(); }

 protected:
  // Handles two events of the registered widgets. Enter is reported to the window and passed on. A
  // tool tip request is answered here and consumed, so the widget's own tip does not appear as
  // well. A widget that is not in the map keeps Qt's normal handling.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) {
      if (const auto found = controls_.find(static_cast<QWidget*>(watched)); found != controls_.end()) {
        owner_.OnPointerOverControl(found->second);
      }
      return false;
    }
    if (event->type() != QEvent::ToolTip) return false;
    const auto found = controls_.find(static_cast<QWidget*>(watched));
    if (found == controls_.end()) return false;
    const std::string text = owner_.ToolTipText(found->second);
    auto* help = static_cast<QHelpEvent*>(event);
    // An empty text also takes away a tip still showing from before, for example when the call
    // state has left nothing to say.
    if (text.empty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdString(text), found->first);
    }
    return true;
  }

 private:
  CCalvanetDlg& owner_;
  std::map<QWidget*, int> controls_;
};

// The engine's notifications, delivered on the GUI thread: each post asks
// the window, through the window layer's message queue (which any thread may
// post to, and which drops what is left for a window that has gone), to
// deliver what is queued.
class CCalvanetDlg::CDeliveringBus final : public Engine::INotificationBus {
 public:
  // The notification is queued before the wake-up is posted, so the GUI thread finds it when it
  // delivers. If the inner bus refuses it, no wake-up is sent and the caller gets false. One
  // delivery can cover several posts.
  bool Post(Engine::WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
            std::unique_ptr<Engine::INotificationPayload> payload) override {
    if (!inner.Post(window, message, wParam, lParam, std::move(payload))) return false;
    Ui::PostAppMessage(target.load(), kDeliverMessage);
    return true;
  }
  bool IsWindow(Engine::WindowId window) override { return inner.IsWindow(window); }
  bool IsWindowVisible(Engine::WindowId window) override { return inner.IsWindowVisible(window); }

  static constexpr uint32_t kDeliverMessage = Ui::kMainWindowEngineEvent;
  Engine::CNotificationBus inner;
  // Atomic because Post reads it on whichever thread notifies, while OnInitDialog sets it on the
  // GUI thread once the window has its id.
  std::atomic<Ui::WindowId> target{Ui::kNoWindow};
};

// No window exists yet: the parts and the message handler are made with kNoWindow, and
// OnInitDialog gives them their owner. The order follows the pointers: the panes come first
// because the views point into them, then the controller made from those views, then the timer
// table, which runs on the controller's timers. The many lambdas look their members up when
// called, and several of those (tones_, volume_, import_, control_) are made only in OnInitDialog.
CCalvanetDlg::CCalvanetDlg(SMainWindowServices services)
    : Ui::CSkinDialog(kTemplateId, true),
      services_(std::move(services)),
      credentials_(services_.credentials),
      bus_(std::make_unique<CDeliveringBus>()),
      userSettings_(*this),
      tray_(*this) {
  SetSkinName("MainView");
  // The active skin, which the window, its panes and popups read their
  // pictures, colours and sizes from.
  Ui::GetSkinManager().Load();
  Views::CLoginCredentials& account =
      services_.account != nullptr ? *services_.account : Views::CLoginCredentials::GetInstance();
  // Without credentials from outside the window makes its own over the same account object.
  // credentials_ is a plain pointer in both cases; ownCredentials_ holds the ownership.
  if (credentials_ == nullptr) {
    ownCredentials_ = std::make_unique<CProfileCredentials>(account);
    credentials_ = ownCredentials_.get();
  }
  parts_ = std::make_unique<CMainParts>(Ui::kNoWindow, [this](bool on) {
    // The table is made near the end of this constructor, so a knock asked for before then is
    // dropped.
    if (table_) table_->PlayKnock(on);
  });
  SPaneWindow paneWindow;
  paneWindow.kernel = &Kernel();
  paneWindow.settings =
      services_.controller.settings != nullptr ? services_.controller.settings : &CSettingsCalvanet::GetInstance();
  paneWindow.userSettings = &userSettings_.Values();
  paneWindow.boxes = &parts_->boxes;
  paneWindow.webConfig = services_.controller.webConfig;
  paneWindow.languageId = services_.controller.languageId;
  paneWindow.contextMenu = [this](int x, int y) { OnContextMenu(Ui::SPoint{x, y}); };
  paneWindow.showAbout = [this] { parts_->dialogs.ShowAbout(); };
  paneWindow.runLogonDialog = [this](int page) { return RunLogonDialog(page); };
  paneWindow.dialKey = [this](char key) {
    // The tones need the running engine and are missing until it has started; a key pressed before
    // then makes no sound.
    if (tones_) tones_->DialKey(key);
  };
  // The pane's bar sets the output volume as the window's own does.
  paneWindow.volumeSlider = [this](int position) {
    if (volume_) volume_->Control().OnTrackBarMoved(IVolumeView::kMainBar, position);
  };
  paneWindow.clearHistory = [this] { OnClearHistory(); };
  paneWindow.addContact = [this](const std::string& number, const std::string& name) {
    ShowAddContactDlg(number, name, 1);
  };
  paneWindow.addContactFor = [this](const std::string& number, Views::CAddContactV4Dlg::EReason reason) {
    addContact_.Open(number, "", 1, reason);
  };
  paneWindow.forwardAddContactReplies = [this](Views::ISmsPaneHost::AddReplyTarget target) {
    addContact_.SetReplyTarget(std::move(target));
  };
  paneWindow.contactAdded = [this](uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) {
    addContact_.OnContactAdded(wParam, std::move(reply));
  };
  paneWindow.showNextUnreadMessage = [this] { ShowNextUnreadMessage(); };
  // Answers true only when the popup was showing this very message and has been closed. A popup
  // that has moved on to another message stays open.
  paneWindow.closeMessagePopupOf = [this](uint32_t historyId) {
    if (historyId != shownMessageId_ || !parts_->popups.IsVisible(ITrayPopups::kMessage)) return false;
    parts_->popups.Close(ITrayPopups::kMessage);
    return true;
  };
  paneWindow.viewMessage = [this](const std::string& header, const std::string& text, bool sms) {
    // A message in tool-tip colours, an SMS in the pale blue of an inactive caption.
    messageViewer_.SetBkColor(sms ? Ui::Rgb(215, 228, 242) : Ui::GetSysColor(Ui::ESysColor::kInfoBk));
    messageViewer_.ShowText(header, text);
  };
  paneWindow.playRecording = [this](const std::string& path) {
    std::string error;
    // A recording that does not play is merely traced; the user gets no message.
    if (!voiceMail_.Play(path, error)) ZORV_TRACE("CCalvanetDlg - the voicemail does not play: %s", error.c_str());
  };
  paneWindow.showProfile = [this] { OnPersonalProfile(); };
  paneWindow.importContacts = [this] { RunCommand(32959); };  // "Import from Outlook..."
  paneWindow.speedDial = &speedDial_;
  paneWindow.sendSms = [this](const Views::SSmsHandOver& sms) {
    return windowMessages_->Messages().SendSms(sms.numbers, sms.names, sms.callerId, sms.text,
                                               sms.scheduled ? &sms.schedule : nullptr);
  };
  paneWindow.contactCommands = &contactCommands_;
  paneWindow.contactTooltips = &contactCommands_;
  SPaneServices standIns;
  // Asked at call time, since the controller is made after the panes that receive this function.
  standIns.ownName = [this] { return controller_->OwnContact().userName; };
  panes_ = std::make_unique<CMainPanes>(std::move(paneWindow), std::move(standIns), account);
  // No logon dialog of its own: the logon pane over the window takes the
  // user's account, and the window goes on when the user logs on there.
  parts_->dialogs.SetLogon([this] {
    panes_->ShowLogon("");
    return false;
  });
  parts_->dialogs.SetKernel([this]() -> Engine::CKernel& { return Kernel(); });
  parts_->dialogs.SetAccountNotice(
      [this](const std::string& text, uint32_t action) { panes_->Start().ShowAccountNotice(text, action); });

  // The window plays four parts itself (view, shell, parts and WAN tests); the others are pointers
  // into parts_, panes_ and members of its own. The controller keeps working through them, so what
  // they point to has to stay alive as long as it is used.
  SMainViews views;
  views.view = this;
  views.shell = this;
  views.tray = &parts_->popups;
  views.sounds = &parts_->sounds;
  views.boxes = &parts_->boxes;
  views.dialogs = &parts_->dialogs;
  views.parts = this;
  views.start = &panes_->Start();
  views.contacts = &panes_->Contacts();
  views.sms = &panes_->Sms();
  views.directCall = &panes_->DirectCall();
  views.history = &panes_->History();
  views.activeCalls = &panes_->ActiveCalls();
  views.wanTests = this;
  CMainMailContacts::SHooks mailHooks;
  mailHooks.store = [this]() -> CContactStore& { return Kernel().GetContactStore(); };
  mailHooks.contacts = [this]() -> IContactsView* { return &panes_->Contacts(); };
  mailHooks.failed = [this](uint32_t code, const std::string& name) { controller_->OnMailContactsFailed(code, name); };
  mailHooks.counted = [this] { controller_->UpdateContactCount(); };
  // The folder from the services wins; an empty one stands for the program's own library folder.
  mailContacts_ = std::make_unique<CMainMailContacts>(services_.mailModuleFolder.empty()
                                                          ? CMainMailContacts::ProgramLibraryFolder()
                                                          : services_.mailModuleFolder,
                                                      *bus_, bus_->inner, std::move(mailHooks));
  views.mailContacts = mailContacts_.get();
  // The import itself is made in OnInitDialog. The view therefore fetches the pointer when used,
  // and has to cope with null until then.
  importView_ = std::make_unique<CMainImportView>([this] { return import_.get(); });
  views.contactsImport = importView_.get();
  MakeChats();
  views.chats = chats_.get();
  // Works on a copy, so that the defaults filled in below do not change the services the window
  // was given.
  SMainControllerServices controllerServices = services_.controller;
  if (controllerServices.userSettings == nullptr) controllerServices.userSettings = &userSettings_.Values();
  if (controllerServices.credentials == nullptr) controllerServices.credentials = credentials_;
  controller_ = std::make_unique<CMainController>(views, controllerServices);
  // Closes the circle: the panes were needed to make the controller and learn of it only now.
  panes_->SetController(controller_.get());
  subscriptions_ =
      std::make_unique<CSubscriptionEntries>(controller_->Timers(), controllerServices.clock, views.start);

  // As with the credentials, a given object is used as it is and a missing one is replaced by the
  // desktop's, owned by the window.
  IIdleTime* idle = services_.idle;
  if (idle == nullptr) {
    ownIdle_ = std::make_unique<CDesktopIdleTime>();
    idle = ownIdle_.get();
  }
  IKeepAwake* keepAwake = services_.keepAwake;
  if (keepAwake == nullptr) {
    ownKeepAwake_ = std::make_unique<CDesktopKeepAwake>();
    keepAwake = ownKeepAwake_.get();
  }
  SMainWindowMessagesActions actions;
  actions.kernel = [this]() -> Engine::CKernel& { return Kernel(); };
  actions.ownContact = [this]() -> const CContactRecord& { return controller_->OwnContact(); };
  actions.webConfig = [this] {
    return services_.controller.webConfig ? services_.controller.webConfig() : CWebConfig::GetInstance().GetValues();
  };
  actions.signIn = [this] { OnSignIn(); };
  actions.setSmsLimited = [this](bool limited) { panes_->Sms().SetSingleMessageLimit(limited); };
  actions.exitApplication = [this](uint32_t reason, const std::string& text) {
    controller_->ExitApplication(reason, text, false);
  };
  actions.smsAdded = [this](const std::string& guid) { panes_->History().RefreshSms(guid); };
  actions.import = [this] { return import_.get(); };
  actions.ownPictureChanged = [this] { chats_->OnOwnPictureChanged(); };
  actions.refreshHistoryAndCallNames = [this] { panes_->RefreshHistoryAndCallNames(); };
  windowMessages_ = std::make_unique<CMainWindowMessages>(Ui::kNoWindow, parts_->boxes, std::move(actions), *keepAwake);
  table_ = std::make_unique<CWindowTimerTable>(controller_->Timers(), static_cast<IWindowTimerHost&>(*this),
                                                *idle, *windowMessages_);
  // An expired timer is offered to the controller first. Only an id it does not know goes on to
  // the window, which is how the controller's own exit waits keep running while OnWindowTimer
  // ignores the rest.
  controller_->Timers().SetExpiry([this](uint32_t id) {
    if (!controller_->OnTimer(id)) OnWindowTimer(id);
  });
  // Called when the set of timers changes, so that a timer due earlier than the one armed is not
  // woken late. Until the window exists ArmSchedule does nothing.
  controller_->Timers().SetScheduleChanged([this] { ArmSchedule(); });
  // Every engine notification may change the calls, the credit and the
  // buttons that follow them.
  controller_->SetNotified([this] { table_->OnWindowStateMayChange(); });
}

// Takes the parts down in an explicit order: first what runs on other threads or could still call
// back, then the bus registration, then the panes' link to the controller, then the parts that
// hold pointers to each other. Moving a line can leave one of them with a dangling pointer.
CCalvanetDlg::~CCalvanetDlg() {
  // The control interface's threads reach the controller and the panes:
  // they end first.
  if (control_) {
    controller_->SetControlNotices(nullptr);
    control_.reset();
  }
  // The detector reports on its own thread and posts to this window, so it stops before the window
  // goes.
  SecondApplicationStartDetector::CancelDetecting(detector_);
  languageEditor_.reset();
  // The hooks were set only after a successful engine start, so only then are they taken back.
  if (engineStarted_) SetCallHooks(false);
  // A version check still running would answer what goes here.
  versionCheck_.reset();
  // A WAN test still running would call back into what goes here.
  if (const uintptr_t test = controller_->PendingWanTest(); test != 0) Cancel(test);
  // Clears the global registrations only if they are still this window's. The country source
  // captures the window and would otherwise be asked after it has gone.
  if (Ui::GetMainWindow() == this) {
    Ui::SetMainWindow(nullptr);
    Ui::SetOwnCountrySource({});
  }
  // Both callbacks capture the window. They go before the parts do, so that a timer stopped during
  // the tear-down no longer rearms the window timer and a late notification no longer reaches the
  // table.
  controller_->Timers().SetScheduleChanged({});
  controller_->SetNotified({});
  // Its workers reach the engine: they end before it does.
  import_.reset();
  contactFiles_.reset();
  serviceReplies_.reset();
  mailContacts_.reset();
  // The number is given back after the import, contact file and mail workers have gone, as they
  // post through the same bus.
  if (busId_ != Engine::kNoWindow) bus_->inner.Unregister(busId_);
  // The controller goes before the panes do: what their windows still tell
  // on their way out reaches no controller.
  panes_->SetController(nullptr);
  tray_.Remove();
  parts_->popups.CloseAll();
  // The sounds keep a plain pointer to the tones, so it is cleared before tones_ is freed.
  parts_->sounds.SetTones(nullptr);
  changes_.reset();
  keyInput_.reset();
  // The devices were given a pointer to the tones as well, and therefore go first.
  devices_.reset();
  tones_.reset();
  volume_.reset();
}

Engine::CNotificationBus& CCalvanetDlg::WindowBus() { return bus_->inner; }

// Registers the control classes, then makes the window. OnInitDialog returns true even when the
// engine failed to start, so a successful Create is not enough: engineStarted_ is asked too. On
// failure the window is destroyed here and the caller gets null.
std::unique_ptr<CCalvanetDlg> CCalvanetDlg::Make(SMainWindowServices services) {
  Ui::RegisterSkinControls();
  // Whatever class the skinned controls leave out.
  RegisterFallbackSkinControls();
  auto window = std::make_unique<CCalvanetDlg>(std::move(services));
  if (!window->Create() || !window->engineStarted_) return nullptr;
  return window;
}

// ---------------------------------------------------------------------------
// Initialisation

void CCalvanetDlg::ApplyIdleThresholds() {
  const SUserSettings& values = controller_->UserSettings();
  // The options page stores a 0 as typed, and the next start reads it as
  // the default; until then it stands for the default here too, not for
  // "away at once".
  CWindowTimerTable::SIdleThresholds thresholds;
  // With awayMinutes stored as 0 and notAvailableMinutes as 20, for instance, the first keeps the
  // default of SIdleThresholds and the second becomes 20.
  if (values.awayMinutes != 0) thresholds.awayMinutes = values.awayMinutes;
  if (values.notAvailableMinutes != 0) thresholds.notAvailableMinutes = values.notAvailableMinutes;
  table_->SetIdleThresholds(thresholds);
}

// The order matters throughout. The settings come before what reads them (thresholds, language,
// tones, hot keys), the controls and panes are recorded before the skin is applied to them, and
// the bus number exists before the engine parts that receive it. Everything after the engine's
// start relies on it running. The framework lock is held for the whole method.
bool CCalvanetDlg::OnInitDialog() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnInitDialog");
  ZORV_TRACE_SCOPE();
  Ui::CSkinDialog::OnInitDialog();
  Ui::SetMainWindow(this);
  // Typed numbers are read in the account's country wherever a number
  // field shows a flag.
  Ui::SetOwnCountrySource([this] { return controller_->OwnContact().country; });
  parts_->boxes.SetOwner(GetId());
  parts_->dialogs.SetOwner(GetId());
  parts_->dialogs.SetAbout(services_.showAbout);
  parts_->dialogs.SetOptions([this](int page) { DisplayOptionsV2(page); });
  parts_->dialogs.SetLiveUpdate([this](bool autoUpdate, int32_t reason) { DisplayLiveUpdate(autoUpdate, reason); });
  // The active calls pane has a volume slider of its own. It is looked up on request, because the
  // pane's window may not exist yet; kNoWindow stands for that.
  volume_ = std::make_unique<CMainVolume>(GetId(), [this] {
    Views::CChildDlgActiveCalls* pane = panes_->ActiveCallsPane();
    return pane != nullptr && pane->HasWindow() ? pane->GetItem(Views::ActiveCalls::kVolume) : Ui::kNoWindow;
  });
  windowMessages_->SetOwner(GetId());
  userSettings_.LoadSettings();
  ApplyIdleThresholds();
  LoadLanguage();
  SetText(Engine::GetProductName() + " " + GetProductVersionInfo().text);
  // Without its menu the window gives up: it reports the failure and returns false before the
  // engine is started, and Make then answers null.
  if (!LoadMenuBar()) {
    SendMailText(true, false, "", "Unable to load menu", "menu %d", kMenuBar);
    return false;
  }
  BuildLanguageMenu();
  for (size_t i = 0; i < statusIcons_.size(); ++i) statusIcons_[i] = LoadIcon(kStatusIcons[i]);
  trayBase_ = LoadTrayBase();
  trayStrip_ = LoadTrayStrip();
  if (QWidget* top = TopWidget(); top != nullptr) top->setWindowIcon(QIcon(QPixmap::fromImage(LoadIcon(kAppIcon))));
  BindControls();
  parts_->popups.AddSkinRecords(*this);
  AddToolTips();
  // Only reads the choice into the fields; ReActivateSkin further down applies it.
  ReadSkinChoice();
  // Comes before the devices are made, as they are given the control interface's pointer.
  StartControlInterface();
  // The panes' windows have to exist before they are added below as views the skin places.
  panes_->Create(GetId(), bus_->inner);
  for (const auto& [tab, skinId] : kPaneSkinIds) {
    // The panes belong to the logged-on user interface too.
    if (Ui::SkinControlRecord* record = AddSkinView(skinId, panes_->Pane(tab)); record != nullptr) {
      record->hideWhenOffline = true;
    }
  }
  // Applies the skin after the controls, popup records and pane views have been registered, so
  // that one pass reaches them all.
  ReActivateSkin();
  // Until the logon the view says that the client is not logged on.
  HideLoggedOnControls();

  // The wake-up target is set before the controller is registered, so that a notification for it
  // finds a window to be delivered through.
  bus_->target = GetId();
  busId_ = bus_->inner.Register(controller_.get(), false);
  controller_->SetWindow(busId_);
  MakeServiceReplies();
  desktop_ = std::make_unique<CKernelDesktop>();
  CMainContactFiles::SHooks fileHooks;
  fileHooks.isLoggedOn = [this] { return IsLoggedOn(); };
  fileHooks.showNotLoggedOn = [this] { ShowNotLoggedOn(); };
  fileHooks.messageBox = [this](const std::string& text, const std::string& caption) {
    parts_->boxes.MessageBox(text, caption, Ui::kMbOk);
  };
  fileHooks.ownProfile = [this](CContactRecord& profile) {
    profile = controller_->OwnContact();
    return !profile.userName.empty();
  };
  // The contact files and the import below get the outer bus to post on, which also wakes the
  // window, and the inner one beside it.
  contactFiles_ = std::make_unique<CMainContactFiles>(Kernel(), *bus_, bus_->inner, GetId(), std::move(fileHooks));
  CMainImport::SHooks importHooks;
  importHooks.messageBox = [this](const std::string& text, const std::string& caption) {
    parts_->boxes.MessageBox(text, caption, Ui::kMbOk);
  };
  importHooks.bringToFront = [this] { BringToFront(); };
  importHooks.ownUserName = [this] { return controller_->OwnContact().userName; };
  importHooks.ownProfile = [this] { return controller_->OwnContact(); };
  importHooks.closeProfileWindow = [this] { contactCommands_.CloseProfileWindow(); };
  importHooks.showProfile = [this](const CContactRecord& contact) { contactCommands_.ShowProfile(contact); };
  importHooks.refreshHistoryAndCallNames = [this] { panes_->RefreshHistoryAndCallNames(); };
  import_ = std::make_unique<CMainImport>(Kernel(), *bus_, bus_->inner, GetId(), std::move(importHooks));
  const SEngineWindows windows{bus_.get(), busId_, nullptr, credentials_, desktop_.get()};
  // A factory in the services can supply other engine parts; without one the real ones are made
  // for the same set of windows.
  engineParts_ = services_.makeEngineParts ? services_.makeEngineParts(windows)
                                           : std::make_unique<CEngineParts>(windows);
  CEngineStart engine(*engineParts_);
  // A failed start still returns true, leaving engineStarted_ false. The tones, devices, key input
  // and popup handlers are not made then, which is why their users test for null.
  if (!engine.Start(*this)) return true;
  engineStarted_ = true;
  Kernel().SetConnectionSpeed(static_cast<int32_t>(connectionSpeed_));
  // The own port chosen in the options: the peer-to-peer sockets prefer it
  // from the first logon on.
  if (const SUserSettings& saved = userSettings_.Values(); saved.usePortSetting == 1) {
    Kernel().SetLocalListeningPort(static_cast<int>(saved.useOwnerPort));
  }
  SetCallHooks(true);
  tones_ = std::make_unique<CMainTones>(Kernel(), userSettings_.Values(), [this](bool on) { table_->PlayKnock(on); },
                                        GetId());
  parts_->sounds.SetTones(&tones_->Tones());
  // Made after the tones, whose pointer it receives, and before the key input. Its watch runs on
  // the controller's timers and comes back through OnWindowTimer.
  devices_ = std::make_unique<CMainDevices>(
      Kernel(), userSettings_, &tones_->Tones(), [this](const std::string& output) { ChangeMixer(output); },
      &panes_->ActiveCalls(), control_.get(), [this] { RefillDeviceLists(); });
  devices_->Watch(controller_->Timers());
  MakeKeyInput();
  // Installed only now, so that the user's events are reported once the engine and the parts
  // behind the table are up.
  changes_ = std::make_unique<CWindowChangeFilter>(TopWidget(), *table_);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); application && TopWidget()) {
    // The top widget is the connection's context: when it is destroyed Qt breaks the connection,
    // so the lambda does not run without its window.
    QObject::connect(application, &QGuiApplication::applicationStateChanged, TopWidget(),
                     [this](Qt::ApplicationState state) {
                       if (state != Qt::ApplicationActive) OnApplicationDeactivated();
                     });
  }

  SetStatusIcon(2);
  // Starts in the logon position, since nobody is logged on yet. SaveWindowPosition makes the same
  // distinction by asking whether the logon pane is shown.
  RestoreWindowPosSize(kLogonPosition);
  SetOfflineText(LoadTranslatedString(211, "The client is not logged on") + "\r\n" +
                 LoadTranslatedString(814, "Click this screen to logon"));
  CMainTrayPopups::SHandlers popups;
  popups.request = [this](uint32_t kind, int callId, const std::string& text) {
    controller_->OnTaskbarWndRequest(kind, callId, text);
  };
  popups.missedCalls = [this](bool right) { controller_->OnMissedCallsPopupClick(right); };
  popups.voicemail = [this](bool right) { controller_->OnVoicemailPopupClick(right); };
  popups.logon = [this] {
    // The popup can still be clicked while the program is on its way out; a logon begun then would
    // work against the exit.
    if (!ended_ && !controller_->Exiting()) Kernel().Logon();
  };
  popups.markMessageRead = [this] {
    if (!engineStarted_) return;
    {
      // The braces hold the lock just for the history list; it is released before the pane
      // redraws.
      Ng::CFrameworkLock lock;
      Kernel().GetHistoryList().MarkQueuedMessageAsRead(shownMessageId_);
    }
    if (panes_->HistoryPane().HasWindow()) panes_->HistoryPane().RedrawEntryAt(shownMessageId_);
  };
  popups.showNextMessage = [this] { ShowNextUnreadMessage(); };
  // The incoming-call popup's menu: a chat with whoever calls.
  popups.chatWithCaller = [this](int callId) {
    // The caller may have hung up before the menu item was chosen, so the call is looked up again.
    if (!engineStarted_ || Kernel().GetCall(callId) == nullptr) return;
    std::string name;
    Kernel().GetCallDisplayName(name, callId);
    OpenChatWindow(name, false);
  };
  parts_->popups.SetHandlers(std::move(popups));
  parts_->popups.Create(GetId());
  RetranslateWindows();
  MakeVersionCheck();
  // "noversioncheck" passes false here; the window's other initial timers are started by the same
  // call.
  table_->StartInitialTimers(!App::HasCommandLineSwitch("noversioncheck"));
  // A minimized start neither brings the window forward nor counts. Otherwise the starts are
  // counted under the version's text: a version without a stored count begins at 0 and is written
  // as 1, and the next such start writes 2.
  if (!App::HasCommandLineSwitch("minimized")) {
    BringToFront();
    const std::string version = GetProductVersionInfo().text;
    uint32_t starts = 0;
    Ng::AppRegReadDWORD("VersionInfo", version, starts);
    Ng::AppRegWriteInt("VersionInfo", version, starts + 1);
  }
  SetTrayIcon(false);
  const std::string hint = LoadTranslatedString(791, "Type phone number or username...");
  SetComboCueBanner(GetItem(1096), hint);
  SetComboCueBanner(GetItem(1698), hint);
  StartSwitchedLiveUpdate();
  // Left until the window is ready to come forward, because a second start of the program asks for
  // just that.
  SecondApplicationStartDetector::StartDetecting(this, 0, detector_, Engine::GetProductTitle());
  if (!versionNote_) versionNote_ = Views::CTestVersionDlg::CreateFor(GetId());
  return true;
}

// The popup is removed by position first, while the positions are still those of the resource; the
// items follow by id. The verification item is put in last, because the loop over kHiddenHelpItems
// has just removed it. False means that the menu could not be loaded, and no menu is set then.
bool CCalvanetDlg::LoadMenuBar() {
  std::unique_ptr<Ui::CMenu> menu = Ui::CMenu::Load(kMenuBar);
  if (!menu) return false;
  menu->RemovePosition(kTestPopupPosition);
  for (int id : kTestViewItems) menu->RemoveItem(id);
  for (int id : kHiddenHelpItems) menu->RemoveItem(id);
  menu->RemoveItem(kImportFromMailClient);
  InsertVerificationMenuItem(*menu);
  SetMenu(std::move(menu));
  return true;
}

// "Received Verification Code..." in the Help menu, after as many items as
// it finds of those the resource puts before it.
void CCalvanetDlg::InsertVerificationMenuItem(Ui::CMenu& bar) {
  constexpr int kHelpPopup = 4;
  constexpr int kVerificationItem = 33197;
  // Compares the ids at the popup's own positions and does not look into popups nested below it.
  const auto has = [](const Ui::CMenu& menu, int id) {
    for (int position = 0; position < menu.GetItemCount(); ++position) {
      if (menu.GetItemId(position) == id) return true;
    }
    return false;
  };
  Ui::CMenu* help = bar.GetSubMenu(kHelpPopup);
  // An item already present is left alone, so a second call adds no duplicate.
  if (help == nullptr || has(*help, kVerificationItem)) return;
  // The bar has lost the item by now, so its text is read from a second, untouched copy of the
  // resource.
  const std::unique_ptr<Ui::CMenu> fresh = Ui::CMenu::Load(kMenuBar);
  const Ui::CMenu* source = fresh ? fresh->GetSubMenu(kHelpPopup) : nullptr;
  std::string text;
  for (int position = 0; source != nullptr && position < source->GetItemCount(); ++position) {
    if (source->GetItemId(position) == kVerificationItem) text = source->GetItemText(position);
  }
  // Without the resource's text there is nothing to show, so no blank item is inserted.
  if (text.empty()) return;
  int position = 0;
  // Counts which of these items are present. LoadMenuBar has removed 32965, so with 32891, 32892,
  // 32893 and 33195 in place the sum is 4, and the item goes in at position 4, counted from 0,
  // right behind them. Each one missing moves it up by one.
  for (int id : {32891, 32892, 32893, 33195, 32965}) position += has(*help, id) ? 1 : 0;
  // The text comes straight from the resource, so it is translated here before it goes into the
  // bar.
  Ui::TranslateString(text);
  help->InsertItem(position, kVerificationItem, text);
}

// Reads the settings, so LoadSettings has to have run. An empty file name leaves the built-in
// language. A file that cannot be loaded is traced and the start goes on.
void CCalvanetDlg::LoadLanguage() {
  SUserSettings& values = userSettings_.Values();
  languages_.Refresh(values.customLanguageFile);
  // English is built in: a file of that name is never loaded.
  if (values.selectedLanguageFile == "english") values.selectedLanguageFile.clear();
  if (!values.selectedLanguageFile.empty() && !Ui::CTranslator::Global().LoadFile(values.selectedLanguageFile)) {
    ZORV_TRACE("CCalvanetDlg::LoadLanguage - %s could not be loaded", values.selectedLanguageFile.c_str());
  }
}

// A name without a record is skipped. The flag set on the others makes them part of what
// HideLoggedOnControls takes off the screen.
void CCalvanetDlg::BindControls() {
  for (const SSkinBinding& binding : kBindings) {
    if (Ui::SkinControlRecord* record = BindSkinControl(binding.type, binding.skinId, binding.controlId);
        record != nullptr) {
      record->hideWhenOffline = true;
    }
  }
  // No user is known yet, so the link starts with the plain account page.
  SetCreditLink("");
}

void CCalvanetDlg::AddToolTips() {
  toolTips_ = std::make_unique<CToolTipFilter>(*this);
  for (int id : kToolTipControls) toolTips_->Add(ItemWidget(id), id);
}

// Fills the three skin fields that ReActivateSkin applies. A stored version of 0 stands for no
// choice yet: the source kind becomes 2 and version 1 is written, which ReActivateSkin then raises
// to 2.
void CCalvanetDlg::ReadSkinChoice() {
  uint32_t version = 0;
  Ng::AppRegReadDWORD("Skins", "Version", version);
  if (version != 0) {
    skinSource_.clear();
    Ng::AppRegReadString("ActiveSkin", "sSkinSource", skinSource_);
    uint32_t value = 0;
    // A value missing from the store falls back by itself: 0 for the source kind, 2 for the
    // built-in skin's number.
    skinSourceKind_ = Ng::AppRegReadDWORD("ActiveSkin", "iSkinSource", value) ? static_cast<int>(value) : 0;
    internalSkin_ = Ng::AppRegReadDWORD("ActiveSkin", "iInternalSkin", value) ? static_cast<int>(value) : 2;
  } else {
    skinSourceKind_ = 2;
    Ng::AppRegWriteInt("Skins", "Version", 1);
  }
  // Only while skins are being edited does another skin than the built-in
  // one show; the stored choice stays for then.
  if (!InSkinEditMode()) {
    skinSourceKind_ = 0;
    internalSkin_ = 0;
  }
}

// Makes a bar across the full width at the bottom edge of the client area. The caller owns it;
// statusBar_ is a plain pointer kept for later calls and stays unset when the bar cannot be made,
// hence the null tests in its users.
std::unique_ptr<Ui::CWindow> CCalvanetDlg::CreateStatusBar() {
  auto bar = std::make_unique<CMainStatusBar>();
  const Ui::SRect client = GetClientRect();
  if (!bar->CreateBar(GetId(), Ui::SRect{0, client.bottom - Ui::kSkinStatusBarHeight, client.right, client.bottom})) {
    return nullptr;
  }
  bar->SetStatusMenuHandler([this](Ui::SPoint point) { ShowStatusMenu(point); });
  statusBar_ = bar.get();
  return bar;
}

// ---------------------------------------------------------------------------
// The logon

void CCalvanetDlg::StartLogon() {
  // A start for the live update alone does not log on.
  if (ended_ || HasCommandLineSwitch("DoLiveUpdate")) return;
  std::string user, password;
  // An account from the command line replaces the stored one for the checks below. A user name
  // without a password leaves the password empty, so the user is asked for it.
  if (GetCommandLineSwitchValue("Username", user)) {
    GetCommandLineSwitchValue("Password", password);
    credentials_->SetCredentials(user, password, false);
  }
  if (credentials_->GetUsername().empty()) {
    // No account yet: the getting-started wizard, over the logon pane that
    // stays when the wizard is left without one.
    ZORV_TRACE("CCalvanetDlg::StartLogon - no account yet");
    panes_->ShowLogon("");
    // The question is posted instead of asked on the spot, so that the start can finish first.
    // AskStartQuestion checks again whether it is still wanted when the message arrives.
    Ui::PostAppMessage(GetId(), kStartQuestionMessage, kAskGettingStarted);
  } else if (credentials_->GetPassword().empty() || IsShiftKeyDown()) {
    panes_->ShowLogon("");
    Ui::PostAppMessage(GetId(), kStartQuestionMessage, kAskLogon);
  } else {
    // The logon pane shows the account and gives way to the progress pane
    // as soon as the engine connects.
    panes_->ShowLogon("");
    // With this switch the filled-in logon pane stays and nothing is sent. The App:: call asks the
    // real command line, whereas the unqualified one at the top of this method goes through
    // services_.hasSwitch when that is given.
    if (!App::HasCommandLineSwitch("donotlogon")) {
      panes_->Sms().SetSingleMessageLimit(true);
      Kernel().Logon();
    }
  }
  std::fill(password.begin(), password.end(), '\0');
}

void CCalvanetDlg::AskStartQuestion(EStartQuestion question) {
  // The exit, or a logon begun another way, may have come first.
  if (ended_ || controller_->Exiting() || IsLoggedOn()) return;
  BringToFront();
  if (question == kAskGettingStarted) {
    RunGettingStarted(true);
  } else {
    OnFileLogon();
  }
}

void CCalvanetDlg::HandOverArrived(const SHandOver& handOver) {
  // A hand-over that waited in the queue while the exit ran finds no
  // engine to dial with.
  if (ended_ || controller_->Exiting()) {
    ZORV_TRACE("CCalvanetDlg::HandOverArrived - the client exits: the hand-over is dropped");
    return;
  }
  if (handOver.kind == EHandOver::kNumber) {
    // The link's number becomes the dial text, then is dialled as the user
    // would dial it, with the window in front.
    const std::string dial = DialTextFromLink(handOver.number);
    controller_->SetDialText(dial);
    // A link that yields no dial text has emptied the field by now, but neither raises the window
    // nor dials.
    if (dial.empty()) return;
    BringToFront();
    controller_->Dial1(0, dial);
  } else if (handOver.kind == EHandOver::kSms) {
    // SendSms takes the link's number and text with no names and no caller id.
    BringToFront();
    SendSms(handOver.number, handOver.text);
  }
}

void CCalvanetDlg::ISecondApplicationStartDetector_Detected(
    SecondApplicationStartDetector::CSecondApplicationStartDetector*, uintptr_t) {
  // On the detector's thread: the front is the GUI thread's business.
  Ui::PostAppMessage(GetId(), kBringToFrontMessage);
}

// Takes the window's posted messages one kind at a time; what none of the branches knows goes to
// the base class. A message may have been posted long before it arrives here, so the branches that
// touch the engine, the popups or the controller's timers test the end of the program first. The
// version check and the popups know their own messages and are simply asked.
intptr_t CCalvanetDlg::OnMessage(Ui::SAppMessage& message) {
  if (message.message == CDeliveringBus::kDeliverMessage) {
    // Once the window has ended, the engine the notifications speak of is
    // gone: they go with the bus.
    if (!ended_) bus_->inner.Deliver();
    return 1;
  }
  if (message.message == kBringToFrontMessage) {
    if (!controller_->Exiting()) BringToFront();
    return 1;
  }
  if (versionCheck_ && versionCheck_->OnMessage(message)) return 1;
  if (!ended_ && parts_->popups.OnMessage(message)) return 1;
  if (message.message == kSwitchedLiveUpdateMessage) {
    if (!ended_ && !controller_->Exiting()) DisplayLiveUpdate(true, static_cast<int32_t>(message.wParam));
    return 1;
  }
  if (message.message == kStartQuestionMessage) {
    AskStartQuestion(static_cast<EStartQuestion>(message.wParam));
    return 1;
  }
  if (message.message == kVerificationPromptMessage) {
    if (!ended_ && !controller_->Exiting()) OnPromptNumberVerification(static_cast<uint32_t>(message.wParam));
    return 1;
  }
  if (message.message == kVoicemailNoticeMessage) {
    // The notice only sets the voicemail timer; the work follows when that expires.
    if (!ended_) controller_->Timers().Set(WindowTimer::kVoicemail, WindowTimer::kVoicemailMs);
    return 1;
  }
  if (message.message == kCallUsageEventMessage) {
    // Passed on even after the end: the function from the services is given nothing but the
    // event's number.
    if (services_.controller.countUsageEvent) services_.controller.countUsageEvent(static_cast<uint32_t>(message.wParam));
    return 1;
  }
  if (message.message == CMainControl::kJobMessage) {
    // What another program asked for is dropped once the exit has begun
    // (whoever waits for an answer gets none).
    if (control_ && !controller_->Exiting()) {
      control_->RunJob(message);
      // A job can change the dial text, the tab or the calls without a key or mouse event, so the
      // table is told here.
      table_->OnWindowStateMayChange();
    }
    return 0;
  }
  if (message.message == CMainVolume::kDeviceVolumeMessage) {
    if (volume_) volume_->OnPosted(message.wParam);
    return 0;
  }
  if (message.message == CMainDisplayPictures::kPictureReceived) {
    // 1: the picture arrived; the name is dropped whatever else it tells.
    constexpr uintptr_t kArrived = 1;
    const std::string* user = message.Payload<std::string>();
    if (message.wParam == kArrived && user != nullptr && !ended_) {
      pictures_.OnPictureReceived(*user);
    }
    return 0;
  }
  if (message.message == Ui::kMainWindowTonePlayer) {
    if (tones_ && !ended_) tones_->Tones().OnDtmfToonjesPlayerMessage(static_cast<int>(message.wParam));
    return 0;
  }
  return Ui::CSkinDialog::OnMessage(message);
}

void CCalvanetDlg::SessionEnds() {
  controller_->ExitApplication(kExitReasonSession, "The desktop session ends", false);
}

// ---------------------------------------------------------------------------
// The engine's start and end

bool CCalvanetDlg::AskRestart(const std::string& text, const std::string& caption) {
  return Message_Box(Ui::kNoWindow, text, caption, Ui::kMbYesNo | Ui::kMbIconError) == Ui::kIdYes;
}

// The function from the services replaces the real restart, which lets a test run this path
// without starting a program.
bool CCalvanetDlg::RestartApplication() {
  if (services_.restart) return services_.restart();
  return App::RestartApplication(true, false, "", nullptr, false);
}

// The name and code are filled in only when the program's own restart fails. With a function from
// the services they stay as the caller left them, even when it returns false.
bool CCalvanetDlg::RestartApplication(std::string& errorName, uint32_t& errorCode) {
  if (services_.restart) return services_.restart();
  uint32_t result = 0;
  if (App::RestartApplication(true, false, "", &result, false)) return true;
  errorName = "restart";
  errorCode = result;
  return false;
}

// Also reached from ReActivateSkin when the skin cannot be applied. ended_ is set first, so that
// what is still queued for the window is dropped.
void CCalvanetDlg::EndAfterFailedStart() {
  ended_ = true;
  DelTrayIcon();
  if (services_.endAfterFailedStart) return services_.endAfterFailedStart();
  // The message loop may not have begun yet: it ends as soon as it does.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

void CCalvanetDlg::StopSocketEngine() {
  // The parts do not exist until OnInitDialog has made them, and a start can fail before that.
  if (engineParts_) engineParts_->StopSocketEngine();
}

void CCalvanetDlg::SaveWindowPosition() {
  // The logon view and the logged-on view are remembered separately, so a size chosen for one does
  // not spoil the other.
  SaveWindowPosSize(panes_->IsLogonShown() ? kLogonPosition : kStartPosition);
}

// ended_ goes first, so that messages and timers arriving from here on are ignored. The hooks are
// taken back and the dashboard is closed while the engine still exists; after that the engine
// goes, the window is hidden and the event loop is told to end.
void CCalvanetDlg::EndMainWindow() {
  ended_ = true;
  SetCallHooks(false);
  DelTrayIcon();
  parts_->popups.CloseAll();
  // A timer event already queued still arrives before the loop ends: it
  // must not reach the engine that goes here (the timers check ended_).
  if (HasWindow()) Ui::CSkinDialog::KillTimer(kScheduleTimer);
  // The dashboard reads the engine's calls on its timers.
  dashboard_.reset();
  engineParts_.reset();
  Show(false);
  QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------
// Timers: the controller's CMainTimers on the injectable clock, woken by one
// window timer set to when the next is due.

void CCalvanetDlg::ArmSchedule() {
  // Timers set while the window is being built come here too; there is no window yet to carry one.
  if (!HasWindow()) return;
  const std::optional<uint64_t> next = controller_->Timers().NextDueInMs();
  // Nothing is due any more, so the window timer stops instead of waking the program for nothing.
  if (!next) {
    Ui::CSkinDialog::KillTimer(kScheduleTimer);
    return;
  }
  // An overdue timer gives 0 and is raised to 1 ms. The upper limit is 2147483647 ms, a little
  // under 25 days; a timer due later is reached in stages, since the wake-up then finds nothing
  // due and arms the rest.
  const uint64_t ms = std::clamp<uint64_t>(*next, 1, std::numeric_limits<int32_t>::max());
  Ui::CSkinDialog::SetTimer(kScheduleTimer, static_cast<uint32_t>(ms));
}

void CCalvanetDlg::RunDueTimers() {
  controller_->Timers().RunDue();
  // Arms for the next timer even when nothing was set or stopped during the run.
  ArmSchedule();
}

void CCalvanetDlg::OnTimer(uint32_t timerId) {
  if (ended_) return;
  if (timerId == kScheduleTimer) return RunDueTimers();
  Ui::CSkinDialog::OnTimer(timerId);
}

void CCalvanetDlg::OnWindowTimer(uint32_t id) {
  // Once the exit has begun only its own waits (the controller's) go on;
  // once it has ended the engine is gone.
  if (ended_ || controller_->Exiting()) return;
  // The device watch is not the table's. It gets the timers passed in so that it can set its next
  // round.
  if (id == CMainDevices::kWatchTimer && devices_) return devices_->OnWatchTimer(controller_->Timers());
  if (!table_->OnTimer(id)) ZORV_TRACE("CCalvanetDlg::OnTimer - timer %u is nobody's", id);
  // What the control interface asked for a moment ago (a tab, the number,
  // the direct call's numbers) is done now.
  switch (id) {
    case WindowTimer::kShowActiveCalls:
    case WindowTimer::kShowHistory:
    case WindowTimer::kShowContacts:
    case WindowTimer::kShowDialpad:
    case WindowTimer::kShowStart:
    case WindowTimer::kShowDirectCall:
    case WindowTimer::kShowSms:
    case WindowTimer::kClearNumber:
    case WindowTimer::kClick2CallNumber:
    case WindowTimer::kClick2CallCallerId: table_->OnWindowStateMayChange(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Positions and the skin

// The main window's own names: the value ending in "Y" holds the left edge
// and the one ending in "X" the top edge, as stored positions have them.
// The rectangle is the window's inside (the desktop draws the frame around
// it); where the desktop does not let a program place its windows
// (Wayland), only the size takes effect.
void CCalvanetDlg::SaveWindowPosSize(const std::string& name) {
  const QWidget* top = TopWidget();
  if (top == nullptr) return;
  // For a maximized or minimized window the normal geometry is stored, so that the next start gets
  // the size the user chose and not that of the screen.
  const QRect normal = top->isMaximized() || top->isMinimized() ? top->normalGeometry() : top->geometry();
  // A window on a screen left of the main one has a negative edge: -100 is stored as 4294967196
  // and turns back into -100 when RestoreWindowPosSize reads it through int32_t.
  Ng::AppRegWriteInt(kPositionSection, name + "Y", static_cast<uint32_t>(normal.left()));
  Ng::AppRegWriteInt(kPositionSection, name + "X", static_cast<uint32_t>(normal.top()));
  Ng::AppRegWriteInt(kPositionSection, name + "Width", static_cast<uint32_t>(normal.width()));
  Ng::AppRegWriteInt(kPositionSection, name + "Height", static_cast<uint32_t>(normal.height()));
}

// Uses as much as is stored: four values give position and size, two or three give the position
// alone, and fewer centre the window on its screen.
void CCalvanetDlg::RestoreWindowPosSize(const std::string& name) {
  QWidget* top = TopWidget();
  if (top == nullptr) return;
  // Read in this order, up to the first that is missing.
  uint32_t values[4] = {};
  int found = 0;
  for (const char* suffix : {"Y", "X", "Width", "Height"}) {
    // Stopping at the first gap means that found also tells which values are valid: 3, for
    // example, is both edges and the width, without a height.
    if (!Ng::AppRegReadDWORD(kPositionSection, name + suffix, values[found])) break;
    ++found;
  }
  const int left = static_cast<int32_t>(values[0]);
  const int topEdge = static_cast<int32_t>(values[1]);
  if (found == 4) {
    // Equal minimum and maximum sizes mark a window of fixed size. It is moved and keeps its size,
    // whatever is stored.
    const bool resizable = top->minimumSize() != top->maximumSize();
    if (!resizable) {
      top->setGeometry(QRect(QPoint(left, topEdge), top->size()));
    } else {
      const Ui::SSize minimum = GetMinTrackSize();
      // A size stored smaller than the present minimum is raised to it: a width of 300 against a
      // minimum of 400 gives 400.
      const int width = std::max(static_cast<int>(static_cast<int32_t>(values[2])), minimum.cx);
      const int height = std::max(static_cast<int>(static_cast<int32_t>(values[3])), minimum.cy);
      top->setGeometry(left, topEdge, width, height);
    }
  } else if (found >= 2) {
    top->setGeometry(QRect(QPoint(left, topEdge), top->size()));
  } else if (top->screen() != nullptr) {
    QRect frame = top->frameGeometry();
    // The available area leaves out task bars and docks. The frame is centred, not just the
    // inside.
    frame.moveCenter(top->screen()->availableGeometry().center());
    top->move(frame.topLeft());
  }
  // The controls are placed anew for the geometry just set, whichever branch set it.
  RelayoutControls();
}

// Reads just the size. When either value is missing the result is false and the caller's size
// stays untouched.
bool CCalvanetDlg::GetWindowPosSize(const std::string& name, Ui::SSize& size) {
  uint32_t width = 0, height = 0;
  if (!Ng::AppRegReadDWORD(kPositionSection, name + "Width", width) ||
      !Ng::AppRegReadDWORD(kPositionSection, name + "Height", height)) {
    return false;
  }
  size = Ui::SSize{static_cast<int>(width), static_cast<int>(height)};
  return true;
}

void CCalvanetDlg::SetWindowSize(int cx, int cy) { Ui::CSkinDialog::SetWindowSize(cx, cy); }

void CCalvanetDlg::ShowStatusBar(bool show) {
  if (statusBar_ != nullptr) statusBar_->Show(show);
}

// Applies the skin chosen in the fields and then brings what depends on it up to date: the size
// button, the unskinned controls, the panes' colours and the popups. The order counts, as the
// later steps read the skin that ApplySkinSource has made active. If even that fails, the user is
// told and the program ends.
void CCalvanetDlg::ReActivateSkin() {
  Ng::CFrameworkLock lock;
  uint32_t version = 0;
  Ng::AppRegReadDWORD("Skins", "Version", version);
  // A version of 0 or 1 has its skin number converted: 5 becomes 4, and 0 becomes 2. Writing
  // version 2 keeps this from happening again at the next activation.
  if (version <= 1) {
    Ng::AppRegWriteInt("Skins", "Version", 2);
    internalSkin_ = internalSkin_ == 0 ? 2 : internalSkin_ - 1;
  }
  // Numbers outside 0 to 38 are replaced by 2.
  if (internalSkin_ < 0 || internalSkin_ > 38) internalSkin_ = 2;
  // A skin of another source that cannot be read falls back to the
  // built-in one there.
  if (!ApplySkinSource(skinSourceKind_, skinSource_, 0)) {
    SendMailText(true, false, "", "Unable to load skin", "Skin could not be loaded from the resource.");
    Message_Box(GetId(),
                LoadTranslatedString(391, "Sorry, the userinterface could not be initialized.\r\nThe application "
                                          "will now be terminated."),
                "", Ui::kMbOk | Ui::kMbIconError);
    EndAfterFailedStart();
    return;
  }
  LoadSizeButtonSettings();
  // The second combo box and the country history are no skin's: they stay
  // hidden.
  for (int id : kUnskinnedControls) ShowItem(id, false);
  // The contact list takes its colours from the skin now active.
  panes_->ReloadSkin();
  parts_->popups.ApplySkin();
  Invalidate();
}

// Reads from the active skin whether it has a size button and which tab hides itself, and passes
// the result to the timer table and the controller. It starts from defaults because a new skin may
// leave out what the last one had.
void CCalvanetDlg::LoadSizeButtonSettings() {
  const Ui::CSkinManager& skin = Ui::GetSkinManager();
  constexpr const char* kButtons = "skin/view/button";
  sizeButtonAutoHide_ = false;
  // -1 stands for a coordinate the skin does not give.
  sizeSmallX_ = sizeSmallY_ = sizeLargeX_ = sizeLargeY_ = -1;
  // The skin has a size button if it names at least one coordinate of the small size and one of
  // the large: "smallx" with "largey" is enough, "smallx" alone is not and hides the button.
  bool sizeButton = skin.GetElementInt(kButtons, "button.size", "smallx", sizeSmallX_) ||
                    skin.GetElementInt(kButtons, "button.size", "smally", sizeSmallY_);
  if (sizeButton) {
    sizeButton = skin.GetElementInt(kButtons, "button.size", "largex", sizeLargeX_) ||
                 skin.GetElementInt(kButtons, "button.size", "largey", sizeLargeY_);
  }
  if (!sizeButton) ShowItem(1057, false);
  skin.GetElementBool(kButtons, "button.size", "autohide", sizeButtonAutoHide_);
  activeCallsTabAutoHide_ = false;
  skin.GetElementBool(kButtons, "show.activecalls", "autohide", activeCallsTabAutoHide_);
  Ui::SkinControlRecord* record = nullptr;
  if (GetSkinRecord("show.activecalls", record)) {
    // The mark makes SkinControlMarkedVisible answer false for the tab, so that showing the other
    // controls does not count it as one to show. It is set and cleared with the skin.
    record->heldHidden = activeCallsTabAutoHide_;
    if (activeCallsTabAutoHide_) ShowItem(Tab::kActive, false);
  }
  controller_->SetActiveCallsTabAutoHide(activeCallsTabAutoHide_);
  table_->SetSizeButton(sizeButtonAutoHide_, sizeSmallX_);
  // The table has new limits now, so it checks the present width without waiting for a resize.
  table_->OnWidthMayChange();
}

void CCalvanetDlg::SetCreditLink(const std::string& userName) {
  Ui::CWindow* link = GetSkinControl("link.addcredits");
  // The address is kept in the field even when the skin has no such link or its control is of
  // another class, in which case just the SetURL call is left out.
  creditLinkUrl_ = Engine::GetWwwBaseUrl() +
                   (userName.empty() ? std::string("/myaccount/") : "/myaccount/?username=" + userName);
  if (auto* hyperlink = dynamic_cast<Ui::CMyHyperLink*>(link); hyperlink != nullptr) hyperlink->SetURL(creditLinkUrl_);
}

// ---------------------------------------------------------------------------
// IMainView

void CCalvanetDlg::ShowTab(int tabId) { controller_->ShowTab(tabId); }

void CCalvanetDlg::SetCaption(const std::string& text) { SetWindowTextIfChanged(GetId(), text); }

void CCalvanetDlg::ShowLoggedOnControls() {
  controlsShown_ = true;
  SetOnlineView();
  // The set of visible controls has changed, and the size button follows the width's rules again.
  table_->OnWidthMayChange();
}

void CCalvanetDlg::HideLoggedOnControls() {
  controlsShown_ = false;
  SetOfflineView();
  table_->OnWidthMayChange();
}

bool CCalvanetDlg::HasSkinControl(const std::string& name) {
  Ui::SkinControlRecord* record = nullptr;
  // A record alone is not enough: the active skin must also have been applied to it.
  return GetSkinRecord(name, record) && record->applied;
}

bool CCalvanetDlg::SkinControlMarkedVisible(const std::string& name) {
  Ui::SkinControlRecord* record = nullptr;
  // Differs from HasSkinControl in leaving out controls held hidden, such as the active calls tab
  // when it hides itself.
  return GetSkinRecord(name, record) && record->applied && !record->heldHidden;
}

void CCalvanetDlg::ShowSkinControl(const std::string& name, bool show) {
  // A name the skin lacks is ignored, so callers need not ask first.
  if (Ui::CWindow* control = GetSkinControl(name); control != nullptr) control->Show(show);
}

void CCalvanetDlg::SetSkinText(const std::string& name, const std::string& text) {
  if (Ui::CWindow* control = GetSkinControl(name); control != nullptr) control->SetText(text);
}

bool CCalvanetDlg::SkinHasProperty(const std::string& name) {
  Ui::SkinControlRecord* record = nullptr;
  return GetSkinRecord(name, record) && record->applied;
}

// New text goes to the top of the dial combo's list. Text already in it keeps its place and is not
// moved up, and an empty text is not added. The comparison is exact, so the same number written
// with spaces counts as another.
void CCalvanetDlg::AddToNumberHistory(const std::string& text) {
  if (text.empty()) return;
  Ui::CComboBox combo(GetItem(1096));
  for (int i = 0; i < combo.GetCount(); ++i) {
    if (combo.GetItemText(i) == text) return;
  }
  combo.InsertString(0, text);
}

void CCalvanetDlg::ClearNumberHistory() { Ui::CComboBox(GetItem(1096)).ResetContent(); }

// A pane whose window has not been created counts as missing.
bool CCalvanetDlg::HasTabPane(int id) { return panes_->Pane(id) != nullptr && panes_->Pane(id)->HasWindow(); }

void CCalvanetDlg::ShowTabPane(int id, bool show) {
  if (Ui::CSkinDialog* pane = panes_->Pane(id); pane != nullptr) pane->Show(show);
}

// The tab button is either the skinned class or the fallback one registered for classes the
// skinned controls leave out. Both casts give null for a missing control, and nothing happens
// then.
void CCalvanetDlg::SelectTabButton(int id, bool selected) {
  Ui::CWindow* window = Ui::CWindow::FromId(GetItem(id));
  if (auto* button = dynamic_cast<Ui::CSkinButton2*>(window); button != nullptr) {
    button->SetPushed(selected);
  } else if (CFallbackSkinButton* fallback = SkinButton(window); fallback != nullptr) {
    fallback->SetPushed(selected);
  }
}

bool CCalvanetDlg::IsTabButtonVisible(int id) {
  const Ui::CWindow* button = Ui::CWindow::FromId(GetItem(id));
  return button != nullptr && button->IsVisible();
}

// False means that there is no dial field, which an empty text with true does not.
bool CCalvanetDlg::ReadDialText(std::string& text) {
  if (GetItem(1096) == Ui::kNoWindow) return false;
  text = GetItemText(1096);
  return true;
}

void CCalvanetDlg::WriteDialText(const std::string& text) { SetItemText(1096, text); }

void CCalvanetDlg::EnableCallButtons(bool offHook, bool onHook) {
  // The direct call's off-hook button follows the ordinary one.
  EnableItem(1029, offHook);
  EnableItem(1099, offHook);
  EnableItem(1030, onHook);
}

void CCalvanetDlg::BringToFront() {
  Show(true);
  if (QWidget* top = TopWidget(); top != nullptr) {
    // Brings the window back from the task bar; it also takes a maximized window back to its
    // normal size. Raising and activating are separate steps, as a raised window need not have the
    // focus.
    top->showNormal();
    top->raise();
    top->activateWindow();
  }
}

void CCalvanetDlg::HideToTray() {
  // Without a notification area the window would be out of reach when
  // hidden: it goes to the task bar instead.
  if (tray_.IsShown()) {
    Show(false);
  } else if (QWidget* top = TopWidget(); top != nullptr) {
    top->showMinimized();
  }
}

void CCalvanetDlg::SetTopmost(bool topmost) {
  QWidget* top = TopWidget();
  // A hidden window is left alone, because the show below would bring it up. An unchanged flag
  // returns as well, which spares the window the flicker of being shown anew.
  if (top == nullptr || top->testAttribute(Qt::WA_WState_Hidden) ||
      top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost) {
    return;
  }
  top->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
  // Qt hides a window when its flags change, so it has to be shown again.
  top->show();
}

// ---------------------------------------------------------------------------
// IMainShell and the timers' host

bool CCalvanetDlg::IsShiftKeyDown() {
  // Asks the window system for the keys as they are now. The state kept from the last input event
  // would miss a Shift held since before the window existed.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool CCalvanetDlg::HasCommandLineSwitch(const std::string& name) {
  // Lets the services answer for the command line, so that a test can set switches without one.
  return services_.hasSwitch ? services_.hasSwitch(name) : App::HasCommandLineSwitch(name);
}

// Either spelling of the switch will do.
bool CCalvanetDlg::InSkinEditMode() { return HasCommandLineSwitch("editskin") || HasCommandLineSwitch("skinedit"); }

void CCalvanetDlg::ChangeStatus(int32_t status) {
  Kernel().ChangeStatus(status);
  // The idle timers' away, not available and back.
  NotifyControlStatus(status);
}

bool CCalvanetDlg::HasKeyboardFocus() {
  const QWidget* top = TopWidget();
  // True while the window is the active one, whichever of its controls has the focus.
  return top != nullptr && top->isActiveWindow();
}

void CCalvanetDlg::ClearDialTextIfAny() {
  std::string text;
  // The controller is asked to clear only when there is a field with text in it, so an empty one
  // sets nothing off.
  if (ReadDialText(text) && !text.empty()) controller_->ClearDialText();
}

int CCalvanetDlg::ActiveCallRows() { return panes_->ActiveCalls().GetCallCount(); }

int CCalvanetDlg::ActiveCallCount() { return panes_->ActiveCalls().GetCallCount(); }

void CCalvanetDlg::SetQualityLevel(int level) {
  if (statusBar_ != nullptr) statusBar_->SetQualityLevel(level);
}

bool CCalvanetDlg::IsLoggedOn() { return Kernel().IsLoggedOn(); }

bool CCalvanetDlg::IsMissedCallsPopupVisible() { return parts_->popups.IsVisible(ITrayPopups::kMissedCalls); }

bool CCalvanetDlg::IsMessagePopupVisible() { return parts_->popups.IsVisible(ITrayPopups::kMessage); }

void CCalvanetDlg::ShowOneMissedCall() {
  // A single missed call names its caller; several are shown by ShowMissedCalls as a count.
  parts_->popups.ShowText(ITrayPopups::kMissedCalls, controller_->MissedCallNotice(),
                          controller_->MissedCallCaller());
}

void CCalvanetDlg::ShowMissedCalls(uint32_t count) {
  parts_->popups.ShowText(ITrayPopups::kMissedCalls,
                          FormatTranslatedString(451, "You have %d missed calls.", static_cast<int>(count)),
                          LoadTranslatedString(457, "Click the left mouse button to go to your call history or "
                                                    "click right to dismiss this message."));
}

// ---- the subscriptions (app/SubscriptionEntries.h)

void CCalvanetDlg::HandleSubscriptionMutation(const CVoipSignalingMessageV2* message) {
  subscriptions_->HandleSubscriptionMutation(message);
}

void CCalvanetDlg::SweepSubscriptions() { subscriptions_->ExpireSubscriptions(); }

void CCalvanetDlg::PlayKnockOnce() {
  if (tones_) tones_->Tones().PlayKnockOnce();
}

// ---- the volume track bars (app/VolumeControl.h)

void CCalvanetDlg::ChangeMixer(const std::string& outputDevice) {
  // A change of the output device before OnInitDialog has made the volume is ignored.
  if (volume_) volume_->Control().ChangeMixer(outputDevice);
}

bool CCalvanetDlg::OnNotify(const Ui::SNotify& notify) {
  if (notify.controlId == CMainVolume::kVolumeSlider && notify.code == Ui::kNotifyPositionChanged && volume_) {
    // The slider's new position arrives in the notification's item field. The notification still
    // goes on to the base class afterwards.
    volume_->Control().OnTrackBarMoved(IVolumeView::kMainBar, notify.item);
  }
  return Ui::CSkinDialog::OnNotify(notify);
}

// ---- SMS (app/MainMessages.h)

bool CCalvanetDlg::SendSms(const std::string& numbers, const std::string& text) {
  // The link or dialog supplies no names and no caller id, so both are left empty.
  return windowMessages_->Messages().SendSms(numbers, "", "", text);
}

bool CCalvanetDlg::SendBusinessCard(const std::string& number, const IESmsVcardV1& card) {
  // The message consists of the card alone: the text is empty and no schedule is given.
  return windowMessages_->Messages().SendSms(number, "", "", "", nullptr, &card);
}

// ---- keys and hot keys (app/MainKeys.h)

void CCalvanetDlg::MakeKeyInput() {
  // Gives the key handling its actions as functions, so that it works without knowing the window.
  // They are looked up at each key press and stay right when panes or calls change. Called from
  // OnInitDialog after the engine has started, when the two combo boxes exist.
  SMainKeyActions a;
  a.nextTab = [this] { controller_->ShowNextTab(); };
  a.previousTab = [this] { controller_->ShowPreviousTab(); };
  a.currentTab = [this] { return controller_->GetCurrentTab(); };
  a.historyList = [this]() -> QWidget* { return panes_->HistoryPane().List().Widget(); };
  a.historyDelete = [this] { panes_->HistoryPane().OnCalllistpopupDelete(); };
  // The result tells the key handling whether there was something to delete; a missing pane counts
  // as nothing.
  a.contactsDelete = [this] { return panes_->ContactsPane() != nullptr && panes_->ContactsPane()->DeleteSelection(); };
  // Only the up and down arrows move the history's selection; other keys are ignored here.
  a.historyKey = [this](uint32_t key) {
    using EKey = CHistoryListModel::EKey;
    if (key == Ui::kVkUp) panes_->HistoryPane().Rows().OnKey(EKey::kUp);
    if (key == Ui::kVkDown) panes_->HistoryPane().Rows().OnKey(EKey::kDown);
  };
  a.addContact = [this] { controller_->OnBnClickedButtonAddContact(); };
  a.dialKey = [this](char key) {
    if (tones_) tones_->DialKey(key);
  };
  // A missing button counts as disabled. The answer is what EnableCallButtons last set, so a key
  // can do no more than a click could.
  a.offHookEnabled = [this] { return Ui::WidgetOf(GetItem(1029)) != nullptr && Ui::WidgetOf(GetItem(1029))->isEnabled(); };
  a.onHookEnabled = [this] { return Ui::WidgetOf(GetItem(1030)) != nullptr && Ui::WidgetOf(GetItem(1030))->isEnabled(); };
  a.pressOffHook = [this] { controller_->OnBnClickedButtonOffhook(); };
  a.pressOnHook = [this] { controller_->OnBnClickedButtonOnhook(); };
  a.getDialText = [this] { return controller_->GetDialText(); };
  a.setDialText = [this](const std::string& text) { controller_->SetDialText(text); };
  a.appendDialChar = [this](char character) { controller_->AppendDialChar(character); };
  a.dialTextBackspace = [this] { controller_->DialTextBackspace(); };
  a.bringToFront = [this] { controller_->BringToFront(); };
  a.dialNumber = [this](const std::string& text) { controller_->Dial1(2, text); };
  a.hangup = [this](const std::string& reason) { controller_->Hangup(reason, 0); };
  // Gives the ids as a list of its own, so that hanging up or answering while going through them
  // does not shift the rows underneath.
  a.activeCallIds = [this] {
    std::vector<int> ids;
    IActiveCallsView& rows = panes_->ActiveCalls();
    for (int i = 0; i < rows.GetCallCount(); ++i) ids.push_back(rows.GetCallIdAt(i));
    return ids;
  };
  // The direction is filled in by the call. A call ringing at the other end counts as ringing too,
  // but cannot be answered here, so the direction has to be inbound.
  a.isRingingInbound = [this](int callId) {
    uint32_t direction = 0;
    return Kernel().IsCallRinging(callId, direction) && direction == Engine::kCallInbound;
  };
  a.answerCall = [this](int callId) { controller_->AnswerCall(callId); };
  keyInput_ = std::make_unique<CMainKeyInput>(TopWidget(), Ui::WidgetOf(GetItem(1096)), Ui::WidgetOf(GetItem(1698)),
                                               std::move(a));
  // Uses the settings read at the start of OnInitDialog, so that method has to load them before it
  // comes here.
  keyInput_->RegisterHotKeys(userSettings_.Values());
}

}  // namespace Zorv::App
