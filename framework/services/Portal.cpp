/*
 * Keeps links to remote portal instances and carries sessions over them. A link, accepted or
 * connected, becomes an instance; the peer's identification puts it into a distribution, and its
 * Up state makes it eligible for outgoing sessions. Incoming frames go through OnFrame, which
 * finds the session by id or offers a new one to the acceptor. One decoded message and one
 * outgoing message are shared by the whole portal, so each outgoing message is filled and sent
 * before the next is begun. Listen, Connect and AnswerSession take the framework lock themselves;
 * the link and timer callbacks use the same state without taking it.
 */
#include "framework/services/Portal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "framework/FrameworkApplication.h"
#include "framework/SystemReferences.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "net/tcp/Tcp.h"
#include "platform/Text.h"

namespace Zorv::Ng::PortalV2::_Private {
namespace {

using Msg = CPortalMsg;

// Handles of each kind, under the framework lock: a handle is found only
// among its own kind.
std::map<THandle, CPortal*>& Portals() {
  // Built on first use, so a portal created during static start-up already finds the map.
  static std::map<THandle, CPortal*> portals;
  return portals;
}
std::map<THandle, CSession*>& Sessions() {
  static std::map<THandle, CSession*> sessions;
  return sessions;
}

// Outgoing session ids, process-wide.
std::atomic<uint64_t> gNextSessionId{0};

// Copies the bytes out, so the payload outlives the message buffer. An absent field and an empty
// one may look alike here, which is why callers that care test IsPresent as well.
TPayload PayloadOf(const Msg& message) {
  const auto& field = message.m_cEndPointMsg.Value;
  return TPayload(field.GetData(), field.GetData() + field.GetLength());
}

// A value that exists but is not an integer counts as missing and gives the fallback too.
int32_t ReadInt(Configuration::CConfigurationStore& store, const std::string& keyPath, const std::string& valueName,
                int32_t fallback) {
  Configuration::CConfigurationValue value;
  if (store.GetValue(keyPath, valueName, value) && value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
    return value.GetInt();
  }
  return fallback;
}

}  // namespace

// ---- sessions, instances, distributions ----

CSession::CSession(CPortal& owner, bool isOutgoing, uint64_t sessionId)
    : portal(owner), outgoing(isOutgoing), id(sessionId) {
  // The portal member must be set before this, as registration and the counters below go through
  // it.
  handle = portal.RegisterSession(this);
  TPortalStatistics& statistics = portal.Statistics();
  // The open count is raised inside the comparison, so the new session counts toward the peak:
  // with 2 open and a peak of 2, both become 3.
  if (outgoing) {
    statistics.maxOutgoing = std::max(statistics.maxOutgoing, ++statistics.openOutgoing);
  } else {
    statistics.maxIncoming = std::max(statistics.maxIncoming, ++statistics.openIncoming);
  }
}

// Runs for every way a session can go, so the open and closed counts stay in step. When EndSession
// has already unregistered the handle it is 0 here, and UnregisterSession then does nothing.
CSession::~CSession() {
  portal.UnregisterSession(handle);
  TPortalStatistics& statistics = portal.Statistics();
  if (outgoing) {
    --statistics.openOutgoing;
    ++statistics.closedOutgoing;
  } else {
    --statistics.openIncoming;
    ++statistics.closedIncoming;
  }
}

CInstance::CInstance(CPortal& owner, uint32_t linkId, bool isOutbound, bool isLocallyUp, std::string address)
    : portal(owner), link(linkId), outbound(isOutbound), remoteAddress(std::move(address)), locallyUp(isLocallyUp) {}

// Its sessions go without a word to their listeners.
CInstance::~CInstance() = default;

// The rotation starts between 0 and 9999; PickInstance reduces it modulo the number of candidates.
CDistribution::CDistribution(CPortal& owner, int32_t distributionNumber)
    : portal(owner), number(distributionNumber), roundRobin(std::rand() % 10000) {}

// Puts up instances first and higher priority before lower, then counts the leading group that
// PickInstance rotates over. Up instances with priorities 5, 3 and 5 and a down one with 9 become
// 5, 5, 3, 9, and the count is 2. It must run again after a change of membership, priority or up
// state, or the count no longer matches the list.
void CDistribution::Sort() {
  std::stable_sort(instances.begin(), instances.end(), [](const CInstance* a, const CInstance* b) {
    if (a->up != b->up) return a->up;
    return a->priority > b->priority;
  });
  upCountWithHighestPriority = 0;
  // With nothing up the count stays 0, and PickInstance returns null.
  if (instances.empty() || !instances.front()->up) return;
  for (const CInstance* instance : instances) {
    if (!instance->up || instance->priority != instances.front()->priority) break;
    ++upCountWithHighestPriority;
  }
}

// Rotates among the up instances that share the highest priority; lower priorities get nothing
// while one of these is up. With a count of 3 and a counter of 7 it tries index 1 and leaves the
// counter at 8. Null means no candidate has a usable link.
CInstance* CDistribution::PickInstance() {
  if (instances.size() < static_cast<size_t>(upCountWithHighestPriority)) {
    Sort();
    if (instances.size() < static_cast<size_t>(upCountWithHighestPriority)) {
      upCountWithHighestPriority = static_cast<int32_t>(instances.size());
      ZORV_LOG("m_iUpInstanceCountWithHighestPriority is now be set to %d", upCountWithHighestPriority);
    }
  }
  for (int32_t tries = 0; tries < upCountWithHighestPriority; ++tries) {
    const uint32_t next = static_cast<uint32_t>(roundRobin);
    // The mask makes the counter wrap to 0 after 0x7fffffff instead of turning negative.
    roundRobin = static_cast<int32_t>((next + 1) & 0x7fffffff);
    CInstance* instance = instances[next % static_cast<uint32_t>(upCountWithHighestPriority)];
    // An instance whose link has closed has link 0 and is passed over.
    if (instance->link != 0 && instance->up) return instance;
  }
  return nullptr;
}

void CDistribution::Remove(CInstance* instance) {
  instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
  Sort();
}

// ---- the portal ----

CPortal::CPortal(std::string name, uintptr_t context, ISessionAcceptor* acceptor, SParts parts)
    : name_(std::move(name)),
      context_(context),
      acceptor_(acceptor),
      engine_(parts.engine ? *parts.engine : static_cast<Connections::CAsyncTcp64&>(Connections::CTcp::GetInstance())),
      timers_(parts.timers ? *parts.timers : TimersV2::_Private::TimersImplementation::GetInstance()),
      store_(parts.store ? *parts.store : Configuration::CConfigurationStore::GetInstance()),
      status_(parts.status ? *parts.status : Fcr::CFcrMessageConnection::GetInstance()),
      parts_(std::move(parts)) {
  // The parts argument has been moved from by now, so code in this body has to use parts_.
  CFrameworkLock lock;
  handle_ = AddSystemReference(this);
  Portals()[handle_] = this;
}

CPortal::~CPortal() {
  CFrameworkLock lock;
  // Timers and links hold this portal as their callback target, so they are stopped before its
  // state is taken apart.
  if (listenRetry_ != TimersV2::kNoTimer) timers_.StopTimer(listenRetry_);
  if (listenLink_ != 0) engine_.Server().CloseListenSocket(listenLink_);
  for (STarget& target : targets_) {
    if (target.retry != TimersV2::kNoTimer) timers_.StopTimer(target.retry);
    // A connected target shares its link with an instance, which the next loop cancels; only
    // attempts still without an instance are cancelled here.
    if (target.link != 0 && InstanceOfLink(target.link) == nullptr) engine_.Client().Cancel(target.link);
  }
  for (auto& [pointer, instance] : instances_) {
    if (instance->link != 0) engine_.Client().Cancel(instance->link);
  }
  // Sessions go with their instances, without telling their listeners.
  instances_.clear();
  // Destroying a session unregisters its handle and updates the portal's counters, so both session
  // stores are emptied while the portal is still whole.
  detached_.clear();
  distributions_.clear();
  Portals().erase(handle_);
  ReleaseSystemReference(handle_);
}

CPortal* CPortal::FindPortal(THandle handle) {
  auto found = Portals().find(handle);
  return found == Portals().end() ? nullptr : found->second;
}

CSession* CPortal::FindSession(THandle handle) {
  auto found = Sessions().find(handle);
  return found == Sessions().end() ? nullptr : found->second;
}

THandle CPortal::RegisterSession(CSession* session) {
  const THandle handle = AddSystemReference(session);
  Sessions()[handle] = session;
  return handle;
}

// A handle of 0 or one already removed is ignored, so the system reference is released once even
// though EndSession and the session's destructor both come here.
void CPortal::UnregisterSession(THandle handle) {
  if (handle == 0 || Sessions().erase(handle) == 0) return;
  ReleaseSystemReference(handle);
}

// ---- links ----

void CPortal::Listen(uint16_t port, std::optional<uint32_t> localAddress) {
  CFrameworkLock lock;
  listenPort_ = port;
  listenAddress_ = localAddress;
  StartListening();
}

// Needs listenPort_ to be set, which Listen does. A failure is logged and tried again after
// kRetryMs, through ITimersTimerExpired, until the socket opens.
void CPortal::StartListening() {
  uint32_t link = 0;
  uint16_t bound = 0;
  Connections::SConnectionError error;
  if (engine_.Server().AddListenSocket(this, nullptr, *listenPort_, link, Connections::kConnectionTypeZorvAsync, false,
                                       listenAddress_, &bound, &error, 15, 10)) {
    listenLink_ = link;
    boundPort_ = bound;
    return;
  }
  ZORV_LOG("Portal %s: listening on port %u failed: %s", name_.c_str(), *listenPort_,
           Connections::ConnectionErrorMessage(error).c_str());
  // The address of listenRetry_ doubles as the timer context, which is how the expiry handler
  // tells this retry from those of the targets.
  timers_.StartTimer(kRetryMs, false, this, &listenRetry_, &listenRetry_,
                     "Zorv::Ng::PortalV2::_Private::CNonConfiguredTcpServer::ITimersTimerExpired");
}

void CPortal::Connect(const std::string& address, uint16_t port) {
  CFrameworkLock lock;
  targets_.push_back({address, port, 0, TimersV2::kNoTimer});
  StartConnection(targets_.back());
}

// The target's address is the context of both the connection and its retry timer, so an entry must
// stay at the same place in memory while either is pending.
void CPortal::StartConnection(STarget& target) {
  Connections::SConnectionError error;
  uint32_t link = 0;
  // Cleared first, so a failed start leaves no old link behind for the destructor to cancel.
  target.link = 0;
  if (engine_.Client().StartConnection(this, &target, target.address, target.port, link,
                                       Connections::kConnectionTypeZorvAsync, false, std::nullopt, &error)) {
    target.link = link;
    return;
  }
  timers_.StartTimer(kRetryMs, false, this, &target, &target.retry, "Zorv::Ng::PortalV2::_Private::CPortal::Connect");
}

// The context is compared with known addresses and not dereferenced, so one that matches no target
// is ignored.
void CPortal::ITimersTimerExpired(TimersV2::TimerHandle, void* context) {
  if (context == &listenRetry_) {
    // The old handle is dropped before the new attempt, because a failed attempt stores a fresh
    // one in the same place.
    listenRetry_ = TimersV2::kNoTimer;
    StartListening();
    return;
  }
  for (STarget& target : targets_) {
    if (&target == context) {
      target.retry = TimersV2::kNoTimer;
      StartConnection(target);
      return;
    }
  }
}

void CPortal::IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t newLink) {
  // Accepted links get a null context where outgoing ones carry their target, so the close handler
  // makes no attempt to reconnect them.
  if (!engine_.Client().AcceptConnection(newLink, this, nullptr)) return;
  AddInstance(newLink, false);
}

