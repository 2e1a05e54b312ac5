/*
 * Runs a whole telephone service on one loopback address: sessions, gateway, call relay,
 * verification, V-Stun, bandwidth test, update site and, on request, a VTP proxy. Start brings the
 * parts up in order of need and collects ports, passwords and certificate paths in info_; Stop
 * takes them down, network first. The update site and the VTP side may fail without failing Start,
 * leaving a note instead. The Take methods compare the parts' present state with what was last
 * seen, and FormatInfo and ParseInfo carry the information as name=value lines.
 */
#include "tools/demoservice/DemoService.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "calls/CallP2P.h"
#include "platform/File.h"
#include "platform/SecureRandom.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayStandIn.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/connserver/VerificationServerStandIn.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"
#include "tools/demoservice/DemoUpdateSite.h"
#include "tools/vstun/VStunStandIn.h"
#include "tools/vtpproxy/PasResponder.h"
#include "tools/vtpproxy/RtpGatewayRelay.h"
#include "tools/vtpproxy/StandInServices.h"
#include "tools/vtpproxy/VtpProxy.h"

namespace Zorv::Tools {

namespace {

constexpr size_t kPasswordLength = 12;
// Where the V-Stun stand-in's 16 ports are looked for when none are given:
// above the ports the system hands out for port 0 (32768 on), so that a
// free block is found at once.
constexpr uint16_t kVStunPortsFrom = 20000;
// Exclusive: bases run from 20000 to 31999, and 16 ports from the highest end at 32014, still
// below 32768.
constexpr uint16_t kVStunPortsTo = 32000;
constexpr int kVStunAttempts = 50;
// The port the VTP proxy's information names for the connection server,
// which the proxy serves itself.
constexpr int32_t kVtpConnectionServerPort = 3000;
constexpr uint16_t kVtpProxyPort = 443;

// Draws 12 characters from 56 that leave out l, o, I, O, 0 and 1, which are easily mistaken for
// one another. An empty result means the random source failed; Start gives up on it.
std::string MakePassword() {
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string password;
  while (password.size() < kPasswordLength) {
    uint32_t index = 0;
    if (!Platform::SecureRandomBelow(sizeof kAlphabet - 1, index)) return {};
    password += kAlphabet[index];
  }
  return password;
}

// The demo accounts' groups.
constexpr uint16_t kFriends = 1;
constexpr uint16_t kTelephones = 2;

// A contact in the group `group` (its group set holds that group's bit).
ConnServer::SServiceContact Contact(const std::string& name, int32_t kind, uint16_t group, const std::string& display,
                                    const std::string& number = {}) {
  ConnServer::SServiceContact contact;
  contact.userName = name;
  contact.kind = kind;
  contact.group = ConnServer::GroupSetOf(group);
  contact.displayName = display;
  contact.number = number;
  return contact;
}

}  // namespace

// The service over VTP: the proxy stand-in answers the proxy information
// with itself and the connection server, which it serves from sessions of
// their own, and relays the calls' RTP sessions to a gateway of its own.
class CVtpSide {
 public:
  ~CVtpSide() { Stop(); }

  // False with the reason when this side cannot be had here.
  bool Start(const std::string& address, const std::vector<ConnServer::SServiceAccount>& accounts,
             std::string& caFile, std::string* error) {
    if (!MakeCertificates(address, error)) return false;
    stub_->Server().EnableService(accounts);
    stub_->PushAtOnce(proxy_);
    ConnServer::CGatewayStandIn::SScript script;
    script.echoUnderClientSsrc = true;  // the proxy passes no SSRC on
    gateway_.SetScript(script);
    gatewayStarted_ = gateway_.Start(address, Calls::AesMediaMasterSalt(), error);
    if (!gatewayStarted_) return false;
    gateway_.Attach(stub_->Server().Service());
    VtpProxy::CPasResponder::SAnswer answer;
    answer.proxies = {{address, "plovik"}};
    answer.servers = {{"ConnectionServer", {{address, kVtpConnectionServerPort}}}};
    pas_->SetAnswer(answer);
    relay_ = std::make_shared<VtpProxy::CRtpGatewayRelay>(proxy_, address);
    proxy_.RegisterService("PAS", pas_);
    proxy_.RegisterService(address + ":" + std::to_string(kVtpConnectionServerPort), stub_);
    proxy_.RegisterService("RTP", relay_);
    VtpProxy::SVtpProxySettings settings;
    settings.address = address;
    settings.port = kVtpProxyPort;
    settings.certificateFile = certificates_.serverCert;
    settings.keyFile = certificates_.serverKey;
    proxyStarted_ = proxy_.Start(settings);
    if (!proxyStarted_) {
      if (error) *error = proxy_.ErrorText();
      return false;
    }
    caFile = certificates_.caCert;
    return true;
  }

