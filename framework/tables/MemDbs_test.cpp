/*
 * Exercises the CMemDbs table template through GoogleTest: records that can be looked up by key,
 * walked in key order and walked in record order. The first tests fix the rules of the insert
 * modes, the insert positions, the cursor left by lookups and removals, and duplicate sequences.
 * Later ones cover long texts, assignment, the memory of the pools and the size of index nodes.
 * The last part pairs each key class with a generator of distinct keys (SKeyMaker) and a variable
 * to read keys into (SKeyVar), then runs one typed test over the whole list in three modes. Walks
 * share one pattern: the key variable is both the input of the next step and its output, so it
 * must keep its value between steps.
 */
#include "framework/tables/MemDbs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace Zorv::Ng {
namespace {

// The string member makes this a value type that cannot be copied as raw bytes, so the records
// need real construction and assignment.
struct SCall {
  int line = 0;
  std::string name;
};

// The ordinary use: fill, look up, walk in key order and in record order.
TEST(MemDbsTest, KeepsRecordsInKeyOrderAndInRecordOrder) {
  CMemDbs<CMemDbsUInt, SCall> calls(kMemDbsUniqueReplace, "Calls");
  // The keys arrive as 30, 10, 20, so arrival order and key order differ and neither walk below
  // can pass by returning the other's order.
  ASSERT_TRUE(calls.InsertAtTail(30, {3, "carol"}));
  ASSERT_TRUE(calls.InsertAtTail(10, {1, "alice"}));
  ASSERT_TRUE(calls.InsertAtTail(20, {2, "bob"}));
  EXPECT_EQ(calls.GetCount(), 3);

  SCall call;
  ASSERT_TRUE(calls.Find(20, call));
  EXPECT_EQ(call.name, "bob");
  // 25 lies between two stored keys; Find must match exactly and not settle for a neighbour.
  EXPECT_FALSE(calls.Find(25, call));

  std::vector<uint32_t> byKey;
  uint32_t key = 0;
  for (bool ok = calls.GetFirst(key, call); ok; ok = calls.FindNext(key, call)) byKey.push_back(key);
  EXPECT_EQ(byKey, (std::vector<uint32_t>{10, 20, 30}));

  std::vector<uint32_t> byArrival;
  for (bool ok = calls.GetHead(key, call); ok; ok = calls.GetNextInOrder(key, call)) byArrival.push_back(key);
  EXPECT_EQ(byArrival, (std::vector<uint32_t>{30, 10, 20}));

  // The address variant changes the value in place.
  SCall* stored = nullptr;
  // Passing a pointer variable selects the overload that hands out the address of the stored
  // value. The write through it must show up in the copying Find that follows.
  ASSERT_TRUE(calls.Find(10, stored));
  stored->line = 7;
  ASSERT_TRUE(calls.Find(10, call));
  EXPECT_EQ(call.line, 7);

  std::string why;
  // The text in why is printed only if the check fails.
  EXPECT_TRUE(calls.CheckStructure(&why)) << why;
}

// Each case starts with 5 -> 1 and 6 -> 2, then inserts 5 -> 9. The expectations are the return
// value of that insert, the record count after it and the value then found under 5.
TEST(MemDbsTest, InsertingAPresentKeyDependsOnTheMode) {
  struct SCase {
    const char* name;
    int mode;
    bool result;
    int count;
    int found;
  };
  const SCase cases[] = {
      {"unique refuses and keeps the first value", kMemDbsUnique, false, 2, 1},
      {"unique-replace replaces the value in place", kMemDbsUniqueReplace, true, 2, 9},
      {"duplicates adds a record", kMemDbsDuplicates, true, 3, 1},
      {"an unknown mode is unique-replace", 7, true, 2, 9},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMemDbs<CMemDbsUInt, int> table(c.mode, "");
    table.InsertAtTail(5, 1);
    table.InsertAtTail(6, 2);
    int value = 0;
    ASSERT_TRUE(table.Find(6, value));  // cursor on 6
    // The node count is taken just before the repeated insert, so any index node built for a key
    // that is already present shows as a difference. Duplicates mode is left out of the comparison
    // because there a third record really is added.
    const uint64_t nodes = table.GetIndexPool().GetInUseCount();
    EXPECT_EQ(table.Insert(5, 9, kMemDbsAtTail), c.result);
    EXPECT_EQ(table.GetCount(), c.count);
    if (c.mode != kMemDbsDuplicates) {
      EXPECT_EQ(table.GetIndexPool().GetInUseCount(), nodes);  // found, nothing built
    }
    ASSERT_TRUE(table.Find(5, value));
    EXPECT_EQ(value, c.found);
    uint32_t key = 0;
    ASSERT_TRUE(table.GetHead(key, value));
    EXPECT_EQ(key, 5u);  // a replacing insert keeps the record's place
  }
}

// Keys match without regard to case: "bob" finds "Bob", and "ALICE" replaces the value of "Alice".
// Neither the requested head position nor the replaced record may move the cursor.
TEST(MemDbsTest, AReplacingInsertLeavesTheCursorAndTheStoredKey) {
  CMemDbs<CMemDbsString<40>, int> names(kMemDbsUniqueReplace, "");
  names.InsertAtTail("Alice", 1);
  names.InsertAtTail("Bob", 2);
  names.InsertAtTail("Carol", 3);
  int value = 0;
  ASSERT_TRUE(names.Find("bob", value));
  ASSERT_TRUE(names.Insert("ALICE", 4, kMemDbsAtHead));
  std::string key;
  // The cursor was set on Bob before the insert. Had the insert moved it to Alice, the next record
  // would be Bob instead of Carol.
  ASSERT_TRUE(names.GetNextInOrder(key, value));  // still after Bob
  EXPECT_EQ(key, "Carol");
  ASSERT_TRUE(names.GetFirst(key, value));
  // The key keeps the spelling of its first insert, while the value is the new one.
  EXPECT_EQ(key, "Alice");
  EXPECT_EQ(value, 4);
}

// Positions 2 and 3 insert beside the record of the last lookup, or into the
// gap of the last removal, and fall back to the ends.
TEST(MemDbsTest, InsertPositionsFollowTheCursor) {
  struct SCase {
    const char* name;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    void (*prepare)(CMemDbs<CMemDbsUInt, int>&);
    int position;
    std::vector<uint32_t> order;
  };
  const auto lookup20 = [](CMemDbs<CMemDbsUInt, int>& t) {
    int v;
    t.Find(20, v);
  };
  // Removing 30 leaves the gap between 20 and the end of the list, so an insert at position 2 goes
  // after 20. Removing 10 leaves the gap in front of 20, where position 3 makes the new head.
  const auto removeLast = [](CMemDbs<CMemDbsUInt, int>& t) { t.Remove(30); };
  const auto removeFirst = [](CMemDbs<CMemDbsUInt, int>& t) { t.Remove(10); };
  const auto lookupFirst = [](CMemDbs<CMemDbsUInt, int>& t) {
    int v;
    t.Find(10, v);
  };
  const auto lookupLast = [](CMemDbs<CMemDbsUInt, int>& t) {
    int v;
    t.Find(30, v);
  };
  const SCase cases[] = {
      {"head", lookup20, kMemDbsAtHead, {99, 10, 20, 30}},
      {"tail", lookup20, kMemDbsAtTail, {10, 20, 30, 99}},
      {"2 after a lookup: right before the record", lookup20, 2, {10, 99, 20, 30}},
      {"3 after a lookup: right after the record", lookup20, 3, {10, 20, 99, 30}},
      {"2 after removing the last: the new tail", removeLast, 2, {10, 20, 99}},
      {"3 after removing the first: the new head", removeFirst, 3, {99, 20, 30}},
      {"2 with no previous record: the head", lookupFirst, 2, {99, 10, 20, 30}},
      {"3 with no next record: the tail", lookupLast, 3, {10, 20, 30, 99}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMemDbs<CMemDbsUInt, int> table(kMemDbsUniqueReplace, "");
    // The starting order is 10, 20, 30 in each case. 99 is larger than all of them, so its place
    // in the result comes from the position argument and not from its key.
    for (uint32_t key : {10u, 20u, 30u}) table.InsertAtTail(key, 0);
    c.prepare(table);
    // This must directly follow prepare: positions 2 and 3 depend on the last lookup or removal,
    // and another one in between would change the place.
    ASSERT_TRUE(table.Insert(99, 0, c.position));
    std::vector<uint32_t> order;
    uint32_t key = 0;
    int value = 0;
    for (bool ok = table.GetHead(key, value); ok; ok = table.GetNextInOrder(key, value)) order.push_back(key);
    EXPECT_EQ(order, c.order);
  }
  CMemDbs<CMemDbsUInt, int> table(kMemDbsUniqueReplace, "");
  // Positions outside the known range are refused, and the refused insert leaves no record behind.
  EXPECT_FALSE(table.Insert(1, 0, 4));
  EXPECT_FALSE(table.Insert(1, 0, -1));
  EXPECT_EQ(table.GetCount(), 0);
}

TEST(MemDbsTest, EmptyTablesAndTheEndsOfWalks) {
  // This constructor takes only a name and leaves the mode to its default.
  CMemDbs<CMemDbsUInt, int> table("");
  uint32_t key = 0;
  int value = 0;
  EXPECT_FALSE(table.GetFirst(key, value));
  EXPECT_FALSE(table.GetHead(key, value));
  EXPECT_FALSE(table.FindGreaterOrEqual(key, value));
  EXPECT_FALSE(table.Remove(0));
  // The largest and the smallest unsigned key, inserted in reverse key order. Stepping up from
  // 0xFFFFFFFF must fail and not wrap round to 0.
  table.InsertAtTail(0xFFFFFFFFu, 1);
  table.InsertAtTail(0, 2);
  key = 0xFFFFFFFFu;
  EXPECT_FALSE(table.FindNext(key, value));
  EXPECT_EQ(key, 0xFFFFFFFFu);  // outputs untouched on failure
  ASSERT_TRUE(table.GetHead(key, value));
  ASSERT_TRUE(table.GetNextInOrder(key, value));
  EXPECT_FALSE(table.GetNextInOrder(key, value));
  // 5 is not stored, so the two searches must land on its neighbours: 0 below and 0xFFFFFFFF
  // above. A successful search overwrites key, which is why it is set to 5 again before the second
  // one.
  key = 5;
  ASSERT_TRUE(table.FindLessOrEqual(key, value));
  EXPECT_EQ(key, 0u);
  key = 5;
  ASSERT_TRUE(table.FindGreaterOrEqual(key, value));
  EXPECT_EQ(key, 0xFFFFFFFFu);
}

// In modes 0 and 1 removing the record just visited keeps the walk going.
TEST(MemDbsTest, RemovingDuringARecordOrderWalk) {
  CMemDbs<CMemDbsInt, int> table("");
  // The keys run from -10 to 17 in steps of 3, with the values 0 to 9, so the later key-order walk
  // also crosses from negative to positive keys.
  for (int i = 0; i < 10; ++i) table.InsertAtTail(i * 3 - 10, i);
  std::vector<int> kept;
  int key = 0;
  int value = 0;
  for (bool ok = table.GetHead(key, value); ok; ok = table.GetNextInOrder(key, value)) {
    if (value % 2) {
      // The record under the cursor goes away here, and the GetNextInOrder in the loop header has
      // to carry on from the gap. Values 1, 3, 5, 7 and 9 are removed without skipping the even
      // value after each.
      ASSERT_TRUE(table.Remove(key));
    } else {
      kept.push_back(value);
    }
  }
  EXPECT_EQ(kept, (std::vector<int>{0, 2, 4, 6, 8}));
  EXPECT_EQ(table.GetCount(), 5);
  // Key-order walks may insert and remove between steps.
  std::vector<int> seen;
  // FindNext continues from the key it is given, which no longer has to be in the table. After the
  // first loop the keys -10, -4, 2, 8 and 14 are left. 100 is added when -4 has been visited and
  // lies above the others, so the walk meets it last, removes it too and ends with an empty table.
  for (bool ok = table.GetFirst(key, value); ok; ok = table.FindNext(key, value)) {
    seen.push_back(key);
    table.Remove(key);
    if (key == -4) table.InsertAtTail(100, 0);
  }
  EXPECT_EQ(seen, (std::vector<int>{-10, -4, 2, 8, 14, 100}));
  EXPECT_EQ(table.GetCount(), 0);
}

// Duplicates: sequences 0, 1, 2 in arrival order; removing sequence 0 hands
// it to the highest; the record order never changes.
TEST(MemDbsTest, DuplicatesKeepSequencesWithoutGaps) {
  CMemDbs<CMemDbsUInt, std::string> table(kMemDbsDuplicates, "");
  table.InsertAtTail(7, "first");
  table.InsertAtTail(7, "second");
  table.InsertAtTail(7, "third");
  std::string value;
  ASSERT_TRUE(table.Find(7, value));
  EXPECT_EQ(value, "first");
  std::string* third = nullptr;
  uint32_t thirdKey = 0;
  // Walks to the third record to keep the address of its value; it is compared again after the
  // removal has given that record a new sequence.
  ASSERT_TRUE(table.GetHead(thirdKey, third));
  ASSERT_TRUE(table.GetNextInOrder(thirdKey, third));
  ASSERT_TRUE(table.GetNextInOrder(thirdKey, third));
  ASSERT_EQ(*third, "third");

  // The search lands on the record with sequence 0, which matches the starting value of sequence.
  // From there key and sequence together name the current record, so both must go unchanged into
  // each next step.
  uint32_t key = 7;
  uint32_t sequence = 0;
  std::vector<std::string> bySequence;
  ASSERT_TRUE(table.FindGreaterOrEqual(key, value));
  bySequence.push_back(value);
  while (table.FindNextWithSequence(key, value, sequence)) bySequence.push_back(value);
  EXPECT_EQ(bySequence, (std::vector<std::string>{"first", "second", "third"}));

  // Remove without a sequence takes sequence 0, here "first". "third" had the highest sequence, 2,
  // and moves to 0, while "second" stays at 1, so the numbers remain 0 and 1 and Find now returns
  // "third".
  ASSERT_TRUE(table.Remove(7));
  ASSERT_TRUE(table.Find(7, value));
  EXPECT_EQ(value, "third");
  // Taking over sequence 0 moved it in the index only: its address holds.
  std::string* moved = nullptr;
  ASSERT_TRUE(table.Find(7, moved));
  EXPECT_EQ(moved, third);
  std::vector<std::string> order;
  for (bool ok = table.GetHead(key, value); ok; ok = table.GetNextInOrder(key, value)) order.push_back(value);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "third"}));
  // Now "third" holds sequence 0 and goes, and "second" drops from 1 to 0 as the only one left.
  ASSERT_TRUE(table.Remove(7));
  ASSERT_TRUE(table.Find(7, value));
  EXPECT_EQ(value, "second");
  // Alone again: it holds sequence 0, the next record of 7 gets 1.
  table.InsertAtTail(7, "fourth");
  ASSERT_TRUE(table.GetLast(key, value, sequence));
  EXPECT_EQ(value, "fourth");
  EXPECT_EQ(sequence, 1u);
  // The sequences of 7 are only 0 and 1 at this point, and 8 was never inserted, so both removals
  // must report failure.
  EXPECT_FALSE(table.RemoveDuplicate(7, 2));
  EXPECT_FALSE(table.Remove(8));
  ASSERT_TRUE(table.Remove(7));
  ASSERT_TRUE(table.Remove(7));
  EXPECT_FALSE(table.Find(7, value));
  // With its last record gone the key starts numbering afresh, so "fifth" gets sequence 0.
  table.InsertAtTail(7, "fifth");
  ASSERT_TRUE(table.GetLast(key, value, sequence));
  EXPECT_EQ(sequence, 0u);
  std::string why;
  EXPECT_TRUE(table.CheckStructure(&why)) << why;
}

