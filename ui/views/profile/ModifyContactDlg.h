// CModifyContactDlg: the one modeless "Modify contact properties" dialog
// (template 717). For a telephone contact the user edits its name parts,
// company, e-mail and postal address, country and five typed numbers; for a
// user of the service only the user's own five numbers for that contact,
// beside the numbers the contact publishes. The window compacts itself for
// the kind (the name block or the published numbers left out) and grows
// back before every new contact. OK checks the numbers and sends the changed
// record to the service; Cancel, closing and a log-off hide it.
//
//   CModifyContactDlg modify(host, main.GetId());    // made hidden
//   modify.ShowContact(contact);
//
// GUI thread only.
#pragma once

#include <array>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "phone/ui/CountryComboBox.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/controls/StaticAdvanced.h"
#include "ui/skin/popups/InfoWnd.h"

namespace Zorv::Views {

namespace ModifyContact {
inline constexpr int kTemplate = 717;
inline constexpr int kTitle = 1307;
inline constexpr int kOwnNumbers = 1020;       // + 0..4
inline constexpr int kSuppliedNumbers = 1025;  // + 0..4, read-only
inline constexpr int kOwnTypes = 1095;         // + 0..4
inline constexpr int kSuppliedLabels = 1475;   // + 0..4
inline constexpr int kFirstName = 1100, kMiddleName = 1566, kLastName = 1578, kCompany = 1569, kEmail = 1030;
inline constexpr int kAddress = 1105, kZipCode = 1568, kCity = 1104, kState = 1103, kCountry = 1239;
inline constexpr int kMarkers = 1432;  // + 0..3
inline constexpr int kSuppliedGroup = 1473, kOwnGroup = 1474, kDontAsk = 1709;
inline constexpr int kLoggedOffResult = 3;
inline constexpr int kMaxNumber = 39;

// The name the title line and the first-name field show: the name parts
// and company, else the display name, else the user name.
std::string ShownName(const CContactRecord& contact);
// The name cut to fit `lineWidth` pixels at `charWidth` a character, with
// room for six more: "<first characters>...".
std::string FittedName(const std::string& name, int charWidth, int lineWidth);

// What OK's state depends on.
struct SOkState {
  bool enabled = false;
  bool markers = false;  // the four red markers and the hint
};
SOkState OkStateOf(bool userOfTheService, const std::array<std::string, 4>& names,
                   const std::array<std::string, 10>& numbers);
}  // namespace ModifyContact

// What the dialog needs of the program around it.
class IModifyContactHost {
 public:
  // The logged-on account's country (the numbers are checked for it).
  virtual int32_t OwnCountry() = 0;
  // Sends the changed record; `knownAs`: the name the service knows it by.
  virtual void SendModifiedContact(const std::string& knownAs, const CContactRecord& contact) = 0;

 protected:
  ~IModifyContactHost() = default;
};

class CModifyContactDlg final : public Ui::CDialogWindow {
 public:
  CModifyContactDlg(IModifyContactHost& host, Ui::WindowId parent);
  ~CModifyContactDlg() override;

  void ShowContact(CContactRecord contact);
  void Retranslate();
  // The session ended: hidden with result 3.
  void OnSessionLoggedOff();
  const CContactRecord& Contact() const { return contact_; }
  // 0 none, 1 the telephone contact's, 2 the user's (tests).
  int Layout() const { return layout_; }
  const Ui::CInfoWnd& Info() const { return info_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ApplyLayout();
  void RestoreLayout();
  void MoveControls(const std::vector<int>& ids, int offset);
  void UpdateOkState();
  std::array<std::string, 4> Names() const;
  std::array<std::string, 10> Numbers() const;

  IModifyContactHost& host_;
  CContactRecord contact_;
  uint32_t kind_ = 0;
  int layout_ = 0;
  int phoneOffset_ = 0, userOffset_ = 0;  // pixels, negative (up)
  int fullHeight_ = 0;                     // the window's outer height
  Ui::CStaticAdvanced title_;
  std::array<Ui::CStaticAdvanced, 4> markers_;
  Ui::CCountryComboBox country_;
  Ui::CInfoWnd info_;
};

}  // namespace Zorv::Views