void CPortal::IAsyncTcp64ClientConnect(void*, uint32_t link) { AddInstance(link, true); }

void CPortal::IAsyncTcp64ClientConnectError(void* context, uint32_t, const char*, uint32_t,
                                            const Connections::SConnectionError*) {
  auto* target = static_cast<STarget*>(context);
  // Without a target there is nothing to try again.
  if (target == nullptr) return;
  target->link = 0;
  timers_.StartTimer(kRetryMs, false, this, target, &target->retry, "Zorv::Ng::PortalV2::_Private::CPortal::Connect");
}

void CPortal::IAsyncTcp64ClientClose(void* context, uint32_t link, const char*, uint32_t,
                                     const Connections::SConnectionError*) {
  // The instance is taken down before the retry is set, so the old link's sessions have ended by
  // the time a new connection is started.
  if (CInstance* instance = InstanceOfLink(link)) OnLinkClosed(instance);
  if (auto* target = static_cast<STarget*>(context)) {
    target->link = 0;
    timers_.StartTimer(kRetryMs, false, this, target, &target->retry, "Zorv::Ng::PortalV2::_Private::CPortal::Connect");
  }
}

void CPortal::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) {
  if (CInstance* instance = InstanceOfLink(link)) OnFrame(*instance, data, length);
}

