// The main window's live update: the installation the version check
// describes, the automatic version check with its balloon, and the
// live-update dialog with what it needs of the program.
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <charconv>

#include "app/CommandLineSwitches.h"
#include "app/MachineIdentity.h"
#include "app/ShellFolders.h"
#include "app/SystemInfo.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainVersionCheck.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/platform/Application.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/popups/TrayIconPosition.h"
#include "ui/skin/translation/Translator.h"
#include "ui/views/update/LiveUpdateDlg.h"

namespace Zorv::App {
namespace {

// This installation as the version check's URL tells it.
class CInstallation final : public VersionChecker::IVersionCheckEnvironment {
 public:
  // The engine of the main window whose dialog runs now.
  void SetKernel(std::function<Engine::CKernel&()> kernel) { kernel_ = std::move(kernel); }

  // Builds a fresh description on each call. A field whose source has nothing to give keeps the
  // value SInstallation starts with, so a failed lookup never stops the check.
  VersionChecker::SInstallation DescribeInstallation() override {
    VersionChecker::SInstallation about;
    about.clientBaseUrl = Engine::GetClientBaseUrl();
    about.exeFolder = GetExeFolder();
    // Language files and skins update into the user's folders of them.
    if (const std::string languages = Ui::GetUserLanguageFolder(); !languages.empty()) {
      about.languageFolder = languages;
      // The skins folder is derived from the language folder, so both are set or neither is.
      about.skinFolder = Platform::JoinPath(Platform::FolderOf(languages), "skins");
    }
    about.productName = Engine::GetProductName();
    int32_t requestVersion = 0;
    if (GetCommandLineSwitchInt("rv", requestVersion)) about.requestVersion = requestVersion;
    about.localIp = GetHostIpAddress();
    about.macAddress = GetNetworkAdapterInfo().FormatMacAddress('-');
    // Drops the separators: 00-1A-2B-3C-4D-5E becomes 001A2B3C4D5E, and an empty address stays
    // empty.
    about.macAddress.erase(std::remove(about.macAddress.begin(), about.macAddress.end(), '-'), about.macAddress.end());
    Ng::CFileVersion self;
    Ng::CVersionNumber version;
    if (self.GetProductVersionNumber(version)) about.productVersion = version;
    about.specialBuild = self.QueryStringValue("SpecialBuild");
    STimeSpan up;
    if (GetSystemUptime(up)) {
      // Folds the parts into seconds: 1 day, 2 hours, 3 minutes and 4 seconds give ((24 + 2) * 60
      // + 3) * 60 + 4 = 93784.
      about.uptimeSeconds = ((up.days * 24 + up.hours) * 60 + up.minutes) * 60 + up.seconds;
    }
    if (!kernel_) return about;
    Engine::CKernel& kernel = kernel_();
    // The connection type is given only while logged on; otherwise it stays at its initial value.
    if (kernel.IsLoggedOn()) about.connectionType = static_cast<int32_t>(kernel.GetConnectionType());
    return about;
  }

 private:
  // A callback rather than a reference, so the engine is looked up at each description. It
  // captures the window that set it last and may be called only while that window lives.
  std::function<Engine::CKernel&()> kernel_;
};

}  // namespace

// Runs before each use of the shared checker, from the automatic check and from the dialog, so
// that the checker describes this window's installation. An environment supplied through the
// services takes precedence.
void CCalvanetDlg::PrepareVersionChecker() {
  // Static, so the pointer handed to the process-wide checker stays valid after this method
  // returns.
  static CInstallation installation;
  installation.SetKernel([this]() -> Engine::CKernel& { return Kernel(); });
  VersionChecker::CVersionChecker::GetInstance().SetEnvironment(
      services_.updateEnvironment != nullptr ? services_.updateEnvironment : &installation);
}

void CCalvanetDlg::MakeVersionCheck() {
  PrepareVersionChecker();
  SMainVersionCheckHooks hooks;
  hooks.loggedOnUser = [this] { return Kernel().GetLoggedOnUser(); };
  hooks.hasSwitch = [this](const std::string& name) { return HasCommandLineSwitch(name); };
  hooks.trayIconPoint = [this](Ui::SPoint& point) {
    // Attached anew for each question, so the point follows the icon the tray has now; only a
    // result of 1 counts as found.
    Ui::CTrayIconPosition position;
    position.Attach(tray_.Icon(), CMainVersionCheck::kTrayIconId);
    return position.GetIconPoint(point) == 1;
  };
  hooks.bringToFront = [this] { BringToFront(); };
  hooks.activeCalls = [this] { return Kernel().GetActiveCalls(nullptr); };
  hooks.messageBox = [this](const std::string& text) { parts_->boxes.MessageBox(text, "", Ui::kMbOk); };
  hooks.liveUpdate = [this](bool autoUpdate, int32_t reason) { DisplayLiveUpdate(autoUpdate, reason); };
  versionCheck_ = std::make_unique<CMainVersionCheck>(GetId(), controller_->Timers(), std::move(hooks),
                                                      VersionChecker::CVersionChecker::GetInstance());
  // The balloon follows the tray icon to a changed screen.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && TopWidget() != nullptr) {
    // With the top widget as context, Qt drops the connection when that widget is destroyed.
    QObject::connect(screen, &QScreen::geometryChanged, TopWidget(), [this] {
      if (versionCheck_) versionCheck_->OnDisplayChange();
    });
  }
}

