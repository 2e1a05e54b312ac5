// For tests: recording fakes of every service the engine is given, one
// event log they all write to, and a bench that builds a CKernel on them.
//
// Log lines by kind: "t:+6" a timer started, "t:-3" a running timer
// stopped, "t:-all" every timer removed, "t:fine+" / "t:fine-" the
// connection-is-fine timer; "m:203" a message sent (its type); "u:4:323" a
// UI code posted (with its value when it has one); "c:..." a call into a
// lower service.
#pragma once

#include <arpa/inet.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Kernel.h"
#include "engine/KernelServices.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "engine/bus/NotificationTestSupport.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/P2PReference.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Engine::Test {

// All fakes of a bench append to one log, which is what makes the order of events across services
// visible. Each access takes the mutex, so lines may come from whichever thread calls a fake.
class CEventLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  // Returns a copy, so a caller can walk through it while fakes go on adding lines.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // The lines of one kind ("t", "m", "u", "c") without their prefix, joined by blanks.
  std::string Kind(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string joined;
    for (const std::string& line : lines_) {
      // The colon is part of the comparison, so a kind matches only as a whole. From "t:-3",
      // "m:4", "t:+6" the kind "t" gives "-3 +6". A line shorter than the prefix just compares
      // unequal.
      if (line.compare(0, kind.size() + 1, kind + ":") != 0) continue;
      if (!joined.empty()) joined += ' ';
      joined += line.substr(kind.size() + 1);
    }
    return joined;
  }

 private:
  // Mutable because the const readers have to lock it as well.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The messages the engine handed to the peer-to-peer layer.
struct SSentMessage {
  std::vector<uint8_t> bytes;  // from the flags byte on
  bool encipher = false;
  int32_t route = 0;
  int slot = 0;
  // Parses the stored bytes afresh on each call, so a test can look into a message long after the
  // engine's own buffer is gone.
  CVoipSignalingMessageV2 Decoded() const {
    CVoipSignalingMessageV2 message;
    message.Decode(CVoipSignalingMessageV2::kCheckConnectionServerSession, bytes.data(),
                   static_cast<uint32_t>(bytes.size()), true);
    return message;
  }
};