CInstance* CPortal::InstanceOfLink(uint32_t link) const {
  // Closed instances carry link 0, so without this test a search for 0 could match one of them.
  if (link == 0) return nullptr;
  for (const auto& [pointer, instance] : instances_) {
    if (instance->link == link) return pointer;
  }
  return nullptr;
}

// Wraps a fresh link in an instance and sends our identification at once, without waiting for the
// peer's. The instance copies upFlag_, so links made after the portal went down do not announce Up
// and refuse incoming sessions.
CInstance* CPortal::AddInstance(uint32_t link, bool outbound) {
  engine_.Client().SetConnectionType(link, Connections::kConnectionTypeZorvAsync);
  auto instance = std::make_unique<CInstance>(*this, link, outbound, upFlag_, engine_.GetRemoteAddress(link));
  CInstance* added = instance.get();
  instances_[added] = std::move(instance);
  SendIdentification(*added);
  // It stays in this list until the peer's identification assigns a distribution.
  unassigned_.push_back(added);
  return added;
}

// The lists hold bare pointers, so they are cleaned before the owning map entry is erased. The
// distribution's own list is not touched here: OnLinkClosed removes the instance from it
// beforehand.
void CPortal::DestroyInstance(CInstance* instance) {
  unassigned_.erase(std::remove(unassigned_.begin(), unassigned_.end(), instance), unassigned_.end());
  upInstances_.erase(std::remove(upInstances_.begin(), upInstances_.end(), instance), upInstances_.end());
  instances_.erase(instance);
}

// Ends everything that depended on a lost link and then destroys the instance; the pointer is
// invalid afterwards.
void CPortal::OnLinkClosed(CInstance* instance) {
  if (instance->identified) {
    // With the link at 0, GoDown sends no acknowledgement. Being down already, the instance cannot
    // be picked if a listener starts a new session from the callbacks below.
    instance->link = 0;
    GoDown(*instance);
    // The sessions are moved out first, so a listener that opens or closes sessions during its
    // callback does not change the map being walked.
    std::map<uint64_t, std::unique_ptr<CSession>> own = std::move(instance->ownSessions);
    std::map<uint64_t, std::unique_ptr<CSession>> peer = std::move(instance->peerSessions);
    instance->ownSessions.clear();
    instance->peerSessions.clear();
    for (auto& [id, session] : own) EndSession(std::move(session), true, kConnectionClosed, nullptr, false);
    // Incoming sessions without a listener are kept as detached, so their handle can still be
    // found until it is closed; outgoing ones without a listener simply go.
    for (auto& [id, session] : peer) EndSession(std::move(session), true, kConnectionClosed, nullptr, true);
    if (instance->distribution != nullptr) instance->distribution->Remove(instance);
  }
  instance->link = 0;
  DestroyInstance(instance);
  CheckDistributionSize();
}

// ---- receiving ----

