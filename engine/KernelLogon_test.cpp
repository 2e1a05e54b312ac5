// The logon-path messages as they leave through CKernel::Send, decoded with
// the legacy signalling codec: every element each one carries, and nothing
// else; the header, sequence numbers, encipher flag and route Send gives
// them; and that no secret reaches the trace.
#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <set>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

// The elements a decoded message holds, without the older versions the
// encoder writes beside the newer ones for older receivers.
std::set<int> Present(const M& message) {
  // These two are left out of the comparison, so the expected sets below name only what the
  // senders set themselves.
  static const std::set<int> derived = {M::ieUserstatusV1, M::ieEmailAddressV1};
  std::set<int> present;
  for (int element = 0; element < M::kElementCount; ++element) {
    if (message.IsPresent(static_cast<M::EIE>(element)) && derived.count(element) == 0) present.insert(element);
  }
  return present;
}

// What Send adds to every message.
const std::set<int> kSendElements = {M::ieHeaderV2, M::ieAppInfo, M::ieLanguageV1};

// Takes its set by value, so adding the common elements leaves the table's own set untouched.
std::set<int> With(std::set<int> elements) {
  elements.insert(kSendElements.begin(), kSendElements.end());
  return elements;
}

// Runs each table row on a fresh bench: it shapes the fake host from the row, sends one logon or
// registration, and compares the decoded result field by field. Set equality makes a missing
// element fail as well as an extra one.
TEST(KernelLogon, ElementsOfEachLogonPathMessage) {
  struct SCase {
    const char* name;
    const char* line;      // the command line
    bool registering;      // register instead of logon
    int32_t speed;         // connection speed
    bool adapter;          // a physical adapter and a local address exist
    bool version;          // the version block's product version reads
    bool picture;          // a display picture file of 3 bytes exists
    std::set<int> elements;
    // The expected status as its raw number; like `silent`, it is not checked for a registration.
    uint32_t status;
    bool silent;
    std::array<int16_t, 4> codecs;
  };
  // Written as plain numbers, not through the Codecs constants, so that a change in a constant's
  // value fails here too.
  const std::array<int16_t, 4> kDefaultCodecs = {9, 10, 3, 1};
  const std::array<int16_t, 4> kSlowCodecs = {10, 3, 9, 1};
  const std::set<int> kLogon = {M::iePasswordV1, M::ieUserstatusV2, M::ieProductInfoV1, M::ieQoxInfoV1,
                                M::ieLogonMediaInfoV1, M::ieMacAddressV1, M::iePrivateAddressV1, M::ieChecksumV1,
                                M::ieProcessVersionV1};
  // Without an adapter just the hardware address and the private address drop out; the rest of the
  // logon stays.
  const std::set<int> kLogonBare = {M::iePasswordV1, M::ieUserstatusV2, M::ieProductInfoV1, M::ieQoxInfoV1,
                                    M::ieLogonMediaInfoV1, M::ieChecksumV1, M::ieProcessVersionV1};
  std::set<int> logonWithPicture = kLogon;
  logonWithPicture.insert(M::ieDisplayPictureChecksumV1);
  // Unlike a logon, a registration carries no user status and no executable checksum.
  const std::set<int> kRegister = {M::iePasswordV1,   M::ieProductInfoV1,    M::ieQoxInfoV1,   M::ieMacAddressV1,
                                   M::iePrivateAddressV1, M::ieUserInfoV2, M::ieFirstNameV1, M::ieMiddleNameV1,
                                   M::ieLastNameV1,   M::ieCompanyV1,        M::ieZipcodeV1,   M::ieAreacodeV1,
                                   M::ieLogonMediaInfoV1, M::ieProcessVersionV1};
  // The rows also vary how a switch is written: "-status:BUSY" and "/status=away" must both be
  // understood, in either letter case.
  const SCase cases[] = {
      {"logon", "plovik", false, 0, true, true, false, kLogon, 3, false, kDefaultCodecs},
      {"logon busy and silent on a slow line", "plovik -status:BUSY -logonsilent", false, 1, true, true, false, kLogon,
       6, true, kSlowCodecs},
      {"logon away", "plovik /status=away", false, 0, true, true, false, kLogon, 4, false, kDefaultCodecs},
      {"logon with an unknown status", "plovik -status:dancing", false, 0, true, true, false, kLogon, 3, false,
       kDefaultCodecs},
      {"logon without an adapter", "plovik", false, 0, false, true, false, kLogonBare, 3, false, kDefaultCodecs},
      // The signalling codec requires the version element of a logon: the
      // report mail goes out, the logon cannot.
      {"logon without a readable version", "plovik", false, 0, true, false, false, {}, 3, false, kDefaultCodecs},
      {"logon with a display picture", "plovik", false, 0, true, true, true, logonWithPicture, 3, false,
       kDefaultCodecs},
      {"register", "plovik", true, 0, true, true, false, kRegister, 0, false, kDefaultCodecs},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    // Declared outside the `if` below, so the folder is still there when the kernel reads the
    // picture during the send.
    Platform::CTestTempFolder pictures;
    ASSERT_TRUE(bench.Init());
    bench.host.line = CCommandLine(c.line);
    bench.kernel.SetConnectionSpeed(c.speed);
    bench.host.haveMac = c.adapter;
    // Held in host byte order here; the check further down compares the sent value with its htonl
    // form. 0 stands for no local address.
    bench.host.localAddress = c.adapter ? 0x0a000105 : 0;
    bench.host.versionReadable = c.version;
    if (c.picture) {
      bench.host.pictureFolder = pictures.Path();
      ASSERT_TRUE(Platform::CreateFolders(pictures.Path() + "/My Display Pictures"));
      // The byte ff is there on purpose: it shows whether the checksum adds bytes as unsigned.
      ASSERT_TRUE(Platform::WriteFileAtomically(pictures.Path() + "/My Display Pictures/me.png", "\x01\x02\xff"));
      bench.settings.picture = "me";
    }
    bench.kernel.SetSessionId(0x11223344);
    if (c.registering) {
      // Gives the kernel the e-mail address, phone number and country that the registration must
      // carry.
      bench.kernel.Register("anna@mail.example", "+31201234567", 528, kNoWindow, 0);
      bench.kernel.SetSessionId(0x11223344);  // a new attempt starts at 0
      // Drops whatever Register sent by itself, so that `messages[0]` is the registration under
      // test.
      bench.p2p.messages.clear();
      bench.kernel.SendRegisterMessage();
    } else {
      bench.kernel.SendLogonMessage(false);
    }
    // With no version the encoder refuses the logon, so there is nothing to decode: the row checks
    // the report mail and moves on. The fake host stores a mail as subject, "|" and body.
    if (!c.version) {
      EXPECT_TRUE(bench.p2p.messages.empty());
      ASSERT_EQ(bench.host.mails.size(), 1u);
      EXPECT_EQ(bench.host.mails[0],
                "Unable to retrieve product version (logon)|Product info could not be retrieved from the "
                "resource.\r\n[GetProductVersion - sscanf [13]");
      continue;
    }
    // An ASSERT, since the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(bench.p2p.messages.size(), 1u);
    const M message = bench.p2p.messages[0].Decoded();
    EXPECT_EQ(Present(message), With(c.elements));
    EXPECT_EQ(message.m_tHeader.messagetype, c.registering ? M::mtRegister : M::mtLogon);
    EXPECT_EQ(message.m_tHeader.sessionid, 0x11223344u);
    EXPECT_EQ(message.m_tHeader.username, "anna");
    EXPECT_EQ(message.m_tPasswordV1.password, "s3cret");
    EXPECT_EQ(message.m_tProductInfoV1.product, 300);
    EXPECT_EQ(message.m_tProductInfoV1.brand, 825);
    EXPECT_EQ(message.m_tQoxInfoV1.customer, 0u);
    EXPECT_EQ(message.m_tQoxInfoV1.product, 203);
    const IELogonMediaInfoV1& media = message.m_tLogonMediaInfoV1;
    EXPECT_EQ(media.tCodecs.ValidCodecs, 4);
    EXPECT_TRUE(std::equal(c.codecs.begin(), c.codecs.end(), media.tCodecs.Codecs.begin()));
    EXPECT_TRUE(media.tMediaEncapsulation.bZorvCustom1 && media.tMediaEncapsulation.bZorvCustom2 &&
                media.tMediaEncapsulation.bZorvCustom3 && !media.tMediaEncapsulation.bRtp);
    if (c.adapter) {
      EXPECT_EQ(message.m_tMacAddressV1.address, bench.host.mac);
      EXPECT_EQ(message.m_tPrivateAddressV1.address.address, htonl(0x0a000105));
      EXPECT_EQ(message.m_tPrivateAddressV1.address.port, 0u);
    }
    EXPECT_EQ(message.m_tProcessVersionV1.process, 1);
    EXPECT_EQ(message.m_tProcessVersionV1.major, 3u);
    EXPECT_EQ(message.m_tProcessVersionV1.minor, 1u);
    EXPECT_EQ(message.m_tProcessVersionV1.build, 722u);
    EXPECT_TRUE(bench.host.mails.empty());
    // 01 02 ff must sum to 258.
    if (c.picture) { EXPECT_EQ(message.m_tDisplayPictureChecksumV1.Checksum, 1u + 2u + 255u); }
    if (!c.registering) {
      EXPECT_EQ(static_cast<uint32_t>(message.m_tUserstatusV2.status), c.status);
      EXPECT_EQ(message.m_tUserstatusV2.silent, c.silent);
      EXPECT_EQ(message.m_tChecksumV1.Checksum, 0x1234abcdu);
    } else {
      const IEUserInfoV2& info = message.m_tUserInfoV2;
      EXPECT_EQ(info.username, "anna");
      EXPECT_EQ(info.emailaddress, "anna@mail.example");
      EXPECT_EQ(info.country, 528u);
      // Only one phone number was registered, so it takes slot 0 as the home number and slot 1
      // stays empty.
      EXPECT_EQ(info.phonenr[0], "+31201234567");
      EXPECT_EQ(info.phonenrtype[0], M::pntHome);
      EXPECT_EQ(info.phonenr[1], "");
      EXPECT_EQ(info.birthdate, SLegacyDate{});
      // SendRegisterMessage never sets a time zone, so -1 is what an untouched record decodes to.
      EXPECT_EQ(info.timezone, -1);
      // The set comparison above already demanded that this element be present; here it is shown
      // to be present and empty.
      EXPECT_EQ(message.m_tFirstNameV1.Value, "");
    }
  }
}

