// Alias names and the web DNS page come from outside: their port texts and
// lines must be read from any bytes without a port outside 0..65535 or a
// number that wrapped.
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/dns/DnsServiceTexts.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(DnsServiceTexts) {
  using namespace Zorv::Ng::Dns;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // As an alias of the name cs in zorv.test, in every mode.
  const std::optional<std::string> portText = PortTextOfAlias(text, "cs", "zorv.test");
  if (portText) ZORV_FUZZ_CHECK(portText->size() < size);
  const uint32_t count = PortCount(text);
  ZORV_FUZZ_CHECK(count <= size);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const std::vector<uint16_t> ports = PortsOf(mode, std::string(text), 1000);
    ZORV_FUZZ_CHECK(ports.size() <= (mode == 0 ? 1u : mode == 3 ? 0u : count));
    if (mode == 1) {
      for (uint16_t port : ports) ZORV_FUZZ_CHECK(port >= 1000);
    }
  }
  // Each piece read is a number the text holds in decimal.
  for (uint32_t k = 0; k < count && k < 8; ++k) {
    for (std::string_view separator : {"po", "p"}) {
      if (const std::optional<uint16_t> port = PortNumber(text, separator, k)) {
        ZORV_FUZZ_CHECK(text.find(std::to_string(*port)) != std::string_view::npos);
      }
    }
  }

  // As one line of the web DNS page.
  const SWebDnsLine line = ReadWebDnsLine(text);
  ZORV_FUZZ_CHECK(line.value.size() <= size);
  ZORV_FUZZ_CHECK(line.kind != SWebDnsLine::EKind::None || line.value.empty());
  if (line.code) {
    ZORV_FUZZ_CHECK(line.kind == SWebDnsLine::EKind::ErrorCode &&
                    std::strtoll(line.value.c_str(), nullptr, 10) == *line.code);
  }
  if (IsDottedAddress(text)) ZORV_FUZZ_CHECK(size >= 7 && size <= 15);
  return 0;
}
