// Serving the own display picture to a contact that asks for it.
//
// When a contact's session of the type "DisplayPictureExchange" is offered,
// the main window creates a CDisplayPictureSender and accepts or rejects the
// session through it. Once the session is connected (directly, or without a
// direct path when the web configuration allows pictures through the
// connection server) the sender offers the user's chosen picture from the
// own pictures folder and ends the session when the transfer is over.
//
//   auto* sender = new CDisplayPictureSender(host);
//   if (!sender->AcceptSession(slotId)) delete sender;
//
// Lifetime: created with new; it deletes itself when its session goes
// (state 0). Threads: under the framework lock.
#pragma once

#include <cstdint>

#include "p2p/session/P2PFileTransfer.h"
#include "p2p/session/P2PSessionHost.h"

class CP2PSession;

class CDisplayPictureSender {
 public:
  explicit CDisplayPictureSender(IP2PSessionHost& host);
  ~CDisplayPictureSender();
  CDisplayPictureSender(const CDisplayPictureSender&) = delete;
  CDisplayPictureSender& operator=(const CDisplayPictureSender&) = delete;

  bool AcceptSession(int slotId);
  bool RejectSession(int slotId, uint32_t endCause);

 private:
  bool Attach(int slotId);
  static void OnSessionStateChange(void* context, int slotId, uint32_t oldState, uint32_t newState);
  static void OnFileTransferEvent(void* context, uint32_t code, const void* data);
  void SendPicture();

  IP2PSessionHost& host_;
  CP2PSession* session_ = nullptr;  // not owned
  int slotId_ = -1;
  CP2PFileTransfer transfer_;
};
