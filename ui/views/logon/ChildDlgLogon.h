// CChildDlgLogon: the logon pane's window, laid over the main window
// (template 1129). It draws CLogonPaneModel's state into its controls and
// forwards what the user does; the engine's connection states reach it on
// the notification bus (it is a receiver; the main window registers it and
// delivers on the GUI thread). What only the main window can do (the About
// box, the sign-up dialog, ending the program) goes to ILogonPaneShell.
// The user-name box is a history combo holding the remembered names (the
// profile's "Usernames"); the three remember boxes are the skin's check
// boxes on the pane's white.
//
//   CChildDlgLogon logon(kernel, credentials, &profile, &shell);
//   CChildDlgStarting progress(kernel);
//   logon.Create(main.GetId());
//   progress.Create(main.GetId());
//   logon.Model().SetProgressPane(&progress.Model());
//   progress.Model().SetLogonPane(&logon.Model());
//   logon.SetBusId(bus.Register(&logon));
//   logon.Model().Show("", "");
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/base/OverlappedDlg.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/HistoryCombo.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/HyperlinkButton.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/StaticAdvanced.h"
#include "ui/views/model/LogonPaneModel.h"

namespace Zorv::Views {

// What the logon pane asks of the main window and the program.
class ILogonPaneShell {
 public:
  virtual void ShowAbout() = 0;
  // The logon dialog on its new-user page, modal; its result (2: Cancel).
  virtual int RunSignupDialog() = 0;
  virtual void ExitApplication(uint32_t reason, const std::string& text) = 0;

 protected:
  ~ILogonPaneShell() = default;
};

class CChildDlgLogon : public Ui::COverlappedDlg,
                       public ILogonPaneWindow,
                       public IUserNameHistory,
                       public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = 1129;
  static constexpr Ui::ColorRef kMessageBackground = 0xD1FFFF;
  static constexpr Ui::ColorRef kGreyLink = 0xA0A0A0;
  static constexpr Ui::ColorRef kForgetMeLink = 0xCC6600;
  static constexpr Ui::ColorRef kWhite = 0xFFFFFF;
  static constexpr int kHeadingHeight = 33;
  static constexpr int kHeadingLeft = 50;
  static constexpr int kHeadingTop = 25;
  // The background, stretched over the pane, and the picture beside the
  // form (at kPictureLeft, kPictureTop in its own size).
  static constexpr int kBackgroundPicture = 1134;
  static constexpr int kPicture = 1133;
  static constexpr int kPictureLeft = 40;
  static constexpr int kPictureTop = 164;

  // `profile` (not owned) keeps the remembered user names; null: the
  // application's.
  CChildDlgLogon(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                 ILogonPaneShell* shell);
  ~CChildDlgLogon() override;

  bool Create(Ui::WindowId parent) { return COverlappedDlg::Create(kTemplateId, parent); }
  CLogonPaneModel& Model() { return model_; }
  // The pane's id on the notification bus.
  void SetBusId(Engine::WindowId id) { model_.SetWindowId(id); }
  // The heading as the renderer draws it.
  std::string HeadingHtml() const;

  // ILogonPaneWindow
  IUserNameHistory& UserNameHistory() override { return *this; }
  // Loads the picture anew each time, then shows the pane.
  void ShowPage() override;
  void HidePage() override { COverlappedDlg::Hide(); }
  bool IsPageVisible() override { return GetId() != Ui::kNoWindow && IsVisible(); }
  void Refresh() override;
  void ShowAbout() override;
  void OpenWithShell(const std::string& url) override;
  void OpenUrl(const std::string& url) override;
  int RunSignupDialog() override;
  void ExitApplication(uint32_t reason, const std::string& text) override;
  bool DeleteUserData(const std::string& userName) override;
  void Log(const std::string& line) override;

  // IUserNameHistory, in the user-name box; nothing before the window is
  // made (an empty box must not overwrite the stored names).
  void Reload(const std::string& section, const std::string& prefix) override;
  void AddToHistory(const std::string& name) override;
  void RemoveFromHistory(const std::string& name) override;
  std::vector<std::string> GetEntries() const override;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  void DrawClient(Ui::CPainter& dc) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnShowWindow(bool shown) override;
  bool OnClose() override { return true; }  // the pane is never closed
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void Cancel(uint32_t modifiers);
  // The dropped list closed without a choice (the entries under the mouse
  // and a deleted one may have shown in the box meanwhile): the box shows
  // the name a logon would use again.
  void ShowHeldName();

  // Made before the model, which holds on to the history.
  Ui::CHistoryCombo userNames_;
  CLogonPaneModel model_;
  ILogonPaneShell* shell_;
  Ui::CStaticAdvanced message_;
  Ui::CSkinCheck rememberUserName_, rememberPassword_, autoLogon_;
  Ui::CHyperlinkButton about_, terms_, forgotPassword_, forgetMe_;
  Ui::CHtmlDraw heading_;
  Ui::CGdiImage background_, picture_;
  bool updating_ = false;  // the controls are being filled: their changes are ours
  QPointer<QObject> listClosed_;  // watches the user-name box's dropped list
};

}  // namespace Zorv::Views
