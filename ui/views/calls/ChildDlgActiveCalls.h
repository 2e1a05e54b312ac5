// CChildDlgActiveCalls: the active-calls pane behind the main window's
// "Active" tab (template 724): the active-call list, the speaker and
// microphone level meters (-70 to 0, every 100 ms) and the volume slider.
// It owns CActiveCallsModel, which the main window drives through Model()
// (AddCall, UpdateCall, RemoveCall and the queries); the pane shows the
// call menu, toggles hold on a double click and hands the slider on. Its
// own bus message (the disclaimer page) and the list's (the account-page
// logon) arrive as notifications. GUI thread only.
#pragma once

#include <vector>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/controls/SkinProgressCtrl.h"
#include "ui/views/calls/ActiveCallListCtrl.h"
#include "ui/views/model/ActiveCallsModel.h"

namespace Zorv::Views {

class CChildDlgActiveCalls : public Ui::CSkinDialog,
                             public IActiveCallsWindow,
                             public IActiveCallListEvents,
                             public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = 724;

  CChildDlgActiveCalls(IViewsHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                       Ui::WindowId parent);
  ~CChildDlgActiveCalls() override;

  CActiveCallsModel& Model() { return model_; }
  CActiveCallListCtrl& List() { return list_; }
  // The level meters (the skin's, or the pane's own over the template's bars).
  Ui::CSkinProgressCtrl* SpeakerMeter() const { return speakerMeter_; }
  Ui::CSkinProgressCtrl* MicMeter() const { return micMeter_; }
  void SetBusId(Engine::WindowId id) { busId_ = id; }
  // The texts of the call menu's entries.
  static std::string CallMenuText(int command);

  // IActiveCallsWindow
  int TrackCallMenu(const std::vector<SCallMenuEntry>& entries, int x, int y) override;
  bool AreMetersVisible() override;
  void SetMeterLevels(int speaker, int microphone) override;
  void RunMeterTimer(bool on) override;
  void FocusList() override { list_.SetFocus(); }
  void OpenUrlWithLanguageCode(const std::string& url) override;

  // IActiveCallListEvents
  void ActiveCallList_Selected(int) override {}
  void ActiveCallList_DoubleClicked(int) override { model_.OnListDoubleClick(); }

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  void OnTimer(uint32_t id) override;
  void OnShowWindow(bool shown) override { model_.OnShow(shown); }
  bool OnClose() override { return true; }
  void OnOK() override {}
  void OnCancel() override {}

 private:
  Ui::CSkinProgressCtrl* BindMeter(const char* skinId, int controlId, Ui::CSkinProgressCtrl& own);

  CActiveCallListCtrl list_;
  CActiveCallsModel model_;
  Ui::CSkinProgressCtrl ownSpeakerMeter_, ownMicMeter_;
  Ui::CSkinProgressCtrl* speakerMeter_ = nullptr;
  Ui::CSkinProgressCtrl* micMeter_ = nullptr;
  Engine::WindowId busId_ = Engine::kNoWindow;
};

}  // namespace Zorv::Views
