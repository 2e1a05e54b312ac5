/*
 * Drives the registry store through a configuration store, against a registry kept in a temporary
 * folder. Loads and queued writes run on pool threads and report into a results list, while
 * retries wait for a stepped clock that the tests move by hand. Results and statuses are shared
 * with those threads under the framework lock. The fixture's tests load first, so the load's
 * result has index 0 and later ones are counted from 1. The write test also starts this executable
 * again to load the written tree in a second process.
 */
#include "framework/management/PhysicalStoreReg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Configuration {
namespace {

// Unlike the store's own prefix this has no trailing backslash, so WriteRegistry and KeyExists can
// name the prefix key itself by an empty relative path.
constexpr const char* kPrefix = "Software\\Zorvtek\\RuvevuderoDadivevID\\NGConfiguration";

// Who asked, and what each request's result was.
class CResults final : public IConfigurationStore {
 public:
  struct SResult {
    uintptr_t cookie;
    bool success;
    std::string text;
    bool lastOne;
  };
  // Reports come from pool or timer threads while the test thread reads the list, hence the lock
  // here and in the readers.
  void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) override {
    CFrameworkLock lock;
    results.push_back({cookie, success, text, lastOne});
  }
  size_t Count() {
    CFrameworkLock lock;
    return results.size();
  }
  // Returns a copy, so the caller can look at it after the lock is given up; an index past the end
  // throws.
  SResult At(size_t index) {
    CFrameworkLock lock;
    return results.at(index);
  }
  // Polls for at least `count` results, counted from the start of the test since the list is never
  // cleared. One result too many passes here; a test that must rule that out compares Count()
  // exactly.
  bool WaitFor(size_t count) { return Platform::Eventually([&] { return Count() >= count; }, std::chrono::seconds(30)); }
  std::vector<SResult> results;  // guarded by the framework lock
};

// Takes the place of the status connection's interface and keeps of each message the number, the
// type and the one text field the registry store fills.
class CStatuses final : public Fcr::IStatusMessageInterface {
 public:
  struct SStatus {
    uint32_t number;
    int32_t type;
    std::string text;
  };
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    SStatus status{message.GetNumber(), message.GetType(), {}};
    for (const auto& field : message.Fields()) {
      if (field.id == CPhysicalStoreReg::kStatusTextField && !field.bytes.empty()) {
        // The last byte is left off as the text's terminator; the check for an empty field keeps
        // end() - 1 valid.
        status.text.assign(field.bytes.begin(), field.bytes.end() - 1);
      }
    }
    CFrameworkLock lock;
    statuses.push_back(status);
    return true;
  }
  void Stop() override {}
  std::vector<SStatus> All() {
    CFrameworkLock lock;
    return statuses;
  }
  std::vector<SStatus> statuses;  // guarded by the framework lock
};

// Writes through the platform calls, not through the store, so a load can be checked without
// relying on the store's own writing. A failed ASSERT_EQ leaves only this helper, and gtest allows
// it only in a function returning void.
void WriteRegistry(const std::string& relative, const std::string& name, uint32_t type, const std::string& bytes) {
  Platform::HRegKey key = 0;
  const std::string path = relative.empty() ? kPrefix : std::string(kPrefix) + "\\" + relative;
  ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key), 0u);
  ASSERT_EQ(Platform::RegistrySetValue(key, name, type, bytes.data(), bytes.size()), 0u);
  Platform::RegistryCloseKey(key);
}

// The bytes are in the host's order, which is how the load copies them back into a number.
std::string Dword(uint32_t number) { return std::string(reinterpret_cast<const char*>(&number), 4); }
// The closing zero is part of the stored bytes: "main" becomes five of them.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// "<type>:<bytes>" of a registry value, "" when it is not there.
std::string ReadRegistry(const std::string& relative, const std::string& name) {
  Platform::HRegKey key = 0;
  if (Platform::RegistryOpenKey(Platform::kRegCurrentUser, std::string(kPrefix) + "\\" + relative, Platform::kKeyRead,
                                key) != 0) {
    return "";
  }
  uint32_t type = 0;
  std::string data;
  const uint32_t result = Platform::RegistryQueryValue(key, name, &type, &data);
  Platform::RegistryCloseKey(key);
  if (result != 0) return "";
  if (type == Platform::kRegDword) {
    uint32_t number = 0;
    std::memcpy(&number, data.data(), 4);
    // Shown unsigned, unlike StoreText: a stored -2 reads as 4294967294 here.
    return "dword:" + std::to_string(number);
  }
  if (type == Platform::kRegSz) return "sz:" + data.substr(0, data.find('\0'));
  return "type" + std::to_string(type);
}

