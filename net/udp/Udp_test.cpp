/*
 * Runs the UDP facade against real loopback sockets: an echo, send errors, a retry after a failed
 * bind, recovery from a failed read, and shutdown. Tests open listeners through OpenOn with a
 * recording owner on their own stack, then compare what that owner and the status recorder
 * collected. Reports can arrive inside Open or later on other threads, so the records have mutexes
 * and the tests poll with Eventually. The UDP instance is shared by the whole process; the fixture
 * initialises it before a test and drains it afterwards.
 */
#include "net/udp/Udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/SystemReferences.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "net/udp/UdpListener.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections {
namespace {

using Platform::Eventually;

// Records every report; optionally sends each datagram back.
class CRecordingOwner final : public Udp::IUdp {
 public:
  void IUdp_Up(uint32_t reference, uintptr_t, const char* address, uint16_t port) override {
    // Checks the contract that reports are made with the framework lock held. The lock order is
    // therefore framework lock first, then mutex_; a test must not ask for the framework lock
    // while it holds mutex_.
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard lock(mutex_);
    ups.push_back({reference, address, port});
  }
  void IUdp_Down(uint32_t, uintptr_t, const Udp::SUdpError& error) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard lock(mutex_);
    downs.push_back(error);
  }
  void IUdp_Data(uint32_t reference, uintptr_t, const sockaddr_in& from, const uint8_t* data,
                 uint32_t length) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    if (echo) {
      // The echo goes out before mutex_ is taken, so no UDP call runs with that mutex held. The
      // sender's port arrives in network order and SendTo takes host order, hence the ntohs.
      char address[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
      Udp::SendTo(reference, address, ntohs(from.sin_port), data, length, nullptr);
    }
    std::lock_guard lock(mutex_);
    received.emplace_back(data, data + length);
  }

  // The address is copied into a string, so the record does not depend on how long the reported
  // pointer stays valid.
  struct SUp {
    uint32_t reference;
    std::string address;
    uint16_t port;
  };
  size_t Ups() {
    std::lock_guard lock(mutex_);
    return ups.size();
  }
  size_t Downs() {
    std::lock_guard lock(mutex_);
    return downs.size();
  }
  size_t Received() {
    std::lock_guard lock(mutex_);
    return received.size();
  }

  // Read by IUdp_Data without mutex_, so it has to be set before the listener is opened.
  bool echo = false;
  std::mutex mutex_;
  // Reports append to these under mutex_. Tests index them directly only once the expected count
  // has been reached and no further report of that sort is due.
  std::vector<SUp> ups;
  std::vector<Udp::SUdpError> downs;
  std::vector<std::vector<uint8_t>> received;
};

class CStatusRecorder final : public Udp::IUdpStatus {
 public:
  void SendUdpStatus(uint32_t status, uint32_t type, uint32_t textField, const std::string& text, uint32_t portField,
                     uint16_t port) override {
    std::lock_guard lock(mutex_);
    // One report becomes one string, status/type/textField=text/portField=port, so a test can
    // compare all the fields at once.
    lines.push_back(std::to_string(status) + "/" + std::to_string(type) + "/" + std::to_string(textField) + "=" +
                    text + "/" + std::to_string(portField) + "=" + std::to_string(port));
  }
  std::mutex mutex_;
  std::vector<std::string> lines;
};

uint32_t NetworkOrder(const std::string& dotted) {
  in_addr address{};
  ::inet_pton(AF_INET, dotted.c_str(), &address);
  return address.s_addr;
}

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFrameworkThreadPool::GetInstance().Init();
    ASSERT_TRUE(CUdp::GetInstance().Init());
    address_ = TestPeers::PickLoopbackAddress();
  }
  // Exit starts the closing and WaitUntilEmpty gives the listeners up to 10 s to go. The sink is
  // reset so that the next test does not inherit a pointer to a recorder of this one.
  void TearDown() override {
    CUdp::GetInstance().Exit();
    EXPECT_TRUE(CUdp::GetInstance().WaitUntilEmpty(10000));
    CUdp::GetInstance().SetStatusSink(nullptr);
  }

  // Port 0 takes a port from the allocator; the tests learn the number from IUdp_Up. The 7 is the
  // context handed back with each report, which the recording owner ignores.
  uint32_t OpenOn(CRecordingOwner& owner, uint16_t port = 0) {
    uint32_t reference = 0;
    EXPECT_TRUE(Udp::Open(Udp::kProtocolUdp, 7, &owner, reference, port, NetworkOrder(address_), 0, false));
    return reference;
  }

  std::string address_;
};

