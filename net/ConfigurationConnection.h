// Configured TCP connections: servers and outbound links defined in the
// configuration store, opened by name, kept open and followed through
// configuration changes.
//
// Definitions live under three keys, read at Start and followed through the
// push service: "Connections\tcp\Server" (servers), "Connections\tcp\links"
// and "\zorv.ng.framework\Connections\tcp\links" (links). Each subkey (or the
// key itself) with "Name" and "PortNr" (and "Address" for a link) is one
// definition. An application part opens a name with its listener; every
// enabled definition of that name is then listened on or connected to, a lost
// or failed link is tried again after 10 s, and the listener hears of each
// link that comes up, the bytes it receives and its end:
//
//   CConfigurationConnection& connections = CConfigurationConnection::GetInstance();
//   connections.Open("ManagementServer", this);
//   ... IConfigurationConnectionConnect(link, ...) -> connections.Send(link, data, length, &error);
//   connections.Close("ManagementServer", true, true, true);
//
// "ConnectionType" 3 secures a link (or a server's links) with TLS; a link
// checks its server's certificate unless "Ssl_VerifyServerCertificate" is
// set to 0, and even then the TLS layer checks it (it never leaves a link
// unchecked).
//
// The state of every definition goes to the local agent as status messages
// through an IConnectionStatusSink; with none set they go nowhere.
//
// Threads: every operation and every callback runs with the framework lock
// held (operations take it; the engine, the TLS layers and the timers call
// with it held), so a listener may call back into the service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tables/ConfiguredConnection.h"
#include "net/tcp/ConnectionError.h"

namespace Zorv::Ng::Timers {
class CTimers;
}
namespace Zorv::Ng::Connections::_Private::Ssl {
class SslClientLayer;
class SslServerLayer;
}  // namespace Zorv::Ng::Connections::_Private::Ssl

namespace Zorv::Ng::Connections {

class CAsyncTcp64;

// The user of a configured connection. Texts are valid during the call only.
class IConfigurationConnection {
 public:
  // A link is up; the listener may store a value in `userContext`, handed
  // back with the link's later calls.
  virtual void IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string& address,
                                               uint32_t port, bool flowControl, uintptr_t* userContext) = 0;
  virtual void IConfigurationConnectionClose(uintptr_t userContext, uint32_t link, const std::string& name,
                                             const std::string& address, uint32_t port, bool flowControl) = 0;
  // Bytes received; on a TLS link a whole decrypted message.
  virtual void IConfigurationConnectionData(uintptr_t userContext, uint32_t link, const std::string& name,
                                            const std::string& address, uint32_t port, bool flowControl,
                                            const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IConfigurationConnection() = default;
};

// One status message about a definition, as the local agent receives it.
struct SConnectionStatus {
  static constexpr uint32_t kNumberConnection = 1390;  // "Configuration Connection"
  static constexpr uint32_t kNumberDisabled = 1771;    // "Configuration Connection Disabled"
  static constexpr uint32_t kKindOk = 1;
  static constexpr uint32_t kKindError = 2;
  static constexpr uint32_t kKindUnattended = 3;
  // Field numbers and the values of the connection-type field.
  static constexpr uint32_t kFieldName = 1416;
  static constexpr uint32_t kFieldConnectionType = 1053;
  static constexpr uint32_t kFieldIpAddress = 1003;
  static constexpr uint32_t kFieldPort = 1046;
  static constexpr uint32_t kFieldDescription = 1043;
  static constexpr uint32_t kTypeServer = 10531079;
  static constexpr uint32_t kTypeClient = 10532121;

  uint32_t number = 0;
  uint32_t kind = 0;
  std::string name;
  uint32_t connectionType = 0;
  std::string address;
  uint32_t port = 0;
  bool hasDescription = false;
  std::string description;
};

class IConnectionStatusSink {
 public:
  virtual void SendConnectionStatus(const SConnectionStatus& status) = 0;

 protected:
  ~IConnectionStatusSink() = default;
};

// What the service works with; nullptr: the process-wide one.
struct SConfigurationConnectionServices {
  CAsyncTcp64* engine = nullptr;
  Timers::CTimers* timers = nullptr;
  _Private::Ssl::SslClientLayer* clientLayer = nullptr;
  _Private::Ssl::SslServerLayer* serverLayer = nullptr;
};

class CConfigurationConnection {
 public:
  static CConfigurationConnection& GetInstance();
  // Tests build their own.
  explicit CConfigurationConnection(const SConfigurationConnectionServices& services = {});
  ~CConfigurationConnection();
  CConfigurationConnection(const CConfigurationConnection&) = delete;
  CConfigurationConnection& operator=(const CConfigurationConnection&) = delete;

  // Where the state reports go (nullptr: nowhere).
  void SetStatusSink(IConnectionStatusSink* sink);

  // Loads the definitions and follows their keys; nothing opens until Open.
  bool Start();
  // Closes every link (listeners are told), forgets every definition and
  // ends the subscriptions. Nothing when not started.
  void Stop();
  // Registers the listener for the name (replacing an earlier one) and opens
  // the name's definitions; true when an enabled definition has the name. A
  // definition of the name that arrives later opens at once.
  bool Open(const std::string& name, IConfigurationConnection* listener);
  // Unregisters the name. `force` closes links that are up (else they stay
  // up and are not reconnected once they end); `closeLinks` closes the
  // engine links, `notify` tells the listener of each. True when a
  // definition has the name.
  bool Close(const std::string& name, bool force, bool closeLinks, bool notify);
  // A listener that follows a configured name: the name it follows
  // (`current`) is closed (force, links, notify) and `next` opened for it;
  // `current` becomes `next`. Nothing when they are the same; an empty name
  // is none.
  void Follow(std::string& current, const std::string& next, IConfigurationConnection* listener);
  // Sends on a link the service opened or accepted (through its TLS layer
  // when it has one). False with error 16 for another link, 40 when the TLS
  // layer fails (the layer's text, its last 149 characters).
  bool Send(uint32_t link, const void* data, uint32_t length, SConnectionError* error);

  class CPrivate;

 private:
  std::unique_ptr<CPrivate> p_;
};

// The text of a version server's check result; "unknown" for a value
// without one. Static, never freed.
const char* GetVersionCheckResultText(uint32_t value);

}  // namespace Zorv::Ng::Connections
