// The skin selection dialog: where the skin comes from, the built-in skin,
// a skin archive file or a skin folder. The main window offers it in
// skin-edit mode only (outside it the built-in skin is used whatever the
// profile says):
//
//   CSelectSkinDlg dialog(*this, GetId());
//   dialog.choice = current;                       // path, source, built-in index
//   if (dialog.DoModal() == kIdOk && !(dialog.choice == current)) { take it over, apply the skin }
//
// "Apply" hands the choice to its owner at once, stores it in the profile
// ("ActiveSkin") and has the owner apply the skin again; the dialog stays
// open. Typing a path while the built-in skin is selected selects the
// folder; choosing a file or a folder selects its kind. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Ui {

// What the dialog needs of the main window.
class ISkinChoiceOwner {
 public:
  virtual void SetSkinChoice(const SSkinChoice& choice) = 0;
  // Applies the skin of the current choice again, at run time.
  virtual void ReActivateSkin(bool atRunTime, uint8_t walkFlag) = 0;

 protected:
  ~ISkinChoiceOwner() = default;
};

class CSelectSkinDlg : public CDialogWindow {
 public:
  static constexpr int kTemplateId = 139;
  static constexpr int kIdPath = 1015;
  static constexpr int kIdBuiltIn = 1016;
  static constexpr int kIdSkinFile = 1017;
  static constexpr int kIdSkinFolder = 1018;
  static constexpr int kIdBrowseFile = 1047;
  static constexpr int kIdBrowseFolder = 1048;
  static constexpr int kIdBuiltInList = 1095;
  static constexpr int kIdApply = 3;

  CSelectSkinDlg(ISkinChoiceOwner& owner, WindowId ownerWindow);

  // Set before the dialog shows, read after it closed.
  SSkinChoice choice;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, WindowId from) override;
  // The desktop's choosers; true with the chosen path.
  virtual bool ChooseSkinFile(std::string& path);
  virtual bool ChooseSkinFolder(std::string& folder);

 private:
  void SelectSource(int source);
  void OnPathChanged();
  void Apply();

  ISkinChoiceOwner& owner_;
  bool updating_ = false;  // the controls are being filled: their changes are ours
};

}  // namespace Zorv::Ui
