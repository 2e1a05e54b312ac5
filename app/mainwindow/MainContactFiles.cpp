/*
 * Runs contact backup and restore from the choice of file to the report of a failure. Backup and
 * Restore share Start, which checks the logon, asks for a path and hands it to the exchange with
 * this object's bus id. The workers' ends come back through Receive. The own profile crosses to
 * the worker as a copy under profileLock_.
 */
#include "app/mainwindow/MainContactFiles.h"

#include "engine/Kernel.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/StringTable.h"

namespace Zorv::App {

namespace {

constexpr uint32_t kFileMessage = Engine::CKernel::kWmApp + 17;

}  // namespace

CMainContactFiles::CMainContactFiles(Engine::CKernel& kernel, Engine::INotificationBus& poster,
                                     Engine::CNotificationBus& windowBus, Ui::WindowId owner, SHooks hooks)
    : windowBus_(windowBus),
      owner_(owner),
      hooks_(std::move(hooks)),
      host_(
          kernel,
          [this](CContactRecord& profile) {
            // Without a profile the caller's record is left untouched and false is returned.
            std::lock_guard<std::mutex> guard(profileLock_);
            if (hasProfile_) profile = profile_;
            return hasProfile_;
          },
          [](const std::string& detail) { return Ui::FormatTranslatedString(336, detail.c_str()); },
          Ui::LoadTranslatedString(211)) {
  busId_ = windowBus_.Register(this, false);
  exchange_ = std::make_unique<Contacts::CContactFileExchange>(host_, poster);
}

CMainContactFiles::~CMainContactFiles() {
  // The exchange goes first, while host_, which it was built on, and the bus id its messages are
  // addressed to still exist.
  exchange_.reset();
  windowBus_.Unregister(busId_);
}

void CMainContactFiles::Stop() { exchange_->Stop(Contacts::CContactFileExchange::kBoth); }

void CMainContactFiles::Backup() { Start(Contacts::CContactFileExchange::kExport, true); }

void CMainContactFiles::Restore() { Start(Contacts::CContactFileExchange::kImport, false); }

void CMainContactFiles::Start(int operation, bool save) {
  if (hooks_.isLoggedOn && !hooks_.isLoggedOn()) {
    if (hooks_.showNotLoggedOn) hooks_.showNotLoggedOn();
    return;
  }
  std::string path;
  const bool chosen = save ? Ui::GetSaveFilePath(owner_, kFilter, "vcf", true, path)
                           : Ui::GetOpenFilePath(owner_, kFilter, "vcf", path);
  if (!chosen || path.empty()) return;
  const std::string name = Platform::FileNameOf(path);
  const size_t dot = name.rfind('.');
  // Only the text after the last dot counts: "team.old.cbk" gives "cbk", while "contacts" gives an
  // empty extension. Case is kept as typed.
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  ZORV_TRACE("CCalvanetDlg::ContactsFile - %s %s", save ? "backup to" : "restore from", path.c_str());
  if (save) {
    // A backup still running keeps the copy it started with until it ends.
    exchange_->Stop(Contacts::CContactFileExchange::kExport);
    // The hook fills a local first, so the lock is held only for the copy and not while the hook
    // runs. This must be done before the exchange starts, since the worker reads the copy.
    CContactRecord profile;
    const bool has = hooks_.ownProfile && hooks_.ownProfile(profile);
    std::lock_guard<std::mutex> guard(profileLock_);
    hasProfile_ = has;
    profile_ = profile;
  }
  exchange_->Start(busId_, kFileMessage, operation, path, extension);
}

void CMainContactFiles::Receive(Engine::WindowId, Engine::SNotification notification) {
  // The engine's answers to the restore's add requests (65536 and up):
  // the contacts they add reach the list through the engine.
  if (notification.message != kFileMessage || notification.wParam >= 65536) return;
  ZORV_TRACE("CCalvanetDlg::OnContactsFileMessage - %u", notification.wParam);
  // A finished worker's thread is joined by the next run of its kind (a
  // stopped run's end may arrive after the next one started).
  const uint32_t code = notification.wParam;
  // Only the two failure codes carry on; any other end passes without a message.
  if (code != Contacts::CContactFileExchange::kImportFailed && code != Contacts::CContactFileExchange::kExportFailed) {
    return;
  }
  // The text belongs to the notification's payload, so the pointer is good only during this call.
  // A missing or empty text shows no box.
  const std::string* text = Engine::PayloadValue<std::string>(notification.payload.get());
  if (text != nullptr && !text->empty() && hooks_.messageBox) hooks_.messageBox(*text, "File open error");
}

}  // namespace Zorv::App