TEST(MemDbsTest, DuplicatesInKeyOrder) {
  CMemDbs<CMemDbsUInt, char> table(kMemDbsDuplicates, "");
  table.InsertAtTail(1, 'a');
  table.InsertAtTail(1, 'b');
  table.InsertAtTail(2, 'c');
  uint32_t key = 0;
  char value = 0;
  uint32_t sequence = 0;
  // FindNext passes every record of the key.
  key = 1;
  // From key 1 the next key is 2, so 'b', the second record of 1, is passed over.
  // FindNextWithSequence is the call that would stop at it.
  ASSERT_TRUE(table.FindNext(key, value));
  EXPECT_EQ(value, 'c');
  key = 2;
  EXPECT_FALSE(table.FindNext(key, value));
  // Backwards from the last record.
  std::string backwards;
  // Within a key the sequences run downwards too: c with 0, then b with 1, then a with 0. The
  // digit arithmetic below works because no sequence here exceeds 9.
  for (bool ok = table.GetLast(key, value, sequence); ok; ok = table.FindPrevWithSequence(key, value, sequence)) {
    backwards += value;
    backwards += static_cast<char>('0' + sequence);
  }
  EXPECT_EQ(backwards, "c0b1a0");

  // Only three records of 16: the searches for 15 and 17 meet them.
  CMemDbs<CMemDbsUInt, int> sixteen(kMemDbsDuplicates, "");
  for (int i = 0; i < 3; ++i) sixteen.InsertAtTail(16, i);
  int found = -1;
  key = 17;
  EXPECT_FALSE(sixteen.FindGreaterOrEqual(key, found));
  key = 17;
  ASSERT_TRUE(sixteen.FindLessOrEqual(key, found));
  EXPECT_EQ(found, 2);  // the highest sequence of the next smaller key
  // Coming from below, the search enters key 16 at sequence 0, whereas the search from 17 entered
  // it at sequence 2.
  key = 15;
  ASSERT_TRUE(sixteen.FindNext(key, found));
  EXPECT_EQ(found, 0);
  EXPECT_EQ(key, 16u);
}

