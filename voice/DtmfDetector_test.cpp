#include "voice/DtmfDetector.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/TestSupport.h"
#include "voice/TestSignals.h"
#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice {
namespace {

constexpr const char* kAllDigits = "123A456B789C*0#D";

struct TTone {
  double lowHz = 0, highHz = 0;
};

TTone ToneOf(char digit) {
  static constexpr double kLow[4] = {697, 770, 852, 941}, kHigh[4] = {1209, 1336, 1477, 1633};
  const std::string keys = "123A456B789C*0#D";
  const size_t i = keys.find(digit);
  return {kLow[i / 4], kHigh[i % 4]};
}

// A signal built piece by piece, in doubles (16-bit scale), rendered at the
// end with optional white noise.
class CSignal {
 public:
  explicit CSignal(int rate) : rate_(rate) {}
  // A tone pair: the low tone's peak at `lowDbfs` (dB below a full-scale
  // sine), the high tone `twistDb` above it.
  CSignal& Pair(TTone tone, double ms, double lowDbfs, double twistDb) {
    const double low = 32768 * std::pow(10.0, lowDbfs / 20), high = low * std::pow(10.0, twistDb / 20);
    for (size_t n = 0; n < Count(ms); ++n, ++t_) {
      const double t = static_cast<double>(t_) / rate_;
      samples_.push_back(low * std::sin(2 * std::numbers::pi * tone.lowHz * t) +
                         high * std::sin(2 * std::numbers::pi * tone.highHz * t));
    }
    return *this;
  }
  CSignal& Digit(char digit, double ms, double lowDbfs = -10, double twistDb = 2) {
    return Pair(ToneOf(digit), ms, lowDbfs, twistDb);
  }
  // Adds a single tone over the last `ms` written.
  CSignal& AddTone(double hz, double ms, double dbfs) {
    const double a = 32768 * std::pow(10.0, dbfs / 20);
    for (size_t n = samples_.size() - Count(ms); n < samples_.size(); ++n)
      samples_[n] += a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate_);
    return *this;
  }
  CSignal& Gap(double ms) {
    // Appended one by one: the counted insert trips GCC 12's array-bounds
    // warning (a false one) when built for the thread sanitizer.
    std::fill_n(std::back_inserter(samples_), Count(ms), 0.0);
    t_ += Count(ms);
    return *this;
  }
  // White Gaussian noise `snrDb` below the mean power of the tone pairs
  // (0: none).
  std::vector<int16_t> Render(double snrDb = 0, double pairPower = 0, unsigned seed = 1) const {
    std::vector<int16_t> out(samples_.size());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, snrDb > 0 ? std::sqrt(pairPower / std::pow(10.0, snrDb / 10)) : 0);
    for (size_t n = 0; n < out.size(); ++n) out[n] = Testing::Clip(samples_[n] + (snrDb > 0 ? noise(random) : 0));
    return out;
  }

 private:
  size_t Count(double ms) const { return static_cast<size_t>(ms * rate_ / 1000 + 0.5); }
  int rate_;
  size_t t_ = 0;
  std::vector<double> samples_;
};

// The digits our detector reports over the signal, frame by frame, with the
// index of the frame of each report.
struct TReports {
  std::string digits;
  std::vector<int> frames;
};

TReports Detect(const std::vector<int16_t>& signal, int rate, int frame = 0) {
  if (frame == 0) frame = rate / 50;
  CDtmfDetector detector;
  EXPECT_TRUE(detector.Init(frame, rate));
  TReports reports;
  char digit = 0;
  for (size_t start = 0, index = 0; start + frame <= signal.size(); start += frame, ++index) {
    if (detector.Process(signal.data() + start, &digit)) {
      reports.digits += digit;
      reports.frames.push_back(static_cast<int>(index));
    }
  }
  detector.Stop();
  return reports;
}

// spandsp's receiver (8000 Hz only) with its default settings.
std::string SpandspDetect(const std::vector<int16_t>& signal) {
  std::string digits;
  dtmf_rx_state_t* rx = dtmf_rx_init(
      nullptr, [](void* user, const char* d, int len) { static_cast<std::string*>(user)->append(d, len); }, &digits);
  for (size_t start = 0; start < signal.size(); start += 160)
    dtmf_rx(rx, signal.data() + start, static_cast<int>(std::min<size_t>(160, signal.size() - start)));
  dtmf_rx_free(rx);
  return digits;
}

TEST(DtmfDetectorTest, ReportsEveryKeyOnceWhenItsToneEnds) {
  for (int rate : {8000, 16000}) {
    CSignal signal(rate);
    for (const char* d = kAllDigits; *d; ++d) signal.Digit(*d, 100).Gap(100);
    EXPECT_EQ(Detect(signal.Render(), rate).digits, kAllDigits) << rate << " Hz";
  }
}

