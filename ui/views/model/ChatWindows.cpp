/*
 * Keeps the open chats in a map from handle to a window and its model. Open and Create make the
 * pair and pass it to Add, which joins the two and starts the model. A model holds a reference to
 * its window and the window draws from the model, so the order in which they are made and taken
 * down matters. Calls for one chat look it up by handle and do nothing when it has gone; the
 * connection state and contact changes go through the whole map.
 */
#include "ui/views/model/ChatWindows.h"

#include <utility>

#include "engine/KernelNotifications.h"

namespace Zorv::Views {

CChatWindows::CChatWindows(IChatSessions& sessions, CChatHistoryWriter& history, SChatServices services,
                           FrameFactory factory, std::string caption)
    : sessions_(sessions),
      history_(history),
      services_(std::move(services)),
      factory_(std::move(factory)),
      caption_(std::move(caption)) {}

CChatWindows::~CChatWindows() {
  // The windows go before the models they draw.
  for (auto& [handle, chat] : chats_) chat.frame.reset();
}

// The model was built with a reference to *frame. Moving the unique_ptr leaves the window at its
// address, so that reference stays valid. Attach comes before Init, so the window knows its model
// before the model starts to work. next_ only counts up, so the handle of a closed chat does not
// come to mean another one.
int CChatWindows::Add(std::unique_ptr<IChatFrame> frame, std::unique_ptr<CChatModel> model) {
  const int handle = next_++;
  SChat& chat = chats_[handle];
  chat.frame = std::move(frame);
  chat.model = std::move(model);
  chat.frame->Attach(*chat.model);
  chat.model->Init(caption_);
  return handle;
}

// When a chat with this user is open, its handle comes back and `support` has no effect. An empty
// name or a factory that makes no window gives -1, and nothing is added.
int CChatWindows::Open(const std::string& userName, bool support) {
  if (userName.empty()) return -1;
  if (const int open = FindByUser(userName); open >= 0) {
    chats_[open].frame->Show();
    return open;
  }
  std::unique_ptr<IChatFrame> frame = factory_();
  if (frame == nullptr) return -1;
  auto model = std::make_unique<CChatModel>(*frame, sessions_, history_, services_, userName, support);
  const int handle = Add(std::move(frame), std::move(model));
  chats_[handle].frame->Show();
  return handle;
}

// Unlike Open, this neither shows the window nor looks for a chat that already holds the session.
int CChatWindows::Create(int sessionId, bool support) {
  std::unique_ptr<IChatFrame> frame = factory_();
  if (frame == nullptr) return -1;
  auto model = std::make_unique<CChatModel>(*frame, sessions_, history_, services_, sessionId, support);
  return Add(std::move(frame), std::move(model));
}

void CChatWindows::Close(int chat) {
  auto found = chats_.find(chat);
  if (found == chats_.end()) return;
  // The model closes while its window still exists. The window is then reset by hand, because
  // erase alone would destroy SChat's members in reverse order, the model before the window that
  // draws it.
  found->second.model->Close();
  found->second.frame.reset();
  chats_.erase(found);
}

CChatModel* CChatWindows::Find(int chat) {
  auto found = chats_.find(chat);
  return found != chats_.end() ? found->second.model.get() : nullptr;
}

int CChatWindows::FindFrame(const IChatFrame* frame) const {
  for (const auto& [handle, chat] : chats_) {
    if (chat.frame.get() == frame) return handle;
  }
  return -1;
}

void CChatWindows::OnConnectionState(int32_t state) {
  for (auto& [handle, chat] : chats_) chat.model->OnConnectionState(state);
}

void CChatWindows::OnPeerPictureChanged(const std::string& userName) {
  for (auto& [handle, chat] : chats_) {
    if (!chat.model->IsSupport() && chat.model->HasPeer(userName)) chat.frame->LoadPeerPicture(userName);
  }
}

void CChatWindows::OnOwnPictureChanged() {
  for (auto& [handle, chat] : chats_) chat.frame->LoadMyPicture();
}

int CChatWindows::FindBySession(int sessionId) {
  // -1 is the id of a peer without a session, so it is turned away before it is compared with any
  // chat.
  if (sessionId == -1) return -1;
  for (auto& [handle, chat] : chats_) {
    if (chat.model->HasSession(sessionId)) return handle;
  }
  return -1;
}

int CChatWindows::FindByUser(const std::string& userName) {
  if (userName.empty()) return -1;
  for (auto& [handle, chat] : chats_) {
    if (chat.model->HasPeer(userName)) return handle;
  }
  return -1;
}

void CChatWindows::SetSessionOn(int chat) {
  CChatModel* model = Find(chat);
  if (model == nullptr) return;
  model->SetSessionIndicator(true, true);
  // Texts written while the session was being set up go out now, for each peer on its own session.
  for (const CChatModel::SPeer& peer : model->Peers()) model->SendPendingMessages(peer.sessionId);
}

void CChatWindows::SetSessionOff(int chat) {
  if (CChatModel* model = Find(chat)) model->SetSessionIndicator(false, false);
}

void CChatWindows::EnableInput(int chat) {
  if (CChatModel* model = Find(chat)) model->SetInputEnabled(true);
}

void CChatWindows::MessageFromP2PSessionObject(int chat, uint32_t event, int sessionId,
                                               const CVoipSignalingMessageV2* message) {
  if (CChatModel* model = Find(chat)) model->MessageFromP2PSessionObject(event, sessionId, message);
}

void CChatWindows::SendContactStatusToAll(const Engine::SContactStatusChange& change) {
  // Each chat gets the change, whoever it is about; the model compares the user name with its
  // peers.
  for (auto& [handle, chat] : chats_) chat.model->OnContactStatus(change.userName, change.chat);
}

}  // namespace Zorv::Views
