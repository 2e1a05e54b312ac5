#include "vtp/OsDns.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace VtpImplementations {

namespace Dns = Zorv::Ng::Dns;
using Zorv::Ng::CFrameworkLock;

COs_Dns& COs_Dns::GetInstance() {
  static COs_Dns dns;
  return dns;
}

COs_Dns::~COs_Dns() {
  if (lookups_.empty()) return;
  CFrameworkLock lock;
  while (!lookups_.empty()) IOs_Dns_Cancel(lookups_.begin()->first);
}

bool COs_Dns::IOs_Dns_Start(uintptr_t context, uintptr_t& handle, const std::string& hostName,
                            Vtp::IDnsResult* callback) {
  CFrameworkLock lock;
  uint32_t reference = 0;
  Dns::StartQuery(Dns::kTransportUdp, Dns::kTypeAddress, hostName, this, 0, &reference);
  if (reference == 0) {
    ZORV_TRACE("VtpImplementations::COs_Dns::IOs_Dns_Start - no request for %s", hostName.c_str());
    return false;
  }
  lookups_[reference] = {context, callback};
  handle = reference;
  return true;
}

void COs_Dns::IOs_Dns_Cancel(uintptr_t handle) {
  CFrameworkLock lock;
  uint32_t reference = static_cast<uint32_t>(handle);
  if (lookups_.erase(reference) == 0) return;
  Dns::CancelQuery(&reference);
}

void COs_Dns::IDns_Success(uint32_t reference, uint32_t, const std::vector<std::string>& results) {
  const auto found = lookups_.find(reference);
  if (found == lookups_.end()) return;
  const SLookup lookup = found->second;
  lookups_.erase(found);
  if (lookup.callback != nullptr) lookup.callback->IDnsResultSuccess(reference, lookup.context, results);
}

void COs_Dns::IDns_Failed(uint32_t reference, uint32_t, const std::string&, int32_t) {
  const auto found = lookups_.find(reference);
  if (found == lookups_.end()) return;
  const SLookup lookup = found->second;
  lookups_.erase(found);
  if (lookup.callback != nullptr) lookup.callback->IDnsResultFailed(reference, lookup.context);
}

}  // namespace VtpImplementations
