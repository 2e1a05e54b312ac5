// The fields of the three logon pages ("Existing user", "New user",
// "Suggestions") and what the pages ask of their owner. The logon dialog
// (LogonDialogModel.h) and the getting-started wizard (GettingStartedModel.h)
// both show these pages: the pages draw SLogonDialogState and hand what the
// user types and clicks to ILogonPagesOwner; CLogonPageFields keeps the
// fields and their rules (lengths, colours, the suggestions) once for both,
// and each owner says what its forward button does: the dialog enables its
// OK, the wizard shows its "Next >".
//
// GUI thread only. Passwords are wiped when they are replaced.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/ProfileValues.h"

namespace Zorv::Views {

// The dialog's and its pages' templates and controls.
namespace LogonDialog {
inline constexpr int kTemplate = 722;
inline constexpr int kTabs = 1248;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

inline constexpr int kPageExisting = 0;
inline constexpr int kPageNew = 1;
inline constexpr int kPageSuggestions = 2;

// "Existing user" (template 720)
inline constexpr int kExistingTemplate = 720;
inline constexpr int kExistingUserName = 1095;
inline constexpr int kExistingPassword = 1027;
inline constexpr int kForgotPassword = 1355;
inline constexpr int kAutoLogon = 1048;
inline constexpr int kUserNameLabel = 1504;

// "New user" (template 721)
inline constexpr int kNewTemplate = 721;
inline constexpr int kNewUserName = 1019;
inline constexpr int kEmail = 1022;
inline constexpr int kNewPassword = 1074;
inline constexpr int kPasswordAgain = 1021;
inline constexpr int kPhone = 1023;
inline constexpr int kCaptchaText = 1701;
inline constexpr int kCaptcha = 1698;
inline constexpr int kCountry = 1239;
inline constexpr int kNewsletter = 1049;
inline constexpr int kPhoneLabel = 1509;
inline constexpr int kCountryLabel = 1300;

// "Suggestions" (template 852)
inline constexpr int kSuggestionsTemplate = 852;
inline constexpr int kFirstSuggestion = 1097;  // to 1101
inline constexpr int kOwnChoice = 1102;
inline constexpr int kOwnName = 1019;
inline constexpr int kNote = 1441;
}  // namespace LogonDialog

// The field colours of the new-account page.
inline constexpr uint32_t kFieldGood = 0xAFFFAF;
inline constexpr uint32_t kFieldPending = 0xE6E6FF;

struct SLogonDialogState {
  std::vector<std::string> tabs;  // "Existing user", "New user", "Suggestions"
  int page = 0;                   // the page shown (LogonDialog::kPage...)
  bool okEnabled = false;
  // A control of the shown page that takes the focus next (0: none); the
  // window takes it and resets it.
  int focus = 0;

  // "Existing user"
  std::string userName;
  std::vector<std::string> userNames;  // the remembered names, newest first
  std::string password;
  bool autoLogon = false;

  // "New user"
  std::string newUserName, email, newPassword, passwordAgain, phone, captchaText;
  int32_t country = 0;  // 0 until one is chosen
  bool newAutoLogon = true, newsletter = true;

  // "Suggestions": five names and the user's own (index 5).
  std::array<std::string, 5> suggestions;
  int chosen = 0;
  std::string ownName;
};

// What the pages ask of their owner.
class ILogonPagesOwner {
 public:
  virtual const SLogonDialogState& State() const = 0;
  // The window placed the focus the state asked for.
  virtual void FocusTaken() = 0;
  // Enter on the existing or new page: a click on the forward button, which
  // a grey or hidden one ignores.
  virtual void OnForward() = 0;

  // "Existing user"
  virtual void OnExistingUserNameEdited(const std::string& text) = 0;
  virtual void OnExistingUserNameChosen(size_t index) = 0;
  virtual void OnExistingPasswordEdited(const std::string& text) = 0;
  virtual void OnExistingAutoLogonClicked(bool checked) = 0;

  // "New user": a field's text (by control id), a country, the boxes, and
  // the background of a field by control id.
  virtual void OnNewFieldEdited(int controlId, const std::string& text) = 0;
  virtual void OnCountryChosen(int32_t countryKey) = 0;
  virtual void OnNewAutoLogonClicked(bool checked) = 0;
  virtual void OnNewsletterClicked(bool checked) = 0;
  virtual uint32_t FieldColor(int controlId) const = 0;

  // "Suggestions": a button 0 to 5 (5: the own name), the own name typed.
  virtual void OnSuggestionChosen(int index) = 0;
  virtual void OnOwnNameEdited(const std::string& text) = 0;

 protected:
  ~ILogonPagesOwner() = default;
};

// The pages' fields and their rules, shared by the owners.
class CLogonPageFields : public ILogonPagesOwner {
 public:
  static constexpr size_t kMaxUserName = 39;
  static constexpr size_t kMinUserName = 4;
  static constexpr size_t kMaxEmail = 79;
  static constexpr size_t kMaxPassword = 39;
  static constexpr size_t kMaxPhone = 39;
  static constexpr int kCaptchaLength = 6;
  static constexpr const char* kAccounts = "Accounts";
  static constexpr const char* kAutoLogonValue = "AutoLogon";
  static constexpr const char* kNewsletterValue = "NewsLetter";

  explicit CLogonPageFields(IProfileValues* profile);
  CLogonPageFields(const CLogonPageFields&) = delete;
  CLogonPageFields& operator=(const CLogonPageFields&) = delete;

  const SLogonDialogState& State() const override { return state_; }
  void FocusTaken() override { state_.focus = 0; }

  void OnExistingUserNameEdited(const std::string& text) override;
  void OnExistingUserNameChosen(size_t index) override;
  void OnExistingPasswordEdited(const std::string& text) override;
  void OnExistingAutoLogonClicked(bool checked) override;
  void OnNewFieldEdited(int controlId, const std::string& text) override;
  void OnCountryChosen(int32_t countryKey) override;
  void OnNewAutoLogonClicked(bool checked) override;
  void OnNewsletterClicked(bool checked) override;
  uint32_t FieldColor(int controlId) const override;
  void OnSuggestionChosen(int index) override;
  void OnOwnNameEdited(const std::string& text) override;

  // Five names from the taken `baseName`, the first chosen.
  void MakeSuggestions(const std::string& baseName);
  // The name the suggestions page chose (a suggestion or the own name).
  std::string ChosenSuggestion() const;

 protected:
  ~CLogonPageFields() = default;
  // The new page's fields empty, both boxes from the profile (written back).
  void ClearNewFields();
  // The fields changed: the owner's forward button and window follow.
  virtual void FieldsChanged() = 0;

  SLogonDialogState state_;
  IProfileValues* profile_;
  std::mt19937 random_;
};

}  // namespace Zorv::Views
