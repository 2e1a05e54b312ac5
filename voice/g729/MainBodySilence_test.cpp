// Silence compression of the full-complexity coder (codec types 0, 2 and
// 3, and 4 at their rates): which frames become SID frames or nothing, the
// comfort noise our decoder makes of them, the decoder's memories against
// the encoder's through silences at 11.8 kbit/s, the music detector, and
// the independent decoders' view of our streams (bcg729 takes 8 kbit/s
// and SID frames; ffmpeg the speech frames). The peers run in the test
// only.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "voice/TestSignals.h"
#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Codebooks6k4.h"
#include "voice/g729/FrameDecoder.h"
#include "voice/g729/FrameEncoder.h"

namespace {

using namespace G729;

struct SFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct SFrame {
  int32_t type;
  std::vector<uint8_t> bytes;
};

std::vector<SFrame> Encode(const std::vector<int16_t>& pcm, int32_t codecType, int32_t rate, int32_t vad) {
  int32_t size = 0;
  G729GetEncoderSize(codecType, &size);
  std::unique_ptr<G729EncoderState, SFreeDeleter> state(static_cast<G729EncoderState*>(std::malloc(size)));
  EXPECT_TRUE(G729InitEncoder(state.get(), codecType, vad));
  std::vector<SFrame> frames;
  for (size_t at = 0; at + 80 <= pcm.size(); at += 80) {
    uint8_t bytes[15];
    int32_t type = -2;
    EXPECT_TRUE(G729EncodeFrame(state.get(), pcm.data() + at, bytes, rate, &type));
    frames.push_back({type, std::vector<uint8_t>(bytes, bytes + FrameSize(type))});
  }
  return frames;
}

// Our decoding; `view` receives the decoder's state after each frame.
std::vector<int16_t> Decode(const std::vector<SFrame>& frames, int32_t codecType,
                            std::vector<SDecoderView>* view = nullptr) {
  int32_t size = 0;
  G729GetDecoderSize(codecType, &size);
  std::unique_ptr<G729DecoderState, SFreeDeleter> state(static_cast<G729DecoderState*>(std::malloc(size)));
  EXPECT_TRUE(G729InitDecoder(state.get(), codecType));
  std::vector<int16_t> out(frames.size() * 80);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(G729DecodeFrame(state.get(), frames[i].bytes.data(), frames[i].type, out.data() + 80 * i));
    if (view != nullptr) view->push_back(ViewDecoder(state.get()));
  }
  return out;
}

// bcg729's decoding of 8 kbit/s, SID and no-data frames.
std::vector<int16_t> PeerDecode(const std::vector<SFrame>& frames) {
  bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
  std::vector<int16_t> out(frames.size() * 80);
  static const uint8_t kNothing[10] = {};
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i].bytes;
    bcg729Decoder(decoder, f.empty() ? kNothing : f.data(), static_cast<uint8_t>(f.size()), 0,
                  frames[i].type != kG729Frame8k ? 1 : 0, 0, out.data() + 80 * i);
  }
  closeBcg729DecoderChannel(decoder);
  return out;
}

// bcg729's own coding with its silence compression.
std::vector<SFrame> PeerEncode(const std::vector<int16_t>& pcm) {
  bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(1);
  std::vector<SFrame> frames;
  for (size_t at = 0; at + 80 <= pcm.size(); at += 80) {
    uint8_t bytes[10];
    uint8_t length = 0;
    bcg729Encoder(encoder, pcm.data() + at, bytes, &length);
    const int32_t type = length == 10 ? kG729Frame8k : length == 2 ? kG729FrameSid : kG729FrameNoData;
    frames.push_back({type, std::vector<uint8_t>(bytes, bytes + length)});
  }
  closeBcg729EncoderChannel(encoder);
  return frames;
}

