// CControlHost: what the control interface (update/control/VoipApi.h) asks
// of the client, answered by the engine and the calls: the contacts, the
// call history, the devices for calls, dialling and the requests about a
// call, the user's status, DTMF, the direct-call numbers and the SMS text
// and sender (kept as the account's SMS caller id in CSettingsCalvanet).
// What only the main window can do (its keys, tabs and dial
// text, the direct-call and SMS panes, the own profile it keeps) goes to
// the window's interface (ControlWindow.h) when there is one; without it
// those commands get no answer.
//
//   CControlHost host(api, {kCallWindow, kWmApp + 6, 528});
//   api.Start(false, &host, CVoipAPI::DefaultSocketPath("Plovik", false));
//   ... the window that receives kCallWindow's messages:
//   host.OnCallMessage(code, callId);
//
// Calls placed through the interface are made for the call window given
// here: whoever receives that window's call UI codes hands every code to
// OnCallMessage, which notifies the attached programs and, for the calls
// this host placed, does what the window does with a call (its history
// record, its removal at cleanup).
//
// Threads: the IVoipApiHost operations run on the interface's message
// thread, OnCallMessage on the thread that delivers the call window's
// messages; each takes the framework lock for what it touches of the
// engine and the calls. The host's own texts are guarded by its lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ControlWindow.h"
#include "engine/bus/NotificationBus.h"
#include "update/control/VoipApi.h"
#include "update/control/VoipApiHost.h"

class CContactRecord;

namespace Zorv::Calls {
class CCall;
}
namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

struct SControlHostOptions {
  // Where the calls it places post their UI codes.
  Engine::WindowId callWindow = Engine::kNoWindow;
  uint32_t callMessage = 0;
  // The user's country (ISO 3166 numeric) for the numbers it dials.
  uint32_t country = 0;
  // The engine it asks; nullptr: the process's (CKernel::GetInstance).
  Engine::CKernel* kernel = nullptr;
};

class CControlHost final : public Control::IVoipApiHost {
 public:
  static constexpr const char* kEndReason = "End call by voipapi";
  static constexpr uint32_t kCleanupMs = 8000;
  static constexpr size_t kSmsCharacters = 160;

  CControlHost(Control::CVoipAPI& api, SControlHostOptions options);
  ~CControlHost();
  CControlHost(const CControlHost&) = delete;
  CControlHost& operator=(const CControlHost&) = delete;

  // The main window once it exists; nullptr: none (before it is set and
  // after it goes).
  void SetWindow(IControlWindow* window);

  // A call UI code of any call: the attached programs hear of it; a call
  // this host placed also gets its history record and, at its cleanup, is
  // removed. True for a call this host placed.
  bool OnCallMessage(uint32_t code, int callId);

  // ---- IVoipApiHost ----
  bool GetContacts(uint32_t kind, const std::string& name, std::vector<Control::SVoipApiContact>& contacts) override;
  bool GetCallHistory(std::vector<Control::SVoipApiHistoryCall>& calls) override;
  bool AudioDevice(uint32_t index, std::string& name) override;
  bool PlaceCall(uint32_t callType, const std::string& target, uint32_t& callId, bool direct,
                 const std::string& contactName, uint32_t contactKind) override;
  bool PostRequest(uint32_t callId, uint32_t request) override;
  Control::EVoipApiAction UserInterfaceAction(uint32_t action, const std::string& text, std::string& result) override;

  // ---- For tests ----
  std::string GetSmsText();
  std::string GetSmsOriginator();
  int32_t GetOwnStatus();

 private:
  // What the interface asks for each number of UserInterfaceAction.
  Control::EVoipApiAction WindowAction(uint32_t action, const std::string& text, std::string& result);
  Control::EVoipApiAction SetUserStatus(const std::string& word, std::string& result);
  bool SendDtmf(const std::string& text);
  std::string ChooseOriginator(const std::string& asked);
  std::vector<std::string> OwnVerifiedMobileNumbers();
  bool OwnContact(Control::SVoipApiContact& own);
  std::string CallStatusWord(int callId);
  Engine::CKernel& Kernel();

  Control::CVoipAPI& api_;
  const SControlHostOptions options_;
  std::mutex mutex_;
  IControlWindow* window_ = nullptr;  // guarded by mutex_
  // The speakerphone output and input, the output and the input device.
  std::string devices_[4];  // guarded by mutex_
  std::string directTo_, directFrom_, smsText_, smsOriginator_;  // guarded by mutex_
  int32_t ownStatus_ = 3;  // guarded by mutex_: the presence asked for while logged on
  // The calls this host placed, by id; guarded by the framework lock.
  std::map<int, Calls::CCall*> placed_;
};

// The interface's form of a contact.
Control::SVoipApiContact ToVoipApiContact(const CContactRecord& contact);

}  // namespace Zorv::App
