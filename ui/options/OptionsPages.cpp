/*
 * Fills the controls of the options pages from the sheet's shared values_, takes the user's edits
 * back into it and reaches the rest of the program through host_. OnInitDialog calls the base and
 * then sets up titles, lists and pictures; DoDataExchange carries values both ways; OnCommand and
 * OnNotify write a field at once where other controls depend on it. Edits mostly wait in values_
 * until COptionsSettings::Apply stores them, while clearing the chat history and opening the
 * profile editor act immediately. Pages that rewrite an edit box themselves raise updating_
 * meanwhile, so that their own change is not taken for typing.
 */
#include "ui/options/OptionsPages.h"

#include <QWidget>

#include "app/WebPages.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/SetHotkey.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;

namespace {

// The text of a static with the product name where its format asks for it.
std::string WithProduct(const std::string& format) {
  // Plain text replacement, not printf: only the first "%s" is replaced and other percent signs
  // stay as they are. In "Edit my %s profile" at is 8, so the name goes between the first 8
  // characters and the rest from 10 on.
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + Engine::GetProductName() + format.substr(at + 2);
}

// The pages' links to the profile editor: enabled (the template makes them
// disabled), blue, underlined, with the hand cursor, and telling the page
// of a click.
void MakeProfileLink(CStaticAdvanced& link, int controlId, WindowId page) {
  // Without the control there is nothing to style, and the page goes on without its link.
  if (!link.SubclassItem(controlId, page)) return;
  link.Enable(true);
  link.SetUrlLink(true, true).SetLinkCursor(ECursor::kHand);
  link.SetTextColor(Rgb(0, 0, 255)).SetFontUnderline(true);
}

// Takes over a page's picture controls and loads their PNG pictures.
template <size_t N>
void LoadPictures(CGdiImageCtrl (&pictures)[N], const int (&controls)[N], const int (&pictureIds)[N], WindowId page) {
  // The arrays are paired by index, so control i shows picture i. All three share N, so a list
  // that is one entry short fails to compile instead of being read past its end.
  for (size_t i = 0; i < N; ++i) {
    if (pictures[i].SubclassItem(controls[i], page)) pictures[i].LoadImageFromResource(pictureIds[i], "PNG");
  }
}

}  // namespace

// ---- General ----

bool COptionsPageGeneral::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({1087, 1088});
  LoadPictures(pictures_, kPictures, kPictureIds, GetId());
  SetItemText(kEditProfile, WithProduct(::LoadTranslatedString(308, "Edit my %s profile")));
  MakeProfileLink(link_, kEditProfile, GetId());
  return true;
}

void COptionsPageGeneral::DoDataExchange(CDataExchange& dx) {
  // The edit boxes are the only state here; the profile link edits nothing in values_ and is
  // handled in OnCommand.
  DigitBox(dx, 1019, values_.awayMinutes);
  DigitBox(dx, 1020, values_.notAvailableMinutes);
}

bool COptionsPageGeneral::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kEditProfile && code == kNotifyClicked) {
    host_.EditProfile();
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

// ---- Privacy ----

bool COptionsPagePrivacy::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({1162});
  MakeBold(1174);
  MakeBold(1173);
  LoadPictures(pictures_, kPictures, kPictureIds, GetId());
  // With no history files for this user there is nothing to clear, so the button starts disabled,
  // the same state OnCommand leaves it in after a deletion.
  EnableItem(kClearHistory, !ChatHistoryFiles(host_.UserFolder()).empty());
  return true;
}

void COptionsPagePrivacy::DoDataExchange(CDataExchange& dx) {
  // Exchanged through locals so that filling the page never alters values_. On saving, a negative
  // index is stored as 0, while 2 stays 2; Apply later casts these to unsigned, where a -1 would
  // turn into a huge number.
  int calls = values_.allowCalls;
  int chats = values_.allowChats;
  dx.Radio(1097, calls);
  dx.Radio(1100, chats);
  if (dx.IsSaving()) {
    values_.allowCalls = calls < 0 ? 0 : calls;
    values_.allowChats = chats < 0 ? 0 : chats;
  }
  CheckFlag(dx, 1049, values_.keepChatHistory);
}

