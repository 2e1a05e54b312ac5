/*
 * Takes service texts apart and builds a web request's URL, without shared state. PortTextOfAlias
 * cuts the port text out of an alias; PortsOf turns such a text into port numbers, asking
 * PortCount how many there are and PortNumber for each. ReadWebDnsLine sorts a line by its key.
 * Input that does not fit gives no value, a zero count or a shorter list.
 */
#include "net/dns/DnsServiceTexts.h"

#include <strings.h>

#include <charconv>

namespace Zorv::Ng::Dns {

namespace {

size_t Occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// A whole decimal number within 0..limit, nothing else.
template <typename T>
std::optional<T> ReadNumber(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  // Eleven characters hold the longest number asked for, "-2147483648".
  if (text.empty() || text.size() > 11) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return static_cast<T>(value);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// For "srv.p80p443.example.test" with name "srv" and domain "example.test" the rest starts at 4,
// the domain stands at 8 in it, and the 7 characters before the dot are "p80p443".
// "srv.example.test" has no port text and gives nullopt.
std::optional<std::string> PortTextOfAlias(std::string_view alias, std::string_view name, std::string_view domain) {
  if (name.empty() || domain.empty()) return std::nullopt;
  const size_t at = alias.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  // Behind the name and the one character (the dot) that follows it.
  const size_t start = at + name.size() + 1;
  if (start > alias.size()) return std::nullopt;
  const std::string_view rest = alias.substr(start);
  const size_t domainAt = rest.find(domain);
  // The port text ends before the character (the dot) that precedes the domain.
  if (domainAt == std::string_view::npos || domainAt == 0) return std::nullopt;
  return std::string(rest.substr(0, domainAt - 1));
}

uint32_t PortCount(std::string_view portText) {
  // The longer prefix is tried first, as a text in "po" starts with "p" too.
  if (portText.starts_with("po")) return static_cast<uint32_t>(Occurrences(portText, "po"));
  if (portText.starts_with("p")) return static_cast<uint32_t>(Occurrences(portText, "p"));
  return 0;
}

// `k` counts from 0: in "p80p443" with separator "p", k = 1 moves on to the separator at 3 and
// reads "443".
std::optional<uint16_t> PortNumber(std::string_view portText, std::string_view separator, uint32_t k) {
  if (separator.empty()) return std::nullopt;
  size_t at = portText.find(separator);
  for (uint32_t i = 0; i < k && at != std::string_view::npos; ++i) at = portText.find(separator, at + separator.size());
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + separator.size();
  const size_t end = portText.find(separator, start);
  return ReadNumber<uint16_t>(portText.substr(start, end == std::string_view::npos ? end : end - start), 0, 65535);
}

// BaseOffset adds `port` to each number, so "po1po2" with port 8000 gives 8001 and 8002; Absolute
// takes "p80p443" as 80 and 443.
std::vector<uint16_t> PortsOf(uint32_t mode, const std::optional<std::string>& portText, uint32_t port) {
  std::vector<uint16_t> ports;
  if (mode == static_cast<uint32_t>(EPortMode::Fixed)) {
    if (port <= 65535) ports.push_back(static_cast<uint16_t>(port));
    return ports;
  }
  if (mode != static_cast<uint32_t>(EPortMode::BaseOffset) && mode != static_cast<uint32_t>(EPortMode::Absolute)) {
    return ports;
  }
  const bool base = mode == static_cast<uint32_t>(EPortMode::BaseOffset);
  // No port text counts as the single number 0, so BaseOffset gives `port` itself; an empty text
  // counts none and gives no port.
  const uint32_t count = portText ? PortCount(*portText) : 1;
  for (uint32_t k = 0; k < count; ++k) {
    const std::optional<uint16_t> number =
        portText ? PortNumber(*portText, base ? "po" : "p", k) : std::optional<uint16_t>(0);
    // Skips only this number. A "p80" in BaseOffset mode ends here, as it holds no "po".
    if (!number) continue;
    const uint32_t value = base ? *number + port : *number;
    if (value <= 65535) ports.push_back(static_cast<uint16_t>(value));
  }
  return ports;
}

SWebDnsLine ReadWebDnsLine(std::string_view line) {
  using EKind = SWebDnsLine::EKind;
  static constexpr struct {
    std::string_view key;
    EKind kind;
  } kKeys[] = {
      {"ADDRESS=", EKind::Address}, {"NAME=", EKind::Name},           {"CNAME=", EKind::CName},
      {"TEXT=", EKind::Text},       {"ERRORCODE=", EKind::ErrorCode}, {"ERRORMESSAGE=", EKind::ErrorMessage},
  };
  SWebDnsLine result;
  // A page written with CR LF line ends: the carriage return is no part of
  // an address or a name.
  if (line.ends_with('\r')) line.remove_suffix(1);
  for (const auto& key : kKeys) {
    // The key has to start the line, so "CNAME=" is not taken for "NAME=".
    if (!StartsWithNoCase(line, key.key)) continue;
    result.kind = key.kind;
    result.value = std::string(line.substr(key.key.size()));
    if (key.kind == EKind::ErrorCode) {
      result.code = ReadNumber<int32_t>(result.value, INT32_MIN, INT32_MAX);
    }
    break;
  }
  return result;
}

bool IsDottedAddress(std::string_view text) {
  int parts = 0;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // An empty part fails in ReadNumber, so "1.2.3." is refused; "1.2.3" fails on its count of
    // three.
    if (part.size() > 3 || !ReadNumber<uint8_t>(part, 0, 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    text.remove_prefix(dot + 1);
  }
}

std::string WebDnsUrl(const std::string& page, std::string_view name) {
  std::string url = StartsWithNoCase(page, "http://") || StartsWithNoCase(page, "https://") ? page : "https://" + page;
  url += "?dnsrequest=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so a byte from 0x80 up gives a high digit of 8 to 15 and not a negative index; a
  // space becomes "%20".
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace Zorv::Ng::Dns