// Tests steer it through the public result fields and read back what the engine did from the
// counters, the last values and the message list. Calls that belong in the ordered record go to
// the log as well.
class CFakeP2P final : public IKernelP2P {
 public:
  static constexpr int32_t kRouteWholeBuffer = 4;
  explicit CFakeP2P(CEventLog& log) : log_(log) {}
  // The listener is stored even when initResult makes the call fail, so a test can still reach it
  // afterwards.
  bool Init(const std::string& domain, IKernelP2PEvents* events) override {
    log_.Add("c:p2p init " + domain);
    events_ = events;
    return initResult;
  }
  void Shutdown() override { log_.Add("c:p2p shutdown"); }
  uint32_t GetConnectionType() override { return type; }
  // Getter and setter share one field. A test that wants a certain type must set it after any
  // engine step that writes it.
  void SetConnectionType(uint32_t t) override { type = t; }
  bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& user, const std::string& proxyUser,
                                  const std::string& proxyPassword) override {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    // The log line leaves out the address, which keeps the state table free of it; tests that care
    // read lastAddress, lastUser and lastProxy.
    log_.Add("c:p2p address");
    // The port in a sockaddr_in is in network byte order, so it is turned round before it is
    // printed; lastAddress reads as host, colon, port.
    lastAddress = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    lastUser = user;
    lastProxy = proxyUser + "/" + proxyPassword;
    return addressResult;
  }
  void SetConnectionServerEncryption(ICryptKeyContainer* cipher) override { encryption = cipher; }
  void SetLocalListeningPort(int port) override { log_.Add("c:p2p port " + std::to_string(port)); }
  bool GetLocalListeningPort(uint16_t& port) override {
    port = 5004;
    return true;
  }
  void SwitchUdpSockets() override { log_.Add("c:p2p switch"); }
  void StartHeartbeatDetection(uint32_t ms) override {
    log_.Add("c:hb detection " + std::to_string(ms));
    heartbeatRunning = true;
  }
  // Not logged, so a stopped detection never appears among the calls; a test sees it only through
  // heartbeatRunning.
  void StopHeartbeatDetection() override { heartbeatRunning = false; }
  bool IsHeartbeatDetectionRunning() override { return heartbeatRunning; }
  bool IsAnyHeartbeatReceived() override { return heartbeatReceived; }
  // The slot is free again, as the facade makes it.
  void EndSession(int slot, bool, bool) override {
    endedSessions.push_back(slot);
    references.erase(slot);
  }
  int GetClaimedCount() override { return claimed; }
  CP2PReference* GetReference(int slot) override {
    auto it = references.find(slot);
    return it == references.end() ? nullptr : it->second;
  }
  // A result of -1 means that no slot is known for the id, which is the answer until a test fills
  // the map.
  int FindSlotByServerCallId(uint32_t callId) override {
    auto it = serverCallIds.find(callId);
    return it == serverCallIds.end() ? -1 : it->second;
  }
  int FindSlotByPeer(uint32_t serverId, uint32_t sessionId, uint32_t callId) override {
    auto it = peerCallIds.find({serverId, sessionId, callId});
    return it == peerCallIds.end() ? -1 : it->second;
  }
  // Strips the transport's room, records the message with the route it was asked for, logs its
  // type, and only then applies the results the test chose. A send that returns false is therefore
  // still in the log and in messages.
  bool SendSignalingMessage(uint8_t* buffer, uint32_t length, bool encipher, int32_t& route, int slot) override {
    SSentMessage sent;
    // Route 4 hands the whole buffer over unchanged; every other route
    // leaves the transport's room in front.
    const uint32_t room = route == kRouteWholeBuffer ? 0 : CKernel::kTransportRoom;
    // The length counts from the start of the buffer, room included, so a message of n bytes
    // arrives with length room + n. Stored bytes start at the flags byte on every route, as
    // DecodeHeader and Decoded expect.
    sent.bytes.assign(buffer + room, buffer + length);
    sent.encipher = encipher;
    sent.route = route;
    sent.slot = slot;
    IEHeaderV2 header;
    CVoipSignalingMessageV2 probe;
    const bool read = probe.DecodeHeader(sent.bytes.data(), static_cast<uint32_t>(sent.bytes.size()), header);
    // A header that cannot be read is logged as "m:?", so a broken message still breaks the
    // comparison instead of vanishing.
    log_.Add("m:" + (read ? std::to_string(static_cast<uint32_t>(header.messagetype)) : std::string("?")));
    messages.push_back(std::move(sent));
    // The route is passed by reference and can be changed by the send. A negative routeAfterSend
    // leaves the engine's value alone; sent.route holds the value from before the change.
    if (routeAfterSend >= 0) route = routeAfterSend;
    return sendResult;
  }
  void IncreaseConnectSequenceNumber() override { ++connectSequence; }
  void ResetForReconnect() override { ++resets; }
  // An empty natAddress means there is no result yet. The port and NAT type are fixed and are
  // written even when the call returns false.
  bool GetNatResult(std::string& address, uint32_t& port, uint32_t& natType) override {
    address = natAddress;
    port = 7000;
    natType = 3;
    return !natAddress.empty();
  }
  bool IsUsingProxy(sockaddr_in& proxy) override {
    proxy = sockaddr_in{};
    proxy.sin_addr.s_addr = htonl(0x7f000009);
    return usingProxy;
  }

  IKernelP2PEvents* events_ = nullptr;
  uint32_t type = 0;
  bool initResult = true;
  bool addressResult = true;
  bool sendResult = true;
  int32_t routeAfterSend = -1;
  bool heartbeatRunning = false;
  bool heartbeatReceived = false;
  bool usingProxy = false;
  int claimed = 0;
  int connectSequence = 0;
  int resets = 0;
  std::string natAddress;
  std::string lastAddress, lastUser, lastProxy;
  // Starts as a non-null marker that must never be dereferenced. It lets a test tell that the
  // engine set the cipher to null from the engine never having set it.
  ICryptKeyContainer* encryption = reinterpret_cast<ICryptKeyContainer*>(1);
  std::vector<int> endedSessions;
  std::vector<SSentMessage> messages;
  // The slots' owners, and the slots the two call-id lookups find.
  std::map<int, CP2PReference*> references;
  std::map<uint32_t, int> serverCallIds;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, int> peerCallIds;

 private:
  CEventLog& log_;
};

