#include "vtp/localproxy/GnomeProxySettings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

extern char** environ;

namespace Vtp::InternetExplorerProxy {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";
constexpr const char* kHttpsSchema = "org.gnome.system.proxy.https";
// What gsettings may print for one key is small; more is not read.
constexpr size_t kMaxOutput = 64 * 1024;

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ModeOf(uint32_t flags) {
  if (flags & CInetProxySettings::kProxy) return "manual";
  if (flags & (CInetProxySettings::kAutoConfigScript | CInetProxySettings::kAutoDetect)) return "auto";
  return "none";
}

std::vector<std::string> SplitBypass(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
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
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

bool CGnomeProxySettings::UnquoteString(const std::string& text, std::string& value) {
  if (text.size() < 2) return false;
  const char quote = text.front();
  if ((quote != '\'' && quote != '"') || text.back() != quote) return false;
  value.clear();
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    if (text[at] == '\\' && at + 2 < text.size()) ++at;
    value += text[at];
  }
  return true;
}

std::string CGnomeProxySettings::QuoteList(const std::vector<std::string>& items) {
  if (items.empty()) return "@as []";
  std::string list = "[";
  for (size_t index = 0; index < items.size(); ++index) list += (index ? ", " : "") + QuoteString(items[index]);
  return list + "]";
}

bool CGnomeProxySettings::UnquoteList(const std::string& text, std::vector<std::string>& items) {
  std::string body = text;
  if (body.rfind("@as ", 0) == 0) body = body.substr(4);
  if (body.size() < 2 || body.front() != '[' || body.back() != ']') return false;
  items.clear();
  size_t at = 1;
  while (at < body.size() - 1) {
    const char c = body[at];
    if (c == ' ' || c == ',') {
      ++at;
      continue;
    }
    if (c != '\'' && c != '"') return false;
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
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The overrides replace inherited variables of the same name: a child
  // reads the first of two, and an inherited settings folder or backend
  // must not win over the one set here.
  std::vector<std::string> environment = environment_;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view inherited(*entry);
    const std::string_view name = inherited.substr(0, inherited.find('='));
    const bool overridden = std::any_of(environment_.begin(), environment_.end(), [&](const std::string& own) {
      return own.size() > name.size() && own.compare(0, name.size(), name) == 0 && own[name.size()] == '=';
    });
    if (!overridden) environment.emplace_back(inherited);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return false;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (text.size() < kMaxOutput) text.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = TrimLineEnd(text);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CGnomeProxySettings::HasSchema() {
  std::string schemas;
  if (!Run({"gsettings", "list-schemas"}, &schemas)) return false;
  for (size_t start = 0; start < schemas.size();) {
    size_t end = schemas.find('\n', start);
    if (end == std::string::npos) end = schemas.size();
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
  if (error != std::errc() || end != portText.data() + portText.size()) return false;

  CInetProxySettings read;
  read.flags = CInetProxySettings::kDirect;
  if (mode == "manual") read.flags |= CInetProxySettings::kProxy;
  if (mode == "auto") {
    read.flags |= autoConfig.empty() ? CInetProxySettings::kAutoDetect : CInetProxySettings::kAutoConfigScript;
  }
  read.proxyAddress = host;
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
  return ok && Set(kSchema, "mode", QuoteString(ModeOf(settings.flags)));
}

}  // namespace Vtp::InternetExplorerProxy
