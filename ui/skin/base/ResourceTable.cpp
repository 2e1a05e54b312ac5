/*
 * Maps a number and a type name to bytes that stay with their owner, in one table behind one
 * mutex. Registering, removing and finding build their key through KeyOf, so letter case cannot
 * split an entry.
 */
#include "ui/skin/base/ResourceTable.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

struct SResource {
  const uint8_t* data;
  size_t size;
};

using Key = std::pair<int, std::string>;  // the type in lower case

// Made at first use, so code that registers during static initialisation finds the mutex and table
// ready in whatever order it runs.
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: resources may be looked up while the program ends.
std::map<Key, SResource>& Table() {
  static auto* table = new std::map<Key, SResource>;
  return *table;
}

Key KeyOf(int id, std::string_view type) { return {id, Platform::ToLowerAscii(type)}; }

}  // namespace

void RegisterResource(int id, std::string_view type, const void* data, size_t size) {
  std::lock_guard lock(TableMutex());
  Table()[KeyOf(id, type)] = SResource{static_cast<const uint8_t*>(data), size};
}

void UnregisterResource(int id, std::string_view type) {
  std::lock_guard lock(TableMutex());
  Table().erase(KeyOf(id, type));
}

bool FindResource(int id, std::string_view type, const uint8_t*& data, size_t& size) {
  std::lock_guard lock(TableMutex());
  const auto found = Table().find(KeyOf(id, type));
  // The outputs are left untouched on a miss.
  if (found == Table().end()) return false;
  // The pointer outlives the lock, which guards the table and not the bytes.
  data = found->second.data;
  size = found->second.size;
  return true;
}

}  // namespace Zorv::Ui