// Sends the three small messages from one bench, clearing the list between groups so that `at(0)`
// is always the first message of the group.
TEST(KernelLogon, HeartbeatLogoffAndKeyExchange) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  struct SHeartbeat {
    int32_t ms;
    bool present;
    uint32_t seconds;
  };
  // 1500 ms shows the rounding down to 1 second, and -1 that the interval element is left out
  // altogether.
  for (const SHeartbeat& c : {SHeartbeat{20000, true, 20}, SHeartbeat{1500, true, 1}, SHeartbeat{-1, false, 0}}) {
    bench.p2p.messages.clear();
    bench.kernel.SendHeartBeatMessage(c.ms);
    const M message = bench.p2p.messages.at(0).Decoded();
    EXPECT_EQ(Present(message), With(c.present ? std::set<int>{M::ieHeartbeatIntervalV1} : std::set<int>{}));
    // The extra parentheses are needed: the preprocessor would otherwise split the braced value at
    // its comma into two macro arguments.
    if (c.present) { EXPECT_EQ(message.m_tHeartbeatIntervalV1.interval, (SLegacyInterval{3, c.seconds})); }
  }
  bench.p2p.messages.clear();
  // Two logoffs go out without a clear between them: the one with the null reason is read back at
  // index 0, the one with text at index 1.
  bench.kernel.SendLogoffMessage(nullptr);
  const SLogoffReason reason{17, "user quit"};
  bench.kernel.SendLogoffMessage(&reason);
  const M unknown = bench.p2p.messages.at(0).Decoded();
  EXPECT_EQ(Present(unknown), With({M::ieReasonV1}));
  EXPECT_EQ(unknown.m_tReasonV1.eReason, 0u);
  EXPECT_EQ(unknown.m_tReasonV1.sReason, "Unknown reason for logoff");
  EXPECT_EQ(bench.p2p.messages.at(1).Decoded().m_tReasonV1.sReason, "user quit");

  bench.p2p.messages.clear();
  bench.kernel.SendKeyExchange();
  const M exchange = bench.p2p.messages.at(0).Decoded();
  EXPECT_EQ(Present(exchange), With({M::ieCryptoKeyV1, M::ieTickCountV1}));
  // 84 is the size of the bench's key blob. The next check compares just those bytes, not the rest
  // of the fixed array.
  EXPECT_EQ(exchange.m_tCryptoKeyV1.length, 84);
  EXPECT_TRUE(std::equal(bench.keys.blob.begin(), bench.keys.blob.end(), exchange.m_tCryptoKeyV1.key.begin()));
  // Without a public key nothing goes out.
  bench.keys.haveBlob = false;
  bench.p2p.messages.clear();
  bench.kernel.SendKeyExchange();
  EXPECT_TRUE(bench.p2p.messages.empty());
}