bool KeyExists(const std::string& relative) {
  Platform::HRegKey key = 0;
  const std::string path = relative.empty() ? kPrefix : std::string(kPrefix) + "\\" + relative;
  // A key that cannot be opened for whatever reason counts as absent, so the registry folder must
  // be usable when this is asked.
  if (Platform::RegistryOpenKey(Platform::kRegCurrentUser, path, Platform::kKeyRead, key) != 0) return false;
  Platform::RegistryCloseKey(key);
  return true;
}

// "<text>" / "<number>" / "enc:<text>" of a value in the store, "<none>" when absent.
std::string StoreText(CConfigurationStore& store, const std::string& keyPath, const std::string& valueName) {
  CConfigurationValue value;
  if (!store.GetValue(keyPath, valueName, value, CConfigurationStore::kScopeBase)) return "<none>";
  if (value.GetType() == CConfigurationValue::kTypeInt) return std::to_string(value.GetInt());
  return (value.IsEncrypted() ? "enc:" : "") + value.GetString();
}

CConfigurationValue Int(int32_t number) {
  CConfigurationValue value;
  value.SetInt(number);
  return value;
}
CConfigurationValue Text(const std::string& text, bool encrypted = false) {
  CConfigurationValue value(text);
  value.SetEncrypted(encrypted);
  return value;
}

// Members are destroyed in reverse order: registry_ goes before the store, timers, status
// connection and pool it holds references to, but after results_. TearDown therefore has to stop
// registry_ while results_ still exists.
class PhysicalStoreRegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetRegistryFolder(folder_.Path());
    ASSERT_TRUE(timers_.Init());
    status_.SetInterface(&statuses_);
    status_.Init({"app", 0, 0, true});
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
  }
  void TearDown() override {
    // The registry store stops first, because Stop cancels its timer in timers_ and waits for its
    // pool threads. The folder is changed last, when no thread works on the registry any more.
    // Stopping again after a test that already did so reports nothing new, as the queue is empty
    // by then.
    registry_.Stop();
    timers_.Stop();
    pool_.JoinAll();
    Platform::SetRegistryFolder("");
  }
  // Runs the timers up to `ms` from now.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(clock_.Settle());
    clock_.Advance(ms);
    // Tests check the outcome of a retry straight after Advance returns, so they depend on this
    // second Settle to wait until the expired timers have been handled.
    ASSERT_TRUE(clock_.Settle());
  }
  uint32_t Load(CConfigurationStore& store, CResults& results) {
    // A load on its pool thread needs this lock to report, so its result cannot arrive before the
    // call has returned pending.
    CFrameworkLock lock;
    return store.LoadConfiguration(&results, 7);
  }

  Platform::CTestTempFolder folder_;
  Zorv::Ng::Testing::CSteppedClock clock_;
  CFrameworkThreadPool pool_;
  TimersV2::_Private::TimersImplementation timers_{&clock_, &pool_};
  CStatuses statuses_;
  Fcr::CFcrMessageConnection status_;
  CConfigurationStore store_;
  CPhysicalStoreReg registry_{{&store_, &timers_, &status_, &pool_}};
  CResults results_;
};

