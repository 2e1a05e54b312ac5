/*
 * Runs the packet sockets and the wake handle against the real kernel, with socket files in a
 * temporary folder. One thread plays both sides: a connection waits in the listener's backlog, and
 * messages wait in the socket, until the test turns to the other end. Waits for a connection or a
 * message end after 5000 ms, so one that is lost fails the test instead of hanging it.
 */
#include "platform/LocalSocket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

const uint8_t kHead[4] = {1, 2, 3, 4};

// The listener's end of a connection made to it.
struct SPair {
  // Connect returns once the connection is queued, before it is accepted, which is why one thread
  // can do both in turn.
  explicit SPair(const std::string& path) {
    EXPECT_TRUE(listener.Listen(path));
    EXPECT_TRUE(client.Connect(path));
    SHandleWait wait{listener.Handle(), true};
    EXPECT_EQ(WaitForHandles({&wait, 1}, 5000), 1);
    EXPECT_EQ(listener.Accept(server, peerUid), EPacketResult::kDone);
  }
  CLocalPacketSocket listener, client, server;
  // Differs from a real user id, so comparing it reveals an Accept that did not fill it in.
  uint32_t peerUid = 0xFFFFFFFF;
};

EPacketResult ReceiveWaiting(CLocalPacketSocket& socket, std::string& text, size_t limit = 64) {
  SHandleWait wait{socket.Handle(), true};
  // The result can be ignored: after a time-out Receive answers kWouldBlock, and the caller's
  // check fails on that.
  WaitForHandles({&wait, 1}, 5000);
  std::string buffer(limit, '\0');
  size_t length = 0;
  const EPacketResult result = socket.Receive(buffer, length);
  text = buffer.substr(0, length);
  return result;
}

