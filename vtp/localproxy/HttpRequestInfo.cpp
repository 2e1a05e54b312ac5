/*
 * Turns a proxy request line into a CHttpRequestInfo and back into text, and builds the bytes that
 * go on to the origin. Parsing walks the line from left to right with one index; each step leaves
 * it where the next begins, so the steps cannot change places. Forwarding combines the parsed
 * fields with the message the reader holds, formats a second, stripped request as the new first
 * line, and edits the reader's head in place once no refusal is left.
 */
#include "vtp/localproxy/HttpRequestInfo.h"

#include <array>

#include "platform/Text.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {

namespace {

using Zorv::Platform::EqualsNoCase;

// Indexed by EMethod, so the order must match the enum; the empty first name belongs to kUnknown.
constexpr std::array<const char*, 7> kMethodNames = {"", "GET", "CONNECT", "POST", "OPTIONS", "HEAD", "PROPFIND"};

// Needs at <= text.size(): a larger index would wrap the unsigned subtraction.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  const std::string_view wanted(prefix);
  return text.size() - at >= wanted.size() && EqualsNoCase(std::string_view(text).substr(at, wanted.size()), wanted);
}

void SkipBlanks(const std::string& line, size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
}

bool ReadPort(const std::string& text, uint32_t& port) {
  // Reached for "h.test" and for "h.test:" alike.
  if (text.empty()) {
    port = CHttpRequestInfo::kDefaultPort;
    return true;
  }
  // Five digits hold value to 99999 at most, so the sum cannot overflow and the range check below
  // decides the rest.
  if (text.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

bool IsSchemeName(const std::string& line, size_t from, size_t to) {
  for (size_t at = from; at < to; ++at) {
    const char c = line[at];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '+' && c != '-' && c != '.') return false;
  }
  // An empty name, as in "://h", is no scheme.
  return to > from;
}

CHttpRequestInfo::EScheme SchemeOf(const std::string& line, size_t at) {
  // Must come before "http", which is a prefix of it and would match both.
  if (StartsWithNoCase(line, at, "https")) return CHttpRequestInfo::kHttps;
  if (StartsWithNoCase(line, at, "http")) return CHttpRequestInfo::kHttp;
  if (StartsWithNoCase(line, at, "ftp")) return CHttpRequestInfo::kFtp;
  return CHttpRequestInfo::kOtherScheme;
}

}  // namespace

bool ParseRequestLine(const std::string& line, CHttpRequestInfo& info) {
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return false;
  const std::string method = line.substr(0, blank);
  // A method outside the table, such as TRACE, keeps this value and the line still parses.
  info.method = CHttpRequestInfo::kUnknown;
  for (size_t index = 1; index < kMethodNames.size(); ++index) {
    if (EqualsNoCase(method, kMethodNames[index])) info.method = static_cast<CHttpRequestInfo::EMethod>(index);
  }

  size_t at = blank + 1;
  SkipBlanks(line, at);
  // Only the target's first letters can name a scheme ("://" in a query
  // does not).
  const size_t separator = line.find("://", at);
  if (separator == std::string::npos || !IsSchemeName(line, at, separator)) {
    info.scheme = CHttpRequestInfo::kNoScheme;
  } else {
    info.scheme = SchemeOf(line, at);
    at = separator + 3;
  }

  info.host.clear();
  info.port = CHttpRequestInfo::kDefaultPort;
  // "h.test:443" after CONNECT gets here without a scheme and is read as host and port; a target
  // that starts with "/" leaves the host empty.
  if (at < line.size() && line[at] != '/') {
    std::string portText;
    bool inPort = false;
    for (; at < line.size() && line[at] != ' ' && line[at] != '/'; ++at) {
      if (line[at] == ':') {
        inPort = true;
      } else {
        (inPort ? portText : info.host) += line[at];
      }
    }
    if (!ReadPort(portText, info.port)) return false;
  }

  info.path = "/";
  if (at < line.size() && line[at] != ' ') {
    // Without a further blank the path runs to the end of the line, and the version check then
    // refuses it.
    const size_t end = std::min(line.find(' ', at), line.size());
    info.path = line.substr(at, end - at);
    at = end;
  }

  SkipBlanks(line, at);
  if (!StartsWithNoCase(line, at, "HTTP/")) return false;
  at += 5;
  if (line.compare(at, 3, "1.0") == 0) {
    info.version = CHttpRequestInfo::kHttp10;
  } else if (line.compare(at, 3, "1.1") == 0) {
    info.version = CHttpRequestInfo::kHttp11;
  } else {
    return false;
  }
  return true;
}

std::string FormatRequestLine(const CHttpRequestInfo& info) {
  const char* method = info.method >= 0 && static_cast<size_t>(info.method) < kMethodNames.size()
                           ? kMethodNames[static_cast<size_t>(info.method)]
                           : "";
  const char* scheme = "";
  if (info.scheme == CHttpRequestInfo::kHttp) scheme = "http://";
  if (info.scheme == CHttpRequestInfo::kHttps) scheme = "https://";
  if (info.scheme == CHttpRequestInfo::kFtp) scheme = "ftp://";
  const std::string port = info.port != CHttpRequestInfo::kDefaultPort ? ":" + std::to_string(info.port) : "";
  // Joined, not printed: the host and path may hold any byte, a zero too.
  return std::string(method) + " " + scheme + info.host + port + info.path + " HTTP/" +
         (info.version == CHttpRequestInfo::kHttp11 ? "1.1" : "1.0");
}

bool PrepareForwarding(CHttpMessageReader& reader, CHttpRequestInfo& info) {
  if (info.scheme != CHttpRequestInfo::kHttp) return false;
  const std::string hostText =
      info.port == CHttpRequestInfo::kDefaultPort ? info.host : info.host + ":" + std::to_string(info.port);
  CHttpHeaderBlock& head = reader.Head();
  std::string host;
  if (head.GetHeader("host", host)) {
    // The port is part of the comparison: for h.test:8080, "H.TEST:8080" passes and "h.test" is
    // refused.
    if (!EqualsNoCase(host, hostText)) return false;
  } else {
    head.SetHeader("host", hostText);
  }

  // The origin's form of the request line: no scheme and no host.
  CHttpRequestInfo target;
  target.method = info.method;
  target.scheme = CHttpRequestInfo::kNoScheme;
  // The origin gets HTTP/1.1 even when the browser asked with 1.0.
  target.version = CHttpRequestInfo::kHttp11;
  target.path = info.path;
  head.SetFirstLine(FormatRequestLine(target));

  // Measured only now, because the new first line and an added Host header change the head's
  // length, which is also the body's offset.
  info.forward.resize(head.HeadLength() + reader.BodyLength());
  head.Write(info.forward.data(), head.HeadLength());
  if (reader.BodyLength() != 0) {
    std::copy(reader.BodyData(), reader.BodyData() + reader.BodyLength(), info.forward.begin() + head.HeadLength());
  }
  return true;
}

}  // namespace Vtp::InternetExplorerProxy::HttpProxy