TEST_F(PhysicalStoreRegTest, TheLoadReadsTheWholeTreeWithItsMarksAndSkipsOtherTypes) {
  const std::string engine = "machines\\pc\\system\\engine";
  WriteRegistry("", "top", Platform::kRegDword, Dword(1));
  WriteRegistry(engine, "port", Platform::kRegDword, Dword(5060));
  // Both number types are copied without swapping bytes, so a host-order 7 comes back as 7 even
  // under the big-endian type.
  WriteRegistry(engine, "big", Platform::kRegDwordBigEndian, Dword(7));
  // All 32 bits set become -1, since the load casts the number to a signed one.
  WriteRegistry(engine, "negative", Platform::kRegDword, Dword(0xFFFFFFFF));
  WriteRegistry(engine, "name", Platform::kRegSz, Sz("main"));
  WriteRegistry(engine, "secret", Platform::kRegSz, Sz("@@ENCRYPTED@@abc"));
  // The marker counts only at the very start of a string; here it must stay in the text and leave
  // the value unencrypted.
  WriteRegistry(engine, "inside", Platform::kRegSz, Sz("x@@ENCRYPTED@@y"));
  WriteRegistry(engine, "path", Platform::kRegExpandSz, Sz("%TEMP%\\x"));
  // The length is given because the constructor would otherwise stop at the first zero: 5 + 1 + 6
  // + 1 + 1 = 14 bytes. Only "first" is loaded.
  WriteRegistry(engine, "list", Platform::kRegMultiSz, std::string("first\0second\0\0", 14));
  WriteRegistry(engine, "blob", Platform::kRegBinary, "\x01\x02");
  // A wider number is skipped for its type; its size is never looked at.
  WriteRegistry(engine, "wide", Platform::kRegQword, std::string(8, '\x01'));
  WriteRegistry("machines\\other", "x", Platform::kRegSz, Sz("y"));

  store_.SetPhysicalStore(&registry_);
  registry_.Start();
  ASSERT_EQ(Load(store_, results_), CPhysicalStore::kPending);
  ASSERT_TRUE(results_.WaitFor(1));
  EXPECT_EQ(results_.At(0).cookie, 7u);
  EXPECT_TRUE(results_.At(0).success);
  EXPECT_EQ(results_.At(0).text, CPhysicalStoreReg::kLoadedText);

  const std::string key = "\\machines\\pc\\system\\engine";
  // The skipped types are expected to be absent although the load reported success: the load
  // passes over them and goes on with the next value.
  const std::pair<const char*, const char*> expected[] = {
      {"port", "5060"}, {"big", "7"},         {"negative", "-1"},          {"name", "main"},
      {"secret", "enc:abc"}, {"inside", "x@@ENCRYPTED@@y"}, {"path", "%TEMP%\\x"}, {"list", "first"},
      {"blob", "<none>"}, {"wide", "<none>"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(StoreText(store_, key, name), text) << name;
  EXPECT_EQ(StoreText(store_, "\\", "top"), "1") << "the prefix key's values lie at the key path \\";
  EXPECT_EQ(StoreText(store_, "\\machines\\other", "x"), "y");

  // The load runs once.
  EXPECT_EQ(Load(store_, results_), CPhysicalStore::kDone);
}

TEST_F(PhysicalStoreRegTest, AMissingTreeLoadsNothingAndSucceeds) {
  store_.SetPhysicalStore(&registry_);
  // Start is not called: the load has a pool thread of its own and does not need the worker.
  ASSERT_EQ(Load(store_, results_), CPhysicalStore::kPending);
  ASSERT_TRUE(results_.WaitFor(1));
  // A prefix key that cannot be opened counts as nothing to load, which is a success and not an
  // error.
  EXPECT_TRUE(results_.At(0).success);
  std::string keyPath, valueName;
  CConfigurationValue value;
  EXPECT_FALSE(store_.GetFirstEntry(keyPath, valueName, value));
}

// Writes and deletes go out in order, each reported with its last-one flag;
// the registry holds what a second store (and a second process) loads back.
TEST_F(PhysicalStoreRegTest, QueuedWritesAndDeletesReachTheRegistryInOrder) {
  // Put there before the load, so it is not one of the queued writes. The second process must find
  // it too, and later it keeps its parent key from being pruned.
  WriteRegistry("machines\\pc\\keep", "stay", Platform::kRegDword, Dword(1));
  store_.SetPhysicalStore(&registry_);
  registry_.Start();
  ASSERT_EQ(Load(store_, results_), CPhysicalStore::kPending);
  ASSERT_TRUE(results_.WaitFor(1));

  struct SWrite {
    const char* keyPath;
    const char* name;
    CConfigurationValue value;
  };
  // The cases are a number, a string, an encrypted string, a key chain holding a single value for
  // the pruning below, and the key path of the prefix key, which trims to an empty relative path.
  const SWrite writes[] = {
      {"\\machines\\pc\\system\\engine", "port", Int(5060)},
      {"\\machines\\pc\\system\\engine", "name", Text("main")},
      {"\\machines\\pc\\system\\engine", "secret", Text("abc", true)},
      {"\\machines\\pc\\deep\\a\\b", "only", Int(-2)},
      {"\\", "top", Text("root value")},
  };
  {
    // The worker needs this lock to report, so a write it finishes early holds its report back
    // until the whole batch is queued.
    CFrameworkLock lock;
    for (size_t i = 0; i < std::size(writes); ++i) {
      store_.SetValue(writes[i].keyPath, writes[i].name, writes[i].value);
      EXPECT_EQ(store_.WriteValue(writes[i].keyPath, writes[i].name, writes[i].value, &results_, 100 + i,
                                  i + 1 == std::size(writes)),
                CPhysicalStore::kPending);
    }
  }
  // The load's result plus five writes: 1 + 5 = 6.
  ASSERT_TRUE(results_.WaitFor(1 + std::size(writes)));
  for (size_t i = 0; i < std::size(writes); ++i) {
    const auto result = results_.At(1 + i);
    // The queue is worked off from the front, so result 1 + i belongs to write i.
    EXPECT_EQ(result.cookie, 100 + i);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.lastOne, i + 1 == std::size(writes));
  }
  EXPECT_EQ(ReadRegistry("machines\\pc\\system\\engine", "port"), "dword:5060");
  EXPECT_EQ(ReadRegistry("machines\\pc\\system\\engine", "name"), "sz:main");
  EXPECT_EQ(ReadRegistry("machines\\pc\\system\\engine", "secret"), "sz:@@ENCRYPTED@@abc");
  // -2 is kept as the unsigned number 2^32 - 2; the second process below must read it as -2 again.
  EXPECT_EQ(ReadRegistry("machines\\pc\\deep\\a\\b", "only"), "dword:4294967294");

  // A second process loads what was written.
  TestPeers::CPeerProcess peer;
  // Runs this same executable with only the loading test selected. The environment variable hands
  // over the registry folder; without it that test skips itself.
  ASSERT_TRUE(peer.Start({Platform::ExecutablePath(), "--gtest_filter=RegistryStorePeerProcess.Load"}, folder_.Path(),
                         {"ZORV_REGISTRY_FOLDER=" + folder_.Path()}));
  // The word is printed after the values, so the output read next holds them all.
  ASSERT_TRUE(peer.WaitForOutput("loaded.")) << peer.Output();
  const std::string loaded = peer.Output();
  for (const char* line : {"\\machines\\pc\\system\\engine|port=5060", "\\machines\\pc\\system\\engine|name=main",
                           "\\machines\\pc\\system\\engine|secret=enc:abc", "\\machines\\pc\\deep\\a\\b|only=-2",
                           "\\|top=root value", "\\machines\\pc\\keep|stay=1"}) {
    // The line end is part of the search, so port=5060 cannot be satisfied by a longer number such
    // as 50601.
    EXPECT_NE(loaded.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << loaded;
  }

  // Deleting the last value of the deep key removes it and the keys it
  // emptied, not the ones that keep something; a value that is not there is
  // deleted already.
  {
    CFrameworkLock lock;
    EXPECT_EQ(store_.RemoveValue("\\machines\\pc\\deep\\a\\b", "only", &results_, 200, false), CPhysicalStore::kPending);
    // The key exists but the value does not: the deletion reports it missing, which counts as
    // done.
    EXPECT_EQ(store_.RemoveValue("\\machines\\pc\\system\\engine", "never", &results_, 201, false),
              CPhysicalStore::kPending);
    // Here the key itself is missing. The store checks that the cause is a missing key and not
    // another failure, which it would retry.
    EXPECT_EQ(store_.RemoveValue("\\machines\\nowhere", "never", &results_, 202, true), CPhysicalStore::kPending);
  }
  ASSERT_TRUE(results_.WaitFor(1 + std::size(writes) + 3));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results_.At(1 + std::size(writes) + i).cookie, 200 + i);
    EXPECT_TRUE(results_.At(1 + std::size(writes) + i).success);
  }
  EXPECT_EQ(StoreText(store_, "\\machines\\pc\\deep\\a\\b", "only"), "<none>");
  EXPECT_FALSE(KeyExists("machines\\pc\\deep\\a\\b"));
  // Pruning climbs from b to a to deep, each empty once its child is gone, and stops at pc, which
  // still has other subkeys.
  EXPECT_FALSE(KeyExists("machines\\pc\\deep"));
  EXPECT_TRUE(KeyExists("machines\\pc")) << "it keeps other keys";
  EXPECT_TRUE(KeyExists("machines\\pc\\keep"));
  EXPECT_TRUE(KeyExists(""));
  // A request leaves the queue before it is reported, so with the last result in, the queue must
  // be empty.
  EXPECT_EQ(registry_.QueuedCount(), 0u);

  // Emptying the whole tree stops at the prefix key: the keys above it stay.
  {
    CFrameworkLock lock;
    // The three engine values empty engine and system; pc stays until "stay" is deleted, which
    // takes keep, pc and machines with it. Deleting "top" then empties the prefix key.
    for (const auto& [keyPath, name] : std::vector<std::pair<std::string, std::string>>{
             {"\\machines\\pc\\system\\engine", "port"}, {"\\machines\\pc\\system\\engine", "name"},
             {"\\machines\\pc\\system\\engine", "secret"}, {"\\machines\\pc\\keep", "stay"}, {"\\", "top"}}) {
      store_.RemoveValue(keyPath, name, &results_, 300, false);
    }
  }
  // One load, five writes, three deletes and these five: 14 results.
  ASSERT_TRUE(results_.WaitFor(1 + std::size(writes) + 3 + 5));
  EXPECT_FALSE(KeyExists("machines"));
  // It is empty now, but pruning runs only while the path is longer than the prefix.
  EXPECT_TRUE(KeyExists(""));
  Platform::HRegKey above = 0;
  EXPECT_EQ(Platform::RegistryOpenKey(Platform::kRegCurrentUser, "Software\\Zorvtek", Platform::kKeyRead, above), 0u);
  Platform::RegistryCloseKey(above);
}

