// A call's media: the RTP session over VTP, the frames on both paths under
// each encryption method, and VoiceEngine.xml between calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "calls/SrtpTestPeer.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using M = CVoipSignalingMessageV2;

// Both the client's context and the gateway's peer are built on this one key; with different keys
// neither could read the other's frames.
constexpr uint8_t kMasterKey[16] = {0xe1, 0xf9, 0x7a, 0x0d, 0x3e, 0x01, 0x8b, 0xe0,
                                    0xd6, 0x4f, 0xa3, 0x2c, 0x06, 0xde, 0x41, 0x39};

// What the engine's factory makes: a context on the logon's master key.
std::shared_ptr<IMediaEncryptionContext> MakeAesContext() {
  return MakeAesMediaContext(std::vector<uint8_t>(kMasterKey, kMasterKey + 16));
}

// libsrtp2 on the same master key and salt, as the gateway.
std::unique_ptr<CSrtpTestPeer> Gateway(CSrtpTestPeer::EDirection direction) {
  const std::vector<uint8_t> salt = AesMediaMasterSalt();
  // An SRTP master salt for AES counter mode has 14 bytes. The copy takes its length from the
  // source, so AesMediaMasterSalt must not return more than fit here.
  uint8_t masterSalt[14];
  std::copy(salt.begin(), salt.end(), masterSalt);
  return std::make_unique<CSrtpTestPeer>(kMasterKey, masterSalt, direction);
}

// The server's answer to an outbound call: codec list, the gateway's
// Encryption byte and, when `method` >= 0, the media encryption it chose.
CVoipSignalingMessageV2 Accept(std::vector<int16_t> codecs, bool encrypts, int method) {
  CVoipSignalingMessageV2 message = StartResponse(1, GatewayMedia(5000, std::move(codecs), encrypts));
  // A negative method leaves the element out. The call then has to decide from the Encryption byte
  // alone: the tests below expect the stream key when it is set and plain media when it is not.
  if (method >= 0) {
    message.SetPresent(M::ieMediaEncryptionV1);
    message.m_tMediaEncryptionV1.uiMediaEncryptionCount = 1;
    message.m_tMediaEncryptionV1.MediaEncryption[0] = static_cast<uint32_t>(method);
  }
  return message;
}

// An outbound telephone call, connected, over the facade's connection type.
CCall& ConnectedCall(CCallRig& rig, uint32_t connectionType, const CVoipSignalingMessageV2& accept) {
  // Both settings have to be in place before the answer arrives, because an accepted outbound call
  // opens its media at that point and not at the connected message.
  rig.p2p.connectionType = connectionType;
  rig.env.createAesMediaContext = &MakeAesContext;
  CCall& call = rig.NewCall();
  EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  call.MessageFromOtherParty(accept);
  call.MessageFromOtherParty(CallConnected());
  return call;
}

// A frame as the voice engine hands it: header room, then the payload.
std::vector<uint8_t> EncodedFrame(uint32_t payloadBytes, uint8_t seed) {
  // The header room is filled with 0xee so that header bytes leaking into a payload would be
  // noticed.
  std::vector<uint8_t> frame(CCall::kFrameHeaderRoom + payloadBytes, 0xee);
  // The bytes count up from seed * 31 and wrap at 256: seed 1 starts 31, 32, 33. Frames of
  // different seeds therefore differ, and a swapped frame fails the comparison.
  for (uint32_t i = 0; i < payloadBytes; ++i) frame[CCall::kFrameHeaderRoom + i] = static_cast<uint8_t>(seed * 31 + i);
  return frame;
}

std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& frame) {
  return {frame.begin() + CCall::kFrameHeaderRoom, frame.end()};
}

// libsrtp2's protection of a payload in a packet of SSRC `ssrc`.
std::vector<uint8_t> SrtpProtected(CSrtpTestPeer& peer, uint16_t sequence, uint32_t ssrc,
                                   const std::vector<uint8_t>& payload) {
  // SRTP counter mode takes its key stream from the sequence number and SSRC, so the payload needs
  // a full packet around it to be protected. The header is cut off afterwards, as the session
  // under test is given payloads alone.
  std::vector<uint8_t> packet = MakeRtpPacket(sequence, ssrc, payload.data(), payload.size());
  EXPECT_TRUE(peer.Protect(packet));
  return {packet.begin() + kRtpHeaderBytes, packet.end()};
}

