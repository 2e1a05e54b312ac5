/*
 * Paints the wizard's two text pages and carries the introduction's radio buttons to and from the
 * shared model. Both texts are loaded by number, filled with the product name (and, at the end,
 * the web address) and drawn by CHtmlDraw inside a margin, anew at each paint. Model state reaches
 * the buttons through Refresh, and a click goes back through OnCommand, with a flag that keeps the
 * two directions from feeding each other. The closing page holds no state but its drawn text,
 * whose links it looks up under the mouse.
 */
#include "ui/views/account/GettingStartedPages.h"

#include <initializer_list>

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = GettingStarted;

namespace {

// The text's distance from the page's edges.
constexpr int kTextMargin = 10;

// The texts hold characters beyond ASCII ('\xC2\xA9', the bullets), which the
// C library's formatting refuses outside a UTF-8 locale: their "%s" are
// filled in turn here instead.
std::string FillIn(std::string text, std::initializer_list<std::string> values) {
  // The search resumes behind each inserted value, so a "%s" inside a value is never filled
  // itself: "%s, %s" with {"a%s", "b"} becomes "a%s, b".
  size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%s", at);
    // Surplus values are dropped here. In the opposite case, too few values, the remaining "%s"
    // stay in the text as they are.
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

// Moves each edge inwards by the margin: a client area of 300 x 200 gives left 10, top 10, right
// 290, bottom 190.
SRect TextRect(const CWindow& page) {
  SRect rect = page.GetClientRect();
  rect.left += kTextMargin;
  rect.top += kTextMargin;
  rect.right -= kTextMargin;
  rect.bottom -= kTextMargin;
  return rect;
}

}  // namespace

// ---- the introduction

std::string CGettingStartedIntroductionDlg::Text() {
  const std::string product = Engine::GetProductName();
  return FillIn(::LoadTranslatedString(
      868,
      "Welcome to the 'Getting Started' wizard of <B>%s\xC2\xA9.</B><BR><BR>When you follow the upcoming simple "
      "steps, you can configure and test your settings. After finishing these steps you will be able to use "
      "<B>%s\xC2\xA9.</B> to make calls to anywhere in the world.<BR>You can always skip a step by pressing the "
      "<B>'Skip'</B> button or go back with the <B>'Previous'</B> button. After pressing on the <B>'Next'</B> "
      "button below. You will be guided through the following steps:<BR><BR> \xE2\x80\xA2 Step 1, will help you "
      "connect and logon to our network.<BR><BR> \xE2\x80\xA2 Step 2, will test your internet connection.<BR><BR> "
      "\xE2\x80\xA2 Step 3, will help you setup your audiodevices<BR><BR> \xE2\x80\xA2 Step 4, will let you make a "
      "free testcall to verify your settings."),
      {product, product});
}

bool CGettingStartedIntroductionDlg::OnInitDialog() {
  CChildDialog::OnInitDialog();
  html_.SetFont(GetFont());
  // The window exists by now, so this call brings in whatever the model held before the page was
  // created.
  Refresh();
  TranslateWindow(GetId(), false);
  return true;
}

void CGettingStartedIntroductionDlg::Refresh() {
  // Refresh may be called before the window is created. Nothing is lost then, as OnInitDialog
  // calls it again.
  if (!HasWindow()) return;
  const SGettingStartedState& state = model_.State();
  // While this is set, OnCommand takes a click notification for an echo of CheckButton below and
  // does not report it to the model as a choice.
  updating_ = true;
  for (int id : {Id::kNewUserChoice, Id::kExistingUserChoice, Id::kIAm, Id::kNewUserLabel, Id::kExistingUserLabel,
                 Id::kGroup}) {
    ShowItem(id, state.choiceShown);
  }
  // Choice 0 is the new user and 1 the existing one. Both buttons are set each time, so the one no
  // longer chosen is cleared.
  CheckButton(Id::kNewUserChoice, state.choice == 0);
  CheckButton(Id::kExistingUserChoice, state.choice == 1);
  updating_ = false;
}

bool CGettingStartedIntroductionDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == Id::kNewUserChoice || controlId == Id::kExistingUserChoice) {
    // The choice is the distance from the first button's id, so the two ids must stay consecutive:
    // only then does the second button yield the 1 that Refresh compares with.
    if (!updating_ && code == kNotifyClicked) model_.OnChoice(controlId - Id::kNewUserChoice);
    return true;
  }
  return CChildDialog::OnCommand(controlId, code, from);
}

bool CGettingStartedIntroductionDlg::OnPaint(CPainter& dc) {
  SRect rect = TextRect(*this);
  html_.DrawText(dc, Text(), rect, 0);
  return false;  // the controls and the background as usual
}

// ---- the closing page

std::string CGettingStartedFinished::Text() {
  const std::string product = Engine::GetProductName();
  const std::string site = Engine::GetWwwBaseUrl();
  // The values go in by position: name, name, site, then the name three times. A translation of
  // this text must keep that order, or the address lands outside the link's target.
  return FillIn(::LoadTranslatedString(
      870,
      "We hope the previous steps were successfull!<BR>You should now be able to make calls with %s.<BR><BR>Please "
      "take the time to explore the possibilities of %s.<BR><BR>For instance:<BR> \xE2\x80\xA2 Send SMS to mobile "
      "phones at very low rates <A HREF=%s/smsrates>%s\xC2\xA9 rates</A>. <BR><BR> \xE2\x80\xA2 Make free calls from "
      "computer to computer to other %s users.<BR><BR> \xE2\x80\xA2 Chat with other %s users.<BR><BR> \xE2\x80\xA2 "
      "Import contacts from other programs like Outlook\xC2\xA9, MSN\xC2\xA9 and Skype\xC2\xA9.<BR><BR> \xE2\x80\xA2 "
      "Search for friends in our network.<BR><BR> \xE2\x80\xA2 Add contacts (PSTN or P2P).<BR><BR> \xE2\x80\xA2 All "
      "your friends orderly combined in the contact list.<BR><BR> \xE2\x80\xA2 Verify your own numbers and use them as "
      "Caller ID for your calls and SMS."),
      {product, product, site, product, product, product});
}

bool CGettingStartedFinished::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  html_.SetFont(GetFont());
  return true;
}

bool CGettingStartedFinished::OnPaint(CPainter& dc) {
  SRect rect = TextRect(*this);
  html_.DrawText(dc, Text(), rect, 0);
  return false;
}

bool CGettingStartedFinished::OnMouse(const SMouseEvent& event) {
  // Only whether there is a link matters for the cursor, so its address is not asked for. The
  // default cursor is set again as soon as the mouse leaves the link.
  if (event.kind == EMouseEvent::kMove) {
    SetCursor(html_.GetLinkAt(event.point, nullptr) ? ECursor::kHand : ECursor::kDefault);
  } else if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft) {
    // A link opens on the button's release, not on its press, and the event still goes on to the
    // base class afterwards.
    html_.OpenLinkAt(event.point, true);
  }
  return CChildDialog::OnMouse(event);
}

}  // namespace Zorv::Views