// Sends seven messages over mixed routes and calls, then checks each against a table in the same
// order. The order of the sends is part of the test, since the sequence numbers depend on it.
TEST(KernelSend, HeaderSequenceNumbersEncipherFlagAndRoute) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  // Both switches must show up as elements in every one of the messages, as the loop below checks.
  bench.host.line = CCommandLine("plovik -ServiceProcessor:1 -ResellerModule=north");
  bench.kernel.SetSessionId(77);
  // Goes first because it resets the numbering: it leaves with 0 and the heartbeat after it with
  // 1.
  bench.kernel.SendKeyExchange();
  bench.kernel.SendHeartBeatMessage(-1);
  CFakeCall peerCall(nullptr, 5, 4, 1), sipCall(nullptr, 5, 3, 3), networkCall(nullptr, 5, 2, 2);
  // `route` is the lambda's own copy, so a change made by Send cannot leak into the next send.
  auto send = [&](IKernelCall* call, int32_t route) {
    M message;
    message.m_tHeader.messagetype = M::mtTest;
    message.m_tHeader.username = "mallory";  // replaced by the logged-on user
    bench.kernel.Send(message, route, call, -1);
  };
  send(&peerCall, 1);
  send(&peerCall, 1);
  send(nullptr, 1);
  send(&sipCall, 1);
  send(&networkCall, 1);
  struct SExpected {
    uint32_t type;
    uint32_t sequence;
    bool encipher;
    bool peer;
    int32_t route;
    int slot;
  };
  // Server messages share one count, 0, 1, 2, 3 at indexes 0, 1, 4 and 6, while each peer call
  // counts for itself from 1. `networkCall` is numbered with the server's messages and has no
  // slot, and `sipCall` leaves on route 2 although 1 was asked for. Only the key exchange is not
  // enciphered.
  const SExpected expected[] = {
      {M::mtKeyExchange, 0, false, false, 1, -1}, {M::mtHeartbeat, 1, true, false, 1, -1},
      {M::mtTest, 1, true, true, 1, 5},           {M::mtTest, 2, true, true, 1, 5},
      {M::mtTest, 2, true, false, 1, -1},         {M::mtTest, 1, true, true, 2, 5},
      {M::mtTest, 3, true, false, 1, -1},
  };
  // Checked before the loop, which indexes the sent messages by the table's size.
  ASSERT_EQ(bench.p2p.messages.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const SSentMessage& sent = bench.p2p.messages[i];
    const M message = sent.Decoded();
    EXPECT_EQ(message.m_tHeader.messagetype, expected[i].type);
    EXPECT_EQ(message.m_tHeader.sequencenr, expected[i].sequence);
    EXPECT_EQ(message.m_tHeader.sessionid, 77u);
    EXPECT_EQ(message.m_tHeader.username, "anna");
    EXPECT_EQ(message.m_tHeader.P2PMessage, expected[i].peer);
    EXPECT_EQ(sent.encipher, expected[i].encipher);
    EXPECT_EQ(sent.bytes.at(0) & 1, expected[i].encipher ? 1 : 0);  // the flags byte says so too
    EXPECT_EQ(sent.route, expected[i].route);
    EXPECT_EQ(sent.slot, expected[i].slot);
    EXPECT_EQ(message.m_tServiceProcessorV1.Value, "1");
    EXPECT_EQ(message.m_tResellerModuleV1.Value, "north");
    EXPECT_EQ(message.m_tAppInfo.sName, "plovik");
    EXPECT_EQ(message.m_tAppInfo.sVersion, "3.01 build 722");
    EXPECT_EQ(message.m_tLanguageV1.language, 0x656e);
    // The source element belongs to peer messages alone; messages to the server must not have it.
    EXPECT_EQ(message.IsPresent(M::ieSourceV3), expected[i].peer);
    if (expected[i].peer) {
      EXPECT_EQ(message.m_tSourceV3.sSource, "anna");
      EXPECT_EQ(message.m_tSourceV3.Country, 56);
    }
  }
}

