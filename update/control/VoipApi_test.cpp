// The control interface's transport: attaching, answers and notifications,
// the attachment's 60 s, the 5 s pause, programs that do not read, floods,
// and programs of another user.
#include "update/control/VoipApi.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::Control {
namespace {

using Platform::Eventually;
using Testing::CRecordingHost;
using Testing::CTestProgram;
using Testing::SMessage;
using Strings = std::vector<std::string>;

// A timer thread wakes its owner up to 16 ms after a timer's expiry.
constexpr uint64_t kWake = 20;

// An interface on a stepped clock with a recording host.
class VoipApiTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.SetInterface(&api_);
    ASSERT_TRUE(api_.Start(false, &host_, folder_ / "t.VoipAPI"));
  }
  void TearDown() override { api_.Stop(); }

  // Moves the clock once the threads wait, and returns once they have done
  // what the new time asks of them.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(clock_.Settle(2));
    clock_.Advance(ms);
    ASSERT_TRUE(clock_.Settle(2));
  }
  void Connect(CTestProgram& program) { ASSERT_TRUE(program.Connect(api_.GetSocketPath())); }

  Ng::Testing::CSteppedClock clock_{1'000'000};
  Platform::CTestTempFolder folder_;
  CRecordingHost host_;
  CVoipAPI api_{&clock_};
};

