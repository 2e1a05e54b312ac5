// What the rest of the framework sees of the portals (Portal.h): the
// service through which a client starts and closes sessions and the
// framework reads the statistics, and the list of portals that the
// framework's stop drains and ends.
//
//   CPortalService& portals = CPortalService::GetInstance();
//   THandle session = 0;
//   if (portals.StartSession(portalHandle, &request, &listener, context, session)) ...
//   portals.CloseSession(session);   // no word to the peer, no callback
//
// The list owns the portals added to it; it follows the distribution
// number, size and priority in the configuration and tells every peer of
// every portal when one of them changes.
//
// Threads: every operation takes the framework lock; the portals call the
// listeners with it held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/FrameworkServices.h"
#include "framework/config/PushService.h"
#include "framework/services/Portal.h"
#include "messaging/Messaging.h"

namespace Zorv::Ng::PortalV2 {

class CPortalService {
 public:
  static CPortalService& GetInstance();

  // Opens a session on the portal: an up distribution, an up instance of
  // the highest priority, in turn. `message` (may be null) is the session's
  // first message. False (no session) for a handle that names no portal, a
  // portal without distributions, or when no distribution or instance is up.
  bool StartSession(THandle portal, Messaging::CMessage* message, ISession* listener, uintptr_t listenerContext,
                    THandle& session);
  // Ends the session here without telling the peer or the listener; an
  // unknown handle (or one that names no session) does nothing.
  void CloseSession(THandle session);
  // The six counters summed over the portals of the list (CPortalList).
  void GetStatistics(TPortalStatistics& statistics);
  // What the list's portals know of the process at the other end of the link.
  bool GetInstanceInfo(uint32_t link, TInstanceInfo& info);
};

namespace _Private {

class CPortalList final : public IPortalListService, public Configuration::IPushService {
 public:
  static CPortalList& GetInstance();
  CPortalList() = default;
  ~CPortalList() override;

  // Takes the portal; its handle.
  THandle Add(std::unique_ptr<CPortal> portal);
  std::vector<CPortal*> Portals();
  // Subscribes to the distribution values (the application's name gives
  // the size's key); null: the process-wide push service.
  void Follow(const std::string& applicationName, Configuration::CPushService* push = nullptr);
  void StopFollowing();

  // IPortalListService (the framework's stop)
  void StopAll() override;
  void SumCounters(SPortalCounters& counters) override;
  void Announce() override {}
  void DeleteAll() override;

  // IPushService: at the end of a batch every peer hears the new values.
  void OnValueChanged(uintptr_t, const std::string&, const std::string&, const Configuration::CConfigurationValue&,
                      bool) override {}
  void OnChangesComplete(uintptr_t) override;

 private:
  std::vector<std::unique_ptr<CPortal>> portals_;
  Configuration::CPushService* push_ = nullptr;
};

}  // namespace _Private
}  // namespace Zorv::Ng::PortalV2
