// CChildDlgDirectCall: the direct-call pane behind the main window's
// "Phone2Phone" tab (template 853): the own number with the account's
// verified numbers, the destination, Phonebook, Call and "?", and the
// access-number note drawn by the HTML renderer in control 1737's area.
// Phonebook opens the contacts import dialog picking one of the contacts'
// numbers, which becomes the destination.
// It shows CDirectCallModel's state and forwards what the user does; the
// pointer over the Call button asks for the price, which the button's
// tooltip shows. The engine's connection states and price answers reach
// it on the notification bus. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/views/import/ImportContactsDlg.h"
#include "ui/views/import/KernelImportHost.h"
#include "ui/views/model/DirectCallModel.h"

namespace Zorv::Views {

class CChildDlgDirectCall : public Ui::CSkinDialog, public IDirectCallWindow, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = 853;

  CChildDlgDirectCall(IViewsHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                      App::CSettingsCalvanet& settings, IProfileValues* profile, Ui::WindowId parent);
  ~CChildDlgDirectCall() override;

  CDirectCallModel& Model() { return model_; }
  void SetBusId(Engine::WindowId id) { model_.SetWindowId(id); }
  // Where the note is drawn, in the pane's client coordinates.
  Ui::SRect NoteRect() const;
  // A number chosen in the phonebook.
  void OnPhonebookNumber(const std::string& number) { model_.OnPhonebookNumber(number); }

  // IDirectCallWindow
  void Refresh() override;
  void InvalidateNote() override;
  void OpenUrlWithLanguageCode(const std::string& url) override;
  void ShowPhonebook() override;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  void DrawClient(Ui::CPainter& dc) override;
  // The phonebook picker while it exists (tests).
  CImportContactsDlg* Phonebook() const { return phonebook_.get(); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  bool OnClose() override { return true; }
  void OnOK() override {}
  void OnCancel() override {}

 private:
  class CCallButtonWatch;

  CDirectCallModel model_;
  Ui::CHtmlDraw note_;
  std::unique_ptr<CCallButtonWatch> callWatch_;
  // The phonebook (the contacts import dialog picking a number), made on
  // first use.
  CKernelImportHost phonebookHost_;
  std::unique_ptr<CImportContactsDlg> phonebook_;
  bool updating_ = false;  // the controls are being filled: their changes are ours
};

}  // namespace Zorv::Views