// Each row changes one condition of the first, which is the only one that restarts the heartbeat
// timer.
TEST(KernelSend, HeartbeatRestartsOnlyForOtherTrafficToTheServerOfVersion101) {
  struct SCase {
    const char* name;
    bool supports101;
    uint16_t type;
    int32_t finalRoute;
    bool restarted;
  };
  const SCase cases[] = {{"other traffic to the server", true, M::mtTest, 2, true},
                         {"a heartbeat itself", true, M::mtHeartbeat, 2, false},
                         {"traffic to a peer", true, M::mtTest, 3, false},
                         {"an older server", false, M::mtTest, 2, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.kernel.SetServerSupportsProcessVersion101(c.supports101);
    // The timer must already be running, so that a restart has something to act on.
    bench.timerThread.Arm({kTimerHeartbeat});
    // The fake transport reports this route after sending. All rows ask for route 1, so the
    // outcome turns on where the message really went: 2 counts as the server, 3 as a peer.
    bench.p2p.routeAfterSend = c.finalRoute;
    // Forgets what Init logged, so that any timer entry found below comes from this one Send.
    bench.log.Clear();
    M message;
    message.m_tHeader.messagetype = static_cast<M::EMessageType>(c.type);
    int32_t route = 1;
    EXPECT_TRUE(bench.kernel.Send(message, route, nullptr, -1));
    EXPECT_EQ(bench.log.Kind("t"), c.restarted ? "restart3" : "");
  }
}

TEST(KernelSend, FailuresOfTheTransportAndOfTheEncoding) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  // Puts the machine in a state that either failure could visibly change.
  bench.kernel.SetStateForTest(LOGGED_ON);
  // An encoding failure (a logon without its mandatory elements) changes nothing.
  M incomplete;
  incomplete.m_tHeader.messagetype = M::mtLogon;
  int32_t route = 1;
  // Refused by the encoder, the message never reaches the transport, and the connection state must
  // stay as it was.
  EXPECT_FALSE(bench.kernel.Send(incomplete, route, nullptr, -1));
  EXPECT_EQ(bench.kernel.GetConnectionState(), LOGGED_ON);
  EXPECT_TRUE(bench.p2p.messages.empty());
  // A transport that refuses moves the machine with SERVER_ERROR.
  bench.p2p.sendResult = false;
  // This sender returns nothing, so the failure shows only in the connection state checked next.
  bench.kernel.SendHeartBeatMessage(-1);
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
}

