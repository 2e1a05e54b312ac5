/*
 * Runs CVocoder's encoder and decoder on real codecs. The usual path is Init with a type number
 * and a frame length in bytes, Encode, then Decode of that payload on the same object. Encode's
 * size argument goes in as the buffer's capacity and comes back as the payload length, 0 for
 * nothing to send, so it is set anew before each call. Sound is judged by BestCorrelation, since
 * lossy codecs do not return the input sample for sample.
 */
#include "voice/Vocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "voice/G711.h"
#include "voice/TestSignals.h"
#include "voice/types/VocoderTypes.h"

namespace {

// A 20 ms frame of the given rate: a 440 Hz tone at about -12 dBFS.
std::vector<int16_t> ToneFrame(int rate) {
  // Dividing by 50 gives 20 ms of samples: 160 at 8000 Hz, and 441 at 22050 Hz, which are the 882
  // bytes passed as that frame's length.
  std::vector<int16_t> frame(rate / 50);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate));
  return frame;
}

TEST(Vocoder, EncodesAndDecodesOneFrameOfEveryAvailableType) {
  struct Case {
    uint32_t type;
    // Expected length of one 20 ms payload. Types 9, 11 and 12 send as many bytes as the frame
    // holds; type 2 packs two samples into a byte, so 160 samples give 80.
    int32_t payloadBytes;
  };
  const Case cases[] = {{1, 160}, {2, 80},  {3, 40},  {4, 160},  {5, 38},   {18, 38},
                        {6, 38},  {7, 70},  {9, 320}, {10, 80},  {11, 640}, {12, 882}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const int32_t rate = VocoderTypeToSampleRate(c.type);
    // Multiplying first keeps the result exact: 22050 * 40 / 1000 is 882, while 22050 / 1000 would
    // truncate to 22 and give 880.
    const int32_t frameBytes = rate * 40 / 1000;
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(c.type, frameBytes, false));
    const std::vector<int16_t> frame = ToneFrame(rate);
    std::vector<uint8_t> payload(2000);
    int32_t size = static_cast<int32_t>(payload.size());
    vocoder.Encode(frame.data(), frameBytes, payload.data(), size);
    EXPECT_EQ(size, c.payloadBytes);
    std::vector<int16_t> pcm(2 * frameBytes);
    int32_t pcmBytes = -1;
    EXPECT_TRUE(vocoder.Decode(payload.data(), size, pcm.data(), pcmBytes));
    EXPECT_EQ(pcmBytes, frameBytes);
  }
}

// The expected rates are spelled out and not read from the table, so a changed row fails here.
// Types 16 and 22 to 24 have a rate although Init may refuse them: a known rate does not mean a
// usable codec.
TEST(Vocoder, SampleRatesOfTheTypeTable) {
  for (uint32_t type = 0; type <= 30; ++type) {
    int32_t expected = 0;
    if ((type >= 1 && type <= 6) || type == 9 || type == 10 || type == 16 || type == 18 || type == 22) expected = 8000;
    if (type == 7 || type == 11 || type == 23 || type == 24) expected = 16000;
    if (type == 12) expected = 22050;
    EXPECT_EQ(VocoderTypeToSampleRate(type), expected) << type;
  }
  EXPECT_EQ(VocoderTypeToSampleRate(0xFFFFFFFFu), 0);
}

// A refused Init must leave the object callable: a caller that ignores its result gets size 0 from
// Encode, and false with 0 bytes from Decode.
TEST(Vocoder, TypesThatAreNoCodecHereLeaveBothPartsIdle) {
  struct Case {
    const char* name;
    uint32_t type;
  };
  std::vector<Case> cases = {{"0", 0},   {"8", 8},   {"13", 13}, {"17", 17}, {"19", 19}, {"25", 25},
                             {"SILK 8 kHz", 22}, {"SILK 12 kHz", 23}, {"SILK 16 kHz", 24}};
  // A build without the G.729 coder's standard data has no G.729A.
  if (!VocoderTypeAvailable(16)) cases.push_back({"G.729A", 16});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVocoder vocoder;
    EXPECT_FALSE(vocoder.Init(c.type, 320, false));
    const std::vector<int16_t> frame = ToneFrame(8000);
    uint8_t payload[400];
    int32_t size = sizeof(payload);
    vocoder.Encode(frame.data(), 320, payload, size);
    EXPECT_EQ(size, 0);
    int16_t pcm[640];
    int32_t pcmBytes = -1;
    EXPECT_FALSE(vocoder.Decode(payload, 20, pcm, pcmBytes));
    EXPECT_EQ(pcmBytes, 0);
  }
}

