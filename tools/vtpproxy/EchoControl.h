// How the VTP proxy stand-in answers the client's echo requests (the probe
// of a proxy): each answer may be held back, dropped, or the link closed
// when a given echo arrives. Set with CVtpProxy::SetEchoControl.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace Zorv::VtpProxy {

struct SEchoControl {
  // Delay of the answer, by the first byte of the echo's payload (the
  // probe's sequence number).
  std::map<uint8_t, uint32_t> delayMs;
  // Echoes, by that byte, that get no answer.
  std::set<uint8_t> dropped;
  // The link is closed when its k-th echo request arrives (1-based); 0:
  // never.
  uint32_t closeAtEcho = 0;
};

}  // namespace Zorv::VtpProxy
