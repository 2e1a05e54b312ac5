// What the contact commands (ui/contacts/model/ContactCommands.h) ask of the
// main window: its dialling, its chat windows, the add-contact and
// speed-dial dialogs, message boxes over the contacts pane, the home page
// opened in the user's language, the profile card and the modify-contact
// dialog (each made on its first use, then kept hidden between uses), the
// number chooser, the SMS pane's recipients and a contact's business card
// by SMS (asked for its number). The chat history viewer is made hidden on
// its first use and kept. It also asks the prices the pane's tooltips show.
//
// GUI thread only.
#pragma once

#include "ui/contacts/model/ContactCommands.h"
#include "ui/contacts/model/ContactTooltips.h"
#include <memory>

#include "ui/platform/WindowId.h"
#include "ui/views/chat/ChatHistoryFrame.h"
#include "ui/views/profile/ModifyContactDlg.h"
#include "ui/views/profile/ProfileDlg.h"

namespace Zorv::App {

class CCalvanetDlg;

class CMainContactCommands final : public Contacts::IContactCommandsHost,
                                   public Contacts::IContactTooltipHost,
                                   public Views::IProfileHost,
                                   public Views::IModifyContactHost {
 public:
  explicit CMainContactCommands(CCalvanetDlg& main);
  ~CMainContactCommands();

  bool Dial(uint32_t kind, const std::string& target, bool direct) override;
  int MessageBox(const std::string& text, uint32_t style) override;
  void OpenChat(const std::string& userName) override;
  void ShowSmsRecipients(const std::string& numbers, const std::string& names, uint32_t kind) override;
  bool ChooseNumber(const std::vector<std::string>& numbers, const std::string& prompt, std::string& chosen) override;
  void ShowProfile(const CContactRecord& contact) override;
  // The profile window ended (hidden) when it is open.
  void CloseProfileWindow();
  void ShowModifyContact(const CContactRecord& contact) override;
  void ShowAddContact(const std::string& number, const std::string& name, uint64_t groups) override;
  void ShowChatHistory(const std::string& userName) override;
  void ShowSendContacts(const std::string& recipient) override;
  void OpenWebPage(const std::string& url) override;
  bool AskSpeedDialKey(const std::string& name, const std::string& displayName, uint32_t kind,
                       std::string& key) override;
  bool AskVcardRecipient(std::string& number) override;
  void SendVcard(const std::string& number, const IESmsVcardV1& card) override;
  void BeginEdit() override;
  std::string ListSeparator() override;
  int32_t CountryKey() override;
  bool HasChatHistory(const std::string& userName) override;
  bool IsForceChat() override;

  // Contacts::IContactTooltipHost: prices through the engine (5 s), from
  // the user's name (mode 1) or own number for direct calls (mode 4).
  bool PricesEnabled() override;
  bool RequestPrice(uintptr_t window, const std::string& number, uint32_t mode, uint16_t& queryId) override;
  void StopRequest(uint16_t queryId) override;
  std::string FormatAmount(int64_t millionths) override;
  std::string CountryName(int32_t country) override;

  // Views::IProfileHost: dialling a number, adding a user after the
  // request's message (the main window tells the service's answer,
  // WM_APP + 15), a changed display picture.
  void DialNumber(const std::string& number) override;
  void AddContactFromProfile(const CContactRecord& contact) override;
  void RequestChangedDisplayPicture(const std::string& userName) override;
  // Views::IModifyContactHost: the own country, the change to the service.
  int32_t OwnCountry() override { return CountryKey(); }
  void SendModifiedContact(const std::string& knownAs, const CContactRecord& contact) override;
  // A contact's new picture arrived: the profile card, when it shows that
  // contact, shows it again with the picture.
  void OnPictureReceived(const std::string& userName);
  // The session ended: an open modify-contact dialog goes.
  void OnLoggedOff();
  // A change of language: the history viewer's buttons and headings.
  void Retranslate();
  Views::CChatHistoryFrame* HistoryViewer() const { return history_.get(); }

 private:
  Ui::WindowId PaneId();

  CCalvanetDlg& main_;
  std::unique_ptr<Views::CProfileDlg> profile_;
  std::unique_ptr<Views::CModifyContactDlg> modify_;
  std::unique_ptr<Views::CChatHistoryFrame> history_;
};

}  // namespace Zorv::App
