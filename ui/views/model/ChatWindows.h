// CChatWindows: the main window's chat windows, one CChatModel each with
// the window a factory makes for it. The main window opens a chat with a
// contact (Open), or the list makes one for a text that arrives on a
// session no chat holds (Create); session events, contact status changes
// and the connection state go to the chats they concern. A chat closed by
// its user is removed; the rest go with the list.
//
//   CChatWindows chats(sessions, history, services, factory, "Chat");
//   controllerViews.chats = &chats;      // the main controller routes to it
//   chats.Open("bert", false);
//
// Handles are small integers that stay with a chat for its life.
//
// Threads: the GUI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/MainViews.h"
#include "ui/views/model/ChatModel.h"

namespace Zorv::Views {

// A chat's window: drawn from its model, told which model is its own once
// the model exists (then it is shown).
class IChatFrame : public IChatWindow {
 public:
  virtual void Attach(CChatModel& model) = 0;
  // A peer's display picture, or the user's own, changed: shown again.
  virtual void LoadPeerPicture(const std::string& userName) = 0;
  virtual void LoadMyPicture() = 0;
};

class CChatWindows final : public App::IChatWindows {
 public:
  using FrameFactory = std::function<std::unique_ptr<IChatFrame>()>;

  CChatWindows(IChatSessions& sessions, CChatHistoryWriter& history, SChatServices services, FrameFactory factory,
               std::string caption);
  ~CChatWindows() override;

  // The chat with `userName` (shown again when one is open); its handle.
  int Open(const std::string& userName, bool support);
  // The user closed the chat: its sessions end and it goes.
  void Close(int chat);
  CChatModel* Find(int chat);
  // The handle of the chat that has this window, -1 when none.
  int FindFrame(const IChatFrame* frame) const;
  int Count() const { return static_cast<int>(chats_.size()); }
  // The engine's connection state, for every chat.
  void OnConnectionState(int32_t state);
  // A user's display picture arrived or changed: the chats with that peer
  // (letter case aside; not support chats) show it again.
  void OnPeerPictureChanged(const std::string& userName);
  // The user's own picture changed: every chat shows it again.
  void OnOwnPictureChanged();

  // ---- App::IChatWindows ----
  int FindBySession(int sessionId) override;
  int FindByUser(const std::string& userName) override;
  int Create(int sessionId, bool support) override;
  void SetSessionOn(int chat) override;
  void SetSessionOff(int chat) override;
  void EnableInput(int chat) override;
  void MessageFromP2PSessionObject(int chat, uint32_t event, int sessionId,
                                   const CVoipSignalingMessageV2* message) override;
  void SendContactStatusToAll(const Engine::SContactStatusChange& change) override;

 private:
  struct SChat {
    std::unique_ptr<IChatFrame> frame;
    std::unique_ptr<CChatModel> model;
  };
  int Add(std::unique_ptr<IChatFrame> frame, std::unique_ptr<CChatModel> model);

  IChatSessions& sessions_;
  CChatHistoryWriter& history_;
  SChatServices services_;
  FrameFactory factory_;
  std::string caption_;
  std::map<int, SChat> chats_;  // in the order they were made
  int next_ = 1;
};

}  // namespace Zorv::Views
