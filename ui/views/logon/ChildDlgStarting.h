// CChildDlgStarting: the logon progress pane's window, laid over the main
// window while the client connects (template 1135): the product name and
// the state with its moving dots drawn by the HTML renderer, and a Cancel
// link. It runs CLogonProgressModel's dots timer and hands the engine's
// connection states from the notification bus to it (see ChildDlgLogon.h
// for how the two panes are put together). GUI thread only.
#pragma once

#include <string>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/OverlappedDlg.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/HyperlinkButton.h"
#include "ui/views/model/LogonProgressModel.h"

namespace Zorv::Views {

class CChildDlgStarting : public Ui::COverlappedDlg,
                          public ILogonProgressWindow,
                          public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = 1135;
  static constexpr int kBackgroundPicture = 1134;
  static constexpr Ui::ColorRef kGreyLink = 0xA0A0A0;
  // The text's place: from the client area's corner moved right and down.
  static constexpr int kTextLeft = 100;
  static constexpr int kTextTop = 150;
  static constexpr int kTextWidth = 300;
  static constexpr int kTextHeight = 125;
  static constexpr int kFontScale = 3;

  explicit CChildDlgStarting(Engine::CKernel& kernel);
  ~CChildDlgStarting() override;

  bool Create(Ui::WindowId parent) { return COverlappedDlg::Create(kTemplateId, parent); }
  CLogonProgressModel& Model() { return model_; }
  void SetBusId(Engine::WindowId id) { model_.SetWindowId(id); }
  const Ui::SRect& TextRect() const { return textRect_; }

  // ILogonProgressWindow
  void ShowPage() override { COverlappedDlg::Show(); }
  void HidePage() override { COverlappedDlg::Hide(); }
  bool IsPageVisible() override { return GetId() != Ui::kNoWindow && IsVisible(); }
  void Redraw() override;
  void SetTimer(uint32_t id, uint32_t ms) override { COverlappedDlg::SetTimer(id, ms); }
  void KillTimer(uint32_t id) override { COverlappedDlg::KillTimer(id); }

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  void DrawClient(Ui::CPainter& dc) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnTimer(uint32_t id) override { model_.OnTimer(id); }
  void OnShowWindow(bool shown) override;
  bool OnClose() override { return true; }
  void OnOK() override {}
  void OnCancel() override {}

 private:
  CLogonProgressModel model_;
  Ui::CHyperlinkButton cancel_;
  Ui::CHtmlDraw text_;
  Ui::CGdiImage background_;  // picture 1134, stretched over the pane
  Ui::SRect textRect_;
};

}  // namespace Zorv::Views
