// The main window's tray icon, status bar, menus, commands and tool tips.
#include <QApplication>
#include <functional>
#include <QCursor>
#include <QWidget>

#include "app/CommandLineSwitches.h"
#include "app/MainMessages.h"
#include "app/SettingsCalvanet.h"
#include "app/WebPages.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainServiceReplies.h"
#include "app/mainwindow/MainBandwidthTest.h"
#include "app/mainwindow/MainContactFiles.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainStatusBar.h"
#include "app/mainwindow/MainTestCallHost.h"
#include "app/mainwindow/MainVolume.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/TrayImage.h"
#include "app/windows/WindowHelpers.h"
#include "calls/CallEnvironment.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "engine/brand/UserFolders.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "ui/options/audio/windows/AudioWizard.h"
#include "ui/options/bandwidth/windows/BandwidthTestParentDlg.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/translation/Translator.h"
#include "ui/views/account/GettingStarted.h"
#include "ui/views/logon/ChangePasswordDlg.h"
#include "ui/views/logon/LogonDlgV2.h"

namespace Zorv::App {

namespace {

// The status commands of the menus.
constexpr int kOnline = 32819;
constexpr int kCancelSignIn = 32820;
constexpr int kSignOutStatus = 32821;
constexpr int kAway = 32822;
constexpr int kNotAvailable = 32823;
constexpr int kBusy = 32824;
constexpr int kAppearOffline = 32825;
constexpr int kSignOutForgetStatus = 32826;
constexpr int kSignInStatus = 32827;

// The bandwidth test and the test call stop the main window's own pending
// WAN test, so that it does not share the line.
std::function<void()> CancelPendingWanTest(CMainController& controller) {
  return [&controller] {
    if (const uintptr_t test = controller.PendingWanTest()) {
      WanTest::CWanTest::GetInstance().Cancel(reinterpret_cast<WanTest::WanTestRef>(test));
      controller.ForgetWanTest();
    }
  };
}

// The audio test's recording stays in the user's own folder (the
// program's without a user).
std::string RecordingFile(const std::string& user) {
  std::string folder;
  if (!GetUserFolder(user, folder)) GetAppDataFolder(folder);
  return folder.empty() ? std::string(Options::VerifySetup::kRecordingFileName)
                        : folder + "/" + Options::VerifySetup::kRecordingFileName;
}

// Commands the menus carry that do nothing (developers' items, reserved).
constexpr int kInertCommands[] = {32812, 32830, 32881, 32885, 33204, 33206, 33207, 33208, 32928,
                                  32929, 32933, 32937, 32941, 32964, 33181};

// The web site's pages of the Help menu.
constexpr std::pair<int, int32_t> kWebPages[] = {{32891, 2}, {32892, 3}, {32893, 4}, {33123, 5}, {33195, 6}};

std::string TrayTip() { return Engine::GetProductName(); }

// A popup of menu 138 as a menu of its own.
std::unique_ptr<Ui::CMenu> LoadPopup(int menuId, size_t popup) {
  const Ui::SMenuTemplate* menus = Ui::CResourceSet::Program().FindMenu(menuId);
  if (menus == nullptr || popup >= menus->items.size()) return nullptr;
  Ui::SMenuTemplate menu;
  menu.id = menuId;
  menu.items = menus->items[popup].items;
  return Ui::CMenu::FromTemplate(menu);
}


// A menu text that begins with '#' is one the language files leave alone;
// the mark is not the user's to see.
void DropUntranslatedMarks(Ui::CMenu& menu) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    if (menu.GetItemId(position) == -1) {
      if (Ui::CMenu* sub = menu.GetSubMenu(position); sub != nullptr) DropUntranslatedMarks(*sub);
    }
    const std::string text = menu.GetItemText(position);
    if (text.size() > 1 && text[0] == '#') menu.SetItemText(position, text.substr(1));
  }
}

}  // namespace

Engine::CKernel& CCalvanetDlg::Kernel() {
  return services_.controller.kernel != nullptr ? *services_.controller.kernel : Engine::CKernel::GetInstance();
}

// ---------------------------------------------------------------------------
// Tray icon and status bar

void CCalvanetDlg::SetTrayIcon(bool) {
  if (ended_) return;
  const QImage image = trayImage_.isNull() ? QImage(QStringLiteral(":/zorv/res/icon-%1.png").arg(kAppIcon))
                                           : trayImage_;
  if (!tray_.Add(image, TrayTip())) {
    // No notification area yet (the desktop may still be starting): again
    // in a while.
    controller_->Timers().Set(WindowTimer::kTrayAdd, WindowTimer::kTrayRetryMs);
  }
}

void CCalvanetDlg::DelTrayIcon() { tray_.Remove(); }

