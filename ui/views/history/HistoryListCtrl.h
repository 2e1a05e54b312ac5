// CHistoryListCtrl: the call-history list's window (class
// "HistoryListCtrl", the history pane's control 1479). It paints the rows
// of its CHistoryListModel — 64 pixels each: the icon, the title and the
// time line in the desktop's icon-title font (the title heavy and two
// pixels taller), the two HTML lines with their links — and hands mouse,
// wheel, keys, timers and size to the model, which tells it back what to
// repaint, select or open (IHistoryListView). The account-page logon of
// rows with the action flag goes to the engine through this window
// (IHistoryListActionHost); its answer arrives on the notification bus.
//
//   CHistoryListCtrl list(events, kernel, credentials);
//   list.SubclassItem(1479, pane.GetId());
//   auto* row = list.Model().AddItem(historyId);
//
// The active skin's "bkcolor" of the list "CallList1" (View "CallList")
// fills it, and that element's "image" children are drawn over the colour,
// behind the rows, placed and anchored as the skin says.
//
// GUI thread only.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <QFont>

#include "engine/bus/NotificationBus.h"
#include "engine/history/HistoryListModel.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/platform/ListScrollBar.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Ui {
class CSkinManager;
}

namespace Zorv::Views {

class CLoginCredentials;

// What the list tells its pane.
class IHistoryListEvents {
 public:
  virtual void HistoryList_Selected(uint32_t data) = 0;
  // `data` nullptr: a double click on empty space.
  virtual void HistoryList_DoubleClicked(const uint32_t* data) = 0;

 protected:
  ~IHistoryListEvents() = default;
};

class CHistoryListCtrl : public Ui::CMyZorvWnd<Ui::CWindow>,
                         public Ui::ISkinControl,
                         public IHistoryListView,
                         public IHistoryListActionHost,
                         public Engine::INotificationReceiver {
 public:
  static constexpr const char* kClassName = "HistoryListCtrl";
  static constexpr int kImageSlots = 27;
  static constexpr int kLoadedSlots = 25;
  // The reply message of the account-page logon (WM_APP).
  static constexpr uint32_t kReplyMessage = 0x8000;

  CHistoryListCtrl(IHistoryListEvents& events, Engine::CKernel& kernel, CLoginCredentials& credentials);
  ~CHistoryListCtrl() override;
  static void RegisterClass();

  CHistoryListModel& Model() { return model_; }
  void SetBusId(Engine::WindowId id) { busId_ = id; }
  // The background colour and the images of the list "CallList1" of the
  // active skin (of `skin`); a skin without them leaves the system's
  // window colour and no images.
  void ApplySkin();
  void ApplySkin(Ui::CSkinManager& skin);
  const Ui::CSkinImageList& SkinImages() const { return skinImages_; }
  // Line 1 (the title) and line 2 (the time), once the window exists.
  const QFont& TitleFont() const { return line1Font_; }
  const QFont& TimeFont() const { return line2Font_; }
  // Forgets the layouts of the rows' HTML lines (after rows went).
  void ForgetRowLayouts() { html_.clear(); }
  // The account page opened last (tests).
  const std::string& LastOpenedPage() const { return lastOpened_; }
  bool ScrollEnabled() const { return scrollBar_.Enabled(); }

  // ISkinControl
  Ui::CWindow& SkinWindow() override { return *this; }
  void ResetColors() override;
  void SetBkColor(Ui::ColorRef color) override;

  // IHistoryListView
  void HistoryList_ItemSelected(uint32_t data) override { events_.HistoryList_Selected(data); }
  void HistoryList_DoubleClick(const uint32_t* data) override { events_.HistoryList_DoubleClicked(data); }
  bool HistoryList_LinkAt(size_t index, int x, int y, bool open) override;
  void HistoryList_PostScroll(EScroll request) override;
  void HistoryList_SetScrollBar(int maximum, int page, bool enabled) override;
  void HistoryList_Repaint() override;

  // IHistoryListActionHost
  std::string GetUsername() override;
  bool CreateGuidString(std::string& guid) override;
  bool StartRequest(CVoipSignalingMessageV2& message, uint32_t timeoutMs, int32_t replies,
                    uint16_t& queryId) override;
  void StopRequest(uint16_t queryId) override;
  std::string GetAutoLogonUrl() override;
  bool IsConnectedViaVtp() override;
  void OpenUrl(const std::string& url) override;
  void OpenWithShell(const std::string& url) override;
  void StartTimer(uint32_t timerId, uint32_t ms) override { SetTimer(timerId, ms); }
  void StopTimer(uint32_t timerId) override { KillTimer(timerId); }

  // Engine::INotificationReceiver: the account-page logon's answer.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  void DrawClient(Ui::CPainter& dc) override;

 protected:
  void PreSubclassWindow() override;
  void OnSize(int cx, int cy) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnTimer(uint32_t id) override;
  bool OnNotify(const Ui::SNotify& notify) override;

 private:
  struct SRowHtml {
    Ui::CHtmlDraw line3, line4;
  };
  void DrawRow(Ui::CPainter& dc, size_t index);
  void MakeFonts();
  void SizeModel();
  void PlaceScrollBar();
  SRowHtml& HtmlOf(uint32_t data);

  IHistoryListEvents& events_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  CHistoryListModel model_;
  std::array<Ui::CGdiImage, kImageSlots> images_;
  std::map<uint32_t, std::unique_ptr<SRowHtml>> html_;  // by row data
  Ui::CSkinImageList skinImages_;
  QFont line1Font_, line2Font_;
  bool fontsMade_ = false;
  Ui::ColorRef background_;
  Ui::CListScrollBar scrollBar_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  std::string lastOpened_;
};

}  // namespace Zorv::Views
