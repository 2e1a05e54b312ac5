// CDirectCallModel: the direct-call pane without its window. A direct call
// is set up by the service: it first rings the user's own telephone (the
// own number, also the caller id the other side sees) and then the
// destination, and joins the two. The pane holds both numbers, a phonebook
// picker, a help button and the Call button; hovering over the enabled Call
// button asks the service for the price of such a call once the numbers or
// the connection changed, and shows it as the button's tooltip. Call goes
// through the main window's Dial1 with the server-set-up flag.
//
// The own number last used is kept per user in the profile, section
// "Click2Call\<user>" (the user's key name, ProfileKeys.h), value "Cli",
// which the main window and the call-settings page share.
//
// The window (IDirectCallWindow) shows SDirectCallState and forwards the
// user's edits and clicks, the connection states (kStateMessage) and the
// price answers (kChargeInfoMessage, wParam the query id in its high 16
// bits and 0 for an answer or 1 for the time-out in its low ones).
//
//   CDirectCallModel pane(window, host, kernel, credentials, settings, profile);
//   pane.SetWindowId(busId);
//   pane.Init();
//   pane.OnConnectionState(Engine::LOGGED_ON);   // caller ids from the own profile
//   pane.OnDestinationEdited("+4930123456");
//   pane.OnMouseOverCall();                      // asks the price
//   pane.OnCall();                               // Dial1(2, destination, direct)
//
// Threads: the GUI thread; handlers that reach the engine hold the
// framework lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "phone/numbers/NumberHistory.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}
namespace Zorv::App {
class CSettingsCalvanet;
}

namespace Zorv::Views {

class CLoginCredentials;
class IViewsHost;

namespace DirectCall {
inline constexpr int kInfo = 1382;
inline constexpr int kOwnNumberLabel = 1444;
inline constexpr int kDestinationLabel = 1445;
inline constexpr int kCallerIds = 1095;
inline constexpr int kDestination = 1443;
inline constexpr int kPhonebook = 1541;
inline constexpr int kCall = 1047;
inline constexpr int kHelp = 1565;
inline constexpr int kNoteArea = 1737;
}  // namespace DirectCall

struct SDirectCallState {
  std::vector<std::string> callerIds;  // the caller-id list, the newest first
  int selectedCallerId = -1;
  std::string ownNumber;    // the caller-id box's text
  std::string destination;  // the destination field
  // The caller-id list and the destination field look enabled (logged on).
  bool enabledLook = false;
  bool callEnabled = false;
  // The access-number note as HTML for the renderer (the number in bold);
  // empty: none.
  std::string noteHtml;
};

class IDirectCallWindow {
 public:
  // The state changed: the controls show it again.
  virtual void Refresh() = 0;
  // The note's area (control 1737) is drawn again.
  virtual void InvalidateNote() = 0;
  // The address with the active language's code, in the desktop's browser.
  virtual void OpenUrlWithLanguageCode(const std::string& url) = 0;
  // The contacts' phone numbers to pick one from (its choice comes back
  // through OnPhonebookNumber).
  virtual void ShowPhonebook() = 0;

 protected:
  ~IDirectCallWindow() = default;
};

class CDirectCallModel {
 public:
  static constexpr uint32_t kStateMessage = 0x8001;       // WM_APP + 1
  static constexpr uint32_t kChargeInfoMessage = 0x8019;  // WM_APP + 25
  static constexpr uint32_t kChargeKindDirectCall = 4;
  static constexpr uint32_t kChargeInfoTimeoutMs = 5000;
  static constexpr const char* kSectionPrefix = "Click2Call";
  static constexpr const char* kOwnNumberValue = "Cli";

  CDirectCallModel(IDirectCallWindow& window, IViewsHost& host, Engine::CKernel& kernel,
                   CLoginCredentials& credentials, App::CSettingsCalvanet& settings, IProfileValues* profile);
  ~CDirectCallModel();
  CDirectCallModel(const CDirectCallModel&) = delete;
  CDirectCallModel& operator=(const CDirectCallModel&) = delete;

  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  const SDirectCallState& State() const { return state_; }

  // The pane's start: disabled looks, registered for the connection states,
  // the note.
  void Init();
  void SetClick2CallMode(bool on);
  void SetDestinationNumber(const std::string& number);
  void RefreshCallerIds();

  // What the user does.
  void OnCall();
  void OnDestinationEdited(const std::string& text);
  void OnOwnNumberEdited(const std::string& text);
  void OnOwnNumberChosen(size_t index);
  void OnPhonebook();
  void OnPhonebookNumber(const std::string& number);
  void OnHelp();
  // The pointer moved over the Call button: the price is asked when due,
  // and forgotten while the web configuration turns price requests off.
  void OnMouseOverCall();

  // The engine's messages.
  void OnConnectionState(int32_t state);
  void OnChargeInfoReply(uint32_t wParam, const CVoipSignalingMessageV2* reply);

  std::string TooltipText(int controlId) const;
  const std::string& PriceText() const { return price_; }
  uint16_t PendingQuery() const { return priceQuery_; }
  bool IsChanged() const { return changed_; }

  // The price of a direct call as the answer gives it; empty without one.
  static std::string FormatChargeInfo(const CVoipSignalingMessageV2& reply);

 private:
  void RequestChargeInfo();
  void UpdateAccessNumberNote();
  std::string OwnNumberSection();
  std::string ReadOwnNumber();
  void WriteOwnNumber();
  void SetCallEnabled();

  IDirectCallWindow& window_;
  IViewsHost& host_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  App::CSettingsCalvanet& settings_;
  IProfileValues* profile_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  bool registered_ = false;
  SDirectCallState state_;
  CNumberHistory callerIds_{nullptr};
  std::string price_;
  std::string note_;  // the access number shown in the note
  bool changed_ = false;
  uint16_t priceQuery_ = 0;
};

}  // namespace Zorv::Views