  // Undoes a full or a partial Start and can be called again: relay_ may be null, the flags tell
  // what runs, and an empty folder_ means there is nothing to remove.
  void Stop() {
    // First, so that the sessions have no sender to push through while the relay and the proxy
    // stop.
    stub_->Server().Service().SetSender(nullptr);
    if (relay_) relay_->Stop();
    if (proxyStarted_) proxy_.Stop();
    if (gatewayStarted_) gateway_.Stop();
    proxyStarted_ = gatewayStarted_ = false;
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }

 private:
  bool MakeCertificates(const std::string& address, std::string* error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plovik-demo-vtp-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern then names the new folder. folder_ is set
    // only after success, so Stop removes no folder that was not made here.
    if (::mkdtemp(pattern.data()) == nullptr) {
      if (error) *error = "no folder for the certificates";
      return false;
    }
    folder_ = pattern;
    return TestPeers::MakeTestCertificates(folder_, address, "proxy.demo", certificates_, error);
  }

  std::string folder_;
  TestPeers::STestCertificates certificates_;
  std::shared_ptr<VtpProxy::CPasResponder> pas_ = std::make_shared<VtpProxy::CPasResponder>();
  std::shared_ptr<VtpProxy::CConnectionServerStub> stub_ = std::make_shared<VtpProxy::CConnectionServerStub>();
  VtpProxy::CVtpProxy proxy_;
  std::shared_ptr<VtpProxy::CRtpGatewayRelay> relay_;
  ConnServer::CGatewayStandIn gateway_;
  bool gatewayStarted_ = false, proxyStarted_ = false;
};

// The client web site: the live update's version check and its file, over
// HTTPS with certificates of its own.
class CClientSite {
 public:
  ~CClientSite() { Stop(); }

  bool Start(const std::string& address, std::string& siteAddress, std::string& caFile, std::string* error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plovik-demo-site-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      if (error) *error = "no folder for the certificates";
      return false;
    }
    folder_ = pattern;
    TestPeers::STestCertificates certificates;
    if (!TestPeers::MakeTestCertificates(folder_, address, "client.demo", certificates, error)) return false;
    const std::string folder = CDemoService::kUpdateFolder, name = CDemoService::kUpdateFile;
    // The list names the folder and then the file with a 1; the file itself has to be stored under
    // the same folder and name, so both calls build their texts from the same two strings.
    site_.Put("latestversion.aspx", "DIRECTORY=" + folder + "\n" + name + "=1\n");
    site_.Put(folder + "/" + name,
              "This file came with the demo service's live update: the program downloaded it, put it\n"
              "into its folder and restarted.\n");
    if (!site_.Start(address, certificates.serverCert, certificates.serverKey, error)) return false;
    siteAddress = address + ":" + std::to_string(site_.Port());
    caFile = certificates.caCert;
    return true;
  }

  void Stop() {
    site_.Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }

 private:
  std::string folder_;
  CDemoUpdateSite site_;
};

// What runs between Start and Stop. Start makes it anew, so no part carries over from an earlier
// run; the flags record which parts came up, for a Stop after a Start that failed halfway.
class CDemoService::CPrivate {
 public:
  ConnServer::CConnectionServerStandIn server;
  // Built from server, which must stay declared before it: members are made in this order and
  // destroyed in the reverse.
  ConnServer::CConnectionServerNet net{server};
  ConnServer::CGatewayStandIn gateway;
  ConnServer::CPeerCallRelay relay;
  ConnServer::CVerificationServerStandIn verification;  // the code is always "1234"
  CVStunStandIn vstun;
  CBandwidthStandIn bandwidth;
  std::unique_ptr<CVtpSide> vtp;
  std::unique_ptr<CClientSite> site;
  bool netStarted = false, gatewayStarted = false, relayStarted = false, vstunStarted = false;
};