void CCalvanetDlg::SetTrayStatusIcon(int32_t status) {
  trayStatus_ = status;
  const QImage image = ComposeTrayImage(trayBase_, trayStrip_, ETrayLayer::kStatus, status);
  if (image.isNull() || image == trayImage_) return;
  trayImage_ = image;
  if (!tray_.SetImage(image) && tray_.IsShown()) {
    controller_->Timers().Set(WindowTimer::kTrayModify, WindowTimer::kTrayRetryMs);
  }
}

void CCalvanetDlg::SetTrayOverlayIcon(int image) {
  const QImage composed = ComposeTrayImage(trayBase_, trayStrip_, ETrayLayer::kOverlay, image);
  if (composed.isNull() || composed == trayImage_) return;
  trayImage_ = composed;
  if (!tray_.SetImage(composed) && tray_.IsShown()) {
    controller_->Timers().Set(WindowTimer::kTrayModify, WindowTimer::kTrayRetryMs);
  }
}

void CCalvanetDlg::SetStatusIcon(int32_t status) {
  if (statusBar_ != nullptr && status >= 2 && status <= 7) statusBar_->SetStatusIcon(statusIcons_[status - 2]);
  SetTrayStatusIcon(status);
}

void CCalvanetDlg::SetStatusText(const std::string* text) {
  if (statusBar_ == nullptr) return;
  if (text != nullptr) statusText_ = *text;
  statusBar_->SetText(statusText_);
}

void CCalvanetDlg::OnTrayLeftButton() {
  // A single click opens the menu once the double-click time has passed.
  table_->OnTrayButtonDown(static_cast<uint32_t>(QApplication::doubleClickInterval()));
}

void CCalvanetDlg::OnTrayDoubleClick() {
  table_->OnTrayDoubleClick();
  BringToFront();
}

void CCalvanetDlg::OnTrayRightButton() { ShowTrayMenu(); }

std::unique_ptr<Ui::CMenu> CCalvanetDlg::MakeTrayMenu() {
  std::unique_ptr<Ui::CMenu> menu = LoadPopup(kPopupMenus, kTrayPopup);
  if (!menu) return nullptr;
  Ui::TranslateMenu(*menu, Ui::kNoWindow, false);
  for (int id : {32771, 32773, 32776}) menu->RemoveItem(id);
  menu->RemovePosition(5);
  for (int id : {32790, 33226, 32789, 33225}) menu->RemoveItem(id);
  for (int position = 0; position < menu->GetItemCount(); ++position) {
    if (menu->GetItemId(position) == 32775) {
      menu->SetItemText(position, FormatTranslatedString(819, "Show %s", Engine::GetProductName().c_str()));
    }
  }
  menu->SetDefaultItem(32775);
  AddEndCallMenuItems(*menu);
  menu->SetOwner(GetId());
  UpdateMenu(*menu);
  return menu;
}

void CCalvanetDlg::ShowTrayMenu() {
  std::unique_ptr<Ui::CMenu> menu = MakeTrayMenu();
  if (!menu) return;
  menu->TrackPopup(Ui::GetCursorPos(), GetId());
}

std::unique_ptr<Ui::CMenu> CCalvanetDlg::MakeStatusMenu() {
  std::unique_ptr<Ui::CMenu> menu = LoadPopup(kPopupMenus, kStatusPopup);
  if (!menu) return nullptr;
  Ui::TranslateMenu(*menu, Ui::kNoWindow, false);
  menu->SetOwner(GetId());
  UpdateMenu(*menu);
  return menu;
}

void CCalvanetDlg::ShowStatusMenu(Ui::SPoint screenPoint) {
  if (std::unique_ptr<Ui::CMenu> menu = MakeStatusMenu(); menu) menu->TrackPopup(screenPoint, GetId());
}

std::unique_ptr<Ui::CMenu> CCalvanetDlg::MakeContextMenu() {
  std::unique_ptr<Ui::CMenu> menu = LoadPopup(kPopupMenus, kMainPopup);
  if (!menu) return nullptr;
  Ui::TranslateMenu(*menu, Ui::kNoWindow, false);
  menu->RemoveItem(32776);
  // The skin's commands only while skins are being edited (the separator
  // below them goes with them).
  if (!InSkinEditMode()) {
    for (int id : {32771, 32773}) menu->RemoveItem(id);
    if (menu->GetItemCount() > 3 && menu->GetItemId(3) == 0) menu->RemovePosition(3);
  }
  // Signing in and out is the status menu's and the tray's.
  for (int id : {32790, 33226, 32789, 33225, 32928, 33181}) menu->RemoveItem(id);
  AddEndCallMenuItems(*menu);
  menu->SetOwner(GetId());
  UpdateMenu(*menu);
  return menu;
}

bool CCalvanetDlg::OnContextMenu(Ui::SPoint screenPoint) {
  if (std::unique_ptr<Ui::CMenu> menu = MakeContextMenu(); menu) menu->TrackPopup(screenPoint, GetId());
  return true;
}

