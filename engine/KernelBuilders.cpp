// The engine's outgoing requests that belong to no call: one builder per
// message kind, each filling its elements and handing the message to Send
// (route 1: to the peer when a direct path exists, else to the server).
// The logon-path messages are in KernelLogon.cpp, the call and session
// messages in KernelCallMessages.cpp.
#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "engine/brand/Guid.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

constexpr int32_t kRouteToServer = 1;
constexpr uint16_t kResultRefused = 30;
// Unit code sent beside the heartbeat value: an interval of 10000 ms goes out as unit 2, value
// 10000.
constexpr uint16_t kIntervalMilliseconds = 2;
constexpr uint16_t kResultOk = 1;
// The sender the service shows for a queued message the client leaves.
constexpr const char* kQueuedMessageSender = "Calvanet";

}  // namespace

// The text is fixed and the caller passes nothing in, so the message doesn't say which element was
// missing or from which message. Send's result is dropped, so a caller never learns that the
// report didn't go out.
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

// The three overloads share the type mtStats and differ only in the elements they mark present.
// This one carries the interval alone, without process version or label.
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

// Takes no lock of its own; both callers already hold the framework lock. The label number is cut
// to 16 bits, so a value above 65535 would lose its upper part.
void CKernel::PutQoxInfo(M& message) {
  message.SetPresent(M::ieQoxInfoV1);
  message.m_tQoxInfoV1 = {0, static_cast<uint16_t>(GetLabelNumber())};
}

void CKernel::SendStatsMessage(const SUsageCounters& counters) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendStatsMessage");
  M message;
  message.m_tHeader.messagetype = M::mtStats;
  PutProcessVersion(message);
  PutQoxInfo(message);
  message.SetPresent(M::ieClientStatsV2);
  IEClientStatsV2& stats = message.m_tClientStatsV2;
  // Resets the whole element first, so that a field not assigned below goes out with its default
  // value.
  stats = {};
  // The clock is read once for both fields. Two readings on either side of midnight could pair the
  // old day with the new time.
  const int64_t now = Now();
  M::SetLegacyDateFromCTime(stats.Date, now);
  M::SetLegacyTimeFromCTime(stats.Time, now);
  stats.uiStarts = counters.starts;
  stats.uiManStops = counters.manStops;
  stats.uiCrashes = counters.crashes;
  stats.uiAutoStops = counters.autoStops;
  stats.uiLogonOk = counters.logonOk;
  stats.uiLogonFail = counters.logonFail;
  stats.uiStartPSTN = counters.startPstn;
  stats.uiStartP2P = counters.startP2P;
  stats.uiConnPSTN = counters.connPstn;
  stats.uiConnP2P = counters.connP2P;
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

void CKernel::SendStatsMessage(const IEAutoModifyContactStatsV1& autoModifyStats) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendStatsMessage");
  M message;
  message.m_tHeader.messagetype = M::mtStats;
  PutQoxInfo(message);
  message.SetPresent(M::ieAutoModifyContactStatsV1);
  message.m_tAutoModifyContactStatsV1 = autoModifyStats;
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

// Each recipient gets one message with every named contact the store holds
// (users of the service in their user-information form, others by name),
// addressed to it by its DestinationV1: Send puts the sender's own name into
// the header, so the header cannot carry the recipient.
void CKernel::SendSendContactMessage(const std::vector<std::string>& recipients,
                                     const std::vector<std::string>& contacts) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendSendContactMessage");
  M message;
  message.m_tHeader.messagetype = M::mtSendContact;
  for (const std::string& name : contacts) {
    // Only an argument for the lookup; the choice between the two forms below goes by the record's
    // own kind.
    uint32_t kind = CContactRecord::kKindUnknown;
    const CContactRecord* contact = contactStore_->GetStoredContact(name, kind);
    if (contact == nullptr) continue;
    if (contact->kind == CContactRecord::kKindUser) {
      IEUserInfoV2 info;
      CContactRecord::ContactToUserInfo(*contact, info);
      message.AddUserInfo(info);
    } else {
      IEUsernameV1 entry;
      entry.username = contact->userName;
      message.AddUsername(entry);
    }
  }
  // Names the store doesn't hold were skipped above, so both lists can be empty even when the
  // caller named contacts. With "a" unknown and "b" stored as a non-user, one username entry
  // remains and the message still goes out.
  if (message.m_lstUserInfoV2.empty() && message.m_lstUsernameV1.empty()) {
    ZORV_TRACE("CKernel::SendSendContactMessage - none of the contacts is stored, nothing sent");
    return;
  }
  // The contact lists are built once and the same message is sent again for each recipient, with
  // only the destination replaced. Recipients "x", "" and "y" give two messages. A failed Send
  // doesn't stop the rest, and the route is set afresh each time.
  for (const std::string& recipient : recipients) {
    if (recipient.empty()) continue;
    message.SetPresent(M::ieDestinationV1);
    message.m_tDestinationV1 = {M::ptClient, recipient};
    int32_t route = kRouteToServer;
    Send(message, route, nullptr, -1);
  }
}

