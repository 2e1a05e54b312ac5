/*
 * Passes the kernel's connection states on to the chat windows. The bus id must exist before the
 * kernel is told to notify it, so the destructor undoes the two registrations in reverse, taking
 * the framework lock only for the kernel's part.
 */
#include "app/mainwindow/MainChatStates.h"

#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/views/model/ChatWindows.h"

namespace Zorv::App {

CMainChatStates::CMainChatStates(Engine::CKernel& kernel, Engine::CNotificationBus& bus, Views::CChatWindows& chats)
    : kernel_(kernel), bus_(bus), chats_(chats) {
  id_ = bus_.Register(this, false);
  Ng::CFrameworkLock lock;
  kernel_.RegisterNotifyWindow(true, id_, kStateMessage);
}

CMainChatStates::~CMainChatStates() {
  {
    Ng::CFrameworkLock lock;
    kernel_.RegisterNotifyWindow(false, id_, kStateMessage);
  }
  bus_.Unregister(id_);
}

void CMainChatStates::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == kStateMessage) chats_.OnConnectionState(static_cast<int32_t>(notification.wParam));
}

}  // namespace Zorv::App
