/*
 * Runs the window in which the user searches for contacts: it gathers the criteria, hands them to
 * the host as a request and lists the contacts found in a child dialog. Show creates the window
 * when needed and clears it; OnSearch sends the request, and each answer comes through Receive to
 * OnSearchReply, which adds users until an answer without users ends the search. Two flags steer
 * what is seen: searching_, set by SetIdle, locks the criteria and swaps the Search and Stop
 * buttons, and collapsed_, read by FitWindow, decides whether the window has room for the results.
 * requestId_ ties the answers to the current request.
 */
#include "ui/views/search/SearchDlg.h"

#include <QLabel>
#include <QWidget>

#include "app/TextFormats.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;
using M = CVoipSignalingMessageV2;

namespace {

// The key under which the window's place is saved in OnDestroy and looked up in OnInitDialog; both
// must use the same one.
constexpr const char* kPositionName = "Search";
constexpr int kFlagWidth = 16;
constexpr int kFlagHeight = 11;

// One entry of the age list. A maximum of -1 means no upper limit, as "50+" shows.
struct SAge {
  const char* label;  // a literal, except the first (string 454)
  int16_t minimum;
  int16_t maximum;
};
// The age list stores the index into this table as item data, so AgeRange can look the bounds up
// again. The first entry has to stay the one without limits, because selection 0 is treated as "no
// age given".
constexpr SAge kAges[] = {{nullptr, 0, -1}, {"20-23", 20, 23}, {"24-27", 24, 27}, {"28-32", 28, 32},
                          {"33-39", 33, 39}, {"40-49", 40, 49}, {"50+", 50, -1}};

// What the user typed is shown, never read as markup.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  // One pass over the input, so the ampersands it writes aren't escaped a second time: A&B<
  // becomes A&amp;B&lt;.
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Used both for filling the list and for translating it again, so the entry at index 0 has the
// same wording in both.
std::string AllCountries() { return ::LoadTranslatedString(452, "<All countries>"); }

// The results area's texts: a red bold heading, then bullets.
std::string NotFoundText(const std::string& text) {
  // A search by text names that text in the heading. Without one the search went by country, state
  // or city, and the advice is to combine other fields.
  if (!text.empty()) {
    return ::FormatTranslatedString(
        448,
        "<font color=\"#FF0000\"><b>Contact '%s' cannot be found. Please try the following:</b></font><br><br><br>"
        "\xC2\xB7 Make sure you spelled you contact's login name or full name correctly.<br><br>"
        "\xC2\xB7 If you are using your contact's full name, try a new search by login name.<br><br>"
        "\xC2\xB7 If you do not know your contact's login name you will need to ask him or her for it.<br><br>"
        "\xC2\xB7 Try searching by email address (should be an exact match !).",
        EscapeHtml(text).c_str());
  }
  return ::LoadTranslatedString(
      464,
      "<font color=\"#FF0000\"><b>No contacts found. Please try the following:</b></font><br><br><br>"
      "\xC2\xB7 Try searching by other field combinations.");
}

// Shown by OnSearch when there is nothing to search by; no request is sent in that case.
std::string NoCriterionText() {
  return ::LoadTranslatedString(
      458,
      "<font color=\"#FF0000\"><b>Search failed. Please try the following:</b></font><br><br><br>"
      "\xC2\xB7 Make sure you specified at least one of the search criteria.<br><br>"
      "\xC2\xB7 Name, state and city field may *not* contain semicolon (;), questionmark (?), percent (%)<br>"
      "  or quote (' or \") characters.<br><br>"
      "\xC2\xB7 If you specify the name, state or city field, the input should at least contain 2 characters.");
}

}  // namespace

// Makes no window yet; Show does that on first use. The results dialog works with the same host.
CSearchDlg::CSearchDlg(ISearchHost& host, WindowId parent)
    : CCaptionDialog(kTemplate, parent), host_(host), results_(host) {}

