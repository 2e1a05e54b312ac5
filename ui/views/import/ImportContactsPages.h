// The three pages of the contacts import dialog (CImportContactsDlg): the
// information page (what the import does, the reader's "Please wait..."),
// the list page (the contacts found, each with a check box: the checked
// ones are added; the matching's progress and its Pause button) and the
// message page (a note and the personal message sent with the requests).
//
// The list page keeps the dialog's selection lists in step with its check
// boxes; while the dialog fills or matches the list (the matching flag)
// check changes are not looked at.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "ui/platform/DialogWindow.h"

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;

namespace Zorv::Views {

class CImportContactsDlg;

class CImportContactsInfoDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 801;
  static constexpr int kText = 1402;
  static constexpr int kProgress = 1268;
  static constexpr int kWait = 1455;

  explicit CImportContactsInfoDlg(CImportContactsDlg& owner) : CDialogWindow(kTemplate), owner_(owner) {}
  void PrepareStep();

 protected:
  bool OnInitDialog() override;

 private:
  CImportContactsDlg& owner_;
};

class CImportContactsListDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 783;
  static constexpr int kList = 1098;
  static constexpr int kHeader = 1388;
  static constexpr int kMatching = 1391;
  static constexpr int kProgress = 1268;
  static constexpr int kPause = 1367;
  static constexpr int kSelectAll = 1047;
  static constexpr int kDeselectAll = 1099;
  static constexpr int kAddMobile = 1502;
  static constexpr int kCount = 1454;
  static constexpr int kSeparator = 1406;
  // The legend: six rows of an icon and a text, top to bottom; the last
  // two are the direct-call picker's.
  static constexpr int kLegendIcons[6] = {1392, 1393, 1394, 1399, 1400, 1402};
  static constexpr int kLegendTexts[6] = {1396, 1397, 1395, 1398, 1401, 1403};
  // Where a click on an item falls, from its left edge: the check box, then
  // the icon, then the text.
  static constexpr int kCheckBoxEnd = 20;
  static constexpr int kIconEnd = 39;
  // The items' images.
  static constexpr int kImageUser = 0;
  static constexpr int kImageKnownUser = 1;
  static constexpr int kImageNumber = 5;
  static constexpr int kImageMobile = 7;

  explicit CImportContactsListDlg(CImportContactsDlg& owner) : CDialogWindow(kTemplate), owner_(owner) {}

  void PrepareStep();
  // The header (a rich text).
  void SetHeader(const std::string& html);

  // ---- the list's items (row 0 at the top)
  int ItemCount() const;
  // Inserts at row 0.
  void InsertItem(const std::string& text, int image, bool checked, uintptr_t data);
  std::string ItemText(int row) const;
  uintptr_t ItemData(int row) const;
  int ItemImage(int row) const;
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  void DeleteItem(int row);
  // The first row with the text; -1 when none.
  int FindItem(const std::string& text) const;
  void DeleteAllItems();
  // Sorts by text (letter case ignored), then, grouped, by image.
  void SortList(bool group);
  void EnableList(bool enable);
  void StepProgress();
  void SetProgressRange(int count);
  void UpdateCount();

  bool paused = false;
  bool matching = false;

  void OnSelectAll(bool check);
  void OnPauseResume();
  // A check box changed by the user.
  void OnItemChanged(int row);
  // A click on the list at `x` from the items' left edge; row -1: none.
  void OnClickList(int row, int x);
  // "Add (mobile) Contact": the dialog's host adds a telephone contact.
  void OnAddMobileContact();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  QTreeWidget* View() const;
  QTreeWidgetItem* Item(int row) const;

  // The legend's pictures, one per row (-1: none), top to bottom.
  void SetLegend(const std::initializer_list<int>& images);
  void ShowLegendRow(int row, bool show);

  CImportContactsDlg& owner_;
  QLabel* header_ = nullptr;
  QLabel* legend_[6] = {};
};

class CImportContactsMessageDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 785;
  static constexpr int kUpperNote = 1382;
  static constexpr int kMessage = 1380;
  static constexpr int kLowerNote = 1381;
  static constexpr int kSend = 1048;
  static constexpr int kUsed = 1398;

  explicit CImportContactsMessageDlg(CImportContactsDlg& owner) : CDialogWindow(kTemplate), owner_(owner) {}
  void PrepareStep();
  std::string MessageText() const { return GetItemText(kMessage); }
  bool SendFlag() const { return IsButtonChecked(kSend); }
  // "[website]", "[label]", "[username]" and "[displayname]" (the owner's
  // names, pattern "FMLC") replaced, each wherever it stands.
  void ReplacePlaceholders(std::string& text) const;
  void OnSetFocusMessage();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  CImportContactsDlg& owner_;
  size_t limit_ = 255;
};

}  // namespace Zorv::Views
