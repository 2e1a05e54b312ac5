// The main window's directory search: the one search dialog it keeps for
// its life (created at the first "Search"), the engine's search for it on
// the notification bus, and what the results ask of the main window:
// profiles, adding a found user (after the request's message) and calling.
//
//   CMainSearch search(main);
//   search.Open("");        // menu command 32785 and button 1047
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/views/search/SearchDlg.h"

namespace Zorv::App {

class CCalvanetDlg;

class CMainSearch final : public Views::ISearchHost, public Engine::INotificationReceiver {
 public:
  explicit CMainSearch(CCalvanetDlg& main);
  ~CMainSearch();

  // Shows the dialog with the text (all of it selected); the add-contact
  // dialog, when open, is closed first.
  void Open(const std::string& text);
  bool CloseIfOpen();
  void Retranslate();
  Views::CSearchDlg* Dialog() { return dialog_.get(); }

  // A found user added as a contact: the request's message asked first;
  // false when the user cancelled (nothing is sent).
  bool AddContactWithMessage(const CContactRecord& contact);

  // Views::ISearchHost.
  bool IsLoggedOn() override;
  bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                     const IESearchInfoV2& fields) override;
  bool IsRequestPending(uint16_t queryId) override;
  void StopRequest(uint16_t queryId) override;
  void ShowTellAFriend(const std::string& address) override;
  void CloseProfileWindow() override;
  bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) override;
  std::string OwnUserName() override;
  CContactRecord OwnProfile() override;
  void ShowProfile(const CContactRecord& contact, bool showAddButton, Ui::WindowId owner) override;
  bool IsProfileVisible() override { return false; }
  void AddFoundContact(const CContactRecord& contact) override { AddContactWithMessage(contact); }
  void CallContact(const CContactRecord& contact) override;

  // Engine::INotificationReceiver: the answers to the contacts it added.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  // The answer to an added contact (the main window's message for it).
  static constexpr uint32_t kAddReply = 0x8000 + 15;

 private:
  CCalvanetDlg& main_;
  std::unique_ptr<Views::CSearchDlg> dialog_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  Engine::WindowId addReplyId_ = Engine::kNoWindow;
};

}  // namespace Zorv::App