// Lookups stay open: a request is only logged, and nothing comes back until the test calls Answer.
// That lets a test place the reply at any point of the sequence.
class CFakeDns final : public IKernelDns {
 public:
  explicit CFakeDns(CEventLog& log) : log_(log) {}
  bool Init(const std::string&, Callback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    log_.Add("c:dns init");
    return initResult;
  }
  void Exit() override { log_.Add("c:dns exit"); }
  // Always returns false and leaves the address untouched, so the caller has to wait for the
  // callback.
  bool GetRandomAddress(const std::string& name, uint32_t flags, uint32_t port, sockaddr_in*, bool useTcp,
                        bool needsAlias) override {
    char text[96];
    // Builds lines such as "c:dns csudp 0x10000001 11113 0 0": name, flags in hex, port, TCP and
    // alias. snprintf cuts the text at 95 characters, so a very long name would lose the fields
    // after it.
    snprintf(text, sizeof text, "c:dns %s %#x %u %d %d", name.c_str(), flags, port, useTcp ? 1 : 0,
             needsAlias ? 1 : 0);
    log_.Add(text);
    return false;
  }
  // Answers the pending lookup as the worker would.
  void Answer(int32_t result, const sockaddr_in& address) { callback_(context_, "name", result, &address); }

  bool initResult = true;

 private:
  CEventLog& log_;
  // Set by Init. Answer calls through it without a check, so the engine must have been initialised
  // on this fake first.
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};

class CFakeInternetTest final : public IKernelInternetTest {
 public:
  explicit CFakeInternetTest(CEventLog& log) : log_(log) {}
  // The attempt is logged whether or not it succeeds. The requester is kept so that a test can
  // report the outcome of the check itself.
  bool Start(Ng::IInternetTest* requester, uintptr_t& handle) override {
    log_.Add("c:internet start");
    this->requester = requester;
    // Counting up before the assignment makes the first handle 1, so a handle given out never
    // equals the 0 that Cancel writes. On failure the handle is left as it was.
    if (startResult) handle = ++next_;
    return startResult;
  }
  void Cancel(uintptr_t& handle) override {
    log_.Add("c:internet cancel");
    handle = 0;
  }
  bool startResult = true;
  Ng::IInternetTest* requester = nullptr;

 private:
  CEventLog& log_;
  uintptr_t next_ = 0;
};

class CFakeVtp final : public IKernelVtp {
 public:
  explicit CFakeVtp(CEventLog& log) : log_(log) {}
  bool Init(uint32_t, uint32_t, uint32_t, const std::string&, const std::string&, Vtp::IVtp*) override {
    log_.Add("c:vtp init");
    return true;
  }
  void Start() override { log_.Add("c:vtp start"); }
  void Cancel() override { log_.Add("c:vtp cancel"); }
  void Exit() override { log_.Add("c:vtp exit"); }
  void SetEmergencyVtpProxyAddress(const std::string& address, const std::string& service) override {
    log_.Add("c:vtp emergency " + address + " " + service);
  }
  // With sessionResult false the caller gets a reason as well; on success the reason is not
  // touched. The session's outcome is for the test to deliver, since nothing is called back here.
  bool StartConnectionServerSession(Vtp::ConnectionServerSession::IConnectionServerSession*,
                                    std::string& reason) override {
    log_.Add("c:cs start");
    if (!sessionResult) reason = "refused";
    return sessionResult;
  }
  // Logs each request to cancel, even without a session running, so the rows show what the engine
  // asked for and not what was really open.
  void CancelConnectionServerSession() override { log_.Add("c:cs cancel"); }
  bool sessionResult = true;

 private:
  CEventLog& log_;
};

class CFakeWebConfig final : public IKernelWebConfig {
 public:
  explicit CFakeWebConfig(CEventLog& log) : log_(log) {}
  void Init(::IWebConfig* listener) override {
    this->listener = listener;
    log_.Add("c:webconfig init");
  }
  void Exit() override { log_.Add("c:webconfig exit"); }
  bool Start(const std::string& user) override {
    // The user name is part of the line, and the default user of CFakeCredentials is why the state
    // table expects "webconfig start anna".
    log_.Add("c:webconfig start " + user);
    return startResult;
  }
  bool IsVtpForced() override { return forceVtp; }
  bool IsVtpCountry(int32_t country) override { return country == vtpCountry; }
  int32_t GetHeartbeatInterval() override { return heartbeatInterval; }
  bool IsMailHeartbeatFailEnabled() override { return mailHeartbeatFail; }
  ::IWebConfig* listener = nullptr;
  bool startResult = true;
  bool forceVtp = false;
  int32_t vtpCountry = -1;
  // At 0, together with a reply that carries no interval, the state table expects the engine to
  // start the detection with 20000.
  int32_t heartbeatInterval = 0;
  bool mailHeartbeatFail = false;