CDemoService::CDemoService() = default;

CDemoService::~CDemoService() { Stop(); }

// Two accounts that list each other as contacts; the echo user is a contact without an account
// here. Balances count in hundred-thousandths with credit negative, so -1000000 is 10.00 in
// credit.
std::vector<ConnServer::SServiceAccount> CDemoService::Accounts(const std::string& password,
                                                                const std::string& secondPassword) {
  ConnServer::SServiceAccount demo;
  demo.userName = kUser;
  demo.password = password;
  demo.displayName = "Demo User";
  demo.email = "demo@example.org";
  demo.balance = -1000000;  // 10.00 in credit
  demo.groups = {{kFriends, 0, "Friends"}, {kTelephones, 0, "Telephones"}};
  demo.contacts = {Contact(kSecondUser, 1, kFriends, "Second Demo User"), Contact(kEchoUser, 1, kFriends, "Echo Test"),
                   Contact(kNumber, 2, kTelephones, "Demo Telephone", kNumber)};
  ConnServer::SServiceAccount second;
  second.userName = kSecondUser;
  second.password = secondPassword;
  second.displayName = "Second Demo User";
  second.balance = -1000000;
  second.groups = {{kFriends, 0, "Friends"}};
  second.contacts = {Contact(kUser, 1, kFriends, "Demo User")};
  return {demo, second};
}

