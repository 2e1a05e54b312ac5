// CSmsContactsDlg: the SMS pane's phone-book picker (template 1191: 782 is
// the contacts import dialog's), a
// modeless window over CSmsContactPicker: the mobile numbers of the user's
// contacts with check boxes, Select All, Deselect All, Next and Cancel.
// Next hands the checked entries to `picked` (one text, the list separator
// between them) and closes; Cancel and closing only hide it.
//
//   CSmsContactsDlg picker([&](const std::string& numbers) { model.OnNumbersPicked(numbers); }, ";");
//   picker.ShowContacts(CSmsContactPicker::ReadContacts(kernel.GetContactStore()));
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/platform/DialogWindow.h"
#include "ui/views/model/SmsContactPicker.h"

namespace Zorv::Views {

namespace SmsContacts {
inline constexpr int kTemplate = 1191;
inline constexpr int kList = 1393;
inline constexpr int kSelectAll = 1394;
inline constexpr int kDeselectAll = 1395;
inline constexpr int kNext = 1047;
}  // namespace SmsContacts

class CSmsContactsDlg final : public Ui::CDialogWindow {
 public:
  using Picked = std::function<void(const std::string& numbers)>;
  CSmsContactsDlg(Picked picked, std::string separator, Ui::WindowId owner = Ui::kNoWindow);
  ~CSmsContactsDlg() override;

  // Lists the contacts' mobile numbers afresh, none checked, and shows the
  // window; false when it could not be made.
  bool ShowContacts(const std::vector<CContactRecord>& contacts);
  const CSmsContactPicker& Picker() const { return picker_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override;
  void OnCancel() override;
  bool OnClose() override;

 private:
  void FillList();
  void ReadChecks();

  Picked picked_;
  std::string separator_;
  CSmsContactPicker picker_;
};

// Registers the window class of the checkable list ("SmsPickerList").
void RegisterSmsPickerList();

}  // namespace Zorv::Views
