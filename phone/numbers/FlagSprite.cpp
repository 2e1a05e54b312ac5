/*
 * Computes a flag's place in the sprite by arithmetic on its code's two letters.
 */
#include "phone/numbers/FlagSprite.h"

namespace {

bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool GetFlagCell(std::string_view code, SFlagCell& cell) {
  // The size test must come first, as it guards both index reads; a refused code leaves `cell`
  // unchanged.
  if (code.size() != 2 || !IsLowerLetter(code[0]) || !IsLowerLetter(code[1])) return false;
  cell.column = code[0] - 'a';
  cell.row = code[1] - 'a';
  cell.x = cell.column * kFlagWidth;
  cell.y = cell.row * kFlagHeight;
  cell.width = kFlagWidth;
  cell.height = kFlagHeight;
  return true;
}