TEST(Vocoder, OnlyTypesThatInitCanStartAreAvailable) {
  for (uint32_t type = 0; type <= 30; ++type) {
    const int32_t rate = VocoderTypeToSampleRate(type);
    CVocoder vocoder;
    // rate / 25 is 20 ms in bytes, 320 for 8000 Hz. A type without a rate gets 320 too, so its
    // refusal comes from the type and not from a zero frame length.
    EXPECT_EQ(vocoder.Init(type, rate ? rate / 25 : 320, false), VocoderTypeAvailable(type)) << type;
  }
  EXPECT_FALSE(VocoderTypeAvailable(0xFFFFFFFFu));
}

// A receiver checks a fixed payload length against the table, so the
// codec must send exactly that; and a number shadowed by an earlier row
// would silently take that row's facts.
TEST(Vocoder, EveryCodecSendsThePayloadItsTableRowGives) {
  uint32_t previous = 0;
  for (const Zorv::Voice::SVocoderTypeInfo& row : Zorv::Voice::VocoderTable::kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_GT(row.type, previous) << "rows in ascending order, each number once";
    previous = row.type;
    // The order check above has already run, so rows with a variable payload or an unavailable
    // codec still count in it.
    if (!row.payloadFixed || !VocoderTypeAvailable(row.type)) continue;
    const int32_t frameBytes = row.sampleRate * 40 / 1000;
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(row.type, frameBytes, false));
    const std::vector<int16_t> frame = ToneFrame(row.sampleRate);
    std::vector<uint8_t> payload(2000);
    int32_t size = static_cast<int32_t>(payload.size());
    vocoder.Encode(frame.data(), frameBytes, payload.data(), size);
    EXPECT_EQ(size, static_cast<int32_t>(row.payloadBytes));
  }
}

double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t maxLag);

// G.729A: two 10-byte frames per 20 ms; a frame of any other size sends
// nothing (raw samples would reach the peer's decoder as noise); a payload
// with a byte past its frames does not decode.
TEST(Vocoder, G729ACarriesSpeechTwoFramesAPayload) {
  if (!VocoderTypeAvailable(16)) GTEST_SKIP() << "G.729A is not available in this build";
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 4);
  ASSERT_GE(speech.size(), 32000u);
  CVocoder vocoder;
  ASSERT_TRUE(vocoder.Init(16, 320, false));
  std::vector<int16_t> decoded;
  uint8_t payload[400];
  // Steps by 160 samples, the 320 bytes passed to Encode; a remainder shorter than a frame is left
  // out. One vocoder serves the whole signal because the codec carries state between frames.
  for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
    int32_t size = sizeof(payload);
    vocoder.Encode(&speech[at], 320, payload, size);
    ASSERT_EQ(size, 20);
    int16_t pcm[640];
    int32_t pcmBytes = 0;
    ASSERT_TRUE(vocoder.Decode(payload, size, pcm, pcmBytes));
    ASSERT_EQ(pcmBytes, 320);
    decoded.insert(decoded.end(), pcm, pcm + 160);
  }
  EXPECT_GT(BestCorrelation(speech, decoded, 400), 0.8);
  int32_t size = sizeof(payload);
  // 318 bytes are 159 samples, one short of two 80-sample frames.
  vocoder.Encode(speech.data(), 318, payload, size);
  EXPECT_EQ(size, 0);
  int16_t pcm[640];
  int32_t pcmBytes = 0;
  EXPECT_FALSE(vocoder.Decode(payload, 21, pcm, pcmBytes));
}