// The window is destroyed here, while the object is still a CSearchDlg, so that virtual calls made
// on the way reach its own overrides and members. From a base class destructor they no longer
// would.
CSearchDlg::~CSearchDlg() {
  busy_.EndAnimation();
  if (HasWindow()) DestroyWindow();
}

// Turns an age entry's item data into bounds. Index 3 gives 28 to 32; an index past the table
// gives 0 and -1, the same as "all ages".
void CSearchDlg::AgeRange(uintptr_t itemData, int16_t& minimum, int16_t& maximum) {
  minimum = 0;
  maximum = -1;
  if (itemData >= std::size(kAges)) return;
  minimum = kAges[itemData].minimum;
  maximum = kAges[itemData].maximum;
}

// The order matters: the results dialog has to exist before it can be anchored, the lists have to
// be filled before Reset selects their first entries, and the place is restored only after Reset
// has set the height.
bool CSearchDlg::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  // The results dialog takes over the rectangle of a placeholder in the template and gets a
  // control id, so that the resizer can anchor it like an ordinary control.
  if (results_.Create(CSearchResultsDlg::kTemplate, GetId())) {
    results_.SetControlId(CSearchResultsDlg::kControlId);
    results_.MoveWindow(GetWindowRectOf(GetItem(kPlaceholder)));
    results_.Show(true);
  }
  SetDialogIcons(GetId());
  busy_.SubclassItem(kBusy, GetId());
  busy_.SetBlockCount(20);
  busy_.SetGap(1);
  busy_.SetPeriod(100);
  busy_.SetMotion(CKCBusyProgressCtrl::kBounce);
  busy_.SetBackgroundColour(GetSysColor(ESysColor::kBtnFace));
  busy_.SetBlockFill(GetSysColor(ESysColor::kBtnFace));
  busy_.SetBlockFrame(GetSysColor(ESysColor::kBtnShadow));
  busy_.SetLitFill(GetSysColor(ESysColor::kHighlight));
  busy_.SetLitFrame(GetSysColor(ESysColor::kHighlight));
  searchingLabel_.SubclassItem(kSearching, GetId());
  searchingLabel_.SetTextColor(GetSysColor(ESysColor::kHighlight));
  busy_.Show(false);
  searchingLabel_.Show(false);
  // Taken before any resizing. FitWindow uses this size as the full height and as the lower limit
  // for the width.
  initialClient_ = GetClientRect();
  resizer_.Init(GetId());
  for (int id : {kExplanation, kText, kStop, kSearch, 1300, kCountry, 1301, kState, 1302, kCity, 1303, kGender, 1304,
                 kAge, kBusy, kSearching}) {
    resizer_.SetAnchor(id, 3, 3);
  }
  resizer_.SetAnchor(CSearchResultsDlg::kControlId, 6, 6);
  explanation_ = CSearchResultsDlg::RichLabel(*this, kExplanation);
  SetExplanation();
  country_.SubclassItem(kCountry, GetId());
  // This text becomes the first entry, so selection 0 means that no country was chosen.
  // CriteriaEmpty and Reset rely on that.
  const std::string all = AllCountries();
  country_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &all);
  CComboBox(GetItem(kCountry)).SetCurSel(0);
  FillGender();
  FillAge();
  TranslateWindow(GetId(), true);
  Reset();
  // With no stored place, the window is centred over its parent if that is visible. With a parent
  // at 100 that is 800 wide and a window 500 wide, the left edge is 100 + (800 - 500) / 2 = 250.
  if (!RestoreWindowPosition(GetId(), kPositionName, false)) {
    if (CWindow* parent = FromId(GetParentId()); parent != nullptr && parent->IsVisible()) {
      const SRect outer = parent->GetWindowRect(), own = GetWindowRect();
      const int left = outer.left + (outer.Width() - own.Width()) / 2;
      const int top = outer.top + (outer.Height() - own.Height()) / 2;
      MoveWindow(SRect{left, top, left + own.Width(), top + own.Height()});
    }
  }
  // Set last: until then OnCommand swallows change notifications without acting on them, as the
  // controls are still being filled.
  created_ = true;
  return true;
}

