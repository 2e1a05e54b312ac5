#include "vtp/sessions/TcpSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tools/vtpproxy/TunnelService.h"
#include "vtp/VtpTcpProxyMessage.h"
#include "vtp/sessions/SessionTestSupport.h"
#include "vtp/sessions/VtpLinkTestSupport.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
using TcpSession::CTcpSession;
using TcpSession::CTcpSessionHandle;
using VtpTcpServerSession::CSessionInfo;
using VtpTcpServerSession::Private::CVtpTcpServerSessionPriv;
using EType = CVtpTcpProxyMessage::CMessageType::EMessageType;
using Zorv::Ng::CFrameworkLock;

// The tunnel user: events as lines; the bytes of each tunnel joined.
class CTunnelUser final : public TcpSession::ITcpSession {
 public:
  explicit CTunnelUser(CEventLog& log) : log_(log) {}
  void ITcpSession_Connected(CTcpSessionHandle*, uintptr_t context) override {
    log_.Add(std::to_string(context) + " Connected");
  }
  void ITcpSession_Closed(CTcpSessionHandle*, uintptr_t context, int32_t code, const std::string& text) override {
    log_.Add(std::to_string(context) + " Closed " + std::to_string(code) + " " + text);
  }
  void ITcpSession_Data(CTcpSessionHandle*, uintptr_t context, const uint8_t* bytes, uint32_t length) override {
    // In the link tests callbacks run on another thread while the test polls Received and
    // LastWriteId, so both maps need the lock.
    std::lock_guard lock(mutex_);
    received_[context] += Text(bytes, length);
    if (logData) log_.Add(std::to_string(context) + " Data " + Text(bytes, length));
  }
  void ITcpSession_DataWritten(CTcpSessionHandle*, uintptr_t context, uint32_t id) override {
    std::lock_guard lock(mutex_);
    written_[context] = id;
    if (logData) log_.Add(std::to_string(context) + " Written " + std::to_string(id));
  }
  std::string Received(uintptr_t context) {
    std::lock_guard lock(mutex_);
    // Reading through operator[] makes an empty entry, so a tunnel without data yields an empty
    // string; LastWriteId yields 0 in the same way.
    return received_[context];
  }
  uint32_t LastWriteId(uintptr_t context) {
    std::lock_guard lock(mutex_);
    return written_[context];
  }

  // Turned off where the split of the stream into callbacks depends on timing; the joined bytes
  // and the last write id are still recorded then.
  bool logData = true;

 private:
  CEventLog& log_;
  std::mutex mutex_;
  std::map<uintptr_t, std::string> received_;
  std::map<uintptr_t, uint32_t> written_;
};

// What a tunnel command on the wire says, for comparisons.
std::string Describe(const std::string& bytes) {
  CVtpTcpProxyMessage message;
  // A command that cannot be decoded becomes a line of its own, so the comparison fails visibly
  // instead of the command being lost.
  if (!message.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()))) return "undecodable";
  std::string text = CVtpTcpProxyMessage::CMessageType::GetMessageTypeText(message.m_cMessageType.eMessageType.Get());
  if (message.m_cCreateConnection.IsPresent()) {
    text += " " + std::to_string(message.m_cCreateConnection.eConnectType.Get()) + " " +
            message.m_cCreateConnection.sHost.Get() + ":" + std::to_string(message.m_cCreateConnection.iPort.Get());
  }
  if (message.m_cData.IsPresent()) {
    text += " " + Text(message.m_cData.binMessage.GetData(), message.m_cData.binMessage.GetLength());
  }
  return text;
}

// A tunnel message as the server sends it.
struct SNotification {
  EType type;
  // nullptr leaves the data part out of the message altogether, which is a different case from
  // present but empty data. For the two numbers -1 means absent, because 0 has to remain usable as
  // a value.
  const char* data = nullptr;
  int64_t writeId = -1;
  int64_t error = -1;  // with ErrorInfo: this code, detail 111
};

std::string Encode(const SNotification& n) {
  CVtpTcpProxyMessage message;
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(n.type);
  if (n.data != nullptr) {
    message.m_cData.SetPresent(true);
    message.m_cData.binMessage.Set(n.data, uint32_t(strlen(n.data)), true);
  }
  if (n.writeId >= 0) {
    message.m_cWriteId.SetPresent(true);
    message.m_cWriteId.Id.Set(uint32_t(n.writeId));
  }
  if (n.error >= 0) {
    message.m_cErrorInfo.SetPresent(true);
    message.m_cErrorInfo.eError.Set(uint32_t(n.error));
    // This detail becomes the code the user sees, while eError selects the text: 34 ends as "0
    // Closed by remote host" and 23 as "111 ConnextExFailed".
    message.m_cErrorInfo.iError.Set(n.error == 34 ? 0 : 111);
  }
  return EncodedText(message);
}