 private:
  CEventLog& log_;
};

class CFakeKeyContainer final : public IKernelKeyContainer {
 public:
  explicit CFakeKeyContainer(CEventLog& log) : log_(log) {}
  bool Open(const char* name, uint32_t type) override {
    log_.Add(std::string("c:keys open ") + name + " " + std::to_string(type));
    // failOpens counts down the refusals still to come: with 2, the first two opens fail and the
    // third succeeds.
    const bool ok = failOpens <= 0;
    if (!ok) --failOpens;
    // Adding the number of earlier opens gives each failure its own code, 0x80090016 for the first
    // and 0x80090017 for the second, so a test can tell which attempt an error report came from.
    lastError = ok ? 0 : 0x80090016u + static_cast<uint32_t>(openCalls);
    ++openCalls;
    return ok;
  }
  bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) override {
    // A missing blob and a buffer that is too small look the same to the caller, and in both cases
    // buffer and length stay unchanged.
    if (!haveBlob || size < blob.size()) return false;
    std::copy(blob.begin(), blob.end(), buffer);
    length = static_cast<uint32_t>(blob.size());
    return true;
  }
  bool CreateSessionKeyForPeer(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t&) override { return false; }
  bool ImportSessionKey(const uint8_t* key, uint32_t length) override {
    // The key is recorded before the result is returned, so a test can inspect it even when
    // importResult is false.
    imported.assign(key, key + length);
    return importResult;
  }
  bool Encrypt(uint8_t*, uint32_t, bool, uint32_t) override { return true; }
  // Undoes a test's "encipherment": every byte XORed with `xorKey`.
  int Decrypt(uint8_t* data, uint32_t length, bool, uint32_t) override {
    ++decryptions;
    // XOR undoes itself: 0x41 sent as 0x61 under the key 0x20 comes back as 0x41. The default key
    // 0 leaves the data as it is, so plain messages pass through unchanged.
    for (uint32_t i = 0; i < length; ++i) data[i] ^= xorKey;
    return 1;
  }
  void ResetStreams() override {}
  uint32_t GetLastErrorCode() override { return lastError; }
  void Release() override { log_.Add("c:keys release"); }

  int failOpens = 0;
  int openCalls = 0;
  uint32_t lastError = 0;
  uint8_t xorKey = 0;
  int decryptions = 0;
  bool haveBlob = true;
  std::vector<uint8_t> blob = std::vector<uint8_t>(84, 0x5a);
  bool importResult = true;
  std::vector<uint8_t> imported;

 private:
  CEventLog& log_;
};

class CFakeSettings final : public IClientSettings {
 public:
  explicit CFakeSettings(CEventLog& log) : log_(log) {}
  void Load(const std::string& user) override { log_.Add("c:settings load " + user); }
  // Saves and clears are counted instead of logged, so they do not disturb the order of the "c:"
  // lines.
  void Save() override { ++saves; }
  // Only counts. The other fields keep their values, so a test still reads what it set before.
  void Clear() override { ++clears; }
  bool GetProxyAuthentication() override { return proxyAuthentication; }
  std::string GetProxyUsername() override { return "proxyuser"; }
  std::string GetProxyPassword() override { return "proxypass"; }
  bool GetNextTimeConnectViaVtp() override { return nextViaVtp; }
  // Writes the field the getter reads, so a test can both preset the choice for the next
  // connection and see what the engine stored.
  void SetNextTimeConnectViaVtp(bool viaVtp) override { nextViaVtp = viaVtp; }
  std::string GetMyDisplayPicture() override { return picture; }
  std::string GetCallerIdForCalls() const override { return callerId; }
  bool proxyAuthentication = false;
  std::string callerId;
  bool nextViaVtp = false;
  std::string picture;
  int saves = 0;
  int clears = 0;