void CPortal::OnFrame(CInstance& instance, const uint8_t* data, uint32_t length) {
  received_.Clear();
  if (!received_.Decode(data, length)) return;
  const bool hasQuery = received_.m_cQuery.IsPresent();
  const uint64_t id = received_.m_cQuery.Id.Get();
  if (received_.m_cMessageTypeV2.IsPresent()) {
    const int32_t type = received_.m_cMessageTypeV2.Value.Get();
    if (type >= Msg::CIEMessageTypeV2::StartSession && type <= Msg::CIEMessageTypeV2::SessionMessage) {
      // Both sides number their sessions from their own counter, so the same id can be open in
      // both maps at once. The flag tells who created it: set means the peer did, so the session
      // is one of peerSessions.
      auto& map = received_.m_cQuery.IdCreatedBySender.Get() ? instance.peerSessions : instance.ownSessions;
      switch (type) {
        case Msg::CIEMessageTypeV2::StartSession: AcceptSession(instance); break;
        case Msg::CIEMessageTypeV2::StopSession:
          if (hasQuery) {
            // An id that is not open is ignored, so a repeated stop has no effect.
            if (auto session = TakeSession(map, id)) {
              const TPayload payload = PayloadOf(received_);
              // An absent payload reaches the listener as null, an empty one as a pointer to an
              // empty payload.
              const bool has = received_.m_cEndPointMsg.IsPresent();
              EndSession(std::move(session), false, "", has ? &payload : nullptr, false);
            }
          }
          break;
        case Msg::CIEMessageTypeV2::FailSession:
          if (hasQuery) {
            if (auto session = TakeSession(map, id)) {
              EndSession(std::move(session), true, received_.m_cReason.Value.Get(), nullptr, true);
            }
          }
          break;
        default:  // SessionMessage
          if (hasQuery && received_.m_cEndPointMsg.IsPresent()) {
            auto found = map.find(id);
            // Without a listener the message is dropped and the session stays open.
            if (found != map.end() && found->second->listener != nullptr) {
              CSession& session = *found->second;
              session.listener->OnSessionMessage(session.handle, session.listenerContext, PayloadOf(received_));
            }
          }
          break;
      }
      return;
    }
  }
  if (!received_.m_cMessageType.IsPresent()) return;
  switch (received_.m_cMessageType.Value.Get()) {
    case Msg::CIEMessageType::Identification: Identified(instance); break;
    case Msg::CIEMessageType::StateChange:
      if (received_.m_cState.IsPresent()) {
        const int32_t state = received_.m_cState.Value.Get();
        if (state == Msg::CIEState::Up) {
          GoUp(instance);
        } else if (state == Msg::CIEState::Down || state == Msg::CIEState::RequestDown) {
          GoDown(instance);
        }
      }
      break;
    case Msg::CIEMessageType::MessageFromClient:
    case Msg::CIEMessageType::MessageFromServer: {
      const bool fromClient = received_.m_cMessageType.Value.Get() == Msg::CIEMessageType::MessageFromClient;
      // The sender's role replaces the flag used for V2: a client writes about a session it
      // opened, a server about one that we opened.
      auto& map = fromClient ? instance.peerSessions : instance.ownSessions;
      auto found = map.find(id);
      if (found == map.end()) {
        // An unknown id from a client opens a session; an unknown id from a server belongs to
        // nothing here and is dropped.
        if (fromClient) AcceptSession(instance);
        break;
      }
      const TPayload payload = PayloadOf(received_);
      const bool has = received_.m_cEndPointMsg.IsPresent();
      // Only the presence of this field counts. If it is there the session stays open after the
      // message; if not, this message is its last.
      if (received_.m_cNotTheLastResponse.IsPresent()) {
        CSession& session = *found->second;
        if (session.listener != nullptr) session.listener->OnSessionMessage(session.handle, session.listenerContext, payload);
        break;
      }
      EndSession(TakeSession(map, id), false, "", has ? &payload : nullptr, fromClient);
      break;
    }
    case Msg::CIEMessageType::NotificationForClient: AcceptSession(instance); break;
    case Msg::CIEMessageType::SessionFailedAtServer:
    case Msg::CIEMessageType::SessionFailedAtClient: {
      const bool atServer = received_.m_cMessageType.Value.Get() == Msg::CIEMessageType::SessionFailedAtServer;
      // A refusal is not yet a failure for the listener: Refused may first move the session to
      // another instance.
      if (auto session = TakeSession(atServer ? instance.ownSessions : instance.peerSessions, id)) {
        Refused(std::move(session));
      }
      break;
    }
    default: break;
  }
}

// Hands ownership to the caller and clears the session's instance, so CloseSession and
// AnswerSession find no instance to work on. Null means the id was not open.
std::unique_ptr<CSession> CPortal::TakeSession(std::map<uint64_t, std::unique_ptr<CSession>>& map, uint64_t id) {
  auto found = map.find(id);
  if (found == map.end()) return nullptr;
  std::unique_ptr<CSession> session = std::move(found->second);
  map.erase(found);
  session->instance = nullptr;
  return session;
}

