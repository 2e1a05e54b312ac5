/*
 * Gives peer-to-peer sessions what they need from the engine around them: transport operations go
 * through a bridge to the facade, while names, folders, versions and contacts come from the
 * kernel, the credentials and the host. Starting a session converts its media description to the
 * neutral form and back, and records the session under the slot the facade gave it. That slot map
 * is the shared state: both start methods fill it, GetP2PSession reads it and EndSession removes
 * the entry. Lookups that find nothing mostly fall back to a plainer value, such as the user name,
 * or to an empty string.
 */
#include "engine/KernelSessionHost.h"

#include "engine/brand/UserFolders.h"

#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "engine/keys/CryptKeyContainer.h"
#include "engine/webconfig/WebConfig.h"
#include "p2p/session/MessageMediaInfo.h"
#include "p2p/session/P2PSession.h"
#include "platform/File.h"
#include "platform/Process.h"

namespace Zorv::Engine {

namespace {

// The facade's start code of a start that waits for the call's public port.
constexpr uint32_t kWaitForResult = 2;
constexpr const char* kDisplayPictureThroughServer = "ALLOWDISPLAYPICTURETHROUGHCS";

}  // namespace

// The credentials and the host are abstract interfaces held by reference, so they must outlive
// this object; only the key folder's path is owned here.
CKernelSessionHost::CKernelSessionHost(CKernel& kernel, CP2PInterface& facade, ILoginCredentials& credentials,
                                       IKernelHost& host, Ng::TimersV2::Timers& timers, std::string keyFolder)
    : kernel_(kernel),
      bridge_(facade, noEvents_),
      credentials_(credentials),
      host_(host),
      timers_(timers),
      keyFolder_(std::move(keyFolder)) {}

CKernelSessionHost::~CKernelSessionHost() = default;

// `media` goes in as the session's own description and comes back as the bridge left it, whatever
// the returned code. A session is recorded only under a slot of 0 or more: id 5 stores the owner
// at 5, id -1 leaves the map alone. The map holds plain pointers and does not own the sessions, so
// a session must be taken out through EndSession before it is destroyed.
uint32_t CKernelSessionHost::StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media,
                                                     int predictionMs, int testTimeoutMs) {
  SMediaDescription own = ToNeutralMedia(media);
  const uint32_t code = bridge_.StartOutbound(owner, id, own, predictionMs, testTimeoutMs);
  media = FromNeutralMedia(own);
  if (id >= 0) sessions_[id] = owner;
  return code;
}

// Works like the outbound start, but also passes on the caller's media and what identifies the
// remote call: the client's connection server id and session id together with the remote call
// index. Only `media` is written back; the caller's description is just read.
uint32_t CKernelSessionHost::StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2& callerMedia,
                                                    const IEClientIdentifierV1& client, int remoteCallIndex, int& id,
                                                    IEMediaInfoV2& media, int relayMode, int predictionMs,
                                                    int testTimeoutMs) {
  SMediaDescription own = ToNeutralMedia(media);
  const uint32_t code =
      bridge_.StartInbound(owner, ToNeutralMedia(callerMedia), client.uiConnectionServerId, client.uiSessionId,
                           remoteCallIndex, id, own, relayMode, predictionMs, testTimeoutMs);
  media = FromNeutralMedia(own);
  if (id >= 0) sessions_[id] = owner;
  (void)kWaitForResult;
  return code;
}

bool CKernelSessionHost::ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peerMedia, ICryptKeyContainer* cipher,
                                                   int relayMode) {
  return bridge_.ConnectOutbound(id, ToNeutralMedia(peerMedia), cipher, relayMode);
}

bool CKernelSessionHost::ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) {
  return bridge_.ConnectInbound(id, cipher);
}

void CKernelSessionHost::StartTrickleMode(int id) { bridge_.StartTrickleMode(id); }
void CKernelSessionHost::StopSendingTestMessages(int id) { bridge_.StopSendingTestMessages(id); }
// Leaves the slot map alone, so GetP2PSession still finds the session until EndSession is called.
void CKernelSessionHost::EndConnection(int id) { bridge_.EndConnection(id); }
bool CKernelSessionHost::GetLocalListeningPort(uint16_t& port) { return bridge_.GetLocalListeningPort(port); }

