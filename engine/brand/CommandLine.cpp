/*
 * Splits a command line into arguments and finds switches among them by name, ignoring ASCII case.
 * The arguments come from a text line or a ready list, and lookups only read them. Each lookup
 * goes through Find, which gives the argument's index and the position just after the name.
 * GetSwitchValue cuts the value out from there, and the number readers accept it only if the whole
 * text is a number in range. A failed lookup leaves the caller's value untouched.
 */
#include "engine/brand/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Process.h"

namespace Zorv::Engine {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches a prefix only; Find checks what follows the name.
bool SameNameAt(const std::string& argument, size_t at, const std::string& name) {
  if (argument.size() < at + name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(argument[at + i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

bool IsSwitchLead(char c) { return c == '-' || c == '/' || c == '+'; }

}  // namespace

CCommandLine::CCommandLine(const std::string& line) : arguments_(SplitLine(line)) {}

CCommandLine::CCommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

const CCommandLine& CCommandLine::Process() {
  static const CCommandLine line = [] {
    std::vector<std::string> arguments = Platform::CommandLineArguments();
    // Drops the program's own name.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return CCommandLine(std::move(arguments));
  }();
  return line;
}

// Quotes may open inside a word: -a:"b c" becomes the one argument -a:b c. A pair of quotes alone
// gives an empty argument, and an unclosed quote runs to the end.
std::vector<std::string> CCommandLine::SplitLine(const std::string& line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) arguments.push_back(std::move(current));
      // A moved-from string has no certain content.
      current.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  if (inWord) arguments.push_back(std::move(current));
  return arguments;
}

bool CCommandLine::Find(const std::string& name, bool withValue, size_t& index, size_t& end) const {
  if (name.empty()) return false;
  for (size_t i = 0; i < arguments_.size(); ++i) {
    const std::string& argument = arguments_[i];
    if (argument.empty() || !IsSwitchLead(argument[0]) || !SameNameAt(argument, 1, name)) continue;
    const size_t after = 1 + name.size();
    const bool valued = after < argument.size() && (argument[after] == ':' || argument[after] == '=');
    // For "port", "-ports" never matches. With `withValue`, a bare "-port" is passed over and a
    // later "-port=80" still found.
    if (withValue ? valued : (valued || after == argument.size())) {
      index = i;
      end = after;
      return true;
    }
  }
  return false;
}

bool CCommandLine::HasSwitch(const std::string& name) const {
  size_t index = 0, end = 0;
  return Find(name, false, index, end);
}

bool CCommandLine::GetSwitchValue(const std::string& name, std::string& value) const {
  size_t index = 0, end = 0;
  if (!Find(name, true, index, end)) return false;
  const std::string& argument = arguments_[index];
  size_t start = end + 1;
  size_t stop = argument.size();
  if (start < argument.size() && argument[start] == '"') {
    ++start;
    const size_t quote = argument.find('"', start);
    // Text after the closing quote is dropped; without one, the rest is the value.
    if (quote != std::string::npos) stop = quote;
  }
  value = argument.substr(start, stop - start);
  return true;
}

bool CCommandLine::GetSwitchInt(const std::string& name, int32_t& value) const {
  std::string text;
  if (!GetSwitchValue(name, text) || text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old value must go first.
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

bool CCommandLine::GetSwitchUnsigned(const std::string& name, uint32_t& value) const {
  std::string text;
  // strtoull takes a minus and wraps: -18446744073709551615 would become 1 and pass the range
  // check.
  if (!GetSwitchValue(name, text) || text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || number > UINT32_MAX) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace Zorv::Engine