 private:
  CEventLog& log_;
};

class CFakeCredentials final : public ILoginCredentials {
 public:
  std::string GetUsername() override { return user; }
  std::string GetPassword() override { return password; }
  // The name appears in the expected web configuration calls of the state table, so changing this
  // default breaks those rows.
  std::string user = "anna";
  std::string password = "s3cret";
};

class CFakeHost final : public IKernelHost {
 public:
  explicit CFakeHost(CEventLog& log) : log_(log) {}
  // Hands out the values queued in fixedRand first, in order, and then numbers from 0 to 32767 of
  // a generator with a fixed seed, so each run sees the same sequence. A raw value of 40000, for
  // example, becomes 7232.
  int Rand() override {
    if (!fixedRand.empty()) {
      const int value = fixedRand.front();
      fixedRand.erase(fixedRand.begin());
      return value;
    }
    return static_cast<int>(generator() % 32768u);
  }
  bool IsControlKeyDown() override { return controlDown; }
  const CCommandLine& CommandLine() override { return line; }
  // The bytes are copied even when haveMac is false; only the return value tells the engine that
  // there is no address.
  bool GetMacAddress(uint8_t (&address)[6]) override {
    std::copy(mac.begin(), mac.end(), address);
    return haveMac;
  }
  bool GetLocalIpAddress(uint32_t& address) override {
    address = localAddress;
    // Zero stands for having no local address, so a test sets localAddress to 0 to make the call
    // fail.
    return localAddress != 0;
  }
  void RefreshAdapterInfo() override {}
  void SetCrashReportUserName(const std::string& name) override { crashUser = name; }
  void VtpConnectionOk() override { log_.Add("c:liveupdate ok"); }
  void VtpConnectionFailed() override { log_.Add("c:liveupdate failed"); }
  void SendMailText(const std::string& title, const std::string& body) override {
    // The log gets the title only, while mails keeps title and body joined by a bar for tests that
    // check the text.
    log_.Add("c:mail " + title);
    mails.push_back(title + "|" + body);
  }
  uint32_t GetUserUILanguageId() override { return 0x656e; }
  bool IsCallerIdPresentationRestricted() override { return presentationRestricted; }
  bool GetProductVersion(int& major, int& minor, int& build, std::string& error, uint32_t& code) override {
    major = 3;
    minor = 1;
    build = 722;
    // The error text and code are filled in on success too, so the caller has to go by the return
    // value.
    error = "GetProductVersion - sscanf";
    code = 13;
    return versionReadable;
  }
  std::string GetProductVersionText() override { return "3.01 build 722"; }
  std::string GetApplicationName() override { return "plovik"; }
  std::string GetVersionText() override { return "3.01 build 722"; }
  uint32_t GetExecutableChecksum() override { return 0x1234abcd; }
  bool GetUserSubFolder(const std::string&, const std::string& sub, std::string& path) override {
    // Without a folder the call fails and leaves the path alone. With one, the path is that
    // folder, a slash and the subfolder; the first argument plays no part.
    if (pictureFolder.empty()) return false;
    path = pictureFolder + "/" + sub;
    return true;
  }
  bool StartTimerEngine() override {
    log_.Add("c:timer engine start");
    return true;
  }
  void StopTimerEngine() override { log_.Add("c:timer engine stop"); }

  std::mt19937 generator{1234};
  std::vector<int> fixedRand;
  bool controlDown = false;
  CCommandLine line{"plovik"};
  std::array<uint8_t, 6> mac{0x00, 0x1b, 0x21, 0x3a, 0x4c, 0x5e};
  bool haveMac = true;
  uint32_t localAddress = 0x7f000105;
  bool versionReadable = true;
  bool presentationRestricted = false;
  std::string crashUser;
  std::string pictureFolder;
  std::vector<std::string> mails;

 private:
  CEventLog& log_;
};