bool COptionsPagePrivacy::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kClearHistory && code == kNotifyClicked) {
    const std::string question = ::LoadTranslatedString(
        636, "Are you sure you want to delete the chat history of all past conversations?");
    // Anything but OK leaves the files alone; the click still counts as handled.
    if (ShowMessageBox(GetId(), question, Engine::GetProductName(), kMbOkCancel | kMbIconQuestion) != kIdOk) {
      return true;
    }
    // Takes effect at once and stays done after Cancel.
    DeleteChatHistory(host_.UserFolder());
    EnableItem(kClearHistory, false);
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

// ---- Notifications ----

bool COptionsPageNotfications::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({1145});
  for (int id : {1146, 1163, 1159, 1160}) MakeBold(id);
  LoadPictures(pictures_, kPictures, kPictureIds, GetId());
  return true;
}

void COptionsPageNotfications::DoDataExchange(CDataExchange& dx) {
  // Control ids are unique only within one page: 1049 is showOnIncomingCall here, keepChatHistory
  // on the privacy page and autoVolumeControl on the sound page. A line moved to another page
  // needs its id checked against that page.
  CheckFlag(dx, 1153, values_.comesOnline);
  CheckFlag(dx, 1154, values_.callMe);
  CheckFlag(dx, 1157, values_.authorizesMe);
  CheckFlag(dx, 1049, values_.showOnIncomingCall);
  CheckFlag(dx, 1050, values_.showOnOutgoingCall);
  CheckFlag(dx, 1236, values_.showOnError);
  CheckFlag(dx, 1051, values_.hideOnConnection);
  CheckFlag(dx, 1052, values_.onTopWhenConnected);
}

// ---- Sound devices ----

bool COptionsPageSoundDevices::OnInitDialog() {
  // Held until the function returns, so the device names that FillDeviceLists asks of the host are
  // read under it; FillDeviceLists takes no lock of its own.
  Ng::CFrameworkLock lock;
  ZORV_TRACE("COptionsPageSoundDevices::OnInitDialog");
  COptionsPage::OnInitDialog();
  MakeTitles({1207});
  for (int id : {1246, 1245, 1248}) MakeBold(id);
  FillDeviceLists();
  for (int id : {1210, kRing, 1248, 1048}) ShowItem(id, true);
  return true;
}

void COptionsPageSoundDevices::FillDeviceLists() {
  const std::string suffix = NotAvailableSuffix();
  const std::vector<std::string> inputs = host_.InputDeviceNames();
  const std::vector<std::string> outputs = host_.OutputDeviceNames();
  // Ties each combo box to the names it offers and the name stored for it. The entries are
  // references into the locals above and values_, so the table must not outlive this call.
  const struct {
    int id;
    const std::vector<std::string>& present;
    const std::string& stored;
  } lists[] = {
      {kInput, inputs, values_.input},          {kInputSp, inputs, values_.inputSpeakerPhone},
      {kOutput, outputs, values_.output},       {kRing, outputs, values_.ring},
      {kOutputSp, outputs, values_.outputSpeakerPhone},
  };
  for (const auto& list : lists) {
    CComboBox combo(GetItem(list.id));
    // Emptied first, so that a second call replaces the rows instead of doubling them.
    combo.ResetContent();
    // The selection comes from the name in values_, not from what the box showed before. A stored
    // device that is not present keeps a row marked with the suffix, and Apply strips that mark
    // again.
    const SDeviceRows rows = DeviceRows(list.present, list.stored, suffix);
    for (const std::string& row : rows.rows) combo.AddString(row);
    combo.SetCurSel(rows.selected);
  }
}

void COptionsPageSoundDevices::DoDataExchange(CDataExchange& dx) {
  CheckFlag(dx, 1048, values_.pcSpeaker);
  CheckFlag(dx, 1049, values_.autoVolumeControl);
  // Filling the page ends here because the rows exist only after FillDeviceLists has run, which
  // OnInitDialog calls after the base.
  if (!dx.IsSaving()) return;  // FillDeviceLists selects the rows
  const struct {
    int id;
    std::string& name;
  } lists[] = {{kInput, values_.input},
               {kOutput, values_.output},
               {kRing, values_.ring},
               {kInputSp, values_.inputSpeakerPhone},
               {kOutputSp, values_.outputSpeakerPhone}};
  for (const auto& list : lists) {
    CComboBox combo(GetItem(list.id));
    const int row = combo.GetCurSel();
    // No selection leaves the stored name as it was. The row's text is taken with a possible
    // not-available mark, and at most 255 bytes of it: a name of 300 bytes keeps its first 255.
    if (row >= 0) list.name = combo.GetItemText(row).substr(0, 255);
  }
}

