// The three pages of the logon dialog (LogonDlgV2.h), each a child dialog
// that holds fields and nothing more: "Existing user" (template 720) to log
// on, "New user" (721) to create an account, with its captcha, and
// "Suggestions" (852) to pick another name when the chosen one is taken.
// They write their owner's state (ILogonPagesOwner: the logon dialog or the
// getting-started wizard) into their controls and forward what the user
// types and clicks to it; the owner shows one at a time and runs the logon
// or the registration. Enter on the existing and new pages acts as the
// owner's forward button (the dialog's OK, the wizard's "Next >"), which a
// grey or hidden one ignores.
//
// GUI thread only.
#pragma once

#include <array>

#include "phone/ui/CountryComboBox.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/controls/ColorEdit.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/controls/MyStatic.h"
#include "ui/views/logon/CaptchaCtrl.h"
#include "ui/views/model/LogonPageFields.h"

namespace Zorv::Views {

class CLogonDlgV2Page : public Ui::CChildDialog {
 public:
  CLogonDlgV2Page(int templateId, Ui::WindowId parent, ILogonPagesOwner& owner)
      : CChildDialog(templateId, parent), owner_(owner) {}
  // The owner's state into the controls.
  virtual void Refresh() = 0;
  // The page's control that has `controlId` takes the focus.
  void FocusItem(int controlId);

 protected:
  bool OnKeyDown(const Ui::SKeyEvent& key) override;

  ILogonPagesOwner& owner_;
  bool updating_ = false;  // the controls are being filled: their changes are ours
};

class CLogonDlgV2Existing final : public CLogonDlgV2Page {
 public:
  CLogonDlgV2Existing(Ui::WindowId parent, ILogonPagesOwner& owner)
      : CLogonDlgV2Page(LogonDialog::kExistingTemplate, parent, owner) {}
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  Ui::CMyHyperLink forgotPassword_;
};

class CLogonDlgV2New final : public CLogonDlgV2Page {
 public:
  CLogonDlgV2New(Ui::WindowId parent, ILogonPagesOwner& owner, CCaptchaCtrl::Random random = {})
      : CLogonDlgV2Page(LogonDialog::kNewTemplate, parent, owner), captcha_(std::move(random)) {}
  void Refresh() override;
  CCaptchaCtrl& Captcha() { return captcha_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  CCaptchaCtrl captcha_;
  Ui::CCountryComboBox country_;
  Ui::CMyStatic phoneLabel_, countryLabel_;
  std::array<Ui::CColorEdit, 5> edits_;  // name, e-mail, password, again, captcha text
};

class CLogonDlgV2Suggestions final : public CLogonDlgV2Page {
 public:
  CLogonDlgV2Suggestions(Ui::WindowId parent, ILogonPagesOwner& owner)
      : CLogonDlgV2Page(LogonDialog::kSuggestionsTemplate, parent, owner) {}
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  Ui::CMyStatic note_;
};

}  // namespace Zorv::Views
