#include "app/mainwindow/MainDisplayPictures.h"

#include <atomic>

#include "app/mainwindow/CalvanetDlg.h"
#include "engine/Kernel.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactStore.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "p2p/session/DisplayPictureReceiver.h"
#include "p2p/session/DisplayPictureSender.h"
#include "platform/File.h"
#include "ui/views/model/ChatWindows.h"
#include "ui/platform/AppMessage.h"

namespace Zorv::App {

namespace {

// Posts a receiver's news to the main window known by its id; lives as long
// as the process, so a receiver never posts through a freed object.
class CWindowPoster final : public IDisplayPictureWindow {
 public:
  std::atomic<Ui::WindowId> target{Ui::kNoWindow};
  bool IDisplayPictureWindow_Post(uint32_t messageId, uint32_t wparam, std::unique_ptr<std::string>& userName) override {
    if (userName == nullptr) return false;
    const bool posted =
        Ui::PostAppMessage(target.load(), messageId, wparam, 0, Ui::MakePayload(std::string(*userName)));
    if (posted) userName.reset();
    return posted;
  }
};

CWindowPoster& Poster() {
  static CWindowPoster* poster = new CWindowPoster;  // never freed: receivers may outlive everything else
  return *poster;
}

}  // namespace

void CMainDisplayPictures::RequestChanged(const std::string& userName) {
  Engine::CKernel& kernel = main_.Kernel();
  Ng::CFrameworkLock lock;
  const SMainWindowServices& services = main_.services_;
  const CWebConfigValues web =
      services.controller.webConfig ? services.controller.webConfig() : CWebConfig::GetInstance().GetValues();
  IP2PSessionHost* host = kernel.GetSessionHost();
  if (host == nullptr || !web.displayPictures) return;
  CContactRecord contact;
  if (!kernel.GetContactStore().FindContact(userName, CContactRecord::kKindUser, contact) || !contact.hasPicture) return;
  const std::string name = ContactPictureFileName(userName);
  const std::string folder = host->GetContactPictureFolder();
  if (name.empty() || folder.empty()) return;
  uint32_t stored = 0;
  const std::string path = Platform::JoinPath(folder, name);
  if (Platform::FileExists(path) && ::ComputeFileChecksum(path, stored) &&
      stored == static_cast<uint32_t>(contact.pictureChecksum)) {
    return;
  }
  ZORV_TRACE("CCalvanetDlg::RequestChangedDisplayPicture - fetching the picture of %s", userName.c_str());
  Poster().target = main_.GetId();
  auto* receiver = new CDisplayPictureReceiver(*host, &Poster(), kPictureReceived);
  if (!receiver->Start(userName)) delete receiver;
}

bool CMainDisplayPictures::HandleSession(int sessionId, bool accept) {
  Engine::CKernel& kernel = main_.Kernel();
  Ng::CFrameworkLock lock;
  IP2PSessionHost* host = kernel.GetSessionHost();
  if (host == nullptr) return false;
  auto* sender = new CDisplayPictureSender(*host);
  const bool handled = accept ? sender->AcceptSession(sessionId) : sender->RejectSession(sessionId, kRejectCause);
  if (!handled) delete sender;
  return handled;
}

void CMainDisplayPictures::OnPictureReceived(const std::string& userName) {
  // The open chats with the contact show the new picture at once; the
  // profile card reads the file when it shows the contact.
  ZORV_TRACE("CCalvanetDlg::OnDisplayPictureReceived - %s", userName.c_str());
  if (main_.chats_ != nullptr) main_.chats_->OnPeerPictureChanged(userName);
}

}  // namespace Zorv::App
