/*
 * Keeps named string values in one text file, one line per value, with a tab between name and
 * value. Nothing is cached: load, save and remove each take the mutex and read the whole file into
 * a map, and a change writes the whole map back. Read and Write take no lock themselves and rely
 * on the caller holding it. Save and remove return nothing, so their callers do not learn of a
 * failure.
 */
#include "vtp/VtpFileStorage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Registry.h"

namespace Vtp {

namespace {

// Leaves no raw tab or newline in the result, so ParseFile can split on both. A tab between a and
// b becomes four characters: a, backslash, t, b. A new escape needs its counterpart in Unescape.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

bool ParseFile(const std::string& contents, std::map<std::string, std::string>& values) {
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) return false;  // a torn last line
    const std::string line = contents.substr(start, end - start);
    start = end + 1;
    // The first tab separates; a name repeated on a later line overwrites the earlier value.
    const size_t tab = line.find('\t');
    std::string name, value;
    if (tab == std::string::npos || !Unescape(line.substr(0, tab), name) || !Unescape(line.substr(tab + 1), value)) {
      return false;
    }
    values[name] = value;
  }
  return true;
}

}  // namespace

CVtpFileStorage::CVtpFileStorage(std::string folder) : folder_(std::move(folder)) {}

std::string CVtpFileStorage::Path() const {
  return (folder_.empty() ? Zorv::Platform::RegistryFolder() : folder_) + "/" + kFileName;
}

bool CVtpFileStorage::Read(std::map<std::string, std::string>& values) const {
  struct stat status {};
  // A missing file counts as an empty store, so the first save can create it. Other errors return
  // false, which keeps Save from replacing unread values with just one.
  if (stat(Path().c_str(), &status) != 0) return errno == ENOENT;
  std::string contents;
  if (!Zorv::Platform::ReadWholeFile(Path(), contents)) return false;
  if (ParseFile(contents, values)) return true;
  ZORV_TRACE("CVtpFileStorage::Read - %s is not readable, set aside", Path().c_str());
  std::rename(Path().c_str(), (Path() + ".bad").c_str());
  // Drops the entries ParseFile stored before it met the bad line.
  values.clear();
  return true;
}

void CVtpFileStorage::IVtpStorage_Save(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  if (!Read(values)) {
    ZORV_TRACE("CVtpFileStorage::IVtpStorage_Save - %s cannot be read, %s not saved", Path().c_str(), name.c_str());
    return;
  }
  values[name] = value;
  Write(values, name);
}

void CVtpFileStorage::IVtpStorage_Remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  // Removing an unknown name leaves the file untouched.
  if (!Read(values) || values.erase(name) == 0) return;
  Write(values, name);
}

void CVtpFileStorage::Write(const std::map<std::string, std::string>& values, const std::string& name) const {
  std::string contents;
  for (const auto& [key, text] : values) contents += Escape(key) + "\t" + Escape(text) + "\n";
  const std::string folder = folder_.empty() ? Zorv::Platform::RegistryFolder() : folder_;
  if (!Zorv::Platform::CreateFolders(folder, 0700) || !Zorv::Platform::WriteFileAtomically(Path(), contents, 0600)) {
    ZORV_TRACE("CVtpFileStorage::Write - %s not written for %s", Path().c_str(), name.c_str());
  }
}

// On false, `value` keeps what the caller had in it.
bool CVtpFileStorage::IVtpStorage_Load(const std::string& name, std::string& value) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  if (!Read(values)) return false;
  const auto found = values.find(name);
  if (found == values.end()) return false;
  value = found->second;
  return true;
}

}  // namespace Vtp
