/*
 * Drives the cache through one sequence of keeping, changing, reading and dropping keys for two
 * clients that share a key. Each read is turned into text lines, so one comparison covers order,
 * value and deleted mark.
 */
#include "framework/config/ConfigurationCache.h"

#include <gtest/gtest.h>

#include "framework/config/ConfigurationValueTestSupport.h"

namespace Zorv::Ng::Configuration {
namespace {

// The client's cached changes as "key|name=value" lines, "deleted" marked.
std::vector<std::string> Read(CConfigurationCache& cache, const std::string& client) {
  std::vector<std::string> lines;
  std::string keyPath, valueName;
  CConfigurationValue value;
  bool deleted = false;
  // The first call starts the walk and the later ones continue it; an unknown client fails the
  // first call and gives an empty list.
  for (bool ok = cache.GetFirstCachedValue(client, keyPath, valueName, value, deleted); ok;
       ok = cache.GetNextCachedValue(keyPath, valueName, value, deleted)) {
    lines.push_back(keyPath + "|" + valueName + "=" + value.MaskedText() + (deleted ? " deleted" : ""));
  }
  return lines;
}

TEST(ConfigurationCache, KeepsTheLatestChangeOfEachKeptKeyPerClient) {
  CConfigurationCache cache;
  // Client "one" keeps two keys and "two" shares the first of them, so later updates must reach
  // both clients and a removal only one.
  cache.AddCachedKey("one", "\\a", "x");
  cache.AddCachedKey("one", "\\a\\b", "");
  cache.AddCachedKey("two", "\\a", "x");
  EXPECT_EQ(Read(cache, "one"), (std::vector<std::string>{"\\a|x=<none>", "\\a\\b|=<none>"}))
      << "kept, never changed";

  // Two changes of one key before any read: only the 2 may be left, with no trace of the 1.
  cache.UpdateCachedValue("\\a", "x", Int(1), false);
  cache.UpdateCachedValue("\\a", "x", Int(2), false);
  cache.UpdateCachedValue("\\c", "x", Int(3), false);  // kept by nobody
  cache.AddCachedKey("one", "\\a", "x");                // kept again: the change stays
  EXPECT_EQ(Read(cache, "one"), (std::vector<std::string>{"\\a|x=2", "\\a\\b|=<none>"}));
  cache.UpdateCachedValue("\\a", "x", CConfigurationValue(), true);
  EXPECT_EQ(Read(cache, "two"), (std::vector<std::string>{"\\a|x=<none> deleted"}));

  cache.RemoveCachedClient("one");
  EXPECT_TRUE(Read(cache, "one").empty());
  // The shared key must still be recorded for "two" after "one" is gone, and this value replaces
  // the earlier deletion, mark included.
  cache.UpdateCachedValue("\\a", "x", Int(4), false);
  EXPECT_EQ(Read(cache, "two"), (std::vector<std::string>{"\\a|x=4"})) << "the other client keeps its own";
  // Removing a client that keeps nothing must have no effect.
  cache.RemoveCachedClient("unknown");
  cache.RemoveCachedClient("two");
  cache.UpdateCachedValue("\\a", "x", Int(5), false);
  EXPECT_TRUE(Read(cache, "two").empty());
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
