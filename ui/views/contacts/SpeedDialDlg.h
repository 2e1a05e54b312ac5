// CSpeedDialDlg: "Set Speed-Dial number" (template 830), which asks the
// user for one contact's speed-dial key: a line naming the contact and one
// edit with the key. The contacts pane puts the contact's current key into
// `key` before it runs the dialog and reads the new key from it after OK,
// untrimmed (SpeedDialList.h stores it).
//
//   CSpeedDialDlg dialog(pane.GetId());
//   dialog.key = list.GetKeyForContact("bert", 1);
//   if (dialog.DoModal("bert", "Bert Berg", 1) == kIdOk) ...
//
// OK refuses a key the speed-dial file could not give back (';', '=', a
// line break or a leading blank): the user is told and the dialog stays.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/skin/base/CaptionDialog.h"

namespace Zorv::Views {

class CSpeedDialDlg final : public Ui::CCaptionDialog {
 public:
  static constexpr int kTemplate = 830;
  static constexpr int kContactLine = 1412;
  static constexpr int kKeyEdit = 1411;

  explicit CSpeedDialDlg(Ui::WindowId parent) : CCaptionDialog(kTemplate, parent) {}

  int DoModal(const std::string& contactName, const std::string& displayName, uint32_t kind);
  // The contact as the dialog names it: the name alone without a display
  // name, the display name alone for a phone contact, else both.
  static std::string ContactText(const std::string& contactName, const std::string& displayName, uint32_t kind);

  std::string key;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  void OnOK() override;

 private:
  std::string contactName_;
  std::string displayName_;
  uint32_t kind_ = 0;
};

}  // namespace Zorv::Views
