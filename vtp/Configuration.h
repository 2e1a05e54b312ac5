// The VTP layer's configuration adaptor: what the VTP core keeps across
// restarts (the proxy list the service last supplied, the timed start
// position of the proxy search, the options the service supplied, the
// well-known servers per service), the machine identity, the internet
// connection type and a millisecond clock.
//
//   CConfiguration& configuration = CConfiguration::GetInstance();
//   configuration.Init(&storage);                      // the facade's Init
//   configuration.IOs_Configuration_SetProxyList({{"127.0.0.5", "svc"}});
//
// Values go through IVtpStorage under fixed names: "Vtp0" the proxy list,
// "Vtp1" the timed start ("%u:%d"), "VtpS_" plus a name tag of the option
// name for each option, "VtpWKS_" plus the service name for its servers.
// Every value is enciphered with a key of this machine (platform's
// CValueCipher), so a value copied from another machine, or changed on the
// disk, reads as absent. Nothing but the identity is cached: every call
// reads or writes the storage.
//
// Threads: no lock of its own besides the clock's; the VTP core calls it
// from its timer and socket callbacks under the framework lock and from the
// facade. Init before any other call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/util/MillisecondClock.h"
#include "vtp/OsAdaptors.h"

namespace Zorv::Platform {
class CValueCipher;
}

namespace Vtp {

class IVtpStorage;

namespace win32 {

class CConfiguration final : public IOs_Configuration {
 public:
  static constexpr const char* kProxyListName = "Vtp0";
  static constexpr const char* kTimedStartName = "Vtp1";
  static constexpr const char* kOptionPrefix = "VtpS_";
  static constexpr const char* kWellKnownServersPrefix = "VtpWKS_";
  // A stored list claiming more entries than this is not read.
  static constexpr int32_t kMaxListEntries = 2000;
  static constexpr int32_t kInternetConnectionType = 2;

  static CConfiguration& GetInstance();

  CConfiguration();
  ~CConfiguration() override;
  CConfiguration(const CConfiguration&) = delete;
  CConfiguration& operator=(const CConfiguration&) = delete;

  // Binds the storage; no enforced proxy is pending afterwards.
  bool Init(IVtpStorage* storage);

  std::string IOs_Configuration_GetMachineId() override;
  int32_t IOs_Configuration_GetInternetConnectionType() override { return kInternetConnectionType; }
  void IOs_Configuration_GetProxyList(std::vector<SProxyAddress>& list) override;
  uint64_t IOs_Configuration_GetMilliseconds() override;
  bool IOs_Configuration_GetTimedStartPosition(uint32_t& time, int32_t& position) override;
  bool IOs_Configuration_GetOption(const std::string& name, std::string& value) override;
  bool IOs_Configuration_GetWellKnownServerAddressList(const std::string& serviceName,
                                                       std::vector<SServerAddress>& list) override;
  bool IOs_Configuration_GetEnforcedProxyAddress(std::string& address, std::string& serviceName) override;
  void IOs_Configuration_SetProxyList(const std::vector<SProxyAddress>& list) override;
  void IOs_Configuration_SetTimedStartPosition(uint32_t time, int32_t position) override;
  void IOs_Configuration_SetOption(const std::string& name, const std::string& value) override;
  void IOs_Configuration_SetWellKnownServerAddressList(const std::string& serviceName,
                                                       const std::vector<SServerAddress>& list) override;
  void IOs_Configuration_SetEnforcedProxyAddress(const std::string& address, const std::string& serviceName) override;

  // The list texts: "%d\n" with the count, then two lines per entry. Empty
  // fields are kept, so every list reads back as written. A text that is
  // not such a list (a count that is no number, negative or above
  // kMaxListEntries, a missing line, a port that is no number) gives false.
  static std::string ProxyListToString(const std::vector<SProxyAddress>& list);
  static bool ProxyListFromString(const std::string& text, std::vector<SProxyAddress>& list);
  static std::string ServerListToString(const std::vector<SServerAddress>& list);
  static bool FromString(const std::string& text, std::vector<SServerAddress>& list);

  // For tests: the identity is computed again from the machine's secret.
  void ForgetIdentityForTest();

 private:
  const Zorv::Platform::CValueCipher* Cipher();
  std::optional<std::string> Encipher(const std::string& text);
  std::optional<std::string> Decipher(const std::string& stored);
  std::optional<std::string> LoadDeciphered(const std::string& name);

  IVtpStorage* storage_ = nullptr;
  std::mutex identityMutex_;
  std::optional<std::string> identity_;                       // guarded by identityMutex_
  std::unique_ptr<Zorv::Platform::CValueCipher> cipher_;      // guarded by identityMutex_
  std::mutex clockMutex_;
  Zorv::Ng::CMillisecondClock clock_;                          // guarded by clockMutex_
  std::mutex enforcedMutex_;
  bool enforcedPending_ = false;                               // guarded by enforcedMutex_
  std::string enforcedAddress_, enforcedServiceName_;          // guarded by enforcedMutex_
};

}  // namespace win32
}  // namespace Vtp