// Result and length are independent: an over-long A-law payload returns true with 0 bytes, while
// an odd G.726-32 one returns false yet delivers 320 bytes of silence. A caller must read pcmBytes
// to know what to play.
TEST(Vocoder, PayloadEdgesPerCodec) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t payloadBytes;
    bool result;
    int32_t pcmBytes;
    bool silent;
  };
  // At two samples a byte, 81 IMA bytes give 162 samples or 324 bytes, just above the 320-byte
  // frame and still accepted; 161 bytes would give 322 samples, about two frames. The short iLBC
  // payload is concealed although Init's concealment flag is false.
  const Case cases[] = {
      {"A-law, empty", 1, 0, true, 0, false},
      {"A-law, one frame", 1, 160, true, 320, false},
      {"A-law, longer than a frame gives nothing", 1, 161, true, 0, false},
      {"linear, copied as it stands", 9, 100, true, 100, false},
      {"linear, empty", 9, 0, true, 0, false},
      {"G.726-32, odd length is a frame of silence", 2, 81, false, 320, true},
      {"G.726-16, 42 bytes is a frame of silence", 3, 42, false, 320, true},
      {"IMA, 81 bytes are 162 samples", 10, 81, true, 324, false},
      {"IMA, 161 bytes is a frame of silence", 10, 161, false, 320, true},
      {"Speex, empty is a frame of silence", 6, 0, false, 320, true},
      {"iLBC, shorter than a frame is concealed as lost", 18, 10, true, 320, false},
      {"iLBC, bytes past one frame are ignored", 5, 100, true, 320, false},
  };
  std::vector<uint8_t> payload(400);
  // 37 is odd, so the first 256 bytes all differ (11, 48, 85 and so on) and a misplaced copy
  // shows.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(c.type, 320, false));
    // Prefilled with a non-zero value, so the expected silence must have been written by Decode.
    std::vector<int16_t> pcm(640, 0x7777);
    int32_t pcmBytes = -1;
    EXPECT_EQ(vocoder.Decode(payload.data(), c.payloadBytes, pcm.data(), pcmBytes), c.result);
    EXPECT_EQ(pcmBytes, c.pcmBytes);
    if (c.silent) {
      EXPECT_TRUE(std::all_of(pcm.begin(), pcm.begin() + pcmBytes / 2, [](int16_t s) { return s == 0; }));
    }
    if (c.type == 9) {
      EXPECT_EQ(std::memcmp(pcm.data(), payload.data(), static_cast<size_t>(c.payloadBytes)), 0);
    }
  }
}

// A length that does not fit gives size 0, not a cut or padded frame. For example, 322 bytes are
// one sample too many, and 400 bytes are 25 ms, between iLBC's two modes.
TEST(Vocoder, FramesAnEncoderCannotTakeSendNothing) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t frameBytes;
    int32_t pcmBytes;
  };
  const Case cases[] = {
      {"A-law, longer than the frame", 1, 320, 322},
      {"IMA, one sample", 10, 320, 2},
      {"G.726-16, three samples", 3, 320, 6},
      {"G.726-32, longer than the frame", 2, 320, 322},
      {"Speex, not its frame", 6, 320, 318},
      {"iLBC, neither 20 nor 30 ms", 18, 320, 400},
  };
  // 400 samples are 800 bytes, more than the largest pcmBytes above, so the lengths are wrong for
  // the codec but stay inside the buffer.
  const std::vector<int16_t> pcm(400, 1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(c.type, c.frameBytes, false));
    std::vector<uint8_t> payload(800, 0xEE);
    int32_t size = static_cast<int32_t>(payload.size());
    vocoder.Encode(pcm.data(), c.pcmBytes, payload.data(), size);
    EXPECT_EQ(size, 0);
  }
}