void CCalvanetDlg::AddEndCallMenuItems(Ui::CMenu& menu) {
  endCallMenuIds_.fill(-1);
  int items = 0;
  IActiveCallsView& calls = panes_->ActiveCalls();
  for (int index = 0; index < calls.GetCallCount() && items < static_cast<int>(kEndCallItems); ++index) {
    const int callId = calls.GetCallIdAt(index);
    const std::string name = panes_->CallDisplayName(index);
    menu.InsertItem(items, kFirstEndCallCommand + items,
                    FormatTranslatedString(446, "End call with %s", name.c_str()));
    endCallMenuIds_[items] = callId;
    ++items;
  }
  if (items >= 2) {
    menu.InsertItem(items, kEndAllCallsCommand, LoadTranslatedString(447, "End all calls"));
    menu.InsertSeparator(items + 1);
  } else if (items == 1) {
    menu.InsertSeparator(items);
  }
  controller_->SetEndCallMenuIds(endCallMenuIds_);
}

bool CCalvanetDlg::OnMouse(const Ui::SMouseEvent& event) {
  // The skin's links and pictures first.
  if (Ui::CSkinDialog::OnMouse(event)) return true;
  if (event.kind == Ui::EMouseEvent::kDown && event.button == Ui::EMouseButton::kLeft) {
    if (controlsShown_) return BeginSystemMove();
    // Logged off, the whole view says "Click this screen to logon".
    RunCommand(kOnline);
    return true;
  }
  return false;
}

bool CCalvanetDlg::OnClose() {
  controller_->OnClose();
  return true;
}

// ---------------------------------------------------------------------------
// Commands

bool CCalvanetDlg::RunCommand(int commandId) { return OnCommand(commandId, 0, Ui::kNoWindow); }

bool CCalvanetDlg::OnCommand(int controlId, int code, Ui::WindowId from) {
  if (controlId == 1096) {
    if (code == Ui::kNotifyComboEditChange) controller_->OnDialTextEdited();
    if (code == Ui::kNotifySelChange) controller_->OnDialSelectionChanged();
    return true;
  }
  if (code != 0 && code != Ui::kNotifyClicked) return Ui::CSkinDialog::OnCommand(controlId, code, from);
  if (!OnMenuCommand(controlId)) return Ui::CSkinDialog::OnCommand(controlId, code, from);
  commandLog_.push_back(controlId);
  return true;
}

