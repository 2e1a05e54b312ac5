/*
 * Forms the process-wide entry to the portals: users start and close sessions by handle, and a
 * list owns the portals added to it. The service's operations take the framework lock, find the
 * portal or session and pass the work to it. The list also registers for configuration changes,
 * has its portals identify themselves again when those complete, and takes them down and deletes
 * them.
 */
#include "framework/services/PortalService.h"

#include "framework/lock/FrameworkLock.h"
#include "platform/Text.h"

namespace Zorv::Ng::PortalV2 {

using _Private::CPortal;
using _Private::CSession;

CPortalService& CPortalService::GetInstance() {
  static CPortalService service;
  return service;
}

bool CPortalService::StartSession(THandle portalHandle, Messaging::CMessage* message, ISession* listener,
                                  uintptr_t listenerContext, THandle& session) {
  CFrameworkLock lock;
  // Cleared first, so that the caller holds 0 and not an old handle when the portal is unknown.
  session = 0;
  CPortal* portal = CPortal::FindPortal(portalHandle);
  if (portal == nullptr) return false;
  TPayload payload;
  if (message != nullptr) {
    message->Encode();
    // The encoded bytes are the last GetEncodedLength() bytes before the encoded end: with end 100
    // and length 40, the payload is bytes 60 to 99. A null message starts the session with an
    // empty payload.
    const uint8_t* start = message->GetEncodedData() + message->GetEncodedEnd() - message->GetEncodedLength();
    payload.assign(start, start + message->GetEncodedLength());
  }
  session = portal->StartSession(payload, listener, listenerContext);
  return session != 0;
}

void CPortalService::CloseSession(THandle handle) {
  CFrameworkLock lock;
  // The session is destroyed by this call and must not be used after it. A handle that names no
  // session is ignored.
  if (CSession* session = CPortal::FindSession(handle)) session->portal.CloseSession(*session);
}

void CPortalService::GetStatistics(TPortalStatistics& statistics) {
  CFrameworkLock lock;
  // Portals add to the counters, so they have to start at zero.
  statistics = {};
  // Portals() takes the framework lock again while it is held here, so the lock has to allow
  // nesting.
  for (CPortal* portal : _Private::CPortalList::GetInstance().Portals()) portal->AddStatistics(statistics);
}

bool CPortalService::GetInstanceInfo(uint32_t link, TInstanceInfo& info) {
  CFrameworkLock lock;
  for (CPortal* portal : _Private::CPortalList::GetInstance().Portals()) {
    if (portal->GetInstanceInfo(link, info)) return true;
  }
  return false;
}

namespace _Private {

CPortalList& CPortalList::GetInstance() {
  static CPortalList list;
  return list;
}

CPortalList::~CPortalList() = default;

void CPortalList::StopFollowing() {
  CFrameworkLock lock;
  // Clearing push_ afterwards makes a second call do nothing.
  if (push_ != nullptr) push_->UnregisterAll(0);
  push_ = nullptr;
}

THandle CPortalList::Add(std::unique_ptr<CPortal> portal) {
  CFrameworkLock lock;
  const THandle handle = portal->GetHandle();
  portals_.push_back(std::move(portal));
  return handle;
}

// The pointers are a snapshot and stay owned by the list; keep the framework lock while using
// them, or DeleteAll may destroy the portals meanwhile.
std::vector<CPortal*> CPortalList::Portals() {
  CFrameworkLock lock;
  std::vector<CPortal*> portals;
  for (const auto& portal : portals_) portals.push_back(portal.get());
  return portals;
}

void CPortalList::Follow(const std::string& applicationName, Configuration::CPushService* push) {
  CFrameworkLock lock;
  push_ = push != nullptr ? push : &Configuration::CPushService::GetInstance();
  // For an application "mailer" the path is \applications\mailer\system\Distribution. The list
  // registers itself by pointer, so it must outlive the registrations or end them with
  // StopFollowing.
  push_->Register(Platform::Format("\\applications\\%s\\system\\Distribution", applicationName.c_str()),
                  "DistributionSize", this, 0);
  push_->Register("Distribution", "Distribution", this, 0);
  push_->Register("Distribution", "Priority", this, 0);
}

void CPortalList::OnChangesComplete(uintptr_t) {
  CFrameworkLock lock;
  for (const auto& portal : portals_) portal->SendIdentifications();
}

void CPortalList::StopAll() {
  CFrameworkLock lock;
  for (const auto& portal : portals_) portal->GoDown();
}

void CPortalList::SumCounters(SPortalCounters& counters) {
  CFrameworkLock lock;
  TPortalStatistics statistics;
  for (const auto& portal : portals_) portal->AddStatistics(statistics);
  counters.pendingA = statistics.openIncoming;
  counters.pendingB = statistics.openOutgoing;
  counters.statistics[0] = statistics.maxIncoming;
  counters.statistics[1] = statistics.maxOutgoing;
  counters.statistics[2] = statistics.closedIncoming;
  counters.statistics[3] = statistics.closedOutgoing;
}

void CPortalList::DeleteAll() {
  std::vector<std::unique_ptr<CPortal>> portals;
  {
    CFrameworkLock lock;
    // The list is emptied under the lock before any portal is destroyed, so a lookup through
    // Portals() during the destruction finds none of them.
    portals.swap(portals_);
  }
  portals.clear();  // each takes the framework lock itself
}

}  // namespace _Private
}  // namespace Zorv::Ng::PortalV2
