// CActiveCallListCtrl: the active-call list's window (class
// "ActiveCallListCtrl", the active-calls pane's control 1477). It paints
// the rows of its CActiveCallListModel — 88 pixels each: the picture (the
// other side's own, else the default picture 1111; greyed with the held
// mark 895 while the call is held), the bold title, lines 2 to 5, the HTML
// line with its link, and the two fields on the right — over the skin's
// background colour and images ("activecalllist"), and
// hands mouse, wheel, keys, timers and size to the model, which tells
// it back what to repaint, select or open (IActiveCallListView). The
// account-page logon's answer reaches it on the notification bus.
//
//   CActiveCallListCtrl list(parentEvents);
//   CActiveCallsModel pane(window, list, host, kernel, credentials);
//   list.SetModel(&pane.List());
//   list.SubclassItem(1477, dialog.GetId());
//   list.LoadSkin(GetSkinManager());        // and again when the skin changes
//
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QFont>

#include "engine/bus/NotificationBus.h"
#include "ui/platform/ListScrollBar.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/views/model/ActiveCallListModel.h"

namespace Zorv::Views {

// What the list tells its pane.
class IActiveCallListEvents {
 public:
  virtual void ActiveCallList_Selected(int callId) = 0;
  virtual void ActiveCallList_DoubleClicked(int callId) = 0;

 protected:
  ~IActiveCallListEvents() = default;
};

class CActiveCallListCtrl : public Ui::CMyZorvWnd<Ui::CWindow>,
                            public IActiveCallListView,
                            public Engine::INotificationReceiver {
 public:
  static constexpr const char* kClassName = "ActiveCallListCtrl";
  static constexpr int kPictureLeft = 10;
  static constexpr int kPictureSide = 50;
  static constexpr int kHeldMarkSide = 16;
  static constexpr int kHeldMarkPicture = 895;
  static constexpr int kDefaultPicture = 1111;

  explicit CActiveCallListCtrl(IActiveCallListEvents& events);
  ~CActiveCallListCtrl() override;
  // Registers the window class the dialogs place; before the first.
  static void RegisterClass();

  void SetModel(CActiveCallListModel* model) { model_ = model; }
  // The background colour and images of the skin's "activecalllist"
  // (without them the system's window colour).
  void LoadSkin(Ui::CSkinManager& skin);
  // The vertical scroll bar at the right edge, shown while the rows do not
  // fit; the rows take the width left of it.
  Ui::WindowId ScrollBar() const { return scrollBar_.Id(); }
  bool ScrollEnabled() const { return scrollBar_.Enabled(); }
  // What the rows are written in: the title, lines 2 to 6, the right fields.
  const QFont& TitleFont() const { return titleFont_; }
  const QFont& LineFont() const { return lineFont_; }
  const QFont& FieldFont() const { return fieldFont_; }

  // IActiveCallListView
  void ActiveCallList_ItemSelected(int callId) override { events_.ActiveCallList_Selected(callId); }
  void ActiveCallList_DoubleClick(int callId) override { events_.ActiveCallList_DoubleClicked(callId); }
  bool ActiveCallList_LinkAt(size_t index, int x, int y, bool open) override;
  void ActiveCallList_PostScroll(EScroll request) override;
  void ActiveCallList_SetScrollBar(int maximum, int page, bool enabled) override;
  void ActiveCallList_Repaint() override;
  void ActiveCallList_RepaintArea(const SListRect& area) override;
  void ActiveCallList_SetTimer(uint32_t id, uint32_t ms) override { SetTimer(id, ms); }
  void ActiveCallList_KillTimer(uint32_t id) override { KillTimer(id); }
  void ActiveCallList_TakeFocus() override { SetFocus(); }
  void ActiveCallList_Capture(bool on) override;
  void ActiveCallList_SetCursor(ECursor cursor, const std::string& dragTitle) override;
  void ActiveCallList_OpenWithShell(const std::string& url) override;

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
  void DrawRow(Ui::CPainter& dc, size_t index);
  void MakeFonts();
  // The model's client: the window's less the scroll bar while shown.
  void SizeModel();
  void PlaceScrollBar();
  Ui::CHtmlDraw& HtmlOf(int callId);
  void LoadPictures();
  // The row's picture as drawn: its own or the default, greyed while held.
  Ui::CGdiImage& PictureOf(const CActiveCallListModel::TCall& row);

  IActiveCallListEvents& events_;
  CActiveCallListModel* model_ = nullptr;
  std::map<int, std::unique_ptr<Ui::CHtmlDraw>> html_;  // by call id
  // Decoded once; a row of a later call under the same id brings other bytes.
  struct SPicture {
    std::string bytes;
    bool held = false;
    Ui::CGdiImage image;
  };
  std::map<int, SPicture> pictures_;  // by call id
  Ui::CGdiImage defaultPicture_, heldMark_;
  bool picturesLoaded_ = false;
  bool skinned_ = false;
  Ui::ColorRef background_ = 0;
  Ui::CSkinImageList skinImages_;
  QFont titleFont_, lineFont_, fieldFont_;
  bool fontsMade_ = false;
  bool leftDown_ = false;
  Ui::CListScrollBar scrollBar_;
};

}  // namespace Zorv::Views