// ---- Hot keys ----

namespace {

// Each row holds a string id, kept as text, and the English fallback. Row i names the action of
// values_.hotkeys[i], so the order must match that array. The table is sized by App::kHotkeyCount;
// if that grows, a row must be added here, since an unfilled one holds null pointers that
// OnInitDialog would hand to std::stoi.
const char* const kHotkeyActions[App::kHotkeyCount][2] = {
    {"228", "Clipboard Dial Hotkey"}, {"249", "Dial Hotkey"},   {"250", "Hangup Hotkey"},
    {"251", "Answer Hotkey"},         {"252", "Offhook Hotkey"},
};

std::string StatusText(bool enabled) {
  return enabled ? ::LoadTranslatedString(229, "Enabled") : ::LoadTranslatedString(230, "Disabled");
}

std::string ToggleText(bool enabled) {
  // Names what a click will do, the opposite of the present state: an enabled key offers "Disable
  // Hotkey".
  return enabled ? ::LoadTranslatedString(231, "Disable Hotkey") : ::LoadTranslatedString(362, "Enable Hotkey");
}

}  // namespace

bool COptionsPageHotKeys::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({1139});
  CListCtrl list(GetItem(kList));
  EnableItem(kList, values_.hotkeysEnabled);
  // Columns take 37, 21 and 42 percent of the width less 4, and the first also gets what rounding
  // down loses. A list 254 wide leaves 250: 92, 52 and 105 make 249, so the first column becomes
  // 93.
  const int width = GetWindowRectOf(GetItem(kList)).Width() - 4;
  const double unit = width / 100.0;
  const int action = static_cast<int>(unit * 37), status = static_cast<int>(unit * 21),
            key = static_cast<int>(unit * 42);
  list.InsertColumn(0, ::LoadTranslatedString(225, "Action"), action + std::max(0, width - action - status - key));
  list.InsertColumn(1, ::LoadTranslatedString(226, "Status"), status);
  list.InsertColumn(2, ::LoadTranslatedString(227, "Hotkey"), key);
  // Goes backwards because each row is inserted at the top: entry 0 comes last and ends up first,
  // so row i shows values_.hotkeys[i]. The other methods use the row number as the index and rely
  // on this. The texts go to row 0, the one just inserted.
  for (int i = App::kHotkeyCount - 1; i >= 0; --i) {
    list.InsertItem(0, ::LoadTranslatedString(static_cast<uint32_t>(std::stoi(kHotkeyActions[i][0])),
                                              kHotkeyActions[i][1]));
    const App::SHotkey& entry = values_.hotkeys[i];
    list.SetItemText(0, 1, StatusText(entry.enabled));
    list.SetItemText(0, 2, FormatHotkeyText(entry.modifiers, entry.keyCode));
  }
  // Set before the selection, so that current_ already names a valid row if selecting it sends a
  // notice to OnNotify.
  current_ = 0;
  list.SetSelected(0, true);
  UpdateButtons();
  return true;
}

// Only the global switch is exchanged; the single hot keys are written to values_.hotkeys directly
// by OnCommand.
void COptionsPageHotKeys::DoDataExchange(CDataExchange& dx) { CheckFlag(dx, kGlobal, values_.hotkeysEnabled); }

void COptionsPageHotKeys::UpdateButtons() {
  // Reads values_, not the check box, so a caller reacting to a click has to save the box first,
  // as the kGlobal case does.
  const bool on = values_.hotkeysEnabled;
  EnableItem(kList, on);
  EnableItem(kToggle, on);
  EnableItem(kChange, on);
  if (current_ >= 0) SetItemText(kToggle, ToggleText(values_.hotkeys[current_].enabled));
}