TEST_F(VoipApiTransport, DiscoverAttachesAndTheStatusIsBroadcastASecondLater) {
  struct stat status {};
  ASSERT_EQ(::stat(api_.GetSocketPath().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  host_.Change([](CRecordingHost& h) {
    h.own = SVoipApiContact{};
    h.own->presenceStatus = 4;
  });
  CTestProgram first, second;
  Connect(first);
  Connect(second);
  first.Send(41, "VoipAPIDiscover");
  EXPECT_EQ(first.Next(), (SMessage{41, "VoipAPIAttach 0"}));
  // A command without Discover attaches the second program too.
  EXPECT_EQ(second.Exchange("PING", 42), (std::vector<SMessage>{{42, "PONG"}}));
  EXPECT_EQ(api_.AttachedCount(), 2u);
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  EXPECT_EQ(first.Next(), (SMessage{0, "USERSTATUS AWAY"}));
  EXPECT_EQ(second.Next(), (SMessage{0, "USERSTATUS AWAY"}));
}

// A program that sends a command before it discovers is attached and hears
// the status a second later; its first Discover after that still brings a
// status of its own.
TEST_F(VoipApiTransport, ACommandBeforeTheFirstDiscoverLeavesThatDiscoverItsStatus) {
  host_.Change([](CRecordingHost& h) {
    h.own = SVoipApiContact{};
    h.own->presenceStatus = 3;
  });
  CTestProgram program;
  Connect(program);
  EXPECT_EQ(program.Exchange("PING", 1), (std::vector<SMessage>{{1, "PONG"}}));
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  EXPECT_EQ(program.Next(), (SMessage{0, "USERSTATUS ONLINE"}));
  program.Send(2, "VoipAPIDiscover");
  EXPECT_EQ(program.Next(), (SMessage{2, "VoipAPIAttach 0"}));
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  EXPECT_EQ(program.Next(), (SMessage{0, "USERSTATUS ONLINE"}));
  // Only the first Discover does.
  program.Send(3, "VoipAPIDiscover");
  EXPECT_EQ(program.Next(), (SMessage{3, "VoipAPIAttach 0"}));
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  EXPECT_EQ(program.Next(50), std::nullopt);
}

TEST_F(VoipApiTransport, NotificationsReachEveryProgramAnswersOnlyTheSender) {
  CTestProgram programs[3];
  for (CTestProgram& program : programs) {
    Connect(program);
    program.Send(1, "VoipAPIDiscover");
    ASSERT_EQ(program.Next(), (SMessage{1, "VoipAPIAttach 0"}));
  }
  api_.NotifyCallStatus(3, 7);
  for (CTestProgram& program : programs) EXPECT_EQ(program.Next(), (SMessage{0, "CALL 3 STATUS INPROGRESS"}));
  // An answer carries the request's message id and goes to the sender only.
  EXPECT_EQ(programs[1].Exchange("VERSION", 0xABCDEF01), (std::vector<SMessage>{{0xABCDEF01, "VERSION 1.5"}}));
  api_.NotifyDialText("020");
  for (CTestProgram& program : programs) EXPECT_EQ(program.Next(), (SMessage{0, "DIALTEXT 020"}));
  // A program that goes leaves the others be.
  programs[0].Close();
  ASSERT_TRUE(Eventually([&] { return api_.ConnectionCount() == 2; }));
  EXPECT_EQ(api_.AttachedCount(), 2u);
  api_.NotifyGroup("3 OPENED");
  EXPECT_EQ(programs[1].Next(), (SMessage{0, "GROUP 3 OPENED"}));
  EXPECT_EQ(programs[2].Next(), (SMessage{0, "GROUP 3 OPENED"}));
}

// Notifications raised faster than they go out are sent to each program
// several at a time: every program still hears every one, in order.
TEST_F(VoipApiTransport, NotificationsRaisedTogetherReachEveryProgramInOrder) {
  CTestProgram programs[3];
  for (CTestProgram& program : programs) {
    Connect(program);
    program.Send(1, "VoipAPIDiscover");
    ASSERT_EQ(program.Next(), (SMessage{1, "VoipAPIAttach 0"}));
  }
  // Few enough for the sockets to have room: what waits for room is tried
  // again on the stepped clock.
  constexpr int kCount = 100;
  for (int i = 0; i < kCount; ++i) api_.NotifyDialText(std::to_string(i));
  for (CTestProgram& program : programs) {
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(program.Next(), (SMessage{0, "DIALTEXT " + std::to_string(i)}));
  }
  // An answer still goes to its sender only, after what was raised before.
  EXPECT_EQ(programs[2].Exchange("PING", 7), (std::vector<SMessage>{{7, "PONG"}}));
}

// A program silent for 60 s hears no more notifications; its next message
// attaches it again and schedules another status broadcast.
TEST_F(VoipApiTransport, AnAttachmentEndsSixtySecondsAfterTheLastMessage) {
  CTestProgram silent, witness;
  Connect(silent);
  Connect(witness);
  silent.Send(1, "VoipAPIDiscover");
  ASSERT_EQ(silent.Next(), (SMessage{1, "VoipAPIAttach 0"}));
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  ASSERT_EQ(silent.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));
  Advance(CVoipAPI::kAttachmentMs / 2);
  ASSERT_EQ(witness.Exchange("PING", 2), (std::vector<SMessage>{{2, "PONG"}}));
  // The status broadcast the witness's first message scheduled.
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  ASSERT_EQ(silent.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));
  ASSERT_EQ(witness.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));
  // Up to a millisecond before the minute since the silent one's Discover.
  const uint64_t elapsed = 2 * (CVoipAPI::kStatusBroadcastMs + kWake) + CVoipAPI::kAttachmentMs / 2;
  Advance(CVoipAPI::kAttachmentMs - elapsed - 1);
  EXPECT_EQ(api_.AttachedCount(), 2u);
  Advance(1 + kWake);
  ASSERT_TRUE(Eventually([&] { return api_.AttachedCount() == 1; }));
  api_.NotifyCallStatus(4, 9);
  ASSERT_EQ(witness.Next(), (SMessage{0, "CALL 4 STATUS FINISHED"}));
  // Had the notification reached it, it would come before the answer.
  EXPECT_EQ(silent.Exchange("PING", 3), (std::vector<SMessage>{{3, "PONG"}}));
  EXPECT_EQ(api_.AttachedCount(), 2u);
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  EXPECT_EQ(silent.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));
  EXPECT_EQ(witness.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));
}

TEST_F(VoipApiTransport, EveryMessageKeepsAProgramAttachedAnotherMinute) {
  CTestProgram program;
  Connect(program);
  program.Send(1, "VoipAPIDiscover");
  ASSERT_EQ(program.Next(), (SMessage{1, "VoipAPIAttach 0"}));
  Advance(CVoipAPI::kAttachmentMs * 2 / 3);
  ASSERT_FALSE(program.Exchange("PING", 2).empty());
  Advance(CVoipAPI::kAttachmentMs / 2);
  EXPECT_EQ(api_.AttachedCount(), 1u);
  Advance(CVoipAPI::kAttachmentMs / 2 - 1);
  EXPECT_EQ(api_.AttachedCount(), 1u);
  Advance(1 + kWake);
  EXPECT_EQ(api_.AttachedCount(), 0u);
}

