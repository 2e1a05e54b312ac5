/*
 * Builds the two dashboard pages as child dialogs and fits the frame around the one shown. Two
 * timers started in OnInitDialog drive the model, which answers through the view methods such as
 * SetDial and ShowGraph. Those write to a page whether or not it is visible, so a page switched to
 * already has its figures. The context menu's command toggles the mode in the model, which brings
 * up the other page through ShowMode.
 */
#include "ui/views/calls/Dashboard.h"

#include <QApplication>

#include "audio/VoiceEngine.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/AppServices.h"

namespace Zorv::Views {

using namespace Ui;
using namespace Dashboard;

namespace {

constexpr int kMenuResource = 138;
constexpr int kAudioDelayFace = 1071;
constexpr int kDelayFace = 1072;
constexpr int kRateFace = 1073;
constexpr uint32_t kAudioDelayTitle = 828;
constexpr uint32_t kExpertTitle = 824;
constexpr uint32_t kAudioDelayHint = 878;

// The text corners are fractions of the dial's size, not pixels: 0.386667 to 0.613333 is a strip
// centred on 0.5.
struct SDialLook {
  int face;
  double maximum;
  double textLeft, textTop, textRight, textBottom;
};

constexpr SDialLook kAudioDelayLook{kAudioDelayFace, 300, 0.384341, 0.7544448, 0.62, 0.86};
// The maximum of 0 is not used: Configure takes the range as its own argument, and the expert
// page's table gives one for each dial.
constexpr SDialLook kSmallLook{kDelayFace, 0, 0.386667, 0.76, 0.613333, 0.853333};

// A control missing from the page is only traced. The dial then has no window, and SetDial skips
// it later.
void Configure(CSpeedMeterCtrl& dial, int controlId, WindowId page, const SDialLook& look, double maximum) {
  if (!dial.SubclassItem(controlId, page)) {
    ZORV_TRACE("CDashboard - the dial %d is missing from its page", controlId);
    return;
  }
  dial.SetDialImage(look.face, "PNG");
  dial.SetRange(0, maximum);
  dial.SetAnimation(kStepMs, kQuickMs);
  dial.SetNeedleLength(0.6, 0);
  dial.SetTextAreaRelative(look.textLeft, look.textTop, look.textRight, look.textBottom, false);
}

// Arial of 10 pixels' character height, as the small dials write.
QFont SmallDialFont() {
  SFontAttributes attributes;
  attributes.face = "Arial";
  // The minus sign, as in a Windows LOGFONT, asks for the character height rather than the cell
  // height.
  attributes.height = -10;
  return ToQFont(attributes);
}

}  // namespace

bool CDashboardCompact::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  Configure(dial_, kShortDelayDial, GetId(), kAudioDelayLook, kAudioDelayLook.maximum);
  // ShowMode copies this title to the frame when the page is shown.
  SetText(LoadTranslatedString(kAudioDelayTitle));
  // The hint shows when the mouse rests on the dial for a double click's time.
  if (dial_.GetId() != kNoWindow) {
    hint_.Create(dial_.GetId(), static_cast<uint32_t>(QApplication::doubleClickInterval()),
                 LoadTranslatedString(kAudioDelayHint));
  }
  return true;
}

bool CDashboardExpert::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  struct SExpertDial {
    int control;
    SDialLook look;
    double maximum;
    bool smallText;
  };
  const SExpertDial table[] = {
      {kShortDelayDial, kSmallLook, 30, true},
      {kLongDelayDial, kSmallLook, 50, true},
      {kSpeakerDial, kAudioDelayLook, 300, false},
      {kRateDial, SDialLook{kRateFace, 0, kSmallLook.textLeft, kSmallLook.textTop, kSmallLook.textRight,
                            kSmallLook.textBottom},
       100, true},
      {kLossDial, kSmallLook, 5, true},
  };
  for (const SExpertDial& entry : table) {
    // Dial indexes its array by the distance from kShortDelayDial, so the table may name only the
    // five consecutive control ids; the first gives index 0.
    CSpeedMeterCtrl& dial = Dial(entry.control);
    Configure(dial, entry.control, GetId(), entry.look, entry.maximum);
    if (entry.smallText) dial.SetFont(SmallDialFont());
  }
  if (graph_.SubclassItem(kGraph, GetId())) {
    // Only a starting range: ShowGraph replaces it with the number of samples. The Y range set
    // here stays.
    graph_.SetXRange(0, 1000);
    graph_.SetYRange(-10000, 10000);
    graph_.SetYStep(1000);
    graph_.SetXStep(100);
    graph_.SetPointRadius(0);
    graph_.SetConnectPoints(true);
  }
  int high = 0, low = 0;
  Audio::CVoiceEngine::GetVersion(high, low);
  SetText(FormatTranslatedString(kExpertTitle, high, low));
  return true;
}

// The model takes a reference to *source_, so source_ must stay declared before model_. The pages
// start without a parent and get the real one in OnInitDialog, when this window exists.
CDashboard::CDashboard(std::unique_ptr<IDashboardSource> source, WindowId parent)
    : CDialogWindow(kTemplate, parent),
      source_(std::move(source)),
      model_(*this, *source_),
      standard_(kNoWindow),
      expert_(kNoWindow) {}

CDashboard::~CDashboard() = default;

