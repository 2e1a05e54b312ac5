// CChildDlgContacts: the "Contacts" pane of the main window (dialog 164) —
// one contact list (control 1407, ContactListCtrl.h) filling the pane, kept
// in step with the engine by the pane's logic (ContactsPaneModel.h).
//
// The main window creates it as its child, hands it the engine's stores and
// requests and its own part (IContactsPaneHost), and calls the update
// operations when the engine reports a contact, a presence, a group or a
// most-used destination. What the user does in the list reaches the pane as
// the list's messages: renames and drops go to the engine, the clicks on
// icons and numbers, the double click and the context menus' commands to
// the contact commands (ContactCommands.h, given by SetCommands); the
// answer to a new group comes on the notification bus (Receive).
//
//   CChildDlgContacts contacts(main.GetId(), requests.Sources(), mainPart);
//   contacts.Create();
//   contacts.UpdateGroup(3, nullptr);
//   contacts.UpdateContact(nullptr, "anna", 1, nullptr);
//
// It is a skinned view ("contacts" in the main window's skin): the skin
// places the list (its element "contactlist") and gives it its backgrounds
// and decoration images (LoadSkin, on every change of skin); without a skin
// the list fills the pane. GUI thread only.
#pragma once

#include <functional>
#include <memory>

class QObject;

#include "engine/bus/NotificationBus.h"
#include "ui/contacts/list/ContactListCtrl.h"
#include "ui/contacts/model/ContactCommands.h"
#include "ui/contacts/model/ContactTooltips.h"
#include "ui/contacts/model/ContactsPaneModel.h"
#include "ui/skin/SkinDialog.h"

namespace Zorv::Contacts {

// The list's colours and decoration images from the active skin (its
// "contactlist" element).
class CSkinListColors final : public IContactListSkin {
 public:
  bool GetColor(const std::string& attribute, Ui::ColorRef& color) override;
  Ui::CSkinManager* ImageSkin() override;
};

class CChildDlgContacts final : public Ui::CSkinDialog, public Engine::INotificationReceiver {
 public:
  static constexpr int kDialogId = 164;
  static constexpr int kListId = 1407;
  // The list's messages to the pane, in the order they are registered.
  static constexpr std::array<uint32_t, kOwnerSlots> kListMessages = {
      Ui::kAppMessage + 0, Ui::kAppMessage + 1, Ui::kAppMessage + 2, Ui::kAppMessage + 3,
      Ui::kAppMessage + 4, Ui::kAppMessage + 7, Ui::kAppMessage + 5, Ui::kAppMessage + 8};

  CChildDlgContacts(Ui::WindowId parent, const SContactsSources& sources, IContactsPaneHost& host);
  ~CChildDlgContacts() override;

  // The main window's key handling sees every key first (true: it took it).
  void SetKeyHandler(std::function<bool(const Ui::SKeyEvent&)> handler) { keyHandler_ = std::move(handler); }
  // The contact commands: the context menus, icons, numbers, the double
  // click, and the Delete and Insert keys (DeleteSelection, AddContact).
  void SetCommands(IContactCommandRequests& requests, IContactCommandsHost& host, CSpeedDialList* speedDial);
  CContactCommands* Commands() { return commands_.get(); }
  bool DeleteSelection() { return commands_ != nullptr && commands_->DeleteSelection(); }
  // The context menu a right-click shows now (nullptr: none), translated.
  std::unique_ptr<Ui::CMenu> BuildContextMenu();

  // The tooltip over the list's rows and the prices of numbers, asked as
  // the mouse rests on them; `busId`: the pane's id on the bus.
  void SetTooltips(IContactTooltipHost& host, Engine::WindowId busId);
  // The tooltip's text for the mouse at a point of the list now (empty: none).
  std::string TooltipTextAt(Ui::SPoint point);
  // The mouse moved to a point of the list.
  void OnListMouseMove(Ui::SPoint point);
  const CContactHover& Hover() const { return hover_; }

  // Engine::INotificationReceiver: a new group's answer, a price.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  // Without contact commands: icons, numbers and the double click go here.
  void SetCommandHandler(std::function<void(const SOwnerMessage&)> handler) { commandHandler_ = std::move(handler); }
  void SetDoubleClickHandler(std::function<void()> handler) { doubleClickHandler_ = std::move(handler); }

  // The list's look from the active skin (the main window calls it after
  // every change of skin); `skin` stands in for the skin in tests.
  void LoadSkin(IContactListSkin* skin = nullptr);

  void UpdateContact(const std::string* oldName, const std::string& userName, uint32_t kind, bool* added) {
    pane_.UpdateContact(oldName, userName, kind, added);
  }
  void RefreshContact(const std::string& userName, uint32_t kind) { pane_.RefreshContact(userName, kind); }
  void RemoveContact(const std::string& userName, uint32_t kind) { pane_.RemoveContact(userName, kind); }
  void UpdateGroup(int32_t groupId, bool* added) { pane_.UpdateGroup(groupId, added); }
  void RemoveGroup(int32_t groupId) { pane_.RemoveGroup(groupId); }
  void PrepareMostUsed(bool shown, int32_t limit) { pane_.PrepareMostUsed(shown, limit); }
  void UpdateMostUsed(const std::string& text, uint32_t kind, bool* added) { pane_.UpdateMostUsed(text, kind, added); }
  void ClearList() { pane_.ClearList(); }
  void SortList() { pane_.SortList(); }

  CContactListCtrl& List() { return list_; }
  CContactsPaneModel& Pane() { return pane_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }
  void OnSize(int cx, int cy) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnShowWindow(bool shown) override;
  void OnDestroy() override;

 private:
  IContactsPaneHost& host_;
  CContactListCtrl list_;
  CContactsPaneModel pane_;
  CSkinListColors skinColors_;
  IContactListSkin* skin_ = &skinColors_;
  std::function<bool(const Ui::SKeyEvent&)> keyHandler_;
  std::function<void(const SOwnerMessage&)> commandHandler_;
  std::function<void()> doubleClickHandler_;
  std::unique_ptr<CContactCommands> commands_;
  IContactTooltipHost* tooltipHost_ = nullptr;
  Engine::WindowId busId_ = Engine::kNoWindow;
  CContactHover hover_;
  uint16_t priceQuery_ = 0;
  std::unique_ptr<QObject> listEvents_;
};

}  // namespace Zorv::Contacts