// Guards the pointer below and the vector behind it, as trace lines may come from more than one
// thread. A null pointer means nothing is being captured.
std::mutex gTraceMutex;
std::vector<std::string>* gTraceLines = nullptr;

// Formats a trace line and stores it if a test is listening. It works on a copy of `args`, since
// vsnprintf uses up the list it is given, and lines over 8191 characters are cut.
void CaptureTrace(const char* format, va_list args) {
  char line[8192];
  va_list copy;
  va_copy(copy, args);
  vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  std::lock_guard<std::mutex> lock(gTraceMutex);
  if (gTraceLines != nullptr) gTraceLines->push_back(line);
}

// Records every trace line while messages with known secrets are sent, then searches the lines for
// those secrets.
TEST(KernelSend, NoSecretReachesTheTrace) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraceLines = &lines;
  }
  // Installed before the bench is built, so that lines traced during its start are searched as
  // well.
  Ng::LogTrace::CTrace::SetMemoryTraceHook(&CaptureTrace);
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.credentials.password = "Pa55-word-XYZ";
  // With 84 equal bytes, any three neighbours look alike, so a hex dump of any part of the key
  // would match the short patterns searched for below.
  bench.keys.blob.assign(84, 0xC7);
  bench.kernel.SendLogonMessage(false);
  bench.kernel.SendKeyExchange();
  // A password change is built by hand because it holds two secrets, the new password and the old
  // one.
  M change;
  change.m_tHeader.messagetype = M::mtChangePassword;
  change.SetPresent(M::iePasswordV1);
  change.m_tPasswordV1.password = "New-Secret-123";
  change.SetPresent(M::ieOldPasswordV1);
  change.m_tOldPasswordV1.password = "Old-Secret-456";
  int32_t route = 1;
  bench.kernel.Send(change, route, nullptr, -1);
  // The hook is removed first and the pointer cleared after it, under the lock; a trace call still
  // under way then finds null instead of a vector that is about to go.
  Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr);
  {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraceLines = nullptr;
  }
  // Proves that all three messages really were sent; otherwise a clean trace would mean nothing.
  ASSERT_EQ(bench.p2p.messages.size(), 3u);
  // Set once a line naming the password element turns up. Without it the test would also pass if
  // no message were dumped at all.
  bool dumped = false;
  for (const std::string& line : lines) {
    if (line.find("IEPasswordV1") != std::string::npos) dumped = true;
    EXPECT_EQ(line.find("Pa55-word-XYZ"), std::string::npos) << line;
    EXPECT_EQ(line.find("New-Secret-123"), std::string::npos) << line;
    EXPECT_EQ(line.find("Old-Secret-456"), std::string::npos) << line;
    // The key is sought in three spellings: lower case run together, and upper and lower case with
    // spaces.
    EXPECT_EQ(line.find("c7c7c7"), std::string::npos) << line;
    EXPECT_EQ(line.find("C7 C7 C7"), std::string::npos) << line;
    EXPECT_EQ(line.find("c7 c7 c7"), std::string::npos) << line;
  }
  EXPECT_TRUE(dumped);  // the messages were dumped, masked
}

}  // namespace
}  // namespace Zorv::Engine::Test