std::vector<int16_t> FfmpegDecode(const std::vector<uint8_t>& stream, int bitRate) {
  Zorv::Platform::CTestTempFolder folder;
  const std::string in = folder.Path() + "/in.g729";
  const std::string out = folder.Path() + "/out.raw";
  TestSignals::WriteFile(in, stream.data(), stream.size());
  std::string output;
  EXPECT_TRUE(TestSignals::Run({"ffmpeg", "-v", "error", "-nostdin", "-f", "g729", "-bit_rate",
                                std::to_string(bitRate), "-i", in, "-f", "s16le", "-ac", "1", "-ar", "8000", out},
                               &output))
      << output;
  return TestSignals::ReadSamples(out);
}

// sox's white noise brought down to `rms` (about).
std::vector<int16_t> Background(double rms, size_t frames) {
  const std::vector<int16_t>& noise = TestSignals::Noise(8000, 30);
  std::vector<int16_t> pcm(frames * 80);
  const double scale = rms / 9459.0;  // the source's RMS at half scale
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(noise[i % noise.size()] * scale));
  return pcm;
}

// Two-second stretches of espeak-ng's speech between one-second pauses,
// over a quiet background: speech in frames [300k + 100, 300k + 300).
std::vector<int16_t> SpeechWithPauses() {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 20);
  std::vector<int16_t> pcm = Background(40, 100 * 12);
  for (size_t block = 0; block < 4; ++block) {
    const size_t from = block * 16000;
    const size_t to = (block * 3 + 1) * 8000;
    for (size_t i = 0; i < 16000 && from + i < speech.size() && to + i < pcm.size(); ++i)
      pcm[to + i] = static_cast<int16_t>(std::clamp(pcm[to + i] + speech[from + i], -32768, 32767));
  }
  return pcm;
}

// S speech, D SID, - nothing sent.
std::string Types(const std::vector<SFrame>& frames) {
  std::string t;
  for (const SFrame& f : frames) t += f.type == kG729FrameSid ? 'D' : f.type == kG729FrameNoData ? '-' : 'S';
  return t;
}

double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

class CMainBodySilence : public ::testing::Test {
 protected:
  void SetUp() override {
    if (StandardCodebooks() == nullptr || StandardCodebooks6k4() == nullptr)
      GTEST_SKIP() << "the recommendation's constant data is not in this build";
  }
};

struct SCoder {
  const char* name;
  int32_t codecType;
  int32_t rate;
};
const SCoder kCoders[] = {
    {"8 kbit/s", kG729MainBody, kG729MainBody},
    {"6.4 kbit/s", kG729AnnexD, kG729AnnexD},
    {"codec type 4 at 8 kbit/s", kG729Integrated, kG729MainBody},
    {"codec type 4 at 6.4 kbit/s", kG729Integrated, kG729AnnexD},
    {"11.8 kbit/s", kG729AnnexE, kG729AnnexE},
    {"codec type 4 at 11.8 kbit/s", kG729Integrated, kG729AnnexE},
};

int32_t SpeechFrameType(int32_t rate) {
  return rate == kG729AnnexD ? kG729Frame6k4 : rate == kG729AnnexE ? kG729Frame11k8 : kG729Frame8k;
}

// Speech frames in the speech, silence frames in the pauses, and the
// transmission rule: a SID opens every silence and two SIDs are at least
// three frames apart. Codec type 4 codes each rate as the single-rate
// types do.
TEST_F(CMainBodySilence, PausesBecomeSilenceFrames) {
  const std::vector<int16_t> pcm = SpeechWithPauses();
  for (const SCoder& c : kCoders) {
    const std::vector<SFrame> frames = Encode(pcm, c.codecType, c.rate, 1);
    const std::string t = Types(frames);
    RecordProperty(std::string(c.name) + " types", t);
    const int32_t speechType = SpeechFrameType(c.rate);
    for (const SFrame& f : frames)
      if (f.type != kG729FrameSid && f.type != kG729FrameNoData) {
        ASSERT_EQ(f.type, speechType) << c.name;
      }
    for (size_t block = 0; block < 4; ++block) {
      const std::string speech = t.substr(block * 300 + 100, 200);
      EXPECT_GE(std::count(speech.begin(), speech.end(), 'S'), 150) << c.name << " block " << block << ": " << speech;
    }
    // Every pause after the detector's learning phase ends in silence.
    for (size_t pause = 1; pause < 4; ++pause) {
      const std::string quiet = t.substr(pause * 300 + 10, 90);
      EXPECT_LE(std::count(quiet.begin(), quiet.end(), 'S'), 20) << c.name << " pause " << pause << ": " << quiet;
      EXPECT_NE(t[pause * 300 + 99], 'S') << c.name << " pause " << pause;
    }
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] != 'S' && t[i - 1] == 'S') {
        EXPECT_EQ(t[i], 'D') << c.name << " frame " << i;
      }
      if (t[i] == 'D' && t[i - 1] != 'S') {
        EXPECT_EQ(t.substr(i - 2, 2), "--") << c.name << " frame " << i;
      }
    }
    if (c.codecType == kG729Integrated) {
      const std::vector<SFrame> single = Encode(pcm, c.rate, c.rate, 1);
      ASSERT_EQ(single.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].bytes, single[i].bytes) << c.name << " frame " << i;
    }
  }
}

