// CDisplayPictureDlg: the modal "My Display Picture" dialog (template 887)
// in which the user chooses the own display picture among the pictures of
// the own pictures folder, imports an image file as a new one (its centred
// square scaled to 96 x 96 and stored as PNG) or removes one. The built-in
// picture is written into the folder under the product's name whenever the
// dialog is made.
//
//   CDisplayPictureDlg dialog("anna", main.GetId());
//   dialog.chosenName = settings.GetMyDisplayPicture();
//   if (dialog.DoModal() == kIdOk) Use(dialog.chosenName);
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/controls/GdiImageCtrl.h"

namespace Zorv::Views {

namespace DisplayPicture {
inline constexpr int kTemplate = 887;
inline constexpr int kList = 1098, kBrowse = 1047, kRemove = 1364, kPreview = 1287;
inline constexpr int kBuiltInPicture = 896;
inline constexpr int kSide = 96;  // pixels, both ways
inline constexpr int kIconSide = 32;
inline constexpr const char* kFolder = "My Display Pictures";

// The picture file of `name` in the user's pictures folder (made when
// missing); empty when the folder cannot be had or the name is no plain
// file name ("", ".", "..", a separator).
std::string PicturePath(const std::string& userName, const std::string& name);
// Loads an image file, keeps its centred square, scales it to 96 x 96 and
// stores it as PNG at `target` (a temporary file renamed over it).
bool ImportPicture(const std::string& source, const std::string& target);
}  // namespace DisplayPicture

class CDisplayPictureDlg final : public Ui::CDialogWindow {
 public:
  CDisplayPictureDlg(std::string userName, Ui::WindowId parent);

  // Set before the dialog runs; the choice after kIdOk.
  std::string chosenName;

  std::string GetPicturePath(const std::string& name) const;
  // The list's picture names in their order (tests).
  std::vector<std::string> PictureNames() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override;

 private:
  bool SaveDefaultPicture(int resourceId, const std::string& type, const std::string& name);
  void FillPictureList();
  int AddPicture(const std::string& name);
  bool RemovePicture(const std::string& name);
  void SelectItem(int row);
  void OnPictureSelected();
  void OnBrowse();
  void OnRemove();
  void UpdateRemoveButton();
  void ShowPreview(const std::string& name);

  const std::string userName_;
  Ui::CGdiImageCtrl preview_;
};

}  // namespace Zorv::Views