// A registry that cannot be written: the write stays at the head of the
// queue (the one behind it waits), is tried every second with status 1098
// Error every fifth try, and goes out with an Ok once the registry can be
// written again. (The tests run as root, for whom a read-only file is no
// obstacle: the registry's folder is made unusable instead.)
TEST_F(PhysicalStoreRegTest, AFailingWriteIsRetriedEverySecondWithItsStatus) {
  store_.SetPhysicalStore(&registry_);
  registry_.Start();
  ASSERT_EQ(Load(store_, results_), CPhysicalStore::kPending);
  ASSERT_TRUE(results_.WaitFor(1));

  const std::string blocker = folder_.Path() + "/blocker";
  std::ofstream(blocker) << "a file, no folder";
  // The registry now lies below a regular file, where no folder can be created, so opening the key
  // for a write fails. The switch comes after the load's result so that the load is not affected.
  Platform::SetRegistryFolder(blocker + "/registry");
  {
    CFrameworkLock lock;
    store_.WriteValue("\\machines\\pc", "first", Int(1), &results_, 1, false);
    store_.WriteValue("\\machines\\pc", "second", Int(2), &results_, 2, true);
  }
  // The retry state is set only after its timer was started, so from here on Advance has a timer
  // to expire.
  ASSERT_TRUE(Platform::Eventually([&] { return registry_.IsRetrying(); }, std::chrono::seconds(30)));
  for (int second = 1; second <= 10; ++second) {
    // One step makes one try: a failed try starts a new one-shot timer of the same length.
    Advance(CPhysicalStoreReg::kRetryMs);
    // The head is copied out and removed only once written, so both requests stay queued.
    EXPECT_EQ(registry_.QueuedCount(), 2u) << second;
  }
  EXPECT_EQ(results_.Count(), 1u) << "nothing is reported while it fails";
  auto statuses = statuses_.All();
  // The worker's first attempt is not counted. The ten timer tries bring the count to 5 and 10,
  // and each of these sends one Error.
  ASSERT_EQ(statuses.size(), 2u) << "the fifth and the tenth try";
  for (const auto& status : statuses) {
    EXPECT_EQ(status.number, CPhysicalStoreReg::kStatusNumber);
    EXPECT_EQ(status.type, Fcr::CStatusMessage::kError);
  }

  Platform::SetRegistryFolder(folder_.Path());
  Advance(CPhysicalStoreReg::kRetryMs);
  // One successful try is enough for both writes: after the head goes through, the same timer call
  // works off the rest of the queue.
  ASSERT_TRUE(results_.WaitFor(3));
  EXPECT_EQ(results_.At(1).cookie, 1u);
  EXPECT_EQ(results_.At(2).cookie, 2u);
  EXPECT_TRUE(results_.At(2).lastOne);
  statuses = statuses_.All();
  // The eleventh try adds only the Ok, as 11 is no multiple of five.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses.back().type, Fcr::CStatusMessage::kOk);
  // Searching back from position 0 matches only at the start of the text. The registry's error
  // text that follows the brace is left open.
  EXPECT_EQ(statuses.back().text.rfind("Too many {0} retry attempts writing to the registry. Error{", 0), 0u)
      << statuses.back().text;
  EXPECT_EQ(ReadRegistry("machines\\pc", "first"), "dword:1");
  EXPECT_EQ(ReadRegistry("machines\\pc", "second"), "dword:2");
  // The state changes after the results are reported, so waiting for the results alone would not
  // be enough; the check relies on Advance having let the timer call finish.
  EXPECT_FALSE(registry_.IsRetrying());

  // Back in the idle state, the next write goes out at once.
  {
    CFrameworkLock lock;
    store_.WriteValue("\\machines\\pc", "third", Int(3), &results_, 3, true);
  }
  // The clock is not moved here, so the write can only have gone out through the worker.
  ASSERT_TRUE(results_.WaitFor(4));
  EXPECT_EQ(ReadRegistry("machines\\pc", "third"), "dword:3");
}