// The key text comes from the caller: switching a key passes back the text already in the list,
// while a changed key passes the text its editor gave.
void COptionsPageHotKeys::ShowRow(int row, const std::string& keyText) {
  CListCtrl list(GetItem(kList));
  list.SetItemText(row, 1, StatusText(values_.hotkeys[row].enabled));
  list.SetItemText(row, 2, keyText);
  if (row == current_) SetItemText(kToggle, ToggleText(values_.hotkeys[row].enabled));
}

bool COptionsPageHotKeys::OnCommand(int controlId, int code, WindowId from) {
  if (code != kNotifyClicked) return COptionsPage::OnCommand(controlId, code, from);
  switch (controlId) {
    case kGlobal:
      // Brings the new state of the check box into values_ before UpdateButtons looks at it; the
      // other way round the buttons would follow the old state.
      UpdateData(true);
      CListCtrl(GetItem(kList)).SetSelected(current_, true);
      UpdateButtons();
      return true;
    case kToggle: {
      if (current_ < 0) return true;
      App::SHotkey& entry = values_.hotkeys[current_];
      entry.enabled = !entry.enabled;
      ShowRow(current_, CListCtrl(GetItem(kList)).GetItemText(current_, 2));
      return true;
    }
    case kChange: {
      if (current_ < 0) return true;
      App::SHotkey& entry = values_.hotkeys[current_];
      // The editor works on copies, so cancelling it leaves the entry untouched.
      uint32_t keyCode = entry.keyCode;
      uint32_t modifiers = entry.modifiers;
      std::string text;
      bool chosen = false;
      // A function set by SetKeyEditor stands in for the modal editor and fills the same three
      // results.
      if (editKey_) {
        chosen = editKey_(keyCode, modifiers, text);
      } else {
        CSetHotkey editor(GetId());
        editor.SetHotkey(keyCode, modifiers);
        if (editor.DoModal() == kIdOk) {
          chosen = true;
          keyCode = editor.KeyCode();
          modifiers = editor.Modifiers();
          text = editor.KeyText();
        }
      }
      if (!chosen) return true;
      entry.keyCode = keyCode;
      entry.modifiers = modifiers;
      // A changed key is meant to be used.
      entry.enabled = true;
      ShowRow(current_, text);
      return true;
    }
    default:
      return COptionsPage::OnCommand(controlId, code, from);
  }
}

bool COptionsPageHotKeys::OnNotify(const SNotify& notify) {
  if (notify.controlId == kList && notify.code == kNotifyItemChanged) {
    const int row = CListCtrl(GetItem(kList)).GetNextSelected();
    // A change that leaves no row selected keeps the old current_, so the buttons go on working on
    // the last row chosen and the index stays within values_.hotkeys.
    if (row >= 0 && row < App::kHotkeyCount) {
      current_ = row;
      UpdateButtons();
    }
    return true;
  }
  return COptionsPage::OnNotify(notify);
}

// ---- Connection ----

bool COptionsPageConnection::OnInitDialog() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("COptionsPageConnection::OnInitDialog");
  // Raised before the base fills the controls, so that a change notice from the port box during
  // setup is ignored by OnCommand instead of being checked as typed input.
  updating_ = true;
  COptionsPage::OnInitDialog();
  MakeTitles({1115, 1124});
  CComboBox speed(GetItem(kSpeed));
  speed.AddString(::LoadTranslatedString(280, "High speed internet"));
  speed.AddString(::LoadTranslatedString(281, "Dialup internet connection"));
  // Row and stored value are the same number; any value other than 1 shows as row 0.
  speed.SetCurSel(values_.speed == 1 ? 1 : 0);
  ShowItem(kUsePort, true);
  ShowItem(kPort, true);
  EnableItem(kPort, values_.usePort);
  // The port as the page opened, kept because CheckOwnPort is given it beside the current one
  // whenever the box changes.
  portAtOpening_ = values_.ownPort;
  const bool manual = host_.ManualVtpGatewayEntryAllowed();
  ShowItem(kGatewayLabel, manual);
  ShowItem(kGateway, manual);
  updating_ = false;
  UpdateConnectionStatus();
  return true;
}

void COptionsPageConnection::DoDataExchange(CDataExchange& dx) {
  DigitBox(dx, kPort, values_.ownPort);
  CheckFlag(dx, kUsePort, values_.usePort);
  // The row is set by OnInitDialog and only read here; no selection keeps the stored speed.
  if (dx.IsSaving()) {
    const int row = CComboBox(GetItem(kSpeed)).GetCurSel();
    if (row >= 0) values_.speed = row;
  }
  dx.Text(kGateway, values_.manualGateway);
}