// `route` is taken by value here, so the caller does not learn of a route changed further down.
bool CKernelSessionHost::SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id) {
  return bridge_.SendSignalingMessage(bytes, length, encrypt, route, id);
}

uint32_t CKernelSessionHost::GetSessionId() { return kernel_.GetSessionId(); }
std::string CKernelSessionHost::GetOwnUserName() { return credentials_.GetUsername(); }

std::string CKernelSessionHost::GetOwnDisplayName() {
  const std::string name = kernel_.GetOwnDisplayName();
  return name.empty() ? credentials_.GetUsername() : name;
}

std::string CKernelSessionHost::GetContactDisplayName(const std::string& userName) {
  uint32_t kind = 1;  // a user of the service
  std::string name;
  // The store must both find the contact and give a name that is not empty; otherwise the user
  // name is shown.
  return kernel_.GetContactStore().GetDisplayName(userName, kind, name) && !name.empty() ? name : userName;
}

bool CKernelSessionHost::IsContact(const std::string& userName) {
  CContactRecord record;
  // Only the result of the lookup counts; the record is there because the call needs somewhere to
  // put its data.
  return kernel_.GetContactStore().FindContact(userName, 1, record);
}

bool CKernelSessionHost::GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) {
  int a = 0, b = 0, c = 0;
  std::string error;
  uint32_t code = 0;
  // On failure the three outputs keep the values the caller gave them, and the error text and code
  // are dropped.
  if (!host_.GetProductVersion(a, b, c, error, code)) return false;
  major = static_cast<uint32_t>(a);
  minor = static_cast<uint32_t>(b);
  build = static_cast<uint32_t>(c);
  return true;
}

uint32_t CKernelSessionHost::GetLocalIpAddress() {
  uint32_t address = 0;
  // The host's adapter lookup comes first; the bridge's address is used only when that lookup
  // reports failure.
  return host_.GetLocalIpAddress(address) ? address : bridge_.GetIpAddress();
}

std::unique_ptr<ICryptKeyContainer> CKernelSessionHost::CreateKeyContainer() {
  // Each call makes a new container over the same key folder, and the caller owns it.
  return std::make_unique<CCryptKeyContainer>(keyFolder_);
}

void CKernelSessionHost::EndSession(int slot) {
  // The entry goes before the kernel is told, so a lookup of this slot made while the kernel ends
  // the session already gives nullptr. Erasing a slot that was never recorded does nothing.
  sessions_.erase(slot);
  kernel_.EndSession(slot);
}

CP2PSession* CKernelSessionHost::GetP2PSession(int slot) {
  // Uses find rather than the index operator, which would insert an empty entry for an unknown
  // slot.
  auto it = sessions_.find(slot);
  return it == sessions_.end() ? nullptr : it->second;
}

// Slot 5 gives "Callid 5".
std::string CKernelSessionHost::GetCallDisplayName(int slot) { return "Callid " + std::to_string(slot); }

// Knows a single key, answered from the process-wide web configuration; any other key reads as
// false.
bool CKernelSessionHost::ReadWebConfigFlag(const std::string& key) {
  if (key == kDisplayPictureThroughServer) return CWebConfig::GetInstance().IsDisplayPictureThroughCsAllowed();
  return false;
}

std::string CKernelSessionHost::GetTransferFolder() {
  std::string path;
  // An empty string tells the caller that the folder could not be made.
  return host_.GetUserSubFolder(credentials_.GetUsername(), "Transfers", path) ? path : std::string();
}

// The folder the contact store reads the pictures from.
std::string CKernelSessionHost::GetContactPictureFolder() { return GetDisplayPictureFolder(); }

std::string CKernelSessionHost::GetOwnPictureFolder() {
  std::string path;
  return host_.GetUserSubFolder(credentials_.GetUsername(), "My Display Pictures", path) ? path : std::string();
}

// Without client settings the result is empty, the same as for a missing folder.
std::string CKernelSessionHost::GetMyDisplayPicture() { return settings_ != nullptr ? settings_->GetMyDisplayPicture() : std::string(); }

Ng::TimersV2::Timers& CKernelSessionHost::GetTimers() { return timers_; }

}  // namespace Zorv::Engine
