#include "app/shell/ProgramStart.h"

#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "app/CalvanetApp.h"
#include "app/UsageStatistics.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "engine/brand/LabelInfo.h"
#include "framework/output/Storage.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/browser/SkinBrowser.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/translation/windows/WindowTranslator.h"

namespace Zorv::App {

void RegisterProgramWindows() {
  // The skinned controls with their pictures (the countries' flags among
  // them), which every skinned dialog places.
  Ui::RegisterSkinControls();
  Ui::RegisterSkinBrowser();
  // Every window translates itself through the window layer.
  Ui::InstallGlobalTranslator();
  Ui::SetSkinClientBaseUrl(Engine::GetClientBaseUrl());
}

std::string ProgramStateFolder() { return Ng::Storage::CStorage::DefaultOutputFolder(); }

namespace {

// Tells of the main window's first paint ("painted"), then goes.
class CFirstPaint final : public QObject {
 public:
  CFirstPaint(QObject* parent, CProgramMainWindow::Print print) : QObject(parent), print_(std::move(print)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == parent()) {
      watched->removeEventFilter(this);
      print_("painted");
      deleteLater();
    }
    return false;
  }

 private:
  CProgramMainWindow::Print print_;
};

}  // namespace

CProgramMainWindow::CProgramMainWindow(CCalvanetApp& app, Print print) : app_(app), print_(std::move(print)) {}

CProgramMainWindow::~CProgramMainWindow() = default;

std::unique_ptr<IMainWindow> CProgramMainWindow::Make() {
  // Only a start that becomes the client makes windows: a later start that
  // hands over and ends does not wait for this.
  RegisterProgramWindows();
  // The production parts throughout: the engine, its calls and the account
  // remembered in the profile are the window's own defaults.
  SMainWindowServices services;
  services.controller.countUsageEvent = [this](uint32_t event) {
    // The logon and the exit's first step are counted as they happen.
    if (event == kUsageLogonOk) print_("logged on");
    if (event == kUsageManStops || event == kUsageAutoStops) print_("exit");
    app_.Statistics().CountUsageEvent(event);
  };
  std::unique_ptr<CCalvanetDlg> window = CCalvanetDlg::Make(std::move(services));
  if (!window) {
    print_("the main window did not start");
    return nullptr;
  }
  window_ = window.get();
  if (QWidget* top = window_->TopWidget(); top != nullptr) top->installEventFilter(new CFirstPaint(top, print_));
  return window;
}

void CProgramMainWindow::ExitAsUser() {
  if (window_ != nullptr) window_->Controller().ExitApplication(CCalvanetDlg::kExitReasonUser, "The user exited the client", false);
}

void CProgramMainWindow::SessionEnds() {
  if (window_ != nullptr) window_->SessionEnds();
}

bool CProgramMainWindow::WritePicture(const std::string& path) {
  QWidget* top = window_ != nullptr ? window_->TopWidget() : nullptr;
  if (top == nullptr) return false;
  const QString folder = QString::fromStdString(Platform::FolderOf(path));
  if (!QDir().mkpath(folder)) return false;
  // Never a half-written picture where the user looks.
  const std::string partial = path + ".part";
  if (!top->grab().save(QString::fromStdString(partial), "PNG")) {
    Platform::DeleteFile(partial);
    return false;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    Platform::DeleteFile(partial);
    return false;
  }
  return true;
}

}  // namespace Zorv::App
