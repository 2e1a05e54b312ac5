// COs_Dns: the VTP core's asynchronous address lookups, over the
// framework's DNS requests (Dns.h) at the system's DNS servers.
//
//   uintptr_t handle = 0;
//   if (COs_Dns::GetInstance().IOs_Dns_Start(context, handle, "name.example.test", this)) ...
//   void IDnsResultSuccess(handle, context, addresses) override;  // dotted IPv4 texts
//
// Each lookup reports to the callback and context given to its own Start.
// Start answers false when no request could be made (the caller hears
// nothing then) rather than leaving the caller waiting.
//
// Threads: Start and Cancel take the framework lock; the results arrive on
// a framework thread holding it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/dns/Dns.h"
#include "vtp/OsAdaptors.h"

namespace VtpImplementations {

class COs_Dns final : public Vtp::IOs_Dns, public Zorv::Ng::Dns::IDns {
 public:
  static COs_Dns& GetInstance();

  COs_Dns() = default;
  ~COs_Dns() override;
  COs_Dns(const COs_Dns&) = delete;
  COs_Dns& operator=(const COs_Dns&) = delete;

  bool IOs_Dns_Start(uintptr_t context, uintptr_t& handle, const std::string& hostName,
                     Vtp::IDnsResult* callback) override;
  void IOs_Dns_Cancel(uintptr_t handle) override;

  void IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) override;
  void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) override;

 private:
  struct SLookup {
    uintptr_t context;
    Vtp::IDnsResult* callback;
  };
  // The caller's context is pointer-sized; the request carries 32 bits, so
  // the lookups are found by their request reference. Guarded by the
  // framework lock.
  std::map<uint32_t, SLookup> lookups_;
};

}  // namespace VtpImplementations
