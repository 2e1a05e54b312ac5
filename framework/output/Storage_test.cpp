/*
 * Runs the output storage from its settings to the lines that come out: settings are written to a
 * registry under a temporary folder, or pushed later, lines go through a storage with its own disk
 * writer, and the resulting files or a recording sink are compared. The fixture redirects the
 * registry folder and the environment for each test, while SOutputs pairs storage and writer.
 * Settings must be in place before Start, and the writer is ended before a file is read. The log
 * and trace switches are shared by the whole process, so some tests turn them back on at their
 * end.
 */
#include "framework/output/Storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "framework/config/PushServiceTestSupport.h"
#include "framework/output/LocalDiskStorage.h"
#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Storage {
namespace {

using Configuration::CConfigurationStore;
using Configuration::CPushService;

// The environment and the registry folder belong to the process, so SetUp points them into this
// test's own folder and TearDown undoes it. Without that, a test would see the settings of the
// user running it, or those of the test before.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    Platform::SetRegistryFolder(folder_ + "/registry");
    Platform::SetEnv(CStorage::kLogPathVariable, folder_ + "/logs");
    Platform::UnsetEnv(CStorage::kTracePathVariable);
    // The default output folder derives from this variable, so no test writes to the real state
    // folder.
    Platform::SetEnv("XDG_STATE_HOME", state_);
  }
  void TearDown() override {
    Platform::SetRegistryFolder("");
    Platform::UnsetEnv(CStorage::kLogPathVariable);
    // An unset variable and an empty one differ, hence the optional: a variable that was not there
    // before is removed again instead of being set to an empty text.
    if (savedState_) {
      Platform::SetEnv("XDG_STATE_HOME", *savedState_);
    } else {
      Platform::UnsetEnv("XDG_STATE_HOME");
    }
  }

  // Stores a text where the configuration store looks for it: the key "Storage\Trace\local"
  // becomes the store's default key followed by "\system\Storage\Trace\local". Call it before
  // Start, which reads the settings. A failed ASSERT ends only this helper, not the calling test.
  static void WriteSetting(const std::string& key, const char* name, const std::string& text) {
    Platform::HRegKey handle = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                          std::string(CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + key,
                                          Platform::kKeyAllAccess, handle),
              0u);
    // The size counts the terminating zero, so "abc" is stored with 4 bytes.
    Platform::RegistrySetValue(handle, name, Platform::kRegSz, text.c_str(), text.size() + 1);
    Platform::RegistryCloseKey(handle);
  }
  // The same for a number, stored as a 4-byte value; the tests use it for "enable".
  static void WriteSetting(const std::string& key, const char* name, uint32_t value) {
    Platform::HRegKey handle = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                          std::string(CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + key,
                                          Platform::kKeyAllAccess, handle),
              0u);
    Platform::RegistrySetValue(handle, name, Platform::kRegDword, &value, 4);
    Platform::RegistryCloseKey(handle);
  }

  // A storage and its own disk writer.
  struct SOutputs {
    // The storage is declared before the writer, so it exists when the writer takes its address
    // and is destroyed after it. The writer is plugged in before anything is written; otherwise
    // lines would go to the process-wide writer.
    SOutputs() : writer(&storage) {
      storage.SetLocalDiskStorage(&writer);
      writer.Init();
    }
    // The writer ends first, while the storage it points to is still running. Tests that ended one
    // of the two themselves reach its Exit a second time here.
    ~SOutputs() {
      writer.Exit();
      storage.Exit();
    }
    // Sends one line the way the log and trace outputs do. The text must fit the 1024 bytes with
    // its terminating zero, so it has at most 1023 characters, and the length passed on counts
    // that zero: "logged" gives 7. Write takes the buffer over, so it is not freed here.
    void Line(IStorageInterface::EStorageType kind, const std::string& file, const char* text) {
      CLineBuffer* buffer = storage.AllocateBuffer(1024);
      std::strcpy(buffer->Data(), text);
      storage.Write(kind, file, IStorageInterface::DataType2, "", buffer, static_cast<uint32_t>(std::strlen(text) + 1),
                    "");
    }
    CStorage storage;
    CLocalDiskStorage writer;
  };

  // The order of these members matters: each path is built from the one above it, and the
  // temporary folder goes last at destruction.
  Platform::CTestTempFolder temp_;
  const std::string folder_ = temp_.Path();
  // The user's state folder (not there yet).
  const std::string state_ = folder_ + "/state";
  // Read while the fixture is constructed, which is before SetUp replaces the variable.
  const std::optional<std::string> savedState_ = Platform::GetEnv("XDG_STATE_HOME");
};