// Tunnels over TCP server sessions on a recording transport.
struct STunnelBench : SRecordingSessions {
  STunnelBench() {
    // One server only, so a single refusal already exhausts the list and ends the tunnel.
    configuration.lists["VtpTcpProxy"] = {{"10.0.0.1", 3100}};
  }
  CTcpSessionHandle* Start(uintptr_t context) {
    // The session is still connecting on return; commands stay buffered until control.Connected()
    // is called.
    CTcpSessionHandle* handle = nullptr;
    std::string error;
    EXPECT_TRUE(tunnels.Start("target.test", 80, context, &user, handle, error)) << error;
    return handle;
  }
  // The log with every sent command decoded.
  Lines Take() {
    Lines lines = log.Take();
    for (std::string& line : lines) {
      if (line.rfind("send ch", 0) == 0) {
        // The search begins at 5 to skip the space after "send". In "send ch1 XYZ" it finds
        // position 8, which leaves "send ch1" and the raw bytes "XYZ". Later spaces belong to the
        // bytes. Lines that start with "send message" do not match the prefix and stay as they
        // are.
        const size_t space = line.find(' ', 5);
        line = line.substr(0, space) + " " + Describe(line.substr(space + 1));
      }
    }
    return lines;
  }

  // `sessions` belongs to the base, so it is built before the tunnels that use it and destroyed
  // after them.
  CTcpSession tunnels{&sessions};
  CTunnelUser user{log};
};

// Commands wait in the session until it is connected, then go out in the
// order they were given: the client never waits for Notify_Connected.
TEST(TcpSession, CommandsGoOutInOrderWithoutWaitingForTheTarget) {
  STunnelBench bench;
  CTcpSessionHandle* tunnel = bench.Start(1);
  bench.tunnels.Write(tunnel, reinterpret_cast<const uint8_t*>("GET /"), 5);
  bench.tunnels.Close(tunnel);
  // Only the session start has reached the transport; the connect, write and close commands are
  // all waiting in the slot.
  EXPECT_EQ(bench.Take(), (Lines{"start 10.0.0.1:3100"}));
  bench.control.Connected();
  bench.tunnels.Write(tunnel, reinterpret_cast<const uint8_t*>("late"), 4);
  // The three buffered commands go out as encoded bytes. The late write finds the session
  // connected, so the message object itself is handed to the transport, which logs it in another
  // form.
  EXPECT_EQ(bench.Take(), (Lines{"send ch1 Cmd_CreateConnection 3 target.test:80", "send ch1 Cmd_WriteData GET /",
                                 "send ch1 Cmd_CloseConnection", "send message ch1 38"}));
  EXPECT_EQ(bench.tunnels.Count(), 1u);  // Close only asks
}

