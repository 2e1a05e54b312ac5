// CDialogAddPhonenumber: the modal "Add number" dialog (template 1143) in
// which the user adds one of their telephone numbers to the account: a
// country (its calling code shown as the prefix), the national number and
// its type. Verify checks the input and asks the user server to add the
// number; the dialog ends with kIdOk once the server has, and the caller
// reads the number sent.
//
//   CDialogAddPhonenumber dialog("anna", ownCountry, parent);
//   dialog.SetCountry(528);                        // a preset, optional
//   if (dialog.Run() == kIdOk) Verify(dialog.NumberToSend());
//
// Threads: the GUI thread; the server's answer comes on an engine thread
// and is posted to the dialog (a post dies with the window). Starting and
// cancelling the request take the framework lock, which the answers hold,
// so no answer reaches the dialog after Cancel or its destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phone/ui/CountryComboBox.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/controls/MyStatic.h"
#include "ui/views/verification/VerifyWizard.h"
#include "vtp/requests/UserServerRequests.h"

namespace Zorv::Views {

namespace AddNumber {
inline constexpr int kTemplate = 1143;
inline constexpr int kVerify = 1;
inline constexpr int kCancel = 2;
inline constexpr int kCountry = 1798;
inline constexpr int kPrefix = 1806;
inline constexpr int kNumber = 1726;
inline constexpr int kType = 1799;
inline constexpr int kCountryIcon = 1700, kCountryText = 1807;
inline constexpr int kNumberIcon = 1699, kNumberText = 1804, kInProfileText = 1808;
inline constexpr int kTypeIcon = 1698, kTypeText = 1805;
inline constexpr int kRefusalIcon = 1701, kRefusalText = 1743;
inline constexpr int kWarningPicture = 979;
inline constexpr int kMaxTyped = 38;
inline constexpr int kMaxNumber = 39;
// How far the number's mark moves left when the number is already held.
inline constexpr int kIconShift = 50;
// The type list: " ", "home", "mobile", and what each index sends.
int32_t NumberTypeOfIndex(int index);

// The marks an input check shows; `ok` when none.
struct SInputMarks {
  bool invalidCountry = false;
  bool invalidNumber = false;
  bool alreadyInProfile = false;
  bool invalidType = false;
  bool ok() const { return !invalidCountry && !invalidNumber && !alreadyInProfile && !invalidType; }
};

// The calling-code prefix of a country ("+31"), empty without a dialling plan.
std::string CallingCodePrefix(int32_t country);
// The number as it goes to the server: the typed number (trimmed) behind
// the country's calling code without a trunk prefix after it, with a "+",
// at most kMaxNumber characters; the typed number itself without a plan.
std::string NumberToSendOf(int32_t country, const std::string& typed);
// The input check over the typed (trimmed) number, the number to send and
// the account's numbers.
SInputMarks CheckAddNumberInput(int32_t country, const std::string& typed, const std::string& numberToSend,
                                int typeIndex, const std::vector<std::string>& profileNumbers);
}  // namespace AddNumber

class CDialogAddPhonenumber final
    : public Ui::CDialogWindow,
      public Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::IAddPhoneNumber {
 public:
  static constexpr uint32_t kShowRefusal = 0x8000 + 1;  // WM_APP + 1
  static constexpr uint32_t kAdded = 0x8000 + 2;        // WM_APP + 2

  CDialogAddPhonenumber(std::string userName, int32_t ownCountry, Ui::WindowId parent);
  ~CDialogAddPhonenumber() override;

  // Before the window exists: the country to start with (0: the own one).
  void SetCountry(int32_t country) { country_ = country; }
  // Runs the dialog modally (the framework lock given up meanwhile).
  int Run();
  // After kIdOk: the number the server added.
  const std::string& NumberToSend() const { return numberToSend_; }
  // The number mark's horizontal offset in pixels (0, or -kIconShift).
  int IconOffset() const { return iconOffset_; }
  bool Pending() const;

  // IAddPhoneNumber (an engine thread, the framework lock held)
  void IAddPhoneNumberSuccess(Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef request,
                              uintptr_t context) override;
  void IAddPhoneNumberFailed(Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef request,
                             uintptr_t context, const std::string& text) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnOK() override { OnVerify(); }
  void OnCancel() override;
  void OnDestroy() override;

 private:
  void OnVerify();
  void OnCountryChanged();
  // Shows the marks of a check; true when it passed.
  bool ShowMarks(const AddNumber::SInputMarks& marks);
  void MoveNumberIcon(bool left);
  void ShowRefusal();
  void EndWait();

  const std::string userName_;
  const int32_t ownCountry_;
  int32_t country_ = 0;
  std::string numberToSend_;
  int iconOffset_ = 0;
  bool waiting_ = false;
  Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef session_ = nullptr;
  Ui::CCountryComboBox countryCombo_;
  Ui::CMyStatic texts_[6];
  CPictureStatic icons_[4];
};

}  // namespace Zorv::Views
