/*
 * Runs the two call dialogs modally and fills them as they open. DoModal steps out of the
 * framework lock and enters the base class's loop; OnInitDialog sets the title, and
 * UpdateData(false) puts the members into the controls by way of DoDataExchange.
 */
#include "ui/views/calls/SmallCallDialogs.h"

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;

int CDirectCallNumberDlg::DoModal() {
  // Engine threads must not wait for the user.
  Ng::CFrameworkUnlock unlock;
  // The guard is a named local, so it lasts until the loop has returned its result; an unnamed
  // temporary would end before the loop began.
  return CDialogWindow::DoModal();
}

bool CDirectCallNumberDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetDialogIcons(GetId());
  SetText(Engine::GetProductName());
  TranslateWindow(GetId(), true);
  UpdateData(false);
  return true;
}

int CDlgSimpleMessageBox::DoModal() {
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

bool CDlgSimpleMessageBox::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  SetText(title_);
  // Only text_ takes part in the exchange, so the title is set separately above.
  UpdateData(false);
  return true;
}

std::string CDlgSimpleMessageBox::InvalidNumberTitle() { return "Invalid phone number"; }

std::string CDlgSimpleMessageBox::InvalidNumberText() {
  return ::LoadTranslatedString(
      366,
      "Call ended: the number you dialed is invalid.\r\n\r\nMake sure you enter the phone number in the international "
      "format!\r\n\r\nFor example: if the number is a Brazil phone number, enter it like this: +551123456789. +55 is "
      "the country code for Brazil, 11 for area S\u00e3o Paulo, and then you enter the local number you want to call.");
}

}  // namespace Zorv::Views