// The second part is signed, so (5, -1) must come before (5, 0); ordering its raw bits as unsigned
// would turn them round. The two records of (5, -1) then follow their sequences.
TEST(MemDbsTest, CompositeDuplicatesOrderByBothPartsThenSequence) {
  using Key = CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>;
  CMemDbs<Key, int> table(kMemDbsDuplicates, "");
  table.InsertAtTail(Key::Data(5, 0), 1);
  table.InsertAtTail(Key::Data(5, -1), 2);
  table.InsertAtTail(Key::Data(4, 100), 3);
  table.InsertAtTail(Key::Data(5, -1), 4);
  std::vector<int> order;
  Key::Data key;
  int value = 0;
  uint32_t sequence = 0;
  ASSERT_TRUE(table.GetFirst(key, value));
  order.push_back(value);
  while (table.FindNextWithSequence(key, value, sequence)) order.push_back(value);
  // In key order: (4, 100) holds 3, (5, -1) holds 2 and then 4, and (5, 0) holds 1.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
}

// Texts that agree in their first N characters are two records (the index
// would otherwise have the second overwrite the first).
TEST(MemDbsTest, LongTextsThatShareTheIndexedWidthAreTwoRecords) {
  CMemDbs<CMemDbsString<40>, int> translations(kMemDbsUniqueReplace, "translations");
  // 40 characters fill the indexed width of CMemDbsString<40> exactly, so all three keys below
  // look alike within it and can differ only in what follows, or in having nothing after it.
  const std::string common(40, 'T');
  const std::string first = common + " first";
  const std::string second = common + " second";
  ASSERT_TRUE(translations.InsertAtTail(first, 1));
  ASSERT_TRUE(translations.InsertAtTail(second, 2));
  ASSERT_TRUE(translations.InsertAtTail(common, 3));
  EXPECT_EQ(translations.GetCount(), 3);
  int value = 0;
  ASSERT_TRUE(translations.Find(first, value));
  EXPECT_EQ(value, 1);
  ASSERT_TRUE(translations.Find(second, value));
  EXPECT_EQ(value, 2);
  // A text with the same first 40 characters but another ending must not be taken for a stored
  // one; the match has to cover the whole text.
  EXPECT_FALSE(translations.Find(common + " third", value));
  std::string key;
  std::vector<int> order;
  for (bool ok = translations.GetFirst(key, value); ok; ok = translations.FindNext(key, value)) order.push_back(value);
  // The bare common part is a prefix of the other two and sorts first; " first" then sorts before
  // " second".
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  // Removing one of the texts that share the indexed width must leave the others reachable.
  ASSERT_TRUE(translations.Remove(first));
  ASSERT_TRUE(translations.Find(second, value));
  std::string why;
  EXPECT_TRUE(translations.CheckStructure(&why)) << why;
}

