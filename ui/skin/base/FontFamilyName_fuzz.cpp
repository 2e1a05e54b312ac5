// Skin fonts come from skin archives: the family-name reader takes any bytes,
// never reads outside them, and answers UTF-8.
#include "framework/util/StringHelpers.h"
#include "support/fuzz/FuzzTarget.h"
#include "ui/skin/base/BitmapUtils.h"

ZORV_FUZZ_TARGET(FontFamilyName) {
  const std::string family = Zorv::Ui::GetFontFamilyName(data, size);
  ZORV_FUZZ_CHECK(Zorv::Ng::IsValidUtf8(family));
  ZORV_FUZZ_CHECK(family.size() <= 4 * size);
  return 0;
}