// Takes ownership, so unless the session is put into detached_ it is destroyed on return. With a
// listener, exactly one of the two callbacks is made; the reason goes only with a failure, the
// payload only with a normal end.
void CPortal::EndSession(std::unique_ptr<CSession> session, bool failed, const std::string& reason,
                         const TPayload* payload, bool keepWithoutListener) {
  if (session->listener == nullptr) {
    // Kept under its handle, so whoever holds the handle can still look it up; CloseSession
    // removes it.
    if (keepWithoutListener) detached_[session->handle] = std::move(session);
    return;
  }
  // The listener may close its handle meanwhile: the session is no longer
  // findable, and goes after the call.
  UnregisterSession(session->handle);
  const THandle handle = session->handle;
  // A handle of 0 tells the destructor that the registration is already gone.
  session->handle = 0;
  if (failed) {
    session->listener->OnSessionFailed(handle, session->listenerContext, reason);
  } else {
    session->listener->OnSessionEnded(handle, session->listenerContext, payload);
  }
}

// Applies the peer's identification, which may come more than once on the same link: the details
// are overwritten and the distribution is changed if the number differs. Without process info the
// message is ignored.
void CPortal::Identified(CInstance& instance) {
  if (!received_.m_cProcessInfo.IsPresent()) return;
  const auto& info = received_.m_cProcessInfo;
  const int32_t number = info.Distribution.Get();
  // Portal part: the distribution it belongs to.
  if (instance.distribution != nullptr && instance.distribution->number != number) {
    CDistribution* old = instance.distribution;
    old->Remove(&instance);
    instance.distribution = nullptr;
    // A distribution that lost its last member is dropped, so that it no longer counts in later
    // checks of whether all are up.
    if (old->instances.empty()) DestroyDistribution(old->number);
  }
  // The index operator creates an empty entry for a new number, which the next line fills.
  std::unique_ptr<CDistribution>& distribution = distributions_[number];
  if (!distribution) distribution = std::make_unique<CDistribution>(*this, number);
  if (instance.distribution == nullptr) {
    instance.distribution = distribution.get();
  }
  unassigned_.erase(std::remove(unassigned_.begin(), unassigned_.end(), &instance), unassigned_.end());
  // Instance part.
  instance.identified = true;
  instance.computerName = info.ComputerName.Get();
  instance.name = info.Name.Get();
  instance.versionText = info.Version.Get();
  instance.instanceNumber = info.InstanceNumber.Get();
  instance.priority = info.Priority.Get();
  instance.distributionSize = info.DistributionSize.Get();
  instance.instanceText =
      info.InstanceString.Get().empty() ? std::to_string(instance.instanceNumber) : info.InstanceString.Get();
  auto& members = instance.distribution->instances;
  // The search keeps a repeated identification from entering the instance twice.
  if (std::find(members.begin(), members.end(), &instance) == members.end()) members.push_back(&instance);
  // Sorted only now, since the new priority must be in place first.
  instance.distribution->Sort();
  if (received_.m_cPortalVersion.IsPresent()) instance.peerVersion = received_.m_cPortalVersion.Version.Get();
  // A peer can announce Up inside its identification; GoUp needs the distribution assigned above.
  if (received_.m_cState.IsPresent() && received_.m_cState.Value.Get() == Msg::CIEState::Up) GoUp(instance);
}

// Members still present fall back to the unidentified state, because their distribution pointer
// would otherwise outlive the distribution.
void CPortal::DestroyDistribution(int32_t number) {
  auto found = distributions_.find(number);
  if (found == distributions_.end()) return;
  for (CInstance* instance : found->second->instances) {
    instance->identified = false;
    instance->distribution = nullptr;
    unassigned_.push_back(instance);
  }
  distributions_.erase(found);
}

// Up is accepted only from an identified instance with a distribution; before that, or when it is
// already up, the message changes nothing.
void CPortal::GoUp(CInstance& instance) {
  if (!instance.identified || instance.up || instance.distribution == nullptr) return;
  instance.up = true;
  upInstances_.push_back(&instance);
  CheckDistributionSize();
  CDistribution& distribution = *instance.distribution;
  distribution.Sort();
  if (!distribution.up) {
    distribution.up = true;
    // Needed only when a distribution gets its first up instance, as a further one cannot change
    // the answer.
    allUp_ = std::all_of(distributions_.begin(), distributions_.end(), [](const auto& item) { return item.second->up; });
  }
}

void CPortal::GoDown(CInstance& instance) {
  if (!instance.up) return;
  // Peers below version 3 get an acknowledgement of going down, but only while the link is still
  // open.
  if (instance.peerVersion < 3 && instance.link != 0) {
    send_.Clear();
    send_.m_cMessageType.SetPresent(true);
    send_.m_cMessageType.Value.Set(Msg::CIEMessageType::StateChange);
    send_.m_cState.SetPresent(true);
    send_.m_cState.Value.Set(Msg::CIEState::AckDown);
    Send(instance);
  }
  instance.up = false;
  upInstances_.erase(std::remove(upInstances_.begin(), upInstances_.end(), &instance), upInstances_.end());
  CheckDistributionSize();
  if (instance.distribution == nullptr) return;
  CDistribution& distribution = *instance.distribution;
  distribution.Sort();
  const bool anyUp = std::any_of(distribution.instances.begin(), distribution.instances.end(),
                                 [](const CInstance* member) { return member->up; });
  // The distribution goes down with its last up instance, and one distribution down is enough to
  // clear allUp_.
  if (distribution.up && !anyUp) {
    distribution.up = false;
    allUp_ = false;
  }
}

