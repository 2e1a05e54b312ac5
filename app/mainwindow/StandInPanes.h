// The main window's seven panes until the views' own classes come: each a
// skinned child pane (its controls bound to the ids the skin names, so the
// skin places and colours them) that shows what the controller tells it
// through the pane interfaces of app/MainViews.h:
//
//   start        723 "Start"        a welcome, the contact count, the account notice
//   contacts     164 "contacts"     the contacts, by name, with their presence
//   dial pad     163 "numpad"       the twelve keys, typed into the dial field
//   direct call  853 "DirectCall"   the labels, fields and buttons of the pane
//   SMS          854 "Sms"          the labels, fields and buttons of the pane
//   history      165 "CallList"     the calls of the history
//   active calls 724 "ActiveCalls"  the calls in progress
//
//   CStandInPanes panes(main.GetId(), lookups);
//   panes.Create();
//   main.AddSkinView(panes.Pane(Tab::kContacts)->SkinName(), panes.Pane(Tab::kContacts));
//
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "engine/ContactRecord.h"
#include "ui/platform/Resources.h"
#include "ui/skin/SkinDialog.h"

namespace Zorv::App {

// A control of a pane's template, bound to a skin id.
struct SPaneControl {
  int type;
  const char* skinId;
  int controlId;
  const char* className;
  const char* text;
  uint32_t style;
};

// A list view that the skin places and colours.
class CPaneList;

class CStandInPane : public Ui::CSkinDialog {
 public:
  CStandInPane(int templateId, std::string skinName, std::vector<SPaneControl> controls, int listType = 0,
               const char* listId = nullptr, std::vector<std::pair<std::string, int>> columns = {});
  ~CStandInPane() override;
  const std::string& SkinName() const { return skinName_; }
  // The pane's own list (nullptr for panes without one).
  Ui::WindowId ListId() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override {}
  void OnCancel() override {}
  virtual void OnButton(int /*controlId*/) {}

 private:
  std::string skinName_;
  std::vector<SPaneControl> controls_;
  int listType_;
  const char* listId_;
  std::vector<std::pair<std::string, int>> columns_;
  Ui::SDialogTemplate template_;
  std::unique_ptr<CPaneList> list_;
};

// What the panes read of the engine and tell the main window.
struct SPaneServices {
  std::function<bool(const std::string& name, uint32_t kind, CContactRecord& contact)> findContact;
  std::function<std::string(int callId)> callText;
  std::function<void(char key)> dialKey;
  std::function<void(const std::string& text)> dial;
  std::function<std::string()> ownName;
};

class CStartPane final : public CStandInPane, public IStartView {
 public:
  explicit CStartPane(SPaneServices& services);
  void SetContactCount(size_t total, size_t online) override;
  void ShowAccountNotice(const std::string& text, uint32_t action) override;
  const std::string& ContactCountText() const { return countText_; }
  void DrawClient(Ui::CPainter& dc) override;

 private:
  SPaneServices& services_;
  std::string countText_;
  std::string notice_;
};

class CContactsPane final : public CStandInPane, public IContactsView {
 public:
  explicit CContactsPane(SPaneServices& services);
  bool UpdateContact(const std::string& previousName, const std::string& userName, uint32_t kind) override;
  void UpdateContactStatus(const std::string& userName, uint32_t kind) override;
  void RemoveContact(const std::string& userName, uint32_t kind) override;
  bool UpdateGroup(int32_t) override { return false; }
  void RemoveGroup(int32_t) override {}
  void RefreshList() override {}
  void PrepareMostUsed(bool, int32_t) override {}
  void AddMostUsedContact(const std::string&, uint32_t) override {}
  void SetLoggedOn(bool loggedOn) override;
  bool CallContact(const CContactRecord& contact, bool direct) override;
  bool GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) override;
  bool IsVisible() override { return Ui::CSkinDialog::IsVisible(); }
  size_t RowCount() const { return rows_.size(); }

 private:
  static std::string Key(const std::string& name, uint32_t kind) { return std::to_string(kind) + ":" + name; }
  int RowOf(const std::string& key) const;
  void ShowRow(int row, const CContactRecord& contact);

  SPaneServices& services_;
  std::map<std::string, std::pair<std::string, uint32_t>> rows_;  // key -> (name, kind)
};

class CDialpadPane final : public CStandInPane {
 public:
  explicit CDialpadPane(SPaneServices& services);

 protected:
  void OnButton(int controlId) override;

 private:
  SPaneServices& services_;
};

class CDirectCallPane final : public CStandInPane, public IDirectCallView {
 public:
  CDirectCallPane();
  void SetClick2CallMode(bool on) override { click2Call_ = on; }
  void ReloadCallerIds() override {}
  void SetNumbers(const std::string& to, const std::string& from);

 private:
  bool click2Call_ = false;
};

class CSmsPane final : public CStandInPane, public ISmsView {
 public:
  CSmsPane();
  void SetSingleMessageLimit(bool on) override { limited_ = on; }
  void ReloadCallerIds() override {}
  bool IsLimited() const { return limited_; }

 private:
  bool limited_ = false;
};

class CHistoryPane final : public CStandInPane, public IHistoryView {
 public:
  CHistoryPane();
  ~CHistoryPane() override;
  void AddCall(std::unique_ptr<CHistoryCall> call) override;
  void AddClick2Call(std::unique_ptr<CHistoryClick2Call> click2Call) override;
  void AddQueuedMessage(std::unique_ptr<CQueuedMessageItem> message) override;
  void Clear(bool deleteFiles) override;
  void Reload() override;
  void RefreshSms(const std::string&) override {}
  size_t RowCount() const;
  void SetReload(std::function<void(CHistoryPane&)> reload) { reload_ = std::move(reload); }
  void AddRow(const std::string& who, int64_t start, int32_t seconds, bool outgoing);

 private:
  std::function<void(CHistoryPane&)> reload_;
};

class CActiveCallsPane final : public CStandInPane, public IActiveCallsView {
 public:
  explicit CActiveCallsPane(SPaneServices& services);
  void AddCall(int id) override;
  void RemoveCall(int id) override;
  bool HasCall(int id) override;
  void UpdateCall(int id) override;
  int GetCallCount() override { return static_cast<int>(calls_.size()); }
  int GetCallIdAt(int index) override;
  bool IsSelected(int index) override;
  int GetRingingCallId() override { return -1; }
  void ResetPendingCall() override {}

 private:
  void Refill();
  SPaneServices& services_;
  std::vector<int> calls_;
};

// The seven panes, by tab id.
class CStandInPanes {
 public:
  explicit CStandInPanes(SPaneServices services);
  ~CStandInPanes();
  // Makes each pane's window as a child of the main window.
  bool Create(Ui::WindowId parent);
  CStandInPane* Pane(int tab);
  CStartPane& Start() { return *start_; }
  CContactsPane& Contacts() { return *contacts_; }
  CDirectCallPane& DirectCall() { return *directCall_; }
  CSmsPane& Sms() { return *sms_; }
  CHistoryPane& History() { return *history_; }
  CActiveCallsPane& ActiveCalls() { return *activeCalls_; }
  SPaneServices& Services() { return services_; }

 private:
  SPaneServices services_;
  std::unique_ptr<CStartPane> start_;
  std::unique_ptr<CContactsPane> contacts_;
  std::unique_ptr<CDialpadPane> dialpad_;
  std::unique_ptr<CDirectCallPane> directCall_;
  std::unique_ptr<CSmsPane> sms_;
  std::unique_ptr<CHistoryPane> history_;
  std::unique_ptr<CActiveCallsPane> activeCalls_;
};

}  // namespace Zorv::App
