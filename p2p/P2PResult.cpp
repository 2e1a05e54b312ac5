#include "p2p/P2PResult.h"

const char* ResultCodeName(uint32_t code) {
  static const char* const kNames[] = {"OK",   "OK_SWITCH_SOCKET", "WAIT_FOR_RESULT", "ERROR",  "INFO",    "INFO_DONE",
                                       "HEARTBEAT_TIME", "HEARTBEAT_RESULT", "CLOSED", "NO_FREE_CALLID", "TIMEOUT"};
  return code < sizeof kNames / sizeof *kNames ? kNames[code] : "<UNDEFINED>";
}

const char* ResultTypeName(uint32_t type) {
  static const char* const kNames[] = {"RT_CONNECTION", "RT_SAR", "RT_CALLSETUP", "RT_NAT", "RT_HEARTBEAT"};
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "<UNDEFINED>";
}

const char* NatTypeName(uint32_t type) {
  static const char* const kNames[] = {
      "Unknown",
      "Open internet",
      "Full or address restricted cone NAT",
      "Port restricted cone NAT",
      "Symmetric NAT, SIP aware, full or address restricted cone",
      "Unknown",
      "Symmetric NAT, SIP aware, port restricted cone",
      "Symmetric NAT, SIP aware, no cone",
      "Symmetric NAT, SIP unaware, predictable",
      "Symmetric NAT, SIP unaware, unpredictable",
      "Symmetric NAT, Multi-IP, unpredictable",
      "Symmetric NAT, SIP unaware, port preservation",
  };
  return type < sizeof kNames / sizeof *kNames ? kNames[type] : "Unknown";
}
