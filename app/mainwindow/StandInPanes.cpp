#include "app/mainwindow/StandInPanes.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <ctime>

#include "engine/HistoryCall.h"
#include "engine/LabelInfo.h"
#include "engine/TranslatedStrings.h"
#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::App {

using namespace Ui;

// ---------------------------------------------------------------------------
// The panes' lists

class CPaneList final : public CWindow, public ISkinControl {
 public:
  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override { back_ = color; Apply(); }
  void SetRowColors(ColorRef, ColorRef back) override { SetBkColor(back); }
  void SetAlternatingRowColors(ColorRef, ColorRef back1, ColorRef, ColorRef back2) override {
    back_ = back1;
    alternate_ = back2;
    Apply();
  }
  void SetSelectionColors(ColorRef text, ColorRef back) override {
    selectionText_ = text;
    selection_ = back;
    Apply();
  }
  void SetItemHeight(int height) override {
    if (auto* tree = qobject_cast<QTreeWidget*>(Widget()); tree != nullptr && height > 0) {
      tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(height / 2));
    }
  }
  int GetColumnCount() const override { return CListCtrl(GetId()).GetColumnCount(); }

 private:
  static QColor Color(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
  void Apply() {
    QWidget* widget = Widget();
    if (widget == nullptr) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Color(back_));
    palette.setColor(QPalette::AlternateBase, Color(alternate_.value_or(back_)));
    if (selection_) palette.setColor(QPalette::Highlight, Color(*selection_));
    if (selectionText_) palette.setColor(QPalette::HighlightedText, Color(*selectionText_));
    widget->setPalette(palette);
    if (auto* tree = qobject_cast<QTreeWidget*>(widget); tree != nullptr) tree->setAlternatingRowColors(alternate_.has_value());
  }
  ColorRef back_ = Rgb(255, 255, 255);
  std::optional<ColorRef> alternate_, selection_, selectionText_;
};

// ---------------------------------------------------------------------------
// The pane base

namespace {

SDialogTemplate MakeTemplate(int id, const std::vector<SPaneControl>& controls) {
  SDialogTemplate tpl;
  tpl.id = id;
  tpl.units = SRect{0, 0, 280, 180};
  tpl.style = kDialogChild;
  tpl.fontFace = kDialogFontFace;
  tpl.fontPoints = kDialogFontPoints;
  int y = 2;
  for (const SPaneControl& c : controls) {
    if (c.className == nullptr) continue;
    tpl.controls.push_back(SControlTemplate{c.controlId, c.className, c.text, SRect::FromSize(2, y % 170, 60, 12), c.style});
    y += 14;
  }
  return tpl;
}

std::string Tr(const char* english) {
  std::string text = english;
  TranslateString(text);
  return text;
}

std::string StatusText(int32_t status) {
  switch (status) {
    case CContactRecord::kStatusOnline: return Tr("Online");
    case CContactRecord::kStatusAway: return Tr("Away");
    case CContactRecord::kStatusNotAvailable: return Tr("Not available");
    case CContactRecord::kStatusBusy: return Tr("Busy");
    case CContactRecord::kStatusWaitingForApproval: return Tr("Waiting for approval");
    case CContactRecord::kStatusShouldBeApproved: return Tr("Asks for approval");
    case CContactRecord::kStatusOffline:
    case CContactRecord::kStatusAppearOffline: return Tr("Offline");
    default: return "";
  }
}

}  // namespace

CStandInPane::CStandInPane(int templateId, std::string skinName, std::vector<SPaneControl> controls, int listType,
                           const char* listId, std::vector<std::pair<std::string, int>> columns)
    : CSkinDialog(templateId, false),
      skinName_(std::move(skinName)),
      controls_(std::move(controls)),
      listType_(listType),
      listId_(listId),
      columns_(std::move(columns)),
      template_(MakeTemplate(templateId, controls_)) {
  UseTemplate(&template_);
  SetSkinName(skinName_);
}

CStandInPane::~CStandInPane() = default;

WindowId CStandInPane::ListId() const { return list_ ? list_->GetId() : kNoWindow; }

bool CStandInPane::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  for (const SPaneControl& c : controls_) BindSkinControl(c.type, c.skinId, c.controlId);
  if (listType_ != 0) {
    list_ = std::make_unique<CPaneList>();
    list_->CreateControl("SysListView32", "", kListViewReport | kListViewSingleSelect | kListViewNoColumnHeader,
                         GetClientRect(), GetId(), kIdStatic);
    CListCtrl list(list_->GetId());
    for (size_t i = 0; i < columns_.size(); ++i) list.InsertColumn(static_cast<int>(i), columns_[i].first, columns_[i].second);
    if (auto* tree = qobject_cast<QTreeWidget*>(list_->Widget()); tree != nullptr) {
      tree->setRootIsDecorated(false);
      tree->header()->setStretchLastSection(true);
      tree->setFrameShape(QFrame::NoFrame);
    }
    AddSkinControl(listType_, listId_, list_.get());
  }
  return true;
}

