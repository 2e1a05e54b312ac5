// The engine's outgoing requests that belong to no call: one builder per
// message kind, each filling its elements and handing the message to Send
// (route 1: to the peer when a direct path exists, else to the server).
// The logon-path messages are in KernelLogon.cpp, the call and session
// messages in KernelCallMessages.cpp.
#include "engine/Guid.h"
#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

constexpr int32_t kRouteToServer = 1;
constexpr uint16_t kResultRefused = 30;
constexpr uint16_t kIntervalMilliseconds = 2;

}  // namespace

void CKernel::SendClientErrorMessage() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendClientErrorMessage");
  M message;
  message.m_tHeader.messagetype = M::mtError;
  message.SetPresent(M::ieResultV1);
  message.m_tResultV1 = {kResultRefused, 0, "Missing mandatory IE in received message"};
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

void CKernel::SendStatsMessage(uint32_t heartbeatIntervalMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendStatsMessage");
  M message;
  message.m_tHeader.messagetype = M::mtStats;
  message.SetPresent(M::ieHeartbeatIntervalV1);
  message.m_tHeartbeatIntervalV1.interval.unit = kIntervalMilliseconds;
  message.m_tHeartbeatIntervalV1.interval.value = heartbeatIntervalMs;
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

// The answer names the window through the GUID the engine issued; only
// that answer, from the server, reaches the window (HandleSignalingMessage).
std::string CKernel::SendGetUserInfoMessage(const std::string& userName, WindowId window, uint32_t messageId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendGetUserInfoMessage");
  std::string guid;
  if (!::CreateGuidString(guid)) return {};
  M message;
  message.m_tHeader.messagetype = M::mtUserProfileRequest;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = userName;
  message.SetPresent(M::ieWindowMsgV1);
  message.m_tWindowMsgV1.WindowHandle = static_cast<uint32_t>(window);
  message.m_tWindowMsgV1.Message = messageId;
  message.m_tWindowMsgV1.Guid = guid;
  int32_t route = kRouteToServer;
  if (!Send(message, route, nullptr, -1)) return {};
  SUserInfoWindow entry;
  entry.window = window;
  entry.messageId = messageId;
  entry.timer = StartExpiry(RequestTimeoutMs(0), STimed{ETimed::kUserInfo, 0, guid});
  userInfoWindows_[guid] = entry;
  return guid;
}

bool CKernel::DeliverToUserInfoWindow(const M& message) {
  if (message.m_tHeader.P2PMessage) {
    ZORV_TRACE("CKernel::HandleSignalingMessage - a peer named a window, message dropped");
    return false;
  }
  auto it = userInfoWindows_.find(message.m_tWindowMsgV1.Guid);
  if (it == userInfoWindows_.end()) {
    ZORV_TRACE("CKernel::HandleSignalingMessage - a window the engine did not ask for, message dropped");
    return false;
  }
  SUserInfoWindow entry = it->second;
  userInfoWindows_.erase(it);
  StopExpiry(entry.timer);
  if (services_.bus == nullptr || !services_.bus->IsWindow(entry.window)) return false;
  return services_.bus->Post(entry.window, entry.messageId, 0, 0, MakePayload(M(message)));
}

// ---- ISmsItemHost ----

bool CKernel::SendSmsRequest(M& message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendSmsRequest");
  int32_t route = kRouteToServer;
  return Send(message, route, nullptr, -1);
}

bool CKernel::GetMacAddressBytes(std::array<uint8_t, 6>& address) {
  uint8_t mac[6] = {};
  const bool known = services_.host->GetMacAddress(mac);
  std::copy(mac, mac + 6, address.begin());
  return known;
}

bool CKernel::GetProductVersion(int& major, int& minor, int& build) {
  std::string error;
  uint32_t code = 0;
  return services_.host->GetProductVersion(major, minor, build, error, code);
}

bool CKernel::CreateGuidString(std::string& guid) { return ::CreateGuidString(guid); }

}  // namespace Zorv::Engine
