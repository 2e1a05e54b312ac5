// The two small dialogs around calls, each run modally on the caller's
// stack:
//
//   CDirectCallNumberDlg ask;               // a direct call without an own number
//   if (ask.DoModal() == Ui::kIdOk) store(ask.number);   // any text, also empty
//
//   CDlgSimpleMessageBox box("Invalid phone number", InvalidNumberText());
//   box.DoModal();                          // Close ends it
//
// GUI thread only; DoModal gives the framework lock up for its loop.
#pragma once

#include <string>

#include "ui/platform/DialogWindow.h"

namespace Zorv::Views {

class CDirectCallNumberDlg : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplateId = 857;
  static constexpr int kNumber = 1020;

  CDirectCallNumberDlg() : CDialogWindow(kTemplateId, Ui::kNoWindow) {}
  int DoModal();

  std::string number;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Text(kNumber, number); }
};

class CDlgSimpleMessageBox : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplateId = 1112;
  static constexpr int kText = 1288;

  CDlgSimpleMessageBox(std::string title, std::string text)
      : CDialogWindow(kTemplateId, Ui::kNoWindow), title_(std::move(title)), text_(std::move(text)) {}
  int DoModal();

  // What the main window shows when a call ends on an invalid number.
  static std::string InvalidNumberTitle();
  static std::string InvalidNumberText();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Text(kText, text_); }

 private:
  std::string title_;
  std::string text_;
};

}  // namespace Zorv::Views