// The ordinary use: two listeners on loopback, one echoes what the other sends.
TEST_F(UdpTest, LoopbackEcho) {
  CRecordingOwner client;
  CRecordingOwner server;
  server.echo = true;
  uint32_t serverRef = OpenOn(server);
  uint32_t clientRef = OpenOn(client);
  // ups can be read without the mutex here because the first set-up runs on the thread that calls
  // Open, so its report is already in.
  ASSERT_EQ(server.ups.size(), 1u) << "up before Open returned";
  ASSERT_EQ(client.ups.size(), 1u);
  EXPECT_EQ(server.ups[0].reference, serverRef);
  EXPECT_EQ(server.ups[0].address, address_);
  EXPECT_GE(server.ups[0].port, 10000);

  const std::vector<uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
  Udp::SUdpError error;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Udp::SendTo(clientRef, address_.c_str(), server.ups[0].port, hello.data(), 5, &error)) << error.text;
  }
  // Three datagrams travel client to server and back; the client's count reaches 3 only if both
  // listeners post a new receive after each datagram.
  ASSERT_TRUE(Eventually([&] { return client.Received() == 3; }));
  EXPECT_EQ(client.received[0], hello);

  Udp::Close(serverRef);
  Udp::Close(clientRef);
  // Close takes the reference by reference and zeroes it, so the caller cannot use the old number
  // by accident.
  EXPECT_EQ(serverRef, 0u);
  // Waiting here, and not just in TearDown, matters: the owners live on this stack and must
  // outlast the listeners that report to them.
  EXPECT_TRUE(CUdp::GetInstance().WaitUntilEmpty(10000));
  EXPECT_EQ(client.Downs() + server.Downs(), 0u) << "no callback after a close";
}

TEST_F(UdpTest, SendErrors) {
  CRecordingOwner owner;
  uint32_t reference = OpenOn(owner);
  const uint8_t byte = 1;
  struct SCase {
    const char* name;
    uint32_t reference;
    const char* address;
    int32_t code;
    const char* text;
  };
  const SCase cases[] = {
      {"three numbers", reference, "127.0.0", -1, "Could not convert [127.0.0] to a valid ip-address"},
      {"a name", reference, "localhost", -1, "Could not convert [localhost] to a valid ip-address"},
      {"an unknown reference", reference + 1000, "127.0.0.1", -1, "Unknown UDP reference"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Udp::SUdpError error;
    EXPECT_FALSE(Udp::SendTo(c.reference, c.address, 9, &byte, 1, &error));
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, c.text);
  }
  // The low 8 bits of each number make the address; a closed port takes the
  // datagram without complaint, and the listener goes on.
  EXPECT_TRUE(Udp::SendTo(reference, "383.0.0.1", TestPeers::FreeUdpPort("127.0.0.1"), &byte, 1, nullptr));
  // Closing reference 0 has to be harmless, since that is the value a closed reference is left
  // with.
  uint32_t unknown = 0;
  Udp::Close(unknown);
  EXPECT_EQ(unknown, 0u);
  Udp::Close(reference);
  EXPECT_EQ(owner.Downs(), 0u);
}

// A port in use fails the set-up; the listener reports it, waits 5 s (of
// the fake clock) and binds once the port is free.
TEST_F(UdpTest, ListenerRetriesUntilItsPortIsFree) {
  Platform::CFakeClock clock;
  Platform::CClockOverride useClock(clock);
  CStatusRecorder status;
  CUdp::GetInstance().SetStatusSink(&status);

  // The blocker binds to port 0 so that the system picks a free port; getsockname then tells which
  // one, and the listener is opened on that same address and port.
  const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = NetworkOrder(address_);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&local), &length);
  const uint16_t port = ntohs(local.sin_port);

  CRecordingOwner owner;
  uint32_t reference = OpenOn(owner, port);
  ASSERT_EQ(owner.Downs(), 1u) << "reported before Open returned";
  EXPECT_EQ(owner.downs[0].code, EADDRINUSE);
  // The 98 at the end is EADDRINUSE on Linux. The same text reaches the owner and the status sink,
  // the latter with the requested port beside it.
  EXPECT_EQ(owner.downs[0].text, "Could not bind socket to adapter [WSAerror:98");
  ASSERT_EQ(status.lines.size(), 1u);
  EXPECT_EQ(status.lines[0], "1193/3/1043=Could not bind socket to adapter [WSAerror:98/1046=" + std::to_string(port));
  Udp::SUdpError error;
  const uint8_t byte = 1;
  EXPECT_FALSE(Udp::SendTo(reference, "127.0.0.1", 9, &byte, 1, &error));
  EXPECT_EQ(error.text, "State is not UP, so we can not send");

  // Still in use at the next attempt: down again.
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
  // Time may be advanced only once the listener's thread is waiting on the fake clock. Advanced
  // earlier, the wait would start from the later time and 5000 ms would not end it.
  clock.Advance(5000);
  ASSERT_TRUE(Eventually([&] { return owner.Downs() == 2; }));
  ::close(blocker);
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1 && owner.Downs() == 2; }));
  // Pins the delay down to the millisecond: after 4999 ms there must be no attempt, and the last 1
  // ms completes the 5000 and brings the listener up.
  clock.Advance(4999);
  EXPECT_EQ(owner.Ups(), 0u);
  clock.Advance(1);
  ASSERT_TRUE(Eventually([&] { return owner.Ups() == 1; }));
  EXPECT_EQ(owner.ups[0].port, port);
  EXPECT_TRUE(Udp::SendTo(reference, "127.0.0.1", 9, &byte, 1, &error)) << error.text;

  Udp::Close(reference);
  EXPECT_TRUE(CUdp::GetInstance().WaitUntilEmpty(10000));
}