// Timers as a set of running ids; due timers are whatever the test queues.
class CRecordingTimerThread final : public IKernelTimerThread {
 public:
  explicit CRecordingTimerThread(CEventLog& log) : log_(log) {}
  // The wake callback is dropped, so no timer ever runs out by itself and tests do not depend on
  // real time.
  bool Start(Wake, void*) override {
    log_.Add("c:timer thread start");
    running_thread = true;
    return true;
  }
  void Stop() override {
    log_.Add("c:timer thread stop");
    running_thread = false;
  }
  void StartTimer(uint32_t id, uint32_t ms, bool) override {
    // Logged without looking whether the id is already running, so starting a timer twice gives
    // two "+" lines and keeps the later duration.
    log_.Add("t:+" + std::to_string(id));
    running[id] = ms;
  }
  void StopTimer(uint32_t id) override {
    // erase returns how many entries it removed, so stopping an idle timer leaves no trace. This
    // is why Check arms timers first: a stop can only be seen on a running one.
    if (running.erase(id) != 0) log_.Add("t:-" + std::to_string(id));
  }
  void RestartTimer(uint32_t id) override {
    // The duration stays as it was, and a restart of a timer that is not running is ignored
    // without a line.
    if (running.count(id) != 0) log_.Add("t:restart" + std::to_string(id));
  }
  bool IsTimerRunning(uint32_t id) override { return running.count(id) != 0; }
  void StopAllTimers() override {
    // Logged even when nothing is running, and as a single line however many timers are removed.
    log_.Add("t:-all");
    running.clear();
  }
  // Returns one queued id per call, oldest first, and false once the queue is empty, so the caller
  // can loop until then. The timer leaves the running set without a "-" line, because it ran out
  // and was not stopped.
  bool GetExpiredTimer(uint32_t& id) override {
    if (due.empty()) return false;
    id = due.front();
    due.erase(due.begin());
    running.erase(id);
    return true;
  }
  // Silently arms timers, as if an earlier step had.
  void Arm(std::initializer_list<uint32_t> ids) {
    // The duration 1 is only a filler; being present in the map is what makes a timer count as
    // running.
    for (uint32_t id : ids) running[id] = 1;
  }
  std::map<uint32_t, uint32_t> running;  // id -> duration
  std::vector<uint32_t> due;
  bool running_thread = false;

 private:
  CEventLog& log_;
};

// Serves two sorts of timer told apart by name: "Request timeout" goes silently into
// requestTimers, any other name counts as the connection-is-fine timer and is logged. Both draw
// handles from one counter and share the owner field, which holds the owner of the latest start.
class CFakeTimers final : public Ng::TimersV2::Timers {
 public:
  explicit CFakeTimers(CEventLog& log) : log_(log) {}
  void StartTimer(uint32_t ms, bool, Ng::TimersV2::ITimers* owner, void*, Ng::TimersV2::TimerHandle* handle,
                  const std::string& name) override {
    // Requests' time-outs are kept apart from the connection-is-fine timer.
    if (name == "Request timeout") {
      *handle = ++next_;
      requestTimers.insert(*handle);
      this->owner = owner;
      lastRequestMs = ms;
      return;
    }
    log_.Add("t:fine+");
    *handle = ++next_;
    live.insert(*handle);
    this->owner = owner;
    lastMs = ms;
    lastName = name;
  }
  void StartTimer(uint32_t ms, Ng::TimersV2::ITimers* owner, void* context, Ng::TimersV2::TimerHandle* handle,
                  const std::string& name) override {
    StartTimer(ms, false, owner, context, handle, name);
  }
  // Both restarts do nothing: a timer here has no running clock, and it expires only when a test
  // says so.
  void RestartTimer(Ng::TimersV2::TimerHandle, uint32_t) override {}
  void RestartTimer(Ng::TimersV2::TimerHandle) override {}
  void StopTimer(Ng::TimersV2::TimerHandle handle) override {
    // Request time-outs are stopped without a line, which keeps them out of the timers column.
    if (requestTimers.erase(handle) != 0) return;
    // A second stop, or a stop after the timer expired, finds nothing to erase and logs nothing.
    if (live.erase(handle) != 0) log_.Add("t:fine-");
  }
  // Expires every running request time-out, oldest first.
  void ExpireRequests() {
    // Works on a copy, because the owner's handler may start or stop requests and so change the
    // set during the loop. Requests started by a handler are not in the copy and are left for a
    // later call.
    const std::set<Ng::TimersV2::TimerHandle> due = requestTimers;
    // Handles only ever grow and the set is sorted, which gives the order of starting.
    for (Ng::TimersV2::TimerHandle handle : due) {
      Ng::CFrameworkLock lock;
      // A request that an earlier handler has already stopped is gone from the real set, so it is
      // skipped even though the copy still lists it.
      if (requestTimers.erase(handle) != 0) owner->ITimersTimerExpired(handle, nullptr);
    }
  }
  std::set<Ng::TimersV2::TimerHandle> requestTimers;
  uint32_t lastRequestMs = 0;
  // Expires a live timer as the service would (with the framework lock).
  void Expire(Ng::TimersV2::TimerHandle handle) {
    Ng::CFrameworkLock lock;
    // Removed before the owner is told, so a handler that stops the same timer adds no "fine-"
    // line. The context given at the start is not kept; the owner gets null.
    live.erase(handle);
    owner->ITimersTimerExpired(handle, nullptr);
  }
  std::set<Ng::TimersV2::TimerHandle> live;
  Ng::TimersV2::ITimers* owner = nullptr;
  uint32_t lastMs = 0;
  std::string lastName;

