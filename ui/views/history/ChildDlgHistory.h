// CChildDlgHistory: the main window's "History" pane (template 165): one
// CHistoryListCtrl (control 1479) with a row for every item of the user's
// history — calls, queued chat messages, SMS and direct calls — newest
// first. The pane builds each row's texts and icon (CHistoryRowBuilder),
// keeps them up to date (a new day rebuilds every row within 5 s; numbers
// without a name get the name of the contact that owns them, one row every
// half second) and runs the commands of its menu: call back, view a
// message, play a voicemail, delete, clear the history, add the other
// party to the contacts, cancel a scheduled SMS.
//
// The main window feeds it through App::IHistoryView and answers what the
// pane asks of it through IHistoryPaneHost.
//
//   CChildDlgHistory history(host, kernel, credentials, mainWindow);
//   history.Create(CChildDlgHistory::kTemplateId, mainWindow);
//   history.Reload();                       // after the logon
//   history.AddCall(std::move(record));     // a call ended
//
// A voicemail recording is played, and deleted with its row, only when it
// is a regular file inside the user's folder, whatever path the history
// file names.
//
// GUI thread only; the engine's history and contacts are read under the
// framework lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "engine/contacts/ContactRecord.h"
#include "ui/skin/SkinDialog.h"
#include "ui/views/history/HistoryListCtrl.h"
#include "ui/views/history/HistoryRowBuilder.h"

namespace Zorv::Ui {
class CMenu;
}

namespace Zorv::Views {

// Dial kinds of the main window's Dial1.
inline constexpr uint32_t kHistoryDialUser = 1;
inline constexpr uint32_t kHistoryDialTelephone = 2;

// What the pane asks of the main window.
class IHistoryPaneHost {
 public:
  // The main window's Dial1; `direct` with `ownNumber`: a call the service
  // sets up from that number.
  virtual bool Dial(uint32_t kind, const std::string& target, bool direct, const std::string& ownNumber) = 0;
  // A call to a known contact through the contacts pane.
  virtual bool CallContact(const CContactRecord& contact) = 0;
  // The add-contact dialog for the other party of a row.
  virtual void AddContact(const std::string& number, const std::string& name) = 0;
  // The main window's Clear History command (it asks first).
  virtual void ClearHistory() = 0;
  virtual void ShowNextUnreadMessage() = 0;
  // The message popup shows this queued message: close it; false when it
  // does not.
  virtual bool CloseMessagePopupOf(uint32_t historyId) = 0;
  // The message viewer with a header and a text (plain), in the colours of
  // a queued message or of an SMS.
  virtual void ViewMessage(const std::string& header, const std::string& text, bool sms) = 0;
  virtual int MessageBox(const std::string& text, uint32_t style) = 0;
  // Plays a voicemail recording through the program's audio.
  virtual void PlayRecording(const std::string& path) = 0;
  virtual int32_t CountryKey() = 0;
  virtual uint32_t LanguageId() = 0;
  virtual bool IsOtherWindowInForeground() = 0;

 protected:
  ~IHistoryPaneHost() = default;
};

class CChildDlgHistory : public Ui::CSkinDialog, public App::IHistoryView, public IHistoryListEvents {
 public:
  static constexpr int kTemplateId = 165;
  static constexpr int kListId = 1479;
  static constexpr uint32_t kDayTimer = 1;
  static constexpr uint32_t kDayMs = 5000;
  static constexpr uint32_t kResolveTimer = 2;
  static constexpr uint32_t kResolveFirstMs = 20000;
  static constexpr uint32_t kResolveMs = 500;
  // Menu commands.
  static constexpr int kCall = 32781;
  static constexpr int kDelete = 32782;
  static constexpr int kAddToContacts = 32783;
  static constexpr int kClearHistory = 32948;
  static constexpr int kView = 33112;
  static constexpr int kPlayback = 33125;
  static constexpr int kCancelScheduledSms = 33163;
  static constexpr int kMenuResource = 138;
  static constexpr int kMenuPosition = 3;

  CChildDlgHistory(IHistoryPaneHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                   Ui::WindowId parent);
  ~CChildDlgHistory() override;

  CHistoryListCtrl& List() { return list_; }
  CHistoryListModel& Rows() { return list_.Model(); }
  const std::string& SkinName() const { return skinName_; }
  void SetBusId(Engine::WindowId id) { list_.SetBusId(id); }

  // App::IHistoryView
  void AddCall(std::unique_ptr<CHistoryCall> call) override;
  void AddClick2Call(std::unique_ptr<CHistoryClick2Call> click2Call) override;
  void AddQueuedMessage(std::unique_ptr<CQueuedMessageItem> message) override;
  void Clear(bool deleteFiles) override;
  void Reload() override;
  void RefreshSms(const std::string& guid) override;

  uint32_t AddSms(std::unique_ptr<CSmsItem> sms);
  // Rebuilds the row of that history id, when there is one.
  void RedrawEntryAt(uint32_t historyId);
  // The name-resolution pass runs again at once (contacts were added).
  void ScheduleRefresh();
  void Save();

  // The context menu the selection gives, cut to its entries; nullptr when
  // no menu is shown.
  std::unique_ptr<Ui::CMenu> BuildContextMenu();
  // The commands (also reached from the main window's keys).
  void OnCalllistpopupCall();
  void OnCalllistpopupView();
  void OnCalllistpopupDelete();
  void OnCalllistpopupClearHistory();
  void OnCalllistpopupAddToContacts();
  void OnCalllistpopupPlayback();
  void OnCalllistpopupCancelScheduledSms();
  // The timers' work: the day check and one step of the name resolution.
  void CheckDay();
  void ResolveNextName();
  bool IsResolving() const { return resolving_; }

  // IHistoryListEvents
  void HistoryList_Selected(uint32_t) override {}
  void HistoryList_DoubleClicked(const uint32_t* data) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  void OnTimer(uint32_t id) override;
  void OnShowWindow(bool shown) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  SHistoryRowContext RowContext();
  // Adds a row for the id and builds it.
  void AddRow(uint32_t historyId, bool initialLoad);
  void UpdateEntry(CHistoryListModel::TItem* row, bool initialLoad);
  void SortByTime();
  void StartResolving(uint32_t ms);
  // The recording of the call when it is a regular file inside the user's
  // folder; else the call forgets it (so nothing deletes it) and false.
  bool SafeRecording(CHistoryCall& call, std::string& path);
  uint32_t FirstSelectedId(bool& found);

  IHistoryPaneHost& host_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  CHistoryListCtrl list_;
  std::string skinName_ = "CallList";
  int64_t dayStamp_ = 0;
  size_t resolvePosition_ = 0;
  bool resolving_ = false;
};

}  // namespace Zorv::Views