// Takes over the size that the instances report and sends a status saying whether they agree.
// Comparing neighbours is enough: if all neighbours are equal, all are. On disagreement the
// instance that came up last wins, so sizes 2, 2, 3 give 3 and an error status. With none up the
// previous size is kept.
void CPortal::CheckDistributionSize() {
  if (upInstances_.empty()) return;
  bool agree = true;
  for (size_t i = 1; i < upInstances_.size(); ++i) {
    if (upInstances_[i]->distributionSize != upInstances_[i - 1]->distributionSize) agree = false;
  }
  distributionSize_ = upInstances_.back()->distributionSize;
  Fcr::CStatusMessage status(kDistributionSizeStatus, agree ? Fcr::CStatusMessage::kOk : Fcr::CStatusMessage::kError);
  status.AddStringFieldFlagged(1416, name_);
  status.AddStringFieldFlagged(1045, name_);
  status.AddStringFieldFlagged(1043, "The remote distribution size is not the same for all remote instances");
  status_.SendStatusMessage(status);
}

// ---- sending ----

void CPortal::Send(CInstance& instance) {
  send_.m_cPortalVersion.SetPresent(true);
  send_.m_cPortalVersion.Version.Set(kPortalVersion);
  send_.m_cPortalVersion.Language.Set(Msg::CIEPortalVersion::Cpp);
  send_.Encode();
  if (instance.link == 0) return;
  // The encoded bytes sit at the end of the used part of the buffer: with an end of 100 and a
  // length of 30 they start at offset 70.
  const uint8_t* start = send_.GetEncodedData() + send_.GetEncodedEnd() - send_.GetEncodedLength();
  // A failed write closes the link, and the sessions on it are ended by the close handler.
  if (!engine_.Client().Write(instance.link, start, send_.GetEncodedLength())) engine_.Client().Close(instance.link);
}

void CPortal::SendDistributionStatus(CInstance& instance, const char* what, bool supported) {
  Fcr::CStatusMessage status(kDistributionChangeStatus, Fcr::CStatusMessage::kUnattended);
  // Names and instance text are known only once the peer has identified itself; before that the
  // remote address is all there is to report.
  if (supported) {
    status.AddStringField(1498, instance.computerName);
    status.AddStringField(1559, instance.name);
    status.AddStringField(1045, instance.instanceText);
    status.AddStringField(1043, Platform::Format("The %s changed, the other party does not support this and needs to "
                                                 "be restarted", what));
  } else {
    status.AddStringField(1003, instance.remoteAddress);
    status.AddStringField(1043, Platform::Format("The %s changed, the other party might not support this and needs "
                                                 "to be restarted", what));
  }
  status_.SendStatusMessage(status);
}

// Reads distribution, priority and size from the store on each call, so a changed configuration
// shows up here. Values given in parts_ take precedence over those of the application.
void CPortal::SendIdentification(CInstance& instance) {
  CFrameworkApplication& application = CFrameworkApplication::GetInstance();
  const std::string applicationName = parts_.applicationName.value_or(application.GetApplicationName());
  const int32_t distribution = ReadInt(store_, "Distribution", "Distribution", 0);
  const int32_t priority = ReadInt(store_, "Distribution", "Priority", 0);
  const int32_t size =
      ReadInt(store_, Platform::Format("\\applications\\%s\\system\\Distribution", applicationName.c_str()),
              "DistributionSize", 1);
  // The value -1 means nothing was recorded yet, so the first call reports no change. Identified
  // peers from version 4 on get no status, as they are sent the new values below.
  if (instance.lastSentDistributionSize != -1 && instance.lastSentDistributionSize != size) {
    if (instance.identified && instance.peerVersion < 4) {
      SendDistributionStatus(instance, "distributionsize", true);
    } else if (!instance.identified) {
      SendDistributionStatus(instance, "distributionsize", false);
    }
  }
  if (instance.lastSentDistribution != -1 && instance.lastSentDistribution != distribution) {
    if (instance.identified && instance.peerVersion < 4) {
      SendDistributionStatus(instance, "distributionnumber", true);
    } else if (!instance.identified) {
      SendDistributionStatus(instance, "distributionnumber", false);
    }
  }
  instance.lastSentDistributionSize = size;
  instance.lastSentDistribution = distribution;
  // A distribution number must be below the size to be announced: 0 of 1 is sent, 2 of 2 is not.
  // An identified peer from version 4 on is told in either case.
  if (!((instance.identified && instance.peerVersion >= 4) || distribution < size)) return;
  send_.Clear();
  send_.m_cMessageType.SetPresent(true);
  send_.m_cMessageType.Value.Set(Msg::CIEMessageType::Identification);
  auto& info = send_.m_cProcessInfo;
  info.SetPresent(true);
  info.Name.Set(applicationName);
  info.InstanceNumber.Set(parts_.instanceNumber.value_or(static_cast<int32_t>(application.GetInstanceNumber())));
  info.Distribution.Set(distribution);
  info.Version.Set(parts_.versionText.value_or(application.GetVersionText()));
  info.DistributionSize.Set(size);
  info.InstanceString.Set(parts_.instanceText.value_or(application.GetInstanceText()));
  info.ComputerName.Set(parts_.computerName.value_or(application.GetComputerName()));
  info.Priority.Set(priority);
  if (!name_.empty()) {
    send_.m_cInstanceSpecifier.SetPresent(true);
    send_.m_cInstanceSpecifier.Value.Set(name_);
  }
  // Announcing Up here spares a separate state message; the peer handles it at the end of its
  // Identified.
  if (instance.locallyUp) {
    send_.m_cState.SetPresent(true);
    send_.m_cState.Value.Set(Msg::CIEState::Up);
  }
  Send(instance);
}