TEST(TcpSession, NotificationsReachTheUserAndEndsCancelTheSession) {
  struct Case {
    SNotification notification;
    Lines expected;
  };
  // Besides the normal notifications, this covers ones that lack their data or write id, a command
  // type coming from the server and an unknown type: these are dropped and the tunnel lives on. A
  // Notify_Closed without error info still ends it, with -1 and "Unspecified".
  const Case cases[] = {
      {{EType::Notify_Connected}, {"1 Connected"}},
      {{EType::Notify_ReceivedData, "abc"}, {"1 Data abc"}},
      {{EType::Notify_ReceivedData}, {}},
      {{EType::Notify_DataWritten, nullptr, 7}, {"1 Written 7"}},
      {{EType::Notify_DataWritten}, {}},
      {{EType::Cmd_WriteData, "echoed command"}, {}},
      {{EType(99)}, {}},
      {{EType::Notify_Closed}, {"1 Closed -1 Unspecified", "cancel ch1"}},
      {{EType::Notify_Closed, nullptr, -1, 34}, {"1 Closed 0 Closed by remote host", "cancel ch1"}},
      {{EType::Notify_ConnectError, nullptr, -1, 23}, {"1 Closed 111 ConnextExFailed", "cancel ch1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notification.type);
    STunnelBench bench;
    bench.Start(1);
    bench.control.Connected();
    bench.Take();
    bench.Receive(Encode(c.notification));
    EXPECT_EQ(bench.Take(), c.expected);
    // After an end the tunnel is gone: nothing more reaches the user.
    bench.Receive(Encode({EType::Notify_Connected}));
    // In this table just the ending cases expect two lines, the Closed and the cancel. The extra
    // Notify_Connected is the probe: a live tunnel reports it, an ended one must stay silent.
    const bool ended = c.expected.size() == 2;
    EXPECT_EQ(bench.Take(), ended ? Lines{} : Lines{"1 Connected"});
    EXPECT_EQ(bench.tunnels.Count(), ended ? 0u : 1u);
  }
}

TEST(TcpSession, UndecodableMessagesAndOtherSessionsAreIgnored) {
  STunnelBench bench;
  CTcpSessionHandle* tunnel = bench.Start(1);
  CTcpSessionHandle* second = bench.Start(2);
  bench.control.Connected();
  bench.Take();
  bench.Receive("\x01\x02 not a message");
  // The first tunnel's record, reported by the second tunnel's session.
  const std::string data = Encode({EType::Notify_ReceivedData, "x"});
  // The bytes are a valid data notification and both tunnels are alive, so only the mismatch
  // between session and context can explain the silence. Matching the context alone would deliver
  // "x" to the wrong tunnel.
  bench.tunnels.IVtpTcpServerSession_Data(second->session, uintptr_t(tunnel),
                                          reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
  EXPECT_EQ(bench.Take(), Lines{});
}

TEST(TcpSession, EveryOtherEndIsReportedOnce) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the bench
    // it acts on.
    void (*end)(STunnelBench&);
    Lines expected;
  };
  const Case cases[] = {
      {"the session stops",
       [](STunnelBench& b) { b.Stop(5, "gone"); },
       {"1 Closed 5 gone"}},
      {"every tunnel server refuses",
       [](STunnelBench& b) { b.control.Refused(); },
       {"1 Closed -1 Server refuses connection"}},
      {"the server is going down",
       [](STunnelBench& b) {
         // Calls the session layer through the channel, as the transport would. The channel is
         // still open after a stop request, so this is the one case here in which the tunnel has
         // to cancel it.
         b.control.last->rxVtp->IVtpProtocolRxVtp_StopRequest(b.control.last, b.control.last->context);
       },
       {"1 Closed -1 Server is going down", "cancel ch1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STunnelBench bench;
    CTcpSessionHandle* tunnel = bench.Start(1);
    bench.Take();
    // The session has not been connected yet, so the connect command is still buffered when the
    // end comes and must vanish with the slot.
    c.end(bench);
    EXPECT_EQ(bench.Take(), c.expected);
    EXPECT_EQ(bench.tunnels.Count(), 0u);
    EXPECT_FALSE(bench.sessions.Slot(0).inUse);
    // The dead handle is refused, not used.
    bench.tunnels.Write(tunnel, reinterpret_cast<const uint8_t*>("x"), 1);
    bench.tunnels.Close(tunnel);
    EXPECT_EQ(bench.Take(), Lines{});
  }
}

TEST(TcpSession, AStartThatFailsLeavesNothingAndSaysWhy) {
  STunnelBench bench;
  bench.configuration.lists.clear();
  // Starts as a non-null value, to prove that a failing Start clears the handle.
  CTcpSessionHandle* handle = reinterpret_cast<CTcpSessionHandle*>(1);
  std::string error;
  EXPECT_FALSE(bench.tunnels.Start("target.test", 80, 1, &bench.user, handle, error));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(error, "Wellknown server [VtpTcpProxy] could not be resolved or max retries exceeded");
  EXPECT_EQ(bench.tunnels.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Through a real VTP link, the stand-in's tunnel service and a loopback target.

// Sends back what it reads; closes the connection when it reads "bye".
class CEchoTarget {
 public:
  CEchoTarget() : address_(Zorv::TestPeers::PickLoopbackAddress()) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname reads it back after the bind.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(listen_, 4) == 0;
    socklen_t size = sizeof at;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    // Started last, when the socket and the other members Serve relies on are set.
    thread_ = std::thread([this] { Serve(); });
  }
  ~CEchoTarget() {
    ::shutdown(listen_, SHUT_RDWR);
    // The shutdown before this wakes a blocked accept4, so Serve returns and the join can finish.
    // It does not wake a recv on an accepted connection: tunnels to this target must have ended
    // first.
    thread_.join();
    ::close(listen_);
  }
  bool ok() const { return ok_; }
  const std::string& Address() const { return address_; }
  int32_t Port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      // Connections are served one at a time; a second one waits in the backlog until the first is
      // closed.
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string tail;
      char buffer[8192];
      for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would
        // kill the test process.
        if (::send(fd, buffer, size_t(got), MSG_NOSIGNAL) != got) break;
        tail = (tail + std::string(buffer, size_t(got)));
        // Keeps the last three bytes across reads, so a split "bye" is still found: "xb" followed
        // by "ye" gives "xbye", cut to "bye". The echo is sent before this check, so the closing
        // word comes back too.
        tail = tail.substr(tail.size() > 3 ? tail.size() - 3 : 0);
        if (tail == "bye") break;
      }
      ::close(fd);
    }
  }

  std::string address_;
  int listen_ = -1;
  int32_t port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

class TcpTunnelOverVtpTest : public CVtpLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target.ok());
    configuration.IOs_Configuration_SetWellKnownServerAddressList("VtpTcpProxy", {{"10.20.0.5", 3100}});
    proxy.RegisterService("10.20.0.5:3100", service);
    CVtpLinkTest::SetUp();
    ASSERT_TRUE(TransportUp());
  }
  CTcpSessionHandle* Start(uintptr_t context, const std::string& host, int32_t port) {
    // Held for the call alone. Polling for a result with the lock held would keep out the
    // callbacks that produce it.
    CFrameworkLock lock;
    CTcpSessionHandle* handle = nullptr;
    std::string error;
    EXPECT_TRUE(tunnels.Start(host, port, context, &user, handle, error)) << error;
    return handle;
  }
  void Write(CTcpSessionHandle* tunnel, const std::string& bytes) {
    CFrameworkLock lock;
    tunnels.Write(tunnel, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  }
  // The tunnel is gone on both sides: no record, no session slot, no open channel.
  bool NothingLeft() {
    const bool client = Zorv::Platform::Eventually([&] {
      CFrameworkLock lock;
      for (uint32_t i = 0; i < CVtpTcpServerSessionPriv::kSlotCount; ++i) {
        if (sessions.Slot(i).inUse) return false;
      }
      return tunnels.Count() == 0;
    });
    return client && proxy.WaitUntil([](const Zorv::VtpProxy::CVtpProxy::SRecord& record) {
      for (const auto& [key, channel] : record.channels) {
        if (channel.open) return false;
      }
      return true;
    });
  }

  CEchoTarget target;
  std::shared_ptr<Zorv::VtpProxy::CTunnelService> service = std::make_shared<Zorv::VtpProxy::CTunnelService>(proxy);
  CTcpSession tunnels{&sessions};
  CTunnelUser user{log};
};