TEST_F(PhysicalStoreRegTest, StopEndsARetryAndFailsWhatWasNotWritten) {
  store_.SetPhysicalStore(&registry_);
  registry_.Start();
  ASSERT_EQ(Load(store_, results_), CPhysicalStore::kPending);
  ASSERT_TRUE(results_.WaitFor(1));
  const std::string blocker = folder_.Path() + "/blocker";
  std::ofstream(blocker) << "a file, no folder";
  Platform::SetRegistryFolder(blocker + "/registry");
  {
    CFrameworkLock lock;
    store_.WriteValue("\\machines\\pc", "first", Int(1), &results_, 1, true);
  }
  // Waiting for the retry state ensures that Stop finds both a timer to cancel and a request still
  // queued.
  ASSERT_TRUE(Platform::Eventually([&] { return registry_.IsRetrying(); }, std::chrono::seconds(30)));
  // Stop reports the dropped requests before it returns, so the count can be checked without
  // waiting.
  registry_.Stop();
  // The write that never went out is reported as failed, once.
  ASSERT_EQ(results_.Count(), 2u);
  EXPECT_EQ(results_.At(1).cookie, 1u);
  EXPECT_FALSE(results_.At(1).success);
  EXPECT_EQ(results_.At(1).text, CPhysicalStoreReg::kStoppedText);
  // With the registry usable again and ten seconds passing, a request that had survived Stop would
  // now be written and reported.
  Platform::SetRegistryFolder(folder_.Path());
  Advance(10 * CPhysicalStoreReg::kRetryMs);
  EXPECT_EQ(results_.Count(), 2u);
  EXPECT_EQ(registry_.QueuedCount(), 0u);
  EXPECT_EQ(ReadRegistry("machines\\pc", "first"), "");
}