// The text goes to the dialog item and, if the rich label was made, to that label too. Retranslate
// calls this again for a new language.
void CSearchDlg::SetExplanation() {
  const std::string text =
      ::FormatTranslatedString(460, "Search the %s database... If you know anyone's <b>login name </b>enter it here.",
                               Engine::GetProductName().c_str());
  SetItemText(kExplanation, text);
  if (explanation_ != nullptr) explanation_->setText(QString::fromStdString(text));
}

// The item data carries the value that is sent, and it differs from the position: Female is second
// with 2, Male third with 1. Entries may be moved, except that the neutral one must stay first,
// because selection 0 is tested elsewhere.
void CSearchDlg::FillGender() {
  CComboBox gender(GetItem(kGender));
  gender.ResetContent();
  const std::pair<std::string, uintptr_t> entries[] = {{::LoadTranslatedString(455, "<Do not specify>"), 0},
                                                       {::LoadTranslatedString(201, "Female"), 2},
                                                       {::LoadTranslatedString(200, "Male"), 1}};
  for (const auto& [text, data] : entries) gender.SetItemData(gender.AddString(text), data);
  gender.SetCurSel(0);
}

void CSearchDlg::FillAge() {
  CComboBox age(GetItem(kAge));
  age.ResetContent();
  for (size_t i = 0; i < std::size(kAges); ++i) {
    const std::string text = kAges[i].label != nullptr ? kAges[i].label : ::LoadTranslatedString(454, "<All ages>");
    age.SetItemData(age.AddString(text), i);
  }
  age.SetCurSel(0);
}

// Opens the window with a clean form each time. A given text is only filled in and selected, so
// that typing replaces it; the search itself waits for the button. If the window can't be created,
// nothing happens.
void CSearchDlg::Show(const std::string& text) {
  if (!HasWindow() && !Create()) return;
  Reset();
  if (!text.empty()) {
    text_ = text;
    SetItemText(kText, text_);
    if (CEditControl edit(GetItem(kText)); edit.IsValid()) edit.SetSel(0, -1);
    UpdateCriteria();
  }
  CWindow::Show(true);
}

bool CSearchDlg::CloseIfOpen() {
  if (!HasWindow()) return false;
  // Read before OnClose, which hides the window and would make the answer false each time.
  const bool visible = IsVisible();
  OnClose();
  return visible;
}

// Copies the three text fields into members. CriteriaEmpty works on these copies, and text_ is
// used again when the search ends.
void CSearchDlg::ReadControls() {
  text_ = GetItemText(kText);
  state_ = GetItemText(kState);
  city_ = GetItemText(kCity);
}

void CSearchDlg::Reset() {
  ShowItem(kSearch, true);
  EnableItem(kSearch, true);
  ShowItem(kStop, false);
  EnableItem(kStop, false);
  text_.clear();
  state_.clear();
  city_.clear();
  // Index 0 is the neutral entry in all three lists.
  for (int id : {kCountry, kGender, kAge}) CComboBox(GetItem(id)).SetCurSel(0);
  results_.ClearResults();
  SetItemText(kText, text_);
  SetItemText(kState, state_);
  SetItemText(kCity, city_);
  collapsed_ = true;
  SetIdle(true);
  results_.Show(false);
  FitWindow();
  UpdateCriteria();
}

// Gender and age don't count here, since they can only narrow another criterion. The texts come
// from the copies, so ReadControls has to run first; the country is read from its list.
bool CSearchDlg::CriteriaEmpty() const {
  return text_.empty() && state_.empty() && city_.empty() && CComboBox(GetItem(kCountry)).GetCurSel() == 0;
}

// Keeps gender and age in step with the rest: typing "bert" enables them, and clearing the last
// criterion sets both back to their first entry and disables them. During a search they stay
// disabled.
void CSearchDlg::UpdateCriteria() {
  ReadControls();
  const bool empty = CriteriaEmpty();
  if (empty) {
    CComboBox(GetItem(kGender)).SetCurSel(0);
    CComboBox(GetItem(kAge)).SetCurSel(0);
  }
  EnableItem(kGender, !empty && !IsSearching());
  EnableItem(kAge, !empty && !IsSearching());
}