bool CCalvanetDlg::OnMenuCommand(int id) {
  if (id >= Tab::kStart && id <= Tab::kActive) {
    controller_->OnTabButton(id);
    return true;
  }
  if (id >= kFirstEndCallCommand && id < kFirstEndCallCommand + static_cast<int>(kEndCallItems)) {
    controller_->OnEndCallFromTray(static_cast<uint32_t>(id));
    return true;
  }
  if (id >= kFirstLanguageCommand && id < kFirstLanguageCommand + 100) {
    OnLanguage(id);
    return true;
  }
  if (id >= kOnline && id <= kSignInStatus) {
    OnStatusCommand(id);
    return true;
  }
  for (int inert : kInertCommands) {
    if (id == inert) return true;
  }
  for (const auto& [command, page] : kWebPages) {
    if (id == command) {
      Open(GetWebsiteUrl(page));
      return true;
    }
  }
  switch (id) {
    case Ui::kIdOk:
    case Ui::kIdCancel:
      // Enter and Escape never close the main window.
      return true;
    case 32772:
      controller_->ExitApplication(kExitReasonUser, "The user exited the client", true);
      return true;
    case 32771:
      OnSelectSkin();
      return true;
    case 32828:
      OnEditLanguageFile();
      return true;
    case 32837:
      OnLoadLanguageFile();
      return true;
    case 32773:
      ReActivateSkin();
      BringToFront();
      return true;
    case 1021:
      controller_->OnClose();
      return true;
    case 1022:
      if (QWidget* top = TopWidget(); top != nullptr) top->showMinimized();
      return true;
    case 1023:
      if (QWidget* top = TopWidget(); top != nullptr) top->isMaximized() ? top->showNormal() : top->showMaximized();
      return true;
    case 32774:
    case 32809:
    case 1042:
      controller_->OnBnClickedButtonOptions();
      return true;
    case 1029:
      controller_->OnBnClickedButtonOffhook();
      return true;
    case 1099:
      controller_->OnBnClickedButtonDirectcall();
      return true;
    case 1030:
      controller_->OnBnClickedButtonOnhook();
      return true;
    case 1001:
      controller_->OnBnClickedButtonProfile();
      return true;
    case 1043:
    case 32792:
      controller_->OnBnClickedButtonLiveupdate();
      return true;
    case 32775:
      controller_->OnShow();
      return true;
    case 32776:
      controller_->OnRestart();
      return true;
    case 1002:
    case 32931:
      controller_->OnBnClickedButtonAddContact();
      return true;
    case 32784:
      controller_->OnAbout();
      return true;
    case 32785:
    case 1047:
      OpenSearchDialog("");
      return true;
    case 32930:
      if (!IsLoggedOn()) {
        ShowNotLoggedOn();
      } else if (import_) {
        import_->ShowSendContacts("");
      }
      return true;
    case 32813:
      OnChangePassword();
      return true;
    case 32790:
      OnSignIn();
      return true;
    case 33199:
      OnFileLogon();
      return true;
    case 32789:
    case 33226:
      OnSignOut(false);
      return true;
    case 33225:
      OnSignOut(true);
      return true;
    case 32791:
      OnPersonalProfile();
      return true;
    case 1004:
      OnToggleSpeakerPhone();
      return true;
    case 32810:
      OnFileRegister();
      return true;
    case 32875:
      OnSortCommand(1);
      return true;
    case 32877:
      OnSortCommand(2);
      return true;
    case 32945:
      OnClearHistory();
      return true;
    case 1003:
      OnChatButton();
      return true;
    case kEndAllCallsCommand:
      controller_->OnEndAllCallsFromTray();
      return true;
    case 33198:
      serviceReplies_->OpenAccountPage();
      return true;
    case 33197:
      // "Received Verification Code...": the prompt, for the user's asking.
      PostNumberVerificationPrompt(4, 3);
      return true;
    case 1079:
      Open(creditLinkUrl_);
      return true;
    case 1048:
      // The skin's "buycredit" button opens the account page as the start page's link does.
      panes_->StartPane().OnAccountLinkClicked();
      return true;
    case 32816:
      OnDashboard();
      return true;
    case 33106:
      if (contactFiles_) contactFiles_->Restore();
      return true;
    case 33108:
      if (contactFiles_) contactFiles_->Backup();
      return true;
    case 32959:
      if (import_) import_->OpenMailImport();
      return true;
    case 33153:
      windowMessages_->Messages().ChangeDisplayPicture();
      return true;
    case 33169:
      OnMostUsedContactList();
      return true;
    case 1057:
      OnSizeButton();
      return true;
    case 33190:
      RunGettingStarted(false);
      return true;
    case 33187:
      RunAudioWizard();
      return true;
    case 33185: {
      ZORV_TRACE("%s", "CCalvanetDlg::OnCommand - bandwidth test");
      if (services_.bandwidthTest && services_.bandwidthTest()) return true;
      CMainBandwidthTestEnvironment environment(Kernel(), CancelPendingWanTest(*controller_));
      Options::CBandwidthTestParentDlg frame(GetId(), environment);
      frame.SetTitle(LoadTranslatedString(845, "Bandwidth Test"));
      frame.Page().Init(1, 1);
      BringToFront();
      frame.DoModal();
      return true;
    }
    case 33175:
      controller_->OnShowYourOutlookContacts();
      return true;
    default:
      return false;
  }
}

void CCalvanetDlg::Open(const std::string& url) {
  if (services_.openUrl) {
    services_.openUrl(url);
  } else {
    OpenUrl(url);
  }
}

void CCalvanetDlg::ShowNotLoggedOn() {
  parts_->boxes.MessageBox(LoadTranslatedString(211, "The client is not logged on"), "", Ui::kMbOk);
}

void CCalvanetDlg::OnSignIn() {
  ZORV_TRACE("CCalvanetDlg::OnSignIn");
  if (credentials_->IsAutoLogon() && !credentials_->GetUsername().empty() && !credentials_->GetPassword().empty()) {
    panes_->Sms().SetSingleMessageLimit(true);
    Kernel().Logon();
    return;
  }
  // The dialog stores the account and starts the logon itself.
  if (RunLogonDialog(Views::LogonDialog::kPageExisting) == Ui::kIdOk) panes_->Sms().SetSingleMessageLimit(true);
}

void CCalvanetDlg::OnFileLogon() {
  ZORV_TRACE("CCalvanetDlg::OnFileLogon");
  if (RunLogonDialog(Views::LogonDialog::kPageExisting) == Ui::kIdOk) SaveSettings();
}

int CCalvanetDlg::RunLogonDialog(int page) {
  ZORV_TRACE("CCalvanetDlg::RunLogonDialog");
  if (services_.logonDialog) return services_.logonDialog(page);
  Views::CLogonDlgV2 dialog(Kernel(), panes_->Account(), &panes_->Profile(), logonDialogShell_, &WindowBus(),
                            GetId());
  dialog.Model().SelectPage(page);
  const int result = dialog.DoModal(false);
  // The exit may have run while the dialog was open.
  if (controller_->Exiting()) return Ui::kIdCancel;
  return result;
}

