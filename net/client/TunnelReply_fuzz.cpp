// The proxy handshakes on outside replies: however the proxy's bytes are cut
// into receives, the outcome is the same as with one receive per answer,
// and a finished handshake takes no more bytes.
//
// Input: a kind selector (SOCKS 4, SOCKS 5 with or without a user, HTTP),
// a seed for the cutting, then the proxy's byte stream.
#include <arpa/inet.h>

#include <random>
#include <string>
#include <vector>

#include "net/client/TunnelHandshake.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using Zorv::Net::Client::CTunnelHandshake;
using Zorv::Net::Client::ETunnelKind;
using Zorv::Net::Client::STunnelStep;

struct SRun {
  STunnelStep::EAction action = STunnelStep::kWait;
  std::string text;
  std::string reply;
  std::string sent;
  std::string after;  // the stream behind the reply
  std::vector<size_t> stepEnds;
  bool operator==(const SRun& other) const {
    return action == other.action && text == other.text && reply == other.reply && sent == other.sent &&
           after == other.after;
  }
};

// Feeds `stream` in pieces of the lengths `cut` gives, until the handshake ends.
template <typename Cut>
SRun Run(ETunnelKind kind, const std::string& user, const std::string& stream, Cut cut) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(443);
  target.sin_addr.s_addr = htonl(0x0a010203);
  CTunnelHandshake handshake(kind, target, user, "pw");
  handshake.Start();
  SRun run;
  size_t at = 0;
  while (at < stream.size() && !handshake.Done()) {
    const size_t size = std::min(cut(at), stream.size() - at);
    const STunnelStep step = handshake.Receive(reinterpret_cast<const uint8_t*>(stream.data() + at), size);
    ZORV_FUZZ_CHECK(step.used <= size);
    if (step.action != STunnelStep::kWait) {
      run.action = step.action;
      run.sent.append(step.bytes.begin(), step.bytes.end());
      run.stepEnds.push_back(at + size);
    }
    if (step.action == STunnelStep::kUp) {
      ZORV_FUZZ_CHECK(handshake.Up());
      ZORV_FUZZ_CHECK(step.reply.size() <= CTunnelHandshake::kMaxReplyBytes);
      ZORV_FUZZ_CHECK(stream.compare(at + step.used - step.reply.size(), step.reply.size(), step.reply) == 0);
      run.reply = step.reply;
      run.after = stream.substr(at + step.used);
    }
    if (step.action == STunnelStep::kRefused) run.text = step.text;
    if (step.action == STunnelStep::kClose) run.text = handshake.ClosedText();
    at += size;
  }
  if (handshake.Done()) {
    const uint8_t more = 0;
    const STunnelStep late = handshake.Receive(&more, 1);
    ZORV_FUZZ_CHECK(late.action == STunnelStep::kWait && late.used == 0);
  }
  return run;
}

}  // namespace

ZORV_FUZZ_TARGET(TunnelReply) {
  if (size < 2) return 0;
  static const ETunnelKind kKinds[] = {ETunnelKind::kSocks4, ETunnelKind::kSocks5, ETunnelKind::kSocks5,
                                       ETunnelKind::kHttpConnect};
  const ETunnelKind kind = kKinds[data[0] % 4];
  const std::string user = data[0] % 4 == 2 ? "user" : "";
  const std::string stream(reinterpret_cast<const char*>(data + 2), std::min<size_t>(size - 2, 40000));

  std::minstd_rand random(data[1]);
  const SRun cut = Run(kind, user, stream, [&](size_t) { return 1 + random() % (data[1] % 8 == 0 ? 3 : 64); });
  // The same stream, one receive per answer: cut only where the first run
  // finished a step.
  const SRun whole = Run(kind, user, stream, [&](size_t at) {
    for (const size_t end : cut.stepEnds) {
      if (end > at) return end - at;
    }
    return stream.size() - at;
  });
  ZORV_FUZZ_CHECK(cut == whole);
  return 0;
}
