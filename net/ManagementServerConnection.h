// The remote sink of the output storage: status, log and trace lines of the
// kinds whose remote output is on go to a management server over the
// configured connection named in their settings.
//
// The storage plugs the sink in (CStorage::SetRemoteStorage), starts it and
// names each connection it uses (AddConnection, which opens that name with
// the configured-connection service); lines then arrive through Write. A
// line for a connection that is not up is dropped.
//
// To save messages the lines of one kind linger and go out together: status
// and fun-status lines up to 10 lines, 1024 bytes or 1 s, log and trace
// lines up to 20 lines, 4096 bytes or 2 s (a line that reaches a limit goes
// out with those held). A message refused because the link's send queue is
// full is lost and counted; the next message that goes out carries the
// count. Lines go over the link's TLS layer when the link has one; they are
// the lines the local files get, masked alike.
//
// Threads: Write and the linger timers run under the framework lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/output/Storage.h"
#include "net/tcp/ConnectionError.h"

namespace Zorv::Ng::Timers {
class CTimers;
}

namespace Zorv::Ng::Connections {

class CConfigurationConnection;

// What the sink works with; nullptr or empty: the process-wide one.
struct SManagementServerServices {
  CConfigurationConnection* connections = nullptr;
  Timers::CTimers* timers = nullptr;
  // Writes one message on a link (empty: the connections' Send).
  std::function<bool(uint32_t link, const void* data, uint32_t length, SConnectionError* error)> send;
};

class CManagementServerConnection final : public Storage::IRemoteStorage {
 public:
  static CManagementServerConnection& GetInstance();
  // Tests build their own.
  explicit CManagementServerConnection(const SManagementServerServices& services = {});
  ~CManagementServerConnection();
  CManagementServerConnection(const CManagementServerConnection&) = delete;
  CManagementServerConnection& operator=(const CManagementServerConnection&) = delete;

  void Start() override;
  // Forgets every connection and the lines they held (the names stay open).
  void Stop() override;
  void AddConnection(const std::string& connectionName) override;
  void Write(const std::string& connectionName, Storage::IStorageInterface::EStorageType kind,
             Storage::IStorageInterface::EStorageDataType dataType, const std::string& prefix,
             const Storage::CLineBuffer& buffer, uint32_t length, const std::string& endOfLine) override;

  // Whether a connection of that name is up.
  bool HasConnection(const std::string& connectionName);

  class CPrivate;

 private:
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Ng::Connections
