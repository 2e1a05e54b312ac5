// CMainServiceReplies: the main window's two requests to the service that
// answer back to it: the price of the number in the dial field (its tool
// tip) and the one-time token with which the account's web page opens
// logged on. Each keeps one request id; a new request replaces the old one
// and answers for other ids are dropped.
//
//   CMainServiceReplies replies(bus, hooks);        // registered on the window's bus
//   replies.RequestChargeInfoForNumber();           // the pointer rests on "Connect"
//   replies.OpenAccountPage();                      // "Go to My accountpage"
//
// The token goes to the service and into the page's address only; no trace
// line carries it.
//
// Threads: the GUI thread; the bus delivers the answers there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/bus/NotificationBus.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

struct SMainServiceHooks {
  std::function<Engine::CKernel&()> kernel;
  // The logged-on account's user name and country.
  std::function<std::string()> userName;
  std::function<int32_t()> country;
  // The dial field's text.
  std::function<std::string()> dialText;
  // Whether a contact of the user owns the number.
  std::function<bool(const std::string& number)> isContactNumber;
  std::function<void(const std::string& url)> openUrl;
  // The account-page request's watch timer (7 s), stopped by the answer.
  std::function<void(bool on)> accountPageTimer;
  // The price text changed: the tool tip shows it afresh.
  std::function<void()> tariffChanged;
};

class CMainServiceReplies final : public Engine::INotificationReceiver {
 public:
  // WM_APP + 25 and + 29.
  static constexpr uint32_t kChargeInfoReply = 0x8000 + 25;
  static constexpr uint32_t kAccountPageReply = 0x8000 + 29;
  static constexpr uint32_t kChargeInfoTimeoutMs = 5000;
  static constexpr uint32_t kAccountPageTimeoutMs = 5000;
  static constexpr uint32_t kAccountPageTimerMs = 7000;
  static constexpr uint32_t kChargeInfoSessionType = 1;

  CMainServiceReplies(Engine::CNotificationBus& bus, SMainServiceHooks hooks);
  ~CMainServiceReplies();
  CMainServiceReplies(const CMainServiceReplies&) = delete;
  CMainServiceReplies& operator=(const CMainServiceReplies&) = delete;

  // Asks the price of the dial field's number (nothing for a number that is
  // not a valid telephone number in the account's country).
  void RequestChargeInfoForNumber();
  // The price as the tool tip shows it; empty until an answer came.
  const std::string& TariffText() const { return tariffText_; }
  void ClearTariffText() { tariffText_.clear(); }

  // Asks the service for a one-time token, then opens the account page with
  // it (with none when the service does not answer in time).
  void OpenAccountPage();
  bool IsAccountPagePending() const { return accountPagePending_; }

  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 private:
  void OnChargeInfoResponse(uint32_t wParam, const CVoipSignalingMessageV2* reply);
  void OnAccountPageToken(uint32_t wParam, const CVoipSignalingMessageV2* reply);
  void OpenAccountPageNow();

  Engine::CNotificationBus& bus_;
  SMainServiceHooks hooks_;
  Engine::WindowId id_ = Engine::kNoWindow;
  uint16_t chargeInfoQuery_ = 0;
  std::string tariffText_;
  uint16_t accountPageQuery_ = 0;
  bool accountPagePending_ = false;
  std::string token_;
};

}  // namespace Zorv::App