void CKernel::SendQueuedMessage(const std::string& text, uint32_t messageType, const SLegacyDateTime& creationDate) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendQueuedMessage");
  M message;
  message.m_tHeader.messagetype = M::mtQueuedMessage;
  message.SetPresent(M::ieQueuedMessageV2);
  IEQueuedMessageV2& queued = message.m_tQueuedMessageV2;
  queued.sender = kQueuedMessageSender;
  queued.messageId = 0;
  queued.creationdate = creationDate;
  // The number is cast without a range check, so the caller must pass a value of
  // EQueuedMessageType.
  queued.messagetype = static_cast<M::EQueuedMessageType>(messageType);
  queued.message = text;
  // The element's text has room for 256 bytes; the whole text travels
  // beside it.
  if (!text.empty()) {
    message.SetPresent(M::ieBinaryDataV1);
    message.m_tBinaryDataV1.Set(text.data(), text.size());
  }
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

// Gives an empty string unless the greeting exists, whereas the overload below can fill in a path
// and still return false.
std::string CKernel::GetCustomWelcomeMessageFile() {
  std::string path;
  return GetCustomWelcomeMessageFile(path) ? path : std::string();
}

// What the path holds on false depends on the cause: untouched when not logged on, cleared when
// the file name or the folder is missing, and otherwise the place where the greeting belongs
// although no file is there yet.
bool CKernel::GetCustomWelcomeMessageFile(std::string& path) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::GetCustomWelcomeMessageFile");
  if (state_ != LOGGED_ON) return false;
  const std::string name = UserNameToFileName(UserName());
  std::string folder;
  if (name.empty() || !GetAppDataFolder(folder)) {
    path.clear();
    return false;
  }
  const std::string fileName = "Welcome_" + name + ".wav";
  path = Platform::JoinPath(folder, fileName);
  // Older versions left the greeting beside the folder, its name glued to
  // the folder's.
  const std::string oldPath = folder + fileName;
  // The move is the last operand, so it runs only when the old file exists and the new one
  // doesn't; a greeting already in the folder is never replaced. For folder "/data/app" and name
  // "anna", "/data/appWelcome_anna.wav" becomes "/data/app/Welcome_anna.wav". A failed move is
  // only traced, and the check below then returns false.
  if (Platform::FileExists(oldPath) && !Platform::FileExists(path) && !Platform::RenameFile(oldPath, path)) {
    ZORV_TRACE("CKernel::GetCustomWelcomeMessageFile - the older greeting could not be moved to %s", path.c_str());
  }
  return Platform::FileExists(path);
}

// The answer names the window through the GUID the engine issued; only
// that answer, from the server, reaches the window (HandleSignalingMessage).
std::string CKernel::SendGetUserInfoMessage(const std::string& userName, WindowId window, uint32_t messageId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendGetUserInfoMessage");
  std::string guid;
  // Without a GUID the answer couldn't be matched to its window, so nothing is sent and the caller
  // gets an empty string.
  if (!::CreateGuidString(guid)) return {};
  M message;
  message.m_tHeader.messagetype = M::mtUserProfileRequest;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = userName;
  message.SetPresent(M::ieWindowMsgV1);
  // The message carries the window cut to 32 bits; delivery uses the full value kept in the table
  // entry.
  message.m_tWindowMsgV1.WindowHandle = static_cast<uint32_t>(window);
  message.m_tWindowMsgV1.Message = messageId;
  message.m_tWindowMsgV1.Guid = guid;
  int32_t route = kRouteToServer;
  // The entry and its timer are made only after a successful Send, so a failed request leaves
  // nothing to expire.
  if (!Send(message, route, nullptr, -1)) return {};
  SUserInfoWindow entry;
  entry.window = window;
  entry.messageId = messageId;
  // The timer carries the GUID, the same key the table uses, to tie the expiry to this request.
  entry.timer = StartExpiry(RequestTimeoutMs(0), STimed{ETimed::kUserInfo, 0, guid});
  userInfoWindows_[guid] = entry;
  return guid;
}

bool CKernel::DeliverToUserInfoWindow(const M& message, bool peer) {
  if (peer) {
    ZORV_TRACE("CKernel::HandleSignalingMessage - a peer named a window, message dropped");
    return false;
  }
  auto it = userInfoWindows_.find(message.m_tWindowMsgV1.Guid);
  if (it == userInfoWindows_.end()) {
    ZORV_TRACE("CKernel::HandleSignalingMessage - a window the engine did not ask for, message dropped");
    return false;
  }
  // Copied because the erase invalidates the iterator. Erasing before the post makes each GUID
  // good for one answer: a second one with the same GUID ends in the branch above.
  SUserInfoWindow entry = it->second;
  userInfoWindows_.erase(it);
  StopExpiry(entry.timer);
  // The window may have closed while the request was out; the entry is gone by then and the answer
  // is dropped.
  if (services_.bus == nullptr || !services_.bus->IsWindow(entry.window)) return false;
  // Window and message number come from the entry, not from the received message, so an answer
  // can't pick another target. The payload gets its own copy, as the caller keeps the original.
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
  // Copied even when the host reports no address, so on false the caller's old bytes are
  // overwritten too.
  std::copy(mac, mac + 6, address.begin());
  return known;
}

// The host's error text and code are dropped; the caller learns only whether the version was read.
bool CKernel::GetProductVersion(int& major, int& minor, int& build) {
  std::string error;
  uint32_t code = 0;
  return services_.host->GetProductVersion(major, minor, build, error, code);
}

// The leading :: is needed: without it the name would find this member and call itself without
// end.
bool CKernel::CreateGuidString(std::string& guid) { return ::CreateGuidString(guid); }

}  // namespace Zorv::Engine
