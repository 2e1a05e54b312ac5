#include "framework/ConnectionsFacade.h"

#include <mutex>

namespace Zorv::Ng {

namespace {

constexpr uint32_t kAnyAddress = 0x00000000;       // 0.0.0.0
constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

bool InitLayer(IFrameworkService* layer) { return layer == nullptr || layer->Init(); }

}  // namespace

bool CConnectionsFacade::Init() {
  const bool tcp = InitLayer(services_.tcp);
  const bool udp = InitLayer(services_.udp);
  const bool tls = InitLayer(services_.tls);
  GetLocalAddresses();
  return tcp && udp && tls;
}

void CConnectionsFacade::Start() {
  if (services_.configurationConnection) services_.configurationConnection->Start();
}

void CConnectionsFacade::Exit() {
  if (services_.web) services_.web->Exit();
  if (services_.tcp) services_.tcp->Exit();
  if (services_.udp) services_.udp->Exit();
  if (services_.tls) services_.tls->Exit();
}

std::vector<Platform::SIPv4Address> CConnectionsFacade::GetLocalAddresses() {
  std::lock_guard<Platform::CMutex> hold(addressLock_);
  if (!addresses_) {
    // A machine whose table could be read has at least its loopback row;
    // none means the system did not answer, and the next call asks again
    // rather than keep an empty table for the program's life.
    const std::vector<Platform::SIPv4Address> table = Platform::LocalIPv4Addresses();
    if (table.empty()) return {};
    std::vector<Platform::SIPv4Address> rows;
    for (const Platform::SIPv4Address& row : table) {
      if (row.address != kAnyAddress && row.address != kLoopbackAddress) rows.push_back(row);
    }
    addresses_ = std::move(rows);
  }
  return *addresses_;
}

}  // namespace Zorv::Ng