bool CSearchDlg::IsSearching() const { return searching_; }

// Reads the controls afresh. Gender and age go by item data, not by position, and a list without a
// selection counts as item data 0: no gender, all ages.
IESearchInfoV2 CSearchDlg::SearchRecord() const {
  IESearchInfoV2 record;
  record.searchstring = GetItemText(kText);
  record.country = static_cast<uint16_t>(country_.GetSelectedCountry());
  record.state = GetItemText(kState);
  record.city = GetItemText(kCity);
  record.language = 0;
  CComboBox gender(GetItem(kGender)), age(GetItem(kAge));
  const int genderAt = gender.GetCurSel(), ageAt = age.GetCurSel();
  record.gender = static_cast<LegacyEnums::EGender>(genderAt >= 0 ? gender.GetItemData(genderAt) : 0);
  AgeRange(ageAt >= 0 ? age.GetItemData(ageAt) : 0, record.minage, record.maxage);
  return record;
}

int CSearchDlg::Message(const std::string& text, uint32_t icon) {
  return ShowMessageBox(GetId(), text, Engine::GetProductName(), kMbOk | icon);
}

void CSearchDlg::OnSearch() {
  ReadControls();
  if (!host_.IsLoggedOn()) {
    Message(::LoadTranslatedString(211, "The client is not logged on"));
    return;
  }
  if (CriteriaEmpty() && CComboBox(GetItem(kGender)).GetCurSel() == 0 && CComboBox(GetItem(kAge)).GetCurSel() == 0) {
    // The message is drawn in the results area, so the window has to open up before it is shown.
    collapsed_ = false;
    FitWindow();
    results_.ShowMessage(NoCriterionText());
    return;
  }
  const IESearchInfoV2 record = SearchRecord();
  SetIdle(false);
  if (!busy_.IsAnimating()) {
    busy_.Show(true);
    searchingLabel_.Show(true);
    busy_.Rewind();
    busy_.BeginAnimation();
  }
  results_.ShowResults(false);
  // Rows of the previous search must go before the request is sent, because the end of the search
  // looks at the number of rows to tell whether anything was found.
  results_.ClearResults();
  if (host_.SearchContact(busId_, kSearchReply, requestId_, record)) {
    ShowItem(kSearch, false);
    EnableItem(kSearch, false);
    ShowItem(kStop, true);
    EnableItem(kStop, true);
    return;
  }
  // Nothing was sent: back to idle, so that the user can search again.
  ZORV_TRACE("CSearchDlg::OnSearch - the search did not start");
  StopBusy();
  SetIdle(true);
  Message("Failed to start search");
}

// Also called on paths where the bar isn't running, hence the test before ending the animation. It
// leaves the buttons and fields alone; SetIdle handles those.
void CSearchDlg::StopBusy() {
  if (busy_.IsAnimating()) busy_.EndAnimation();
  busy_.Show(false);
  searchingLabel_.Show(false);
}

// The window grows with the first contact found, while the search is still running. The flag has
// to change before FitWindow reads it. Ownership of the record passes to the results dialog.
void CSearchDlg::AddFound(std::unique_ptr<CContactRecord> contact) {
  collapsed_ = false;
  FitWindow();
  results_.ShowResults(true);
  results_.AddResult(std::move(contact));
}

void CSearchDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kSearchReply) return;
  std::unique_ptr<M> reply;
  // The message is moved out of the payload into an object of our own. A notification with no
  // message of this type leaves the reply null, which OnSearchReply accepts, for example for a
  // timeout.
  if (auto* message = Engine::PayloadValue<M>(notification.payload.get())) reply = std::make_unique<M>(std::move(*message));
  OnSearchReply(notification.wParam, std::move(reply));
}

