// The label table's look-ups, the completion of a partly known label, and
// the registry reads beside them, as tables of cases.
#include "engine/brand/LabelTable.h"

#include <gtest/gtest.h>

#include "engine/brand/LabelInfo.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace Zorv::Engine {
namespace {

// Each row's index is its label number less one. Brand 11 appears twice and product 300 three
// times, so a look-up that compared only one of the two numbers would find the wrong row.
const std::vector<CLabelTableEntry> kRows = {
    {"Label One", "http://www.label-one.example", ".example", 11, 100, 1},
    {"Second Label", "https://www.second.test", ".test", 12, 300, 2},
    {"LABEL THREE", "http://www.three.example", ".example", 13, 300, 3},
    {"Label Four", "http://www.four.example", ".example", 11, 300, 4},  // brand 11 again, other product
};

// The expected values are row indexes, not label numbers: label 3 is at index 2. Each look-up runs
// while the array is built, and the loop below only compares.
TEST(LabelTable, LooksRowsUpByEachKey) {
  const CLabelTable table(kRows);
  EXPECT_EQ(table.GetCount(), 4);
  struct SRow {
    const char* what;
    int found;
    int expected;
  };
  // Brand 11 with product 300 must pass over row 0, which has the brand, and rows 1 and 2, which
  // have the product, to reach row 3. Brand 12 and product 100 both occur, but in different rows,
  // so the pair finds nothing. The extra blank shows that names are not trimmed.
  const SRow rows[] = {
      {"label 3", table.FindByLabelNumber(3), 2},
      {"label 9", table.FindByLabelNumber(9), -1},
      {"brand 11 product 300", table.FindByBrandAndProduct(11, 300), 3},
      {"brand 11 product 100", table.FindByBrandAndProduct(11, 100), 0},
      {"brand 12 product 100", table.FindByBrandAndProduct(12, 100), -1},
      {"name in other case", table.FindByName("label three"), 2},
      {"name in upper case", table.FindByName("SECOND LABEL"), 1},
      {"name with an extra blank", table.FindByName("Label One "), -1},
      {"empty name", table.FindByName(""), -1},
  };
  for (const SRow& row : rows) EXPECT_EQ(row.found, row.expected) << row.what;

  EXPECT_EQ(table.GetName(1), "Second Label");
  EXPECT_EQ(table.GetWebAddress(1), "https://www.second.test");
  EXPECT_EQ(table.GetFolderSuffix(1), ".test");
  EXPECT_EQ(table.GetRatesUrl(0), "http://www.label-one.example/rates");
  EXPECT_EQ(table.GetEntryBrandNumber(3), 11);
  EXPECT_EQ(table.GetEntryProductNumber(3), 300);
  EXPECT_EQ(table.GetEntryLabelNumber(3), 4);
  // -1 is what a failed search answers, 4 is the first index after the last row, and 200 lies
  // beyond even kMaxRows.
  for (const int outside : {-1, 4, 200}) {
    EXPECT_EQ(table.GetName(outside), "");
    EXPECT_EQ(table.GetWebAddress(outside), "");
    EXPECT_EQ(table.GetFolderSuffix(outside), "");
    EXPECT_EQ(table.GetRatesUrl(outside), "");
    EXPECT_EQ(table.GetEntryBrandNumber(outside), -1);
    EXPECT_EQ(table.GetEntryProductNumber(outside), -1);
    EXPECT_EQ(table.GetEntryLabelNumber(outside), -1);
  }
}

// Each case gives the keys as set, 0 or empty for unknown, and then the keys expected after
// Complete.
TEST(LabelTable, CompletesAPartlyKnownLabel) {
  const CLabelTable table(kRows);
  struct SCase {
    const char* what;
    uint16_t label, product, brand;
    const char* name;
    uint16_t wantLabel, wantProduct, wantBrand;
    const char* wantName;
  };
  // Label 9 with brand 12 matches no row and loses the brand, yet label 9 with every key known
  // stays as it is, because no case of Complete applies. Label 7 with "Label One" goes by the
  // number alone, so the matching name does not help. Brand 99 with "LABEL ONE" goes by name: the
  // label and product come from row 0, while 99 stays although the row says 11. A brand alone
  // selects no case.
  const SCase cases[] = {
      {"label number alone", 2, 0, 0, "", 2, 300, 12, "Second Label"},
      {"label number keeps what is known", 2, 100, 0, "Mine", 2, 100, 12, "Mine"},
      {"unknown label number", 9, 0, 12, "Kept", 9, 0, 0, "Kept"},
      {"every key known, none looked up", 9, 300, 12, "Kept", 9, 300, 12, "Kept"},
      {"brand and product", 0, 300, 11, "", 4, 300, 11, "Label Four"},
      {"brand and product keep the name", 0, 100, 11, "Mine", 1, 100, 11, "Mine"},
      {"unknown brand and product", 0, 100, 12, "Kept", 0, 100, 12, "Kept"},
      {"name alone", 0, 0, 0, "label three", 3, 300, 13, "label three"},
      {"name with the brand known", 0, 0, 99, "LABEL ONE", 1, 100, 99, "LABEL ONE"},
      {"name that matches no row", 0, 0, 0, "Nobody", 0, 0, 0, "Nobody"},
      {"name and a number that matches no row", 7, 0, 0, "Label One", 7, 0, 0, "Label One"},
      {"all known", 1, 100, 11, "x", 1, 100, 11, "x"},
      {"nothing known", 0, 0, 0, "", 0, 0, 0, ""},
      {"only a brand", 0, 0, 11, "", 0, 0, 11, ""},
  };
  for (const SCase& c : cases) {
    // A new identity for each case, since Complete treats whatever is already set as known.
    CLabelIdentity identity(table);
    identity.SetLabelNumber(c.label);
    identity.SetProductNumber(c.product);
    identity.SetBrandNumber(c.brand);
    identity.SetName(c.name);
    identity.Complete();
    EXPECT_EQ(identity.GetLabelNumber(), c.wantLabel) << c.what;
    EXPECT_EQ(identity.GetProductNumber(), c.wantProduct) << c.what;
    EXPECT_EQ(identity.GetBrandNumber(), c.wantBrand) << c.what;
    EXPECT_EQ(identity.GetName(), c.wantName) << c.what;
  }
}

TEST(LabelTable, TheBuiltInTableHoldsThisBuildsLabel) {
  CLabelTable& table = CLabelTable::GetInstance();
  const int row = table.FindByLabelNumber(static_cast<uint16_t>(GetLabelNumber()));
  // Stops the test on a miss, as the checks below need a real row.
  ASSERT_GE(row, 0);
  // The pair of numbers and the name must lead to the same row as the label number.
  EXPECT_EQ(row, table.FindByBrandAndProduct(static_cast<uint16_t>(GetBrandNumber()),
                                             static_cast<uint16_t>(GetProductNumber())));
  EXPECT_EQ(row, table.FindByName(GetProductName()));
  const std::string web = table.GetWebAddress(row);
  const std::string suffix = table.GetFolderSuffix(row);
  // Must hold before suffix[0] is looked at and before the suffix length is used to cut the
  // address.
  ASSERT_FALSE(suffix.empty());
  EXPECT_EQ(suffix[0], '.');
  // The address has to end in the suffix exactly, so a slash left at its end would fail here.
  EXPECT_EQ(web.substr(web.size() - suffix.size()), suffix);
  EXPECT_NE(web.find(GetLabelDomain()), std::string::npos);
}

// Points the registry at a temporary folder for as long as the object lives, so a test starts with
// no values. The destructor's body runs before folder_ is destroyed, so the setting is changed
// while the folder still exists.
class RegistryScope {
 public:
  RegistryScope() { Platform::SetRegistryFolder(folder_.Path()); }
  ~RegistryScope() { Platform::SetRegistryFolder(""); }
  // Stores exactly the bytes given, so the caller decides whether a text has its terminating zero.
  // The method returns void because the ASSERT macros need that; a failure leaves this method
  // only, not the calling test.
  void Write(const std::string& key, const std::string& name, uint32_t type, const std::string& bytes) {
    Platform::HRegKey handle = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, key, Platform::kKeyAllAccess, handle), 0u);
    ASSERT_EQ(Platform::RegistrySetValue(handle, name, type, bytes.data(), bytes.size()), 0u);
    Platform::RegistryCloseKey(handle);
  }

 private:
  Platform::CTestTempFolder folder_;
};