// Three lines must leave no trace in a file: the one sent before Start, and the trace and status
// lines, whose local output is off by default.
TEST_F(StorageTest, WithoutConfigurationOnlyTheLogIsWritten) {
  SOutputs outputs;
  outputs.Line(IStorageInterface::Log, "app[0].log", "before start");
  outputs.storage.Start();
  EXPECT_TRUE(LogTrace::CLog::GetInstance().IsEnabled());
  EXPECT_FALSE(LogTrace::CTrace::GetInstance().IsOn());
  // Turning the trace switch on by hand does not enable the storage's local trace output, as the
  // checks below show: the traced line is still dropped.
  LogTrace::CTrace::GetInstance().Enable(true, false);
  outputs.Line(IStorageInterface::Log, "app[0].log", "logged");
  outputs.Line(IStorageInterface::Trace, "app[0].trc", "traced");
  outputs.Line(IStorageInterface::Status, "app[0].status", "status");
  // Ending the writer gets the queued lines into the file; reading earlier could find it missing
  // or incomplete.
  outputs.writer.Exit();

  std::string contents;
  EXPECT_TRUE(Platform::ReadWholeFile(folder_ + "/logs/app[0].log", contents));
  EXPECT_EQ(contents, "logged\n");
  EXPECT_EQ(outputs.storage.GetDirectory(IStorageInterface::Trace), CStorage::DefaultOutputFolder());
  // Asking for the default folder only computes its name. The folder appears when the disk writer
  // first needs it.
  EXPECT_FALSE(Platform::FolderExists(state_)) << "the trace wrote nothing";
  EXPECT_FALSE(outputs.storage.IsLocalEnabled(IStorageInterface::Trace));
  EXPECT_FALSE(outputs.storage.IsRemoteEnabled(IStorageInterface::Log));
  // 50 MiB, that is 50 * 1024 * 1024.
  EXPECT_EQ(outputs.storage.GetMaxFileSize(IStorageInterface::Log), 52428800u);
}

