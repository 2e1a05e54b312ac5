/*
 * Stores window rectangles as separate numbers in the current profile's registry section and reads
 * them back. Saving and restoring share only the section path and the suffixes added to the
 * window's name, so both sides must change together. Restoring falls back in steps: full
 * rectangle, place with the current size, nothing.
 */
#include "app/WindowPositions.h"

#include <algorithm>

#include "app/ProfileKeys.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryKey.h"

namespace Zorv::App {

namespace {

constexpr const char* kSection = "WindowPositions";

// Built anew on each call, so it follows whatever ProfileKeyPath returns at that moment.
std::string SectionPath() { return ProfileKeyPath() + "\\" + kSection; }

}  // namespace

void SaveWindowPosition(const std::string& name, const SWindowRect& rect, bool withSize) {
  Ng::CRegistryKey key;
  if (!key.Open(Platform::kRegCurrentUser, SectionPath(), true)) {
    ZORV_TRACE("SaveWindowPosition - the profile's section cannot be opened");
    return;
  }
  // Negative places survive the unsigned storage: -1200 is written as 4294966096 and comes back as
  // -1200 when read as a signed number.
  key.SetDWORD(name + "X", static_cast<uint32_t>(rect.left));
  key.SetDWORD(name + "Y", static_cast<uint32_t>(rect.top));
  // A size from an earlier save stays stored and is still found by a later restore with size.
  if (!withSize) return;
  key.SetDWORD(name + "DX", static_cast<uint32_t>(rect.width));
  key.SetDWORD(name + "DY", static_cast<uint32_t>(rect.height));
}

std::optional<SWindowRect> RestoreWindowPosition(const std::string& name, bool withSize,
                                                 std::optional<SWindowSize> minimum, const SWindowRect& current) {
  Ng::CRegistryKey key;
  if (!key.OpenReadOnlyEx(0, Platform::kRegCurrentUser, SectionPath())) return std::nullopt;
  const char* owner = "RestoreWindowPosition";
  const std::optional<int32_t> x = ReadNumber(key, name + "X", owner);
  const std::optional<int32_t> y = ReadNumber(key, name + "Y", owner);
  if (!x || !y) return std::nullopt;
  SWindowRect rect{*x, *y, current.width, current.height};
  if (withSize) {
    // A size below nothing means nothing: such a value is taken as missing.
    const std::optional<int32_t> width = ReadNumber(key, name + "DX", owner, 0);
    const std::optional<int32_t> height = ReadNumber(key, name + "DY", owner, 0);
    // Width and height count only as a pair. If one is missing, both stay at the current size, and
    // the minimum is not applied to it.
    if (width && height) {
      rect.width = minimum ? std::max(*width, minimum->width) : *width;
      rect.height = minimum ? std::max(*height, minimum->height) : *height;
    }
  }
  return rect;
}

}  // namespace Zorv::App
