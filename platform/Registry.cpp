/*
 * Keeps a registry of keys and typed values in four text files, one for each root, which several
 * processes may share. Calls go through one mutex-guarded store that turns a handle into a root
 * and a path, reads the root's file again if it changed on disk, and then works on the tree in
 * memory. A change also takes the root's file lock before reading, and replaces the file by a
 * rename before the lock is let go. While a batch lives, the current user's root keeps its lock
 * after the first change and is written once at the end. Readers take no file lock, because the
 * rename shows them either the old file or the new one.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace Zorv::Platform {
namespace {

// Root files: a header line, then every key (parents before children) with
// its values, then an end line. A file without the end line, or with any
// line that does not parse, is not ours to overwrite.
constexpr std::string_view kHeader = "ZorvRegistry 1";
constexpr std::string_view kEnd = "#end";
constexpr HRegKey kFirstRoot = kRegClassesRoot;
constexpr size_t kRootCount = 4;
// Indexed by root key minus kFirstRoot, so the order must follow the values of the root constants.
// The stem names both the ".reg" file and the ".lock" file.
constexpr const char* kRootStems[kRootCount] = {"ClassesRoot", "CurrentUser", "LocalMachine", "Users"};
constexpr const char* kDefaultCompany = "Plovik";

// Orders sub keys without regard to case, so "Software" and "SOFTWARE" are one key. is_transparent
// lets find() take a string_view without building a std::string.
struct SNoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

// The data is raw bytes whatever the type says, and may contain zeros. Numbers lie in it least
// significant byte first.
struct SValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string data;
};

// Sub keys are owned through pointers, so an SKey stays where it is while its siblings are added
// or removed. A pointer to one is good only under the store's mutex and until the root is read
// again, which replaces the whole tree.
struct SKey {
  std::string name;
  std::vector<SValue> values;  // in creation order
  std::map<std::string, std::unique_ptr<SKey>, SNoCaseLess> subKeys;

  // The pointer points into the vector, so adding or erasing a value makes it invalid.
  SValue* FindValue(std::string_view valueName) {
    for (SValue& value : values) {
      if (EqualsNoCase(value.name, valueName)) return &value;
    }
    return nullptr;
  }
  SKey* FindSubKey(std::string_view subName) {
    auto it = subKeys.find(subName);
    return it == subKeys.end() ? nullptr : it->second.get();
  }
};

// Tells whether the file at a path is still the one read last. A file replaced by rename has
// another inode, and one edited in place has another time or size. A missing file is the default
// object, so two looks at a missing file compare equal and nothing is read again.
struct SFileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modifiedNs = 0;
  off_t size = 0;

  static SFileIdentity From(const struct stat& st) {
    SFileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.size = st.st_size;
    return id;
  }
  bool operator==(const SFileIdentity&) const = default;
};

// One root in memory. The tree may be used only while `loaded` is true; clearing that flag is how
// a failed read or write makes the next call read the file again.
struct SRoot {
  std::unique_ptr<SKey> tree = std::make_unique<SKey>();
  bool loaded = false;
  bool unreadable = false;  // the file on disk did not parse; set aside before the next write
  SFileIdentity identity;
};

// Holds a path and not an SKey pointer, because reading the file again replaces the tree. A handle
// therefore outlives the deletion of its key: calls answer kErrorKeyDeleted until a key exists at
// that path again.
struct SHandle {
  size_t root = 0;
  std::vector<std::string> path;
  uint32_t access = 0;
};

// Splits at backslashes and drops empty parts: "\Software\\App\" gives "Software" and "App", and
// an empty path gives no parts, which means the key itself.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ---- the file format ----

bool NeedsEscape(unsigned char c) {
  // Control characters are escaped so that a value stays on one line, and quotes, brackets and
  // backslashes because the format uses them as marks. Bytes from 0x80 up pass unchanged, so UTF-8
  // text stays readable.
  return c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == '[' || c == ']' || c == '\\';
}

// Writes each such byte as '%' and two hex digits: "50%" becomes "50%25" and a line feed becomes
// "%0A".
void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses AppendEscaped and is strict about it: a character that should have been escaped, or a
// '%' without two hex digits after it, fails the text and with it the whole file.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Two digits make one byte, so an odd count is refused. Empty text is valid and gives no bytes.
bool ParseHexBytes(std::string_view text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// Goes from the last byte to the first, shifting as it goes: the bytes 01 02 00 00 give 0x201,
// written as "dword:00000201".
uint64_t LittleEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Null means that the type has no text form; SerializeKey then writes it as a number or as hex
// bytes.
const char* StringTag(uint32_t type) {
  switch (type) {
    case kRegSz: return "sz";
    case kRegExpandSz: return "expand_sz";
    case kRegMultiSz: return "multi_sz";
    default: return nullptr;
  }
}

// Writes the key's line, its values and then its sub keys, depth first. `path` is already escaped;
// the root has an empty one and so gets the line "[]", under which its own values stand.
void SerializeKey(const SKey& key, const std::string& path, std::string& out) {
  out += '[';
  out += path;
  out += "]\n";
  for (const SValue& value : key.values) {
    out += '"';
    AppendEscaped(out, value.name);
    out += "\"=";
    if (const char* tag = StringTag(value.type)) {
      out += tag;
      out += ":\"";
      AppendEscaped(out, value.data);
      // The number forms are used only when the data has exactly the size of the type. A dword of
      // 3 bytes, for example, goes to the hex form below, which keeps type and bytes as they are.
      out += '"';
    } else if (value.type == kRegDword && value.data.size() == 4) {
      out += Format("dword:%08llx", static_cast<unsigned long long>(LittleEndian(value.data)));
    } else if (value.type == kRegQword && value.data.size() == 8) {
      out += Format("qword:%016llx", static_cast<unsigned long long>(LittleEndian(value.data)));
    } else {
      out += Format("hex(%u):", value.type);
      AppendHexBytes(out, value.data);
    }
    out += '\n';
  }
  for (const auto& [name, sub] : key.subKeys) {
    std::string subPath = path;
    // The separator is added unescaped and the name escaped, so a backslash inside a name ("%5C")
    // cannot be taken for a separator on reading.
    if (!subPath.empty()) subPath += '\\';
    AppendEscaped(subPath, sub->name);
    SerializeKey(*sub, subPath, out);
  }
}

std::string Serialize(const SKey& tree) {
  std::string out(kHeader);
  out += '\n';
  SerializeKey(tree, "", out);
  out += kEnd;
  out += '\n';
  return out;
}

// Reads one value line into `key`. A quote inside the name is escaped, so the next quote after the
// first must be the closing one. The name may be empty: `""=sz:""` is a valid line.
bool ParseValue(std::string_view line, SKey& key) {
  // "name"=tag:payload
  if (line.size() < 3 || line[0] != '"') return false;
  const size_t close = line.find('"', 1);
  if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') return false;
  SValue value;
  if (!Unescape(line.substr(1, close - 1), value.name)) return false;
  const std::string_view rest = line.substr(close + 2);
  // The first colon ends the tag; further colons belong to the payload.
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view tag = rest.substr(0, colon);
  const std::string_view payload = rest.substr(colon + 1);
  if (tag == "sz" || tag == "expand_sz" || tag == "multi_sz") {
    value.type = tag == "sz" ? kRegSz : tag == "expand_sz" ? kRegExpandSz : kRegMultiSz;
    // The size is checked so that a single quote character cannot pass as both the opening and the
    // closing one.
    if (payload.size() < 2 || payload.front() != '"' || payload.back() != '"') return false;
    if (!Unescape(payload.substr(1, payload.size() - 2), value.data)) return false;
  } else if (tag == "dword" || tag == "qword") {
    const size_t digits = tag == "dword" ? 8 : 16;
    std::string bytes;
    if (payload.size() != digits || !ParseHexBytes(payload, bytes)) return false;
    value.type = tag == "dword" ? kRegDword : kRegQword;
    // "00000201" parses to the bytes 00 00 02 01, and copying them in reverse gives back the
    // stored order 01 02 00 00.
    value.data.assign(bytes.rbegin(), bytes.rend());  // the text is most significant first
  } else if (tag.size() > 5 && tag.substr(0, 4) == "hex(" && tag.back() == ')') {
    // For "hex(7)" this takes 1 character from position 4, the "7". At most 10 digits are let
    // through, so std::stoull cannot throw; 10 digits can still exceed 32 bits (4294967296), hence
    // the second check.
    const std::string number(tag.substr(4, tag.size() - 5));
    if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const unsigned long long type = std::stoull(number);
    if (type > 0xFFFFFFFFull) return false;
    value.type = static_cast<uint32_t>(type);
    if (!ParseHexBytes(payload, value.data)) return false;
  } else {
    return false;
  }
  // When a name appears twice under one key, in whatever case, the later line wins but keeps the
  // place of the first.
  if (SValue* existing = key.FindValue(value.name)) {
    *existing = std::move(value);
  } else {
    key.values.push_back(std::move(value));
  }
  return true;
}

// Fills `tree` as it goes, so after false the tree may hold part of the file and must be thrown
// away, as Refresh does. Empty text fails too, because the header and end lines are missing.
bool Parse(std::string_view text, SKey& tree) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // every line ends with a line feed
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kEnd) return false;
  SKey* current = nullptr;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.empty() && line.front() == '[') {
      if (line.back() != ']') return false;
      current = &tree;
      // The path is split before its parts are unescaped, so that an escaped backslash stays
      // inside its name. Missing parents are created on the way, and a key named twice is one key
      // with the values of both.
      for (const std::string& escaped : SplitPath(line.substr(1, line.size() - 2))) {
        std::string name;
        if (!Unescape(escaped, name) || name.empty()) return false;
        auto& slot = current->subKeys[name];
        if (!slot) {
          slot = std::make_unique<SKey>();
          slot->name = name;
        }
        current = slot.get();
      }
    } else if (current == nullptr || !ParseValue(line, *current)) {
      return false;
    }
  }
  return true;
}

// ---- the store ----

class CRegistry {
 public:
  static CRegistry& Instance() {
    static CRegistry registry;
    return registry;
  }

  // Registered once, with the single instance. The handler runs in the child of each fork(), which
  // must not write the parent's batch or go on using its lock.
  CRegistry() { ::pthread_atfork(nullptr, nullptr, [] { Instance().ForgetBatchInChild(); }); }

  // Walks from the parent's key to the sub key without creating anything. An empty `subKey` gives
  // a second handle to the parent's own key. The path takes the names as they are stored, not as
  // the caller spelled them.
  uint32_t Open(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key) {
    std::lock_guard lock(mutex_);
    SHandle handle;
    uint32_t error = Resolve(parent, handle);
    if (error != kErrorSuccess) return error;
    SRoot* root = nullptr;
    error = Refresh(handle.root, root);
    if (error != kErrorSuccess) return error;
    SKey* node = FindKey(*root->tree, handle.path);
    if (node == nullptr) return kErrorKeyDeleted;
    for (const std::string& name : SplitPath(subKey)) {
      node = node->FindSubKey(name);
      if (node == nullptr) return kErrorFileNotFound;
      handle.path.push_back(node->name);
    }
    handle.access = access;
    key = AddHandle(std::move(handle));
    return kErrorSuccess;
  }

  // Opens the key, creating the levels that are missing. The right to create is needed as soon as
  // `subKey` names something, even if it exists already. `key` and `created` are set only after
  // the change has succeeded, so a failed write gives out no handle.
  uint32_t Create(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key, bool* created) {
    std::lock_guard lock(mutex_);
    SHandle handle;
    uint32_t error = Resolve(parent, handle);
    if (error != kErrorSuccess) return error;
    const std::vector<std::string> names = SplitPath(subKey);
    if (!names.empty() && (handle.access & kKeyCreateSubKey) == 0) return kErrorAccessDenied;
    bool isNew = false;
    error = Change(handle.root, [&](SKey& tree, bool& changed) -> uint32_t {
      SKey* node = FindKey(tree, handle.path);
      if (node == nullptr) return kErrorKeyDeleted;
      for (const std::string& name : names) {
        SKey* next = node->FindSubKey(name);
        if (next == nullptr) {
          auto sub = std::make_unique<SKey>();
          sub->name = name;
          // Taken before the move: the object itself stays in place when its unique_ptr goes into
          // the map.
          next = sub.get();
          node->subKeys.emplace(name, std::move(sub));
          isNew = true;
          // Stays false when every level existed, and then Change leaves the file alone.
          changed = true;
        }
        handle.path.push_back(next->name);
        node = next;
      }
      return kErrorSuccess;
    });
    if (error != kErrorSuccess) return error;
    if (created) *created = isNew;
    handle.access = access;
    key = AddHandle(std::move(handle));
    return kErrorSuccess;
  }

  // Closing a root does nothing and succeeds. Closing any other handle a second time answers
  // kErrorInvalidHandle.
  uint32_t Close(HRegKey key) {
    std::lock_guard lock(mutex_);
    if (IsRoot(key)) return kErrorSuccess;
    return handles_.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
  }

  uint32_t Query(HRegKey key, std::string_view name, uint32_t* type, std::string* data) {
    std::lock_guard lock(mutex_);
    SKey* node = nullptr;
    const uint32_t error = Lookup(key, kKeyQueryValue, node);
    if (error != kErrorSuccess) return error;
    const SValue* value = node->FindValue(name);
    if (value == nullptr) return kErrorFileNotFound;
    if (type) *type = value->type;
    if (data) *data = value->data;
    return kErrorSuccess;
  }

  // Setting the same type and data again is no change and writes no file. An existing value keeps
  // its place and the spelling of its name.
  uint32_t Set(HRegKey key, std::string_view name, uint32_t type, std::string_view data) {
    std::lock_guard lock(mutex_);
    SHandle handle;
    const uint32_t error = Resolve(key, handle);
    if (error != kErrorSuccess) return error;
    if ((handle.access & kKeySetValue) == 0) return kErrorAccessDenied;
    return Change(handle.root, [&](SKey& tree, bool& changed) -> uint32_t {
      SKey* node = FindKey(tree, handle.path);
      if (node == nullptr) return kErrorKeyDeleted;
      SValue* value = node->FindValue(name);
      if (value == nullptr) {
        node->values.push_back(SValue{std::string(name), type, std::string(data)});
        changed = true;
      } else if (value->type != type || value->data != data) {
        value->type = type;
        value->data = std::string(data);
        changed = true;
      }
      return kErrorSuccess;
    });
  }

  uint32_t DeleteValue(HRegKey key, std::string_view name) {
    std::lock_guard lock(mutex_);
    SHandle handle;
    const uint32_t error = Resolve(key, handle);
    if (error != kErrorSuccess) return error;
    if ((handle.access & kKeySetValue) == 0) return kErrorAccessDenied;
    return Change(handle.root, [&](SKey& tree, bool& changed) -> uint32_t {
      SKey* node = FindKey(tree, handle.path);
      if (node == nullptr) return kErrorKeyDeleted;
      for (auto it = node->values.begin(); it != node->values.end(); ++it) {
        if (EqualsNoCase(it->name, name)) {
          node->values.erase(it);
          changed = true;
          return kErrorSuccess;
        }
      }
      return kErrorFileNotFound;
    });
  }

  // `index` counts in the case-blind name order of the moment. Deleting the key at index 2 moves
  // the one at 3 to 2, so a caller that deletes while it enumerates should go from the end or ask
  // for the same index again.
  uint32_t EnumKey(HRegKey key, uint32_t index, std::string& name) {
    std::lock_guard lock(mutex_);
    SKey* node = nullptr;
    const uint32_t error = Lookup(key, kKeyEnumerateSubKeys, node);
    if (error != kErrorSuccess) return error;
    if (index >= node->subKeys.size()) return kErrorNoMoreItems;
    name = std::next(node->subKeys.begin(), index)->second->name;
    return kErrorSuccess;
  }

  // The index follows creation order, and deleting a value moves the later ones down by one.
  uint32_t EnumValue(HRegKey key, uint32_t index, std::string& name, uint32_t* type, std::string* data) {
    std::lock_guard lock(mutex_);
    SKey* node = nullptr;
    const uint32_t error = Lookup(key, kKeyQueryValue, node);
    if (error != kErrorSuccess) return error;
    if (index >= node->values.size()) return kErrorNoMoreItems;
    const SValue& value = node->values[index];
    name = value.name;
    if (type) *type = value.type;
    if (data) *data = value.data;
    return kErrorSuccess;
  }

  uint32_t QueryInfo(HRegKey key, uint32_t* subKeys, uint32_t* values) {
    std::lock_guard lock(mutex_);
    SKey* node = nullptr;
    // The right 0 is held by every open handle, so the counts need no particular access.
    const uint32_t error = Lookup(key, 0, node);
    if (error != kErrorSuccess) return error;
    if (subKeys) *subKeys = static_cast<uint32_t>(node->subKeys.size());
    if (values) *values = static_cast<uint32_t>(node->values.size());
    return kErrorSuccess;
  }

  // Deletes a key together with its values, but only when it has no sub keys; a tree has to be
  // removed from its leaves up. An empty `subKey` means the key of the handle itself.
  uint32_t DeleteKey(HRegKey parent, std::string_view subKey) {
    std::lock_guard lock(mutex_);
    SHandle handle;
    const uint32_t error = Resolve(parent, handle);
    if (error != kErrorSuccess) return error;
    for (const std::string& name : SplitPath(subKey)) handle.path.push_back(name);
    if (handle.path.empty()) return kErrorAccessDenied;  // a root stays
    return Change(handle.root, [&](SKey& tree, bool& changed) -> uint32_t {
      std::vector<std::string> parentPath(handle.path.begin(), handle.path.end() - 1);
      SKey* owner = FindKey(tree, parentPath);
      SKey* node = owner ? owner->FindSubKey(handle.path.back()) : nullptr;
      if (node == nullptr) return kErrorFileNotFound;
      if (!node->subKeys.empty()) return kErrorAccessDenied;
      owner->subKeys.erase(owner->subKeys.find(handle.path.back()));
      changed = true;
      return kErrorSuccess;
    });
  }

  std::string Folder() {
    std::lock_guard lock(mutex_);
    return FolderLocked();
  }

  // The batch must be written before the name changes, because WriteHeld works out the file path
  // from the current name. Open handles stay valid and then refer to the same paths in the new
  // folder. An empty name brings the default back.
  void SetCompany(const std::string& company) {
    std::lock_guard lock(mutex_);
    WriteHeld();
    company_ = company.empty() ? kDefaultCompany : company;
    ForgetRoots();
  }

  // The same order as in SetCompany, for the same reason. An empty folder ends the override.
  void SetFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    WriteHeld();
    folderOverride_ = folder;
    ForgetRoots();
  }

  std::string RootFile(HRegKey root) {
    std::lock_guard lock(mutex_);
    if (!IsRoot(root)) return {};
    return RootPath(static_cast<size_t>(root - kFirstRoot));
  }

  // The batch belongs to the process that made it: a child starts without
  // it and reads the file again. Closing its copy of the lock's descriptor
  // leaves the parent's lock alone. The child has no other thread here.
  void ForgetBatchInChild() {
    if (heldLockFd_ >= 0) ::close(heldLockFd_);
    heldLockFd_ = -1;
    batches_ = 0;
    held_ = false;
    roots_[kBatchedRoot].loaded = false;
  }

  // Only counts: the file lock is taken by the first change to the batched root. The count is
  // shared by the whole process, so changes by other threads join the batch as well.
  void BeginBatch() {
    std::lock_guard lock(mutex_);
    ++batches_;
  }

  // Batches may nest or overlap: with two alive the count goes from 2 to 1 and nothing is written,
  // then from 1 to 0 and the root is.
  void EndBatch() {
    std::lock_guard lock(mutex_);
    if (--batches_ == 0) WriteHeld();
  }

 private:
  static bool IsRoot(HRegKey key) { return key >= kFirstRoot && key < kFirstRoot + kRootCount; }

  // Gives the caller a copy, whose path it may extend without touching the open handle. A root key
  // needs no opening and has all rights.
  uint32_t Resolve(HRegKey key, SHandle& handle) const {
    if (IsRoot(key)) {
      handle = SHandle{static_cast<size_t>(key - kFirstRoot), {}, 0xFFFFFFFFu};
      return kErrorSuccess;
    }
    auto it = handles_.find(key);
    if (it == handles_.end()) return kErrorInvalidHandle;
    handle = it->second;
    return kErrorSuccess;
  }

  // The key of an open handle, after reading the root again when its file
  // changed; checks the right the call needs.
  uint32_t Lookup(HRegKey key, uint32_t right, SKey*& node) {
    SHandle handle;
    const uint32_t error = Resolve(key, handle);
    if (error != kErrorSuccess) return error;
    if ((handle.access & right) != right) return kErrorAccessDenied;
    SRoot* root = nullptr;
    if (const uint32_t readError = Refresh(handle.root, root); readError != kErrorSuccess) return readError;
    node = FindKey(*root->tree, handle.path);
    return node ? kErrorSuccess : kErrorKeyDeleted;
  }

  static SKey* FindKey(SKey& tree, const std::vector<std::string>& path) {
    SKey* node = &tree;
    for (const std::string& name : path) {
      node = node->FindSubKey(name);
      if (node == nullptr) return nullptr;
    }
    return node;
  }

  // Handles are numbered upwards in steps of 4 and must stay apart from the root values, since
  // IsRoot is asked first.
  HRegKey AddHandle(SHandle handle) {
    const HRegKey key = nextHandle_;
    nextHandle_ += 4;
    handles_.emplace(key, std::move(handle));
    return key;
  }

  std::string FolderLocked() const {
    if (!folderOverride_.empty()) return folderOverride_;
    return JoinPath(UserConfigFolder(), SafeFileName(company_));
  }

  std::string RootPath(size_t root) const {
    return JoinPath(FolderLocked(), std::string(kRootStems[root]) + ".reg");
  }

  // Forgets the trees without writing them, so a held batch has to be written first.
  void ForgetRoots() {
    for (SRoot& root : roots_) root = SRoot{};
  }

  // Writes the batched root when the batch changed it, and lets its file
  // lock go. A failed write reads the root again, as Change does.
  void WriteHeld() {
    if (heldLockFd_ < 0) return;
    if (held_) {
      SRoot& root = roots_[kBatchedRoot];
      if (WriteRoot(root, RootPath(kBatchedRoot)) != kErrorSuccess) root.loaded = false;
      held_ = false;
    }
    ::flock(heldLockFd_, LOCK_UN);
    ::close(heldLockFd_);
    heldLockFd_ = -1;
  }

  // The root's file lock: taken here (false, last error set, when it cannot
  // be), or the batch's, which is kept.
  bool LockRoot(size_t index, const std::string& folder, int& lockFd) {
    // A flock() belongs to one opening of the file. Opening it again here would wait for the lock
    // this same process holds, and never return.
    if (index == kBatchedRoot && heldLockFd_ >= 0) {
      lockFd = heldLockFd_;
      return true;
    }
    // The lock has a file of its own because WriteRoot replaces the root file: a lock on that
    // would stay with the old inode while another process locks the new one.
    const std::string lockPath = JoinPath(folder, std::string(kRootStems[index]) + ".lock");
    lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return false;
    while (::flock(lockFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(lockFd);
        // close() may change errno, and Change reads the reason from it.
        errno = error;
        return false;
      }
    }
    // From here on the batch owns the descriptor, and WriteHeld closes it.
    if (index == kBatchedRoot && batches_ > 0) heldLockFd_ = lockFd;
    return true;
  }

  // Reads the root's file again when it is not the one read last. Only a
  // file that reads whole but does not parse is marked unreadable (and set
  // aside by the next write); any other failure (too many open files, no
  // permission, an I/O error) fails the call, leaves the file alone and is
  // tried again by the next call.
  uint32_t Refresh(size_t index, SRoot*& out) {
    SRoot& root = roots_[index];
    const std::string path = RootPath(index);
    struct stat st {};
    SFileIdentity now;
    if (::stat(path.c_str(), &st) == 0) {
      now = SFileIdentity::From(st);
    } else if (errno != ENOENT) {
      return Unloaded(root);
    }
    // During a batch this also protects the unwritten changes: the lock keeps other writers out,
    // so the identity still matches and the tree is not replaced.
    if (root.loaded && now == root.identity) {
      out = &root;
      return kErrorSuccess;
    }

    std::string text;
    // The identity comes from the opened file and not from the stat() above, since a rename in
    // between may have put another file there. When the file is missing it stays at its default,
    // and the root counts as loaded and empty.
    SFileIdentity identity;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return Unloaded(root);
    if (fd >= 0) {
      const bool ok = ::fstat(fd, &st) == 0 && ReadAll(fd, text);
      const int readErrno = errno;
      ::close(fd);
      if (!ok) {
        errno = readErrno;
        return Unloaded(root);
      }
      identity = SFileIdentity::From(st);
    }
    auto tree = std::make_unique<SKey>();
    root.unreadable = fd >= 0 && !Parse(text, *tree);
    if (root.unreadable) tree = std::make_unique<SKey>();
    root.tree = std::move(tree);
    root.identity = identity;
    root.loaded = true;
    out = &root;
    return kErrorSuccess;
  }

  // The error of a failed read (from errno); the root is read again next time.
  static uint32_t Unloaded(SRoot& root) {
    const uint32_t error = LastErrno();
    root.loaded = false;
    return error;
  }

  // Appends until the end of the file; an interrupted read is tried again.
  static bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      text.append(buffer, static_cast<size_t>(n));
    }
  }

  // True when the folder exists afterwards. EEXIST is accepted because another process may create
  // the folder between the check and mkdir().
  bool EnsureFolder(const std::string& folder) {
    if (FolderExists(folder)) return true;
    const std::string parent = FolderOf(folder);
    if (!parent.empty() && !CreateFolders(parent, 0700)) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      SetLastErrorFromErrno();
      return false;
    }
    return true;
  }

  // Call it right after the failure, before a cleanup call such as close() or unlink() can change
  // errno.
  static uint32_t LastErrno() { return Win32ErrorFromErrno(errno); }

  // write() may take only part of the bytes, so the rest is offered again until nothing is left.
  static bool WriteAll(int fd, const std::string& text) {
    const char* bytes = text.data();
    size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, bytes, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

  // Runs `edit` on the newest contents of the root under the file lock and,
  // when it changed something, replaces the file: temporary file, sync,
  // rename. On a failed write the root is read again, so memory never holds
  // a change the file does not.
  template <typename Edit>
  uint32_t Change(size_t index, Edit&& edit) {
    const std::string folder = FolderLocked();
    if (!EnsureFolder(folder)) return GetLastError();
    const std::string path = RootPath(index);
    int lockFd = -1;
    if (!LockRoot(index, folder, lockFd)) return LastErrno();
    // Outside a batch heldLockFd_ is -1 and a taken descriptor is not, so they are equal only when
    // the batch owns the lock.
    const bool batched = lockFd == heldLockFd_;
    SRoot* root = nullptr;
    // Must come after the lock is taken: only then can no other process replace the file between
    // this read and the write below.
    uint32_t result = Refresh(index, root);
    bool changed = false;
    if (result == kErrorSuccess) result = edit(*root->tree, changed);
    if (batched) {
      // Written when the batch ends; the file cannot change meanwhile.
      held_ = held_ || changed;
      return result;
    }
    if (result == kErrorSuccess && changed) result = WriteRoot(*root, path);
    // `changed` can be true only if Refresh succeeded and the edit ran, so `root` is not null
    // here.
    if (result != kErrorSuccess && changed) root->loaded = false;  // read the file again next time
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return result;
  }

  // Renames the file to "<file>.unreadable-<time>", with "-2", "-3", ...
  // after it when an earlier file was set aside in the same second: an
  // aside file is never replaced.
  static uint32_t SetAside(const std::string& path) {
    const std::string stem = path + Format(".unreadable-%lld", static_cast<long long>(::time(nullptr)));
    for (int attempt = 1;; ++attempt) {
      const std::string aside = attempt == 1 ? stem : stem + Format("-%d", attempt);
      // RENAME_NOREPLACE makes the check for an existing file and the rename one step, so two
      // processes cannot both take the same name.
      if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        return kErrorSuccess;
      }
      if (errno != EEXIST) return LastErrno();
    }
  }

  // Replaces the root's file with the tree in memory; the caller holds the root's file lock, which
  // also keeps the fixed temporary name to one writer at a time. On failure the temporary file is
  // removed and the old file stays, unless it was just set aside.
  uint32_t WriteRoot(SRoot& root, const std::string& path) {
    if (root.unreadable && FileExists(path)) {
      // Not ours to overwrite: keep it beside the new one.
      if (const uint32_t error = SetAside(path); error != kErrorSuccess) return error;
    }
    root.unreadable = false;
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return LastErrno();
    const std::string text = Serialize(*root.tree);
    // The mode given to open() counts only for a new file, so fchmod also covers a leftover one.
    // The sync comes before the rename, so that after a crash the real name does not lead to
    // contents that never reached the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    const uint32_t error = ok ? kErrorSuccess : LastErrno();
    ::close(fd);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
      const uint32_t renameError = LastErrno();
      ::unlink(temp.c_str());
      return renameError;
    }
    if (!ok) {
      ::unlink(temp.c_str());
      return error;
    }
    // Syncing the folder makes the rename itself last through a crash. A failure here is passed
    // over, as the new file is already in place.
    const int folderFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      ::fsync(folderFd);
      ::close(folderFd);
    }
    struct stat st {};
    // Remembers the file just written as the one read last, so the next Refresh does not read it
    // back.
    root.identity = ::stat(path.c_str(), &st) == 0 ? SFileIdentity::From(st) : SFileIdentity{};
    return kErrorSuccess;
  }

  std::mutex mutex_;  // guards everything below and the root files of this process
  std::string folderOverride_;
  std::string company_ = kDefaultCompany;
  // Indexed like kRootStems, by root key minus kFirstRoot.
  SRoot roots_[kRootCount];
  std::unordered_map<HRegKey, SHandle> handles_;
  HRegKey nextHandle_ = 0x1000;
  // The batch (CRegistryBatch): how many live, the batched root's file lock
  // while held, and whether the batch changed the root.
  static constexpr size_t kBatchedRoot = kRegCurrentUser - kFirstRoot;
  int batches_ = 0;
  // -1 when no lock is held. It can be open while `held_` is false, when the edits so far were
  // refused or changed nothing; WriteHeld then only releases the lock.
  int heldLockFd_ = -1;
  bool held_ = false;
};

}  // namespace

CRegistryBatch::CRegistryBatch() { CRegistry::Instance().BeginBatch(); }
CRegistryBatch::~CRegistryBatch() { CRegistry::Instance().EndBatch(); }

// This and the functions below return their error as the result; nothing is thrown to report a
// missing key or a refused right.
uint32_t RegistryOpenKey(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key) {
  return CRegistry::Instance().Open(parent, subKey, access, key);
}

uint32_t RegistryCreateKey(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key,
                           bool* created) {
  return CRegistry::Instance().Create(parent, subKey, access, key, created);
}

uint32_t RegistryCloseKey(HRegKey key) { return CRegistry::Instance().Close(key); }

uint32_t RegistryQueryValue(HRegKey key, std::string_view name, uint32_t* type, std::string* data) {
  return CRegistry::Instance().Query(key, name, type, data);
}

uint32_t RegistrySetValue(HRegKey key, std::string_view name, uint32_t type, const void* data,
                          size_t size) {
  // Null data stores an empty value, whatever `size` says.
  const std::string_view bytes(static_cast<const char*>(data), data ? size : 0);
  return CRegistry::Instance().Set(key, name, type, bytes);
}

uint32_t RegistryDeleteValue(HRegKey key, std::string_view name) {
  return CRegistry::Instance().DeleteValue(key, name);
}

uint32_t RegistryEnumKey(HRegKey key, uint32_t index, std::string& name) {
  return CRegistry::Instance().EnumKey(key, index, name);
}

uint32_t RegistryEnumValue(HRegKey key, uint32_t index, std::string& name, uint32_t* type,
                           std::string* data) {
  return CRegistry::Instance().EnumValue(key, index, name, type, data);
}

uint32_t RegistryQueryInfoKey(HRegKey key, uint32_t* subKeys, uint32_t* values) {
  return CRegistry::Instance().QueryInfo(key, subKeys, values);
}

uint32_t RegistryDeleteKey(HRegKey parent, std::string_view subKey) {
  return CRegistry::Instance().DeleteKey(parent, subKey);
}

std::string RegistryFolder() { return CRegistry::Instance().Folder(); }
void SetRegistryCompanyName(const std::string& company) { CRegistry::Instance().SetCompany(company); }
void SetRegistryFolder(const std::string& folder) { CRegistry::Instance().SetFolder(folder); }
std::string RegistryRootFile(HRegKey root) { return CRegistry::Instance().RootFile(root); }

}  // namespace Zorv::Platform
