#include "app/shell/ProgramStart.h"

#include <QFile>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

#include "app/CalvanetApp.h"
#include "app/UsageStatistics.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/output/Storage.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/browser/SkinBrowser.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/popups/QualityCtrl.h"
#include "ui/skin/translation/Translator.h"
#include "ui/skin/translation/windows/WindowTranslator.h"

namespace Zorv::App {

void RegisterProgramWindows() {
  // The skinned controls with their pictures (the countries' flags among
  // them), which every skinned dialog places.
  Ui::RegisterSkinControls();
  Ui::RegisterSkinBrowser();
  // Every window translates itself through the window layer, and the
  // texts the code shows by number take the same translation.
  Ui::InstallGlobalTranslator();
  SetStringTranslator(&Ui::TranslateResourceText);
  Ui::SetSkinClientBaseUrl(Engine::GetClientBaseUrl());
  // The call-quality indicator's "More info..." page.
  Ui::SetQualityWebBaseUrl(Engine::GetWwwBaseUrl());
}

std::string ProgramStateFolder() { return Ng::Storage::CStorage::DefaultOutputFolder(); }

namespace {

// Tells of the main window's first paint ("painted"), then goes.
class CFirstPaint final : public QObject {
 public:
  CFirstPaint(QObject* parent, CProgramMainWindow::Print print, std::function<void()> painted)
      : QObject(parent), print_(std::move(print)), painted_(std::move(painted)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == parent()) {
      watched->removeEventFilter(this);
      print_("painted");
      painted_();
      deleteLater();
    }
    return false;
  }

 private:
  CProgramMainWindow::Print print_;
  std::function<void()> painted_;
};

constexpr const char* kNoSoundDeviceText = "No sound device could be opened: calls connect without sound.";

// How long the start's settings changes wait at most for the first paint.
constexpr int kStartSettingsMs = 1000;

}  // namespace

CProgramMainWindow::CProgramMainWindow(CCalvanetApp& app, Print print) : app_(app), print_(std::move(print)) {}

CProgramMainWindow::~CProgramMainWindow() = default;

std::unique_ptr<IMainWindow> CProgramMainWindow::Make() {
  // Only a start that becomes the client makes windows: a later start that
  // hands over and ends does not wait for this.
  RegisterProgramWindows();
  // Each settings change would otherwise be a file write and two syncs
  // before the user sees the window.
  startSettings_ = std::make_unique<Platform::CRegistryBatch>();
  // The production parts throughout: the engine, its calls and the account
  // remembered in the profile are the window's own defaults.
  SMainWindowServices services;
  services.controller.countUsageEvent = [this](uint32_t event) {
    // The logon and the exit's first step are counted as they happen.
    if (event == kUsageLogonOk) print_("logged on");
    if (event == kUsageManStops || event == kUsageAutoStops) print_("exit");
    app_.Statistics().CountUsageEvent(event);
  };
  services.statistics = &app_.Statistics();
  std::unique_ptr<CCalvanetDlg> window = CCalvanetDlg::Make(std::move(services));
  if (!window) {
    startSettings_.reset();
    print_("the main window did not start");
    return nullptr;
  }
  window_ = window.get();
  if (QWidget* top = window_->TopWidget(); top != nullptr) {
    // Written once the paint is done, not in its way.
    top->installEventFilter(new CFirstPaint(top, print_, [this, top] {
      QTimer::singleShot(0, top, [this] { startSettings_.reset(); });
    }));
    // A window started minimized or never shown is not painted.
    QTimer::singleShot(kStartSettingsMs, top, [this] { startSettings_.reset(); });
  } else {
    startSettings_.reset();
  }
  return window;
}

void CProgramMainWindow::Forget() {
  startSettings_.reset();
  window_ = nullptr;
}

void CProgramMainWindow::ExitAsUser() {
  startSettings_.reset();
  if (window_ != nullptr) window_->Controller().ExitApplication(CCalvanetDlg::kExitReasonUser, "The user exited the client", false);
}

void CProgramMainWindow::SessionEnds() {
  startSettings_.reset();
  if (window_ != nullptr) window_->SessionEnds();
}

void CProgramMainWindow::TellNoSoundDevice(const std::string& why) {
  if (window_ == nullptr) return;
  window_->Parts().popups.ShowText(ITrayPopups::kMessage, kNoSoundDeviceText, why);
}

bool CProgramMainWindow::WritePicture(const std::string& path) {
  QWidget* top = window_ != nullptr ? window_->TopWidget() : nullptr;
  if (top == nullptr) return false;
  // The user's own, as the log beside it.
  if (!Platform::CreateFolders(Platform::FolderOf(path), 0700)) return false;
  // Never a half-written picture where the user looks.
  const std::string partial = path + ".part";
  const QString partialName = QString::fromStdString(partial);
  if (!top->grab().save(partialName, "PNG") ||
      !QFile::setPermissions(partialName, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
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
