#include "app/mainwindow/MainDisplayPictures.h"

#include <atomic>

#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainPanes.h"
#include "engine/Kernel.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactStore.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "p2p/session/DisplayPictureReceiver.h"
#include "p2p/session/DisplayPictureSender.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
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
  // The store holds the checksum of the picture on disk (taken when the
  // contact arrived and after each picture fetched): the same as announced,
  // the picture is the one the contact has.
  if (contact.localPictureChecksum == static_cast<uint32_t>(contact.pictureChecksum)) return;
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
  ZORV_TRACE("CCalvanetDlg::OnDisplayPictureReceived - %s", userName.c_str());
  // The store takes the new file's checksum first: the views below may ask
  // for the picture again as they show the contact, and the announced
  // checksum now matches the one held, so nothing is fetched twice.
  main_.Kernel().GetContactStore().RefreshLocalPictureChecksum(userName);
  if (Contacts::CChildDlgContacts* pane = main_.panes_ ? main_.panes_->ContactsPane() : nullptr) {
    pane->RefreshContact(userName, CContactRecord::kKindUser);
  }
  if (main_.chats_ != nullptr) main_.chats_->OnPeerPictureChanged(userName);
  main_.contactCommands_.OnPictureReceived(userName);
}

}  // namespace Zorv::App
