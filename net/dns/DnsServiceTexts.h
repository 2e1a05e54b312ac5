// The texts the service publishes for its names, read with range checks:
//
// - Port texts. The service publishes a server's ports in the alias (CNAME)
//   of its name: cs.<domain> is an alias of cs.po5060po5062.<domain>. The
//   text between the name and the domain is a run of numbers, each led by
//   "po" (base ports, to which the caller adds its offset) or by "p"
//   (absolute ports): po5060po5062, p80p443. Comparisons are case-sensitive.
//   A piece that is not a decimal number within 0..65535 gives no port, so
//   a malformed text never becomes a wrapped or made-up port.
//
// - Lines of the web DNS page ("/dnsserver.aspx?dnsrequest=<name>"), which
//   answers for DNS where DNS is blocked: "ADDRESS=1.2.3.4", "NAME=host",
//   "CNAME=host", "TEXT=text", "ERRORCODE=5", "ERRORMESSAGE=text"; the key
//   is matched without regard to case, any other line is none of these.
//
// Plain functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Ng::Dns {

// How GetRandomAddress-style callers turn an alias into ports.
enum class EPortMode : uint32_t {
  Fixed = 0,      // the caller's port, whatever the alias says
  BaseOffset = 1, // each "po" base port plus the caller's port as offset
  Absolute = 2,   // each "p" port as it stands
};

// The port text of `alias` for the lookup of `name` in `domain`: what lies
// between "<name>." and ".<domain>" (so cs.po5060.example.com gives
// po5060). None when the alias holds the name or the domain not in that
// order.
std::optional<std::string> PortTextOfAlias(std::string_view alias, std::string_view name, std::string_view domain);

// How many ports the text names: the "po" pieces when it begins with "po",
// else the "p" pieces when it begins with "p", else 0.
uint32_t PortCount(std::string_view portText);
// The k-th (from 0) number behind `separator` ("po" or "p"); none when
// there is no such piece or it is not a number within 0..65535.
std::optional<uint16_t> PortNumber(std::string_view portText, std::string_view separator, uint32_t k);

// The ports one address of an answer yields: Fixed gives `port`;
// BaseOffset each base plus `port`, Absolute each port of the text. Without
// an alias (`portText` none) the text counts as one piece of 0 (BaseOffset
// gives `port`, Absolute gives 0). Pieces that give no port, and sums above
// 65535, are left out; an unknown mode yields nothing.
std::vector<uint16_t> PortsOf(uint32_t mode, const std::optional<std::string>& portText, uint32_t port);

// One line of the web DNS page.
struct SWebDnsLine {
  enum class EKind { None, Address, Name, CName, Text, ErrorCode, ErrorMessage };
  EKind kind = EKind::None;
  // The text behind the key, without a carriage return that ended the line.
  std::string value;
  // ErrorCode only: the number, when the value is one (within int32).
  std::optional<int32_t> code;
};
SWebDnsLine ReadWebDnsLine(std::string_view line);

// True when `text` is a dotted IPv4 address of four decimal numbers 0..255.
bool IsDottedAddress(std::string_view text);

// The address of the web DNS page for `name`: `page` followed by
// "?dnsrequest=" and the name, percent-encoded. A page without a scheme
// gets "https://".
std::string WebDnsUrl(const std::string& page, std::string_view name);

}  // namespace Zorv::Ng::Dns