bool COptionsPageConnection::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kPort && code == kNotifyEditChange) {
    // Set while the page writes the box itself. Without this check the SetItemText below would
    // come back into this branch.
    if (updating_) return true;
    bool refused = false;
    const int32_t port = CheckOwnPort(GetItemText(kPort), values_.ownPort, portAtOpening_, refused);
    // The checked port is stored before the message opens, so values_ never holds the refused one.
    // After a refusal the box is rewritten to show the same number.
    values_.ownPort = port;
    if (refused) {
      // Untranslated, as the texts of this check always were.
      ShowMessageBox(GetId(), "Use port value between 0 and " + std::to_string(kMaxPort), "Invalid port value",
                     kMbOk | kMbIconInformation);
      updating_ = true;
      SetItemText(kPort, std::to_string(port));
      updating_ = false;
    }
    return true;
  }
  if (controlId == kUsePort && code == kNotifyClicked) {
    // Read at once, because the port box has to follow the switch while the page is open.
    values_.usePort = IsButtonChecked(kUsePort);
    EnableItem(kPort, values_.usePort);
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

void COptionsPageConnection::UpdateConnectionStatus() {
  SConnectionDetails details;
  {
    // Held only while the details are copied; the text is built and shown from the copy after the
    // lock is released.
    Ng::CFrameworkLock lock;
    details = host_.ConnectionDetails();
  }
  SetItemText(kStatus, ConnectionStatusText(details, Engine::GetProductName()));
}

void COptionsPageConnection::OnConnectionState(int) { UpdateConnectionStatus(); }

// ---- Advanced ----

bool COptionsPageAdvanced::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({1230});
  for (int id : {1105, 1106, 1107}) MakeBold(id);
  // The format is the control's own text from the template, not a translated string. Once filled
  // in it has no "%s" left, so repeating the step would change nothing.
  SetItemText(1108, WithProduct(GetItemText(1108)));
  SetItemText(1073, WithProduct(::LoadTranslatedString(386, "Associate %s with callto:links")));
  ShowItem(1709, false);
  CComboBox style(GetItem(1111));
  style.AddString(WithProduct(::LoadTranslatedString(394, "%s Default")));
  style.AddString(::LoadTranslatedString(395, "IRC-like style"));
  style.SetCurSel(values_.chatStyle == 1 ? 1 : 0);
  for (int id : {kShowMostUsed, kCount, kCountLabel}) ShowItem(id, true);
  EnableItem(kCount, values_.showMostUsed);
  EnableItem(kCountLabel, values_.showMostUsed);
  return true;
}

void COptionsPageAdvanced::DoDataExchange(CDataExchange& dx) {
  CheckNumber(dx, 1108, values_.startWithWindows);
  CheckNumber(dx, 1109, values_.checkForUpdates);
  CheckNumber(dx, 1112, values_.showChatTime);
  CheckNumber(dx, 1113, values_.chatPopup);
  CheckFlag(dx, 1073, values_.calltoAssociation);
  CheckNumber(dx, 1114, values_.pauseWinamp);
  CheckNumber(dx, 1048, values_.autoPhonebook);
  CheckFlag(dx, kShowMostUsed, values_.showMostUsed);
  // Whether the count is acceptable is decided by COptionsSettings::InvalidPage, which names this
  // page if it is not.
  DigitBox(dx, kCount, values_.mostUsedCount);
}