bool CDemoService::Start(const SConfig& config, std::string* error) {
  // Before the address is checked, so even a refused Start ends the service that ran.
  Stop();
  // Its accounts, relay and proxies are for this machine only.
  in_addr address{};
  if (::inet_pton(AF_INET, config.address.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
    if (error) *error = config.address + " is no loopback address (127.x.y.z)";
    return false;
  }
  // From here a failed return leaves p_ standing with the parts already up; the next Start, Stop
  // or the destructor takes them down.
  p_ = std::make_unique<CPrivate>();
  info_ = SInfo{};
  info_.address = config.address;
  info_.user = kUser;
  info_.secondUser = kSecondUser;
  info_.echoUser = kEchoUser;
  info_.number = kNumber;
  info_.password = MakePassword();
  info_.secondPassword = MakePassword();
  if (info_.password.empty() || info_.secondPassword.empty()) {
    if (error) *error = "no random numbers for the passwords";
    return false;
  }
  const std::vector<ConnServer::SServiceAccount> accounts = Accounts(info_.password, info_.secondPassword);
  p_->server.EnableService(accounts);

  // The gateway first: the relay passes the telephone calls on to it.
  p_->gatewayStarted = p_->gateway.Start(config.address, Calls::AesMediaMasterSalt(), error);
  if (!p_->gatewayStarted) return false;
  p_->gateway.Attach(p_->server.Service());
  p_->relayStarted = p_->relay.Start(config.address, error);
  if (!p_->relayStarted) return false;
  p_->relay.Attach(p_->server.Service());
  p_->verification.Attach(p_->server.Service());

  ConnServer::CConnectionServerNet::SConfig net;
  net.address = config.address;
  net.udpPort = config.udpPort;
  net.tcpPort = config.tcpPort;
  // Opened after the handlers are attached, so the first message from a client finds the gateway,
  // the relay and the verification server in place.
  p_->netStarted = p_->net.Start(net, error);
  if (!p_->netStarted) return false;
  info_.udpPort = ntohs(p_->net.UdpAddress().sin_port);
  info_.tcpPort = ntohs(p_->net.TcpAddress().sin_port);

  // Loopback has no NAT: the open model. No SIP responder (its port 5060 is
  // fixed and belongs to the machine); only the SIP-aware NAT kinds ask it.
  SNatModel model;
  info_.vstunAddress = config.address;
  // A port from the config is tried once, since a retry would use the same one. Otherwise each
  // round draws a new base, such as 20000 + 1234 = 21234, and up to 50 rounds pass over blocks
  // that are taken.
  for (int attempt = 0; attempt < kVStunAttempts && !p_->vstunStarted; ++attempt) {
    uint32_t offset = 0;
    if (config.vstunPort == 0 && !Platform::SecureRandomBelow(kVStunPortsTo - kVStunPortsFrom, offset)) break;
    const uint16_t base = config.vstunPort != 0 ? config.vstunPort : static_cast<uint16_t>(kVStunPortsFrom + offset);
    p_->vstunStarted = p_->vstun.Start(config.address, base, model, error, 0);
    if (p_->vstunStarted) info_.vstunPort = base;
    if (config.vstunPort != 0) break;
  }
  if (!p_->vstunStarted) return false;

  if (!p_->bandwidth.Start(config.address, 0, SBandwidthStandInOptions{}, error)) return false;
  info_.bandwidthPort = p_->bandwidth.Port();

  p_->site = std::make_unique<CClientSite>();
  // Not a condition for the service: the reason goes to clientSiteNote instead of error, and empty
  // texts tell a reader that there is no site.
  if (!p_->site->Start(config.address, info_.clientSite, info_.clientSiteCa, &info_.clientSiteNote)) {
    p_->site.reset();
    info_.clientSite.clear();
    info_.clientSiteCa.clear();
  }

  if (config.vtp) {
    p_->vtp = std::make_unique<CVtpSide>();
    // Optional like the site, with sessions of its own that know the same accounts. vtpCa names a
    // file in a temporary folder that goes with the VTP side, so it can be read only while the
    // service runs.
    if (p_->vtp->Start(config.address, accounts, info_.vtpCa, &info_.vtpNote)) {
      info_.vtpProxy = config.address;
    } else {
      p_->vtp.reset();
      info_.vtpCa.clear();
    }
  } else {
    info_.vtpNote = "not asked for";
  }
  return true;
}

void CDemoService::Stop() {
  if (!p_) return;
  // The network first: nothing reaches the sessions while the gateway and
  // the relay go.
  if (p_->netStarted) p_->net.Stop();
  // Resetting runs their destructors, which stop them; left to p_.reset() they would go only after
  // the relay and the gateway had stopped.
  p_->vtp.reset();
  p_->site.reset();
  if (p_->vstunStarted) p_->vstun.Stop();
  p_->bandwidth.Stop();
  if (p_->relayStarted) p_->relay.Stop();
  if (p_->gatewayStarted) p_->gateway.Stop();
  p_.reset();
  // These count into the lists of the parts just dropped; a new service starts its lists again
  // from zero.
  callsSeen_.clear();
  smsSeen_ = 0;
}

// Reports what changed since the last call, from snapshots: a call answered and ended between two
// polls gives both events at once. Entry i of callsSeen_ belongs to call i, so this relies on
// CallStates keeping its order and its ended calls.
std::vector<std::string> CDemoService::TakeGatewayEvents() {
  std::vector<std::string> events;
  if (!p_) return events;
  const std::vector<ConnServer::CGatewayStandIn::SCall> calls = p_->gateway.CallStates();
  if (callsSeen_.size() < calls.size()) callsSeen_.resize(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const ConnServer::CGatewayStandIn::SCall& call = calls[i];
    SCallSeen& seen = callsSeen_[i];
    if (call.answered && !seen.answered) events.push_back("gateway answered " + call.number + " " + call.user);
    if (call.packetsIn > 0 && !seen.media) events.push_back("gateway media " + call.number);
    // Whichever way the keys came: the client sends them one way or the other.
    const std::string& dtmf = call.dtmfSignalled.size() >= call.dtmfInBand.size() ? call.dtmfSignalled : call.dtmfInBand;
    // The event carries the whole string of keys, not just the new ones: a string seen as "1" and
    // at the next poll as "12" gives those two events.
    if (dtmf != seen.dtmf && !dtmf.empty()) events.push_back("gateway dtmf " + call.number + " " + dtmf);
    if (call.endedByClient && !seen.ended) {
      events.push_back("gateway ended " + call.number + " by the client, cause " + std::to_string(call.clientEndCause));
    }
    // Only after the comparisons above, which need the earlier values. Filled by position, so the
    // order has to follow the fields of SCallSeen.
    seen = {call.answered, call.packetsIn > 0, call.endedByClient, dtmf};
  }
  return events;
}

std::vector<std::string> CDemoService::TakeSmsEvents() {
  std::vector<std::string> events;
  if (!p_) return events;
  const std::vector<ConnServer::CServiceSessions::SSms> sms = p_->server.Service().Sms();
  // smsSeen_ stays at the number already reported: with 2 seen and 3 in the list, only the third
  // comes out.
  for (; smsSeen_ < sms.size(); ++smsSeen_) {
    events.push_back("sms " + sms[smsSeen_].destination + " " + sms[smsSeen_].text);
  }
  return events;
}

// Writes the names that ParseInfo accepts, so a new setting goes into both. Values are not escaped
// and must hold no line break. The notes on the site and the VTP side are left out.
std::string CDemoService::FormatInfo(const SInfo& info) {
  std::string text;
  const auto line = [&text](const char* name, const std::string& value) { text += std::string(name) + "=" + value + "\n"; };
  line("address", info.address);
  line("udp_port", std::to_string(info.udpPort));
  line("tcp_port", std::to_string(info.tcpPort));
  line("vstun_address", info.vstunAddress);
  line("vstun_port", std::to_string(info.vstunPort));
  line("user", info.user);
  line("password", info.password);
  line("second_user", info.secondUser);
  line("second_password", info.secondPassword);
  line("echo_user", info.echoUser);
  line("number", info.number);
  line("vtp_proxy", info.vtpProxy);
  line("vtp_ca", info.vtpCa);
  line("bandwidth_port", std::to_string(info.bandwidthPort));
  line("client_site", info.clientSite);
  line("client_site_ca", info.clientSiteCa);
  return text;
}

// Lines may come in any order; a repeated name takes its last value, and a name not given keeps
// what info held. On failure the lines before the bad one have already been stored.
bool CDemoService::ParseInfo(const std::string& text, SInfo& info, std::string* error) {
  const std::map<std::string, std::string*> texts = {
      {"address", &info.address},         {"vstun_address", &info.vstunAddress},
      {"user", &info.user},               {"password", &info.password},
      {"second_user", &info.secondUser},  {"second_password", &info.secondPassword},
      {"echo_user", &info.echoUser},      {"number", &info.number},
      {"vtp_proxy", &info.vtpProxy},      {"vtp_ca", &info.vtpCa},
      {"client_site", &info.clientSite},  {"client_site_ca", &info.clientSiteCa}};
  const std::map<std::string, uint16_t*> ports = {
      {"udp_port", &info.udpPort}, {"tcp_port", &info.tcpPort}, {"vstun_port", &info.vstunPort},
      {"bandwidth_port", &info.bandwidthPort}};
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Only the first = divides, so "client_site=a=b" gives the value "a=b".
    const size_t equals = line.find('=');
    const std::string name = equals == std::string::npos ? line : line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (const auto found = texts.find(name); equals != std::string::npos && found != texts.end()) {
      *found->second = value;
      continue;
    }
    char* rest = nullptr;
    const long port = std::strtol(value.c_str(), &rest, 10);
    const auto found = ports.find(name);
    // Refuses "80x", where rest stops at the x, and "70000", which does not fit 16 bits and would
    // turn into 4464.
    if (equals == std::string::npos || found == ports.end() || value.empty() || *rest != '\0' || port < 0 ||
        port > 65535) {
      if (error) *error = "line " + std::to_string(number) + " is not a setting of the demo service: " + line;
      return false;
    }
    *found->second = static_cast<uint16_t>(port);
  }
  return true;
}

bool CDemoService::WriteInfo(const std::string& path, std::string* error) const {
  // 0600 because the text holds both passwords in the clear: only the owner may read it.
  if (Platform::WriteFileAtomically(path, FormatInfo(info_), 0600)) return true;
  if (error) *error = "cannot write " + path;
  return false;
}

}  // namespace Zorv::Tools
