// CAddContactPagePSTN: the add-contact dialog's page (template 955) for a
// telephone contact: names, company, address, e-mail, country and up to
// five typed numbers, each row shown once the row above it is filled.
// "Add Contact" hands a record of kind 2 to the dialog; after a successful
// add "Clear Fields" takes its place. Enter adds, or clears, except in the
// drop-down lists.
//
//   page.SetData("+31 (20) 123-456", "Shop", 1, 0, 528);
//   ... page.NumberRowShown(2) ...
//
// GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "phone/ui/CountryComboBox.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/popups/InfoWnd.h"

namespace Zorv::Views {

class CAddContactPagePSTN final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 955;
  static constexpr int kFrame = 1521;
  static constexpr int kExplanation = 1513;
  static constexpr int kFirstName = 1529, kMiddleName = 1553, kLastName = 1540, kCompany = 1554;
  static constexpr int kAddress = 1551, kZipCode = 1550, kCity = 1530, kState = 1103, kEmail = 1020;
  static constexpr int kCountry = 1561;
  static constexpr int kAddContact = 1531;
  static constexpr int kClearFields = 1047;
  static constexpr std::array<int, 5> kTypes = {1095, 1096, 1097, 1098, 1099};
  static constexpr std::array<int, 5> kNumbers = {1101, 1102, 1514, 1515, 1516};
  // The rows' type selections at the start (list index: home, office,
  // mobile, voip, fax; the record stores index + 1).
  static constexpr std::array<int, 5> kDefaultTypes = {2, 0, 1, 4, 3};

  // `add` is the dialog's AddContact.
  explicit CAddContactPagePSTN(std::function<bool(const CContactRecord&)> add)
      : CDialogWindow(kTemplate, Ui::kNoWindow), add_(std::move(add)) {}

  // The number keeps only its digits and '+'; `firstName` is the display
  // name; the group set and the second value go into the record.
  void SetData(const std::string& number, const std::string& firstName, uint64_t groups, int32_t second,
               int32_t country);
  void Retranslate();
  void AddContact();
  void ClearFields();
  bool NumberRowShown(int row) const;
  // Shows the text next to the control (a number's error).
  void ShowInfo(int controlId, const std::string& text);
  void HideInfo();
  const std::string& InfoText() const { return infoText_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnOK() override;
  void OnCancel() override {}
  bool OnClose() override { return true; }
  void OnDestroy() override;

 private:
  void ShowRow(int row, bool show);
  void UpdateAddState();
  void OnNumberChanged(int row);

  std::function<bool(const CContactRecord&)> add_;
  Ui::CCountryComboBox country_;
  Ui::CInfoWnd info_;
  std::string infoText_;
  uint64_t groups_ = 1;
  int32_t second_ = 0;
};

}  // namespace Zorv::Views
