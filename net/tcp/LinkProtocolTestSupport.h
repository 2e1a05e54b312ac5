// For tests and fuzz targets only: a link protocol host that records what
// the protocol asks of its engine, as a list of short texts:
//
//   "send 1"          control frame mtWatchdog
//   "record 6 <n>"    a type-1 frame of message type 6 with n record bytes
//   "data 414243"     a message handed to the owner (hex; "raw ..." on type 3)
//   "timer on/off"    the watchdog timer started / stopped
//   "big <n>"         a frame announced n bytes: the link ends
//   "close watchdog"  the watchdog closed the link
//   "late <ms>", "ontime <ms>"
//
// CheckReceivesDoNotMatter is the fuzz property of both readers.
//
// An owner command rides in data for the fuzz targets: a framed message
// that begins with FF tt makes the owner switch the link to type tt % 5
// (type 0 excepted) from inside the delivery, as a tunnel does once it is
// up.
#pragma once

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "net/tcp/LinkProtocol.h"
#include "support/fuzz/FuzzTarget.h"

namespace Zorv::Ng::Connections::LinkTest {

inline std::string Hex(const uint8_t* data, size_t length) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    text += digits;
  }
  return text;
}

inline std::string Hex(const std::string& bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class CFakeIdentityServices final : public ILinkIdentityServices {
 public:
  SThisPartyIdentity identity{"host-a", 7, "ZorvTest", "2", 2, "1.02 build 003"};
  SThisPartyIdentity GetThisPartyIdentity() override { return identity; }
  uint32_t ProcessNameToNumber(const std::string& application) override {
    return application == "ZorvTest" ? 42 : 0;
  }
  bool GetPortalLinkInformation(uint32_t, SOtherPartyInformation&) override { return false; }
};

// Keeps every watchdog status message; any thread.
class CRecordingWatchdogStatus final : public IWatchdogStatus {
 public:
  void SendWatchdogStatus(const SWatchdogStatus& status) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back(status);
  }
  std::vector<SWatchdogStatus> Sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<SWatchdogStatus> sent_;
};

class CRecordingLinkHost final : public ILinkProtocolHost {
 public:
  // Set after construction of the protocol it serves.
  CLinkProtocol* protocol = nullptr;
  uint64_t now = 1'000'000;
  bool connected = true;
  bool ownerCommands = false;  // obey the FF tt commands in framed data
  bool ended = false;          // a frame was too large: feed nothing more
  uint32_t remoteAddress = 0x0100007f;
  uint32_t remotePort = 0x3930;
  std::vector<std::string> events;
  // Everything delivered on type 3, one stream (its cuts follow the receives).
  std::string raw;

  uint64_t ProtocolNow() override { return now; }
  void SendControlFrame(EMessageType messageType) override { events.push_back("send " + std::to_string(messageType)); }
  void SendRecordFrame(EMessageType messageType, std::span<const uint8_t> record) override {
    events.push_back("record " + std::to_string(messageType) + " " + std::to_string(record.size()));
  }
  bool DeliverData(const uint8_t* data, size_t length) override {
    if (protocol && protocol->ConnectionType() == eRawSocket) {
      raw += Hex(data, length);
      return true;
    }
    events.push_back("data " + Hex(data, length));
    if (ownerCommands && protocol && length >= 2 && data[0] == 0xff) {
      const uint32_t type = data[1] % 5;
      if (type != eUnknown) protocol->SetConnectionType(type);
    }
    return true;
  }
  void StartWatchdogTimer() override { events.push_back("timer on"); }
  void StopWatchdogTimer() override { events.push_back("timer off"); }
  bool LinkConnected() override { return connected; }
  void EndLinkFrameTooLarge(uint64_t announced) override {
    ended = true;
    events.push_back("big " + std::to_string(announced));
  }
  void CloseLinkByWatchdog() override { events.push_back("close watchdog"); }
  void WatchdogLate(uint64_t measured) override { events.push_back("late " + std::to_string(measured)); }
  void WatchdogOnTime(uint64_t measured) override { events.push_back("ontime " + std::to_string(measured)); }
  void RemotePeerKey(uint32_t& address, uint32_t& port) override {
    address = remoteAddress;
    port = remotePort;
  }

  std::string Joined() const {
    std::string text;
    for (const auto& event : events) text += (text.empty() ? "" : ", ") + event;
    return text;
  }
};

// What one link made of a byte stream.
struct SLinkOutcome {
  std::vector<std::string> events;
  std::string raw;
  uint32_t connectionType = 0;
  SOtherPartyInformation other;
};

// Feeds `stream` to a fresh link protocol of the dialect and type in
// receives of the given sizes (cycled; 0 means the whole rest), stopping
// when the link ends.
inline SLinkOutcome FeedLink(CLinkProtocol::EDialect dialect, uint32_t connectionType, const uint8_t* stream,
                             size_t size, const std::vector<size_t>& receives) {
  CFakeIdentityServices services;
  CLinkIdentityExchange exchange(services);
  CRecordingLinkHost host;
  CLinkProtocol protocol(dialect, connectionType, 10000, host, &exchange);
  host.protocol = &protocol;
  host.ownerCommands = true;
  size_t position = 0;
  for (size_t i = 0; position < size && !host.ended; ++i) {
    const size_t wanted = receives.empty() ? 0 : receives[i % receives.size()];
    const size_t n = wanted == 0 ? size - position : std::min(wanted, size - position);
    protocol.OnReceived(stream + position, n);
    position += n;
  }
  return {host.events, host.raw, protocol.ConnectionType(), protocol.OtherParty()};
}

// The fuzz property of both engines' readers: the same bytes cut into
// random receives give what one whole receive gives (the messages, the
// control frames answered, the type detected, the identification stored),
// and nothing crashes. data[0] picks the link's type, data[1..2] seed the cuts.
inline void CheckReceivesDoNotMatter(CLinkProtocol::EDialect dialect, const uint8_t* data, size_t size) {
  if (size < 3) return;
  const uint32_t types = dialect == CLinkProtocol::EDialect::kClient ? 5 : 4;
  const uint32_t type = data[0] % types;
  std::minstd_rand random((uint32_t{data[1]} << 8) | data[2]);
  const uint8_t* stream = data + 3;
  const size_t length = size - 3;

  const SLinkOutcome whole = FeedLink(dialect, type, stream, length, {});
  std::vector<size_t> receives;
  for (size_t covered = 0; covered < length;) {
    // Mostly small cuts, now and then a long one, never above what one receive asks for.
    const size_t n = random() % 4 == 0 ? 1 + random() % kReceiveChunkSize : 1 + random() % 8;
    receives.push_back(n);
    covered += n;
  }
  const SLinkOutcome cut = FeedLink(dialect, type, stream, length, receives);
  ZORV_FUZZ_CHECK(cut.events == whole.events);
  ZORV_FUZZ_CHECK(cut.raw == whole.raw);
  ZORV_FUZZ_CHECK(cut.connectionType == whole.connectionType);
  ZORV_FUZZ_CHECK(cut.other.known == whole.other.known);
  ZORV_FUZZ_CHECK(cut.other.hostName == whole.other.hostName);
  ZORV_FUZZ_CHECK(cut.other.application == whole.other.application);
  ZORV_FUZZ_CHECK(cut.other.version == whole.other.version);
}

}  // namespace Zorv::Ng::Connections::LinkTest