// The fake key container's stream at RTP timestamp `position`.
std::vector<uint8_t> Streamed(std::vector<uint8_t> payload, uint32_t position) {
  // One byte, the low eight bits of position plus mask, is XORed over the whole payload. XOR
  // undoes itself, so the same function both protects and recovers.
  for (uint8_t& byte : payload) byte ^= static_cast<uint8_t>(position + CCallRig::CFakeKeys::kStreamMask);
  return payload;
}

// ---- The RTP session over VTP ----

TEST(CallMediaVtpTest, SessionOpensToTheGatewayWithTheCodecsPayloadTypeAndSize) {
  struct Case {
    const char* name;
    int16_t codec;
    const char* start;
  };
  // After the payload type come the samples per frame, 160 throughout, and the codec's payload
  // bytes. The address does not come from the answer, whose media port is 5000, but from the
  // gateway the rig's facade knows.
  const Case cases[] = {
      {"A-law", 1, "rtp start 127.0.0.9:5004 pt8 160 160"},
      {"G.726-32", 2, "rtp start 127.0.0.9:5004 pt2 160 80"},
      {"mu-law", 4, "rtp start 127.0.0.9:5004 pt0 160 160"},
      {"iLBC", 5, "rtp start 127.0.0.9:5004 pt97 160 38"},
      {"iLBC 20 ms", 18, "rtp start 127.0.0.9:5004 pt97 160 38"},
      {"G.729A", 16, "rtp start 127.0.0.9:5004 pt118 160 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = ConnectedCall(rig, CCall::kConnectionVtp, Accept({c.codec}, false, -1));
    // The log is compared as a whole, so the connected message that follows the answer must not
    // open a second session.
    EXPECT_EQ((Log{c.start}), rig.TakeRtp());
    EXPECT_TRUE(call.HasVtpSession());
    EXPECT_EQ(kCallConnected, call.GetState());
    call.End("x", kEndNormal, 8000);
    // The session is cancelled as soon as this side ends the call, without waiting for the far
    // side to respond.
    EXPECT_EQ((Log{"rtp cancel 1"}), rig.TakeRtp());
    EXPECT_FALSE(call.HasVtpSession());
  }
}

TEST(CallMediaVtpTest, PayloadSizeTableCoversTheCarriedTypesOnly) {
  // Pairs of vocoder type and payload bytes. Zero is the answer for a type that is not carried,
  // and several of those lie next to or between carried ones, such as 13 after 12 and 17 between
  // 16 and 18.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 160}, {2, 80},  {3, 40},  {4, 160}, {5, 38},  {9, 320},
                                                 {12, 900}, {16, 20}, {18, 38}, {19, 57}, {41, 13}, {0, 0},
                                                 {8, 0},    {13, 0},  {17, 0},  {24, 0},  {33, 0},  {42, 0}};
  for (const auto& [type, bytes] : sizes) EXPECT_EQ(bytes, VocoderTypeToPayloadSize(type)) << "type " << type;
  // Type 12 has the largest payload in the list, 900 bytes, so the bound is tested against that
  // one.
  EXPECT_GE(CCall::kMaxVtpPayloadBytes, VocoderTypeToPayloadSize(12));
}

