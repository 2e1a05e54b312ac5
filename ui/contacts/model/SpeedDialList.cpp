/*
 * Keeps one user's speed-dial keys in two tables, key to contact and contact to key, and carries
 * them between memory, the user's file and the registry's older storage. Load empties both tables,
 * sets the user, then fills them from the registry or else from the file. Both ways, like Add, end
 * in Put, which writes the two tables together. Save builds the whole file from the key table
 * alone.
 */
#include "ui/contacts/model/SpeedDialList.h"

#include <cstdio>
#include <cstdlib>

#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactStore.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryKey.h"
#include "platform/File.h"

namespace Zorv::Contacts {

namespace {

// A speed-dial file is a few dozen short lines; anything far larger is no
// such file and is not read.
constexpr uint64_t kMaxFileBytes = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

std::string StarsToAts(std::string name) {
  for (char& c : name) {
    if (c == '*') c = '@';
  }
  return name;
}

}  // namespace

CSpeedDialList::CSpeedDialList() = default;
CSpeedDialList::~CSpeedDialList() = default;

bool CSpeedDialList::IsStorableKey(const std::string& key) {
  if (key.empty() || IsBlank(key.front())) return false;
  // Each of these would split the saved line wrongly: "4=2=bert;1" reads as key "4" with the name
  // "2=bert". A trailing blank may stay, since the '=' after it keeps it from Trim.
  return key.find_first_of(";=\r\n") == std::string::npos;
}

void CSpeedDialList::Load(std::string userName) {
  if (userName.empty()) return;
  // Clear also wipes userName_, so it has to run before the new name is stored.
  Clear();
  userName_ = StarsToAts(std::move(userName));
  // A registry key that was found stands in for the file, even when it held no usable value.
  if (TakeOverRegistry()) return;
  std::string folder;
  if (!GetAppDataFolder(folder)) return;
  const std::string path = GetFilePath();
  if (!path.empty()) LoadFile(path);
}

void CSpeedDialList::Clear() {
  keys_.RemoveAll();
  contacts_.RemoveAll();
  userName_.clear();
}

bool CSpeedDialList::TakeOverRegistry() {
  Ng::CRegistryKey older;
  if (!older.OpenAppSubKey(kRegistryKey, false)) return false;
  for (int i = 0; i < kRegistrySlots; ++i) {
    char valueName[24];
    std::snprintf(valueName, sizeof valueName, "SpeedDial%.2d", i);
    const std::string value = older.GetString(valueName, "");
    if (value.empty()) continue;
    const size_t semicolon = value.find(';');
    // Without a ';' the position is npos and substr takes the whole value, with kind 0. For ";1"
    // the name is empty and Put turns it down.
    const std::string name = value.substr(0, semicolon);
    const uint32_t kind =
        semicolon == std::string::npos ? 0 : static_cast<uint32_t>(std::atoi(value.c_str() + semicolon + 1));
    // The key has no leading zero: SpeedDial03 becomes "3". When slots 3 and 7 both name bert,
    // contacts_ ends up with the later one, "7".
    Put(name, kind, std::to_string(i));
  }
  older.Close();
  Ng::CRegistryKey app;
  if (app.OpenAppKey()) app.DeleteSubKeyTree(kRegistryKey);
  Save();
  return true;
}

std::string CSpeedDialList::GetFilePath() const {
  if (userName_.empty()) return {};
  std::string folder;
  if (!GetAppDataFolder(folder)) return {};
  const std::string fileName = UserNameToFileName(userName_);
  if (fileName.empty()) return {};
  return folder + "/SpeedDial_" + fileName + ".dat";
}

void CSpeedDialList::LoadFile(const std::string& path) {
  std::string contents;
  if (!Platform::ReadWholeFile(path, contents, kMaxFileBytes)) return;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    const std::string line = Trim(contents.substr(start, end - start));
    // Moved on before the checks below, so that a skipped line cannot hold the loop in place.
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key = line.substr(0, equals);
    // The ';' is looked for from the start of the line: one inside the key
    // leaves the name empty and the line is skipped.
    const size_t semicolon = line.find(';');
    std::string name;
    uint32_t kind = 0;
    if (semicolon == std::string::npos) {
      name = line.substr(equals + 1);
    } else {
      if (semicolon > equals) name = line.substr(equals + 1, semicolon - equals - 1);
      // atoi stops at the first character that is no digit, so "2x" gives 2 and "x" gives 0.
      kind = static_cast<uint32_t>(std::atoi(line.c_str() + semicolon + 1));
    }
    if (!key.empty() && !name.empty()) Put(name, kind, key);
  }
}

