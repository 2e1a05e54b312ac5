// The engine's own settings: every outside address and name the engine uses
// is a value of the configuration key "Engine" (framework configuration
// store), each with the brand's default. A value that is absent, empty or
// of the wrong type reads as its default.
//
//   const std::string name = ReadEngineText(kConnectionServerUdpNameValue, kDefaultConnectionServerUdpName);
//
// Threads: any (the store has its own lock).
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Engine {

// The connection server's DNS names for UDP and for TCP, below the brand domain.
inline constexpr const char* kConnectionServerUdpNameValue = "ConnectionServerUdpName";
inline constexpr const char* kDefaultConnectionServerUdpName = "csudp";
inline constexpr const char* kConnectionServerTcpNameValue = "ConnectionServerTcpName";
inline constexpr const char* kDefaultConnectionServerTcpName = "cstcp";
// A service named outright (a demo service on this machine, a test
// service): the connection server's address and its UDP and TCP ports.
// Without an address the server is found through the DNS names above; the
// command line's "-server" and "-port" come before these.
inline constexpr const char* kConnectionServerAddressValue = "ConnectionServerAddress";
inline constexpr const char* kConnectionServerUdpPortValue = "ConnectionServerUdpPort";
inline constexpr const char* kConnectionServerTcpPortValue = "ConnectionServerTcpPort";
// The V-Stun server of the NAT detection named outright (the demo service's
// on this machine) and its port; without an address it is found through
// the brand's DNS name.
inline constexpr const char* kVStunServerAddressValue = "VStunServerAddress";
inline constexpr const char* kVStunServerPortValue = "VStunServerPort";
// The PEM file of the authorities that sign the VTP proxies' certificates;
// empty: the system's store.
inline constexpr const char* kVtpCaFileValue = "VtpCaFile";
// The bandwidth test's server (default: "bandwidthtest." below the brand
// domain) and its port (0: the port the bandwidth test chooses).
inline constexpr const char* kBandwidthTestServerValue = "BandwidthTestServer";
inline constexpr const char* kBandwidthTestPortValue = "BandwidthTestPort";
// The client web site named outright ("host" or "host:port"; a demo
// service's on this machine): the version check and the web configuration
// go there in place of "client." below the brand domain.
inline constexpr const char* kClientSiteAddressValue = "ClientSiteAddress";
// The PEM file of the authorities that sign the web sites' certificates
// (the client site's above); empty: the system's store.
inline constexpr const char* kWebCaFileValue = "WebCaFile";
// Where the engine keeps its key pairs; empty: "keys" in the user's
// configuration folder of the product.
inline constexpr const char* kKeyFolderValue = "KeyFolder";

std::string ReadEngineText(const char* name, const std::string& defaultValue);
int32_t ReadEngineInt(const char* name, int32_t defaultValue);

}  // namespace Zorv::Engine