TEST(CallMediaVtpTest, FramesGoOutAndComeBackUnderTheCallsEncryptionMethod) {
  enum EWire { kPlain, kAes, kStream };
  struct Case {
    const char* name;
    bool encrypts;
    int method;
    int32_t expectedMethod;
    EWire wire;
  };
  // The third case sets the Encryption byte but names no method, which selects the stream key;
  // naming the AES method selects the master key.
  const Case cases[] = {
      {"no encryption", false, -1, CCall::kMediaPlain, kPlain},
      {"AES master key", true, CCall::kMediaAes, CCall::kMediaAes, kAes},
      {"stream key", true, -1, CCall::kMediaStream, kStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = ConnectedCall(rig, CCall::kConnectionVtp, Accept({1}, c.encrypts, c.method));
    ASSERT_EQ(c.expectedMethod, call.GetEncryptionMethod());
    ASSERT_TRUE(call.HasVtpSession());
    rig.TakeRtp();
    // A peer works in one direction, so the gateway needs two: one protects what it sends, the
    // other opens what it receives.
    auto gatewaySends = Gateway(CSrtpTestPeer::kOutbound);
    auto gatewayReads = Gateway(CSrtpTestPeer::kInbound);

    // A frame of a size the session does not carry is not sent and takes
    // no number: the proxy numbers the frames it carries from 0.
    auto odd = EncodedFrame(80, 9);
    rig.lastVoiceEngine->FireFrame(odd.data(), static_cast<uint32_t>(odd.size()));
    EXPECT_EQ(0u, call.GetRtpSequence());
    // Out: three frames from the voice engine; only their payloads travel.
    std::vector<std::vector<uint8_t>> plain;
    for (uint8_t i = 0; i < 3; ++i) {
      auto frame = EncodedFrame(160, i);
      // The payload is kept before the frame is fired, because the callback receives a writable
      // buffer and may encrypt it in place.
      plain.push_back(PayloadOf(frame));
      rig.lastVoiceEngine->FireFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    }
    EXPECT_EQ((Log{"rtp send 1", "rtp send 1", "rtp send 1"}), rig.TakeRtp());
    EXPECT_TRUE(rig.p2p.frames.empty()) << "nothing goes through the facade";
    ASSERT_EQ(3u, rig.rtp.sent.size());
    for (uint16_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> expected = plain[i];
      if (c.wire == kAes) {
        // The gateway reads it as RFC 3711 counter mode, SSRC 1.
        std::vector<uint8_t> packet = MakeRtpPacket(i, CCall::kGatewaySsrc, rig.rtp.sent[i].data(), 160);
        // Only payloads travel, so the gateway rebuilds each header from its own count, starting
        // at 0. Had the odd frame above used up a number, the key stream would be one packet off
        // and the payload unreadable.
        ASSERT_TRUE(gatewayReads->Unprotect(packet));
        EXPECT_EQ(plain[i], std::vector<uint8_t>(packet.begin() + kRtpHeaderBytes, packet.end()));
        // Reading it back is not enough: the bytes on the wire must also differ from the spoken
        // ones.
        EXPECT_NE(plain[i], rig.rtp.sent[i]);
        continue;
      }
      // The stream position is the frame's timestamp: 0, 160 and 320 for the three frames.
      if (c.wire == kStream) expected = Streamed(expected, i * CCall::kSamplesPerFrame);
      EXPECT_EQ(expected, rig.rtp.sent[i]) << "frame " << i;
    }
    EXPECT_EQ(3u, call.GetRtpSequence());
    // Three frames of 160 samples make 480, the timestamp the next frame would carry.
    EXPECT_EQ(480u, call.GetRtpTimestamp());

    // In: the gateway's frames reach the voice engine as they were spoken.
    rig.TakeMedia();
    for (uint16_t i = 0; i < 3; ++i) {
      const std::vector<uint8_t> spoken = PayloadOf(EncodedFrame(160, static_cast<uint8_t>(100 + i)));
      std::vector<uint8_t> wire = spoken;
      // The gateway counts from its own start, sequence 7 and timestamp 1000, so decryption has to
      // use the numbers of the arriving packet and not this side's counters.
      const uint32_t timestamp = 1000u + i * 160u;
      if (c.wire == kAes) wire = SrtpProtected(*gatewaySends, static_cast<uint16_t>(7 + i), CCall::kGatewaySsrc, spoken);
      if (c.wire == kStream) wire = Streamed(spoken, timestamp);
      rig.rtp.Deliver(static_cast<uint16_t>(7 + i), timestamp, wire);
      ASSERT_EQ(i + 1u, rig.lastVoiceEngine->written.size());
      EXPECT_EQ(spoken, rig.lastVoiceEngine->written.back());
    }
    // Each entry gives the payload size and the gateway's sequence number, which the voice engine
    // receives unchanged.
    EXPECT_EQ((Log{"ve frame 160 7", "ve frame 160 8", "ve frame 160 9"}), rig.TakeMedia());
    call.End("x", kEndNormal, 8000);
  }
}

TEST(CallMediaVtpTest, FacadePathSendsWholeFramesAndHandsTheSameMethodToTheFacade) {
  CCallRig rig;
  CCall& call = ConnectedCall(rig, 0, Accept({1}, true, CCall::kMediaAes));
  EXPECT_EQ((Log{}), rig.TakeRtp()) << "no RTP session without VTP";
  EXPECT_EQ((Log{"claim out", "connect 5000 m1 key"}), rig.TakeP2P());
  ASSERT_NE(nullptr, rig.p2p.context);
  auto frame = EncodedFrame(160, 4);
  // Copied before firing, so that the comparison below would reveal a frame altered on its way to
  // the facade.
  const std::vector<uint8_t> sentWhole = frame;
  rig.lastVoiceEngine->FireFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  ASSERT_EQ(1u, rig.p2p.frames.size());
  // The comparison includes the header room. Encrypting here as well would protect the payload
  // twice.
  EXPECT_EQ(sentWhole, rig.p2p.frames[0]) << "the facade protects what it sends";
  // The context the facade protects with is the one the VTP path uses:
  // libsrtp2 reads its output with the same key.
  std::vector<uint8_t> payload = PayloadOf(sentWhole);
  ASSERT_EQ(0, ProtectMediaPayload(*rig.p2p.context, payload.data(), 160, 0, CCall::kGatewaySsrc));
  auto gatewayReads = Gateway(CSrtpTestPeer::kInbound);
  std::vector<uint8_t> packet = MakeRtpPacket(0, CCall::kGatewaySsrc, payload.data(), payload.size());
  ASSERT_TRUE(gatewayReads->Unprotect(packet));
  EXPECT_EQ(PayloadOf(sentWhole), std::vector<uint8_t>(packet.begin() + kRtpHeaderBytes, packet.end()));
  call.End("x", kEndNormal, 8000);
}

TEST(CallMediaVtpTest, MovedMediaOpensANewSessionAndTheOldOneIsDeaf) {
  CCallRig rig;
  rig.p2p.connectionType = CCall::kConnectionVtp;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  // The call is left accepted but not connected, which is enough for its session to be open and
  // for the media to move.
  call.MessageFromOtherParty(Accept({1}, false, -1));
  ASSERT_EQ(kCallRemoteAccepted, call.GetState());
  // Keeps hold of the first session's callback, so that a late packet can be delivered to it after
  // it has been replaced.
  Vtp::Rtp::IRtp* first = rig.rtp.Callback();
  rig.TakeRtp();
  call.MessageFromOtherParty(SessionMediaInfo(GatewayMedia(6000, {2}, false)));
  // The old session is cancelled before the new one starts, and the size follows the new codec,
  // from 160 bytes to 80. The address stays the same although the message names port 6000.
  EXPECT_EQ((Log{"rtp cancel 1", "rtp start 127.0.0.9:5004 pt2 160 80"}), rig.TakeRtp());
  EXPECT_EQ(2u, call.GetSelectedCodec());
  rig.TakeMedia();
  rig.rtp.Deliver(1, 160, std::vector<uint8_t>(160, 1), 1, first);  // late, on the cancelled session
  EXPECT_EQ((Log{}), rig.TakeMedia());
  // Without a given session the packet goes to the current one, and 80 bytes now match codec 2.
  rig.rtp.Deliver(1, 160, std::vector<uint8_t>(80, 2));
  EXPECT_EQ((Log{"ve frame 80 1"}), rig.TakeMedia());
  // A frame of the old codec's size is not cut to the session's size.
  auto old = EncodedFrame(160, 1);
  rig.lastVoiceEngine->FireFrame(old.data(), static_cast<uint32_t>(old.size()));
  auto fresh = EncodedFrame(80, 1);
  rig.lastVoiceEngine->FireFrame(fresh.data(), static_cast<uint32_t>(fresh.size()));
  // Two frames were fired but one was sent, on session 2: the 160 byte frame was dropped.
  EXPECT_EQ((Log{"rtp send 2"}), rig.TakeRtp());
  EXPECT_EQ(PayloadOf(fresh), rig.rtp.sent.back());
  call.End("x", kEndNormal, 8000);
}

TEST(CallMediaVtpTest, ProxyEndingTheSessionEndsTheCall) {
  CCallRig rig;
  CCall& call = ConnectedCall(rig, CCall::kConnectionVtp, Accept({1}, false, -1));
  rig.Clear();
  // The far end of the session stops it. The call reaches its final state at once, with no
  // exchange of end messages delivered here.
  rig.rtp.Stop();
  EXPECT_FALSE(call.HasVtpSession());
  EXPECT_EQ(kCallFinal, call.GetState());
  EXPECT_EQ(kEndAtFarSide, call.GetEndLocation());
  EXPECT_EQ((Log{}), rig.TakeRtp()) << "a stopped session is not cancelled";
}

TEST(CallMediaVtpTest, SessionThatCannotStartEndsTheCallAndNoGatewayAddressOpensNone) {
  {
    CCallRig rig;
    rig.rtp.startOk = false;
    CCall& call = ConnectedCall(rig, CCall::kConnectionVtp, Accept({1}, false, -1));
    // The helper still delivers the connected message after the failure, and it must not bring the
    // ended call back.
    EXPECT_EQ(kCallFinal, call.GetState());
    EXPECT_EQ(kEndClientSystemError, call.GetEndCause());
    EXPECT_EQ(kEndAtClient, call.GetEndLocation());
    EXPECT_EQ("Unable to start vtp/rtp session (All sessions are in use)", call.GetEndText());
    const Log sent = rig.TakeSent();
    // The gateway is told that the call ended, but no response is asked for, which is why the
    // timer below is not running. The reason sent differs from the more detailed text kept in the
    // call.
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "end 0 25 StartInboundPSTN failed"));
    EXPECT_FALSE(call.IsTimerRunning("ResponseExpected"));
  }
  {
    CCallRig rig;
    rig.p2p.gatewayKnown = false;
    CCall& call = ConnectedCall(rig, CCall::kConnectionVtp, Accept({1}, false, -1));
    // Unlike a session that fails to start, a missing gateway address leaves the call up, only
    // without media.
    EXPECT_EQ(kCallConnected, call.GetState());
    EXPECT_EQ((Log{}), rig.TakeRtp());
    auto frame = EncodedFrame(160, 1);
    rig.lastVoiceEngine->FireFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_TRUE(rig.rtp.sent.empty());
    EXPECT_TRUE(rig.p2p.frames.empty());
    EXPECT_EQ(0u, call.GetRtpSequence()) << "a frame that went nowhere takes no number";
    call.End("x", kEndNormal, 8000);
  }
}