// A steady background of several levels: our decoder's comfort noise
// follows the SID gain (after a SID the gain moves 1/8 of the way to it
// per frame), and its level follows the input's.
TEST_F(CMainBodySilence, ComfortNoiseFollowsTheSidGain) {
  for (const SCoder& c : {kCoders[0], kCoders[1], kCoders[4]}) {
    double lastLevel = 0;
    for (double level : {25.0, 100.0, 400.0}) {
      const std::vector<int16_t> pcm = Background(level, 300);
      const std::vector<SFrame> frames = Encode(pcm, c.codecType, c.rate, 1);
      std::vector<SDecoderView> view;
      const std::vector<int16_t> out = Decode(frames, c.codecType, &view);
      const std::string t = Types(frames);
      const std::string label = std::string(c.name) + " at " + std::to_string(static_cast<int>(level));
      RecordProperty(label + " types", t);
      EXPECT_EQ(t.find('S', 200), std::string::npos) << label << ": " << t;
      size_t sids = 0;
      for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].type == kG729FrameSid) {
          ++sids;
          EXPECT_EQ(view[i].sidGain, StandardCodebooks()->sidGain[(frames[i].bytes[1] >> 1) & 0x1F]) << label << " frame " << i;
        }
        if (frames[i].type > kG729FrameSid || frames[i - 1].type > kG729FrameSid) continue;
        const int16_t expected = Add(MultR(view[i - 1].noiseGain, 28672), MultR(view[i].sidGain, 4096));
        EXPECT_EQ(view[i].noiseGain, expected) << label << " frame " << i;
      }
      EXPECT_GE(sids, 1u) << label;
      const double in = Rms(pcm, 80 * 200, pcm.size());
      const double outLevel = Rms(out, 80 * 200, out.size());
      const double db = 20 * std::log10(outLevel / in);
      RecordProperty(label + " comfort noise against the input, dB", std::to_string(db));
      EXPECT_NEAR(db, 0.0, 6.0) << label;
      EXPECT_GT(outLevel, lastLevel * 2) << label;
      lastLevel = outLevel;
    }
  }
}

// bcg729 decodes our 8 kbit/s stream with its SID and no-data frames:
// speech as close to the input as its decoding of its own stream, and
// comfort noise in the pauses near its own comfort noise's level.
TEST_F(CMainBodySilence, PeerDecodesOurSilenceFrames) {
  const std::vector<int16_t> pcm = SpeechWithPauses();
  const std::vector<SFrame> ours = Encode(pcm, kG729MainBody, kG729MainBody, 1);
  const std::vector<SFrame> theirs = PeerEncode(pcm);
  const std::vector<int16_t> fromOurs = PeerDecode(ours);
  const std::vector<int16_t> fromTheirs = PeerDecode(theirs);
  const std::vector<int16_t> input(pcm.begin(), pcm.end() - 40);
  const double snrOurs = TestSignals::SegmentalSnr(input, std::vector<int16_t>(fromOurs.begin() + 40, fromOurs.end()));
  const double snrTheirs =
      TestSignals::SegmentalSnr(input, std::vector<int16_t>(fromTheirs.begin() + 40, fromTheirs.end()));
  RecordProperty("segmental_snr_ours", std::to_string(snrOurs));
  RecordProperty("segmental_snr_peer", std::to_string(snrTheirs));
  EXPECT_GT(snrOurs, snrTheirs - 1.0);
  for (size_t pause = 1; pause < 4; ++pause) {
    const size_t from = 80 * (pause * 300 + 40);
    const size_t to = 80 * (pause * 300 + 100);
    const double db = 20 * std::log10(Rms(fromOurs, from, to) / Rms(fromTheirs, from, to));
    RecordProperty("pause " + std::to_string(pause) + " comfort noise against the peer's, dB", std::to_string(db));
    EXPECT_NEAR(db, 0.0, 6.0) << "pause " << pause;
  }
}