// For 5 s after an audio-device change nothing is delivered, answers
// included; what comes later is delivered again.
TEST_F(VoipApiTransport, NothingIsDeliveredDuringThePause) {
  CTestProgram program;
  Connect(program);
  program.Send(1, "VoipAPIDiscover");
  ASSERT_EQ(program.Next(), (SMessage{1, "VoipAPIAttach 0"}));
  Advance(CVoipAPI::kStatusBroadcastMs + kWake);
  ASSERT_EQ(program.Next(), (SMessage{0, "USERSTATUS OFFLINE"}));

  api_.OnAudioDeviceChange();
  EXPECT_TRUE(api_.IsPaused());
  host_.TakeLog();
  program.Send(2, "PING");
  program.Send(3, "FOCUS");
  ASSERT_TRUE(Eventually([&] { return !host_.TakeLog().empty(); }));
  api_.NotifyAudioDevices("Mic", "Speakers", false);
  // Once the transmit thread waits again, everything queued is gone.
  Advance(CVoipAPI::kPauseMs - 1);
  EXPECT_TRUE(api_.IsPaused());
  Advance(1 + kWake);
  ASSERT_TRUE(Eventually([&] { return !api_.IsPaused(); }));
  EXPECT_EQ(program.Exchange("PING", 4), (std::vector<SMessage>{{4, "PONG"}}));
}

// A program that takes none of its messages is dropped after the pause's
// 5 s, or at once when 1 MB waits for it; the others are served meanwhile.
TEST_F(VoipApiTransport, AProgramThatDoesNotReadIsDroppedAndNobodyWaitsForIt) {
  CTestProgram stuck, greedy, other;
  Connect(stuck);
  Connect(greedy);
  Connect(other);
  const std::string big = "NAME " + std::string(60000, 'x');
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(stuck.Send(i, big));
  // (Once dropped, it cannot send any more.)
  for (uint32_t i = 0; i < 30 && greedy.Send(i, big); ++i) {
  }
  // More than 1 MB waits for the greedy one: gone without waiting 5 s.
  ASSERT_TRUE(Eventually([&] { return api_.ConnectionCount() == 2; }));
  EXPECT_EQ(other.Exchange("PING", 1), (std::vector<SMessage>{{1, "PONG"}}));
  Advance(CVoipAPI::kPauseMs - CVoipAPI::kRetryMs);
  // (The status broadcast that its first command scheduled came meanwhile.)
  EXPECT_EQ(other.Exchange("PING", 2), (std::vector<SMessage>{{0, "USERSTATUS OFFLINE"}, {2, "PONG"}}));
  EXPECT_EQ(api_.ConnectionCount(), 2u);
  Advance(CVoipAPI::kRetryMs);
  ASSERT_TRUE(Eventually([&] { return api_.ConnectionCount() == 1; }));
  EXPECT_EQ(other.Exchange("PING", 3), (std::vector<SMessage>{{3, "PONG"}}));
  // What reached its socket before is still there; then the end.
  size_t answers = 0;
  while (auto message = stuck.Next()) ++answers;
  EXPECT_GT(answers, 0u);
  EXPECT_LT(answers, 10u);
  EXPECT_TRUE(stuck.Closed());
}