void CCalvanetDlg::RunAudioWizard() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCalvanetDlg::RunAudioWizard");
  SUserSettings& values = userSettings_.Values();
  if (values.input.empty() || values.output.empty() || values.ring.empty()) userSettings_.LoadSettings();
  std::string input = values.input, output = values.output, ring = values.ring;
  int result = Ui::kIdCancel;
  if (services_.audioWizard) {
    result = services_.audioWizard(input, output, ring);
  } else {
    Options::CAudioWizard wizard(GetId(), RecordingFile(credentials_->GetUsername()));
    wizard.SetAudioSettings(input, output, ring, Options::CVerifySetupModel::kDefaultSeconds, false);
    wizard.ActivatePage(0);
    BringToFront();
    result = wizard.DoModal();
    input = wizard.Model().InputDevice();
    output = wizard.Model().OutputDevice();
    ring = wizard.Model().RingDevice();
  }
  if (result != Ui::kIdOk) return;
  values.input = input;
  values.output = output;
  values.ring = ring;
  SaveSettings();
  Kernel().SetCallDevices(input, output);
}

int CCalvanetDlg::RunGettingStarted(bool firstStart) {
  ZORV_TRACE("CCalvanetDlg::RunGettingStarted");
  if (services_.gettingStarted) return services_.gettingStarted(firstStart);
  CGettingStartedShell shell(logonDialogShell_, *controller_, Kernel(), userSettings_);
  // The option steps' pages.
  CMainBandwidthTestEnvironment bandwidth(Kernel(), CancelPendingWanTest(*controller_));
  CMainTestCallHost callHost(panes_->ActiveCalls(), userSettings_, CancelPendingWanTest(*controller_));
  Views::SGettingStartedOptions options;
  options.bandwidth = &bandwidth;
  options.recordingFile = RecordingFile(credentials_->GetUsername());
  options.testCallHost = &callHost;
  options.callEnvironment = services_.controller.callEnvironment != nullptr ? services_.controller.callEnvironment
                                                                             : &Calls::DefaultCallEnvironment();
  // While it runs, the controller keeps logon failures for the wizard.
  controller_->SetGettingStarted(true);
  int result = Ui::kIdCancel;
  {
    Views::CGettingStarted wizard(Kernel(), panes_->Account(), &panes_->Profile(), shell, &WindowBus(), GetId(), {},
                                  std::move(options));
    result = wizard.Run(firstStart);
  }
  controller_->SetGettingStarted(false);
  // The exit may have run while the wizard was open.
  if (controller_->Exiting()) return Ui::kIdCancel;
  return result;
}

void CCalvanetDlg::OnChangePassword() {
  ZORV_TRACE("CCalvanetDlg::OnChangePassword");
  if (!IsLoggedOn()) {
    ShowNotLoggedOn();
    return;
  }
  Views::CChangePasswordDlg dialog(Kernel(), panes_->Account(), &WindowBus(), GetId());
  dialog.DoModal();
}

bool CCalvanetDlg::OnSignOut(bool forget) {
  Engine::CKernel& kernel = Kernel();
  if (kernel.CountConnectedCalls() > 0) {
    const std::string question = FormatTranslatedString(
        185, "There are %d calls in progress, logging off will end them.\r\nAre you sure you want to log off?",
        ActiveCallRows());
    const int answer = parts_->boxes.MessageBox(question, "", Ui::kMbOkCancel | Ui::kMbIconQuestion);
    // The exit may have run while the question was open.
    if (answer != Ui::kIdOk || controller_->Exiting()) return false;
  }
  if (forget) {
    Ng::CFrameworkLock lock;
    std::string empty;
    credentials_->SetCredentials(credentials_->GetUsername(), empty, false);
  }
  kernel.Logoff(1, "Manual logoff from the popupmenu");
  return true;
}

void CCalvanetDlg::OnFileRegister() {
  ZORV_TRACE("CCalvanetDlg::OnFileRegister");
  if (!OnSignOut(false)) return;
  controller_->Timers().Kill(WindowTimer::kAutoAway);
  NotifyControlStatus(2);
  RunLogonDialog(Views::LogonDialog::kPageNew);
}

void CCalvanetDlg::ShowAddContactDlg(const std::string& number, const std::string& name, uint32_t groups) {
  addContact_.Open(number, name, groups);
}

void CCalvanetDlg::OpenSearchDialog(const std::string& text) {
  ZORV_TRACE("CCalvanetDlg::OpenSearchDialog");
  addContact_.CloseIfOpen();
  search_.Open(text);
}

void CCalvanetDlg::OnToggleSpeakerPhone() {
  SUserSettings& values = userSettings_.Values();
  values.speakerPhone = !values.speakerPhone;
  Engine::CKernel& kernel = Kernel();
  if (values.speakerPhone) {
    kernel.SetCallDevices(values.inputSpeakerPhone, values.outputSpeakerPhone);
  } else {
    kernel.SetCallDevices(values.input, values.output);
  }
  SelectTabButton(1004, values.speakerPhone);
  ChangeMixer(values.speakerPhone ? values.outputSpeakerPhone : values.output);
  NotifyControlDevices();
}

