// CChatHistoryFrame: the chat history viewer, a resizable window with
// Refresh and Delete History along the top and the history page below it
// (CChatHistoryViewer makes the page). The main window makes one, hidden,
// and shows it for a peer ("Message History..." of the contacts' menu);
// closing it only hides it; its place and size are kept as
// "MessageHistory" each time it is hidden and put back each time it shows.
//
// The page is shown as rich text, its table with the style sheet's column
// widths, text size and alignment: no scripts, no context menu, nothing
// loaded beside the page itself (no pictures, no style sheets, no links
// followed).
//
//   CChatHistoryFrame frame(services, main.GetId());
//   frame.Create();                // hidden
//   frame.ShowHistory("bert");
//   frame.OnLanguageChanged();     // headings in the new language
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/DialogResizer.h"
#include "ui/views/model/ChatHistoryViewer.h"

namespace Zorv::Views {

namespace ChatHistory {
inline constexpr int kTemplate = 850;
inline constexpr int kRefresh = 33117;
inline constexpr int kDeleteHistory = 33116;
inline constexpr int kView = 1000;
inline constexpr const char* kPositionName = "MessageHistory";
}  // namespace ChatHistory

class CChatHistoryFrame final : public Ui::CDialogWindow {
 public:
  CChatHistoryFrame(SChatHistoryServices services, Ui::WindowId owner);
  ~CChatHistoryFrame() override;

  // Made hidden; false (traced) when it could not be.
  bool Create();

  void ShowHistory(const std::string& peer);
  void Refresh();
  // Puts the current language on the buttons and headings (the style
  // sheet is written again) and shows the page again when visible.
  void OnLanguageChanged();

  const std::string& Peer() const { return viewer_.Peer(); }
  const SChatHistoryPage& Page() const { return page_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override;
  void OnShowWindow(bool shown) override;
  void OnSize(int cx, int cy) override;

 private:
  void DeleteHistory();
  void ShowPage();
  void SetTitle();

  CChatHistoryViewer viewer_;
  SChatHistoryPage page_;
  Ui::CDialogResizer resizer_;
};

// Registers the window class of the page ("ChatHistoryView"); the frame
// does it when it is made.
void RegisterChatHistoryView();

}  // namespace Zorv::Views
