// CVerifyWizard: the modal number-verification wizard (template 1144, the
// frame with "< Back", "Next >", "Finish" and "Cancel") over
// CVerificationWizardModel, showing one of its five pages at a time (106
// the choice of method, 1139 by SMS, 1140 by a call, 1141 a code already
// received, 1142 done); the frame takes the page's caption.
//
//   if (!StartNumberVerification(services, "anna", GetLabelNumber(), "+31612345678", main.GetId()))
//     ...;   // refused number or cancelled
//
// Threads: the GUI thread; the model's results arrive as posted messages.
// Run gives the framework lock up while the wizard is open.
#pragma once

#include <array>
#include <memory>

#include "ui/platform/StaticWindow.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/views/model/VerificationWizardModel.h"

namespace Zorv::Views {

// What a wizard needs of the program around it.
struct SVerificationServices {
  Engine::CKernel* kernel = nullptr;
  Ng::Timers::CTimers* timers = nullptr;  // nullptr: the process's
  int32_t ownCountry = 0;                 // the logged-on account's country
};

// A static that shows one picture resource, centred (none: empty).
class CPictureStatic final : public Ui::CStaticWindow {
 public:
  void SetPicture(int resource);
  int Picture() const { return resource_; }

 protected:
  bool OnPaint(Ui::CPainter& painter) override;

 private:
  int resource_ = 0;
  Ui::CGdiImage image_;
};

class CVerifyWizard final : public Ui::CDialogWindow, public IVerificationWizardWindow {
 public:
  static constexpr uint32_t kPostedWork = 0x8000 + 1;  // WM_APP + 1

  CVerifyWizard(Engine::CKernel& kernel, Ng::Timers::CTimers& timers, SVerificationRequest request,
                Ui::WindowId parent);
  ~CVerifyWizard() override;

  // Runs the wizard modally; true when it ended with Finish.
  bool Run();
  CVerificationWizardModel& Model() { return model_; }
  Ui::CDialogWindow* Page(int page) const;
  // The picture a static of a page shows (tests).
  int PictureOf(int page, int controlId) const;

  // IVerificationWizardWindow
  void Refresh() override;
  void Post(std::function<void()> work) override;
  void EndWizard(int result) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnOK() override {}
  void OnCancel() override { model_.OnCancel(); }

 private:
  class CPage;
  void RefreshPage(int page);

  CVerificationWizardModel model_;
  std::array<std::unique_ptr<CPage>, VerifyWizard::kPageCount> pages_;
  int shownPage_ = -1;
};

// Checks the number and runs the wizard; false when the number cannot be
// verified (nothing shown) or the wizard was cancelled.
bool StartNumberVerification(const SVerificationServices& services, const std::string& userName, int label,
                             const std::string& phoneNumber, Ui::WindowId parent);

}  // namespace Zorv::Views
