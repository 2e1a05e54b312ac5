// Skin coordinates: how skin.xml places a window or control, and how a
// control follows when its window is resized. This is the one place that
// does arithmetic on skin coordinates; the skinned dialog (SkinDialog.h)
// calls it with its rectangles.
//
// A coordinate is a number, optionally after an origin that says what it
// is measured from ("R-202": 202 pixels left of the reference's right
// edge; "bottom-30"; "C+80": 80 right of the centre; "W-15": 15 less than
// the reference's width):
//
//   int value = -1, origin = kSkinOriginNone;
//   ParseSkinPosition("R-202", value, origin);      // -202, kSkinOriginRight
//   SSkinPlacement p = PlaceSkinControl(values, origins, designClient, statusBarHeight);
//
// Anchors say, per control, which edges follow a resize (RelayoutAnchoredRect):
// "right" keeps the distance to the right edge, "left" and "right" together
// stretch, "centerx" keeps the control centred, "relativex" scales it.
//
// Pure functions, any thread.
#pragma once

#include <array>
#include <string_view>

#include "ui/platform/Geometry.h"

namespace Zorv::Ui {

// What a skin value is measured from.
enum ESkinOrigin : int {
  kSkinOriginNone = 0,  // absolute
  kSkinOriginLeft = 1,
  kSkinOriginRight = 2,
  kSkinOriginTop = 3,
  kSkinOriginBottom = 4,
  kSkinOriginCenter = 5,
  kSkinOriginWidth = 6,
  kSkinOriginHeight = 7,
};

// The "anchor" attribute's words.
enum ESkinAnchor : int {
  kSkinAnchorLeft = 1,
  kSkinAnchorRight = 2,
  kSkinAnchorTop = 4,
  kSkinAnchorBottom = 8,
  kSkinAnchorRelativeX = 16,
  kSkinAnchorRelativeY = 32,
  kSkinAnchorCenterX = 256,
  kSkinAnchorCenterY = 512,
};

// A skin value that was not given.
inline constexpr int kSkinNotGiven = -1;

// Left, top, width and height as a skin gives them, each with its origin.
enum ESkinEdge : int { kSkinLeft = 0, kSkinTop = 1, kSkinWidth = 2, kSkinHeight = 3 };
using SkinValues = std::array<int, 4>;

// One coordinate: an origin keyword ("left", "right", "top", "bottom",
// "center", "width", "height") or letter (L R T B C W H), in any letter
// case, then the C library's decimal number (blanks, sign, digits; none
// gives 0). `origin` is written only when the text starts with an origin.
void ParseSkinPosition(std::string_view text, int& value, int& origin);

// The words of an "anchor" value found anywhere in it ("left,right" sets
// both bits, "centerx" only the centre bit, "center" nothing).
int ParseSkinAnchors(std::string_view lowerCaseText);

struct SSkinPlacement {
  int left = kSkinNotGiven;
  int top = kSkinNotGiven;
  int width = kSkinNotGiven;
  int height = kSkinNotGiven;
  friend bool operator==(const SSkinPlacement&, const SSkinPlacement&) = default;
};

// A control's place in its dialog: the values measured from `reference`
// (the dialog's client rectangle when the skin was applied), whose bottom
// `statusBarHeight` pixels belong to the main window's status bar.
SSkinPlacement PlaceSkinControl(const SkinValues& values, const SkinValues& origins, const SRect& reference,
                                int statusBarHeight);

// A dialog's own place: measured from its parent's client rectangle
// (empty for a top-level dialog), without a status bar.
SSkinPlacement PlaceSkinDialog(const SkinValues& values, const SkinValues& origins, const SRect& parentClient);

// Where an anchored control goes after its window was resized: `design` is
// its rectangle when the skin was applied, `current` where it is now,
// `designClient` and `client` the window's client size then and now.
// Sides no anchor names keep their current place.
SRect RelayoutAnchoredRect(const SRect& design, const SRect& current, int anchors, SSize designClient,
                           SSize client);

// The same for an image element: only the right, bottom and centre-x anchors
// move it.
SRect RelayoutImageRect(const SRect& design, int anchors, SSize designClient, SSize client);

// The C library's decimal conversion of a skin text: blanks, a sign, the
// leading digits (0 without any), held to the range of int.
int SkinTextToInt(std::string_view text);

}  // namespace Zorv::Ui