// Without "zorvlogpath" the log goes to the user's state folder, under the
// company and the product of the version block (this test program's are
// the project's), in folders only the user can read.
TEST_F(StorageTest, WithoutAFolderTheLogGoesToTheUsersStateFolder) {
  // Takes back what SetUp set, and must come before Start, where the log folder is chosen.
  Platform::UnsetEnv(CStorage::kLogPathVariable);
  EXPECT_EQ(CStorage::DefaultOutputFolder(), state_ + "/Plovik/Plovik");
  SOutputs outputs;
  outputs.storage.Start();
  EXPECT_EQ(outputs.storage.GetDirectory(IStorageInterface::Log), state_ + "/Plovik/Plovik");
  outputs.Line(IStorageInterface::Log, "app[0].log", "logged");
  outputs.writer.Exit();
  std::string contents;
  EXPECT_TRUE(Platform::ReadWholeFile(state_ + "/Plovik/Plovik/app[0].log", contents));
  EXPECT_EQ(contents, "logged\n");
  // None of the three levels existed before, so each was made by the writer. The mask 0777 drops
  // the file type bits from the mode, leaving 0700: full access for the owner and none for others.
  for (const std::string& made : {state_, state_ + "/Plovik", state_ + "/Plovik/Plovik"}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

// The key has no "enable" value, yet its presence with a directory turns the local trace output
// on, unlike the case with no key at all. The file size keeps its default of 250 MiB.
TEST_F(StorageTest, ATraceKeyWithOnlyADirectorySwitchesTheTraceOn) {
  WriteSetting("Storage\\Trace\\local", "directory", folder_ + "/traces");
  SOutputs outputs;
  outputs.storage.Start();
  EXPECT_TRUE(LogTrace::CTrace::GetInstance().IsOn());
  EXPECT_TRUE(outputs.storage.IsLocalEnabled(IStorageInterface::Trace));
  EXPECT_EQ(outputs.storage.GetMaxFileSize(IStorageInterface::Trace), 262144000u);
  outputs.Line(IStorageInterface::Trace, "app[0].trc", "traced");
  outputs.writer.Exit();
  std::string contents;
  EXPECT_TRUE(Platform::ReadWholeFile(folder_ + "/traces/app[0].trc", contents));
  EXPECT_EQ(contents, "traced\n");
}

// The pushes run in sequence on one storage, and later checks build on earlier ones: the local log
// output is still off when its remote output is turned on.
TEST_F(StorageTest, PushedChangesFollowTheSettings) {
  WriteSetting("Storage\\Trace\\local", "directory", folder_ + "/traces");
  WriteSetting("Storage\\Status\\local", "directory", folder_ + "/status");
  SOutputs outputs;
  outputs.storage.Start();
  EXPECT_EQ(outputs.storage.GetDirectory(IStorageInterface::Status), folder_ + "/status");

  // Collects texts and numbers into a single push, so that "enable" and "maxfilesize" below arrive
  // together as one change of the key.
  auto change = [&](const char* keyPath, std::initializer_list<std::pair<const char*, const char*>> texts,
                    std::initializer_list<std::pair<const char*, int>> numbers) {
    Configuration::TPushedValues values;
    for (const auto& [name, value] : texts) values.emplace_back(name, Configuration::CConfigurationValue(value));
    for (const auto& [name, value] : numbers) values.emplace_back(name, Configuration::PushedInt(value));
    Configuration::PushValues(keyPath, values);
  };
  // An empty trace directory falls back to the default folder, an empty
  // status directory stays empty (the file name alone, the current directory).
  change("Storage\\Trace\\local", {{"directory", ""}}, {});
  EXPECT_EQ(outputs.storage.GetDirectory(IStorageInterface::Trace), CStorage::DefaultOutputFolder());
  change("Storage\\Status\\local", {{"directory", ""}}, {});
  EXPECT_EQ(outputs.storage.GetDirectory(IStorageInterface::Status), "");
  // Switching the local log off switches the log off.
  change("Storage\\Log\\local", {}, {{"enable", 0}, {"maxfilesize", 1000}});
  EXPECT_FALSE(LogTrace::CLog::GetInstance().IsEnabled());
  EXPECT_EQ(outputs.storage.GetMaxFileSize(IStorageInterface::Log), 1000u);
  // The log switch is on when either output is enabled. The local one is off by now, so the remote
  // one alone brings it back, even with no sink plugged in.
  change("Storage\\Log\\remote", {{"connectionname", "ms"}}, {{"enable", 1}});
  EXPECT_TRUE(LogTrace::CLog::GetInstance().IsEnabled());
  EXPECT_TRUE(outputs.storage.IsRemoteEnabled(IStorageInterface::Log));

  // Exit ends the subscriptions, so the next push must leave the remote setting at its last value.
  outputs.storage.Exit();
  change("Storage\\Log\\remote", {}, {{"enable", 0}});
  EXPECT_TRUE(outputs.storage.IsRemoteEnabled(IStorageInterface::Log)) << "no longer followed";
  // The switch outlives this storage; later tests in the process should find the log on.
  LogTrace::CLog::GetInstance().Enable(true, false);
}

// The value 7 lies beyond the four kinds, so it must be refused before it is used as an index into
// the per-kind settings. Setters do nothing, getters give false or an empty text.
TEST_F(StorageTest, KindsOutsideTheFourChangeNothing) {
  CStorage storage;
  const auto unknown = static_cast<IStorageInterface::EStorageType>(7);
  storage.SetLocalEnabled(unknown, true);
  storage.SetDirectory(unknown, "/x");
  EXPECT_FALSE(storage.IsLocalEnabled(unknown));
  EXPECT_EQ(storage.GetDirectory(unknown), "");
  EXPECT_STREQ(IStorageInterface::KindName(7), "Unknown");
  CLineBuffer* buffer = storage.AllocateBuffer(10);
  storage.Write(unknown, "x", IStorageInterface::DataType2, "", buffer, 1, "");  // dropped, buffer back
}

// Tests both sides of the limit: 1024 bytes still fit inside the buffer object, 1025 need the
// heap. Shrinking to 10 bytes returns to the inline space.
TEST_F(StorageTest, BuffersUseTheirInlineSpaceUpTo1024Bytes) {
  CStorage storage;
  CLineBuffer* small = storage.AllocateBuffer(1024);
  CLineBuffer* large = storage.AllocateBuffer(1025);
  EXPECT_FALSE(small->IsOnHeap());
  EXPECT_TRUE(large->IsOnHeap());
  EXPECT_EQ(large->Capacity(), 1025u);
  // Fills the full capacity, since the copy must carry all bytes and not stop at a text's end.
  std::memset(large->Data(), 'z', 1025);
  CLineBuffer* copy = storage.CopyBuffer(*large);
  EXPECT_EQ(copy->Capacity(), 1025u);
  EXPECT_EQ(std::memcmp(copy->Data(), large->Data(), 1025), 0);
  large->Resize(10);
  EXPECT_FALSE(large->IsOnHeap());
  // The buffers come from this storage's pool, so they go back before it is destroyed.
  for (CLineBuffer* buffer : {small, large, copy}) storage.FreeBuffer(buffer);
}

// Each change rebuilds the pending message instead of adding to it: after three values it holds
// only "x". The refresh with an empty value name then collects both values under "\status\calls",
// the number 3 and the text "idle", and the refresh of one pair replaces them again.
TEST_F(StorageTest, StatusValuesFillThePendingMessage) {
  LogTrace::SetOutputIdentity({"StatusApp", 0, "1.2 build 3"});
  CStorage storage;
  storage.SetStatusValue("\\status\\calls", "active", 3);
  storage.SetStatusValue("\\status\\calls", "state", std::string("idle"));
  storage.SetStatusValue("\\status\\other", "x", 1);
  SStatusMessage message = storage.GetPendingStatusMessage();
  EXPECT_EQ(message.messageType, SStatusMessage::kTypeStatus);
  EXPECT_EQ(message.applicationName, "StatusApp");
  EXPECT_EQ(message.versionText, "1.2 build 3");
  ASSERT_EQ(message.numbers.size(), 1u);  // only the last change
  EXPECT_EQ(message.numbers[0].valueName, "x");

  storage.RefreshStatus("\\status\\calls", "");
  message = storage.GetPendingStatusMessage();
  ASSERT_EQ(message.numbers.size(), 1u);
  EXPECT_EQ(message.numbers[0].value, 3);
  ASSERT_EQ(message.texts.size(), 1u);
  EXPECT_EQ(message.texts[0].value, "idle");
  storage.RefreshStatus("\\status\\other", "x");
  message = storage.GetPendingStatusMessage();
  EXPECT_EQ(message.numbers.size(), 1u);
  EXPECT_TRUE(message.texts.empty());
}

// Notes each call so that the test can count and compare them.
class CRemoteRecorder final : public IRemoteStorage {
 public:
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  void AddConnection(const std::string& name) override { connections.push_back(name); }
  void Write(const std::string& connection, IStorageInterface::EStorageType, IStorageInterface::EStorageDataType,
             const std::string&, const CLineBuffer& buffer, uint32_t length, const std::string&) override {
    // Copies the text, because the buffer stays the caller's. The length includes the terminating
    // zero and must be at least 1: "to the server" has 13 characters and arrives with length 14.
    lines.push_back(connection + ":" + std::string(buffer.Data(), length - 1));
  }
  int starts = 0;
  int stops = 0;
  std::vector<std::string> connections;
  std::vector<std::string> lines;
};

// A connection name without an "enable" value turns the remote output on, just as a directory does
// for the local one. The local output is switched off explicitly, so the trace switch can only be
// on through the remote side.
TEST_F(StorageTest, RemoteOutputsGoToThePluggedInSink) {
  WriteSetting("Storage\\Trace\\remote", "connectionname", "management");
  WriteSetting("Storage\\Trace\\local", "enable", 0u);
  // Declared before the outputs so that it outlives them; their destructor calls the storage's
  // Exit while the sink is still plugged in.
  CRemoteRecorder remote;
  SOutputs outputs;
  // Must precede Start, which starts the sink and hands it the connection name.
  outputs.storage.SetRemoteStorage(&remote);
  outputs.storage.Start();
  EXPECT_TRUE(LogTrace::CTrace::GetInstance().IsOn());  // on through its remote output
  outputs.Line(IStorageInterface::Trace, "app[0].trc", "to the server");
  outputs.storage.Exit();
  EXPECT_EQ(remote.starts, 1);
  EXPECT_EQ(remote.stops, 1);
  EXPECT_EQ(remote.connections, (std::vector<std::string>{"management"}));
  EXPECT_EQ(remote.lines, (std::vector<std::string>{"management:to the server"}));
  LogTrace::CTrace::GetInstance().Enable(true, false);
}

}  // namespace
}  // namespace Zorv::Ng::Storage