// A quiet background becomes SID and no-data frames only, at either rate
// (the SID layout is the same for every codec type). bcg729 plays our SID
// frames as it plays its own of the same background: at the same level.
// That level lies below the input's, the more so the louder the background
// (5 dB at RMS 10, 10 dB at RMS 20) — bcg729's own comfort noise does so
// too — while ours stays within 4 dB of the input, the level the SID
// energy describes.
TEST_F(CMainBodySilence, PeerPlaysOurComfortNoise) {
  for (double level : {10.0, 20.0}) {
    const std::vector<int16_t> pcm = Background(level, 300);
    const double input = Rms(pcm, 80 * 20, pcm.size());
    const std::vector<int16_t> peerOwn = PeerDecode(PeerEncode(pcm));
    const double peerOwnDb = 20 * std::log10(Rms(peerOwn, 80 * 20, peerOwn.size()) / input);
    RecordProperty("at " + std::to_string(static_cast<int>(level)) + " the peer's own against the input, dB",
                   std::to_string(peerOwnDb));
    for (const SCoder& c : {kCoders[0], kCoders[1]}) {
      const std::vector<SFrame> frames = Encode(pcm, c.codecType, c.rate, 1);
      const std::string label = std::string(c.name) + " at " + std::to_string(static_cast<int>(level));
      ASSERT_EQ(Types(frames).find('S'), std::string::npos) << label;
      const std::vector<int16_t> theirs = PeerDecode(frames);
      const std::vector<int16_t> ours = Decode(frames, c.codecType);
      const double oursDb = 20 * std::log10(Rms(ours, 80 * 20, ours.size()) / input);
      const double theirsDb = 20 * std::log10(Rms(theirs, 80 * 20, theirs.size()) / input);
      RecordProperty(label + " ours against the input, dB", std::to_string(oursDb));
      RecordProperty(label + " the peer's against the input, dB", std::to_string(theirsDb));
      EXPECT_NEAR(oursDb, 0.0, 4.0) << label;
      EXPECT_NEAR(theirsDb, peerOwnDb, 2.0) << label;
    }
  }
}

// The 6.4 kbit/s decoder's phase dispersion keeps the gains of comfort
// noise subframes as of speech ones: after voiced speech its history holds
// adaptive gains near 1; a few comfort-noise frames later it holds their
// 13-bit adaptive gains (below 0.5) and the pulses' amplitude as the code
// gain.
TEST_F(CMainBodySilence, ComfortNoiseEntersThePhaseDispersion) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 4);
  std::vector<SFrame> frames = Encode(speech, kG729AnnexD, kG729AnnexD, 0);
  const size_t speechFrames = frames.size();
  for (const SFrame& f : Encode(Background(20, 40), kG729AnnexD, kG729AnnexD, 1)) frames.push_back(f);
  std::vector<SDecoderView> view;
  Decode(frames, kG729AnnexD, &view);
  int16_t speechMax = 0;
  for (size_t i = 0; i < speechFrames; ++i)
    for (int16_t g : view[i].dispersionGains) speechMax = std::max(speechMax, g);
  EXPECT_GT(speechMax, 12000);
  ASSERT_EQ(frames[speechFrames].type, kG729FrameSid);
  for (size_t i = speechFrames + 3; i < frames.size(); ++i) {
    ASSERT_GT(view[i].noiseGain, 0) << "frame " << i;
    for (int16_t g : view[i].dispersionGains) {
      ASSERT_GE(g, 0) << "frame " << i;
      ASSERT_LT(g, 8192) << "frame " << i;
    }
    ASSERT_GT(view[i].dispersionCodeGain, 0) << "frame " << i;
  }
}

