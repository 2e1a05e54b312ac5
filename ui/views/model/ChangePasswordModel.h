// CChangePasswordModel: the modal "Change password" dialog of the logged-on
// user, without its window. OK checks the new password and its
// confirmation locally (the old one only the service checks), sends the
// change through the engine and waits, every control disabled, for the
// service's answer: success closes the dialog, a refused old password
// empties the fields and lets the user try again, anything else closes it
// with the service's text.
//
// The window (IChangePasswordWindow) draws SChangePasswordState, forwards
// the fields' texts and OK, and hands the engine's reply (message
// kReplyMessage on the notification bus, the reply as payload) to OnReply.
//
//   CChangePasswordModel model(window, kernel, credentials);
//   model.SetWindowId(busId);
//   model.OnFieldEdited(ChangePassword::kOld, "s3cret"); ...
//   model.OnOk();                        // CKernel::ChangePassword, then waits
//
// After a change the stored login (when it is this account's) holds the
// new password, so that the next automatic logon does not fail on the old
// one. Passwords are wiped from the model once sent and never traced.
//
// Threads: the GUI thread; the handlers take the framework lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/bus/NotificationBus.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

namespace ChangePassword {
inline constexpr int kTemplate = 725;
inline constexpr int kOld = 1254;
inline constexpr int kNew = 1255;
inline constexpr int kConfirm = 1256;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace ChangePassword

struct SChangePasswordState {
  std::string oldPassword, newPassword, confirmation;
  bool waiting = false;  // the request is out: every control is disabled
  int focus = 0;         // a control that takes the focus next (0: none)
};

class IChangePasswordWindow {
 public:
  virtual void Refresh() = 0;
  // A message box with the product name as caption.
  virtual int MessageBox(const std::string& text, uint32_t style) = 0;
  virtual void EndDialog(int result) = 0;

 protected:
  ~IChangePasswordWindow() = default;
};

class CChangePasswordModel {
 public:
  static constexpr uint32_t kReplyMessage = 0x8000;  // WM_APP
  static constexpr size_t kMaxPassword = 39;
  static constexpr uint32_t kMbIconError = 0x10;
  static constexpr uint32_t kMbIconInformation = 0x40;

  CChangePasswordModel(IChangePasswordWindow& window, Engine::CKernel& kernel, CLoginCredentials& credentials);
  ~CChangePasswordModel();
  CChangePasswordModel(const CChangePasswordModel&) = delete;
  CChangePasswordModel& operator=(const CChangePasswordModel&) = delete;

  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  const SChangePasswordState& State() const { return state_; }
  void FocusTaken() { state_.focus = 0; }

  void OnFieldEdited(int controlId, const std::string& text);
  void OnOk();
  // Cancel while the reply is awaited does nothing.
  bool CanCancel() const { return !state_.waiting; }
  void OnReply(const CVoipSignalingMessageV2* reply);

 private:
  void Clear();
  void StoreNewPassword();

  IChangePasswordWindow& window_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  SChangePasswordState state_;
  std::string sent_;  // the new password until the service answers
};

}  // namespace Zorv::Views