// The upper 16 bits of wParam hold the request id and the lower 16 the status: 0x00050001 is
// request 5 with status 1, a timeout. Status 0 brings a reply, and one search may bring several.
void CSearchDlg::OnSearchReply(uint32_t wParam, std::unique_ptr<M> reply) {
  const auto id = static_cast<uint16_t>(wParam >> 16);
  const uint32_t status = wParam & 0xFFFF;
  if (!HasWindow()) return;
  if (id != requestId_) {
    StopBusy();
    return;
  }
  if (status == 1) {
    // Timed out: the rows received stay until the next fit.
    StopBusy();
    collapsed_ = true;
    host_.StopRequest(requestId_);
    Message(::LoadTranslatedString(657, "Sorry, the search timed out. Please try to refine your search criteria and try again."));
    SetIdle(true);
    return;
  }
  // From here on there is a reply; any status other than 0 and 1 is ignored.
  if (status != 0 || reply == nullptr) return;
  // Only 1 means success. A reply without a result element counts as 0 and so takes the failure
  // path below.
  const uint16_t result = reply->IsPresent(M::ieResultV1) ? reply->m_tResultV1.result : 0;
  if (result != 1) {
    StopBusy();
    collapsed_ = true;
    FitWindow();
    results_.Show(false);
    host_.StopRequest(requestId_);
    Message(::LoadTranslatedString(450, "Sorry, the search failed, please try again."));
    SetIdle(true);
    return;
  }
  // Replies with users return early and leave the request and the busy display running, since more
  // may follow.
  if (reply->IsPresent(M::ieUserInfoV2List)) {
    for (const IEUserInfoV2& user : reply->m_lstUserInfoV2) {
      auto contact = std::make_unique<CContactRecord>();
      FillContactFromMessage(*reply, *contact, &user);
      AddFound(std::move(contact));
    }
    return;
  }
  if (reply->IsPresent(M::ieUserInfoV2)) {
    auto contact = std::make_unique<CContactRecord>();
    FillContactFromMessage(*reply, *contact);
    AddFound(std::move(contact));
    return;
  }
  // The reply without users ends the search.
  StopBusy();
  host_.StopRequest(requestId_);
  // The result was a success, but error code 1 says that the limit was reached. The rows already
  // listed stay, and the user is told that there are more.
  if (reply->m_tResultV1.errorcode == 1) {
    collapsed_ = false;
    FitWindow();
    Message(::LoadTranslatedString(290,
                                   "The maximum number of search results has been reached.\r\nAlthough there are more "
                                   "results, they will not be displayed.\r\n\r\nPlease refine your searchstring."),
            kMbIconWarning);
  } else if (results_.GetResultCount() == 0 && App::IsValidEmailAddress(text_)) {
    // Nothing was found for a text in the form of an email address. Instead of the "not found"
    // advice, the results area closes and the host gets the address.
    collapsed_ = true;
    FitWindow();
    results_.Show(false);
    host_.ShowTellAFriend(text_);
  } else if (results_.GetResultCount() == 0) {
    collapsed_ = false;
    FitWindow();
    // text_ still holds what was searched for, because the field is locked while a search runs.
    results_.ShowMessage(NotFoundText(text_));
  } else {
    collapsed_ = false;
    FitWindow();
    results_.ShowResults(true);
  }
  // Comes after the outcome is shown. It unlocks the fields and selects the text, so the next
  // search can be typed straight over it.
  SetIdle(true);
}

// Contacts found so far stay listed, as nothing here clears the results.
void CSearchDlg::OnStopSearch() {
  if (host_.IsRequestPending(requestId_)) host_.StopRequest(requestId_);
  SetIdle(true);
  StopBusy();
}

// Hides the window and keeps it for the next Show. A pending request is stopped, but searching_
// isn't touched; the Reset in Show puts it back.
bool CSearchDlg::OnClose() {
  results_.ClearResults();
  if (host_.IsRequestPending(requestId_)) host_.StopRequest(requestId_);
  CWindow::Show(false);
  StopBusy();
  if (GetParentId() != kNoWindow) host_.CloseProfileWindow();
  return true;
}

// The place is saved while the window still exists; the base class has its turn last.
void CSearchDlg::OnDestroy() {
  results_.ClearResults();
  SaveWindowPosition(GetId(), kPositionName, false);
  StopBusy();
  CCaptionDialog::OnDestroy();
}

