/*
 * Asks the user to pick one of several numbers. Run does so modally and CreateFor just creates the
 * window; both go through Prepare first, because OnInitDialog fills the controls from what it
 * stored. Clicks decide whether OK is enabled, and OnOK hands the pick over in `chosenNumber`.
 */
#include "ui/views/dialogs/SelectNumber.h"

#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = SelectNumber;

std::string SelectNumber::MultipleMobileNumbersPrompt() {
  return ::LoadTranslatedString(888, "Multiple mobile numbers found, please select the number you want to use.");
}

void CSelectNumber::Prepare(const std::string& prompt, std::vector<std::string> numbers) {
  prompt_ = prompt;
  model_ = CNumberChoiceModel(std::move(numbers));
  // Clears an earlier run's pick, so a reused dialog opens with nothing checked and `chosenNumber`
  // stays empty unless OK succeeds.
  selected_ = -1;
  chosenNumber.clear();
}

int CSelectNumber::Run(const std::string& prompt, std::vector<std::string> numbers) {
  Prepare(prompt, std::move(numbers));
  // Taken after Prepare, so the lock is given up just for the modal loop.
  Ng::CFrameworkUnlock unlock;
  return DoModal();
}

bool CSelectNumber::CreateFor(const std::string& prompt, std::vector<std::string> numbers) {
  Prepare(prompt, std::move(numbers));
  return Create();
}

bool CSelectNumber::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  UpdateData(false);  // no place checked
  TranslateWindow(GetId(), false);
  // Set after the translation pass, so the caller's prompt appears as it was passed in.
  SetItemText(Id::kPrompt, prompt_);
  for (int place = 0; place < CNumberChoiceModel::kPlaces; ++place) {
    // The places need consecutive control ids. With two numbers, places 0 and 1 show them, while 2
    // to 4 show "-" and are disabled.
    SetItemText(Id::kFirstNumber + place, model_.Label(place));
    EnableItem(Id::kFirstNumber + place, model_.Choosable(place));
  }
  EnableItem(kIdOk, model_.OkEnabled(selected_));
  return true;
}

bool CSelectNumber::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId >= Id::kFirstNumber &&
      controlId < Id::kFirstNumber + CNumberChoiceModel::kPlaces) {
    // Must come before the next line, which judges OK by the place just checked.
    UpdateData(true);
    EnableItem(kIdOk, model_.OkEnabled(selected_));
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CSelectNumber::OnOK() {
  // Tests the choice again without relying on the disabled button; with none made, the dialog
  // stays open.
  if (!UpdateData(true) || !model_.OkEnabled(selected_)) return;
  chosenNumber = model_.Chosen(selected_);
  EndDialog(kIdOk);
}

int CSmsVcardDlg::DoModal() {
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

}  // namespace Zorv::Views
