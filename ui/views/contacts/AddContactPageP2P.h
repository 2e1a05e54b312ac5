// CAddContactPageP2P: the add-contact dialog's page (template 956) for
// another user of the service: the login name and "Add", which hands a
// record of kind 1 to the dialog. Enter adds while a name is typed and is
// always consumed.
//
//   page.SetFoundUser("bert");        // at every opening
//   page.OnAddResult(1);               // the answer: 1 added, else retry
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "ui/platform/DialogWindow.h"

namespace Zorv::Views {

class CAddContactPageP2P final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 956;
  static constexpr int kFrame = 1523;
  static constexpr int kExplanation = 1524;
  static constexpr int kLoginName = 1517;
  static constexpr int kAdd = 1519;
  static constexpr int kSearch = 1367;
  static constexpr int kStopSearch = 1541;

  // `add` is the dialog's AddContact.
  explicit CAddContactPageP2P(std::function<bool(const CContactRecord&)> add)
      : CDialogWindow(kTemplate, Ui::kNoWindow), add_(std::move(add)) {}

  void SetFoundUser(const std::string& loginName);
  void OnAddResult(int result);
  void Retranslate();
  void Add();
  const std::string& LoginName() const { return loginName_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnOK() override;
  void OnCancel() override {}
  bool OnClose() override { return true; }

 private:
  std::function<bool(const CContactRecord&)> add_;
  std::string loginName_;
};

}  // namespace Zorv::Views
