#include "framework/tables/MemDbs.h"

#include <gtest/gtest.h>

namespace Zorv::Ng {
namespace {

TEST(MemDbsTest, Smoke) {
  CMemDbs<CMemDbsUInt, int> table(1, "smoke");
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(table.InsertAtTail(i * 7919u, static_cast<int>(i)));
  std::string why;
  ASSERT_TRUE(table.CheckStructure(&why)) << why;
  int v = 0;
  ASSERT_TRUE(table.Find(7919u * 5, v));
  EXPECT_EQ(v, 5);
  uint32_t key = 0;
  int count = 0;
  for (bool ok = table.GetFirst(key, v); ok; ok = table.FindNext(key, v)) ++count;
  EXPECT_EQ(count, 1000);
  {
    CMemDbs<CMemDbsUInt, int> t(1, "");
    t.InsertAtTail(0x10, 1);
    t.InsertAtTail(0x11, 2);
    uint32_t k = 0x20;
    EXPECT_FALSE(t.FindNext(k, v)) << k;
  }
  CMemDbs<CMemDbsString<40>, int> strings(2, "");
  CMemDbs<CMemDbsSZ<255>, int> sz(0, "");
  CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>, int> timers(1, "");
  CMemDbs<CMemDbsCombi<CMemDbsMW<6>, CMemDbsCombi<CMemDbsString<80>, CMemDbsString<512>>>, int> cache(1, "");
  CMemDbs<CMemDbsInt64, int> i64(2, "");
  strings.InsertAtTail("abc", 1);
  sz.InsertAtTail("abc", 1);
  timers.InsertAtTail({5, nullptr}, 1);
  char buffer[255];
  ASSERT_TRUE(sz.GetFirst(buffer, v));
  (void)cache;
  (void)i64;
}

}  // namespace
}  // namespace Zorv::Ng