bool CSpeedDialList::Save() {
  const std::string path = GetFilePath();
  if (path.empty()) return false;
  std::string text;
  std::string key;
  SContact* contact = nullptr;
  for (bool ok = keys_.GetFirst(key, contact); ok; ok = keys_.FindNext(key, contact)) {
    // The kind is written signed because LoadFile reads it with atoi: 0xFFFFFFFF goes out as -1
    // and is cast back to the same value.
    text += key + "=" + contact->name + ";" + std::to_string(static_cast<int32_t>(contact->kind)) + "\r\n";
  }
  if (!Platform::WriteFileAtomically(path, text, 0600)) {
    ZORV_TRACE("CSpeedDialList::Save - cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// A contact may hold several keys in keys_, while contacts_ names only the newest. Put does not
// touch a key's former holder in contacts_, so a key that changes hands is first taken away with
// RemoveKey.
bool CSpeedDialList::Put(const std::string& name, uint32_t kind, const std::string& key) {
  if (key.empty() || name.empty()) return false;
  keys_.InsertAtTail(key, SContact{name, kind});
  contacts_.InsertAtTail(ReverseKey::Data(name, kind), key);
  return true;
}

bool CSpeedDialList::Add(const std::string& name, uint32_t kind, const std::string& key, bool save) {
  if (!IsStorableKey(key)) {
    ZORV_TRACE("CSpeedDialList::Add - refused key '%s'", key.c_str());
    return false;
  }
  if (!Put(name, kind, key)) return false;
  if (save) Save();
  return true;
}

void CSpeedDialList::RemoveKey(const std::string& key) {
  SContact contact;
  if (keys_.Find(key, contact)) {
    keys_.Remove(key);
    contacts_.Remove(ReverseKey::Data(contact.name, contact.kind));
  }
  Save();
}

void CSpeedDialList::RemoveContact(const std::string& name, uint32_t kind) {
  std::string key;
  // Only the key that contacts_ names is removed; older keys of the same contact stay in keys_ and
  // in the file.
  if (contacts_.Find(ReverseKey::Data(name, kind), key)) {
    contacts_.Remove(ReverseKey::Data(name, kind));
    keys_.Remove(key);
  }
  Save();
}

bool CSpeedDialList::GetEntry(const std::string& key, std::string& name, uint32_t& kind) {
  SContact contact;
  if (!keys_.Find(key, contact)) return false;
  name = contact.name;
  kind = contact.kind;
  return true;
}

bool CSpeedDialList::FindContactByKey(CContactStore& store, const std::string& key, CContactRecord& contact) {
  SContact entry;
  if (!keys_.Find(key, entry)) return false;
  return store.FindContact(entry.name, entry.kind, contact);
}

bool CSpeedDialList::GetKeyForContact(const std::string& name, uint32_t kind, std::string& key) {
  // Entries stored without a kind have kind 0 and serve as a fallback: "+4712345" stored with 0 is
  // also found when asked for with kind 2.
  return contacts_.Find(ReverseKey::Data(name, kind), key) || contacts_.Find(ReverseKey::Data(name, 0), key);
}

std::string CSpeedDialList::GetKeyForContact(const std::string& name, uint32_t kind) {
  std::string key;
  GetKeyForContact(name, kind, key);
  return key;
}

}  // namespace Zorv::Contacts
