// For tests, the demo service and manual runs: a stand-in for the service's
// bandwidth-test server.
//
// It listens for framework links of connection type 1 (every message one
// frame of type 3). A link's first message "clientid=<id>" joins it to that
// client's session; "VERSION=..." on a link makes it the configuration link
// and is answered with the configuration text. Each upload message "data"
// is acknowledged with "ack" on the link it came on; after the last one the
// server writes the download series: one message on every link, each behind
// the acknowledgements that link carried, then more round the links as the
// client acknowledges them, keeping a window unacknowledged, until the
// client has acknowledged the count. (The client takes the links' messages
// in no fixed order, so a download message may overtake the last upload
// acknowledgement and be ignored; the series goes on past the count by as
// many.)
//
//   Zorv::Tools::CBandwidthStandIn server;
//   Zorv::Tools::SBandwidthStandInOptions options;
//   options.uploadCount = 50;
//   ASSERT_TRUE(server.Start(PickLoopbackAddress(), 0, options));
//   ... Bandwidth::CTest::Start(..., server.Address(), server.Port());
//
// Faults on command play the ways a server lets a client down. The stand-in
// runs its own TCP engine on the framework lock; its accessors take that
// lock, so they are safe from any thread (not from inside the owner's
// callbacks of another lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Tools {

enum class EBandwidthFault {
  kNone,
  // Never answers the client's version: the client waits.
  kSilent,
  // Closes the configuration link instead of answering the version.
  kCloseAfterVersion,
  // Closes a link halfway through the upload, and halfway through the download.
  kCloseWhileUploading,
  kCloseWhileDownloading,
};

struct SBandwidthStandInOptions {
  int64_t connectionCount = 2;
  int64_t uploadCount = 100;
  int64_t downloadCount = 100;
  int64_t messageSize = 1000;
  int64_t burstCount = 5;
  int64_t minOutstanding = 3;
  // The thresholds; a value below 0 is left out of the configuration.
  int32_t qUpload = 256;
  int32_t qDownload = 512;
  int32_t qDelay = 100;
  int32_t qLoss = 2;
  // When set, the configuration text sent as it stands (the numbers above
  // still drive the stand-in's own side).
  std::optional<std::string> configuration;
  // Download messages written and not yet acknowledged, at most (at least
  // twice the links).
  int64_t downloadWindow = 16;
  // The length of a download frame (0: the message size); the client
  // counts each as a whole message whatever its length.
  int64_t downloadFrameSize = 0;
  EBandwidthFault fault = EBandwidthFault::kNone;
};

// What the stand-in saw of one client.
struct SBandwidthSession {
  uint64_t clientId = 0;
  // In order of their client id messages.
  std::vector<uint32_t> links;
  uint32_t configLink = 0;
  std::string versionText;
  int64_t uploads = 0;
  std::map<uint32_t, int64_t> uploadsPerLink;
  std::map<uint32_t, int64_t> uploadBytesPerLink;
  int64_t downloadsSent = 0;
  int64_t downloadAcks = 0;
  std::map<uint32_t, int64_t> downloadAcksPerLink;
  // Links the client closed (or cancelled).
  int64_t closedLinks = 0;
};

class CBandwidthStandIn final : public Ng::Connections::IAsyncTcp64Server,
                                public Ng::Connections::IAsyncTcp64Client {
 public:
  CBandwidthStandIn();
  ~CBandwidthStandIn();
  CBandwidthStandIn(const CBandwidthStandIn&) = delete;
  CBandwidthStandIn& operator=(const CBandwidthStandIn&) = delete;

  // Listens at address:port (0: the system's choice).
  bool Start(const std::string& address, uint16_t port, const SBandwidthStandInOptions& options,
             std::string* error = nullptr);
  void Stop();

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  // The configuration text the options give.
  static std::string ConfigurationText(const SBandwidthStandInOptions& options);

  std::vector<SBandwidthSession> Sessions();
  // Links accepted so far.
  int AcceptedLinks();

 private:
  struct SLink {
    uint64_t clientId = 0;
    bool joined = false;
  };

  void IAsyncTcp64ServerAccept(void*, uint32_t listeningLink, uint32_t newLink) override;
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                              const Ng::Connections::SConnectionError*) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override;

  void OnMessage(uint32_t link, SBandwidthSession& session, const std::string& text);
  void SendDownloads(SBandwidthSession& session);
  void Send(uint32_t link, const std::string& text);

  SBandwidthStandInOptions options_;
  std::unique_ptr<Ng::Connections::CAsyncTcp64> engine_;
  std::string address_;
  uint16_t port_ = 0;
  uint32_t listener_ = 0;
  int accepted_ = 0;
  std::map<uint32_t, SLink> links_;
  std::map<uint64_t, SBandwidthSession> sessions_;
  std::string downloadMessage_;
};

}  // namespace Zorv::Tools