TEST(MemDbsTest, TextsInTheRecordAreCutAndCopiedOut) {
  // A CMemDbsSZ<255> record holds 254 characters and the terminator. Inserting cuts a longer text
  // to that length, while Find compares the argument in full, so the 300-character name is not
  // found but its first 254 characters are.
  CMemDbs<CMemDbsSZ<255>, int> devices(kMemDbsUniqueReplace, "");
  const std::string longName(300, 'd');
  ASSERT_TRUE(devices.InsertAtTail(longName.c_str(), 1));
  int value = 0;
  EXPECT_FALSE(devices.Find(longName.c_str(), value));
  EXPECT_TRUE(devices.Find(longName.substr(0, 254).c_str(), value));
  ASSERT_TRUE(devices.InsertAtTail(longName.c_str(), 2));  // meets its cut form
  EXPECT_EQ(devices.GetCount(), 1);
  // Just large enough for the longest stored key with its terminator; the lookup copies the text
  // into this buffer.
  char name[255];
  ASSERT_TRUE(devices.GetFirst(name, value));
  EXPECT_EQ(std::string(name), longName.substr(0, 254));
  EXPECT_EQ(value, 2);
  // A search key longer than the record holds still falls in its place.
  ASSERT_TRUE(devices.InsertAtTail("e", 3));
  // 254 characters and the terminator fill the buffer exactly. The next key up is "e", with the
  // value 3.
  std::strcpy(name, std::string(254, 'd').c_str());
  ASSERT_TRUE(devices.FindNext(name, value));
  EXPECT_EQ(value, 3);

  // Long names in a single-byte code page, whose bytes from 0x80 to 0xBF
  // look like UTF-8 continuation bytes, stay apart.
  std::string other(300, '\xA9');
  // The difference at index 200 lies within the 254 characters that are kept. A cut that backed up
  // over continuation bytes would strip both texts completely and turn them into the same key.
  other[200] = '\xAA';
  ASSERT_TRUE(devices.InsertAtTail(std::string(300, '\xA9').c_str(), 4));
  ASSERT_TRUE(devices.InsertAtTail(other.c_str(), 5));
  EXPECT_EQ(devices.GetCount(), 4);
  EXPECT_TRUE(devices.Find(std::string(254, '\xA9').c_str(), value));
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(devices.Find(other.substr(0, 254).c_str(), value));
  EXPECT_EQ(value, 5);
}