bool COptionsPageAdvanced::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kShowMostUsed && code == kNotifyClicked) {
    values_.showMostUsed = IsButtonChecked(kShowMostUsed);
    EnableItem(kCount, values_.showMostUsed);
    EnableItem(kCountLabel, values_.showMostUsed);
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

// ---- Call settings ----

bool COptionsPageCallSettings::OnInitDialog() {
  updating_ = true;
  COptionsPage::OnInitDialog();
  MakeTitles({1373, 1384, 1378, 1375});
  CComboBox mode(GetItem(kMode));
  // The rows the page's resource gives its list.
  for (const char* row : {"Never", "Always", "When offline", "When offline, away or not available"}) {
    mode.AddString(row);
  }
  info_.Create(GetId());
  info_.SetSticky(true);
  const std::string product = Engine::GetProductName();
  const std::string rates = App::GetWebsiteUrl(App::kPageRates);
  const std::string forwarding = App::GetWebsiteUrl(App::kPageCallForwarding);
  const std::string directCall = App::GetWebsiteUrl(App::kPageDirectCall2);
  const std::string areaCode = App::GetWebsiteUrl(App::kPageAreaCode);
  // The arguments follow the order of the placeholders, and a translation has to keep that order:
  // product, rates, forwarding for the first text. The addresses are held in named strings so that
  // their c_str() pointers stay valid during the calls.
  linkTexts_ = {
      {kChargingText,
       ::FormatTranslatedString(541,
                                "Each forwarded call to a standard phone number will be charged %s credit at <a "
                                "href=\"%s\">normal rates</a>. Forwarded calls to other usernames are free.\r\n\r\n<a "
                                "href=\"%s\">Click here</a> to learn more about call forwarding.",
                                product.c_str(), rates.c_str(), forwarding.c_str())},
      {kDirectCallText, ::FormatTranslatedString(236, "<a href=\"%s\">Click here</a> to learn more about Phone-to-Phone.",
                                                 directCall.c_str())},
      {kAreaCodeText, ::FormatTranslatedString(820, "<a href=\"%s\">Click here</a> to learn more about area codes.",
                                               areaCode.c_str())},
  };
  // The page draws these texts in their statics' places and takes the
  // clicks there itself.
  for (const auto& [id, text] : linkTexts_) ShowItem(id, false);
  // Has to come after the rows were added, since it selects one of them.
  LoadFromProfile();
  SetCueBanner(GetItem(kNumber), ::LoadTranslatedString(791, "Type phone number or username..."));
  SetCueBanner(GetItem(kOwnNumber), ::LoadTranslatedString(790, "Type callback phone number..."));
  CEditControl(GetItem(kAreaCode)).SetLimitText(kMaxAreaCode);
  CEditControl(GetItem(kNumber)).SetLimitText(kMaxForwardNumber);
  CEditControl(GetItem(kOwnNumber)).SetLimitText(kMaxOwnNumber);
  updating_ = false;
  // Runs last, when the list shows the loaded mode, because it takes the mode back from the
  // selected row.
  UpdateForwardControls();
  return true;
}

const CHtmlDraw* COptionsPageCallSettings::LinkText(int id) const {
  // Layouts are made by the first OnPaint, so a lookup before that finds none.
  const auto found = linkDraws_.find(id);
  return found != linkDraws_.end() ? found->second.get() : nullptr;
}

bool COptionsPageCallSettings::OnPaint(CPainter& dc) {
  for (const auto& [id, text] : linkTexts_) {
    const WindowId item = GetItem(id);
    if (item == kNoWindow) continue;
    // A new entry gets its object straight away, so the map holds no null pointer between calls;
    // OnMouse dereferences every entry and relies on that.
    auto& draw = linkDraws_[id];
    if (!draw) {
      draw = std::make_unique<CHtmlDraw>();
      draw->SetFont(GetFont());
    }
    // The hidden static still gives the place, so moving it in the template moves the drawn text.
    SRect rect = ScreenToClient(GetWindowRectOf(item));
    draw->DrawText(dc, text, rect, 0);
  }
  return false;  // the controls and the background as usual
}

bool COptionsPageCallSettings::OnMouse(const SMouseEvent& event) {
  bool overLink = false;
  // Tests against the layouts made when painting; before the first paint the map is empty and
  // nothing counts as a link.
  for (const auto& [id, draw] : linkDraws_) overLink = overLink || draw->GetLinkAt(event.point, nullptr);
  if (event.kind == EMouseEvent::kMove) SetCursor(overLink ? ECursor::kHand : ECursor::kDefault);
  if (overLink && event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft) {
    for (const auto& [id, draw] : linkDraws_) {
      if (draw->OpenLinkAt(event.point, true)) return true;
    }
  }
  return COptionsPage::OnMouse(event);
}

void COptionsPageCallSettings::LoadFromProfile() {
  COptionsSettings::LoadFromProfile(host_.OwnProfile(), values_);
  // OnInitDialog calls this with updating_ already raised. Restoring the old value instead of
  // clearing it keeps change notices ignored until that setup is finished.
  const bool wasUpdating = updating_;
  updating_ = true;
  // ForwardingRow turns a mode into a row here and a row into a mode in UpdateForwardControls, so
  // it has to be its own inverse, or a mode would change just by being shown.
  CComboBox(GetItem(kMode)).SetCurSel(ForwardingRow(values_.forwardingMode));
  EnableItem(kOwnNumber, true);
  UpdateData(false);
  updating_ = wasUpdating;
}

void COptionsPageCallSettings::DoDataExchange(CDataExchange& dx) {
  dx.Text(kAreaCode, values_.areaCode);
  CheckFlag(dx, kFlag, values_.forwardingFlag);
  dx.Text(kNumber, values_.forwardingNumber);
  dx.Text(kOwnNumber, values_.ownNumber);
  // The forwarding mode is not exchanged here, as UpdateForwardControls stores it. The check state
  // passes through a local so that only saving writes to values_.
  int multi = values_.allowMultiCalls;
  dx.Check(kMultiCalls, multi);
  if (dx.IsSaving()) values_.allowMultiCalls = multi;
}

void COptionsPageCallSettings::UpdateForwardControls() {
  if (!host_.IsLoggedOn()) {
    // Logged off, the forwarding controls are disabled and the values stay; the method returns
    // before reading the list.
    for (int id : {kMode, kFlag, kNumber}) EnableItem(id, false);
    return;
  }
  EnableItem(kOwnNumber, true);
  EnableItem(kMode, true);
  const int row = CComboBox(GetItem(kMode)).GetCurSel();
  if (row >= 0) {
    values_.forwardingMode = ForwardingRow(row);
    // Mode 0 is no forwarding, so its switch and number have nothing to act on.
    EnableItem(kFlag, values_.forwardingMode != 0);
    EnableItem(kNumber, values_.forwardingMode != 0);
  }
}

void COptionsPageCallSettings::OnConnectionState(int state) {
  // The forwarding the service sent at logon.
  if (state == kLoggedOnState) LoadFromProfile();
  // Comes after the load, which sets the list's row; in the other order the controls would be
  // enabled by the mode shown before.
  UpdateForwardControls();
}

bool COptionsPageCallSettings::OnCommand(int controlId, int code, WindowId from) {
  if ((controlId == kMode && code == kNotifySelChange) || (controlId == kFlag && code == kNotifyClicked)) {
    UpdateForwardControls();
    return true;
  }
  if (controlId == kAreaCode && code == kNotifyEditChange) {
    if (updating_) return true;
    // The notice is sticky, so the next edit takes it away; it returns only if that edit is
    // refused as well.
    info_.Show(false);
    std::string code = GetItemText(kAreaCode);
    if (FilterAreaCode(code)) {
      // Writing the filtered text back raises another change notice, which the flag makes this
      // branch ignore; the value is stored once, below.
      updating_ = true;
      SetItemText(kAreaCode, code);
      updating_ = false;
      if (QWidget* edit = ItemWidget(kAreaCode)) edit->setFocus();
      lastNotice_ = ::FormatTranslatedString(
          818, "The character you entered is invalid.\r\nValid characters are %c through %c.", '0', '9');
      // The notice is passed as an argument of "%s", so a percent sign in a translation is shown
      // and not read as a placeholder.
      info_.ShowNearControl(kAreaCode, 100, "%s", lastNotice_.c_str());
    }
    values_.areaCode = code;
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

// ---- Caller ID (no row) ----

bool COptionsPageCallerId::OnInitDialog() {
  // Edits no values, so the page has no DoDataExchange; its link looks and works like the one on
  // the general page.
  COptionsPage::OnInitDialog();
  MakeTitles({kTitle});
  if (picture_.SubclassItem(kPicture, GetId())) picture_.LoadImageFromResource(kPictureId, "PNG");
  MakeProfileLink(link_, kLink, GetId());
  return true;
}

bool COptionsPageCallerId::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kLink && code == kNotifyClicked) {
    host_.EditProfile();
    return true;
  }
  return COptionsPage::OnCommand(controlId, code, from);
}

}  // namespace Zorv::Options
