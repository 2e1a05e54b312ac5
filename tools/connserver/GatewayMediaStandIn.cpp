/*
 * Reads each UDP datagram that reaches a test gateway, records its header fields and answers the
 * first readable one. One thread polls the socket and a stop eventfd; it passes each datagram
 * through Parse under the lock, appends the record, and sends the bytes Answer built once the lock
 * is released. The framing, the answer's first byte and the records are shared with callers
 * through that same lock. Start comes first, and Stop joins the thread before closing the
 * descriptors it polls.
 */
#include "tools/connserver/GatewayMediaStandIn.h"
#include "tools/connserver/StandInUdpSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace Zorv::ConnServer {

namespace {

constexpr uint32_t kRtpHeader = 12;

uint32_t Read16(const uint8_t* at) { return static_cast<uint32_t>(at[0] << 8 | at[1]); }
uint32_t Read32(const uint8_t* at) { return Read16(at) << 16 | Read16(at + 2); }

// Frames between users carry a channel byte; the two gateway paths do not, which is why Parse asks
// this in both of its branches.
bool IsPeer(EGatewayPath path) { return path != EGatewayPath::kPstn && path != EGatewayPath::kPstnViaProxy; }

}  // namespace

// Walks the header with `at` as the read position. A frame too short for its next field returns
// early with valid false, keeping the fields read so far. A kCustom2 frame on kPeerRelayedTcp has
// 2 + 1 + 1 + 2 = 6 header bytes, a kOther frame on kPstn 2 + 2 = 4. A frame that ends right after
// its header is valid with an empty payload.
SMediaRecord CGatewayMediaStandIn::Parse(const SGatewayFraming& framing, const uint8_t* bytes, uint32_t length) {
  SMediaRecord record;
  record.length = length;
  uint32_t at = 0;
  auto need = [&](uint32_t more) { return at + more <= length; };
  if (framing.path == EGatewayPath::kPeerRelayedTcp && framing.encapsulation != EEncapsulation::kRtp) {
    if (!need(2)) return record;
    record.pathId = static_cast<int32_t>(Read16(bytes));
    at += 2;
  }
  if (framing.encapsulation == EEncapsulation::kRtp) {
    if (framing.path == EGatewayPath::kPstnViaProxy) {
      if (!need(6)) return record;
      record.forwardAddress = Read32(bytes);
      // Bytes 0xBB 0x01 give 0x01BB, port 443, while the address before it is read high byte
      // first.
      record.forwardPort = bytes[4] | bytes[5] << 8;  // as the client stores it: low byte first
      at += 6;
    }
    if (!need(kRtpHeader)) return record;
    const uint8_t* rtp = bytes + at;
    if (IsPeer(framing.path)) record.channel = rtp[0];
    record.payloadType = rtp[1] & 0x7f;
    record.sequence = static_cast<int32_t>(Read16(rtp + 2));
    record.timestamp = Read32(rtp + 4);
    record.ssrc = Read32(rtp + 8);
    at += kRtpHeader;
  } else {
    if (IsPeer(framing.path)) {
      if (!need(1)) return record;
      record.channel = bytes[at++];
    }
    if (framing.encapsulation == EEncapsulation::kCustom2) {
      if (!need(1)) return record;
      record.vocoder = bytes[at++];
    } else if (!IsPeer(framing.path)) {
      if (!need(2)) return record;
      record.streamId = static_cast<int32_t>(Read16(bytes + at));
      at += 2;
    }
    if (!need(2)) return record;
    record.sequence = static_cast<int32_t>(Read16(bytes + at));
    at += 2;
  }
  record.headerLength = at;
  record.payload.assign(bytes + at, bytes + length);
  record.valid = true;
  return record;
}

