// Fetching a contact's display picture.
//
// CDisplayPictureReceiver opens a peer-to-peer session of the type
// "DisplayPictureExchange" to the contact, waits for the contact's client to
// offer its picture, accepts a picture below 51,200 bytes into the contacts'
// pictures folder under the contact's user name made safe as a file name,
// and tells the notify window when the picture is in place. The main window
// creates one per contact whose announced picture differs from the stored one.
//
//   auto* receiver = new CDisplayPictureReceiver(host, &window, kPictureArrived);
//   if (!receiver->Start("anna")) delete receiver;
//
// Lifetime: created with new; it deletes itself when its transfer has ended
// (or its session ended before any offer). Threads: under the framework lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "p2p/session/P2PFileTransfer.h"
#include "p2p/session/P2PSessionHost.h"

class CP2PSession;

// The window told that a contact's picture arrived: wParam 1 and the user name.
class IDisplayPictureWindow {
 public:
  // False when the window could not take it (the text is then freed by the caller).
  virtual bool IDisplayPictureWindow_Post(uint32_t messageId, uint32_t wparam,
                                          std::unique_ptr<std::string>& userName) = 0;

 protected:
  ~IDisplayPictureWindow() = default;
};

// The file name (without folder) of a contact's picture: every "*" of the
// user name becomes "@", the result is encoded so that it names one file
// inside the folder and no other name's (platform/File.h EncodeFileName),
// and ".png" follows. Empty for a name that is refused ("", ".", "..", too
// long). The engine finds the pictures under the same names.
std::string ContactPictureFileName(const std::string& userName);

class CDisplayPictureReceiver {
 public:
  // Pictures of this size or more are refused.
  static constexpr uint32_t kMaxPictureSize = 51200;

  CDisplayPictureReceiver(IP2PSessionHost& host, IDisplayPictureWindow* window, uint32_t notifyMessageId);
  ~CDisplayPictureReceiver();
  CDisplayPictureReceiver(const CDisplayPictureReceiver&) = delete;
  CDisplayPictureReceiver& operator=(const CDisplayPictureReceiver&) = delete;

  // False when the session could not start; the caller then deletes the receiver.
  bool Start(const std::string& userName);

  CP2PSession* GetSession() const { return session_; }

 private:
  static void OnSessionMessage(void* context, int slotId, const CVoipSignalingMessageV2& message);
  static void OnSessionStateChange(void* context, int slotId, uint32_t oldState, uint32_t newState);
  static void OnFileTransferEvent(void* context, uint32_t code, const void* data);
  void OnOffer(const CP2PFileTransfer::SOffer& offer);
  void EndAndDestroy();

  IP2PSessionHost& host_;
  IDisplayPictureWindow* window_;
  uint32_t notifyMessageId_;
  std::string userName_;
  CP2PSession* session_ = nullptr;  // deletes itself after it ended
  bool started_ = false;
  CP2PFileTransfer transfer_;
};