TEST(CallMediaVtpTest, InboundCallOpensItsSessionWithTheChosenCodec) {
  CCallRig rig;
  rig.p2p.connectionType = CCall::kConnectionVtp;
  CCall& call = rig.NewCall();
  // The gateway offers a codec this client passes over, then mu-law.
  const IEMediaInfoV2 media = GatewayMedia(5000, {7, 4}, false);
  ASSERT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
  EXPECT_EQ(4u, call.GetSelectedCodec());
  // The session is open as soon as StartInboundPSTN returns; no later message is needed.
  EXPECT_EQ((Log{"rtp start 127.0.0.9:5004 pt0 160 160"}), rig.TakeRtp());
  call.End("x", kEndNormal, 8000);
}

// ---- Queries and diagnostics ----

TEST(CallMediaTest, DebugRecordingsFollowEveryVoiceEngineUntilSwitchedOff) {
  CCallRig rig;
  rig.env.appDataFolder = [] { return std::string("/data"); };
  CCall& first = ConnectedCall(rig, 0, Accept({1}, false, -1));
  float levels[4];
  ASSERT_TRUE(first.GetPeakLevels(levels));
  // A level supplied by the rig's voice engine. Once the engine is gone the array is filled with
  // -100 and the call returns false, as the end of this test shows.
  EXPECT_EQ(-40.0f, levels[3]);
  rig.TakeMedia();
  // The switch is set through one call but holds for calls made later, so the second one starts
  // recording without being told.
  first.SetDebugRecordings(true);
  EXPECT_EQ((Log{"ve debug 1 /data"}), rig.TakeMedia());
  CCall& second = ConnectedCall(rig, 0, Accept({2}, false, -1));
  const Log started = rig.TakeMedia();
  EXPECT_NE(started.end(), std::find(started.begin(), started.end(), "ve debug 1 /data")) << "a later call too";
  // Switched off through another call than the one that switched it on, which shows that the
  // setting is shared. Left on, it would also reach the third call.
  second.SetDebugRecordings(false);
  EXPECT_EQ((Log{"ve debug 0 /data"}), rig.TakeMedia());
  CCall& third = ConnectedCall(rig, 0, Accept({1}, false, -1));
  const Log plain = rig.TakeMedia();
  EXPECT_EQ(plain.end(), std::find(plain.begin(), plain.end(), "ve debug 1 /data"));
  for (CCall* call : {&first, &second, &third}) call->End("x", kEndNormal, 8000);
  // Ending alone is not the last step; the far side's response completes it, after which the
  // levels can no longer be read.
  third.MessageFromOtherParty(SessionEndResponse());
  EXPECT_FALSE(third.GetPeakLevels(levels)) << "no voice engine after the end";
  EXPECT_EQ(-100.0f, levels[0]);
}