// The completion layer reports a failed receive. A failure for good is
// reported (IUdp_Down and the status message) and the listener sets itself
// up again at once, with a new socket that receives; after a harmless one
// (an oversized datagram, a report of an earlier send to a closed port) it
// just goes on.
TEST_F(UdpTest, ListenerSetsItselfUpAgainAfterAFailedRead) {
  CStatusRecorder status;
  CUdp::GetInstance().SetStatusSink(&status);
  struct SCase {
    int error;
    bool setUpAgain;
  };
  // The first two errors need a new socket, so a second up follows one down; the last two must
  // leave the listener as it was, with one up and no down.
  const SCase cases[] = {{EHOSTUNREACH, true}, {EIO, true}, {ECONNREFUSED, false}, {EMSGSIZE, false}};
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.error);
    {
      std::lock_guard lock(status.mutex_);
      status.lines.clear();
    }
    CRecordingOwner owner;
    uint32_t reference = OpenOn(owner);
    ASSERT_EQ(owner.Ups(), 1u);

    // The failure is made by hand: a receive completion that carries the error and the listener's
    // current link, passed straight to OnCompletion. The link is guarded by the framework lock, so
    // it is read under it.
    Net::Io::SCompletion failed;
    failed.operation = Net::Io::EOperation::kReceiveFrom;
    failed.error = c.error;
    CUdpListener* listener = nullptr;
    {
      CFrameworkLock lock;
      listener = static_cast<CUdpListener*>(FetchSystemReference(reference));
      failed.link = listener->Link();
    }
    listener->OnCompletion(failed);

    if (c.setUpAgain) {
      ASSERT_TRUE(Eventually([&] { return owner.Ups() == 2; }));
      ASSERT_EQ(owner.Downs(), 1u);
      const std::string text = "Read stopped in StateOperational(2). WSAError:" + std::to_string(c.error);
      EXPECT_EQ(owner.downs[0].code, c.error);
      EXPECT_EQ(owner.downs[0].text, text);
      std::lock_guard lock(status.mutex_);
      // The port field is 0 here, as this listener was opened with port 0; the bind failure in the
      // test above carried the port asked for.
      EXPECT_EQ(status.lines, std::vector<std::string>{"1193/3/1043=" + text + "/1046=0"});
    }
    // Takes the port of the latest up, because a listener opened with port 0 may have another port
    // after its second set-up.
    const sockaddr_in to = [&] {
      std::lock_guard lock(owner.mutex_);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = NetworkOrder(address_);
      address.sin_port = htons(owner.ups.back().port);
      return address;
    }();
    const uint8_t byte = 7;
    ASSERT_EQ(::sendto(sender, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    // Arrival of the datagram shows that a receive is in flight on the current socket, which the
    // up report alone would not prove.
    ASSERT_TRUE(Eventually([&] { return owner.Received() == 1; }));
    EXPECT_EQ(owner.Ups(), c.setUpAgain ? 2u : 1u);
    EXPECT_EQ(owner.Downs(), c.setUpAgain ? 1u : 0u);
    Udp::Close(reference);
    EXPECT_TRUE(CUdp::GetInstance().WaitUntilEmpty(10000));
  }
  ::close(sender);
}

// The references are dropped on purpose, so nothing but Exit can close the two listeners. TearDown
// calls Exit once more, which therefore has to stand being repeated.
TEST_F(UdpTest, ExitClosesEveryListener) {
  CRecordingOwner owner;
  OpenOn(owner);
  OpenOn(owner);
  EXPECT_EQ(CUdp::GetInstance().ListenerCount(), 2);
  CUdp::GetInstance().Exit();
  EXPECT_TRUE(CUdp::GetInstance().WaitUntilEmpty(10000));
  EXPECT_EQ(owner.Downs(), 0u);
}

}  // namespace
}  // namespace Zorv::Ng::Connections