void CCalvanetDlg::OnLanguage(int id) {
  SUserSettings& values = userSettings_.Values();
  if (id == kFirstLanguageCommand) {
    if (values.selectedLanguageFile.empty()) return;
    values.selectedLanguageFile.clear();
    Ui::CTranslator::Global().Clear();
  } else {
    std::string path;
    if (!languages_.GetFilePath(static_cast<uint32_t>(id - kFirstLanguageCommand - 1), path) ||
        path == values.selectedLanguageFile) {
      return;
    }
    values.selectedLanguageFile = path;
    if (!Ui::CTranslator::Global().LoadFile(path)) return;
  }
  RetranslateWindows();
  SaveSettings();
  panes_->Start().ShowAccountNotice("", 0);
}

void CCalvanetDlg::OnStatusCommand(int id) {
  Engine::CKernel& kernel = Kernel();
  const bool loggedOn = kernel.IsLoggedOn();
  switch (id) {
    case kOnline:
      if (loggedOn) {
        kernel.ChangeStatus(3);
        controller_->Timers().Set(WindowTimer::kAutoAway, WindowTimer::kAutoAwayMs);
      } else {
        OnSignIn();
      }
      NotifyControlStatus(3);
      return;
    case kCancelSignIn:
    case kSignOutStatus:
      OnSignOut(false);
      NotifyControlStatus(2);
      break;
    case kSignOutForgetStatus:
      OnSignOut(true);
      NotifyControlStatus(2);
      break;
    case kSignInStatus:
      if (loggedOn) return;
      OnSignIn();
      NotifyControlStatus(3);
      break;
    default: {
      const int32_t status = id == kAway ? 4 : id == kNotAvailable ? 5 : id == kBusy ? 6 : 7;
      kernel.ChangeStatus(status);
      NotifyControlStatus(status);
      break;
    }
  }
  controller_->Timers().Kill(WindowTimer::kAutoAway);
}

void CCalvanetDlg::OnControlUserStatus(int32_t status, bool forgetPassword) {
  switch (status) {
    case 3: return OnStatusCommand(kOnline);
    case 2: return OnStatusCommand(forgetPassword ? kSignOutForgetStatus : kSignOutStatus);
    case 4: return OnStatusCommand(kAway);
    case 5: return OnStatusCommand(kNotAvailable);
    case 6: return OnStatusCommand(kBusy);
    case 7: return OnStatusCommand(kAppearOffline);
    default: ZORV_TRACE("CCalvanetDlg::OnControlUserStatus - no status %d", status);
  }
}

void CCalvanetDlg::OnSortCommand(int method) {
  SUserSettings& values = userSettings_.Values();
  if (values.sortMethod == static_cast<uint32_t>(method)) return;
  values.sortMethod = static_cast<uint32_t>(method);
  panes_->Contacts().RefreshList();
  SaveSettings();
}

void CCalvanetDlg::OnClearHistory() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::ClearHistory");
  if (parts_->boxes.MessageBoxRemembered(LoadTranslatedString(544, "Are you sure you want to clear the history ?"),
                                         LoadTranslatedString(545, "Clear history"),
                                         Ui::kMbYesNo | Ui::kMbIconQuestion, "ClearHistory") == Ui::kIdYes &&
      !controller_->Exiting()) {
    panes_->History().Clear(true);
  }
}

void CCalvanetDlg::OnSelectSkin() {
  ZORV_TRACE("CCalvanetDlg::OnMainpopupSelectskin");
  const Ui::SSkinChoice current{skinSource_, skinSourceKind_, internalSkin_};
  Ui::CSelectSkinDlg dialog(*this, GetId());
  dialog.choice = current;
  if (dialog.DoModal() != Ui::kIdOk) return;
  if (!(dialog.choice == current)) {
    SetSkinChoice(dialog.choice);
    ReActivateSkin();
  }
  Ui::WriteSkinChoice(dialog.choice);
}

void CCalvanetDlg::SetSkinChoice(const Ui::SSkinChoice& choice) {
  skinSource_ = choice.path;
  skinSourceKind_ = choice.source;
  internalSkin_ = choice.builtInIndex;
}

void CCalvanetDlg::OnEditLanguageFile() {
  if (!languageEditor_) languageEditor_ = std::make_unique<Ui::CTranslateDlg>(static_cast<Ui::ITranslateDlgOwner&>(*this));
  languageEditor_->Toggle();
}

void CCalvanetDlg::SetSelectedLanguageFile(const std::string& value) {
  userSettings_.Values().selectedLanguageFile = value;
  SaveSettings();
}

int CCalvanetDlg::MessageBox(Ui::WindowId over, const std::string& text, const std::string& caption, uint32_t type) {
  return Message_Box(over, text, caption, type);
}