// ffmpeg's decoder takes only speech frames: the speech frames of our
// streams, in order, decode there as in our decoder.
TEST_F(CMainBodySilence, PeerDecodesOurSpeechFrames) {
  const std::vector<int16_t> pcm = SpeechWithPauses();
  for (const SCoder& c : {kCoders[0], kCoders[1]}) {
    std::vector<SFrame> speech;
    std::vector<uint8_t> stream;
    for (const SFrame& f : Encode(pcm, c.codecType, c.rate, 1)) {
      if (f.type == kG729FrameSid || f.type == kG729FrameNoData) continue;
      speech.push_back(f);
      stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
    }
    const std::vector<int16_t> ours = Decode(speech, c.codecType);
    const std::vector<int16_t> theirs = FfmpegDecode(stream, c.rate == kG729AnnexD ? 6400 : 8000);
    ASSERT_EQ(theirs.size(), ours.size()) << c.name;
    const double snr = TestSignals::SegmentalSnr(theirs, ours);
    RecordProperty(std::string(c.name) + " ffmpeg against ours, dB", std::to_string(snr));
    EXPECT_GE(snr, 20.0) << c.name;
  }
}

// A chord of five notes, each with a slow vibrato: the kind of signal
// the 11.8 kbit/s coder settles on backward LP for.
std::vector<int16_t> Chord(size_t frames, double amplitude) {
  std::vector<int16_t> pcm(frames * 80);
  const double notes[] = {220.0, 277.2, 329.6, 440.0, 659.3};
  for (size_t n = 0; n < pcm.size(); ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    double v = 0;
    for (double f : notes) v += std::sin(2 * M_PI * f * t + 0.3 * std::sin(2 * M_PI * 5 * t)) / (f / 220.0);
    pcm[n] = static_cast<int16_t>(std::lround(amplitude * v));
  }
  return pcm;
}

std::vector<int16_t> Tones(size_t frames, std::initializer_list<double> frequencies, double peak) {
  std::vector<int16_t> pcm(frames * 80);
  for (size_t n = 0; n < pcm.size(); ++n) {
    double v = 0;
    for (double f : frequencies) v += std::sin(2 * M_PI * f * static_cast<double>(n) / 8000.0);
    pcm[n] = static_cast<int16_t>(std::lround(peak * v / static_cast<double>(frequencies.size())));
  }
  return pcm;
}

