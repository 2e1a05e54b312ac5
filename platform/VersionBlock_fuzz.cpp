// Any file may be asked for its version block, so the ELF reader and the
// block queries must take arbitrary bytes: they answer or refuse, never read
// outside the image.
#include <string>
#include <string_view>

#include "platform/VersionBlock.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(VersionBlock) {
  using namespace Zorv::Platform;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string_view section;
  if (FindElfSection(image, kVersionSectionName, section)) {
    ZORV_FUZZ_CHECK(section.data() >= image.data() &&
                    section.data() + section.size() <= image.data() + image.size());
  } else {
    // A bare block is a decoder input too.
    section = image;
  }
  std::string value;
  if (QueryVersionValue(section, "\\StringFileInfo\\0409fde9\\ProductName", value)) {
    ZORV_FUZZ_CHECK(value.size() < section.size());
    ZORV_FUZZ_CHECK(value.find('\0') == std::string::npos);
  }
  SFixedVersion fixed;
  QueryFixedVersion(section, fixed);
  uint16_t language = 0, codePage = 0;
  QueryTranslation(section, language, codePage);
  return 0;
}
