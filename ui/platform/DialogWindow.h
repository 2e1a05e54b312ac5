// Dialogs built from the program's dialog resources.
//
//   class CSelectSkinDlg final : public CDialogWindow {
//    public:
//     explicit CSelectSkinDlg(WindowId owner) : CDialogWindow(139, owner) {}
//    protected:
//     bool OnInitDialog() override { ...; return true; }
//     void DoDataExchange(CDataExchange& dx) override {
//       dx.Text(1015, path_);
//       dx.Radio(1016, source_);
//     }
//     bool OnCommand(int id, int code, WindowId from) override {
//       if (id == 1047 && code == kNotifyClicked) return BrowseFile();
//       return CDialogWindow::OnCommand(id, code, from);  // OK, Cancel
//     }
//   };
//   CSelectSkinDlg dialog(main.GetId());
//   if (dialog.DoModal() == kIdOk) ...
//
// The template's controls are made in its order through their window
// classes (WindowClass.h) at the rectangles its dialog units give in its
// font; OnInitDialog runs once they exist, before the dialog shows. A
// template with the child style makes a pane without frame inside its
// parent (a main-window pane, a wizard page); the others make a top-level
// window whose client area, below its menu bar, is the dialog's window.
//
// Keys: Enter presses the default push button (the template's "default"
// one, else OK), Escape presses Cancel, closing the window presses Cancel;
// OK updates the data and ends the dialog with kIdOk, Cancel ends it with
// kIdCancel. A modal dialog's window is destroyed when DoModal returns; a
// modeless dialog's EndDialog only hides it. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/platform/DialogUnits.h"
#include "ui/platform/Window.h"

class QMenuBar;

namespace Zorv::Ui {

struct SDialogTemplate;

class CDialogWindow;
class CMenu;

// Moves values between a dialog's controls and its fields in one direction.
class CDataExchange {
 public:
  CDataExchange(CDialogWindow& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool IsSaving() const { return saving_; }
  bool Failed() const { return failed_; }

  void Text(int controlId, std::string& value);
  // Saving a text that is no whole number tells the user, puts the focus
  // on the control and fails the exchange.
  void Number(int controlId, int& value);
  // 0 unchecked, 1 checked.
  void Check(int controlId, int& value);
  // The index of the checked radio button of the group that starts at
  // `firstId` (the radio buttons from it up to the next control that starts
  // a group); -1 when none is checked.
  void Radio(int firstId, int& index);
  // The selected entry of a combo box or list, -1 for none.
  void ListIndex(int controlId, int& index);

  // For exchanges of a dialog's own: its dialog, and a failure told as a
  // field's value is told (the message, the focus on the control).
  CDialogWindow& Dialog() const { return dialog_; }
  void Fail(int controlId, const std::string& message);

 private:
  CDialogWindow& dialog_;
  bool saving_;
  bool failed_ = false;
};

class CDialogWindow : public CWindow {
 public:
  explicit CDialogWindow(int templateId = 0, WindowId parent = kNoWindow);
  ~CDialogWindow() override;

  int GetTemplateId() const { return templateId_; }
  // Builds from this template instead of the resource of the template id
  // (dialogs put together at run time, tests); it must outlive the window.
  void UseTemplate(const SDialogTemplate* dialogTemplate) { template_ = dialogTemplate; }

  // A modeless dialog; false (traced) when the template is missing or a
  // control's class unknown, and then no window is left.
  bool Create();
  bool Create(int templateId, WindowId parent);
  // The result given to EndDialog, -1 when the dialog could not be made.
  int DoModal();
  void EndDialog(int result);
  bool IsModal() const { return modal_; }
  int GetResult() const { return result_; }

  // ---- controls by id
  QWidget* ItemWidget(int controlId) const;
  std::string GetItemText(int controlId) const;
  void SetItemText(int controlId, const std::string& text);
  void EnableItem(int controlId, bool enable);
  void ShowItem(int controlId, bool show);
  bool IsButtonChecked(int controlId) const;
  void CheckButton(int controlId, bool checked);
  int GetDefaultButton() const { return defaultButton_; }
  void SetDefaultButton(int controlId);
  // Fields to controls (false) or controls to fields (true); false when a
  // value was refused.
  bool UpdateData(bool saving = true);

  // ---- measures
  const CDialogUnits& Units() const { return units_; }
  SRect MapDialogRect(const SRect& dialogUnits) const { return units_.ToPixels(dialogUnits); }

  // ---- menu bar (top-level dialogs)
  CMenu* GetMenu() const { return menu_.get(); }
  void SetMenu(std::unique_ptr<CMenu> menu);
  void ShowMenuBar(bool show);
  bool IsMenuBarShown() const;
  // Shows the menu's current items and texts.
  void RefreshMenuBar();
  // Lays the menu bar and the client area out in the frame (when it resizes).
  void PlaceFrameParts();

 protected:
  // The controls exist; the dialog is not shown yet.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK();
  virtual void OnCancel() { EndDialog(kIdCancel); }
  virtual void DoDataExchange(CDataExchange&) {}

  bool OnCommand(int controlId, int code, WindowId from) override;
  bool OnKeyDown(const SKeyEvent& key) override;
  bool OnClose() override;

 private:
  friend class CDataExchange;
  bool Build(WindowId parent);

  const SDialogTemplate* Template() const;

  int templateId_;
  WindowId parent_;
  const SDialogTemplate* template_ = nullptr;
  CDialogUnits units_{1, 1};
  int defaultButton_ = kIdOk;
  int result_ = -1;
  bool modal_ = false;
  std::unique_ptr<CMenu> menu_;
  QMenuBar* menuBar_ = nullptr;  // a child of the frame
};

}  // namespace Zorv::Ui
