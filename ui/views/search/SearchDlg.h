// CSearchDlg: the modeless "Search for contacts" dialog (template 213). The
// user searches the service's directory by a text (login name, full name or
// e-mail address), a country, a state, a city, and, once one of those is
// given, a gender and an age range; the users found arrive in replies and
// fill the embedded results child (CSearchResultsDlg), from which they are
// viewed, added and called.
//
//   CSearchDlg search(host, main.GetId());
//   search.SetBusId(panes.Listen(&search));   // the engine's replies
//   search.Show("");                           // the menu's "Search"
//
// States: idle and collapsed (criteria only), searching (criteria
// disabled, Stop Search, the busy bar; rows join as they come) and idle and
// expanded (the results or a message below). A reply with users keeps the
// search going; the reply without users ends it. A search the engine does
// not start returns to idle after telling the user.
//
// GUI thread only; the engine's replies come through the notification bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "phone/ui/CountryComboBox.h"
#include "signalling/SignalingElements.h"
#include "ui/skin/base/CaptionDialog.h"
#include "ui/skin/base/DialogResizer.h"
#include "ui/skin/controls/MyStatic.h"
#include "ui/skin/popups/KCBusyProgressCtrl.h"
#include "ui/views/search/SearchResultsDlg.h"

class CVoipSignalingMessageV2;
class QLabel;

namespace Zorv::Views {

// What the search needs of the engine and the main window.
class ISearchHost : public ISearchResultsHost {
 public:
  virtual bool IsLoggedOn() = 0;
  // Registers the request (its id into `queryId`) and sends the search;
  // the replies go to `window` as `message`.
  virtual bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                             const IESearchInfoV2& fields) = 0;
  virtual bool IsRequestPending(uint16_t queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;
  // An e-mail address that found nobody: the tell-a-friend step with it.
  virtual void ShowTellAFriend(const std::string& address) = 0;
  virtual void CloseProfileWindow() = 0;

 protected:
  ~ISearchHost() = default;
};

class CSearchDlg final : public Ui::CCaptionDialog, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplate = 213;
  static constexpr int kExplanation = 1350;
  static constexpr int kText = 1238;
  static constexpr int kSearch = 1047;
  static constexpr int kStop = 1541;
  static constexpr int kSearching = 1564;
  static constexpr int kBusy = 1563;
  static constexpr int kCountry = 1239;
  static constexpr int kState = 1103;
  static constexpr int kCity = 1104;
  static constexpr int kGender = 1242;
  static constexpr int kAge = 1096;
  static constexpr int kPlaceholder = 1354;
  // The engine's replies: the request id in the high 16 bits of wParam,
  // 0 (a reply, the message as payload) or 1 (timed out) in the low ones.
  static constexpr uint32_t kSearchReply = 0x8000;

  CSearchDlg(ISearchHost& host, Ui::WindowId parent);
  ~CSearchDlg() override;

  void SetBusId(Engine::WindowId id) { busId_ = id; }
  // Creates the window the first time, resets it, puts the text in (all of
  // it selected) and shows it.
  void Show(const std::string& text);
  // Closes a window that exists; whether it was visible.
  bool CloseIfOpen();
  void Retranslate();

  // The age range's ages: minimum and maximum (-1: no upper limit).
  static void AgeRange(uintptr_t itemData, int16_t& minimum, int16_t& maximum);
  // The search record the controls give.
  IESearchInfoV2 SearchRecord() const;
  bool IsCollapsed() const { return collapsed_; }
  bool IsSearching() const;
  uint16_t RequestId() const { return requestId_; }
  CSearchResultsDlg& Results() { return results_; }

  // Engine::INotificationReceiver.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  void OnSearchReply(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply);
  void OnSearch();
  void OnStopSearch();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnCancel() override { OnClose(); }
  bool OnClose() override;
  void OnDestroy() override;
  void OnSize(int cx, int cy) override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;

 private:
  void Reset();
  void UpdateCriteria();
  void SetIdle(bool idle);
  void FitWindow();
  void StopBusy();
  void SetExplanation();
  void FillGender();
  void FillAge();
  void AddFound(std::unique_ptr<CContactRecord> contact);
  int Message(const std::string& text, uint32_t icon = 0);
  bool CriteriaEmpty() const;
  void ReadControls();

  ISearchHost& host_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  uint16_t requestId_ = 0;
  std::string text_, state_, city_;
  Ui::CCountryComboBox country_;
  Ui::SRect initialClient_;
  Ui::CDialogResizer resizer_;
  bool collapsed_ = true;
  CSearchResultsDlg results_;
  Ui::CMyStatic searchingLabel_;
  Ui::CKCBusyProgressCtrl busy_{10};
  bool created_ = false;
  bool searching_ = false;
  QLabel* explanation_ = nullptr;
};

}  // namespace Zorv::Views
