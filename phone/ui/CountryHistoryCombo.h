// CCountryHistoryCombo: the main window's dial field. The number field with
// a country flag of CCountryCombo (CountryComboBase.h) and, at its right
// end, a history button (control 1003) that drops the recent numbers,
// newest first, and puts the chosen one into the field.
//
//   CCountryHistoryCombo dial(&profile);
//   dial.SubclassItem(1698, mainDialog.GetId());
//   dial.LoadHistory("DialHistory", "Number");   // "Count", "Number00" ... "Number09"
//   dial.SetCountry(ownCountry);
//   ... on a call: dial.AddToHistory(dial.GetNumber());
//
// The history keeps at most 10 numbers and is written to the profile at
// each addition (CNumberHistory); without a section it lives in memory only.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "phone/numbers/NumberHistory.h"
#include "phone/ui/CountryComboBase.h"
#include "ui/skin/controls/HistoryBtn.h"

namespace Zorv::Ui {

class CCountryHistoryCombo : public CCountryComboBase {
 public:
  static constexpr int kHistoryId = 1003;
  static constexpr int kHistoryAreaWidth = 13;

  // `profile` (not owned, may be null) keeps the history.
  explicit CCountryHistoryCombo(IProfileValues* profile = nullptr);
  ~CCountryHistoryCombo() override;

  // Keeps the section and prefix and appends the stored numbers after those
  // held, each once.
  void LoadHistory(const std::string& section, const std::string& prefix);
  void SaveHistory();
  // On top (moved there when held already), the newest 10 kept, saved.
  void AddToHistory(const std::string& number);
  // Empties the list; the profile is not written.
  void ClearHistory();
  const std::vector<std::string>& GetHistory() const { return history_.GetEntries(); }

  CHistoryBtn* GetHistoryButton() { return historyButton_.get(); }
  const SRect& GetHistoryArea() const { return historyArea_; }

 protected:
  void CreateMoreChildren() override;
  void Layout() override;
  void DrawMore(CPainter& dc) override;
  bool OnCommand(int controlId, int code, WindowId from) override;

 private:
  // The history button's list shows the history as it is now.
  void ShowHistory();

  CNumberHistory history_;
  std::unique_ptr<CHistoryBtn> historyButton_;
  SRect historyArea_;
};

}  // namespace Zorv::Ui
