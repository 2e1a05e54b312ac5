#include "app/DesktopIntegration.h"

#include <sstream>
#include <string_view>
#include <vector>

#include "app/ShellFolders.h"
#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/ProcessControl.h"

namespace Zorv::App {

namespace {

constexpr const char* kCalltoMimeType = "x-scheme-handler/callto";
constexpr const char* kAutostartArguments = "-nosplash -minimized";
// The link as an argument of its own: openers expand a field code only
// where it stands alone (the program takes a "callto:" argument as the
// switch's value, app/HandOver.h).
constexpr const char* kCalltoArguments = "%u";

// A name as a desktop id's part: letters, digits, '-' and '_'.
std::string IdPart(const std::string& name) {
  std::string id;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    id += plain ? c : '_';
  }
  return id.empty() ? "client" : id;
}

// The value of `key` in the [Desktop Entry] group, unescaped as far as the
// comparisons here need (they compare with what was written).
std::optional<std::string> EntryValue(const std::string& path, const std::string& key) {
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents)) return std::nullopt;
  std::istringstream lines(contents);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// Entries and the associations file are read only by the user's own
// desktop session: they are the user's only, like the rest of the settings.
constexpr unsigned kUserOnly = 0600;

bool WriteEntry(const std::string& path, const std::string& contents) {
  if (!Platform::CreateFolders(Platform::FolderOf(path), 0700) ||
      !Platform::WriteFileAtomically(path, contents, kUserOnly)) {
    ZORV_TRACE("DesktopIntegration - %s not written (error %u)", path.c_str(), Platform::GetLastError());
    return false;
  }
  return true;
}

// A name for a desktop entry's Name and Comment: one line, no control characters.
std::string EntryText(const std::string& text) {
  std::string clean;
  for (char c : text) clean += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  return clean;
}

// Removes `id` from the default and added associations of "callto:" links
// in the user's mimeapps.list; the file is left as it is when it has none.
bool ForgetDefault(const std::string& id) {
  const std::string path = Platform::JoinPath(Platform::UserConfigFolder(), "mimeapps.list");
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents)) return true;
  std::istringstream lines(contents);
  std::string line, kept;
  bool changed = false;
  const std::string key = std::string(kCalltoMimeType) + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      std::string ids = line.substr(key.size()), rest;
      std::istringstream each(ids);
      std::string one;
      while (std::getline(each, one, ';')) {
        if (one.empty()) continue;
        if (one == id) {
          changed = true;
        } else {
          rest += one + ";";
        }
      }
      if (rest.empty()) continue;
      line = key + rest;
    }
    kept += line + "\n";
  }
  return !changed || Platform::WriteFileAtomically(path, kept, kUserOnly);
}

std::string QueryDefaultHandler() {
  std::string output;
  if (!Platform::RunProgram({"xdg-mime", "query", "default", kCalltoMimeType}, &output)) return {};
  return output;
}

}  // namespace

SDesktopProgram ThisDesktopProgram() {
  return {GetExeFileName(true), Engine::GetProductName()};
}

std::string AutostartEntryPath(const SDesktopProgram& program) {
  return Platform::JoinPath(Platform::JoinPath(Platform::UserConfigFolder(), "autostart"),
                            IdPart(program.productName) + ".desktop");
}

std::string CalltoEntryId(const SDesktopProgram& program) { return IdPart(program.productName) + "-callto.desktop"; }

std::string CalltoEntryPath(const SDesktopProgram& program) {
  return Platform::JoinPath(Platform::JoinPath(Platform::UserDataFolder(), "applications"), CalltoEntryId(program));
}

std::optional<std::string> DesktopExecLine(const std::string& program, const std::string& arguments) {
  // The Exec key's quoting, only where a reserved character asks for it
  // (some openers take the first word as it stands): inside double quotes
  // '"', '`', '$' and '\' take a backslash; '%' is doubled (a single one
  // starts a field code); then the whole value is a key-file string, whose
  // '\' is written "\\".
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  if (program.find_first_of(kReserved) == std::string::npos) {
    std::string plain;
    for (char c : program) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
      plain += c;
      if (c == '%') plain += '%';
    }
    return arguments.empty() ? plain : plain + " " + arguments;
  }
  std::string quoted = "\"";
  for (char c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\"";
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return arguments.empty() ? value : value + " " + arguments;
}

void SetAutostart(bool on) { SetAutostart(ThisDesktopProgram(), on); }

void SetAutostart(const SDesktopProgram& program, bool on) {
  ZORV_TRACE("SetAutostart - %s", on ? "on" : "off");
  const std::string path = AutostartEntryPath(program);
  if (!on) {
    if (Platform::FileExists(path)) Platform::DeleteFile(path);
    return;
  }
  const std::optional<std::string> exec = DesktopExecLine(program.program, kAutostartArguments);
  if (!exec) {
    ZORV_TRACE("SetAutostart - the program's path cannot be written in a desktop entry");
    return;
  }
  const std::optional<std::string> quotedProgram = DesktopExecLine(program.program, "");
  const std::optional<std::string> present = EntryValue(path, "Exec");
  // An entry that starts this very program is left as the user may have
  // changed it; one of a program that moved is written anew.
  if (present && present->compare(0, quotedProgram->size() + 1, *quotedProgram + " ") == 0) return;
  WriteEntry(path, "[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=" + EntryText(program.productName) + "\n"
                   "Exec=" + *exec + "\n"
                   "Terminal=false\n"
                   "X-GNOME-Autostart-enabled=true\n");
}

bool RegisterCalltoProtocol(bool registerIt) { return RegisterCalltoProtocol(ThisDesktopProgram(), registerIt); }

bool RegisterCalltoProtocol(const SDesktopProgram& program, bool registerIt) {
  ZORV_TRACE("RegisterCalltoProtocol - %s", registerIt ? "register" : "remove");
  const std::string path = CalltoEntryPath(program);
  const std::string id = CalltoEntryId(program);
  if (!registerIt) {
    const bool removed = !Platform::FileExists(path) || Platform::DeleteFile(path);
    return ForgetDefault(id) && removed;
  }
  const std::optional<std::string> exec = DesktopExecLine(program.program, kCalltoArguments);
  if (!exec) {
    ZORV_TRACE("RegisterCalltoProtocol - the program's path cannot be written in a desktop entry");
    return false;
  }
  if (!WriteEntry(path, "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" + EntryText(program.productName) + "\n"
                        "Comment=URL:Calvanet Protocol\n"
                        "Exec=" + *exec + "\n"
                        "Terminal=false\n"
                        "NoDisplay=true\n"
                        "MimeType=" + kCalltoMimeType + ";\n")) {
    return false;
  }
  if (!Platform::RunProgram({"xdg-mime", "default", id, kCalltoMimeType})) {
    ZORV_TRACE("RegisterCalltoProtocol - xdg-mime did not make %s the default", id.c_str());
    return false;
  }
  return true;
}

bool IsCalltoProtocolRegistered() { return IsCalltoProtocolRegistered(ThisDesktopProgram()); }

bool IsCalltoProtocolRegistered(const SDesktopProgram& program) {
  const std::optional<std::string> exec = DesktopExecLine(program.program, kCalltoArguments);
  const std::optional<std::string> present = EntryValue(CalltoEntryPath(program), "Exec");
  // The same command exactly, in the same letters.
  if (!exec || !present || *present != *exec) return false;
  return QueryDefaultHandler() == CalltoEntryId(program);
}

}  // namespace Zorv::App