TEST_F(TcpTunnelOverVtpTest, BytesFlowBothWaysUntilTheTargetCloses) {
  user.logData = false;
  CTcpSessionHandle* tunnel = Start(1, target.Address(), target.Port());
  Write(tunnel, "hello ");  // before the target is reached
  std::string sent = "hello ";
  for (int i = 0; i < 64; ++i) {
    std::string chunk(16 * 1024, char('a' + i % 26));
    // The letters repeat after 26 chunks, so chunks 0 and 26 would be equal without this mark, and
    // a swap of the two would go unnoticed.
    chunk[0] = char(i);
    Write(tunnel, chunk);
    sent += chunk;
  }
  ASSERT_TRUE(Zorv::Platform::Eventually([&] { return user.Received(1).size() >= sent.size(); }));
  // Compared as a bool so that a failure does not print about a megabyte. Equality also catches
  // surplus bytes, which the >= above lets through.
  EXPECT_TRUE(user.Received(1) == sent);
  // "hello " and the 64 chunks make 65 writes, and the ids count from 1.
  EXPECT_TRUE(Zorv::Platform::Eventually([&] { return user.LastWriteId(1) == 65; }));
  Write(tunnel, "bye");
  EXPECT_TRUE(Logged("1 Closed 0 Closed by remote host")) << ::testing::PrintToString(log.Lines());
  EXPECT_EQ(log.Lines(), (Lines{"1 Connected", "1 Closed 0 Closed by remote host"}));
  EXPECT_TRUE(NothingLeft());
  EXPECT_EQ(service->Connects(), 1);
}

TEST_F(TcpTunnelOverVtpTest, EndsThatAreNotTheTargetsCloseReachTheUserOnce) {
  const std::string nobody = Zorv::TestPeers::PickLoopbackAddress();
  // Nobody listens on this port, so the tunnel server itself is reached but its connect to the
  // target fails.
  const int32_t closedPort = Zorv::TestPeers::FreeTcpPort(nobody);
  CTcpSessionHandle* asked = Start(1, target.Address(), target.Port());
  Start(2, nobody, closedPort);
  {
    CFrameworkLock lock;
    CTcpSessionHandle* handle = nullptr;
    std::string error;
    // A tunnel server the stand-in does not know refuses the session.
    ASSERT_TRUE(tunnels.Start(target.Address(), target.Port(), 3, &user, handle, error, "10.20.0.9", 3100)) << error;
  }
  // Waits until the target is reached, so that the Close below ends an established connection.
  ASSERT_TRUE(Logged("1 Connected"));
  {
    CFrameworkLock lock;
    tunnels.Close(asked);
  }
  EXPECT_TRUE(Logged("1 Closed 0 Closed by local host"));
  EXPECT_TRUE(Logged("2 Closed 111 ConnextExFailed"));
  EXPECT_TRUE(Logged("3 Closed 0 A connection could not be established"));
  EXPECT_TRUE(NothingLeft());
  // One Connected and three Closed lines; a fifth would mean that an end was reported twice.
  EXPECT_EQ(log.Lines().size(), 4u) << ::testing::PrintToString(log.Lines());
}

}  // namespace
}  // namespace Vtp::Test