// The second process of the write test: loads the registry of the folder
// given and prints every value ("<key>|<name>=<value>"), then "loaded.".
TEST(RegistryStorePeerProcess, Load) {
  const char* folder = std::getenv("ZORV_REGISTRY_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "the second process of the registry store's write test";
  Platform::SetRegistryFolder(folder);
  CFrameworkThreadPool pool;
  // Neither these timers nor the store's worker are started: the process only loads, and only a
  // failed write or delete needs a retry.
  TimersV2::_Private::TimersImplementation timers(nullptr, &pool);
  CConfigurationStore store;
  store.TerminateBasePath();
  CPhysicalStoreReg registry({&store, &timers, nullptr, &pool});
  store.SetPhysicalStore(&registry);
  CResults results;
  {
    CFrameworkLock lock;
    ASSERT_EQ(store.LoadConfiguration(&results, 0), CPhysicalStore::kPending);
  }
  ASSERT_TRUE(results.WaitFor(1));
  std::string keyPath, valueName;
  CConfigurationValue value;
  for (bool more = store.GetFirstEntry(keyPath, valueName, value); more;
       more = store.GetNextEntry(keyPath, valueName, value)) {
    // The same notation as StoreText, which the first process relies on when it searches for its
    // expected lines.
    const std::string text = value.GetType() == CConfigurationValue::kTypeInt
                                 ? std::to_string(value.GetInt())
                                 : (value.IsEncrypted() ? "enc:" : "") + value.GetString();
    std::printf("%s|%s=%s\n", keyPath.c_str(), valueName.c_str(), text.c_str());
  }
  std::printf("loaded.\n");
  // Output to a pipe is held in a buffer, and the first process is waiting for the last line, so
  // it is pushed out before the shutdown below.
  std::fflush(stdout);
  // Stop waits for the load thread to end, so nothing uses the local results, store or pool while
  // they are destroyed.
  registry.Stop();
  pool.JoinAll();
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