// Repeats the identification on every link, so that peers learn of changed configuration values.
void CPortal::SendIdentifications() {
  std::vector<CInstance*> all;
  for (const auto& [pointer, instance] : instances_) all.push_back(pointer);
  for (CInstance* instance : all) SendIdentification(*instance);
}

// Tells the identified peers that this side is going down. Sessions already open are left alone,
// but AcceptSession refuses new ones as soon as locallyUp is false. A second call does nothing.
void CPortal::GoDown() {
  if (!upFlag_) return;
  upFlag_ = false;
  for (const auto& [number, distribution] : distributions_) {
    for (CInstance* instance : distribution->instances) {
      if (!instance->locallyUp) continue;
      instance->locallyUp = false;
      send_.Clear();
      send_.m_cMessageType.SetPresent(true);
      send_.m_cMessageType.Value.Set(Msg::CIEMessageType::StateChange);
      send_.m_cState.SetPresent(true);
      send_.m_cState.Value.Set(Msg::CIEState::Down);
      Send(*instance);
    }
  }
}

// ---- sessions ----

CDistribution* CPortal::PickDistribution(std::optional<int32_t> number, bool requireUp) {
  if (distributionSize_ <= 0) return nullptr;
  if (number) {
    auto found = distributions_.find(*number);
    return found == distributions_.end() ? nullptr : found->second.get();
  }
  for (int32_t tries = 0; tries < distributionSize_; ++tries) {
    const int32_t candidate = static_cast<int32_t>(static_cast<uint32_t>(distributionCounter_) %
                                                   static_cast<uint32_t>(distributionSize_));
    distributionCounter_ = static_cast<int32_t>((static_cast<uint32_t>(distributionCounter_) + 1) & 0x7fffffff);
    auto found = distributions_.find(candidate);
    if (found != distributions_.end() && (!requireUp || found->second->up)) return found->second.get();
  }
  return nullptr;
}

// Returns 0 when no up instance can take the session; nothing is created then and the listener is
// not called.
THandle CPortal::StartSession(const TPayload& firstPayload, ISession* listener, uintptr_t listenerContext) {
  if (distributions_.empty()) return 0;
  CDistribution* distribution = PickDistribution(std::nullopt, true);
  CInstance* instance = distribution != nullptr ? distribution->PickInstance() : nullptr;
  if (instance == nullptr) return 0;
  auto session = std::make_unique<CSession>(*this, true, gNextSessionId.fetch_add(1));
  session->listener = listener;
  session->listenerContext = listenerContext;
  // Kept for the life of the session, because Refused may have to send the start again to another
  // instance.
  session->firstPayload = firstPayload;
  CSession& started = *session;
  // Entered before sending, so an answer finds the session by its id.
  instance->ownSessions[started.id] = std::move(session);
  StartOutgoing(*instance, started);
  return started.handle;
}

void CPortal::StartOutgoing(CInstance& instance, CSession& session) {
  session.instance = &instance;
  send_.Clear();
  send_.m_cMessageType.SetPresent(true);
  send_.m_cMessageType.Value.Set(Msg::CIEMessageType::MessageFromClient);
  send_.m_cMessageTypeV2.SetPresent(true);
  send_.m_cMessageTypeV2.Value.Set(Msg::CIEMessageTypeV2::StartSession);
  send_.m_cQuery.SetPresent(true);
  send_.m_cQuery.Id.Set(session.id);
  // Marks the id as ours, so the receiver files the session among its peer sessions.
  send_.m_cQuery.IdCreatedBySender.Set(true);
  send_.m_cEndPointMsg.SetPresent(true);
  send_.m_cEndPointMsg.Value.Set(session.firstPayload.data(), static_cast<uint32_t>(session.firstPayload.size()), true);
  Send(instance);
  statistics_.maxOutgoing = std::max(statistics_.maxOutgoing, static_cast<uint32_t>(instance.ownSessions.size()));
}

// Opens an incoming session from the message in received_, or refuses it when this side is down or
// the peer has not identified itself.
void CPortal::AcceptSession(CInstance& instance) {
  const uint64_t id = received_.m_cQuery.Id.Get();
  const char* refusal = !instance.locallyUp ? kInstanceDown : !instance.identified ? kNotIdentified : nullptr;
  if (refusal != nullptr) {
    send_.Clear();
    send_.m_cMessageType.SetPresent(true);
    send_.m_cMessageType.Value.Set(Msg::CIEMessageType::SessionFailedAtServer);
    send_.m_cQuery.SetPresent(true);
    send_.m_cQuery.Id.Set(id);
    send_.m_cReason.SetPresent(true);
    send_.m_cReason.Value.Set(refusal);
    send_.m_cState.SetPresent(true);
    // The Down state is what lets the peer's Refused move the session to another instance instead
    // of failing it.
    send_.m_cState.Value.Set(Msg::CIEState::Down);
    Send(instance);
    return;
  }
  // A second start of a session that is open changes nothing.
  if (instance.peerSessions.count(id) != 0) return;
  auto session = std::make_unique<CSession>(*this, false, id);
  session->instance = &instance;
  // Only the handle is kept past the acceptor call, since the session itself may be gone by then.
  const THandle handle = session->handle;
  instance.peerSessions[id] = std::move(session);
  ISession* listener = nullptr;
  uintptr_t listenerContext = 0;
  if (acceptor_ != nullptr) acceptor_->AcceptSession(handle_, context_, handle, PayloadOf(received_), listener, listenerContext);
  // The acceptor may have answered it to the end already.
  if (CSession* accepted = FindSession(handle)) {
    accepted->listener = listener;
    accepted->listenerContext = listenerContext;
  }
}

