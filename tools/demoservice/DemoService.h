// CDemoService: the whole service on this machine's loopback, for trying
// the client without one — the connection-server stand-in with a demo
// account, a second demo user and a few contacts, its PSTN gateway (which
// answers every number and echoes the call's media), the relay of calls
// between users with the service's peer-to-peer proxy and its echo user,
// the verification server (every code it "sends" is 1234), the V-Stun
// stand-in (an open NAT) and the bandwidth-test server, every port free or
// given. Where
// port 443 of the address can be bound (the port a client reaches its VTP
// proxies on), the VTP proxy stand-in carries the service over VTP too,
// with a throw-away certificate authority the client must be given; that
// side has sessions and a gateway of its own (the gateway echoes a VTP
// client's media under the client's own SSRC), so users meet users only on
// the same side.
//
// The passwords are made afresh at every start (none is built in); what a
// client needs to reach the service and log on is in Info(), and
// WriteInfo() leaves it in a file (readable by the user only) for the
// scripts that start a client, as "name=value" lines:
//
//   address=127.0.0.1          udp_port=…  tcp_port=…
//   vstun_address=127.0.0.1    vstun_port=…
//   user=demo  password=…      second_user=demo2  second_password=…
//   echo_user=echo123          number=31201234567
//   vtp_proxy=127.0.0.1        vtp_ca=/tmp/…/ca.pem   (both empty: no VTP)
//   bandwidth_port=…           (the bandwidth-test server, at the address)
//   client_site=127.0.0.1:…    client_site_ca=/tmp/…/ca.pem   (both empty: no site)
//
// The client site (CDemoUpdateSite, HTTPS with a throw-away authority of its
// own) serves the live update: the version check offers one new file,
// kUpdateFile, in the folder kUpdateFolder; once that file is in the
// program's folder the check finds nothing more (it has no version to
// compare).
//
//   CDemoService service;
//   if (!service.Start({}, &error)) ...;
//   service.WriteInfo(path, &error);
//   ... a client logs on with service.Info().user and .password ...
//   service.Stop();
//
// Threads: Start and Stop from one thread; the stand-ins run their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/connserver/ServiceAccounts.h"

namespace Zorv::Tools {

class CDemoService {
 public:
  struct SConfig {
    std::string address = "127.0.0.1";  // every stand-in listens here (IPv4, loopback)
    uint16_t udpPort = 0;               // the connection server's (0: a free one)
    uint16_t tcpPort = 0;
    uint16_t vstunPort = 0;  // the first of the V-Stun stand-in's 16 ports (0: free ones)
    bool vtp = true;         // also over VTP, where port 443 can be bound
  };
  // What a client needs to reach the service and log on.
  struct SInfo {
    std::string address;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    std::string vstunAddress;
    uint16_t vstunPort = 0;
    std::string user;
    std::string password;
    std::string secondUser;
    std::string secondPassword;
    std::string echoUser;
    std::string number;  // a telephone number the gateway answers (it answers any)
    std::string vtpProxy;  // the VTP proxy's address (its port is 443; empty: none)
    std::string vtpCa;     // the authority of its certificate (PEM)
    std::string vtpNote;   // why there is none (not in the info file)
    uint16_t bandwidthPort = 0;  // the bandwidth-test server's, at the address
    std::string clientSite;      // the client web site's "address:port" (empty: none)
    std::string clientSiteCa;    // the authority of its certificate (PEM)
    std::string clientSiteNote;  // why there is none (not in the info file)
  };

  static constexpr const char* kUser = "demo";
  static constexpr const char* kSecondUser = "demo2";
  static constexpr const char* kEchoUser = "echo123";
  static constexpr const char* kNumber = "31201234567";
  static constexpr const char* kUpdateFolder = "demo-update";
  static constexpr const char* kUpdateFile = "DemoUpdate.txt";

  CDemoService();
  ~CDemoService();
  CDemoService(const CDemoService&) = delete;
  CDemoService& operator=(const CDemoService&) = delete;

  bool Start(const SConfig& config, std::string* error);
  void Stop();
  const SInfo& Info() const { return info_; }

  // The demo accounts with these passwords: the demo user's contacts are
  // the second user, the echo user and a telephone number; the second
  // user's the demo user.
  static std::vector<ConnServer::SServiceAccount> Accounts(const std::string& password,
                                                           const std::string& secondPassword);
  static std::string FormatInfo(const SInfo& info);
  // False with the line that is not "name=value" or a port that is none.
  static bool ParseInfo(const std::string& text, SInfo& info, std::string* error);
  // To a temporary file beside `path` (mode 0600), then renamed over it.
  bool WriteInfo(const std::string& path, std::string* error) const;

  // What happened at the telephone gateway since the last call, one line
  // each, for someone watching the service: "gateway answered NUMBER USER",
  // "gateway media NUMBER" (the first of the call's audio), "gateway dtmf
  // NUMBER DIGITS" (every key heard so far, as signalling or in the audio),
  // "gateway ended NUMBER by the client, cause N". Start and Stop's thread.
  std::vector<std::string> TakeGatewayEvents();
  // The SMS the service accepted since the last call, one line each: "sms
  // DESTINATION TEXT". Start and Stop's thread.
  std::vector<std::string> TakeSmsEvents();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
  SInfo info_;
  struct SCallSeen {
    bool answered = false, media = false, ended = false;
    std::string dtmf;
  };
  std::vector<SCallSeen> callsSeen_;
  size_t smsSeen_ = 0;
};

}  // namespace Zorv::Tools
