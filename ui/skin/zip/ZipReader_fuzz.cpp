// Skin archives and update downloads come from outside: the reader opens any
// bytes without reading outside them, and every entry it agrees to unpack
// fits the size it announced, which stays within the item limit.
#include <string>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "ui/skin/zip/ZipReader.h"

namespace {

constexpr uint64_t kFuzzItemLimit = 1 << 20;
// Each look-up walks the directory: a few dozen keep a run quick.
constexpr size_t kNamesTried = 64;

}  // namespace

ZORV_FUZZ_TARGET(ZipReader) {
  using Zorv::Ui::CZipReader;
  CZipReader zip;
  if (!zip.OpenFromMemory(data, size)) return 0;
  zip.SetMaxItemSize(kFuzzItemLimit);

  std::string folder;
  if (zip.FindItemFolder("skin.xml", folder)) {
    ZORV_FUZZ_CHECK(CZipReader::IsSafeItemName(folder + "skin.xml"));
  }

  CZipReader second;
  ZORV_FUZZ_CHECK(second.OpenSameAs(zip));
  std::vector<std::string> names;
  zip.ListItems(names);
  if (names.size() > kNamesTried) names.resize(kNamesTried);
  for (const std::string& name : names) {
    ZORV_FUZZ_CHECK(CZipReader::IsSafeItemName(name));
    uint64_t announced = 0;
    if (!zip.GetItemSize(name, announced)) continue;
    ZORV_FUZZ_CHECK(announced <= kFuzzItemLimit);
    std::vector<uint8_t> buffer(announced);
    uint64_t length = announced;
    if (announced > 0) {
      uint64_t tooSmall = announced - 1;
      ZORV_FUZZ_CHECK(!second.UnzipItemToMemory(name, buffer.data(), tooSmall));
      ZORV_FUZZ_CHECK(tooSmall == announced - 1);
    }
    if (zip.UnzipItemToMemory(name, buffer.data(), length)) ZORV_FUZZ_CHECK(length == announced);
  }
  return 0;
}
