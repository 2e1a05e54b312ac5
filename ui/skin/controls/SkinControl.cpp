/*
 * Keeps one process-wide map from lower-cased class names to factories, so that controls can be
 * made by name. Registering takes a name only while it is free, creating looks the factory up and
 * runs it, and unregistering frees the name again. One mutex guards each access to the map.
 */
#include "ui/skin/controls/SkinControl.h"

#include <map>
#include <mutex>

#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

// Class names compare without regard to case, as window classes do.
struct SClassTable {
  std::mutex mutex;
  std::map<std::string, TSkinControlFactory> factories;  // by lower-case name
};

SClassTable& Table() {
  static auto* table = new SClassTable;  // registrations live to the end
  return *table;
}

}  // namespace

bool RegisterSkinControlClass(const std::string& className, TSkinControlFactory factory) {
  if (className.empty() || !factory) return false;
  SClassTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.factories.emplace(Platform::ToLowerAscii(className), std::move(factory)).second;
}

bool IsSkinControlClassRegistered(const std::string& className) {
  SClassTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.factories.count(Platform::ToLowerAscii(className)) != 0;
}

std::unique_ptr<ISkinControl> CreateSkinControl(const std::string& className, WindowId dialog) {
  // The factory is copied out and called after the lock is gone: a control whose constructor
  // itself uses this table would otherwise deadlock on the non-recursive mutex.
  TSkinControlFactory factory;
  {
    SClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.factories.find(Platform::ToLowerAscii(className));
    if (found == table.factories.end()) return nullptr;
    factory = found->second;
  }
  return factory(dialog);
}

void UnregisterSkinControlClass(const std::string& className) {
  SClassTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.factories.erase(Platform::ToLowerAscii(className));
}

}  // namespace Zorv::Ui
