/*
 * Runs the dialog that picks where the skin comes from. UpdateData keeps the controls and choice
 * in step: true reads the controls into choice, false fills them from it. Handlers that change the
 * source after user input read first and then refill through SelectSource, so edits are not lost.
 * updating_ is raised around each refill, because setting the path text reports an edit change
 * that would otherwise pass for typing.
 */
#include "ui/skin/SelectSkinDlg.h"

#include "ui/platform/FileDialog.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/BrowseForFolder.h"

namespace Zorv::Ui {

namespace {

constexpr const char* kSkinFileFilter =
    "All skinfiles (*.skin;*.zip)|*.skin;*.zip|Skinfiles (*.skin)|*.skin|Zipfiles (*.zip)|*.zip|All Files (*.*)|*.*||";
constexpr const char* kSkinFolderTitle = "Set the skinfolder";
// Folders only, with a status line and an edit field, no new folders, files
// shown, shares included: what the chooser is asked for.
constexpr uint32_t kSkinFolderFlags = 0xC255;

}  // namespace

CSelectSkinDlg::CSelectSkinDlg(ISkinChoiceOwner& owner, WindowId ownerWindow)
    : CDialogWindow(kTemplateId, ownerWindow), owner_(owner) {}

bool CSelectSkinDlg::OnInitDialog() {
  // Without the flag, a stored path shown beside the built-in source would switch the choice to
  // the folder.
  updating_ = true;
  UpdateData(false);
  updating_ = false;
  TranslateWindow(GetId(), false);
  return true;
}

void CSelectSkinDlg::DoDataExchange(CDataExchange& dx) {
  dx.Text(kIdPath, choice.path);
  dx.Radio(kIdBuiltIn, choice.source);
  dx.ListIndex(kIdBuiltInList, choice.builtInIndex);
}

bool CSelectSkinDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kIdPath && code == kNotifyEditChange) {
    OnPathChanged();
    return true;
  }
  if (controlId == kIdBuiltInList && code == kNotifySelChange) {
    // Read first, or the refill in SelectSource would put the old list index back.
    UpdateData(true);
    SelectSource(kSkinSourceBuiltIn);
    return true;
  }
  if (code != kNotifyClicked) return CDialogWindow::OnCommand(controlId, code, from);
  std::string path;
  switch (controlId) {
    case kIdBuiltIn: SelectSource(kSkinSourceBuiltIn); return true;
    case kIdSkinFile: SelectSource(kSkinSourceArchive); return true;
    case kIdSkinFolder: SelectSource(kSkinSourceFolder); return true;
    case kIdBrowseFile:
      UpdateData(true);
      if (ChooseSkinFile(path)) {
        choice.path = path;
        SelectSource(kSkinSourceArchive);
      }
      return true;
    case kIdBrowseFolder:
      // Takes in a typed path, which the folder chooser starts from.
      UpdateData(true);
      if (ChooseSkinFolder(path)) {
        choice.path = path;
        SelectSource(kSkinSourceFolder);
      }
      return true;
    case kIdApply: Apply(); return true;
    default: return CDialogWindow::OnCommand(controlId, code, from);
  }
}

void CSelectSkinDlg::SelectSource(int source) {
  choice.source = source;
  updating_ = true;
  UpdateData(false);
  updating_ = false;
}

// A path typed while the built-in skin is selected names a skin folder.
void CSelectSkinDlg::OnPathChanged() {
  if (updating_) return;
  UpdateData(true);
  if (choice.source == kSkinSourceBuiltIn) SelectSource(kSkinSourceFolder);
}

void CSelectSkinDlg::Apply() {
  UpdateData(true);
  // Handed over before ReActivateSkin, which carries no choice itself and works from the owner's
  // current one.
  owner_.SetSkinChoice(choice);
  WriteSkinChoice(choice);
  owner_.ReActivateSkin(true, 0);
}

bool CSelectSkinDlg::ChooseSkinFile(std::string& path) { return GetOpenFilePath(GetId(), kSkinFileFilter, "", path); }

bool CSelectSkinDlg::ChooseSkinFolder(std::string& folder) {
  CBrowseForFolderWrapper browse(GetId(), 0);
  std::string title = kSkinFolderTitle;
  TranslateString(title);
  browse.SetTitle(title);
  browse.SetFlags(kSkinFolderFlags);
  browse.SetInitialFolder(choice.path);
  // On cancel, folder stays untouched and the caller leaves the choice's source alone.
  if (!browse.SelectFolder()) return false;
  folder = browse.GetFolderPath();
  return true;
}

}  // namespace Zorv::Ui