// Music and speech with pauses through the 11.8 kbit/s coder with silence
// compression (and through codec type 4 moving between 11.8 and 8 kbit/s):
// the decoder rebuilds the encoder's excitation and its synthesis before
// the post filter (from which both compute the backward filters) in every
// frame, through backward passages, comfort noise and the frames that
// resume after it.
TEST_F(CMainBodySilence, DecoderFollowsTheEncoderThroughSilenceAt11k8) {
  std::vector<int16_t> pcm = Background(5, 1400);
  const std::vector<int16_t> chord = Chord(300, 2500);
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 4);
  for (size_t at : {0u, 900u}) {
    for (size_t i = 0; i < chord.size(); ++i)
      pcm[80 * at + i] = static_cast<int16_t>(std::clamp(pcm[80 * at + i] + chord[i], -32768, 32767));
  }
  for (size_t i = 0; i < 16000 && i < speech.size(); ++i)
    pcm[80 * 1200 + i] = static_cast<int16_t>(std::clamp(pcm[80 * 1200 + i] + speech[i], -32768, 32767));
  struct SCase {
    const char* name;
    int32_t codecType;
    int32_t otherRate;  // in every fourth block of 20 frames
  };
  for (const SCase& c : {SCase{"11.8 kbit/s", kG729AnnexE, kG729AnnexE},
                         SCase{"codec type 4 at 11.8 and 8 kbit/s", kG729Integrated, kG729MainBody}}) {
    int32_t size = 0;
    G729GetEncoderSize(c.codecType, &size);
    std::unique_ptr<G729EncoderState, SFreeDeleter> encoder(static_cast<G729EncoderState*>(std::malloc(size)));
    std::unique_ptr<G729DecoderState, SFreeDeleter> decoder(static_cast<G729DecoderState*>(std::malloc(size)));
    ASSERT_TRUE(G729InitEncoder(encoder.get(), c.codecType, 1));
    ASSERT_TRUE(G729InitDecoder(decoder.get(), c.codecType));
    std::string t;
    size_t differing = 0;
    for (size_t at = 0, i = 0; at + 80 <= pcm.size(); at += 80, ++i) {
      uint8_t frame[15];
      int32_t type = -2;
      const int32_t rate = (i / 20) % 4 == 0 ? c.otherRate : kG729AnnexE;
      ASSERT_TRUE(G729EncodeFrame(encoder.get(), pcm.data() + at, frame, rate, &type));
      t += type == kG729FrameSid ? 'D' : type == kG729FrameNoData ? '-' : type == kG729Frame8k ? 'e' :
           (frame[0] >> 6) == 3 ? 'B' : 'F';
      int16_t samples[80];
      ASSERT_TRUE(G729DecodeFrame(decoder.get(), frame, type, samples));
      int16_t excitation[80];
      int16_t synthesis[80];
      ViewEncoderExcitation(encoder.get(), excitation);
      ViewEncoderSynthesis(encoder.get(), synthesis);
      const SDecoderView view = ViewDecoder(decoder.get());
      if (std::memcmp(excitation, view.excitation, sizeof(excitation)) != 0 ||
          std::memcmp(synthesis, view.synthesis, sizeof(synthesis)) != 0)
        ++differing;
    }
    RecordProperty(std::string(c.name) + " types", t);
    EXPECT_EQ(differing, 0u) << c.name;
    // Backward passages, a silence that opens at most one frame after one
    // (the frame whose look-ahead reaches into the pause), and backward LP
    // again after a silence.
    EXPECT_GE(std::count(t.begin(), t.end(), 'B'), 100) << c.name << ": " << t;
    EXPECT_GE(std::count(t.begin(), t.end(), '-'), 200) << c.name << ": " << t;
    EXPECT_TRUE(t.find("BD") != std::string::npos || t.find("BFD") != std::string::npos) << c.name << ": " << t;
    bool backwardAfterSilence = false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] != 'D' && t[i] != '-') continue;
      const size_t next = t.find_first_not_of('F', i + 1);
      backwardAfterSilence = backwardAfterSilence || (next != std::string::npos && t[next] == 'B');
    }
    EXPECT_TRUE(backwardAfterSilence) << c.name << ": " << t;
  }
}

// Quiet steady tones: the voice-activity detector alone calls them
// inactive (as it does at 8 kbit/s); at 11.8 kbit/s the music detector
// keeps every frame active.
TEST_F(CMainBodySilence, MusicDetectorKeepsTonesActiveAt11k8) {
  struct SCase {
    const char* name;
    std::vector<int16_t> pcm;
  };
  const SCase cases[] = {
      {"200 Hz", Tones(600, {200.0}, 18)},
      {"200 and 400 Hz", Tones(600, {200.0, 400.0}, 24)},
  };
  for (const SCase& c : cases) {
    for (const SCoder& coder : {kCoders[0], kCoders[4], kCoders[5]}) {
      const std::string t = Types(Encode(c.pcm, coder.codecType, coder.rate, 1));
      const std::string label = std::string(c.name) + " at " + coder.name;
      RecordProperty(label, t);
      const auto active = std::count(t.begin() + 100, t.end(), 'S');
      if (coder.rate == kG729AnnexE) {
        EXPECT_EQ(active, 500) << label << ": " << t;
      } else {
        EXPECT_EQ(active, 0) << label << ": " << t;
      }
    }
  }
}

}  // namespace