void CCalvanetDlg::OnLoadLanguageFile() {
  std::string path;
  if (!Ui::GetOpenFilePath(GetId(), "Language files (*.lang)|*.lang|All Files (*.*)|*.*||", "", path)) return;
  Ui::CTranslator language;
  if (!language.LoadFile(path)) {
    Message_Box(GetId(), "Sorry, this language file could not be loaded", "", Ui::kMbOk);
    return;
  }
  SUserSettings& values = userSettings_.Values();
  values.customLanguageFile = path;
  values.selectedLanguageFile = path;
  languages_.Refresh(path);
  BuildLanguageMenu();
  Ui::CTranslator::Global() = language;
  RetranslateWindows();
  SaveSettings();
}

void CCalvanetDlg::OnChatButton() {
  if (controller_->GetCurrentTab() != Tab::kContacts) return;
  std::string name;
  uint32_t kind = 0;
  bool callable = false;
  if (panes_->Contacts().GetSelectedEntry(name, kind, callable)) OpenChatWindow(name, false);
}

void CCalvanetDlg::OnDashboard() {
  ZORV_TRACE("CCalvanetDlg::OnDashboard");
  if (dashboard_ != nullptr && dashboard_->HasWindow()) return;
  dashboard_ = std::make_unique<Views::CDashboard>(Views::MakeKernelDashboardSource(Kernel()), GetId());
  if (!dashboard_->Create()) {
    dashboard_.reset();
    return;
  }
  dashboard_->Show(true);
}

// ---------------------------------------------------------------------------
// Menus' states

void CCalvanetDlg::OnInitMenuPopup(Ui::CMenu& menu) { UpdateMenu(menu); }

void CCalvanetDlg::UpdateMenu(Ui::CMenu& menu) {
  Engine::CKernel& kernel = Kernel();
  const bool loggedOn = kernel.IsLoggedOn();
  menu.EnableItem(33199, !loggedOn);
  menu.EnableItem(32810, !loggedOn && !logonDialogShell_.RegistrationsUsedUp());
  menu.EnableItem(32791, loggedOn);
  // Commands of the logged-on user only, and the one of the logged-off.
  for (const int command : {32813, 32931, 32930, 32785, 32959, 33108, 33106, 33153, 32945, 33185}) {
    menu.EnableItem(command, loggedOn);
  }
  menu.EnableItem(33190, !loggedOn);
  menu.CheckItem(32816, dashboard_ != nullptr && dashboard_->HasWindow());
  CSettingsCalvanet& settings = SettingsStore();
  menu.EnableItem(33169, loggedOn);
  menu.CheckItem(33169, loggedOn && settings.GetShowMostUsedContactList());
  menu.EnableItem(33175, loggedOn);
  menu.CheckItem(33175, loggedOn && settings.GetShowYourOutlookContacts());
  menu.EnableItem(32875, loggedOn);
  menu.EnableItem(32877, loggedOn);
  const uint32_t sort = userSettings_.Values().sortMethod;
  menu.CheckItem(32875, sort == 1);
  menu.CheckItem(32877, sort == 2);
  const int32_t status = controller_->GetOwnStatus();
  menu.CheckItem(kOnline, loggedOn && status == 3);
  menu.EnableItem(kCancelSignIn, kernel.IsConnecting());
  menu.EnableItem(kSignOutStatus, loggedOn);
  menu.EnableItem(kSignOutForgetStatus, loggedOn);
  menu.EnableItem(kSignInStatus, !loggedOn && kernel.IsDisconnected());
  const std::pair<int, int32_t> statuses[] = {{kAway, 4}, {kNotAvailable, 5}, {kBusy, 6}, {kAppearOffline, 7}};
  for (const auto& [command, value] : statuses) {
    menu.EnableItem(command, loggedOn);
    menu.CheckItem(command, loggedOn && status == value);
  }
  const std::string& selected = userSettings_.Values().selectedLanguageFile;
  menu.CheckItem(kFirstLanguageCommand, selected.empty());
  for (uint32_t i = 0; i < languages_.GetCount(); ++i) {
    std::string path;
    languages_.GetFilePath(i, path);
    menu.CheckItem(kFirstLanguageCommand + 1 + static_cast<int>(i), !selected.empty() && path == selected);
  }
}

void CCalvanetDlg::BuildLanguageMenu() {
  Ui::CMenu* bar = GetMenu();
  Ui::CMenu* tools = bar != nullptr ? bar->GetSubMenu(3) : nullptr;
  if (tools == nullptr) return;
  for (int position = 0; position < tools->GetItemCount(); ++position) {
    Ui::CMenu* sub = tools->GetSubMenu(position);
    if (sub == nullptr || sub->GetItemId(0) != kFirstLanguageCommand) continue;
    sub->SetDefaultItem(kFirstLanguageCommand);
    for (int id = kFirstLanguageCommand + 1; id < kFirstLanguageCommand + 100; ++id) {
      if (!sub->RemoveItem(id)) break;
    }
    for (uint32_t k = 0; k < languages_.GetCount(); ++k) {
      Ui::LanguageEntry entry;
      languages_.GetEntry(k, entry);
      sub->InsertItem(static_cast<int>(k) + 1, kFirstLanguageCommand + 1 + static_cast<int>(k), entry.displayName);
    }
    return;
  }
}

