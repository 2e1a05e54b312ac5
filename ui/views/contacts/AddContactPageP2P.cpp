/*
 * Takes the name of another user and hands it, as a contact record, to the callback given at
 * construction. SetFoundUser prepares the page, edits keep loginName_ and the buttons in step with
 * the field, and Add builds the record. The outcome comes back through OnAddResult, so the
 * callback's return value is not used.
 */
#include "ui/views/contacts/AddContactPageP2P.h"

#include <QLineEdit>

#include "ui/platform/StringTable.h"
#include "ui/platform/Window.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;

bool CAddContactPageP2P::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  return true;
}

void CAddContactPageP2P::Retranslate() {
  if (HasWindow()) TranslateWindow(GetId(), false);
}

// An empty name leaves the field blank and Add disabled; a given name is filled in and makes Add
// usable at once.
void CAddContactPageP2P::SetFoundUser(const std::string& loginName) {
  loginName_.clear();
  for (int id : {kSearch, kStopSearch}) {
    EnableItem(id, false);
    ShowItem(id, false);
  }
  EnableItem(kAdd, false);
  ShowItem(kAdd, true);
  SetItemText(kLoginName, loginName_);
  if (loginName.empty()) return;
  loginName_ = loginName;
  SetItemText(kLoginName, loginName_);
  if (auto* edit = qobject_cast<QLineEdit*>(ItemWidget(kLoginName))) edit->selectAll();
  EnableItem(kAdd, true);
}

void CAddContactPageP2P::OnAddResult(int result) {
  if (result == 1) {
    loginName_.clear();
    EnableItem(kAdd, false);
  } else if (QWidget* edit = ItemWidget(kLoginName)) {
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  }
  // After result 1 loginName_ is empty, so this blanks the field; any other result puts the
  // remembered name back.
  SetItemText(kLoginName, loginName_);
}

// Reads the field again instead of relying on loginName_; an empty field sends nothing.
void CAddContactPageP2P::Add() {
  loginName_ = GetItemText(kLoginName);
  if (loginName_.empty()) return;
  CContactRecord contact;
  contact.Clear();
  contact.kind = CContactRecord::kKindUser;
  contact.userName = loginName_;
  add_(contact);
}

bool CAddContactPageP2P::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kLoginName && code == kNotifyEditChange) {
    loginName_ = GetItemText(kLoginName);
    EnableItem(kAdd, !loginName_.empty());
    EnableItem(kSearch, !loginName_.empty());
    return true;
  }
  if (controlId == kAdd && code == kNotifyClicked) {
    Add();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

// Enter adds while a name is typed; it never reaches the dialog.
void CAddContactPageP2P::OnOK() {
  if (!GetItemText(kLoginName).empty()) Add();
}

bool CAddContactPageP2P::OnKeyDown(const SKeyEvent& key) {
  if (key.key == kVkReturn) {
    OnOK();
    return true;
  }
  return CDialogWindow::OnKeyDown(key);
}

}  // namespace Zorv::Views