// A search key longer than a record can hold sorts after its cut form and
// before the next key, in every mode: in duplicates mode after every record
// of the cut form, however many there are.
TEST(MemDbsTest, SearchKeysLongerThanARecordHoldsFallAfterTheirCutForm) {
  // The cut form is as long as a record allows, and longKey continues it by four characters. Since
  // longKey can never be stored, each ordered search has to place it between "mmm..." and "z".
  const std::string cut(254, 'm');
  const std::string longKey = cut + "mmmm";
  for (const int mode : {kMemDbsUnique, kMemDbsUniqueReplace, kMemDbsDuplicates}) {
    SCOPED_TRACE(mode);
    CMemDbs<CMemDbsSZ<255>, int> devices(mode, "");
    devices.InsertAtTail("a", 0);
    devices.InsertAtTail(cut.c_str(), 1);
    // Refused in unique mode, so the value stays 1; replaces it with 2 in unique-replace mode;
    // adds a second record in duplicates mode.
    devices.InsertAtTail(cut.c_str(), 2);  // mode 2: sequence 1
    devices.InsertAtTail("z", 3);
    const int last = mode == kMemDbsDuplicates ? 2 : 1;
    // Larger than a stored key needs, because it also has to take the 258 characters of longKey.
    char key[300];
    int value = -1;
    uint32_t sequence = 0;

    // Each successful lookup writes the key it found into this buffer, so the long key is copied
    // in again before each search.
    std::strcpy(key, longKey.c_str());
    ASSERT_TRUE(devices.FindGreaterOrEqual(key, value));
    EXPECT_EQ(value, 3);
    std::strcpy(key, longKey.c_str());
    ASSERT_TRUE(devices.FindNext(key, value));
    EXPECT_EQ(value, 3);
    std::strcpy(key, longKey.c_str());
    ASSERT_TRUE(devices.FindLessOrEqual(key, value));
    EXPECT_EQ(value, mode == kMemDbsUniqueReplace ? 2 : last);
    EXPECT_EQ(std::string(key), cut);
    std::strcpy(key, longKey.c_str());
    // Sequence 0 of the long key must not be read as sequence 0 of the cut form. If it were, the
    // forward step would stop at the second record of the cut form in duplicates mode, and the
    // backward step below would skip to "a".
    sequence = 0;
    ASSERT_TRUE(devices.FindNextWithSequence(key, value, sequence));
    EXPECT_EQ(value, 3);
    std::strcpy(key, longKey.c_str());
    sequence = 0;
    ASSERT_TRUE(devices.FindPrevWithSequence(key, value, sequence));
    EXPECT_EQ(value, mode == kMemDbsUniqueReplace ? 2 : last);
    // Exact calls do not shorten their argument: the long key is neither found nor allowed to
    // remove the record of its cut form.
    EXPECT_FALSE(devices.Find(longKey.c_str(), value));
    EXPECT_FALSE(devices.Remove(longKey.c_str()));
    std::string why;
    EXPECT_TRUE(devices.CheckStructure(&why)) << why;
  }
}

TEST(MemDbsTest, AssignmentCopiesTheRecordOrder) {
  CMemDbs<CMemDbsString<40>, std::string> source(kMemDbsUniqueReplace, "");
  source.InsertAtTail("zeta", "z");
  source.InsertAtTail("alpha", "a");
  source.InsertAtTail("mu", "m");
  CMemDbs<CMemDbsString<40>, std::string> copy(kMemDbsUnique, "copy");
  copy.InsertAtTail("old", "o");
  // The old content is dropped and the three records arrive in their record order, but the target
  // keeps its own mode. The self-assignment after it must not empty the table before copying from
  // it.
  copy = source;
  copy = copy;
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.GetMode(), kMemDbsUnique);
  std::vector<std::string> order;
  std::string key;
  std::string value;
  for (bool ok = copy.GetHead(key, value); ok; ok = copy.GetNextInOrder(key, value)) order.push_back(key);
  // Key order would be alpha, mu, zeta, so this result shows that the record order itself was
  // copied.
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "mu"}));

  CMemDbs<CMemDbsSZ<255>, int> devices(kMemDbsUniqueReplace, "");
  devices.InsertAtTail("Mic", 1);
  CMemDbs<CMemDbsSZ<255>, int> devicesCopy(kMemDbsUniqueReplace, "");
  devicesCopy = devices;
  int number = 0;
  // The copy finds "Mic" under another spelling, so its index is as indifferent to case as that of
  // the source.
  EXPECT_TRUE(devicesCopy.Find("MIC", number));
}

