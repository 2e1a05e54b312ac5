/*
 * Plays the server side of a bandwidth test over framed messages, driven by the callbacks of its
 * own TCP engine. A new link is recorded on accept, joined to a session by its client id message,
 * and from then on its messages go to OnMessage(), which answers the version, acknowledges uploads
 * and sets off the downloads. Client acknowledgements then keep SendDownloads() going. Links and
 * sessions are shared between the callbacks and the accessors, which take the framework lock to
 * read them. Sessions outlive their links, so a session may list links that are already gone.
 */
#include "tools/bandwidth/BandwidthStandIn.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/lock/FrameworkLock.h"
#include "platform/Text.h"

namespace Zorv::Tools {

namespace Connections = Ng::Connections;

namespace {

// Cuts a message at its first NUL, or takes all of it when there is none. A 1000-byte frame
// holding "data" and zero padding thus becomes just "data", which OnMessage() can compare as a
// whole.
std::string TextOf(const uint8_t* data, uint32_t length) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
  return nul ? std::string(bytes, nul) : std::string(bytes, length);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && Platform::EqualsNoCase(text.substr(0, n), prefix);
}

}  // namespace

CBandwidthStandIn::CBandwidthStandIn() = default;

CBandwidthStandIn::~CBandwidthStandIn() { Stop(); }

// With default options the text ends in ";Q UPLOAD=256;Q DOWNLOAD=512;Q DELAY=100;Q LOSS=2"; a
// threshold of -1 drops its whole entry, while 0 is still sent.
std::string CBandwidthStandIn::ConfigurationText(const SBandwidthStandInOptions& o) {
  if (o.configuration) return *o.configuration;
  std::string text = Platform::Format(
      "VERSION=2;CONNECTIONCOUNT=%lld;UPLOADCOUNT=%lld;DOWNLOADCOUNT=%lld;MESSAGESIZE=%lld;BURSTCOUNT=%lld;"
      "MINOUTSTANDING=%lld",
      static_cast<long long>(o.connectionCount), static_cast<long long>(o.uploadCount),
      static_cast<long long>(o.downloadCount), static_cast<long long>(o.messageSize),
      static_cast<long long>(o.burstCount), static_cast<long long>(o.minOutstanding));
  const struct {
    const char* key;
    int32_t value;
  } thresholds[] = {{"Q UPLOAD", o.qUpload}, {"Q DOWNLOAD", o.qDownload}, {"Q DELAY", o.qDelay}, {"Q LOSS", o.qLoss}};
  for (const auto& t : thresholds) {
    if (t.value >= 0) text += Platform::Format(";%s=%d", t.key, t.value);
  }
  return text;
}

bool CBandwidthStandIn::Start(const std::string& address, uint16_t port, const SBandwidthStandInOptions& options,
                              std::string* error) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    if (error) *error = "not an IPv4 address: " + address;
    return false;
  }
  options_ = options;
  address_ = address;
  const int64_t frame = options.downloadFrameSize > 0 ? options.downloadFrameSize : options.messageSize;
  // The minimum of 5 leaves room for "data" and a closing NUL, so even a tiny configured size
  // gives a message that can be recognised. The rest of the frame is zero padding.
  downloadMessage_.assign(static_cast<size_t>(frame > 5 ? frame : 5), '\0');
  downloadMessage_.replace(0, 4, "data");
  engine_ = std::make_unique<Connections::CAsyncTcp64>();
  Connections::SConnectionError failure;
  if (!engine_->Init(Ng::FrameworkLock(), 0, 2, false, false, &failure)) {
    if (error) *error = Platform::Format("the TCP engine did not start (%u)", failure.code);
    return false;
  }
  Ng::CFrameworkLock lock;
  // inet_pton() gives network byte order, while the engine is handed the address in host order.
  // The port really bound comes back in port_, which matters when 0 was asked for.
  if (!engine_->Server().AddListenSocket(this, nullptr, port, listener_, Connections::kConnectionTypeZorvAsync,
                                         false, ntohl(parsed.s_addr), &port_, &failure)) {
    if (error) *error = Platform::Format("cannot listen at %s:%u (%u, %u)", address.c_str(), port, failure.code,
                                         failure.detail);
    return false;
  }
  return true;
}

// Does nothing without an engine, so the destructor may follow an explicit call. The engine is
// shut down and waited for before it is destroyed, because its callbacks use this object. Sessions
// and counters stay readable afterwards.
void CBandwidthStandIn::Stop() {
  if (!engine_) return;
  engine_->Shutdown();
  engine_->WaitUntilStopped(30000);
  engine_.reset();
}

// Returns copies made under the lock, so the caller can look at them while the callbacks go on
// changing the originals.
std::vector<SBandwidthSession> CBandwidthStandIn::Sessions() {
  Ng::CFrameworkLock lock;
  std::vector<SBandwidthSession> sessions;
  for (const auto& [id, session] : sessions_) sessions.push_back(session);
  return sessions;
}

int CBandwidthStandIn::AcceptedLinks() {
  Ng::CFrameworkLock lock;
  return accepted_;
}