// Moves an outgoing session to another pick when the refusal carries Down. The id and handle stay
// the same, so the listener notices nothing; ids are unique in this process and cannot clash in
// the new instance's map. In other cases, or with no instance to take it, the session fails with
// the peer's reason.
void CPortal::Refused(std::unique_ptr<CSession> session) {
  if (session->outgoing && received_.m_cState.IsPresent() && received_.m_cState.Value.Get() == Msg::CIEState::Down) {
    CDistribution* distribution = PickDistribution(std::nullopt, true);
    CInstance* instance = distribution != nullptr ? distribution->PickInstance() : nullptr;
    if (instance != nullptr) {
      CSession& moved = *session;
      instance->ownSessions[moved.id] = std::move(session);
      StartOutgoing(*instance, moved);
      return;
    }
  }
  EndSession(std::move(session), true, received_.m_cReason.Value.Get(), nullptr, false);
}

// Destroys the session without calling its listener and without sending anything to the peer, so
// the reference is invalid afterwards. Detached sessions are looked up first, as they are no
// longer in an instance's map.
void CPortal::CloseSession(CSession& session) {
  if (auto detached = detached_.find(session.handle); detached != detached_.end()) {
    detached_.erase(detached);
    return;
  }
  if (session.instance == nullptr) return;
  auto& map = session.outgoing ? session.instance->ownSessions : session.instance->peerSessions;
  TakeSession(map, session.id).reset();
}

// Sends one answer for an incoming session and, if it is the last, destroys the session, so the
// handle is then invalid. Returns false for an unknown handle, another portal's session, an
// outgoing one or one without an instance. True does not mean that the write succeeded.
bool CPortal::AnswerSession(THandle handle, const TPayload* payload, bool last) {
  CFrameworkLock lock;
  CSession* session = FindSession(handle);
  if (session == nullptr || &session->portal != this || session->outgoing || session->instance == nullptr) return false;
  CInstance& instance = *session->instance;
  send_.Clear();
  send_.m_cMessageType.SetPresent(true);
  send_.m_cMessageType.Value.Set(Msg::CIEMessageType::MessageFromServer);
  send_.m_cQuery.SetPresent(true);
  send_.m_cQuery.Id.Set(session->id);
  send_.m_cQuery.IdCreatedBySender.Set(false);
  if (payload != nullptr) {
    send_.m_cEndPointMsg.SetPresent(true);
    send_.m_cEndPointMsg.Value.Set(payload->data(), static_cast<uint32_t>(payload->size()), true);
  }
  // Only non-final answers carry this field, and its absence makes the receiver end the session. A
  // last answer with a null payload therefore ends it without data.
  if (!last) send_.m_cNotTheLastResponse.SetPresent(true);
  Send(instance);
  if (last) TakeSession(instance.peerSessions, session->id).reset();
  return true;
}

// ---- statistics and diagnostics ----

void CPortal::AddStatistics(TPortalStatistics& into) const {
  into.openIncoming += statistics_.openIncoming;
  into.openOutgoing += statistics_.openOutgoing;
  into.maxIncoming += statistics_.maxIncoming;
  into.maxOutgoing += statistics_.maxOutgoing;
  into.closedIncoming += statistics_.closedIncoming;
  into.closedOutgoing += statistics_.closedOutgoing;
}

// Searches only instances that belong to a distribution, and leaves info untouched when it returns
// false.
bool CPortal::GetInstanceInfo(uint32_t link, TInstanceInfo& info) const {
  for (const auto& [number, distribution] : distributions_) {
    for (const CInstance* instance : distribution->instances) {
      if (instance->link != link) continue;
      if (!instance->identified) return false;
      info = {instance->name,        instance->instanceText, instance->instanceNumber,
              instance->versionText, instance->computerName, instance->priority};
      return true;
    }
  }
  return false;
}

// The texts come in the order set by Sort, highest priority first. An unknown distribution gives
// an empty list.
std::vector<std::string> CPortal::UpInstances(int32_t number) const {
  std::vector<std::string> texts;
  auto found = distributions_.find(number);
  if (found == distributions_.end()) return texts;
  for (const CInstance* instance : found->second->instances) {
    if (instance->up) texts.push_back(instance->instanceText);
  }
  return texts;
}

// Gives an empty text for an unknown handle or a session that has no instance.
std::string CPortal::SessionInstance(THandle handle) const {
  const CSession* session = FindSession(handle);
  return session != nullptr && session->instance != nullptr ? session->instance->instanceText : "";
}

// An unknown handle gives 0, which is also the id of the first outgoing session of the process.
uint64_t CPortal::SessionId(THandle handle) const {
  const CSession* session = FindSession(handle);
  return session != nullptr ? session->id : 0;
}

}  // namespace Zorv::Ng::PortalV2::_Private
