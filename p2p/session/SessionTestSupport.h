// For tests only: two session hosts back to back in memory.
//
// CLoopbackHost plays the facade and the engine of one client. Signalling
// that a session sends is decoded and queued for the other host; Pump()
// delivers the queues until both are quiet, as the engine would: a
// SessionStart makes a new inbound session there (the test accepts or
// rejects it), other messages go to the session they name. The facade's
// results (start codes, connect results) are settable, its calls recorded.
// Key containers are a transparent fake whose session key only the
// container that asked for it can import. Timers run on a fake clock.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "p2p/CryptKeyContainer.h"
#include "p2p/session/P2PSession.h"
#include "p2p/session/P2PSessionHost.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace P2PSessionTest {

using Msg = CVoipSignalingMessageV2;

class CFakeKeys final : public ICryptKeyContainer {
 public:
  CFakeKeys(int serial, bool openOk) : serial_(serial), openOk_(openOk) {}
  bool Open(const char*, uint32_t) override { return open_ = openOk_; }
  bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) override {
    return Put(Blob(), buffer, size, length);
  }
  bool CreateSessionKeyForPeer(const uint8_t* peer, uint32_t peerLength, uint8_t* out, uint32_t size,
                               uint32_t& length) override {
    const std::string blob(reinterpret_cast<const char*>(peer), peerLength);
    if (!open_ || blob.rfind("pub", 0) != 0) return false;
    return Put("key" + blob, out, size, length);
  }
  bool ImportSessionKey(const uint8_t* blob, uint32_t length) override {
    imported_ = open_ && std::string(reinterpret_cast<const char*>(blob), length) == "key" + Blob();
    return imported_;
  }
  bool Encrypt(uint8_t*, uint32_t, bool, uint32_t) override { return true; }
  int Decrypt(uint8_t*, uint32_t, bool, uint32_t) override { return 1; }
  void ResetStreams() override {}
  bool Imported() const { return imported_; }

 private:
  std::string Blob() const { return "pub" + std::to_string(serial_); }
  bool Put(const std::string& text, uint8_t* out, uint32_t size, uint32_t& length) {
    if (!open_ || text.size() > size) return false;
    std::copy(text.begin(), text.end(), out);
    length = static_cast<uint32_t>(text.size());
    return true;
  }
  int serial_;
  bool openOk_;
  bool open_ = false;
  bool imported_ = false;
};

// A window that keeps every notification.
class CRecordingWindow final : public IP2PSessionWindow {
 public:
  struct SEntry {
    uint32_t code;
    int slotId;
    int messageType;  // -1: none
  };
  // Posted with the framework lock held (also on the timer thread): read it likewise.
  bool IP2PSessionWindow_Post(uint32_t, uint32_t code, std::unique_ptr<SP2PSessionNotification>& record) override {
    entries.push_back({code, record->slotId, record->message ? int(record->message->m_tHeader.messagetype) : -1});
    return true;
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const SEntry& e : entries) codes.push_back(e.code);
    return codes;
  }
  std::vector<SEntry> entries;
};

// Shared by the two hosts of a test: one fake clock, one timer service.
struct SWorld {
  SWorld() { timers.Init(); }
  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers{&clock};
  int nextKeySerial = 1;

  // Reads state that the timer thread changes.
  template <class F>
  static auto Locked(F f) {
    Zorv::Ng::CFrameworkLock lock;
    return f();
  }
  // Waits under the framework lock until `condition` holds.
  template <class F>
  static bool Until(F condition) {
    return Zorv::Platform::Eventually([&] { return Locked(condition); });
  }
};

class CLoopbackHost final : public IP2PSessionHost {
 public:
  CLoopbackHost(SWorld& world, std::string userName, std::string folder)
      : world_(world), userName_(std::move(userName)), folder_(std::move(folder)) {}
  ~CLoopbackHost() override {
    // Sessions still alive at the end of a test go with their host.
    Zorv::Ng::CFrameworkLock lock;
    while (!sessions_.empty()) delete sessions_.begin()->second;  // each gives its slot back
  }

  void Connect(CLoopbackHost& peer) {
    peer_ = &peer;
    peer.peer_ = this;
  }

  // ---- Settings of the fake facade and engine ----
  uint32_t startCode = 0;          // P2PResult code of both start operations
  bool connectResult = true;       // of both connect operations
  bool keysOpen = true;            // whether new key containers open
  bool allowThroughServer = true;  // "ALLOWDISPLAYPICTURETHROUGHCS"
  bool autoAccept = true;          // accept an inbound session at once
  uint32_t acceptCleanupMs = 60000;  // the cleanup delay it accepts with
  int inboundTestTimeoutMs = -1;
  std::string myPicture = "me";
  std::vector<std::string> contacts;
  IP2PSessionWindow* inboundWindow = nullptr;
  // Received messages that no session took (type), in order.
  std::vector<int> unrouted;
  // Every message this host sent (a decoded copy), in order.
  std::vector<Msg> sent;
  std::vector<int> endedSlots;
  int trickleCalls = 0;
  int connectCalls = 0;
  // Inbound sessions made by Pump.
  std::vector<CP2PSession*> inbound;
  // Called for a new inbound session that started, instead of accepting it.
  std::function<void(CP2PSession*)> onInbound;

  std::map<int, CP2PSession*>& Sessions() { return sessions_; }

  // Delivers this host's queued messages (not those they cause at the other).
  void DeliverQueued() {
    for (size_t n = queue_.size(); n > 0 && DeliverOne(); --n) {
    }
  }
  void DropQueue() { queue_.clear(); }

  // Delivers the queued messages of both hosts until neither has any left.
  static void Pump(CLoopbackHost& a, CLoopbackHost& b) {
    while (a.DeliverOne() || b.DeliverOne()) {
    }
  }

