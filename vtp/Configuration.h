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
// CValueCipher) and bound to its value name, so a value copied from another
// machine, moved to another name or changed on the disk reads as absent.
// The option and server-list names a service supplies are bounded: two
// indexes ("VtpS" and "VtpWKS", enciphered like the rest) keep them in the
// order of their last write, and the oldest is forgotten beyond
// kMaxStoredOptions or kMaxStoredServerLists. Nothing but the identity is
// cached: every call reads or writes the storage.
//
// Values stored by builds before the binding to names read as absent: no
// build of ours wrote them outside tests, and the service supplies them
// again with its next answer.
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
  static constexpr const char* kOptionIndexName = "VtpS";
  static constexpr const char* kWellKnownServersIndexName = "VtpWKS";
  // Each twice what one answer may bring by default (VtpSettings.h), so
  // that the options the client itself keeps are not pushed out by one.
  static constexpr size_t kMaxStoredOptions = 128;
  static constexpr size_t kMaxStoredServerLists = 32;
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
  // Sealed and opened bound to the value name they are stored under.
  std::optional<std::string> Encipher(const std::string& text, const std::string& name);
  std::optional<std::string> Decipher(const std::string& stored, const std::string& name);
  std::optional<std::string> LoadDeciphered(const std::string& name);
  // Notes the value name as the latest written in the index; the names past
  // `limit`, oldest first, are removed from the storage.
  void Remember(const char* indexName, const std::string& valueName, size_t limit);

  IVtpStorage* storage_ = nullptr;
  std::mutex identityMutex_;
  std::optional<std::string> identity_;                       // guarded by identityMutex_
  std::unique_ptr<Zorv::Platform::CValueCipher> cipher_;      // guarded by identityMutex_
  std::mutex clockMutex_;
  Zorv::Ng::CMillisecondClock clock_;                          // guarded by clockMutex_
  std::mutex indexMutex_;  // one index update at a time
  std::mutex enforcedMutex_;
  bool enforcedPending_ = false;                               // guarded by enforcedMutex_
  std::string enforcedAddress_, enforcedServiceName_;          // guarded by enforcedMutex_
};

}  // namespace win32
}  // namespace Vtp