TEST_F(VoipApiTransport, StopClosesEveryConnectionAndTheSocketAnotherClientsSocketIsLeftAlone) {
  CTestProgram program;
  Connect(program);
  EXPECT_EQ(program.Exchange("PING", 1), (std::vector<SMessage>{{1, "PONG"}}));
  // A second interface of the same user does not take the socket over.
  CRecordingHost otherHost;
  CVoipAPI other;
  EXPECT_FALSE(other.Start(false, &otherHost, api_.GetSocketPath()));
  EXPECT_EQ(program.Exchange("PING", 2), (std::vector<SMessage>{{2, "PONG"}}));
  const std::string path = api_.GetSocketPath();
  api_.Stop();
  EXPECT_EQ(program.Next(), std::nullopt);
  EXPECT_TRUE(program.Closed());
  struct stat status {};
  EXPECT_NE(::stat(path.c_str(), &status), 0);
  // Started again, it serves again.
  ASSERT_TRUE(api_.Start(false, &host_, path));
  CTestProgram again;
  Connect(again);
  EXPECT_EQ(again.Exchange("PING", 3), (std::vector<SMessage>{{3, "PONG"}}));
}

TEST(VoipApiCompatibleMode, TheHandshakeUsesTheOtherNames) {
  Platform::CTestTempFolder folder;
  CRecordingHost host;
  CVoipAPI api;
  host.SetInterface(&api);
  EXPECT_EQ(CVoipAPI::DefaultSocketPath("Plovik", true).substr(CVoipAPI::DefaultSocketPath("Plovik", true).rfind('/')),
            "/Plovik.SkypeControlAPI");
  ASSERT_TRUE(api.Start(true, &host, folder / "c.api"));
  CTestProgram program;
  ASSERT_TRUE(program.Connect(api.GetSocketPath()));
  program.Send(9, "SkypeControlAPIDiscover");
  EXPECT_EQ(program.Next(), (SMessage{9, "SkypeControlAPIAttach 0"}));
  // The other mode's name is no handshake here.
  EXPECT_EQ(program.Exchange("VoipAPIDiscover", 10), (std::vector<SMessage>{{10, "ERROR 2 Unknown command"}}));
}

// Python's own socket module as the program: attach, answer, and 100,000
// PINGs answered in order while the queue's overflow stays within the
// answers a program may have waiting.
TEST(VoipApiFlood, AFloodIsAnsweredInOrderWithinBoundedMemory) {
  Platform::CTestTempFolder folder;
  CRecordingHost host;
  CVoipAPI api;
  host.SetInterface(&api);
  ASSERT_TRUE(api.Start(false, &host, folder / "f.VoipAPI"));
  const std::string command = std::string("python3 ") + ZORV_SOURCE_DIR + "/update/control/testdata/flood_peer.py " +
                              api.GetSocketPath() + " 100000 2>&1";
  FILE* peer = ::popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, peer) != nullptr) output += line;
  EXPECT_EQ(::pclose(peer), 0) << output;
  EXPECT_EQ(output, "attach 1 VoipAPIAttach 0\nanswer 2 PONG\nflood ok 100000\n");
  EXPECT_LE(api.PeakQueueOverflow(), CVoipAPI::kMaxWaitingAnswers);
}

// Runs in a child process as `uid`: connects to `path` and sends a PING.
// Its exit status: 10 the connect was refused by the file's permissions,
// 11 the interface closed the connection without an answer, 12 it answered.
int ConnectAs(uid_t uid, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here: the parent has threads.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, uid) != 0 ||
        ::syscall(SYS_setuid, uid) != 0) {
      ::_exit(20);
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(errno == EACCES ? 10 : 13);
    }
    const char ping[] = {1, 0, 0, 0, 'P', 'I', 'N', 'G'};
    ::send(fd, ping, sizeof ping, MSG_NOSIGNAL);
    pollfd wait = {fd, POLLIN, 0};
    ::poll(&wait, 1, 10000);
    char answer[64];
    ::_exit(::recv(fd, answer, sizeof answer, 0) > 0 ? 12 : 11);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program of another user is refused: by the socket file's permissions,
// and, where those are opened up, by the interface itself.
TEST_F(VoipApiTransport, AProgramOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  constexpr uid_t kNobody = 65534;
  const std::string path = api_.GetSocketPath();
  EXPECT_EQ(ConnectAs(kNobody, path), 10);
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  EXPECT_EQ(ConnectAs(kNobody, path), 10);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(ConnectAs(kNobody, path), 11);
  // The user's own programs still get in.
  EXPECT_EQ(ConnectAs(::getuid(), path), 12);
  EXPECT_TRUE(host_.TakeLog().empty());
}

}  // namespace
}  // namespace Zorv::Control
