// Value records of the configured-connection tables: what one configured
// TCP server or link is (TConnectionDescription), shared by the record of a
// configured definition (ConfiguredConnection.h) and the record of a live
// link (TcpConnection.h).
//
// The records are plain values that CMemDbs copies in and out and destroys
// in place: a copy takes every member in declaration order, texts by their
// own assignment (a later change on one side never shows on the other),
// numbers, flags and handles as values. Handles, interfaces and pointers
// refer to objects the records do not own; neither copy nor destruction
// touches them.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Connections {

// The process at the other end of a link, once the link has identified it.
struct TPeerIdentity {
  uint8_t identified = 0;
  std::string computerName;
  uint32_t processNumber = 0;
  std::string processName;
  // The peer's instance text, or its instance number in decimal.
  std::string instance;
  int32_t instanceNumber = -1;
  int32_t priority = 0;
  std::string version;
};

// TLS of an outbound link.
struct TClientTlsSettings {
  uint8_t tls = 0;
  std::string certificateName;
  uint8_t verifyServerCertificate = 0;
  uint32_t maxClientProtocol = 0;  // 0, 1 or 2
  uint8_t useClientCertificate = 0;
};

// TLS of a server and the links it accepts.
struct TServerTlsSettings {
  uint8_t tls = 0;
  std::string certificateName;
  uint8_t enforceTrusted = 0;
};

// One configured TCP server or link.
struct TConnectionDescription {
  static constexpr uint32_t kKindServer = 1;
  static constexpr uint32_t kKindLink = 2;
  static constexpr uint32_t kStateIdle = 0;
  static constexpr uint32_t kStateConnected = 1;
  static constexpr uint32_t kStateClosed = 2;

  uint32_t kind = 0;
  // A link's remote address, a server's bind address; in the record of a
  // link a server accepted, the remote address.
  std::string address;
  std::string name;
  uint32_t port = 0;
  // The TCP engine's reference of the live link or listening link; 0: none.
  uint32_t link = 0;
  uint32_t state = kStateIdle;
  // Set while an application keeps the connection open.
  uint8_t active = 0;
  uint8_t flowControl = 0;
  uint32_t maxAcceptSockets = 0;
  uint32_t minAcceptSockets = 0;
  uint8_t disabled = 0;
  uint8_t watchdogDisabled = 0;
  uint8_t guardOff = 0;
  TPeerIdentity peer;

  // Only the description part of a derived record: the owners copy a
  // configured definition's description into a new link record with it.
  void AssignDescription(const TConnectionDescription& source) { *this = source; }
};

}  // namespace Zorv::Ng::Connections