// The bytes are in the machine's own order, which is how ReadRegistryValue copies them back.
std::string Dword(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

TEST(LabelTable, RegistryValuesReadByTheirType) {
  RegistryScope registry;
  const std::string key = "SOFTWARE\\Test\\Values";
  // The explicit length of 4 keeps the terminating zero in the stored value; the next value is
  // stored without one, and both must read the same.
  registry.Write(key, "first", Platform::kRegSz, std::string("one\0", 4));
  registry.Write(key, "second", Platform::kRegSz, std::string("two", 3));
  registry.Write(key, "big", Platform::kRegDword, Dword(70000));
  // The low 16 bits are 0xFFFE, which is -2 as a signed value.
  registry.Write(key, "negative", Platform::kRegDword, Dword(0xFFFFFFFE));
  registry.Write(key, "binary", Platform::kRegBinary, "\x01\x02");
  CLabelTable table(kRows);
  struct SRead {
    const char* key;
    const char* name;
    int result;
    int32_t number;
    const char* text;
  };
  const SRead reads[] = {
      {"SOFTWARE\\Test\\Values", "first", 0, 0, "one"},
      {"SOFTWARE\\Test\\Values", "second", 0, 0, "two"},  // the second text alone
      {"SOFTWARE\\Test\\Values", "big", 1, 4464, ""},      // 70000's low 16 bits
      {"SOFTWARE\\Test\\Values", "negative", 1, -2, ""},
      {"SOFTWARE\\Test\\Values", "binary", 2, -1, ""},
      {"SOFTWARE\\Test\\Values", "missing", 2, -1, ""},
      {"SOFTWARE\\Test\\Nothing", "first", 2, -1, ""},
  };
  // One table serves all the reads, so text or a number left over from the read before would show:
  // "big" follows "second" and must leave the text empty.
  for (const SRead& read : reads) {
    EXPECT_EQ(table.ReadRegistryValue(Platform::kRegCurrentUser, read.key, read.name), read.result) << read.name;
    EXPECT_EQ(table.ScratchNumber(), read.number) << read.name;
    EXPECT_EQ(table.ScratchText(), read.text) << read.name;
  }
  EXPECT_EQ(CRegistryStringReader::GetInstance().ReadString(Platform::kRegCurrentUser, key, "second"), "two");
  EXPECT_EQ(CRegistryStringReader::GetInstance().ReadString(Platform::kRegCurrentUser, key, "missing"), "");
  EXPECT_EQ(CRegistryStringReader::GetInstance().ReadString(Platform::kRegCurrentUser, "SOFTWARE\\None", "x"), "");
}

TEST(LabelTable, TheSiblingProductsLabel) {
  RegistryScope registry;
  CLabelTable table(kRows);
  // Nothing is written yet, so the key itself is missing.
  EXPECT_EQ(table.GetSiblingLabelNumber(), -1);
  EXPECT_EQ(table.GetSiblingLabelText(), "");
  // Repeats the path held in LabelTable.cpp, where it is local to that file; the two must change
  // together.
  const std::string key = "SOFTWARE\\Halvenor\\Halvenor\\Settings\\";
  registry.Write(key, "Label", Platform::kRegSz, std::string("17\0", 3));
  EXPECT_EQ(table.GetSiblingLabelNumber(), 17);
  EXPECT_EQ(table.GetSiblingLabelText(), "17");
  // Replaces the text under the same name with a number, so both getters now take their other
  // branch, and the text is made from the number.
  registry.Write(key, "Label", Platform::kRegDword, Dword(5));
  EXPECT_EQ(table.GetSiblingLabelNumber(), 5);
  EXPECT_EQ(table.GetSiblingLabelText(), "5");
}

}  // namespace
}  // namespace Zorv::Engine