 private:
  CEventLog& log_;
  // Raised before use, so the first handle is 1 and 0 is never given out.
  Ng::TimersV2::TimerHandle next_ = 0;
};

// A CKernel on the fakes, its main window id 1 on the recording sink
// (UI codes are logged as "u:" lines by LogUi).
struct SKernelBench {
  static constexpr WindowId kMainWindow = 1;
  // The message number under which UI codes arrive. Init hands the kernel other numbers, 1, 2 and
  // 13 above it, for its remaining messages, and LogUi skips posts that carry those.
  static constexpr uint32_t kEngineMessage = CKernel::kWmApp + 5;

  SKernelBench() {
    bus.AddWindow(kMainWindow);
    // Services are handed over here but Init is left to the test, which can therefore change a
    // fake's results or swap a service before the kernel first uses it.
    kernel.SetServices(Services());
  }
  // The fakes as the kernel's services (a test may swap one and set them again).
  SKernelServices Services() {
    // The structure holds plain pointers into this bench, so the bench must outlive any use the
    // kernel makes of them.
    SKernelServices services;
    services.p2p = &p2p;
    services.dns = &dns;
    services.internetTest = &internet;
    services.vtp = &vtp;
    services.webConfig = &webConfig;
    services.keyContainer = &keys;
    services.settings = &settings;
    services.credentials = &credentials;
    services.host = &host;
    services.timerThread = &timerThread;
    services.timers = &timers;
    services.bus = &bus;
    return services;
  }
  bool Init() {
    // The two detail codes are dropped; a test that needs them has to call kernel.Init itself.
    int32_t result = 0, error = 0;
    return kernel.Init(nullptr, kMainWindow, kEngineMessage, kEngineMessage + 1, kEngineMessage + 2,
                       kEngineMessage + 13, result, error);
  }
  // Moves the recorded UI posts of the main window into the log.
  void LogUi() {
    // Taking the posts empties the sink, so calling this again adds only new ones. The "u:" lines
    // land after all lines logged before the call, so their place among timers and messages says
    // nothing about when they were posted.
    for (const auto& post : bus.Take()) {
      if (post.window != kMainWindow || post.message != kEngineMessage) continue;
      // Only these two codes carry a value worth comparing: msgLOGGED_OFF with 323 gives
      // "u:4:323", while other codes are logged as the bare number.
      const bool valued = post.wParam == msgLOGGED_OFF || post.wParam == msgShowReloginDlg;
      log.Add("u:" + std::to_string(post.wParam) + (valued ? ":" + std::to_string(post.lParam) : std::string()));
    }
  }

  // Must stay the first of these members: they are built in the order of declaration, and nearly
  // every fake below takes a reference to it.
  CEventLog log;
  CFakeP2P p2p{log};
  CFakeDns dns{log};
  CFakeInternetTest internet{log};
  CFakeVtp vtp{log};
  CFakeWebConfig webConfig{log};
  CFakeKeyContainer keys{log};
  CFakeSettings settings{log};
  CFakeCredentials credentials;
  CFakeHost host{log};
  CRecordingTimerThread timerThread{log};
  CFakeTimers timers{log};
  CRecordingNotificationSink bus;
  // Must stay last. Members are destroyed in reverse order, so the kernel goes first, while the
  // fakes and the log it may still call are alive.
  CKernel kernel;
};

}  // namespace Zorv::Engine::Test