// Sequence 1 with payload "gw" gives firstByte, 1, 0, 1, 'g', 'w' for kCustom2. The RTP form has a
// fixed first byte and ignores firstByte.
std::vector<uint8_t> CGatewayMediaStandIn::Answer(EEncapsulation encapsulation, uint8_t firstByte,
                                                  uint16_t sequence, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> answer;
  const uint8_t high = static_cast<uint8_t>(sequence >> 8), low = static_cast<uint8_t>(sequence);
  switch (encapsulation) {
    case EEncapsulation::kCustom2:
      answer = {firstByte, 1, high, low};
      break;
    case EEncapsulation::kRtp:
      answer = {0x80, 8, high, low, 0, 0, 0, 160, 0, 0, 0, 1};  // G.711 A-law, SSRC 1
      break;
    case EEncapsulation::kOther:
      answer = {firstByte, high, low};
      break;
  }
  answer.insert(answer.end(), payload.begin(), payload.end());
  return answer;
}

class CGatewayMediaStandIn::CPrivate {
 public:
  // A std::thread destroyed while still joinable terminates the program, so Stop has to run first.
  ~CPrivate() { Stop(); }

  bool Start(const std::string& address, const SGatewayFraming& framing, std::string* error) {
    framing_ = framing;
    sockaddr_in local{};
    if (!OpenStandInUdpSocket(address, 0, socket_, stop_, local, error)) {
      Stop();
      return false;
    }
    address_ = local;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  // The eventfd write wakes a poll that has no timeout. The descriptors are closed only after the
  // join, since the thread still polls them until then; set to -1, they make a second Stop
  // harmless.
  void Stop() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (socket_ >= 0) ::close(socket_);
    if (stop_ >= 0) ::close(stop_);
    socket_ = stop_ = -1;
  }

  void Serve() {
    uint8_t buffer[2048];
    for (;;) {
      pollfd polls[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(polls, 2, -1) < 0) continue;
      // Checked before the socket, so datagrams still queued at Stop are not read.
      if (polls[1].revents) return;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got < 0) continue;
      std::vector<uint8_t> answer;
      {
        // Parsing under the lock means a SetFraming call takes effect between two datagrams, not
        // within one.
        std::lock_guard lock(mutex_);
        SMediaRecord record = Parse(framing_, buffer, static_cast<uint32_t>(got));
        record.from = from;
        if (!answered_ && record.valid) {
          // Set before the datagram goes out and not reset, so Answered() can be true a moment
          // before the client receives anything.
          answered_ = true;
          answer = Answer(framing_.encapsulation, answerFirstByte_, 1, {'g', 'w'});
        }
        // Unreadable datagrams are recorded too, with valid false.
        records_.push_back(std::move(record));
      }
      if (!answer.empty())
        ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
  }

  mutable std::mutex mutex_;
  SGatewayFraming framing_;
  uint8_t answerFirstByte_ = 0x40;
  bool answered_ = false;
  std::vector<SMediaRecord> records_;
  int socket_ = -1;
  int stop_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
};

CGatewayMediaStandIn::CGatewayMediaStandIn() : p_(std::make_unique<CPrivate>()) {}
CGatewayMediaStandIn::~CGatewayMediaStandIn() = default;

bool CGatewayMediaStandIn::Start(const std::string& address, const SGatewayFraming& framing, std::string* error) {
  return p_->Start(address, framing, error);
}

void CGatewayMediaStandIn::Stop() { p_->Stop(); }

sockaddr_in CGatewayMediaStandIn::Address() const { return p_->address_; }

// Applies to datagrams parsed from now on; records already made keep the fields read under the
// earlier framing.
void CGatewayMediaStandIn::SetFraming(const SGatewayFraming& framing) {
  std::lock_guard lock(p_->mutex_);
  p_->framing_ = framing;
}

void CGatewayMediaStandIn::SetAnswerFirstByte(uint8_t byte) {
  std::lock_guard lock(p_->mutex_);
  p_->answerFirstByte_ = byte;
}

std::vector<SMediaRecord> CGatewayMediaStandIn::Records() const {
  std::lock_guard lock(p_->mutex_);
  return p_->records_;
}

bool CGatewayMediaStandIn::Answered() const {
  std::lock_guard lock(p_->mutex_);
  return p_->answered_;
}

}  // namespace Zorv::ConnServer
