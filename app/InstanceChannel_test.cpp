#include "app/InstanceChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <functional>
#include <thread>

#include "platform/File.h"
#include "platform/LocalSocket.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::App {
namespace {

// Records what arrives; waits for it.
class CRecorder final : public IInstanceChannelReceiver {
 public:
  void HandOverArrived(const SHandOver& handOver) override {
    std::lock_guard lock(mutex_);
    received_.push_back(handOver);
    changed_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
  }
  std::vector<SHandOver> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SHandOver> received_;
};

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Platform::SleepMs(5);
  }
  return true;
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_TRUE(Platform::SetEnv("XDG_RUNTIME_DIR", folder_.Path()));
    path_ = InstanceChannelPath("Plovik");
    ASSERT_FALSE(path_.empty());
  }

  Platform::CTestTempFolder folder_;
  std::string path_;
  CRecorder recorder_;
};

TEST_F(InstanceChannelTest, HandsOverNumbersSmsAndNoticesInOrder) {
  CInstanceChannel channel;
  ASSERT_TRUE(channel.Start(path_, recorder_));
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(Platform::FolderOf(path_), folder_.Path());

  const SHandOver sent[] = {
      {EHandOver::kNumber, "callto://123", ""},
      {EHandOver::kSms, "+4930", "Hello\nthere"},
      {EHandOver::kSecondStart, "", "Plovik has been started"},
  };
  for (const SHandOver& handOver : sent) ASSERT_TRUE(SendHandOver(path_, handOver, 1000));
  ASSERT_TRUE(recorder_.WaitFor(3));
  EXPECT_EQ(recorder_.Received(), std::vector<SHandOver>(std::begin(sent), std::end(sent)));

  // A second listener at the same door is refused while the first answers.
  CInstanceChannel second;
  EXPECT_FALSE(second.Start(path_, recorder_));
  channel.Stop();
  EXPECT_FALSE(Platform::FileExists(path_));
  // Nobody listens now: the start gives up after its wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendHandOver(path_, sent[0], 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(InstanceChannelTest, AStartThatComesBeforeTheDoorOpensStillGetsThrough) {
  CInstanceChannel channel;
  std::thread opener([&] {
    Platform::SleepMs(200);
    channel.Start(path_, recorder_);
  });
  EXPECT_TRUE(SendHandOver(path_, {EHandOver::kNumber, "42", ""}, kHandOverConnectWaitMs));
  opener.join();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Received()[0].number, "42");
}

// Writes one raw message to the socket at `path` from a child process that
// first drops to another user (the tests run as root); the child's exit
// status says how far it got.
int SendAsOtherUser(const std::string& path, const std::string& message, uid_t uid) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0) ::_exit(11);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(12);
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) ::_exit(13);
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceChannelTest, AnotherUsersProcessIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
  constexpr uid_t kNobody = 65534;
  CInstanceChannel channel;
  ASSERT_TRUE(channel.Start(path_, recorder_));
  const std::string message = EncodeHandOver({EHandOver::kNumber, "666", ""});
  // The socket file and its folder keep other users out...
  EXPECT_EQ(SendAsOtherUser(path_, message, kNobody), 12);
  // ...and with the door opened wide, the user id the kernel recorded does:
  // the connection is closed unread (before or after the child's send).
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  const int sent = SendAsOtherUser(path_, message, kNobody);
  EXPECT_TRUE(sent == 0 || sent == 13) << sent;
  ASSERT_TRUE(WaitUntil([&] { return channel.RefusedPeers() == 1; }));
  // The own user's start still gets through, and only it.
  ASSERT_TRUE(SendHandOver(path_, {EHandOver::kNumber, "123", ""}, 1000));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Received(), (std::vector<SHandOver>{{EHandOver::kNumber, "123", ""}}));
}

TEST_F(InstanceChannelTest, MalformedLongAndSilentStartsAreDropped) {
  CInstanceChannel channel;
  ASSERT_TRUE(channel.Start(path_, recorder_));
  auto sendRaw = [&](const std::string& message) {
    Platform::CLocalPacketSocket socket;
    ASSERT_TRUE(socket.Connect(path_));
    ASSERT_EQ(socket.Send({}, message), Platform::EPacketResult::kDone);
  };
  sendRaw("N\n/123/\n");
  sendRaw("N\n" + std::string(kMaxHandOverMessage, '1'));
  ASSERT_TRUE(WaitUntil([&] { return channel.DroppedMessages() == 2; }));
  // One that connects and says nothing is let go after its time.
  Platform::CLocalPacketSocket silent;
  ASSERT_TRUE(silent.Connect(path_));
  ASSERT_TRUE(WaitUntil([&] { return channel.DroppedMessages() == 3; }));
  ASSERT_TRUE(SendHandOver(path_, {EHandOver::kNumber, "7", ""}, 1000));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Received().size(), 1u);
}

}  // namespace
}  // namespace Zorv::App
