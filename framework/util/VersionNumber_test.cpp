/*
 * Checks reading, printing and ordering of version numbers, including what a failed read leaves
 * behind. The first test reuses one object on purpose, because parts carry over from one read to
 * the next; the failure test starts each row with a fresh one.
 */
#include "framework/util/VersionNumber.h"

#include <gtest/gtest.h>

namespace Zorv::Ng {
namespace {

TEST(VersionNumberTest, ReadsBothTextFormsAndPrintsTheRightOne) {
  CVersionNumber number;
  ASSERT_TRUE(number.FromString("3.01 Build 007"));
  EXPECT_EQ(number, CVersionNumber(3, 1, 7));
  EXPECT_EQ(number.ToString(), "3.01 build 007");

  ASSERT_TRUE(number.FromString("3.1.7.2"));
  EXPECT_EQ(number, CVersionNumber(3, 1, 7, 2));
  EXPECT_EQ(number.ToString(), "3.1.7.2");

  // The build form leaves the revision as it was.
  ASSERT_TRUE(number.FromString("4.2build9"));
  EXPECT_EQ(number, CVersionNumber(4, 2, 9, 2));
  // The zero padding counts the minus sign: -1 fills width 2 as "-1" and width 3 as "-01".
  EXPECT_EQ(CVersionNumber().ToString(), "-1.-1 build -01");
}

TEST(VersionNumberTest, FailedReadsKeepWhatTheyRead) {
  struct Case {
    const char* name;
    const char* text;
    CVersionNumber after;
  } const cases[] = {
      {"three dotted parts", "3.1.7", CVersionNumber(3, 1, 7)},
      {"build without a number", "5.6 build", CVersionNumber(5, 6, -1)},
      {"nothing numeric", "beta", CVersionNumber()},
      {"empty", "", CVersionNumber()},
      {"huge numbers clamp", "99999999999.1.2", CVersionNumber(2147483647, 1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object has -1 in every part, so parts that were not read show up. For "5.6 build"
    // both attempts store 5 and 6 and leave the build at -1.
    CVersionNumber number;
    EXPECT_FALSE(number.FromString(c.text));
    EXPECT_EQ(number, c.after);
  }
}

TEST(VersionNumberTest, OrdersPartByPartAsSignedNumbers) {
  EXPECT_LT(CVersionNumber(1, 2, 3, 4), CVersionNumber(1, 2, 4, 0));
  EXPECT_LT(CVersionNumber(1, 2, 3, -1), CVersionNumber(1, 2, 3, 0));
  EXPECT_LT(CVersionNumber(1, 9, 9, 9), CVersionNumber(2, 0, 0, 0));
  // operator> and operator>= are both built on operator<, so these lines cover the swapped and the
  // negated call.
  EXPECT_GT(CVersionNumber(2, 0, 0, 0), CVersionNumber(1, 9, 9, 9));
  EXPECT_GE(CVersionNumber(1, 2, 3), CVersionNumber(1, 2, 3));
  EXPECT_FALSE(CVersionNumber(1, 2, 3) < CVersionNumber(1, 2, 3));
  EXPECT_FALSE(CVersionNumber(1, 2, 3) == CVersionNumber(1, 2, 3, 0));
}

}  // namespace
}  // namespace Zorv::Ng