bool CStandInPane::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && from != kNoWindow) {
    OnButton(controlId);
    return true;
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

// ---------------------------------------------------------------------------
// Start

CStartPane::CStartPane(SPaneServices& services) : CStandInPane(723, "Start", {}), services_(services) {}

void CStartPane::SetContactCount(size_t total, size_t online) {
  countText_ = FormatTranslatedString(619, "You have a total of %d contacts (%d online)", static_cast<int>(total),
                                      static_cast<int>(online));
  Invalidate();
}

void CStartPane::ShowAccountNotice(const std::string& text, uint32_t) {
  notice_ = text;
  Invalidate();
}

void CStartPane::DrawClient(CPainter& dc) {
  CStandInPane::DrawClient(dc);
  const SRect client = GetClientRect();
  dc.SetBkMode(EBkMode::kTransparent);
  QFont title = StockFont(EStockFont::kDefaultGui);
  title.setPixelSize(20);
  title.setBold(true);
  dc.SelectFont(title);
  dc.SetTextColor(Rgb(92, 59, 121));
  SRect r{client.left + 24, client.top + 28, client.right - 24, client.top + 60};
  dc.DrawText(FormatTranslatedText("Welcome to %s", Engine::GetProductName().c_str()), r,
              kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
  QFont body = StockFont(EStockFont::kDefaultGui);
  body.setPixelSize(13);
  dc.SelectFont(body);
  dc.SetTextColor(Rgb(62, 60, 70));
  const std::string name = services_.ownName ? services_.ownName() : std::string();
  int y = client.top + 72;
  for (const std::string& line : {name.empty() ? std::string() : FormatTranslatedText("Signed in as %s", name.c_str()),
                                  countText_, notice_}) {
    if (line.empty()) continue;
    SRect row{client.left + 24, y, client.right - 24, y + 40};
    y += dc.DrawText(line, row, kDtWordBreak | kDtNoPrefix) + 10;
  }
}

// ---------------------------------------------------------------------------
// Contacts

CContactsPane::CContactsPane(SPaneServices& services)
    : CStandInPane(164, "contacts", {}, kSkinTypeContactList, "contactlist", {{"Name", 230}, {"Status", 100}}),
      services_(services) {}

int CContactsPane::RowOf(const std::string& key) const {
  CListCtrl list(ListId());
  const uintptr_t wanted = std::hash<std::string>()(key);
  for (int row = 0; row < list.GetItemCount(); ++row) {
    if (list.GetItemData(row) == wanted) return row;
  }
  return -1;
}

void CContactsPane::ShowRow(int row, const CContactRecord& contact) {
  CListCtrl list(ListId());
  const std::string name = !contact.displayName.empty() ? contact.displayName : contact.userName;
  list.SetItemText(row, 0, name);
  list.SetItemText(row, 1, StatusText(contact.presenceStatus));
}

bool CContactsPane::UpdateContact(const std::string& previousName, const std::string& userName, uint32_t kind) {
  CContactRecord contact;
  if (!services_.findContact || !services_.findContact(userName, kind, contact)) return false;
  if (!previousName.empty() && previousName != userName) RemoveContact(previousName, kind);
  const std::string key = Key(userName, kind);
  CListCtrl list(ListId());
  int row = rows_.count(key) ? RowOf(key) : -1;
  const bool added = row < 0;
  if (added) {
    row = list.InsertItem(list.GetItemCount(), userName);
    list.SetItemData(row, std::hash<std::string>()(key));
    rows_[key] = {userName, kind};
  }
  ShowRow(row, contact);
  return added;
}

void CContactsPane::UpdateContactStatus(const std::string& userName, uint32_t kind) {
  UpdateContact("", userName, kind);
}

void CContactsPane::RemoveContact(const std::string& userName, uint32_t kind) {
  const std::string key = Key(userName, kind);
  if (rows_.erase(key) == 0) return;
  // Rows go by rebuilding what stays, which keeps their order.
  CListCtrl list(ListId());
  const int row = RowOf(key);
  if (row < 0) return;
  std::vector<std::vector<std::string>> texts;
  std::vector<uintptr_t> data;
  for (int r = 0; r < list.GetItemCount(); ++r) {
    if (r == row) continue;
    texts.push_back({list.GetItemText(r, 0), list.GetItemText(r, 1)});
    data.push_back(list.GetItemData(r));
  }
  list.DeleteAllItems();
  for (size_t i = 0; i < texts.size(); ++i) {
    const int r = list.InsertItem(static_cast<int>(i), texts[i][0]);
    list.SetItemText(r, 1, texts[i][1]);
    list.SetItemData(r, data[i]);
  }
}

void CContactsPane::SetLoggedOn(bool loggedOn) {
  if (loggedOn) return;
  rows_.clear();
  CListCtrl(ListId()).DeleteAllItems();
}

bool CContactsPane::CallContact(const CContactRecord& contact, bool) {
  if (!services_.dial) return false;
  services_.dial(contact.userName);
  return true;
}

bool CContactsPane::GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) {
  CListCtrl list(ListId());
  const int row = list.GetNextSelected();
  if (row < 0) return false;
  const uintptr_t data = list.GetItemData(row);
  for (const auto& [key, entry] : rows_) {
    if (std::hash<std::string>()(key) != data) continue;
    name = entry.first;
    kind = entry.second;
    callable = true;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Dial pad

namespace {

std::vector<SPaneControl> DialpadControls() {
  static const char* const kIds[] = {"numpad.1", "numpad.2", "numpad.3", "numpad.4",        "numpad.5", "numpad.6",
                                     "numpad.7", "numpad.8", "numpad.9", "numpad.asterisk", "numpad.0", "numpad.hash"};
  static const char* const kKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
  std::vector<SPaneControl> controls;
  for (int i = 0; i < 12; ++i) controls.push_back({kSkinTypeButton, kIds[i], 1200 + i, "Button", kKeys[i], 0});
  return controls;
}

}  // namespace

CDialpadPane::CDialpadPane(SPaneServices& services) : CStandInPane(163, "numpad", DialpadControls()), services_(services) {}

void CDialpadPane::OnButton(int controlId) {
  static constexpr char kKeys[] = "123456789*0#";
  if (controlId >= 1200 && controlId < 1212 && services_.dialKey) services_.dialKey(kKeys[controlId - 1200]);
}

// ---------------------------------------------------------------------------
// Direct call and SMS

CDirectCallPane::CDirectCallPane()
    : CStandInPane(853, "DirectCall",
                   {{kSkinTypeStatic, "directcall.st_anr", 1301, "Static", "Your number (caller id):", 0},
                    {kSkinTypeStatic, "directcall.st_bnr", 1302, "Static", "Number to call:", 0},
                    {kSkinTypeComboBoxV2, "directcall.cb_callerid", 1303, "ComboBox", "", kComboDropDownList},
                    {kSkinTypeTextBox, "directcall.tb_bnr", 1304, "Edit", "", uint32_t{kEditAutoHScroll} | kStyleBorder},
                    {kSkinTypeButton, "directcall.phonebook", 1305, "Button", "Contacts", 0},
                    {kSkinTypeButton, "directcall.call", 1306, "Button", "Call", 0}}) {}

void CDirectCallPane::SetNumbers(const std::string& to, const std::string&) { SetItemText(1304, to); }

CSmsPane::CSmsPane()
    : CStandInPane(854, "Sms",
                   {{kSkinTypeStatic, "sms.st_callerid", 1401, "Static", "Sender:", 0},
                    {kSkinTypeComboBoxV2, "sms.cb_callerid", 1402, "ComboBox", "", kComboDropDownList},
                    {kSkinTypeStatic, "sms.st_recipient", 1404, "Static", "To:", 0},
                    {kSkinTypeTextBox, "sms.tb_recipient", 1405, "Edit", "", uint32_t{kEditMultiLine} | kStyleBorder},
                    {kSkinTypeStatic, "sms.st_text", 1407, "Static", "Message:", 0},
                    {kSkinTypeTextBox, "sms.tb_text", 1409, "Edit", "", uint32_t{kEditMultiLine} | kStyleBorder},
                    {kSkinTypeButton, "sms.send", 1417, "Button", "Send", 0}}) {}

// ---------------------------------------------------------------------------
// History

CHistoryPane::CHistoryPane()
    : CStandInPane(165, "CallList", {}, kSkinTypeCallList, "calllist1", {{"Who", 170}, {"When", 110}, {"Time", 60}}) {}

CHistoryPane::~CHistoryPane() = default;

size_t CHistoryPane::RowCount() const { return static_cast<size_t>(CListCtrl(ListId()).GetItemCount()); }

void CHistoryPane::AddRow(const std::string& who, int64_t start, int32_t seconds, bool outgoing) {
  CListCtrl list(ListId());
  char when[32] = "";
  const time_t t = static_cast<time_t>(start);
  struct tm local {};
  if (start > 0 && localtime_r(&t, &local) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  const int row = list.InsertItem(0, (outgoing ? "\xE2\x86\x97 " : "\xE2\x86\x99 ") + who);
  list.SetItemText(row, 1, when);
  list.SetItemText(row, 2, Platform::Format("%d:%02d", seconds / 60, seconds % 60));
}

void CHistoryPane::AddCall(std::unique_ptr<CHistoryCall> call) {
  if (!call) return;
  AddRow(call->name.empty() ? call->number : call->name, call->callStartTime, call->duration,
         CHistoryCall::IsOutgoingCallType(call->callType));
}

void CHistoryPane::AddClick2Call(std::unique_ptr<CHistoryClick2Call> click2Call) {
  if (click2Call) AddRow(click2Call->aNumber + " - " + click2Call->bNumber, click2Call->callStartTime, click2Call->duration, true);
}

void CHistoryPane::AddQueuedMessage(std::unique_ptr<CQueuedMessageItem>) {}

void CHistoryPane::Clear(bool) { CListCtrl(ListId()).DeleteAllItems(); }

void CHistoryPane::Reload() {
  Clear(false);
  if (reload_) reload_(*this);
}

// ---------------------------------------------------------------------------
// Active calls

CActiveCallsPane::CActiveCallsPane(SPaneServices& services)
    : CStandInPane(724, "ActiveCalls",
                   {{kSkinTypeProgress, "MicLevel", 1501, "msctls_progress32", "", 0},
                    {kSkinTypeProgress, "SpeakerLevel", 1502, "msctls_progress32", "", 0}},
                   kSkinTypeActiveCallList, "activecalllist", {{"Call", 220}, {"State", 100}}),
      services_(services) {}

void CActiveCallsPane::Refill() {
  CListCtrl list(ListId());
  list.DeleteAllItems();
  for (size_t i = 0; i < calls_.size(); ++i) {
    const int row = list.InsertItem(static_cast<int>(i), services_.callText ? services_.callText(calls_[i]) : "");
    list.SetItemData(row, static_cast<uintptr_t>(calls_[i]));
  }
}

void CActiveCallsPane::AddCall(int id) {
  if (!HasCall(id)) calls_.push_back(id);
  Refill();
}

void CActiveCallsPane::RemoveCall(int id) {
  calls_.erase(std::remove(calls_.begin(), calls_.end(), id), calls_.end());
  Refill();
}

bool CActiveCallsPane::HasCall(int id) { return std::find(calls_.begin(), calls_.end(), id) != calls_.end(); }

void CActiveCallsPane::UpdateCall(int id) {
  if (HasCall(id)) Refill();
}

int CActiveCallsPane::GetCallIdAt(int index) {
  return index >= 0 && index < static_cast<int>(calls_.size()) ? calls_[index] : -1;
}

bool CActiveCallsPane::IsSelected(int index) { return CListCtrl(ListId()).GetNextSelected() == index; }

// ---------------------------------------------------------------------------
// The seven

CStandInPanes::CStandInPanes(SPaneServices services)
    : services_(std::move(services)),
      start_(std::make_unique<CStartPane>(services_)),
      contacts_(std::make_unique<CContactsPane>(services_)),
      dialpad_(std::make_unique<CDialpadPane>(services_)),
      directCall_(std::make_unique<CDirectCallPane>()),
      sms_(std::make_unique<CSmsPane>()),
      history_(std::make_unique<CHistoryPane>()),
      activeCalls_(std::make_unique<CActiveCallsPane>(services_)) {}

CStandInPanes::~CStandInPanes() = default;

bool CStandInPanes::Create(WindowId parent) {
  // The order the main window makes them in.
  for (CStandInPane* pane : std::initializer_list<CStandInPane*>{start_.get(), dialpad_.get(), directCall_.get(),
                                                                 sms_.get(), history_.get(), contacts_.get(),
                                                                 activeCalls_.get()}) {
    if (!pane->Create(pane->GetTemplateId(), parent)) return false;
  }
  return true;
}

CStandInPane* CStandInPanes::Pane(int tab) {
  switch (tab) {
    case Tab::kStart: return start_.get();
    case Tab::kContacts: return contacts_.get();
    case Tab::kDialpad: return dialpad_.get();
    case Tab::kDirectCall: return directCall_.get();
    case Tab::kSms: return sms_.get();
    case Tab::kHistory: return history_.get();
    case Tab::kActive: return activeCalls_.get();
    default: return nullptr;
  }
}

}  // namespace Zorv::App
