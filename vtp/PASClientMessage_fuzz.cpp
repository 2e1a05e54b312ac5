// Decoding outside bytes into the proxy-information (PAS) message, as
// connection control receives it on the PAS session, and applying what
// decodes as a response. Decoding never crashes or reads out of bounds; a
// failure says why; what decodes re-encodes to bytes that decode and
// re-encode to themselves; a response stores only a proxy list of IPv4
// addresses and servers with ports in 1..65534.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/PASClientMessage.h"

namespace {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;
using Zorv::Ng::Connections::Vtp::ParseIPv4Address;

std::vector<uint8_t> Encoded(CPASClientMessage& message) {
  message.SetEncodeOffset(0);
  message.Encode();
  return std::vector<uint8_t>(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
}

void CheckStored(Vtp::Test::CFakeConfiguration& configuration) {
  uint32_t address = 0;
  for (const Vtp::SProxyAddress& proxy : configuration.ProxyList()) {
    ZORV_FUZZ_CHECK(ParseIPv4Address(proxy.address, address));
  }
  for (const auto& [name, servers] : configuration.Servers()) {
    for (const Vtp::SServerAddress& server : servers) {
      ZORV_FUZZ_CHECK(ParseIPv4Address(server.address, address));
      ZORV_FUZZ_CHECK(server.port >= 1 && server.port <= 65534);
    }
  }
}

}  // namespace

ZORV_FUZZ_TARGET(PASClientMessage) {
  if (size > 0xffffffffu) return 0;
  const std::vector<uint8_t> received(data, data + size);
  CPASClientMessage message;
  const bool decoded = message.Decode(received.data(), uint32_t(size));
  (void)message.Dump();
  if (!decoded) {
    ZORV_FUZZ_CHECK(!message.GetErrorText().empty());
    return 0;
  }
  const std::vector<uint8_t> first = Encoded(message);
  CPASClientMessage again;
  ZORV_FUZZ_CHECK(again.Decode(first.data(), uint32_t(first.size())));
  ZORV_FUZZ_CHECK(Encoded(again) == first);

  static Vtp::Test::CFakeConfiguration configuration;
  static Vtp::CSslConnectionControl control;
  static const bool initialised = [] {
    Vtp::SOsAdaptors adaptors;
    adaptors.configuration = &configuration;
    return control.Init({}, adaptors, nullptr, nullptr);
  }();
  (void)initialised;
  control.smm_HandlePasResponse(message);
  CheckStored(configuration);
  return 0;
}
