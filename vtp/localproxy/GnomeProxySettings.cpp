/*
 * Moves proxy settings between CInetProxySettings and the GNOME desktop by running gsettings once
 * for each key and converting the values to and from GVariant text. Reading and writing both check
 * first that the schema is installed, then go key by key and stop at the first failure. A failed
 * read leaves the caller's settings untouched, whereas a failed write keeps the keys already set.
 */
#include "vtp/localproxy/GnomeProxySettings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/ProcessControl.h"

namespace Vtp::InternetExplorerProxy {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";
constexpr const char* kHttpsSchema = "org.gnome.system.proxy.https";
// What gsettings may print for one key is small; more is not read.
constexpr size_t kMaxOutput = 64 * 1024;

// The unquoting functions expect the closing quote or bracket as the last character, so the line
// end that gsettings prints has to go first.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The proxy bit wins: flags with both the proxy and the auto-detect bit give "manual", and the
// direct bit alone gives "none".
std::string ModeOf(uint32_t flags) {
  if (flags & CInetProxySettings::kProxy) return "manual";
  if (flags & (CInetProxySettings::kAutoConfigScript | CInetProxySettings::kAutoDetect)) return "auto";
  return "none";
}

// Entries lose their outer blanks, and empty ones are dropped: "a; b;;" gives "a" and "b".
std::vector<std::string> SplitBypass(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The start may equal the size after a trailing ';'; that last pass yields an empty entry, which
  // is dropped, and then the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t first = item.find_first_not_of(' ');
    if (first != std::string::npos) items.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
    start = end + 1;
  }
  return items;
}

}  // namespace

CGnomeProxySettings::CGnomeProxySettings(std::vector<std::string> environment)
    : environment_(std::move(environment)) {}

std::string CGnomeProxySettings::QuoteString(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Quotes and backslashes get a backslash in front, so it's becomes 'it\'s' and cannot end the
    // string early.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

bool CGnomeProxySettings::UnquoteString(const std::string& text, std::string& value) {
  if (text.size() < 2) return false;
  const char quote = text.front();
  // Either quote is accepted because GVariant prints a string that contains a single quote in
  // double quotes. On false the value is left as it was.
  if ((quote != '\'' && quote != '"') || text.back() != quote) return false;
  value.clear();
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    // Skips the backslash and takes the next character as it stands, unless that is the closing
    // quote.
    if (text[at] == '\\' && at + 2 < text.size()) ++at;
    value += text[at];
  }
  return true;
}

std::string CGnomeProxySettings::QuoteList(const std::vector<std::string>& items) {
  // A bare "[]" does not tell its element type, so an empty list is written with the type in
  // front.
  if (items.empty()) return "@as []";
  std::string list = "[";
  for (size_t index = 0; index < items.size(); ++index) list += (index ? ", " : "") + QuoteString(items[index]);
  return list + "]";
}

bool CGnomeProxySettings::UnquoteList(const std::string& text, std::vector<std::string>& items) {
  std::string body = text;
  // An empty list is printed with its type as well, so the prefix is removed before the brackets
  // are checked.
  if (body.rfind("@as ", 0) == 0) body = body.substr(4);
  if (body.size() < 2 || body.front() != '[' || body.back() != ']') return false;
  // From here on a false result may leave some items in the list.
  items.clear();
  size_t at = 1;
  while (at < body.size() - 1) {
    const char c = body[at];
    if (c == ' ' || c == ',') {
      ++at;
      continue;
    }
    if (c != '\'' && c != '"') return false;
    // Looks for the closing quote of the same kind, stepping over a backslash together with the
    // character behind it, so an escaped quote does not end the item.
    size_t end = at + 1;
    while (end < body.size() - 1 && body[end] != c) end += body[end] == '\\' ? 2 : 1;
    if (end >= body.size() - 1) return false;
    std::string item;
    if (!UnquoteString(body.substr(at, end - at + 1), item)) return false;
    items.push_back(item);
    at = end + 1;
  }
  return true;
}