void CCalvanetDlg::RetranslateWindows() {
  panes_->Start().ShowAccountNotice("", 0);
  Ui::TranslateWindow(GetId(), true);
  if (Ui::CMenu* bar = GetMenu(); bar != nullptr) DropUntranslatedMarks(*bar);
  RefreshMenuBar();
  if (languageEditor_) languageEditor_->Retranslate();
  search_.Retranslate();
  if (import_) import_->Retranslate();
  addContact_.Retranslate();
  contactCommands_.Retranslate();
}

void CCalvanetDlg::UpdateCaption() {
  std::string caption = Engine::GetProductName() + " - " + controller_->OwnContact().userName;
  SetCaption(caption);
}

// ---------------------------------------------------------------------------
// Tool tips

std::string CCalvanetDlg::ToolTipText(int controlId) {
  switch (controlId) {
    case 1001: return LoadTranslatedString(164, "Change your profile");
    case 1002: return LoadTranslatedString(165, "Add a contact to your list");
    case 1003: return LoadTranslatedString(166, "Chat");
    case 1004: return LoadTranslatedString(209, "Switch to speakerphone");
    case 1029:
    case 1096:
      // The price of the number typed, once the service told it.
      if (serviceReplies_ != nullptr && !serviceReplies_->TariffText().empty()) return serviceReplies_->TariffText();
      return controlId == 1029
                 ? LoadTranslatedString(167, "Connect")
                 : LoadTranslatedString(445, "Type a username or number with country code, example +1 123 456 7890");
    case 1030: return LoadTranslatedString(168, "Disconnect");
    case 1042: return LoadTranslatedString(169, "Modify the settings of the client");
    case 1043: return LoadTranslatedString(170, "Check your version and perform an optional LiveUpdate");
    case 1047: return LoadTranslatedString(210, "Search for a contact");
    case 1050: return LoadTranslatedString(233, "Show the start page");
    case 1051: return LoadTranslatedString(171, "Show your contacts");
    case 1052: return LoadTranslatedString(172, "Show the dialpad");
    case 1053: return LoadTranslatedString(638, "Show the Phone-to-phone page");
    case 1054: return LoadTranslatedString(683, "Show the SMS page");
    case 1055: return LoadTranslatedString(173, "Show your call list");
    case 1056: return LoadTranslatedString(235, "Show all active calls");
    case 1079: return LoadTranslatedString(186, "Add credit for your outbound traffic.");
    case 1099: return LoadTranslatedString(640, "Call via Phone-to-phone");
    // The speaker bar names its device's volume (also where the desktop's
    // own volume control would leave it without a word).
    case 1293: return volume_ != nullptr ? volume_->Control().TrackBarTip() : std::string();
    case 1294: return LoadTranslatedString(438, "Microphone Volume");
    default: return std::string();
  }
}

void CCalvanetDlg::OnApplicationDeactivated() {
  Contacts::CChildDlgContacts* contacts = panes_->ContactsPane();
  if (contacts != nullptr && contacts->HasWindow() && contacts->List().HasWindow()) contacts->List().EndEdit(true);
}

// ---------------------------------------------------------------------------
// The size button and the most-used contacts

CSettingsCalvanet& CCalvanetDlg::SettingsStore() {
  return services_.controller.settings != nullptr ? *services_.controller.settings : CSettingsCalvanet::GetInstance();
}

void CCalvanetDlg::OnSizeButton() {
  ZORV_TRACE("CCalvanetDlg::OnBnClickedButtonSize");
  if (GetItem(1057) == Ui::kNoWindow) return;
  const Ui::SRect rect = GetWindowRect();
  const SSizeButtonStep step = SizeButtonStep(rect.Width(), rect.Height(), IsButtonChecked(1057), sizeSmallX_,
                                              sizeSmallY_, sizeLargeX_, sizeLargeY_, sizeButtonAutoHide_);
  CheckButton(1057, step.checked);
  SetWindowSize(step.width, step.height);
}

void CCalvanetDlg::OnMostUsedContactList() {
  CSettingsCalvanet& settings = SettingsStore();
  const bool show = !settings.GetShowMostUsedContactList();
  settings.SetShowMostUsedContactList(show);
  panes_->Contacts().PrepareMostUsed(show, settings.GetMaxMostUsedContactListItems());
  settings.Save();
}

}  // namespace Zorv::App