TEST(DtmfDetectorTest, InitAcceptsTheTwoRatesAndFramesUpToTheWindow) {
  struct Case {
    const char* name;
    int frameLength, rate;
    bool accepted;
    int window;
  } cases[] = {
      {"20 ms at 8000 Hz", 160, 8000, true, 205},
      {"20 ms at 16000 Hz", 320, 16000, true, 410},
      {"a frame as long as the window", 205, 8000, true, 205},
      {"a frame longer than the window", 206, 8000, false, 0},
      {"one sample", 1, 16000, true, 410},
      {"no samples", 0, 8000, false, 0},
      {"11025 Hz", 220, 11025, false, 0},
      {"48000 Hz", 960, 48000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::CRecordingTrace trace;
    CDtmfDetector detector;
    EXPECT_EQ(detector.Init(c.frameLength, c.rate), c.accepted);
    EXPECT_EQ(detector.IsStarted(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(detector.WindowLength(), c.window);
    } else {
      EXPECT_TRUE(trace.Contains("CDtmfDetector::Init - Not supported"));
    }
  }
  CDtmfDetector idle;
  std::vector<int16_t> frame(160, 1000);
  char digit = 'x';
  EXPECT_FALSE(idle.Process(frame.data(), &digit));
  EXPECT_EQ(digit, 'x');
}

TEST(DtmfDetectorTest, DecisionEdges) {
  struct Case {
    const char* name;
    CSignal signal;
    std::string digits;
  };
  auto make = [](auto build) {
    CSignal s(8000);
    build(s);
    return s;
  };
  std::vector<Case> cases = {
      {"60 ms of 697 + 1209 Hz", make([](CSignal& s) { s.Digit('1', 60, -20).Gap(200); }), "1"},
      {"a pair in one frame only", make([](CSignal& s) { s.Digit('5', 20, -20).Gap(200); }), ""},
      {"high tone 1 dB stronger", make([](CSignal& s) { s.Digit('9', 100, -10, 1).Gap(100); }), "9"},
      {"high tone 5.5 dB stronger", make([](CSignal& s) { s.Digit('9', 100, -15, 5.5).Gap(100); }), "9"},
      {"low tone 1 dB stronger", make([](CSignal& s) { s.Digit('9', 100, -10, -1).Gap(100); }), ""},
      {"high tone 6.5 dB stronger", make([](CSignal& s) { s.Digit('9', 100, -15, 6.5).Gap(100); }), ""},
      {"second low tone at -11 dB: a tenth is not reached",
       make([](CSignal& s) { s.Digit('4', 100).AddTone(852, 100, -21).Gap(100); }), "4"},
      {"second low tone at -9 dB: above a tenth",
       make([](CSignal& s) { s.Digit('4', 100).AddTone(852, 100, -19).Gap(100); }), ""},
      {"second high tone at -9 dB: above a tenth",
       make([](CSignal& s) { s.Digit('4', 100).AddTone(1477, 100, -17).Gap(100); }), ""},
      // A power of 20.0 over 205 samples is a tone of peak 2 sqrt(20) / 205
      // of full scale: -27.2 dBFS.
      {"low tone at -26.5 dBFS", make([](CSignal& s) { s.Digit('0', 100, -26.5).Gap(100); }), "0"},
      {"low tone at -28 dBFS", make([](CSignal& s) { s.Digit('0', 100, -28).Gap(100); }), ""},
      {"two keys without a gap: only the second", make([](CSignal& s) { s.Digit('1', 100).Digit('4', 100).Gap(100); }),
       "4"},
      // The window that holds the end of one and the start of the other has
      // two high tones above a tenth: no pair, as good as a gap.
      {"two keys without a gap, mixed in one window: both",
       make([](CSignal& s) { s.Digit('1', 100).Digit('2', 100).Gap(100); }), "12"},
      {"the same key after a gap of one frame: twice",
       make([](CSignal& s) { s.Digit('7', 100, -20).Gap(40).Digit('7', 100, -20).Gap(100); }), "77"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.signal.Render(), 8000).digits, c.digits) << c.name;
  }
  // The first: frames 0 to 2 hold the tone; the report comes with frame 3,
  // the first without it.
  CSignal one(8000);
  one.Digit('1', 60, -20).Gap(200);
  Testing::CRecordingTrace trace;
  const TReports reports = Detect(one.Render(), 8000);
  ASSERT_EQ(reports.frames.size(), 1u);
  EXPECT_EQ(reports.frames[0], 3);
  EXPECT_TRUE(trace.Contains("CDetectDtmf - report digit 1 received"));
}

// Every key on a grid of levels, twists and noise, against spandsp's
// receiver on the same signal (at 8000 Hz; the 16000 Hz cells against the
// 8000 Hz rendering of the same cell). This detector takes a pair whose
// high tone is 0 to 6 dB stronger; spandsp takes the high tone up to about
// 2.5 dB stronger and the low tone up to about 6 dB stronger. Wherever the
// twist lies at least 2 dB inside our range (near the edges, noise at 10 dB
// SNR moves the measured twist across), every cell that spandsp passes must
// pass here; all cells where the two differ are printed.
TEST(DtmfDetectorTest, EveryKeyOnAGridThatSpandspPasses) {
  const double levels[] = {-6, -12, -18, -24};
  const double twists[] = {-4, -2, 0.5, 1, 2, 3, 4, 5.5, 8};
  const double snrs[] = {0, 20, 15, 10};  // 0: no noise
  int cells = 0, spandspPassed = 0, bothPassed = 0, oursOnly = 0;
  for (int rate : {8000, 16000})
    for (double level : levels)
      for (double twist : twists)
        for (double snr : snrs) {
          auto render = [&](int r) {
            CSignal signal(r);
            signal.Gap(100);
            for (const char* d = kAllDigits; *d; ++d) signal.Digit(*d, 50, level, twist).Gap(50);
            signal.Gap(100);
            const double low = 32768 * std::pow(10.0, level / 20), high = low * std::pow(10.0, twist / 20);
            return signal.Render(snr, (low * low + high * high) / 2, static_cast<unsigned>(level * 100 + twist * 7));
          };
          const bool ours = Detect(render(rate), rate).digits == kAllDigits;
          const bool peer = SpandspDetect(render(8000)) == kAllDigits;
          const bool accepted = twist >= 2 && twist <= 4;
          ++cells;
          spandspPassed += peer;
          bothPassed += ours && peer;
          oursOnly += ours && !peer;
          if (accepted && peer) {
            EXPECT_TRUE(ours) << rate << " Hz, low tone " << level << " dBFS, twist " << twist << " dB, SNR " << snr;
          }
          if (ours != peer) {
            std::printf("%5d Hz, low %3.0f dBFS, twist %+4.1f dB, SNR %s: ours %s, spandsp %s\n", rate, level, twist,
                        snr > 0 ? std::to_string(static_cast<int>(snr)).c_str() : "clean", ours ? "all" : "missed",
                        peer ? "all" : "missed");
          }
        }
  std::printf("grid: %d cells, spandsp passes %d, both %d, ours only %d\n", cells, spandspPassed, bothPassed, oursOnly);
}

// ---------------------------------------------------------------------------
// Talk-off: speech and music that must not give digits.

// Ten minutes of speech at 8000 Hz from many voices, pitches and speeds.
const std::vector<int16_t>& TalkOffSpeech() {
  static std::vector<int16_t> speech;
  if (!speech.empty()) return speech;
  const char* voices[] = {"en+m1", "en+f2",    "en-us+m3", "en+f4", "de+m2", "fr+f1", "es+m4",
                          "it+f3", "en-us+f5", "nl+m5",    "pl+f2", "en+m7", "pt+f4", "en-gb-scotland+m6",
                          "sv+f1"};
  const std::string text = std::string(TestSignals::kSpeechText) +
                           "Hello, this is the help desk. Your account number is nine four seven two. Press one for "
                           "sales, two for support, or hold the line. Music on hold keeps you company. ";
  Zorv::Platform::CTestTempFolder folder;
  size_t target = 600 * 8000;
  for (int i = 0; speech.size() < target; ++i) {
    const std::string wave = folder.Path() + "/part.wav", raw = folder.Path() + "/part.raw";
    const char* voice = voices[i % (sizeof voices / sizeof *voices)];
    const std::string pitch = std::to_string(20 + (i * 37) % 70), speed = std::to_string(130 + (i * 23) % 70);
    if (!TestSignals::Run({"espeak-ng", "-v", voice, "-p", pitch, "-s", speed, "-w", wave, text})) break;
    if (!TestSignals::Run(
            {"sox", "-R", wave, "-r", "8000", "-b", "16", "-c", "1", "-e", "signed-integer", "-t", "raw", raw})) {
      break;
    }
    const std::vector<int16_t> part = TestSignals::ReadSamples(raw);
    if (part.empty()) break;
    // Louder and softer talkers: -3 to -24 dB of the synthesiser's level.
    const double gain = std::pow(10.0, -(3 + (i * 7) % 22) / 20.0) * 2;
    for (int16_t v : part) speech.push_back(Testing::Clip(v * gain));
  }
  if (speech.size() > target) speech.resize(target);
  return speech;
}

// Three minutes of music-like tones at 8000 Hz: melodies and chords of
// harmonic notes (four partials) of the tempered scale, 80 to 400 ms each,
// with an attack and a decay, over the range where DTMF lives. Each note
// span keeps the frequencies of its partials.
struct TMusic {
  std::vector<int16_t> samples;
  struct TSpan {
    size_t begin, end;
    std::vector<double> partials;
  };
  std::vector<TSpan> spans;
};

TMusic TalkOffMusic() {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> note(48, 88), voices(1, 3), ms(80, 400);
  std::uniform_real_distribution<double> level(-20, -6);
  std::vector<double> music;
  TMusic result;
  while (music.size() < 180 * 8000) {
    const size_t length = static_cast<size_t>(ms(random)) * 8;
    std::vector<double> part(length, 0.0);
    TMusic::TSpan span{music.size(), music.size() + length, {}};
    for (int v = voices(random); v > 0; --v) {
      const double hz = 440 * std::pow(2.0, (note(random) - 69) / 12.0);
      const double amplitude = 32768 * std::pow(10.0, level(random) / 20);
      for (int h = 1; h <= 4 && h * hz < 3900; ++h) span.partials.push_back(h * hz);
      for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / 8000;
        const double envelope = std::min(1.0, t / 0.01) * std::exp(-2.0 * t);
        for (int h = 1; h <= 4 && h * hz < 3900; ++h)
          part[n] += amplitude * envelope / h * std::sin(2 * std::numbers::pi * h * hz * t);
      }
    }
    music.insert(music.end(), part.begin(), part.end());
    result.spans.push_back(std::move(span));
  }
  result.samples.resize(music.size());
  for (size_t n = 0; n < music.size(); ++n) result.samples[n] = Testing::Clip(music[n]);
  return result;
}

