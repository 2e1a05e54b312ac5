// CChatDlg: the chat window (template 795) over CChatModel: the
// conversation in a link-finding text view, the peer's picture beside it,
// the field the user writes into (at most 512 characters; Enter sends,
// Shift+Enter adds a line break at its end), Send, Call, the user's own
// picture and a status bar along the bottom. It can be made smaller than
// 500 x 375 pixels in neither direction; Enter and Escape never close it.
// A text arriving while another window is in front plays the arrival
// sound and makes the window ask for attention until it is activated.
//
// The window is made when its model is attached (CChatWindows does that);
// closing it hides it and tells the owner, which lets the chat go later
// (never from inside the window's own handler).
//
//   CChatDlg::SOptions options;
//   options.closed = [&](CChatDlg& dialog) { chats.CloseFrame(&dialog); };
//   auto dialog = std::make_unique<CChatDlg>(options);
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/DialogResizer.h"
#include "ui/skin/controls/GdiImageCtrl.h"
#include "ui/skin/controls/HyperEdit.h"
#include "ui/views/model/ChatWindows.h"

namespace Zorv::Views {

class CChatDlg final : public Ui::CDialogWindow, public IChatFrame {
 public:
  struct SOptions {
    // The arrival sound; none when empty.
    std::function<void()> arrivalSound;
    // Call: every peer, in order.
    std::function<void(const std::string& userName)> call;
    // A click on the user's own picture.
    std::function<void()> changeOwnPicture;
    // The picture file of a user ("" for the user's own), empty when there
    // is none: the default picture shows.
    std::function<std::string(const std::string& userName)> picturePath;
    // The user closed the window.
    std::function<void(CChatDlg&)> closed;
  };
  static constexpr int kDefaultPicture = 896;
  static constexpr uint32_t kWritingTimer = 1;

  explicit CChatDlg(SOptions options);
  ~CChatDlg() override;

  // ---- IChatFrame ----
  void Attach(CChatModel& model) override;
  void Refresh() override;
  void StartWritingTimer(uint32_t ms) override;
  void StopWritingTimer() override;
  bool IsForeground() override;
  void Alert() override;
  void Show() override;

  CChatModel* Model() const { return model_; }
  // A peer's picture again (it arrived or changed), the user's own.
  void LoadPeerPicture(const std::string& userName) override;
  void LoadMyPicture() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override;
  void OnSize(int cx, int cy) override;
  void OnTimer(uint32_t timerId) override;
  void OnDestroy() override;

 private:
  class CInputHook;
  void PlaceStatusBar();

  SOptions options_;
  CChatModel* model_ = nullptr;
  Ui::CHyperEdit conversation_;
  Ui::CGdiImageCtrl peerPicture_, ownPicture_;
  std::unique_ptr<CInputHook> input_;
  Ui::CWindow statusBar_;
  Ui::CDialogResizer resizer_;
  bool updating_ = false;
};

}  // namespace Zorv::Views
