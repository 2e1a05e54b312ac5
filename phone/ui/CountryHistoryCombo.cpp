/*
 * Extends the country number field with a button that offers earlier numbers. The entries live in
 * history_, and the button's list is a copy that ShowHistory rebuilds after loading, adding or
 * clearing. A chosen entry returns as a command and is written into the field. Saving is a
 * separate call.
 */
#include "phone/ui/CountryHistoryCombo.h"

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

constexpr int kHistoryButtonWidth = 13;
constexpr int kHistoryButtonHeight = 16;
constexpr int kHistoryButtonShift = 2;  // two pixels left of the area's centre
constexpr int kEditGap = 8;
constexpr int kEditRightMargin = 28;  // from the button area's right to the field's end: history area and gaps
constexpr int kDividerGap = 4;

}  // namespace

CCountryHistoryCombo::CCountryHistoryCombo(IProfileValues* profile) : history_(profile) {}

CCountryHistoryCombo::~CCountryHistoryCombo() = default;

void CCountryHistoryCombo::CreateMoreChildren() {
  if (historyButton_ != nullptr) return;
  historyButton_ = std::make_unique<CHistoryBtn>();
  if (!historyButton_->Create(0, SRect{}, GetId(), kHistoryId)) {
    ZORV_TRACE("CCountryHistoryCombo::CreateMoreChildren - the history button cannot be made");
    // The other methods take a non-null pointer to mean a usable button, so a failed one must not
    // stay.
    historyButton_.reset();
    return;
  }
  historyButton_->SetBackgroundParent(this);
  // The history may have been loaded before the button existed; its list is filled now.
  ShowHistory();
}

void CCountryHistoryCombo::Layout() {
  // Runs first, so that the positions set below are the final ones.
  CCountryComboBase::Layout();
  const SRect c = GetClientRect();
  historyArea_ = c;
  historyArea_.left = c.right - kHistoryAreaWidth;
  if (GetEdit().HasWindow()) {
    const int h = TextHeight();
    // With a client width of 220 and a button area ending at 31, the field starts at 39 and is 220
    // - 31 - 28 = 161 wide, ending at 200.
    GetEdit().MoveWindow(SRect::FromSize(buttonArea_.right + kEditGap, (c.top + c.bottom) / 2 - h / 2,
                                         c.Width() - buttonArea_.right - kEditRightMargin, h));
  }
  if (historyButton_ != nullptr) {
    const int centreX = (historyArea_.left + historyArea_.right) / 2;
    const int centreY = (historyArea_.top + historyArea_.bottom) / 2;
    // Integer halves put the left edge 6 + 2 = 8 pixels before the centre and the top 8 above it.
    historyButton_->MoveWindow(SRect::FromSize(centreX - kHistoryButtonWidth / 2 - kHistoryButtonShift,
                                               centreY - kHistoryButtonHeight / 2, kHistoryButtonWidth,
                                               kHistoryButtonHeight));
  }
}

void CCountryHistoryCombo::DrawMore(CPainter& dc) {
  const int x = historyArea_.left - kDividerGap;
  dc.Line(SPoint{x, historyArea_.top}, SPoint{x, historyArea_.bottom}, Rgb(0, 0, 0));
}

bool CCountryHistoryCombo::OnCommand(int controlId, int code, WindowId from) {
  // Other notifications from the history button, like those of other controls, go to the base
  // class.
  if (controlId == kHistoryId && code == kNotifyHistoryChosen && historyButton_ != nullptr) {
    SetTextAndFocus(historyButton_->GetText());
    return true;
  }
  return CCountryComboBase::OnCommand(controlId, code, from);
}

void CCountryHistoryCombo::LoadHistory(const std::string& section, const std::string& prefix) {
  history_.Load(section, prefix);
  ShowHistory();
}

void CCountryHistoryCombo::SaveHistory() { history_.Save(); }

void CCountryHistoryCombo::AddToHistory(const std::string& number) {
  if (number.empty()) return;
  history_.Add(number);
  ShowHistory();
  // ShowHistory empties and refills the list, so the selection has to be set after it.
  if (historyButton_ != nullptr) historyButton_->GetList().SetCurSel(0);
}

void CCountryHistoryCombo::ClearHistory() {
  history_.Clear();
  ShowHistory();
}

void CCountryHistoryCombo::ShowHistory() {
  if (historyButton_ == nullptr) return;
  CComboList& list = historyButton_->GetList();
  // Emptied first, since the loop appends and would otherwise repeat the earlier entries.
  list.ResetContent();
  for (const std::string& number : history_.GetEntries()) list.AddString(number);
}

}  // namespace Zorv::Ui