TEST(MemDbsTest, RemoveAllEmptiesThePoolsAndTheTableServesAgain) {
  CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>, std::string> timers(kMemDbsUniqueReplace, "");
  // Only the addresses of the elements serve as key parts. The vector is never resized, so they
  // stay valid and distinct, and 5000 records share just seven different first parts, 1000 to
  // 1006.
  std::vector<int> objects(5000);
  for (size_t i = 0; i < objects.size(); ++i) {
    timers.InsertAtTail({1000 + i % 7, &objects[i]}, std::string(40, 'v'));
  }
  EXPECT_GT(timers.GetIndexPool().GetInUseCount(), 0u);
  timers.RemoveAll();
  EXPECT_EQ(timers.GetCount(), 0);
  EXPECT_EQ(timers.GetRecordPool().GetInUseCount(), 0u);
  EXPECT_EQ(timers.GetIndexPool().GetInUseCount(), 0u);
  // A count of 0 in use would still allow memory to be kept for later; the reserved bytes show
  // that RemoveAll gives it back as well.
  EXPECT_EQ(timers.GetRecordPool().GetReservedBytes(), 0u);
  EXPECT_EQ(timers.GetIndexPool().GetReservedBytes(), 0u);
  EXPECT_EQ(timers.GetWideIndexPool().GetReservedBytes(), 0u);
  CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr> key;
  std::string value;
  EXPECT_FALSE(timers.GetHead(key, value));
  // Records can be added again after RemoveAll without setting up the table anew.
  ASSERT_TRUE(timers.InsertAtTail({5, &objects[0]}, "again"));
  ASSERT_TRUE(timers.GetFirst(key, value));
  EXPECT_EQ(key.m_Key1, 5u);
  EXPECT_EQ(key.m_Key2, &objects[0]);
}

// The timers' pattern: take the earliest, re-arm it later.
TEST(MemDbsTest, EarliestFirstWithEqualExpiriesOrderedByAddress) {
  CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>, int> expiries(kMemDbsUniqueReplace, "");
  int timers[3];
  // Two timers expire at 500, so the address in the second key part decides between them:
  // timers[0] comes before timers[2] although it was inserted later. It also keeps the two as
  // separate records.
  expiries.InsertAtTail({500, &timers[2]}, 2);
  expiries.InsertAtTail({500, &timers[0]}, 0);
  expiries.InsertAtTail({400, &timers[1]}, 1);
  std::vector<int> fired;
  CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr> key;
  int timer = 0;
  // The first to fire is 400, which is armed again at 1400. Both timers at 500 follow, since the
  // limit is inclusive, and then 1400 ends the loop with one record left.
  while (expiries.GetFirst(key, timer) && key.m_Key1 <= 500) {
    fired.push_back(timer);
    // key is a local copy, so it can still be used for re-arming after its record is gone.
    ASSERT_TRUE(expiries.Remove(key));
    if (timer == 1) expiries.InsertAtTail({key.m_Key1 + 1000, key.m_Key2}, timer);
  }
  EXPECT_EQ(fired, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(expiries.GetCount(), 1);
}

// A node's size follows its occupants: keys that part at one digit share a
// small node up to four, a wide one from the fifth, and as they go a wide
// node with three left turns small again (the gap keeps a table that gains
// and loses one key from rebuilding the node each time).
TEST(MemDbsTest, NodesGrowAndShrinkWithTheirOccupants) {
  CMemDbs<CMemDbsUInt, uint32_t> table(kMemDbsUniqueReplace, "");
  std::set<uint32_t> present;
  // present mirrors the keys of the table. All keys differ in one digit only, so the index needs
  // no node for up to one key and exactly one node, small or wide, from two keys on. A failing
  // ASSERT leaves only this lambda, not the whole test.
  auto check = [&](bool wide) {
    std::string why;
    ASSERT_TRUE(table.CheckStructure(&why)) << why;
    const size_t n = present.size();
    EXPECT_EQ(table.GetWideIndexPool().GetInUseCount(), wide ? 1u : 0u) << n;
    EXPECT_EQ(table.GetIndexPool().GetInUseCount(), !wide && n >= 2 ? 1u : 0u) << n;
    std::vector<uint32_t> walked;
    uint32_t key = 0;
    uint32_t value = 0;
    for (bool ok = table.GetFirst(key, value); ok; ok = table.FindNext(key, value)) walked.push_back(key);
    EXPECT_EQ(walked, std::vector<uint32_t>(present.begin(), present.end()));
    for (uint32_t digit = 0; digit < 16; ++digit) {  // between the keys: the next one up
      // Lies just above the possible key digit << 24. With 3 << 24 stored, for example, 0x03000005
      // shares its upper digits yet must move on to the next present key; for digit 15 there is
      // none.
      const uint32_t between = (digit << 24) | 0x5;
      const auto next = present.lower_bound(between);
      key = between;
      EXPECT_EQ(table.FindGreaterOrEqual(key, value), next != present.end());
      if (next != present.end()) {
        EXPECT_EQ(key, *next);
      }
    }
  };
  for (uint32_t i = 0; i < 16; ++i) {  // the second digit from the top, scattered
    // 7 has no common factor with 16, so the 16 steps give each digit once, in the order 0, 7, 14,
    // 5 and so on. The 5 in the removal loop works the same way.
    const uint32_t key = ((i * 7) % 16) << 24;
    ASSERT_TRUE(table.InsertAtTail(key, i));
    present.insert(key);
    check(present.size() >= 5);
  }
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t key = ((i * 5) % 16) << 24;
    ASSERT_TRUE(table.Remove(key));
    present.erase(key);
    // With exactly four keys the node is small while the table grows but still wide while it
    // shrinks, hence 5 in the loop above and 4 here.
    check(present.size() >= 4);
  }
}

// An empty name is reported as "unknown" by the table itself, while its pools show empty
// parentheses.
TEST(MemDbsTest, NamesOfTheTableAndItsPools) {
  CMemDbs<CMemDbsUInt, int> anonymous(kMemDbsUniqueReplace, "");
  EXPECT_EQ(anonymous.GetName(), "unknown");
  EXPECT_EQ(anonymous.GetRecordPool().GetName(), "CMemDbs() values");
  EXPECT_EQ(anonymous.GetIndexPool().GetName(), "CMemDbs() index");
  CMemDbs<CMemDbsUInt, int> named(kMemDbsUniqueReplace, "TimersImplementation/ExpirationTable");
  EXPECT_EQ(named.GetRecordPool().GetName(), "CMemDbs(TimersImplementation/ExpirationTable) values");
}

