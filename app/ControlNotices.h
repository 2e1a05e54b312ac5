// What the main window's controller tells programs attached to the control
// interface (MainViews.h IControlNotices), said through the interface
// itself (update/control/VoipApi.h). The window gives the controller one
// while the interface runs (CMainController::SetControlNotices).
//
// Threads: any (the interface's notifications take its own lock).
#pragma once

#include <string>

#include "app/MainViews.h"
#include "update/control/VoipApi.h"

namespace Zorv::App {

class CControlNotices final : public IControlNotices {
 public:
  explicit CControlNotices(Control::CVoipAPI& api) : api_(api) {}

  void NotifyCallStatus(int callId, uint32_t uiCode) override { api_.NotifyCallStatus(callId, uiCode); }
  void NotifyCallDetail(int callId, uint32_t item, const std::string& text) override {
    api_.NotifyCallInfo(callId, item, text);
  }
  void NotifyUserStatus(const std::string& userName, uint32_t kind, int32_t status, bool deleted) override {
    api_.NotifyContactStatus(userName, kind, status, deleted);
  }
  void NotifySmsResponse(const std::string& state) override { api_.NotifySmsResponse(state); }
  void NotifyDialText(const std::string& text) override { api_.NotifyDialText(text); }
  void NotifyGroup(const std::string& text) override { api_.NotifyGroup(text); }

 private:
  Control::CVoipAPI& api_;
};

}  // namespace Zorv::App
