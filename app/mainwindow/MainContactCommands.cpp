/*
 * Carries out what the contact list, its tooltips, the profile card and the modify dialog ask for,
 * mostly by handing the request to the main window, its controller or the kernel. The number,
 * speed-dial and business card questions are dialogs made for one call and parented to the
 * contacts pane. The profile, modify and history windows are made on first use, held by this
 * object and filled again on each later call.
 */
#include "app/mainwindow/MainContactCommands.h"

#include "app/MainController.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "engine/Kernel.h"
#include "engine/webconfig/WebConfig.h"
#include "phone/numbers/CountryTable.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainPanes.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/views/contacts/SpeedDialDlg.h"
#include "ui/views/dialogs/SelectNumber.h"
#include "ui/views/model/ChatHistoryWriter.h"
#include "ui/views/sms/ChildDlgSms.h"

namespace Zorv::App {

CMainContactCommands::CMainContactCommands(CCalvanetDlg& main) : main_(main) {}

CMainContactCommands::~CMainContactCommands() = default;

// Without a contacts pane the main window becomes the owner, so message boxes and questions still
// have a parent.
Ui::WindowId CMainContactCommands::PaneId() {
  Contacts::CChildDlgContacts* pane = main_.Panes().ContactsPane();
  return pane != nullptr ? pane->GetId() : main_.GetId();
}

bool CMainContactCommands::Dial(uint32_t kind, const std::string& target, bool direct) {
  // An empty target is refused here and never reaches the controller.
  if (target.empty()) return false;
  return main_.Controller().Dial1(kind, target, true, false, nullptr, false, direct);
}

int CMainContactCommands::MessageBox(const std::string& text, uint32_t style) {
  return Ui::ShowMessageBox(PaneId(), text, Engine::GetProductName(), style);
}

void CMainContactCommands::OpenChat(const std::string& userName) { main_.OpenChatWindow(userName, false); }

void CMainContactCommands::ShowSmsRecipients(const std::string& numbers, const std::string& names, uint32_t kind) {
  Views::CChildDlgSms* sms = main_.Panes().SmsPane();
  // Only a skin that shows the Sms tab takes recipients.
  if (sms == nullptr || !main_.IsTabButtonVisible(Tab::kSms)) return;
  sms->Model().ShowRecipients(numbers, names, kind);
}

// True only for a confirmed, non-empty number. Cancelling leaves chosen as it was, but confirming
// without a number empties it, so callers must go by the result.
bool CMainContactCommands::ChooseNumber(const std::vector<std::string>& numbers, const std::string& prompt,
                                        std::string& chosen) {
  Views::CSelectNumber choice(PaneId());
  if (choice.Run(prompt, numbers) != Ui::kIdOk) return false;
  chosen = choice.chosenNumber;
  return !chosen.empty();
}

void CMainContactCommands::ShowProfile(const CContactRecord& contact) {
  if (profile_ == nullptr) {
    // Held in a local until Create succeeds: after a failure profile_ stays null and the next call
    // tries again, rather than using a card without a window.
    auto made = std::make_unique<Views::CProfileDlg>(this, main_.GetId());
    if (!made->Create()) return;
    profile_ = std::move(made);
  }
  profile_->ShowContact(&contact, false);
}

void CMainContactCommands::CloseProfileWindow() {
  // The card is ended but the object stays, so ShowProfile can reuse it.
  if (profile_ != nullptr && profile_->HasWindow() && profile_->IsVisible()) profile_->EndDialog(Ui::kIdCancel);
}

void CMainContactCommands::OnPictureReceived(const std::string& userName) {
  if (profile_ == nullptr || !profile_->IsVisible()) return;
  // User names are compared without regard to case, so a picture for "Anna" also refreshes a card
  // opened for "anna".
  if (!Platform::EqualsNoCase(profile_->Contact().userName, userName)) return;
  // No record is passed, as the card already holds the contact whose name was just compared.
  profile_->ShowContact(nullptr, false);
}

void CMainContactCommands::DialNumber(const std::string& number) {
  constexpr uint32_t kTelephoneNumber = 2;
  Dial(kTelephoneNumber, number, false);
}

void CMainContactCommands::AddContactFromProfile(const CContactRecord& contact) {
  // As a found user is added: the request's message first, and the
  // service's answer (WM_APP + 15) told by the main window.
  main_.Search().AddContactWithMessage(contact);
}

void CMainContactCommands::RequestChangedDisplayPicture(const std::string& userName) {
  main_.RequestChangedDisplayPicture(userName);
}

void CMainContactCommands::ShowModifyContact(const CContactRecord& contact) {
  if (modify_ == nullptr) {
    auto made = std::make_unique<Views::CModifyContactDlg>(*this, main_.GetId());
    // This dialog has no separate Create step here; HasWindow right after construction tells
    // whether it worked. A failed one is discarded and made afresh next time.
    if (!made->HasWindow()) return;
    modify_ = std::move(made);
  }
  modify_->ShowContact(contact);
}

void CMainContactCommands::SendModifiedContact(const std::string& knownAs, const CContactRecord& contact) {
  main_.Kernel().ModifyContact(knownAs, contact);
}

void CMainContactCommands::OnLoggedOff() {
  // A hidden dialog is left alone; one never opened is null.
  if (modify_ != nullptr && modify_->IsVisible()) modify_->OnSessionLoggedOff();
}

void CMainContactCommands::ShowAddContact(const std::string& number, const std::string& name, uint64_t groups) {
  main_.ShowAddContactDlg(number, name, static_cast<uint32_t>(groups));
}

void CMainContactCommands::ShowChatHistory(const std::string& userName) {
  if (history_ == nullptr) {
    Views::SChatHistoryServices services;
    // The lambdas capture this, which holds because history_ is a member and goes with this
    // object. The name is looked up at each call, so the viewer follows a change of user instead
    // of keeping the name from its first use.
    services.ownUserName = [this] { return main_.Controller().OwnContact().userName; };
    services.userFolder = [](const std::string& user, std::string& folder) { return ::GetUserFolder(user, folder); };
    services.styleSheetRevision = [this] { return main_.SettingsStore().GetChatHistoryStyleSheet(); };
    services.setStyleSheetRevision = [this](int32_t revision) {
      // Settings are written out only when the setter returns true.
      if (main_.SettingsStore().SetChatHistoryStyleSheet(revision)) main_.SettingsStore().Save();
    };
    services.translatedString = [](uint32_t id) { return Ui::LoadTranslatedString(id); };
    // Given no parent window, unlike the profile and modify dialogs, which get the main window's
    // id.
    auto made = std::make_unique<Views::CChatHistoryFrame>(std::move(services), Ui::kNoWindow);
    if (!made->Create()) return;
    history_ = std::move(made);
  }
  history_->ShowHistory(userName);
}

void CMainContactCommands::Retranslate() {
  if (history_ != nullptr) history_->OnLanguageChanged();
}

void CMainContactCommands::ShowSendContacts(const std::string& recipient) {
  if (CMainImport* import = main_.MailImport()) import->ShowSendContacts(recipient);
}

void CMainContactCommands::OpenWebPage(const std::string& url) { Ui::OpenUrlWithLanguageCode(url); }

bool CMainContactCommands::AskSpeedDialKey(const std::string& name, const std::string& displayName, uint32_t kind,
                                           std::string& key) {
  Views::CSpeedDialDlg dialog(PaneId());
  // The caller's key goes in as the starting value and is overwritten only on OK, so after a
  // cancel it is unchanged.
  dialog.key = key;
  if (dialog.DoModal(name, displayName, kind) != Ui::kIdOk) return false;
  key = dialog.key;
  return true;
}

bool CMainContactCommands::AskVcardRecipient(std::string& number) {
  Views::CSmsVcardDlg dialog(PaneId());
  // Same pattern as the speed-dial key: the number is both the starting value and, on OK only, the
  // answer.
  dialog.number = number;
  if (dialog.DoModal() != Ui::kIdOk) return false;
  number = dialog.number;
  return true;
}

void CMainContactCommands::SendVcard(const std::string& number, const IESmsVcardV1& card) {
  main_.SendBusinessCard(number, card);
}

void CMainContactCommands::BeginEdit() {
  if (Contacts::CChildDlgContacts* pane = main_.Panes().ContactsPane()) pane->List().BeginEdit();
}

std::string CMainContactCommands::ListSeparator() { return Ui::GetListSeparator(); }

int32_t CMainContactCommands::CountryKey() { return main_.Controller().OwnContact().country; }

// Looks for the history file of the logged-on user with this contact. When no path can be formed
// the answer is true, so a false result means that a path was formed and no file was found there.
bool CMainContactCommands::HasChatHistory(const std::string& userName) {
  // Without the user's folder nothing is greyed.
  std::string path;
  if (!Views::CChatHistoryWriter().GetHistoryPath(main_.Controller().OwnContact().userName, userName, path)) return true;
  return Platform::FileExists(path);
}

bool CMainContactCommands::IsForceChat() { return Ui::HasCommandLineSwitch("forcechat"); }

bool CMainContactCommands::PricesEnabled() {
  // A webConfig function supplied with the controller's services takes precedence; the shared
  // instance is asked only when none was given.
  const auto& webConfig = main_.services_.controller.webConfig;
  return (webConfig ? webConfig() : CWebConfig::GetInstance().GetValues()).requestChargeInfo;
}

// Starts the query and returns without the price, which comes to the given window as kPriceReply.
// The queryId filled in here is what StopRequest needs to abandon it. The source depends on the
// mode: the click2call number for kModePhoneToPhone, the account's user name for any other mode.
bool CMainContactCommands::RequestPrice(uintptr_t window, const std::string& number, uint32_t mode,
                                        uint16_t& queryId) {
  constexpr uint32_t kTimeoutMs = 5000;
  CMainController& controller = main_.Controller();
  const std::string source = mode == Contacts::CContactHover::kModePhoneToPhone ? controller.GetClick2CallNumber()
                                                                                : controller.OwnContact().userName;
  return main_.Kernel().RequestChargeInfo(window, Contacts::kPriceReply, queryId, mode, controller.OwnContact().country,
                                          source, number, true, kTimeoutMs);
}

void CMainContactCommands::StopRequest(uint16_t queryId) { main_.Kernel().StopRequest(queryId); }

std::string CMainContactCommands::FormatAmount(int64_t millionths) { return FormatCreditAmount(millionths); }

std::string CMainContactCommands::CountryName(int32_t country) { return GetCountryName(country, ""); }

}  // namespace Zorv::App
