// The portal: carries sessions between processes of the framework.
//
// A server process listens with its portal (Listen); a client's portal holds
// links to the server instances (Connect). Each side identifies itself on a
// link with its name, instance, version, computer, priority and the number
// of the distribution it belongs to (read from the configuration:
// "Distribution" "Distribution" / "Priority", and
// "\applications\<application>\system\Distribution" "DistributionSize").
// The portal groups the identified remote instances into distributions and
// follows which are up. A session opened on the portal (CPortalService,
// PortalService.h) goes to an up distribution (round robin) and there to an
// up instance of the highest priority (round robin among equals); a
// refusal because that instance went down moves it, with the same id, to
// another instance. The far end hands an accepted session to its acceptor,
// answers it (AnswerSession) and the answer reaches the session's listener.
//
//   CPortal server("mail", context, &acceptor);            // server process
//   server.SetUp(true);
//   server.Listen(port, loopbackAddress);
//   CPortal client("mail", 0, nullptr);                    // client process
//   client.SetUp(true);
//   client.Connect("127.0.0.2", port);
//   CPortalService::GetInstance().StartSession(client.GetHandle(), &request, &listener, context, session);
//
// Handles: a portal and each session get a framework system reference when
// made and release it when they go; a handle is looked up only among the
// handles of its own kind, so a session's handle never finds a portal.
//
// Threads: every entry point runs with the framework lock held (the TCP
// engine and the timers call with it held; the operations for users take
// it). Listener and acceptor calls run under it, inside the portal's
// processing, and may call the portal service again.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/services/PortalMsg.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Ng::Configuration {
class CConfigurationStore;
}
namespace Zorv::Ng::Fcr {
class CFcrMessageConnection;
}

namespace Zorv::Ng::PortalV2 {

// A portal's or a session's handle (a framework system reference); 0: none.
using THandle = uint32_t;
using TPayload = std::vector<uint8_t>;

// The user of a session.
class ISession {
 public:
  virtual void OnSessionFailed(THandle session, uintptr_t context, const std::string& reason) = 0;
  // `payload`: the final message, or null when the end carried none.
  virtual void OnSessionEnded(THandle session, uintptr_t context, const TPayload* payload) = 0;
  virtual void OnSessionMessage(THandle session, uintptr_t context, const TPayload& payload) = 0;

 protected:
  ~ISession() = default;
};

// Takes the sessions that peers open on a portal: sets the new session's
// listener (may stay null) and its context.
class ISessionAcceptor {
 public:
  virtual void AcceptSession(THandle portal, uintptr_t portalContext, THandle session, const TPayload& firstPayload,
                             ISession*& listener, uintptr_t& listenerContext) = 0;

 protected:
  ~ISessionAcceptor() = default;
};

// Six counters of a portal's sessions.
struct TPortalStatistics {
  uint32_t openIncoming = 0;
  uint32_t openOutgoing = 0;
  uint32_t maxIncoming = 0;
  uint32_t maxOutgoing = 0;
  uint32_t closedIncoming = 0;
  uint32_t closedOutgoing = 0;
};

// What a portal knows of the process at the other end of a link.
struct TInstanceInfo {
  std::string name;
  std::string instanceText;
  int32_t instanceNumber = 0;
  std::string versionText;
  std::string computerName;
  int32_t priority = 0;
};

namespace _Private {

class CPortal;
class CDistribution;
class CInstance;

class CSession {
 public:
  CSession(CPortal& portal, bool outgoing, uint64_t id);
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  CPortal& portal;
  THandle handle = 0;
  const bool outgoing;
  uint64_t id;
  CInstance* instance = nullptr;
  ISession* listener = nullptr;
  uintptr_t listenerContext = 0;
  TPayload firstPayload;
};

class CInstance {
 public:
  CInstance(CPortal& portal, uint32_t link, bool outbound, bool locallyUp, std::string remoteAddress);
  ~CInstance();
  CInstance(const CInstance&) = delete;
  CInstance& operator=(const CInstance&) = delete;

