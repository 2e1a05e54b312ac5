/*
 * Lists the PNG files of the user's pictures folder in a tree and lets the user pick, import or
 * delete one. A name ties everything together: the row's text, the file name without its extension
 * and `chosenName` are the same string, and PicturePath turns it into a path. The constructor
 * stores the built-in picture before OnInitDialog reads the folder, so that it is found there.
 * From then on a change of selection in the tree runs OnPictureSelected, which updates
 * `chosenName`, the preview and the Remove button.
 */
#include "ui/views/profile/DisplayPictureDlg.h"

#include <dirent.h>

#include <algorithm>

#include <QHeaderView>
#include <QTreeWidget>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Views {

using namespace Ui;
using namespace DisplayPicture;

namespace {

constexpr const char* kFilter =
    "All Images (*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif)|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif|Windows Bitmap "
    "(*.bmp)|*.bmp|Graphics Interchange Format (*.gif)|*.gif|JPEG File Interchange Format (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    "Portable Network Graphics (*.png)|*.png|TIFF Bitmap (*.tif;*.tiff)|*.tif;*.tiff||";
constexpr const char* kDefaultExtension = "All Images|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff";

std::string Stem(const std::string& path) {
  std::string name = Platform::FileNameOf(path);
  const size_t dot = name.rfind('.');
  // Cuts at the last dot, so "a.b.png" gives "a.b". A name whose only dot is its first character,
  // such as ".png", stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Null when the control does not exist or is not a tree, which is why the callers test it.
QTreeWidget* Tree(const CDialogWindow& dialog) { return qobject_cast<QTreeWidget*>(dialog.ItemWidget(kList)); }

}  // namespace

namespace DisplayPicture {

std::string PicturePath(const std::string& userName, const std::string& name) {
  // The name becomes part of a path, so one with a separator, such as "../x", would lead out of
  // the pictures folder.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
  std::string folder;
  if (!::GetUserSubFolder(userName, kFolder, folder)) return {};
  return Platform::JoinPath(folder, name + ".png");
}

bool ImportPicture(const std::string& source, const std::string& target) {
  CGdiImage image;
  // The checks run from left to right: without a target the source is not even opened, and nothing
  // is written until loading and scaling have both worked.
  if (target.empty() || !image.Load(source) || !image.CropToSquareAndScale(kSide, kSide)) return false;
  return image.Save(target, kImagePng);
}

}  // namespace DisplayPicture

CDisplayPictureDlg::CDisplayPictureDlg(std::string userName, WindowId parent)
    : CDialogWindow(kTemplate, parent), userName_(std::move(userName)) {
  // The result is not looked at. Without the file the list lacks that row, and OnInitDialog then
  // selects nothing.
  SaveDefaultPicture(kBuiltInPicture, "PNG", Engine::GetProductName());
}

std::string CDisplayPictureDlg::GetPicturePath(const std::string& name) const { return PicturePath(userName_, name); }

bool CDisplayPictureDlg::SaveDefaultPicture(int resourceId, const std::string& type, const std::string& name) {
  const std::string target = GetPicturePath(name);
  CGdiImage image;
  if (target.empty() || !image.LoadFromResource(resourceId, type) || !image.CropToSquareAndScale(kSide, kSide)) {
    return false;
  }
  return image.Save(target, kImagePng);
}

bool CDisplayPictureDlg::OnInitDialog() {
  ZORV_TRACE("CDisplayPictureDlg::OnInitDialog");
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  if (QTreeWidget* tree = Tree(*this)) {
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setIconSize(QSize(kIconSide, kIconSide));
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSortingEnabled(false);
    tree->header()->setStretchLastSection(true);
    // Connected before the list is filled, so that the selection made further down already reaches
    // OnPictureSelected. With the tree as context object the connection ends together with the
    // tree.
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this] { OnPictureSelected(); });
  }
  preview_.SubclassItem(kPreview, GetId());
  preview_.ModifyStyle(0, kStyleBorder);
  FillPictureList();
  const std::vector<std::string> names = PictureNames();
  auto found = std::find(names.begin(), names.end(), chosenName);
  // A chosen picture that is no longer in the folder gives way to the built-in one, stored under
  // the product's name.
  if (found == names.end()) {
    chosenName = Engine::GetProductName();
    found = std::find(names.begin(), names.end(), chosenName);
  }
  // The position in `names` is also the row, because PictureNames walks the rows from top to
  // bottom.
  SelectItem(found == names.end() ? -1 : static_cast<int>(found - names.begin()));
  // Needed when no row could be selected: the tree then sends no signal that would set the button.
  UpdateRemoveButton();
  return true;
}

std::vector<std::string> CDisplayPictureDlg::PictureNames() const {
  std::vector<std::string> names;
  if (QTreeWidget* tree = Tree(*this)) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names.push_back(tree->topLevelItem(i)->text(0).toStdString());
  }
  return names;
}

