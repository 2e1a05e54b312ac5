// COptionsPage: the base of the options sheet's pages. A page is a
// borderless child window of the sheet over the sheet's values
// (SOptionsValues): it writes them into its controls when it opens, reads
// them back when the sheet's OK asks (Read), and then does what more it
// has to do on OK (Store). A page whose reading fails (a digit box left
// empty) keeps its earlier values and keeps the sheet open on itself.
//
//   class CMyPage final : public COptionsPage { void DoDataExchange(CDataExchange& dx) override; };
//
// GUI thread only.
#pragma once

#include "ui/options/OptionsSettings.h"
#include "ui/platform/DialogWindow.h"

namespace Zorv::Options {

class COptionsPage : public Ui::CDialogWindow {
 public:
  COptionsPage(int templateId, SOptionsValues& values, IOptionsHost& host)
      : CDialogWindow(templateId, Ui::kNoWindow), values_(values), host_(host) {}

  // The controls into the values; false (the values as they were) when a
  // field holds what it cannot take.
  bool Read();
  // After every page was read on OK.
  virtual void Store() {}
  // The engine's connection state changed (7: logged on).
  virtual void OnConnectionState(int /*state*/) {}

 protected:
  bool OnInitDialog() override;
  // Enter and Escape belong to the sheet.
  void OnOK() override {}
  void OnCancel() override {}

  // A flag exchanged with a check box.
  static void CheckFlag(Ui::CDataExchange& dx, int controlId, bool& flag);
  static void CheckNumber(Ui::CDataExchange& dx, int controlId, uint32_t& flag);
  // A digit box: on reading, an empty or oversized number fails the page
  // with "Enter an integer." and leaves `value` as it was.
  static void DigitBox(Ui::CDataExchange& dx, int controlId, int32_t& value);
  // A static turned into a bold label.
  void MakeBold(int controlId);
  // Statics turned into section titles.
  void MakeTitles(std::initializer_list<int> controlIds);

  SOptionsValues& values_;
  IOptionsHost& host_;

 private:
  std::vector<std::unique_ptr<Ui::CWindow>> titles_;
};

}  // namespace Zorv::Options