// Ten-second pieces of speech: where spandsp hears no digit, neither may we.
TEST(DtmfDetectorTest, NoTalkOffOnSpeechWhereSpandspHasNone) {
  const std::vector<int16_t>& speech = TalkOffSpeech();
  ASSERT_GE(speech.size(), 600u * 8000u) << "espeak-ng or sox failed";
  const size_t piece = 10 * 8000;
  int ours = 0, peer = 0;
  for (size_t start = 0; start + piece <= speech.size(); start += piece) {
    const std::vector<int16_t> part(speech.begin() + start, speech.begin() + start + piece);
    const std::string ourDigits = Detect(part, 8000).digits, peerDigits = SpandspDetect(part);
    ours += static_cast<int>(ourDigits.size());
    peer += static_cast<int>(peerDigits.size());
    if (peerDigits.empty()) {
      EXPECT_EQ(ourDigits, "") << "speech at " << start / 8000 << " s";
    }
  }
  std::printf("talk-off, speech (%zu s): %d false digits here, %d by spandsp\n", speech.size() / 8000, ours, peer);
}

// Music falls for the rule above where the partials of a note or a chord
// land on both tones of a key (an F sharp at 740 Hz, inside the 770 Hz
// tone's main lobe, with its octave on 1477 Hz: a '6'), since the detector
// checks neither harmonics nor the share of the total energy. Every false
// digit must come from such a coincidence: partials within the main lobe
// (39 Hz) of the digit's two tones in the notes where it was heard; the
// count is printed beside spandsp's.
TEST(DtmfDetectorTest, TalkOffOnMusicOnlyWherePartialsHitBothTones) {
  const TMusic music = TalkOffMusic();
  const std::string peer = SpandspDetect(music.samples);
  CDtmfDetector detector;
  ASSERT_TRUE(detector.Init(160, 8000));
  int ours = 0;
  char digit;
  for (size_t start = 0; start + 160 <= music.samples.size(); start += 160) {
    if (!detector.Process(music.samples.data() + start, &digit)) continue;
    ++ours;
    // The tone was present in the two frames before the report.
    const size_t heard = start - 160;
    const TTone tone = ToneOf(digit);
    bool explained = false;
    for (const TMusic::TSpan& span : music.spans) {
      if (span.end <= heard - 205 || span.begin >= heard) continue;
      auto near = [&](double hz) {
        return std::any_of(span.partials.begin(), span.partials.end(),
                           [&](double p) { return std::fabs(p - hz) < 39; });
      };
      explained = explained || (near(tone.lowHz) && near(tone.highHz));
    }
    EXPECT_TRUE(explained) << "digit " << digit << " at " << start / 8000.0 << " s without partials on its tones";
  }
  std::printf("talk-off, music (%zu s): %d false digits here, %zu by spandsp\n", music.samples.size() / 8000, ours,
              peer.size());
}

}  // namespace
}  // namespace Zorv::Voice
