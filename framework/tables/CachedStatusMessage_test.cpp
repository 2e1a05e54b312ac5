/*
 * Tests that the cache table keeps status messages as independent deep copies. Records go in under
 * a key of process words, host and key text, and come out either as a copy or as a pointer to the
 * stored record. Changing one side and then looking at the other shows whether the two share
 * anything.
 */
#include "framework/tables/CachedStatusMessage.h"

#include <gtest/gtest.h>

#include "framework/tables/MemDbs.h"

namespace Zorv::Ng::Fcr {
namespace {

using CCache = CMemDbs<CCachedStatusMessageKey, TCachedStatusMessage>;

CCachedStatusMessageKeyData Key(uint32_t process, const std::string& keyText) {
  CMemDbsMWData<6> words{{process, 1, 0, 0, 0, 0}};
  return {words, {"host", keyText}};
}

TCachedStatusMessage Entry(uint32_t number, std::initializer_list<std::pair<int32_t, uint32_t>> fields) {
  TCachedStatusMessage entry;
  entry.process = 174;
  entry.hostName.Set(std::string(40, 'h'));  // fills the fixed text
  entry.headerText.Set("header");
  entry.time = 1'700'000'000;
  entry.message.SetNumber(number);
  entry.message.SetType(CStatusMessage::kError);
  for (const auto& [id, value] : fields) entry.message.AddUIntField(id, value);
  return entry;
}

TEST(CachedStatusMessage, TheCacheTableCopiesMessagesDeep) {
  CCache cache(kMemDbsUniqueReplace, "CStatusMessageCache/CacheDbs");
  ASSERT_TRUE(cache.InsertAtTail(Key(174, "A-"), Entry(1285, {{1035, 1}, {1353, 2}})));
  // A replacing insertion leaves exactly the new message's fields.
  ASSERT_TRUE(cache.InsertAtTail(Key(174, "a-"), Entry(1285, {{1256, 3}})));
  // The second insertion used "a-" where the first used "A-", so it replaced the record instead of
  // adding one.
  EXPECT_EQ(cache.GetCount(), 1) << "key texts compare without regard to case";

  TCachedStatusMessage copy;
  ASSERT_TRUE(cache.Find(Key(174, "A-"), copy));
  ASSERT_EQ(copy.message.Fields().size(), 1u);
  EXPECT_EQ(copy.message.Fields()[0].id, 1256);
  EXPECT_EQ(copy.message.GetNumber(), 1285u);
  EXPECT_EQ(copy.hostName.Get(), std::string(40, 'h'));
  EXPECT_EQ(copy.headerText.Get(), "header");
  EXPECT_EQ(copy.time, 1'700'000'000);

  // The copy goes and takes nothing of the stored record with it.
  {
    TCachedStatusMessage scratch;
    ASSERT_TRUE(cache.Find(Key(174, "a-"), scratch));
    scratch.message.AddUIntField(1300, 9);
  }
  TCachedStatusMessage* stored = nullptr;
  ASSERT_TRUE(cache.Find(Key(174, "a-"), stored));
  // Still equal to the first copy, so field 1300, added to the scratch copy, never reached the
  // table.
  EXPECT_TRUE(stored->message.Equals(copy.message));
  stored->message.Clear();
  EXPECT_EQ(copy.message.Fields().size(), 1u);

  // Fixed texts travel whole, the bytes after their NUL included.
  TCachedStatusMessage shorter = Entry(1, {});
  shorter.concerning.Set("a long concerning text");
  shorter.concerning.Set("ab");
  TCachedStatusMessage assigned;
  assigned = shorter;
  EXPECT_EQ(assigned.concerning.Get(), "ab");
  EXPECT_EQ(assigned.concerning.bytes, shorter.concerning.bytes);
  // The second Set writes 'a', 'b' and a NUL over positions 0 to 2, so position 3 still holds the
  // 'o' of "long". The assignment must carry it along.
  EXPECT_EQ(assigned.concerning.bytes[3], 'o');
  cache.RemoveAll();
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