void CSearchDlg::SetIdle(bool idle) {
  // Set before anything else, because UpdateCriteria, called further down, asks IsSearching
  // whether gender and age may be enabled.
  searching_ = !idle;
  ShowItem(kStop, !idle);
  EnableItem(kStop, !idle);
  ShowItem(kSearch, idle);
  EnableItem(kSearch, idle);
  for (int id : {kCountry, kText, kState, kCity}) EnableItem(id, idle);
  // While a search runs gender and age are simply locked. In the idle state they depend on the
  // other criteria, which is left to UpdateCriteria.
  if (!idle) {
    EnableItem(kGender, false);
    EnableItem(kAge, false);
    return;
  }
  UpdateCriteria();
  if (CEditControl edit(GetItem(kText)); edit.IsValid()) edit.SetSel(0, -1);
  if (QWidget* text = ItemWidget(kText)) text->setFocus();
}

// Changes the height only. Collapsed, the window ends where the results begin: with a frame of 30
// and results starting at 220 it is 250 high. Opened, it returns to its initial height if it is
// smaller than the initial size in either direction; a window the user made larger keeps its
// height.
void CSearchDlg::FitWindow() {
  const SRect window = GetWindowRect(), client = GetClientRect();
  const int frame = window.Height() - client.Height();
  int height = window.Height();
  if (collapsed_) {
    const QWidget* results = results_.TopWidget();
    height = (results != nullptr ? results->geometry().top() : 0) + frame;
  } else if (client.Width() < initialClient_.Width() || client.Height() < initialClient_.Height()) {
    height = initialClient_.Height() + frame;
  }
  SetWindowSize(window.Width(), height);
  // The smallest size the user may drag it to.
  if (QWidget* top = TopWidget()) {
    // Qt's minimum size leaves out the window frame, so the frame is taken off again: 250 - 30 =
    // 220 in the collapsed state.
    top->setMinimumSize(initialClient_.Width(), collapsed_ ? height - frame : initialClient_.Height());
  }
}

void CSearchDlg::OnSize(int, int) { resizer_.Layout(); }

bool CSearchDlg::OnPaint(CPainter& dc) {
  resizer_.OnPaint(dc);
  return CCaptionDialog::OnPaint(dc);
}

bool CSearchDlg::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kMove) resizer_.OnSetCursor();
  // The resizer is asked first about a left press; if it takes it, the event ends here. Moves go
  // on to the base class as well.
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kLeft &&
      resizer_.OnLButtonDown(event.point.x, event.point.y)) {
    return true;
  }
  return CCaptionDialog::OnMouse(event);
}

bool CSearchDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kSearch && code == kNotifyClicked) {
    OnSearch();
    return true;
  }
  if (controlId == kStop && code == kNotifyClicked) {
    OnStopSearch();
    return true;
  }
  if ((controlId == kCountry && code == kNotifySelChange) ||
      ((controlId == kText || controlId == kState || controlId == kCity) && code == kNotifyEditChange)) {
    // While the controls are being set up or a search runs, changes are taken as handled but have
    // no effect on the criteria.
    if (created_ && !IsSearching()) UpdateCriteria();
    return true;
  }
  return CCaptionDialog::OnCommand(controlId, code, from);
}

// Country and age have only their first entry replaced, while the gender list is filled anew. All
// three go back to their first entry, so UpdateCriteria runs at the end to see whether any
// criterion is left.
void CSearchDlg::Retranslate() {
  if (!HasWindow()) return;
  SetExplanation();
  CComboBox country(GetItem(kCountry));
  country.SetItemText(0, AllCountries());
  country.SetCurSel(0);
  FillGender();
  CComboBox age(GetItem(kAge));
  age.SetItemText(0, ::LoadTranslatedString(454, "<All ages>"));
  age.SetCurSel(0);
  TranslateWindow(GetId(), true);
  UpdateCriteria();
}

}  // namespace Zorv::Views
