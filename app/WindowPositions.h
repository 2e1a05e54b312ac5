// Where each window stood: the left, top, width and height of its normal
// position, kept in the profile's section "WindowPositions" under the
// window's name with "X", "Y", "DX" and "DY" after it. These read and write
// the numbers; the window layer places the window by what Restore answers.
//
//   SaveWindowPosition("MainWindow", rect, true);
//   if (std::optional<SWindowRect> at = RestoreWindowPosition("MainWindow", true, minimum, current)) ...
//
// Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Zorv::App {

struct SWindowRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const SWindowRect&) const = default;
};
struct SWindowSize {
  int32_t width = 0, height = 0;
};

// Writes the left and top, and with `withSize` the width and height.
void SaveWindowPosition(const std::string& name, const SWindowRect& rect, bool withSize);
// The stored place: with `withSize` and all four numbers there, the stored
// rectangle (its size raised to `minimum` when one is given); otherwise,
// when the left and top are there, the window's `current` size at that
// place. Nothing when not even those are stored.
std::optional<SWindowRect> RestoreWindowPosition(const std::string& name, bool withSize,
                                                 std::optional<SWindowSize> minimum, const SWindowRect& current);

}  // namespace Zorv::App