void CBandwidthStandIn::IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t newLink) {
  ++accepted_;
  // Recorded before the link is accepted: the data and close callbacks ignore links they don't
  // find here.
  links_[newLink] = SLink{};
  engine_->Client().AcceptConnection(newLink, this, nullptr);
}

void CBandwidthStandIn::IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t,
                                               const Connections::SConnectionError*) {
  const auto found = links_.find(link);
  if (found == links_.end()) return;
  // Only a joined link has a session to count the close in. The session and its list of links are
  // kept.
  if (found->second.joined) ++sessions_[found->second.clientId].closedLinks;
  links_.erase(found);
}

void CBandwidthStandIn::IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) {
  const auto found = links_.find(link);
  if (found == links_.end()) return;
  const std::string text = TextOf(data, length);
  SLink& record = found->second;
  if (!record.joined) {
    if (!StartsWithNoCase(text, "clientid=")) return;
    // Skips the 9 characters of "clientid=", so "clientid=42" gives 42. Links that send the same
    // id share one session, created by the first of them.
    record.clientId = std::strtoull(text.c_str() + 9, nullptr, 10);
    record.joined = true;
    SBandwidthSession& session = sessions_[record.clientId];
    session.clientId = record.clientId;
    session.links.push_back(link);
    return;
  }
  SBandwidthSession& session = sessions_[record.clientId];
  if (StartsWithNoCase(text, "data")) {
    // Counts the whole frame with its padding, not the shortened text: a 1000-byte upload adds
    // 1000.
    session.uploadBytesPerLink[link] += length;
  }
  OnMessage(link, session, text);
}

void CBandwidthStandIn::OnMessage(uint32_t link, SBandwidthSession& session, const std::string& text) {
  const int64_t uploads = options_.uploadCount;
  if (StartsWithNoCase(text, "VERSION=")) {
    session.configLink = link;
    session.versionText = text;
    // The two faults that strike during a transfer take the default branch, since the client needs
    // a configuration to get that far.
    switch (options_.fault) {
      case EBandwidthFault::kSilent: return;
      case EBandwidthFault::kCloseAfterVersion: engine_->Client().Close(link); return;
      default: Send(link, ConfigurationText(options_)); return;
    }
  }
  if (Platform::EqualsNoCase(text, "data")) {
    ++session.uploads;
    ++session.uploadsPerLink[link];
    // With 100 uploads the 51st closes the link before it is acknowledged, so the client has been
    // sent 50 acknowledgements.
    if (options_.fault == EBandwidthFault::kCloseWhileUploading && session.uploads == uploads / 2 + 1) {
      engine_->Client().Close(link);
      return;
    }
    Send(link, "ack");
    // Equality, not "at least", makes this opening round go out once, even if more uploads arrive.
    if (session.uploads == uploads) {
      // One download message on every link, each behind the acknowledgements
      // that link carried: the link whose acknowledgement the client takes
      // last brings one the client counts.
      for (const uint32_t each : session.links) {
        if (!links_.count(each)) continue;
        engine_->Client().Write(each, downloadMessage_.data(), static_cast<uint32_t>(downloadMessage_.size()));
        ++session.downloadsSent;
      }
    }
    return;
  }
  // Acknowledgements before the first download message are ignored. With a count of 100, the
  // download fault closes the link on the 50th.
  if (Platform::EqualsNoCase(text, "ack") && session.downloadsSent > 0) {
    ++session.downloadAcks;
    ++session.downloadAcksPerLink[link];
    if (options_.fault == EBandwidthFault::kCloseWhileDownloading &&
        session.downloadAcks == options_.downloadCount / 2) {
      engine_->Client().Close(link);
      return;
    }
    SendDownloads(session);
  }
}

// Tops the unacknowledged messages up to the window. With 2 links and a window of 16, the opening
// round sends 2; the first acknowledgement leaves 1 outstanding, so 15 more go out, and each later
// one releases a single message. At the 100th it stops, with 115 sent.
void CBandwidthStandIn::SendDownloads(SBandwidthSession& session) {
  // The client ignores a download message that overtook the last upload
  // acknowledgement on another link, so the series goes on until the client
  // has acknowledged enough: the window leaves room for those ignored.
  if (session.links.empty() || session.downloadAcks >= options_.downloadCount) return;
  const int64_t window = std::max<int64_t>(options_.downloadWindow, 2 * int64_t(session.links.size()));
  while (session.downloadsSent - session.downloadAcks < window) {
    const uint32_t link = session.links[static_cast<size_t>(session.downloadsSent) % session.links.size()];
    if (links_.count(link)) {
      engine_->Client().Write(link, downloadMessage_.data(), static_cast<uint32_t>(downloadMessage_.size()));
    }
    // Counted even when the link is gone: this moves the rotation to the next link and lets the
    // loop end when all links have closed.
    ++session.downloadsSent;
  }
}

void CBandwidthStandIn::Send(uint32_t link, const std::string& text) {
  // The extra byte sends the closing NUL as part of the message, so "ack" travels as 4 bytes.
  engine_->Client().Write(link, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace Zorv::Tools