  // Messages of one type that this host sent.
  std::vector<const Msg*> SentOfType(int type) const {
    std::vector<const Msg*> out;
    for (const Msg& m : sent)
      if (static_cast<int>(m.m_tHeader.messagetype) == type) out.push_back(&m);
    return out;
  }

  // ---- IP2PSessionHost ----
  uint32_t StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media, int, int) override {
    if (startCode == 9) return startCode;
    id = ClaimSlot(owner);
    media.uiStreamId = static_cast<uint32_t>(id) | 0x40;
    media.tMediaEncapsulation.bZorvCustom1 = true;
    return startCode;
  }
  uint32_t StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2&, const IEClientIdentifierV1&, int, int& id,
                                  IEMediaInfoV2& media, int, int, int) override {
    if (startCode == 9) return startCode;
    id = ClaimSlot(owner);
    media.uiStreamId = static_cast<uint32_t>(id) | 0x40;
    return startCode;
  }
  bool ConnectOutboundP2PSession(int, const IEMediaInfoV2&, ICryptKeyContainer*, int) override {
    ++connectCalls;
    return connectResult;
  }
  bool ConnectInboundP2PSession(int, ICryptKeyContainer*) override {
    ++connectCalls;
    return connectResult;
  }
  void StartTrickleMode(int) override { ++trickleCalls; }
  void StopSendingTestMessages(int) override {}
  void EndConnection(int) override {}
  bool GetLocalListeningPort(uint16_t& port) override {
    port = 5004;
    return true;
  }
  bool SendSignalingMessage(uint8_t* bytes, uint32_t length, bool, int, int) override {
    Msg decoded;
    if (length < 18 || !decoded.Decode(Msg::kCheckPeerToPeerReceived, bytes + 18, length - 18, true)) return false;
    sent.push_back(decoded);
    if (peer_) peer_->queue_.push_back(decoded);
    return true;
  }
  uint32_t GetSessionId() override { return 77; }
  std::string GetOwnUserName() override { return userName_; }
  std::string GetOwnDisplayName() override { return userName_ + " display"; }
  std::string GetContactDisplayName(const std::string& user) override { return user; }
  bool IsContact(const std::string& user) override {
    return std::find(contacts.begin(), contacts.end(), user) != contacts.end();
  }
  bool GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override {
    major = version[0];
    minor = version[1];
    build = version[2];
    return true;
  }
  uint32_t version[3] = {4, 2, 500};
  uint32_t GetLocalIpAddress() override { return 0x7F000001; }
  std::unique_ptr<ICryptKeyContainer> CreateKeyContainer() override {
    auto keys = std::make_unique<CFakeKeys>(world_.nextKeySerial++, keysOpen);
    lastKeys = keys.get();
    return keys;
  }
  CFakeKeys* lastKeys = nullptr;
  void EndSession(int slot) override {
    endedSlots.push_back(slot);
    sessions_.erase(slot);
  }
  CP2PSession* GetP2PSession(int slot) override {
    auto it = sessions_.find(slot);
    return it == sessions_.end() ? nullptr : it->second;
  }
  std::string GetCallDisplayName(int slot) override { return "Callid " + std::to_string(slot); }
  bool ReadWebConfigFlag(const std::string& key) override {
    return key == "ALLOWDISPLAYPICTURETHROUGHCS" && allowThroughServer;
  }
  std::string GetTransferFolder() override { return folder_ + "/transfers"; }
  // Made when missing, as the engine's folders are.
  std::string GetContactPictureFolder() override { return Made(folder_ + "/Display Pictures"); }
  std::string GetOwnPictureFolder() override { return Made(folder_ + "/My Display Pictures"); }
  std::string GetMyDisplayPicture() override { return myPicture; }
  Zorv::Ng::TimersV2::Timers& GetTimers() override { return world_.timers; }

 private:
  static std::string Made(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path;
  }
  int ClaimSlot(CP2PSession* owner) {
    const int id = nextSlot_++;
    sessions_[id] = owner;
    return id;
  }

  // The engine's part: one queued message to its session.
  bool DeliverOne() {
    if (queue_.empty()) return false;
    Msg message = queue_.front();
    queue_.pop_front();
    Zorv::Ng::CFrameworkLock lock;
    if (message.m_tHeader.messagetype == Msg::mtSessionStart) {
      auto* session = new CP2PSession(*this, inboundWindow, 1);
      inbound.push_back(session);
      if (session->StartInbound(message, inboundTestTimeoutMs)) {
        if (onInbound) {
          onInbound(session);
        } else if (autoAccept) {
          session->AcceptInbound(acceptCleanupMs);
        }
      } else if (session->GetSlotId() == -1) {
        inbound.pop_back();
        delete session;
      }
      return true;
    }
    CP2PSession* target = nullptr;
    if (message.IsPresent(Msg::ieCallIdV1)) {
      const IECallIdV1& callId = message.m_tCallIdV1;
      if (callId.bInitiator) {
        for (auto& [slot, session] : sessions_)
          if (session->GetPeerCallId() == static_cast<int>(callId.uiCallId)) target = session;
      } else {
        target = GetP2PSession(static_cast<int>(callId.uiCallId));
      }
    }
    if (target) {
      target->MessageFromOtherParty(message);
    } else {
      unrouted.push_back(message.m_tHeader.messagetype);
    }
    return true;
  }

  SWorld& world_;
  std::string userName_;
  std::string folder_;
  CLoopbackHost* peer_ = nullptr;
  std::deque<Msg> queue_;
  std::map<int, CP2PSession*> sessions_;
  int nextSlot_ = 0;
};

}  // namespace P2PSessionTest