void CDisplayPictureDlg::FillPictureList() {
  std::string folder;
  if (!::GetUserSubFolder(userName_, kFolder, folder)) return;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      // The length test leaves out a file called just ".png", which would give an empty name. The
      // comparison is case-sensitive, so "x.PNG" is not listed.
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) names.push_back(file.substr(0, file.size() - 4));
    }
    ::closedir(dir);
  }
  // `readdir` promises no order. This one goes by byte values, with capitals before small letters.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) AddPicture(name);
}

int CDisplayPictureDlg::AddPicture(const std::string& name) {
  QTreeWidget* tree = Tree(*this);
  CGdiImage image;
  // Loading comes before RemovePicture, so a file that cannot be read leaves an existing row of
  // that name in place.
  if (tree == nullptr || !image.Load(GetPicturePath(name))) return -1;
  RemovePicture(name);
  if (!image.CropToSquareAndScale(kSide, kSide)) return -1;
  auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(name)});
  item->setIcon(0, image.GetIcon());
  // From here on the tree owns the item.
  tree->addTopLevelItem(item);
  return tree->indexOfTopLevelItem(item);
}

bool CDisplayPictureDlg::RemovePicture(const std::string& name) {
  QTreeWidget* tree = Tree(*this);
  if (tree == nullptr) return false;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    if (tree->topLevelItem(i)->text(0).toStdString() != name) continue;
    // `takeTopLevelItem` gives the item's ownership back, so it has to be deleted here.
    delete tree->takeTopLevelItem(i);
    // Selects the row above the removed one: after row 2 comes row 1. After row 0 it stays at 0,
    // the row that moved up, and an empty list selects nothing.
    SelectItem(tree->topLevelItemCount() == 0 ? -1 : std::max(0, i - 1));
    preview_.Invalidate();
    return true;
  }
  return false;
}

void CDisplayPictureDlg::SelectItem(int row) {
  QTreeWidget* tree = Tree(*this);
  if (tree == nullptr) return;
  tree->clearSelection();
  // A row out of range, such as the -1 of a failed AddPicture, ends with nothing selected.
  if (row < 0 || row >= tree->topLevelItemCount()) return;
  QTreeWidgetItem* item = tree->topLevelItem(row);
  item->setSelected(true);
  tree->setCurrentItem(item);
  tree->scrollToItem(item);
}

void CDisplayPictureDlg::OnPictureSelected() {
  QTreeWidget* tree = Tree(*this);
  if (tree != nullptr) {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    // With nothing selected, `chosenName` and the preview keep what they had.
    if (!selected.isEmpty()) {
      chosenName = selected.front()->text(0).toStdString();
      ShowPreview(chosenName);
    }
  }
  UpdateRemoveButton();
}

void CDisplayPictureDlg::ShowPreview(const std::string& name) {
  preview_.ClearImages();
  if (name.empty()) {
    preview_.LoadImageFromResource(kBuiltInPicture, "PNG");
  } else {
    preview_.LoadImageFromFile(GetPicturePath(name));
  }
}

void CDisplayPictureDlg::UpdateRemoveButton() {
  QTreeWidget* tree = Tree(*this);
  EnableItem(kRemove, tree != nullptr && !tree->selectedItems().isEmpty());
}

bool CDisplayPictureDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == kBrowse) {
    OnBrowse();
    return true;
  }
  if (code == kNotifyClicked && controlId == kRemove) {
    OnRemove();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CDisplayPictureDlg::OnBrowse() {
  std::string path;
  if (!GetOpenFilePath(GetId(), kFilter, kDefaultExtension, path)) return;
  const std::string name = Stem(path);
  // "holiday.jpg" is stored as "holiday.png" in the pictures folder; the source file is only read.
  if (!ImportPicture(path, GetPicturePath(name))) {
    ShowMessageBox(GetId(), "Sorry, unable to resize and save the file.", "", kMbOk | kMbIconError);
    return;
  }
  preview_.Invalidate();
  const int row = AddPicture(name);
  SelectItem(row);
  // Set after the row is in place: when AddPicture replaces a row of the same name, RemovePicture
  // first selects a neighbour, and its name then stands in `chosenName`.
  chosenName = name;
  ShowPreview(name);
}

void CDisplayPictureDlg::OnRemove() {
  QTreeWidget* tree = Tree(*this);
  if (tree == nullptr || tree->selectedItems().isEmpty()) return;
  // A copy is needed, because RemovePicture deletes the item the text comes from.
  const std::string name = tree->selectedItems().front()->text(0).toStdString();
  preview_.ClearImages();
  // The row goes only after the file is gone. When the deletion fails the row stays and its
  // preview is brought back.
  if (Platform::DeleteFile(GetPicturePath(name))) {
    RemovePicture(name);
  } else {
    ShowPreview(name);
  }
}

void CDisplayPictureDlg::OnOK() {
  preview_.ClearImages();
  EndDialog(kIdOk);
}

}  // namespace Zorv::Views