bool CDashboard::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  if (!standard_.Create(kStandardTemplate, GetId()) || !expert_.Create(kExpertTemplate, GetId())) return false;
  standard_.Show(false);
  expert_.Show(false);
  // The page is chosen before the place is restored, so the window has its size by then. The
  // timers start last, so the first tick finds both pages built.
  ShowMode(model_.IsStandardMode());
  RestoreWindowPosition(GetId(), kPositionName, false);
  SetTimer(kDialTimer, kDialTimerMs);
  SetTimer(kGraphTimer, kGraphTimerMs);
  return true;
}

void CDashboard::ShowMode(bool standard) {
  // The two page classes are unrelated types, so one side is cast to the common base to give the
  // conditional a single type.
  CDialogWindow& shown = standard ? static_cast<CDialogWindow&>(standard_) : expert_;
  CDialogWindow& hidden = standard ? static_cast<CDialogWindow&>(expert_) : standard_;
  hidden.Show(false);
  const SRect page = shown.GetClientRect();
  shown.MoveWindow(page);
  // The client area takes the page's size; the frame keeps its own.
  const SRect window = GetWindowRect();
  const SRect client = GetClientRect();
  // Adds the frame's share, window minus client, to the page's size. With a page 400 wide, a
  // window of 316 and a client area of 300, the new width is 400 + 316 - 300 = 416.
  SetWindowSize(page.Width() + window.Width() - client.Width(), page.Height() + window.Height() - client.Height());
  shown.Show(true);
  SetText(shown.GetText());
}

// Returns null when the resource or its submenu is missing. The submenu belongs to top, which is
// gone on return, so the entry is copied into a new menu, after translation so that the copy has
// the translated text.
std::unique_ptr<CMenu> CDashboard::BuildContextMenu() {
  std::unique_ptr<CMenu> top = CMenu::Load(kMenuResource);
  CMenu* menu = top ? top->GetSubMenu(kMenuPosition) : nullptr;
  if (menu == nullptr) return nullptr;
  TranslateMenu(*menu, GetId(), false);
  auto result = std::make_unique<CMenu>();
  const int offered = model_.IsStandardMode() ? kToExpert : kToStandard;
  for (int position = 0; position < menu->GetItemCount(); ++position) {
    if (menu->GetItemId(position) == offered) result->AppendItem(offered, menu->GetItemText(position));
  }
  return result;
}

bool CDashboard::OnContextMenu(SPoint screenPoint) {
  std::unique_ptr<CMenu> menu = BuildContextMenu();
  if (!menu) return true;
  const int command = menu->TrackPopup(screenPoint, kNoWindow);
  // A result of 0 means the menu was dismissed; a choice takes the same path as a command sent to
  // the window.
  if (command != 0) OnCommand(command, 0, kNoWindow);
  return true;
}

bool CDashboard::OnCommand(int controlId, int code, WindowId from) {
  // Both ids toggle, whichever arrives, so the switch relies on the menu offering only the mode
  // not shown.
  if (controlId == kToExpert || controlId == kToStandard) {
    ZORV_TRACE("CDashboard::OnCommand - switch the mode");
    model_.ToggleMode();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CDashboard::OnClose() {
  // Must come before DestroyWindow, while the window still has a place to read.
  SaveWindowPosition(GetId(), kPositionName, false);
  EndDialog(kIdOk);
  DestroyWindow();
  return true;
}

CSpeedMeterCtrl& CDashboard::DialOf(EDial dial) {
  switch (dial) {
    case EDial::kStandard: return standard_.Dial();
    case EDial::kShortDelay: return expert_.Dial(kShortDelayDial);
    case EDial::kLongDelay: return expert_.Dial(kLongDelayDial);
    case EDial::kSpeaker: return expert_.Dial(kSpeakerDial);
    case EDial::kRate: return expert_.Dial(kRateDial);
    case EDial::kLoss: return expert_.Dial(kLossDial);
  }
  // Reached only by a value outside the enumeration.
  return standard_.Dial();
}

void CDashboard::SetDial(EDial dial, double value, const std::string& text) {
  CSpeedMeterCtrl& meter = DialOf(dial);
  // A dial whose control was missing from its page has no window to update.
  if (meter.GetId() == kNoWindow) return;
  meter.SetValue(value);
  meter.SetText(text);
}

void CDashboard::SetDialAnimation(EDial dial, int intervalMs, int durationMs) {
  DialOf(dial).SetAnimation(intervalMs, durationMs);
}

void CDashboard::SetFigures(const std::string& lost, const std::string& silence, const std::string& frequency) {
  expert_.SetItemText(kLostPackets, lost);
  expert_.SetItemText(kSilencePeriods, silence);
  expert_.SetItemText(kDeviceFrequency, frequency);
}

void CDashboard::ClearGraph() {
  CGraphCtrl& graph = expert_.Graph();
  if (graph.GetId() == kNoWindow) return;
  graph.ClearPoints();
  graph.Invalidate();
}

void CDashboard::ShowGraph(const std::vector<double>& values) {
  CGraphCtrl& graph = expert_.Graph();
  if (graph.GetId() == kNoWindow) return;
  graph.ClearPoints();
  // Points sit at 0 to size - 1: 41 values give a range of 0 to 41 with the last point at 40. The
  // repaint is asked for once, after the last point.
  graph.SetXRange(0, static_cast<double>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) graph.AddPoint(static_cast<double>(i), values[i], false);
  graph.Invalidate();
}

}  // namespace Zorv::Views