// --- Every key class that tables of the system use, in every mode.

uint32_t Scatter32(uint32_t i) { return i * 2654435761u; }
// Multiplying by an odd constant modulo a power of two maps different inputs to different results,
// so distinct indexes give distinct keys. The same holds for the 32-bit version above.
uint64_t Scatter64(uint64_t i) { return i * 0x9E3779B97F4A7C15ull; }

// The i-th of many distinct keys of a key class, in no particular key order.
template <class K>
struct SKeyMaker;
template <>
struct SKeyMaker<CMemDbsUInt> {
  static uint32_t Make(uint32_t i) { return Scatter32(i); }
};
template <>
struct SKeyMaker<CMemDbsDWORD> : SKeyMaker<CMemDbsUInt> {};
template <>
struct SKeyMaker<CMemDbsInt> {
  // Some keys turn out negative, which puts the signed order to the test: index 1 gives
  // 2654435761, which becomes -1640531535.
  static int32_t Make(uint32_t i) { return static_cast<int32_t>(Scatter32(i)); }
};
template <>
struct SKeyMaker<CMemDbsPtr> {
  // These addresses point at nothing and serve purely as key values; they must not be
  // dereferenced.
  static void* Make(uint32_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(Scatter64(i))); }
};
template <>
struct SKeyMaker<CMemDbsUInt64> {
  static uint64_t Make(uint32_t i) { return Scatter64(i); }
};
template <>
struct SKeyMaker<CMemDbsInt64> {
  static int64_t Make(uint32_t i) { return static_cast<int64_t>(Scatter64(i)); }
};
// Every third text runs past the indexed width, after a shared beginning.
template <int N>
struct SKeyMaker<CMemDbsString<N>> {
  static std::string Make(uint32_t i) {
    // N - 2 filler characters plus the first two of "name " fill the indexed width, so the long
    // texts agree there apart from case. The number at the end keeps them distinct.
    std::string text = i % 3 == 0 ? std::string(N - 2, 'w') : std::string();
    return text + (i % 2 ? "Name " : "name ") + std::to_string(Scatter32(i));
  }
};
template <>
struct SKeyMaker<CMemDbsSZ<255>> {
  static char* Make(uint32_t i) {
    // Built once and kept until the program ends, so the returned pointers stay valid for as long
    // as a table or a caller uses them. The longest text has at most 219 characters, which a
    // CMemDbsSZ<255> record holds uncut.
    static std::vector<std::string> texts = [] {
      std::vector<std::string> made;
      for (uint32_t j = 0; j < 256; ++j) {
        made.push_back(std::string(j % 3 ? 0 : 200, 's') + (j % 2 ? "Speakers " : "speakers ") +
                       std::to_string(Scatter32(j)));
      }
      return made;
    }();
    // Indexes from 256 on throw instead of reading past the texts; the typed test stays below 90.
    return texts.at(i).data();
  }
};
template <int N>
struct SKeyMaker<CMemDbsMW<N>> {
  static CMemDbsMWData<N> Make(uint32_t i) {
    CMemDbsMWData<N> data{};
    for (int w = 0; w < N; ++w) data.m_Words[w] = i * 7 + static_cast<uint32_t>(w);
    // Only three values occur in the first word, so many keys share it and the scattered second
    // word has to tell them apart. With N = 1 there would be just three distinct keys; the sizes
    // in the type list start at 2.
    data.m_Words[0] = i % 3;
    if (N > 1) data.m_Words[1] = Scatter32(i);
    return data;
  }
};
// Three keys share each first part.
template <class K1, class K2>
struct SKeyMaker<CMemDbsCombi<K1, K2>> {
  static CMemDbsCombiData<K1, K2> Make(uint32_t i) {
    // Keys 0, 1 and 2 get the same first part, 3, 4 and 5 the next one. The second part is made
    // from i itself and keeps the whole key distinct.
    return CMemDbsCombiData<K1, K2>(SKeyMaker<K1>::Make(i / 3), SKeyMaker<K2>::Make(i));
  }
};

// A variable that lookups write a key into.
template <class K>
struct SKeyVar {
  typename K::Type key{};
  typename K::RefType Ref() { return key; }
  typename K::ArgType Arg() const { return key; }
};
// For this key class lookups write the text into a caller's buffer, so the variable is an array.
// Copying the struct copies the characters, where a pointer would leave both copies sharing one
// text.
template <int N>
struct SKeyVar<CMemDbsSZ<N>> {
  char key[N] = {};
  char* Ref() { return key; }
  const char* Arg() const { return key; }
};

// Makes a key class usable on its own, outside a table, by setting its layout before Compare is
// called. The base depends on a template parameter, so the call needs this-> to be found.
template <class K>
struct SLaidKey : K {
  SLaidKey() { this->SetDefaultLayout(); }
};

