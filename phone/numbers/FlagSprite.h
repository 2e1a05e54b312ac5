// The flag sprite: one image from which every country control cuts its flags
// by the two letters of a country's code.
//
// A grid of 27 × 27 cells of 16 × 11 pixels from the top left corner,
// without gaps: column c holds the codes whose first letter is 'a' + c, row
// r those whose second letter is 'a' + r; the 27th column and row hold the
// letters as labels. The cell "zz" holds a question mark for a key without a
// code. The image is resource 1002 of the program (app/res/flags.png, made by
// scripts/make-flag-sprite).
//
//   SFlagCell cell;
//   if (GetFlagCell("de", cell)) ...   // column 3, row 4: x 48, y 44, 16 × 11
//
// Constant rules; any thread may call them at any time.
#pragma once

#include <string_view>

constexpr int kFlagWidth = 16;
constexpr int kFlagHeight = 11;
constexpr int kFlagSpriteColumns = 27;
constexpr int kFlagSpriteRows = 27;
constexpr int kFlagSpriteWidth = kFlagSpriteColumns * kFlagWidth;    // 432
constexpr int kFlagSpriteHeight = kFlagSpriteRows * kFlagHeight;     // 297
constexpr int kFlagSpriteResourceId = 1002;
// What a control shows for a key without a two-letter code.
constexpr std::string_view kUnknownFlagCode = "zz";

// A cell of the sprite and its pixel rectangle.
struct SFlagCell {
  int column = 0;
  int row = 0;
  int x = 0;
  int y = 0;
  int width = kFlagWidth;
  int height = kFlagHeight;

  bool operator==(const SFlagCell&) const = default;
};

// The cell of a code of exactly two lower-case letters 'a' to 'z'; false for
// any other code ("??", empty, capitals), which is not cut.
bool GetFlagCell(std::string_view code, SFlagCell& cell);