TEST(LocalSocket, MessagesArriveWholeAndTheListenerKnowsWhoConnected) {
  CTestTempFolder folder;
  SPair pair(folder / "control");
  EXPECT_EQ(pair.peerUid, CurrentUserId());
  struct stat status {};
  ASSERT_EQ(::stat((folder / "control").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  ASSERT_EQ(pair.client.Send(kHead, "PING"), EPacketResult::kDone);
  // Sent before the first is read, so a socket that ran messages together would be caught.
  ASSERT_EQ(pair.client.Send({}, "second"), EPacketResult::kDone);
  std::string text;
  ASSERT_EQ(ReceiveWaiting(pair.server, text), EPacketResult::kDone);
  EXPECT_EQ(text, std::string("\x01\x02\x03\x04PING", 8));
  ASSERT_EQ(ReceiveWaiting(pair.server, text), EPacketResult::kDone);
  EXPECT_EQ(text, "second");
  // Nothing more: the reader is told so, it does not wait.
  std::string buffer(16, '\0');
  size_t length = 0;
  EXPECT_EQ(pair.server.Receive(buffer, length), EPacketResult::kWouldBlock);
}

TEST(LocalSocket, ALongMessageIsRefusedWholeAndTheNextOneStillArrives) {
  CTestTempFolder folder;
  SPair pair(folder / "control");
  ASSERT_EQ(pair.client.Send({}, std::string(100, 'x')), EPacketResult::kDone);
  ASSERT_EQ(pair.client.Send({}, "short"), EPacketResult::kDone);
  std::string text;
  EXPECT_EQ(ReceiveWaiting(pair.server, text, 64), EPacketResult::kTooLong);
  EXPECT_EQ(ReceiveWaiting(pair.server, text, 64), EPacketResult::kDone);
  EXPECT_EQ(text, "short");
}

TEST(LocalSocket, ManyMessagesSentAtOnceArriveWholeInOrderUntilThereIsNoRoom) {
  CTestTempFolder folder;
  SPair pair(folder / "control");
  // More than one slice of the kernel's headers.
  std::vector<std::string> texts;
  // 70 messages make slices of 32, 32 and 6.
  for (int i = 0; i < 70; ++i) texts.push_back("message " + std::to_string(i));
  std::vector<SPacket> packets;
  // The packets only view the strings, so `texts` must be complete first: a later push_back could
  // move them.
  for (const std::string& text : texts) packets.push_back({kHead, text});
  size_t sent = 0;
  ASSERT_EQ(pair.server.SendMany(packets, sent), EPacketResult::kDone);
  EXPECT_EQ(sent, texts.size());
  for (const std::string& text : texts) {
    std::string got;
    ASSERT_EQ(ReceiveWaiting(pair.client, got), EPacketResult::kDone);
    EXPECT_EQ(got, std::string("\x01\x02\x03\x04", 4) + text);
  }
  // A reader that takes nothing: what went is told, and what stopped the rest.
  ASSERT_TRUE(pair.server.SetSendBuffer(4096));
  const std::string big(1000, 'b');
  // 1000 messages of 1004 bytes are about 1 MB, far more than the small send buffer holds, so the
  // sending stops part of the way.
  packets.assign(1000, SPacket{kHead, big});
  ASSERT_EQ(pair.server.SendMany(packets, sent), EPacketResult::kWouldBlock);
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, packets.size());
  // Taking out exactly `sent` messages and then finding none shows that the count is true.
  for (size_t i = 0; i < sent; ++i) {
    std::string got;
    ASSERT_EQ(ReceiveWaiting(pair.client, got, 2048), EPacketResult::kDone);
    EXPECT_EQ(got.size(), 4 + big.size());
  }
  std::string buffer(2048, '\0');
  size_t length = 0;
  EXPECT_EQ(pair.client.Receive(buffer, length), EPacketResult::kWouldBlock);
  // A message too long for the socket stops the sending at its index.
  const std::string huge(8 * 1024 * 1024, 'h');
  const std::string after = "after";
  const SPacket two[] = {{kHead, huge}, {kHead, after}};
  // The second message would fit, but it must not overtake the huge one, so `sent` stays 0.
  EXPECT_EQ(pair.server.SendMany(two, sent), EPacketResult::kTooLong);
  EXPECT_EQ(sent, 0u);
  pair.client.Close();
  EXPECT_EQ(pair.server.SendMany({&two[1], 1}, sent), EPacketResult::kClosed);
  EXPECT_EQ(sent, 0u);
}

TEST(LocalSocket, AnEmptyMessageIsNotTheEndButAShutDownIs) {
  CTestTempFolder folder;
  SPair pair(folder / "control");
  ASSERT_EQ(pair.client.Send({}, ""), EPacketResult::kDone);
  // Not empty at first, so the check below proves that it was overwritten.
  std::string text = "x";
  EXPECT_EQ(ReceiveWaiting(pair.server, text), EPacketResult::kDone);
  EXPECT_EQ(text, "");
  // Receive gets 0 bytes after this as well; its check for POLLRDHUP tells the two cases apart.
  pair.client.ShutDown();
  EXPECT_EQ(ReceiveWaiting(pair.server, text), EPacketResult::kClosed);
  pair.client.Close();
  EXPECT_EQ(pair.server.Send({}, "late"), EPacketResult::kClosed);
}

TEST(LocalSocket, AStaleSocketFileIsReplacedALiveOneIsNot) {
  CTestTempFolder folder;
  const std::string path = folder / "control";
  {
    CLocalPacketSocket first;
    ASSERT_TRUE(first.Listen(path));
    CLocalPacketSocket second;
    // The probe reaches `first`, so the file counts as live and stays.
    EXPECT_FALSE(second.Listen(path));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // A listener that ended without removing its file (a crash) leaves it.
    CLocalPacketSocket stale = std::move(first);
    ::close(stale.Handle());
    CLocalPacketSocket third;
    EXPECT_TRUE(third.Listen(path)) << GetLastError();
    // Shows that the path now leads to a listener that answers, not to the stale file.
    CLocalPacketSocket client;
    EXPECT_TRUE(client.Connect(path));
  }
  // Close removed the file; a plain file in the way is never replaced.
  struct stat status {};
  EXPECT_NE(::lstat(path.c_str(), &status), 0);
  { std::ofstream(path) << "not a socket"; }
  CLocalPacketSocket fourth;
  EXPECT_FALSE(fourth.Listen(path));
  // The failed Listen must leave the file where it was.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
}

TEST(LocalSocket, TheWakeHandleWakesAWaitUntilCleared) {
  CWakeHandle wake;
  ASSERT_TRUE(wake.IsValid());
  SHandleWait wait{wake.Handle(), true};
  // A time-out of 0 asks for the present state without waiting.
  EXPECT_EQ(WaitForHandles({&wait, 1}, 0), 0);
  wake.Wake();
  // Two wakes, yet one Clear must be enough, as its read empties the counter.
  wake.Wake();
  EXPECT_EQ(WaitForHandles({&wait, 1}, 0), 1);
  EXPECT_TRUE(wait.readable);
  wake.Clear();
  EXPECT_EQ(WaitForHandles({&wait, 1}, 0), 0);
}

}  // namespace
}  // namespace Zorv::Platform