void CCalvanetDlg::StartSwitchedLiveUpdate() {
  std::string text;
  const bool given = services_.switchValue ? services_.switchValue("DoLiveUpdate", text)
                                           : GetCommandLineSwitchValue("DoLiveUpdate", text);
  // Only an unsigned number asks for it.
  uint32_t reason = 0;
  const char* end = text.data() + text.size();
  // The conversion must consume the whole text: "3" posts reason 3, while "3x" stops at the x and
  // "-3" at its sign, so neither opens anything.
  if (!given || text.empty() || std::from_chars(text.data(), end, reason).ptr != end) return;
  // Modal: it opens once the start has finished.
  Ui::PostAppMessage(GetId(), kSwitchedLiveUpdateMessage, reason);
}

// The services' hook may take the request over by returning true. Otherwise the modal dialog
// opens, unless one is already shown, and this call lasts until it closes.
void CCalvanetDlg::DisplayLiveUpdate(bool autoUpdate, int32_t reason) {
  ZORV_TRACE("CCalvanetDlg::DisplayLiveUpdate (%d, %d)", autoUpdate ? 1 : 0, reason);
  if (services_.liveUpdate && services_.liveUpdate(autoUpdate, reason)) return;
  if (Views::CLiveUpdateDlg::IsShown()) return;
  PrepareVersionChecker();
  Views::SLiveUpdateHost host;
  host.userName = [this] { return credentials_->GetUsername(); };
  host.hasActiveCalls = [this] { return Kernel().GetActiveCalls(nullptr) > 0; };
  host.restartProgram = [this] {
    return services_.restart ? services_.restart() : App::RestartApplication(true, false, "", nullptr, false);
  };
  // A language file or skin of the same name as the one in use takes its
  // place now (and at the next start).
  host.dataFilesUpdated = [this](const std::vector<std::string>& paths) {
    // Compares file names without their folders or letter case, so /a/German.lang matches
    // /b/german.lang. An empty path, with no file in use, matches nothing.
    const auto sameName = [](const std::string& a, const std::string& b) {
      return !a.empty() && Platform::EqualsNoCase(Platform::FileNameOf(a), Platform::FileNameOf(b));
    };
    SUserSettings& values = userSettings_.Values();
    bool language = false, skin = false;
    for (const std::string& path : paths) {
      // The file is loaded only if its name matches, and the setting moves to the new path only if
      // loading succeeds.
      if (sameName(values.selectedLanguageFile, path) && Ui::CTranslator::Global().LoadFile(path)) {
        ZORV_TRACE("CCalvanetDlg::DisplayLiveUpdate - the language in use now from %s", path.c_str());
        values.selectedLanguageFile = path;
        language = true;
      } else if (skinSourceKind_ == Ui::kSkinSourceArchive && sameName(skinSource_, path)) {
        ZORV_TRACE("CCalvanetDlg::DisplayLiveUpdate - the skin in use now from %s", path.c_str());
        // Must precede the write below, which stores this member as the choice for the next start.
        skinSource_ = path;
        Ui::WriteSkinChoice({skinSource_, skinSourceKind_, internalSkin_});
        skin = true;
      }
    }
    // Done after the loop, so several updated files cause one retranslation and one save.
    if (language) {
      RetranslateWindows();
      SaveSettings();
    }
    if (skin) ReActivateSkin();
  };
  Views::CLiveUpdateDlg dialog(std::move(host), GetId());
  // A true result ends the program, with the exit text read while the dialog still exists.
  if (dialog.ShowModal(autoUpdate, reason)) {
    controller_->ExitApplication(5, dialog.Flow().ExitText(), false);
  }
}

}  // namespace Zorv::App