TEST(Vocoder, InitAgainSwitchesTheCodecAndStopIdles) {
  CVocoder vocoder;
  ASSERT_TRUE(vocoder.Init(1, 320, false));
  ASSERT_TRUE(vocoder.Init(4, 320, false));
  const std::vector<int16_t> frame = ToneFrame(8000);
  uint8_t payload[400];
  int32_t size = sizeof(payload);
  vocoder.Encode(frame.data(), 320, payload, size);
  ASSERT_EQ(size, 160);
  // A-law would also give 160 bytes, so the size alone does not prove the switch; the bytes must
  // match the mu-law conversion of each sample.
  for (int i = 0; i < 160; ++i) ASSERT_EQ(payload[i], G711::LinearToUlaw(frame[i])) << i;
  vocoder.Stop();
  vocoder.Stop();
  size = sizeof(payload);
  vocoder.Encode(frame.data(), 320, payload, size);
  EXPECT_EQ(size, 0);
  int16_t pcm[640];
  int32_t pcmBytes = -1;
  EXPECT_FALSE(vocoder.Decode(payload, 160, pcm, pcmBytes));
  EXPECT_EQ(pcmBytes, 0);
}

// Best normalised cross-correlation of two signals over lags 0..maxLag.
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t maxLag) {
  double best = 0;
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i + lag < b.size() && i < a.size(); ++i) {
      ab += double(a[i]) * b[i + lag];
      aa += double(a[i]) * a[i];
      bb += double(b[i + lag]) * b[i + lag];
    }
    // A silent stretch has zero energy; skipping that lag avoids a division by zero.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

TEST(Vocoder, SpeexAtQualityEightCarriesSpeech) {
  struct Case {
    const char* name;
    uint32_t type;
    int rate;
    int32_t payloadBytes;
  };
  const Case cases[] = {{"narrowband", 6, 8000, 38}, {"wideband", 7, 16000, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t>& speech = TestSignals::Speech(c.rate, 10);
    ASSERT_GE(speech.size(), static_cast<size_t>(c.rate * 9));
    // This is 20 ms in bytes, so half of it is the step in samples: 160 for narrowband and 320 for
    // wideband.
    const int32_t frameBytes = c.rate / 25;
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(c.type, frameBytes, false));
    std::vector<int16_t> decoded;
    for (size_t at = 0; at + frameBytes / 2 <= speech.size(); at += frameBytes / 2) {
      uint8_t payload[1000];
      int32_t size = sizeof(payload);
      vocoder.Encode(&speech[at], frameBytes, payload, size);
      ASSERT_EQ(size, c.payloadBytes);
      std::vector<int16_t> pcm(frameBytes);
      int32_t pcmBytes = 0;
      ASSERT_TRUE(vocoder.Decode(payload, size, pcm.data(), pcmBytes));
      ASSERT_EQ(pcmBytes, frameBytes);
      decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + frameBytes / 2);
    }
    EXPECT_GT(BestCorrelation(speech, decoded, c.rate / 20), 0.8);
  }
}

// Decoders keep state, so two fresh ones get the same first frame, one with its exact 70 bytes and
// the other with 30 more. Equal output shows that the surplus has no effect.
TEST(Vocoder, WidebandSpeexReadsNoMoreThanOneFrame) {
  const std::vector<int16_t> frame = ToneFrame(16000);
  CVocoder encoder;
  ASSERT_TRUE(encoder.Init(7, 640, false));
  std::vector<uint8_t> payload(200, 0xA5);
  int32_t size = static_cast<int32_t>(payload.size());
  encoder.Encode(frame.data(), 640, payload.data(), size);
  ASSERT_EQ(size, 70);
  CVocoder exact, padded;
  ASSERT_TRUE(exact.Init(7, 640, false));
  ASSERT_TRUE(padded.Init(7, 640, false));
  std::vector<int16_t> a(640), b(640);
  int32_t aBytes = 0, bBytes = 0;
  ASSERT_TRUE(exact.Decode(payload.data(), 70, a.data(), aBytes));
  ASSERT_TRUE(padded.Decode(payload.data(), 100, b.data(), bBytes));
  EXPECT_EQ(aBytes, 640);
  EXPECT_EQ(a, b);
}