// ---- VoiceEngine.xml ----

class VoiceConfigurationTest : public ::testing::Test {
 protected:
  VoiceConfigurationTest() {
    // The function reads folder_ whenever a path is wanted. folder_ is declared before rig_, so it
    // is destroyed after it and the rig never sees a folder that is gone.
    rig_.env.appDataFolder = [this] { return folder_.Path(); };
  }
  std::string File() const { return folder_.Path() + "/VoiceEngine.xml"; }
  void Write(const std::string& text) {
    // Binary mode writes the exact number of bytes, on which the size limit test depends. The
    // stream closes on return, before the file is read.
    std::ofstream out(File(), std::ios::binary);
    out << text;
  }

  Platform::CTestTempFolder folder_;
  CCallRig rig_;
};

TEST_F(VoiceConfigurationTest, FileUpToTheLimitIsReadLineByLineAndALongerOneIsReported) {
  struct Case {
    const char* name;
    size_t bytes;
    bool read;
    const char* report;
  };
  // 30719 bytes are read in full. At 30720 nothing is returned, not even the part that would fit,
  // and the size appears in the report.
  const Case cases[] = {
      {"at the limit", 30719, true, nullptr},
      {"one byte more", 30720, false, "SupplyConfiguration error|file is too large = 30720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines of 99 letters and a newline, the last one cut to fit.
    std::string text;
    while (text.size() < c.bytes) text += text.size() % 100 == 99 ? '\n' : 'a';
    Write(text);
    CCall& call = rig_.NewCall();
    const std::string read = call.LoadVoiceConfiguration();
    if (c.read) {
      std::string expected;
      // Rebuilds the text with CR LF after each line. The last line has no newline in the file,
      // 30719 being 307 full lines and 19 letters, yet it is returned with one; from then passes
      // the end and stops the loop.
      for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        expected += text.substr(from, end - from) + "\r\n";
        from = end + 1;
      }
      EXPECT_EQ(expected, read);
      EXPECT_TRUE(rig_.kernel.reports.empty());
    } else {
      EXPECT_EQ("", read);
      // exchange empties the reports as it reads them, so a later case does not see them again.
      EXPECT_EQ((Log{c.report}), std::exchange(rig_.kernel.reports, {}));
    }
  }
}

