/*
 * Keeps one process-wide copy of the web settings behind a mutex, so a reader gets a whole copy
 * and never a half-assigned one.
 */
#include "net/web/WebSettings.h"

#include <mutex>

namespace Zorv::Ng::Web {

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

SWebSettings& Settings() {
  static SWebSettings settings;
  return settings;
}

}  // namespace

void SetWebSettings(const SWebSettings& settings) {
  std::lock_guard lock(SettingsLock());
  Settings() = settings;
}

SWebSettings GetWebSettings() {
  std::lock_guard lock(SettingsLock());
  return Settings();
}

}  // namespace Zorv::Ng::Web