// 480 bytes are 240 samples or 30 ms, which iLBC codes into 50 bytes; 320 bytes are 20 ms and give
// 38.
TEST(Vocoder, IlbcModeFollowsTheFrameSize) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 5);
  CVocoder vocoder;
  ASSERT_TRUE(vocoder.Init(18, 480, false));
  uint8_t payload[1000];
  int32_t size = sizeof(payload);
  vocoder.Encode(speech.data(), 480, payload, size);
  EXPECT_EQ(size, 50);
  std::vector<int16_t> pcm(960);
  int32_t pcmBytes = 0;
  EXPECT_TRUE(vocoder.Decode(payload, size, pcm.data(), pcmBytes));
  EXPECT_EQ(pcmBytes, 480);

  // The encoder follows a change of the frame length; the decoder keeps
  // the mode it started with.
  ASSERT_TRUE(vocoder.Init(18, 320, false));
  size = sizeof(payload);
  vocoder.Encode(speech.data(), 480, payload, size);
  EXPECT_EQ(size, 50);
  size = sizeof(payload);
  vocoder.Encode(speech.data(), 320, payload, size);
  EXPECT_EQ(size, 38);

  EXPECT_FALSE(vocoder.Init(5, 400, false));
}

// 640 bytes are 20 ms at 16000 Hz but 40 ms at the 8000 Hz of type 6.
TEST(Vocoder, SpeexNarrowbandRefusesAWidebandFrameSize) {
  CVocoder vocoder;
  EXPECT_FALSE(vocoder.Init(6, 640, false));
}

// DecodeLost is called straight after Init, with no payload decoded before. Init accepts the flag
// for A-law too, so a caller learns that nothing was concealed from DecodeLost's false and 0
// bytes.
TEST(Vocoder, ConcealsOnlyWhenAsked) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t frameBytes;
    bool concealment;
    bool result;
    int32_t pcmBytes;
  };
  const Case cases[] = {
      {"Speex without the flag", 6, 320, false, false, 0},
      {"Speex narrowband", 6, 320, true, true, 320},
      {"Speex wideband", 7, 640, true, true, 640},
      {"A-law has no concealment", 1, 320, true, false, 0},
      {"iLBC 20 ms", 18, 320, true, true, 320},
      {"iLBC 30 ms", 5, 480, true, true, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(c.type, c.frameBytes, c.concealment));
    std::vector<int16_t> pcm(1000);
    int32_t pcmBytes = -1;
    EXPECT_EQ(vocoder.DecodeLost(pcm.data(), pcmBytes), c.result);
    EXPECT_EQ(pcmBytes, c.pcmBytes);
  }
}

TEST(Vocoder, EncodeAndDecodeRunTogetherOnTwoThreads) {
  // The microphone thread encodes while the jitter buffer's thread decodes.
  const uint32_t types[] = {2, 6, 10, 18};
  for (uint32_t type : types) {
    SCOPED_TRACE(type);
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(type, 320, false));
    const std::vector<int16_t>& speech = TestSignals::Speech(8000, 10);
    ASSERT_GE(speech.size(), 160u * 100);
    // A separate encoder prepares the payloads, so the shared vocoder's encoder is used by the
    // microphone thread alone.
    CVocoder source;
    ASSERT_TRUE(source.Init(type, 320, false));
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t f = 0; f < 100; ++f) {
      std::vector<uint8_t> payload(400);
      int32_t size = 400;
      source.Encode(&speech[f * 160], 320, payload.data(), size);
      payload.resize(size);
      payloads.push_back(payload);
    }
    // Each counter is written by one thread and read after both joins, so neither needs a lock or
    // an atomic.
    int encoded = 0;
    int decoded = 0;
    std::thread microphone([&] {
      for (size_t f = 0; f < 100; ++f) {
        uint8_t payload[400];
        int32_t size = sizeof(payload);
        vocoder.Encode(&speech[f * 160], 320, payload, size);
        // Counted and not asserted, because a fatal gtest check would leave just the lambda and
        // not the test.
        encoded += size > 0;
      }
    });
    std::thread jitterBuffer([&] {
      for (const auto& payload : payloads) {
        int16_t pcm[640];
        int32_t pcmBytes = 0;
        decoded += vocoder.Decode(payload.data(), static_cast<int32_t>(payload.size()), pcm, pcmBytes) && pcmBytes == 320;
      }
    });
    microphone.join();
    jitterBuffer.join();
    EXPECT_EQ(encoded, 100);
    EXPECT_EQ(decoded, 100);
  }
}

}  // namespace