TEST_F(VoiceConfigurationTest, MissingFileIsEmptyWithoutReportAndAnUnreadableOneIsReported) {
  CCall& call = rig_.NewCall();
  EXPECT_EQ("", call.LoadVoiceConfiguration());
  EXPECT_TRUE(rig_.kernel.reports.empty());
  // A directory of that name exists but cannot be read as a file, which tells this case apart from
  // a missing file.
  std::filesystem::create_directory(File());  // in the way of the file
  EXPECT_EQ("", call.LoadVoiceConfiguration());
  ASSERT_EQ(1u, rig_.kernel.reports.size());
  // rfind limited to position 0 tests for a prefix. What follows the first line of the report is
  // left open.
  EXPECT_EQ(0u, rig_.kernel.reports[0].rfind("SupplyConfiguration error|Unable to open file\r\n", 0))
      << rig_.kernel.reports[0];
}

TEST_F(VoiceConfigurationTest, WhatOneCallLearnsTheNextCallStartsWith) {
  {
    CCall& call = ConnectedCall(rig_, 0, Accept({1}, false, -1));
    EXPECT_EQ("", rig_.lastVoiceEngine->given);
    // Has to be set before the call ends, since the call takes over what its voice engine learnt
    // while closing down.
    rig_.lastVoiceEngine->configuration = "<Version>7.8</Version>\r\n<MicSpecific/>\r\n";
    call.End("x", kEndNormal, 8000);
    call.MessageFromOtherParty(SessionEndResponse());
  }
  std::string stored;
  // ReadWholeFile returns the stored bytes, so this also checks that the CR LF line ends were
  // written unchanged and not doubled.
  ASSERT_TRUE(Platform::ReadWholeFile(File(), stored));
  EXPECT_EQ("<Version>7.8</Version>\r\n<MicSpecific/>\r\n", stored);
  CCall& next = ConnectedCall(rig_, 0, Accept({1}, false, -1));
  // The next voice engine receives the text with the same line ends, so loading and storing in
  // turn does not make the file grow.
  EXPECT_EQ(stored, rig_.lastVoiceEngine->given);
  // Nothing learnt: the file stays as it is.
  next.End("x", kEndNormal, 8000);
  next.MessageFromOtherParty(SessionEndResponse());
  ASSERT_TRUE(Platform::ReadWholeFile(File(), stored));
  // The second engine kept its configuration empty, and an empty one must not overwrite what an
  // earlier call stored.
  EXPECT_EQ("<Version>7.8</Version>\r\n<MicSpecific/>\r\n", stored);
}

}  // namespace
}  // namespace Zorv::Calls