template <class K>
class MemDbsEveryKeyClassTest : public ::testing::Test {};
using KeyClassesOfTheSystem = ::testing::Types<
    CMemDbsUInt, CMemDbsDWORD, CMemDbsInt, CMemDbsPtr, CMemDbsUInt64, CMemDbsInt64, CMemDbsString<40>,
    CMemDbsString<70>, CMemDbsString<80>, CMemDbsString<100>, CMemDbsString<110>, CMemDbsString<150>,
    CMemDbsString<260>, CMemDbsString<512>, CMemDbsSZ<255>, CMemDbsMW<2>, CMemDbsMW<3>, CMemDbsMW<4>, CMemDbsMW<6>,
    CMemDbsCombi<CMemDbsString<40>, CMemDbsUInt>, CMemDbsCombi<CMemDbsPtr, CMemDbsUInt>,
    CMemDbsCombi<CMemDbsPtr, CMemDbsPtr>, CMemDbsCombi<CMemDbsPtr, CMemDbsMW<2>>,
    CMemDbsCombi<CMemDbsString<80>, CMemDbsCombi<CMemDbsString<80>, CMemDbsInt>>,
    CMemDbsCombi<CMemDbsMW<6>, CMemDbsCombi<CMemDbsString<80>, CMemDbsString<512>>>,
    CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>, CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>,
    CMemDbsCombi<CMemDbsUInt64, CMemDbsUInt64>, CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>>;
TYPED_TEST_SUITE(MemDbsEveryKeyClassTest, KeyClassesOfTheSystem);

// Declared in each mode, filled, searched exactly and in key order, walked
// in both orders and emptied.
TYPED_TEST(MemDbsEveryKeyClassTest, FilledSearchedWalkedAndEmptiedInEveryMode) {
  using K = TypeParam;
  using Maker = SKeyMaker<K>;
  // Even and a multiple of 5: 45 keys go in at each end, and 18 of them are inserted a second
  // time.
  constexpr uint32_t kKeys = 90;
  SLaidKey<K> order;
  for (const int mode : {kMemDbsUnique, kMemDbsUniqueReplace, kMemDbsDuplicates}) {
    SCOPED_TRACE(mode);
    CMemDbs<K, uint32_t> table(mode, "every key class");
    std::vector<uint32_t> arrival;
    for (uint32_t i = 0; i < kKeys; ++i) {
      // Even indexes go to the head and odd ones to the tail, giving ..., 4, 2, 0, 1, 3, 5, ....
      // The vector arrival is built the same way as the expected record order.
      ASSERT_TRUE(table.Insert(Maker::Make(i), i, i % 2 ? kMemDbsAtTail : kMemDbsAtHead));
      if (i % 2) {
        arrival.push_back(i);
      } else {
        arrival.insert(arrival.begin(), i);
      }
    }
    // Every fifth key again: refused, replaced or a second record.
    for (uint32_t i = 0; i < kKeys; i += 5) {
      EXPECT_EQ(table.InsertAtTail(Maker::Make(i), 1000 + i), mode != kMemDbsUnique);
      if (mode == kMemDbsDuplicates) arrival.push_back(1000 + i);
    }
    // 90 + 18 = 108 records in duplicates mode, 90 otherwise.
    const uint32_t records = mode == kMemDbsDuplicates ? kKeys + kKeys / 5 : kKeys;
    ASSERT_EQ(table.GetCount(), static_cast<int>(records));

    uint32_t value = 0;
    for (uint32_t i = 0; i < kKeys; ++i) {
      ASSERT_TRUE(table.Find(Maker::Make(i), value)) << i;
      // Unique mode kept the first value, and in duplicates mode Find returns sequence 0, which is
      // also the first. Only unique-replace shows 1000 + i for the repeated keys.
      EXPECT_EQ(value, mode == kMemDbsUniqueReplace && i % 5 == 0 ? 1000 + i : i);
    }

    // Key order: every key once, each after the one before as Compare says.
    SKeyVar<K> var;
    // Holds its own copy of the last key, because the next step writes over var.
    typename K::Store previous{};
    uint32_t visited = 0;
    for (bool ok = table.GetFirst(var.Ref(), value); ok; ok = table.FindNext(var.Ref(), value)) {
      if (visited++ > 0) {
        ASSERT_LT(order.Compare(previous, var.Arg()), 0) << "step " << visited;
      }
      previous = var.Arg();
      // The search writes into its key argument, so it gets a copy and the walk's own key stays as
      // it was. Searching for a stored key must return the very record the walk stands on.
      SKeyVar<K> again = var;
      uint32_t same = 0;
      ASSERT_TRUE(table.FindGreaterOrEqual(again.Ref(), same));
      EXPECT_EQ(same, value);
    }
    // FindNext goes from key to key, so the 18 extra records of duplicates mode are not counted
    // here.
    EXPECT_EQ(visited, kKeys);

    std::vector<uint32_t> listed;
    for (bool ok = table.GetHead(var.Ref(), value); ok; ok = table.GetNextInOrder(var.Ref(), value)) {
      listed.push_back(value);
    }
    if (mode == kMemDbsUniqueReplace) {
      // A replaced record keeps its place in the list, so only the expected ids change, not their
      // order.
      for (uint32_t& id : arrival) id = id % 5 == 0 ? 1000 + id : id;
    }
    EXPECT_EQ(listed, arrival);

    if (mode == kMemDbsDuplicates) {
      uint32_t sequence = 0;
      uint32_t all = 0;
      for (bool ok = table.GetLast(var.Ref(), value, sequence); ok;
           ok = table.FindPrevWithSequence(var.Ref(), value, sequence)) {
        ++all;
      }
      // Unlike FindNext, the backward walk with sequences stops at each record, so it must count
      // all 108.
      EXPECT_EQ(all, records);
    }
    std::string why;
    EXPECT_TRUE(table.CheckStructure(&why)) << why;

    table.RemoveAll();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetRecordPool().GetInUseCount(), 0u);
    EXPECT_EQ(table.GetIndexPool().GetInUseCount(), 0u);
    EXPECT_EQ(table.GetWideIndexPool().GetInUseCount(), 0u);
    EXPECT_FALSE(table.GetFirst(var.Ref(), value));
  }
}

}  // namespace
}  // namespace Zorv::Ng
