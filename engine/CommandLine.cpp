/*
 * Looks switches up in a lower-cased copy of the command line and cuts their values from the
 * original. Every lookup goes through Find, whose result is valid in both strings because Lower
 * replaces single characters and keeps the length. The number readers build on GetSwitchValue and
 * leave the caller's variable alone when they fail.
 */
#include "engine/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Process.h"

namespace Zorv::Engine {

namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool IsSwitchEnd(char c) { return c == ' ' || c == '\t' || c == ':' || c == '=' || c == '"'; }

}  // namespace

// lower_ is built from line_, not from the moved-from parameter, so line_ must stay declared
// first.
CCommandLine::CCommandLine(std::string line) : line_(std::move(line)), lower_(Lower(line_)) {}

const CCommandLine& CCommandLine::Process() {
  static const CCommandLine line(Platform::CommandLine());
  return line;
}

size_t CCommandLine::Find(const std::string& name, bool withValue) const {
  const std::string wanted = Lower(name);
  if (wanted.empty()) return std::string::npos;
  for (size_t at = 0; at < lower_.size(); ++at) {
    const char lead = lower_[at];
    if (lead != '-' && lead != '/' && lead != '+') continue;
    // A switch starts a word.
    if (at > 0 && lower_[at - 1] != ' ' && lower_[at - 1] != '\t' && lower_[at - 1] != '"') continue;
    if (lower_.compare(at + 1, wanted.size(), wanted) != 0) continue;
    const size_t end = at + 1 + wanted.size();
    if (withValue) {
      // A match without a value does not end the search: in "-tcp -tcp:5" the second one is found.
      if (end < lower_.size() && (lower_[end] == ':' || lower_[end] == '=')) return end;
    } else if (end == lower_.size() || IsSwitchEnd(lower_[end])) {
      return end;
    }
  }
  return std::string::npos;
}

bool CCommandLine::HasSwitch(const std::string& name) const { return Find(name, false) != std::string::npos; }

bool CCommandLine::GetSwitchValue(const std::string& name, std::string& value) const {
  const size_t end = Find(name, true);
  if (end == std::string::npos) return false;
  size_t start = end + 1;
  size_t stop;
  if (start < line_.size() && line_[start] == '"') {
    ++start;
    stop = line_.find('"', start);
  } else {
    stop = line_.find_first_of(" \t", start);
  }
  // An unclosed quote or a value in the last word runs to the end of the line.
  if (stop == std::string::npos) stop = line_.size();
  value = line_.substr(start, stop - start);
  return true;
}

bool CCommandLine::GetSwitchInt(const std::string& name, int32_t& value) const {
  std::string text;
  if (!GetSwitchValue(name, text) || text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // Refuses trailing characters ("12x"), overflow of long long and numbers beyond 32 bits.
  if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

bool CCommandLine::GetSwitchUnsigned(const std::string& name, uint32_t& value) const {
  std::string text;
  // strtoull accepts a minus sign and wraps the number around, so a leading one is refused first.
  if (!GetSwitchValue(name, text) || text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || number > UINT32_MAX) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace Zorv::Engine
