// COptionsSheetV2: the options dialog (template 215, "<product> - Options"):
// the list of the eight pages down its left side (each row with its 24 x 24
// icon), the page of the selected row beside it, OK and Cancel. It opens on the requested page, or the
// page shown last; OK reads every page in row order (a page that cannot
// be read, or a most-used count outside 1 to 10, keeps the dialog open on
// that page with its message), lets each page store what it does more, and
// closes; the page shown is remembered either way. The values are the
// caller's (COptionsSettings loads them before and applies them after OK).
//
//   SOptionsValues values = settings.Load(user);
//   COptionsSheetV2 sheet(values, settings, host, &bus, main.GetId());
//   sheet.SetRequestedPage(-1);
//   if (sheet.DoModal() == kIdOk) settings.Apply(values, user);
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include <array>
#include <memory>

#include "engine/bus/NotificationBus.h"
#include "ui/options/OptionsPage.h"
#include "ui/skin/base/CaptionDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/popups/InfoWnd.h"

namespace Zorv::Options {

class COptionsSheetV2 final : public Ui::CCaptionDialog, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplate = 215;
  static constexpr int kPageList = 1098;
  // What the pages hear the connection state with.
  static constexpr uint32_t kConnectionStateMessage = 0x8001;

  COptionsSheetV2(SOptionsValues& values, COptionsSettings& settings, IOptionsHost& host,
                  Engine::CNotificationBus* bus, Ui::WindowId parent);
  ~COptionsSheetV2() override;

  // A row index, or -1 for the page shown last.
  void SetRequestedPage(int page) { requestedPage_ = page; }
  int DoModal();
  void SelectPage(int index);
  int CurrentPage() const { return current_; }
  COptionsPage& Page(int row) { return *pages_[row]; }
  // The row shows its page's icon.
  bool HasRowIcon(int row) const;
  // The message the sheet showed last beside a field (tests).
  const std::string& LastNotice() const { return lastNotice_; }

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;
  bool OnNotify(const Ui::SNotify& notify) override;

 private:
  void ShowRowIcons();

  SOptionsValues& values_;
  COptionsSettings& settings_;
  IOptionsHost& host_;
  Engine::CNotificationBus* bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  // The rows' icons.
  std::array<Ui::CGdiImage, kPageCount> icons_;
  std::array<std::unique_ptr<COptionsPage>, kPageCount> pages_;
  int requestedPage_ = -1;
  int current_ = -1;
  bool selecting_ = false;
  Ui::CInfoWnd info_;
  std::string lastNotice_;
};

}  // namespace Zorv::Options