  CPortal& portal;
  uint32_t link = 0;  // 0 once closed
  bool outbound = false;
  int32_t peerVersion = 1;
  CDistribution* distribution = nullptr;
  bool identified = false;
  std::string remoteAddress;
  std::string computerName, name, versionText, instanceText;
  int32_t instanceNumber = 0;
  int32_t priority = 0;
  int32_t distributionSize = -1;
  int32_t lastSentDistributionSize = -1;
  int32_t lastSentDistribution = -1;
  bool up = false;
  bool locallyUp = false;
  std::map<uint64_t, std::unique_ptr<CSession>> ownSessions;
  std::map<uint64_t, std::unique_ptr<CSession>> peerSessions;
};

class CDistribution {
 public:
  CDistribution(CPortal& portal, int32_t number);

  void Sort();
  // An up instance of the highest priority, in turn; null when none.
  CInstance* PickInstance();
  void Remove(CInstance* instance);

  CPortal& portal;
  const int32_t number;
  int32_t roundRobin;
  int32_t upCountWithHighestPriority = 0;
  std::vector<CInstance*> instances;
  bool up = false;
};

// What a portal works with; null: the process-wide ones.
struct SPortalParts {
  Connections::CAsyncTcp64* engine = nullptr;
  TimersV2::Timers* timers = nullptr;
  Configuration::CConfigurationStore* store = nullptr;
  Fcr::CFcrMessageConnection* status = nullptr;
  // This process as it identifies itself; unset: the framework application's.
  std::optional<std::string> applicationName, versionText, instanceText, computerName;
  std::optional<int32_t> instanceNumber;
};

class CPortal final : public Connections::IAsyncTcp64Server,
                      public Connections::IAsyncTcp64ClientOutbound,
                      public TimersV2::ITimers {
 public:
  static constexpr uint32_t kRetryMs = 10000;
  static constexpr int32_t kPortalVersion = 4;
  static constexpr uint32_t kDistributionSizeStatus = 1502;
  static constexpr uint32_t kDistributionChangeStatus = 1388;
  static constexpr const char* kInstanceDown = "instance is down";
  static constexpr const char* kNotIdentified = "Instance has not yet identified itself, unable to accept session";
  static constexpr const char* kConnectionClosed = "Connection closed";

  using SParts = SPortalParts;

  // `name` goes out as the instance specifier when not empty and names the
  // portal in its status messages; `acceptor` (may be null: every session a
  // peer opens is then accepted without a listener) takes the sessions peers
  // open, with `context`.
  CPortal(std::string name, uintptr_t context, ISessionAcceptor* acceptor, SParts parts = {});
  ~CPortal();
  CPortal(const CPortal&) = delete;
  CPortal& operator=(const CPortal&) = delete;

  THandle GetHandle() const { return handle_; }
  const std::string& GetName() const { return name_; }

  // Whether this portal takes sessions (and says so to its peers); links
  // made while it is set start up. Set it before the links come.
  void SetUp(bool up) { upFlag_ = up; }
  // Listens for portal links on the port; a port that cannot be opened is
  // tried again every 10 s. `localAddress` (host order) binds the listener;
  // unset: every address. The bound port (0 before it is up).
  void Listen(uint16_t port, std::optional<uint32_t> localAddress);
  uint16_t GetListenPort() const { return boundPort_; }
  // Keeps a link to a server instance open (tried again 10 s after it fails
  // or ends).
  void Connect(const std::string& address, uint16_t port);

  // ---- the portal service's operations (framework lock held) ----
  CDistribution* PickDistribution(std::optional<int32_t> number, bool requireUp);
  // An outgoing session on an instance; its handle (0: no instance).
  THandle StartSession(const TPayload& firstPayload, ISession* listener, uintptr_t listenerContext);
  // Removes and destroys the session, telling nobody.
  void CloseSession(CSession& session);
  // Answers a session a peer opened: a message, or (last) its end with the
  // final message. False when the handle names no session a peer opened.
  bool AnswerSession(THandle session, const TPayload* payload, bool last);
  // Every instance is told this side's distribution, size and priority again.
  void SendIdentifications();
  // Tells every peer this portal goes down and takes no more sessions.
  void GoDown();
  void AddStatistics(TPortalStatistics& into) const;
  bool GetInstanceInfo(uint32_t link, TInstanceInfo& info) const;
  // For tests and diagnostics: the instance texts of the up instances of a
  // distribution, in their order; the instance text of a session's instance.
  std::vector<std::string> UpInstances(int32_t distribution) const;
  std::string SessionInstance(THandle session) const;
  uint64_t SessionId(THandle session) const;
  bool IsAllUp() const { return allUp_; }
  int32_t GetDistributionSize() const { return distributionSize_; }

  // Sessions by handle, of every portal (the portal service's lookup).
  static CSession* FindSession(THandle handle);
  static CPortal* FindPortal(THandle handle);

  // ---- called by sessions and distributions ----
  TPortalStatistics& Statistics() { return statistics_; }
  void UnregisterSession(THandle handle);
  THandle RegisterSession(CSession* session);

  // IAsyncTcp64Server / IAsyncTcp64Client(Outbound)
  void IAsyncTcp64ServerAccept(void* context, uint32_t listeningLink, uint32_t newLink) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
  // TimersV2::ITimers: the listener's or an outbound link's next try.
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

 private:
  struct STarget {
    std::string address;
    uint16_t port = 0;
    uint32_t link = 0;
    TimersV2::TimerHandle retry = TimersV2::kNoTimer;
  };

  CInstance* AddInstance(uint32_t link, bool outbound);
  void OnLinkClosed(CInstance* instance);
  void OnFrame(CInstance& instance, const uint8_t* data, uint32_t length);
  void Identified(CInstance& instance);
  void GoUp(CInstance& instance);
  void GoDown(CInstance& instance);
  void CheckDistributionSize();
  void SendIdentification(CInstance& instance);
  void Send(CInstance& instance);
  void StartOutgoing(CInstance& instance, CSession& session);
  void AcceptSession(CInstance& instance);
  void Refused(std::unique_ptr<CSession> session);
  // A session's end or failure: out of its map and told; destroyed, or kept
  // detached when `keepWithoutListener` and it has none.
  void EndSession(std::unique_ptr<CSession> session, bool failed, const std::string& reason, const TPayload* payload,
                  bool keepWithoutListener);
  std::unique_ptr<CSession> TakeSession(std::map<uint64_t, std::unique_ptr<CSession>>& map, uint64_t id);
  void DestroyDistribution(int32_t number);
  void StartListening();
  void StartConnection(STarget& target);
  void DestroyInstance(CInstance* instance);
  CInstance* InstanceOfLink(uint32_t link) const;
  void SendDistributionStatus(CInstance& instance, const char* what, bool supported);

  const std::string name_;
  const uintptr_t context_;
  ISessionAcceptor* const acceptor_;
  Connections::CAsyncTcp64& engine_;
  TimersV2::Timers& timers_;
  Configuration::CConfigurationStore& store_;
  Fcr::CFcrMessageConnection& status_;
  SParts parts_;
  THandle handle_ = 0;
  bool upFlag_ = false;
  bool allUp_ = false;
  int32_t distributionSize_ = 0;
  int32_t distributionCounter_ = 0;
  TPortalStatistics statistics_;
  // Every instance is owned here; those whose distribution is not known
  // yet are also in the unassigned list.
  std::map<CInstance*, std::unique_ptr<CInstance>> instances_;
  std::vector<CInstance*> unassigned_;
  std::vector<CInstance*> upInstances_;
  std::map<int32_t, std::unique_ptr<CDistribution>> distributions_;
  // Sessions without a listener that left their instance: they stay until
  // their user closes them.
  std::map<THandle, std::unique_ptr<CSession>> detached_;
  // Listening.
  std::optional<uint16_t> listenPort_;
  std::optional<uint32_t> listenAddress_;
  uint32_t listenLink_ = 0;
  uint16_t boundPort_ = 0;
  TimersV2::TimerHandle listenRetry_ = TimersV2::kNoTimer;
  std::deque<STarget> targets_;
  CPortalMsg received_;
  CPortalMsg send_;
};

}  // namespace _Private
}  // namespace Zorv::Ng::PortalV2
