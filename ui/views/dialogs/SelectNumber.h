// CSelectNumber: the number choice (template 1079), "Select number": a
// prompt and up to five of the caller's numbers as radio buttons, places
// without a number reading "-" and disabled. OK is grey until a number is
// chosen; it returns that number. The contact list asks it when a contact
// has more than one mobile number (or none) for an SMS.
//
//   CSelectNumber choice(main.GetId());
//   if (choice.Run(LoadTranslatedString(888), numbers) == Ui::kIdOk) send(choice.chosenNumber);
//
// CSmsVcardDlg: the number a contact's card goes to by SMS (template 1017,
// caption "Dialog", not translated): what is typed comes back unchanged,
// also when empty, with Send.
//
//   CSmsVcardDlg card(main.GetId());
//   if (card.DoModal() == Ui::kIdOk) sendCard(card.number);
//
// GUI thread only; both give the framework lock up while they run.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/DialogWindow.h"
#include "ui/views/dialogs/NumberChoiceModel.h"

namespace Zorv::Views {

namespace SelectNumber {
inline constexpr int kTemplate = 1079;
inline constexpr int kPrompt = 1715;
inline constexpr int kFirstNumber = 1710;
// The contact list's prompt: string 888.
std::string MultipleMobileNumbersPrompt();
}  // namespace SelectNumber

class CSelectNumber final : public Ui::CDialogWindow {
 public:
  explicit CSelectNumber(Ui::WindowId parent = Ui::kNoWindow) : CDialogWindow(SelectNumber::kTemplate, parent) {}

  // Takes the prompt and the numbers; the modal loop's result (kIdOk or
  // kIdCancel).
  int Run(const std::string& prompt, std::vector<std::string> numbers);
  // The same without a loop of its own (tests): the window, modeless.
  bool CreateFor(const std::string& prompt, std::vector<std::string> numbers);

  std::string chosenNumber;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override;
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Radio(SelectNumber::kFirstNumber, selected_); }

 private:
  void Prepare(const std::string& prompt, std::vector<std::string> numbers);

  std::string prompt_;
  CNumberChoiceModel model_;
  int selected_ = -1;
};

class CSmsVcardDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 1017;
  static constexpr int kNumber = 1627;

  explicit CSmsVcardDlg(Ui::WindowId parent = Ui::kNoWindow) : CDialogWindow(kTemplate, parent) {}
  int DoModal();

  std::string number;

 protected:
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Text(kNumber, number); }
};

}  // namespace Zorv::Views