bool CGnomeProxySettings::Run(const std::vector<std::string>& arguments, std::string* output) {
  std::string text;
  const bool ran = Zorv::Platform::RunProgram(arguments, &text, environment_, kMaxOutput);
  // The text is handed over even if the run failed, so callers go by the return value. Null means
  // the output is not wanted.
  if (output) *output = TrimLineEnd(text);
  return ran;
}

bool CGnomeProxySettings::HasSchema() {
  std::string schemas;
  if (!Run({"gsettings", "list-schemas"}, &schemas)) return false;
  for (size_t start = 0; start < schemas.size();) {
    size_t end = schemas.find('\n', start);
    if (end == std::string::npos) end = schemas.size();
    // Compares the whole line: "org.gnome.system.proxy.http" alone does not count as the parent
    // schema.
    if (schemas.compare(start, end - start, kSchema) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool CGnomeProxySettings::Get(const std::string& schema, const std::string& key, std::string& value) {
  return Run({"gsettings", "get", schema, key}, &value);
}

bool CGnomeProxySettings::Set(const std::string& schema, const std::string& key, const std::string& value) {
  return Run({"gsettings", "set", schema, key, value}, nullptr);
}

bool CGnomeProxySettings::QueryInetProxySettings(CInetProxySettings& settings) {
  if (!HasSchema()) return false;
  std::string modeText, mode, autoConfigText, autoConfig, hostText, host, portText, bypassText;
  std::vector<std::string> bypass;
  if (!Get(kSchema, "mode", modeText) || !UnquoteString(modeText, mode)) return false;
  if (!Get(kSchema, "autoconfig-url", autoConfigText) || !UnquoteString(autoConfigText, autoConfig)) return false;
  if (!Get(kHttpSchema, "host", hostText) || !UnquoteString(hostText, host)) return false;
  if (!Get(kHttpSchema, "port", portText)) return false;
  if (!Get(kSchema, "ignore-hosts", bypassText) || !UnquoteList(bypassText, bypass)) return false;
  uint32_t port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The port must be a plain number to its last character; a sign or trailing text fails the whole
  // read.
  if (error != std::errc() || end != portText.data() + portText.size()) return false;

  CInetProxySettings read;
  read.flags = CInetProxySettings::kDirect;
  if (mode == "manual") read.flags |= CInetProxySettings::kProxy;
  if (mode == "auto") {
    // Automatic mode without a script address means detection; with one it means the script.
    read.flags |= autoConfig.empty() ? CInetProxySettings::kAutoDetect : CInetProxySettings::kAutoConfigScript;
  }
  read.proxyAddress = host;
  // A port without a host says nothing, so it is read as 0, just as it is written.
  read.port = host.empty() ? 0 : port;
  for (size_t index = 0; index < bypass.size(); ++index) read.localIfBeginsWith += (index ? ";" : "") + bypass[index];
  settings = read;
  return true;
}

bool CGnomeProxySettings::ApplyInetProxySettings(const CInetProxySettings& settings) {
  if (!HasSchema()) return false;
  const std::string host = QuoteString(settings.proxyAddress);
  const std::string port = std::to_string(settings.proxyAddress.empty() ? 0 : settings.port);
  // The servers first, then the mode, so that a program that follows the
  // mode never sees "manual" with the old server.
  bool ok = Set(kHttpSchema, "host", host) && Set(kHttpSchema, "port", port) && Set(kHttpsSchema, "host", host) &&
            Set(kHttpsSchema, "port", port);
  ok = ok && Set(kSchema, "ignore-hosts", QuoteList(SplitBypass(settings.localIfBeginsWith)));
  // Reached only when the other keys were written, so a failure before this leaves the desktop in
  // its former mode.
  return ok && Set(kSchema, "mode", QuoteString(ModeOf(settings.flags)));
}

}  // namespace Vtp::InternetExplorerProxy
