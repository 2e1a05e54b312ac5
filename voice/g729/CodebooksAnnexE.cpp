#include "voice/g729/CodebooksAnnexE.h"

#include <algorithm>
#include <cstring>

namespace G729 {

namespace {

constexpr Word16 kPulse = 4096;
constexpr int kMaxPulses = 12;
using Wide = __int128;

// Adds the pulses of one word on a track: one, two or three of them.
void DecodeTrack(Word16 word, int track, int pulses, Word16* code) {
  const int first = (word & 7) * 5 + track;
  Word16 sign = ((word >> 3) & 1) == 0 ? kPulse : Word16{-kPulse};
  code[first] = sign;
  int before = first;
  for (int k = 1; k < pulses; ++k) {
    const int position = ((word >> (k == 1 ? 4 : 7)) & 7) * 5 + track;
    if (position > before) sign = Negate(sign);
    code[position] = Add(code[position], sign);
    before = position;
  }
}

int FirstBackwardTrack(Word16 word) {
  const int track = (word >> 10) & 7;
  return track > 4 ? 4 : track;
}

struct SPulse {
  int position;
  int sign;  // +1 or -1
};

// The words of a track's pulses, ordered so that the decoder's sign rule
// gives each pulse its own sign.
Word16 EncodeTrack(const SPulse* pulses, int count) {
  int order[3] = {0, 1, 2};
  do {
    bool fits = true;
    for (int k = 1; k < count && fits; ++k) {
      const SPulse& a = pulses[order[k - 1]];
      const SPulse& b = pulses[order[k]];
      fits = (b.position > a.position) == (b.sign != a.sign);
    }
    if (fits) {
      int word = (pulses[order[0]].position / 5) | (pulses[order[0]].sign < 0 ? 8 : 0);
      if (count > 1) word |= (pulses[order[1]].position / 5) << 4;
      if (count > 2) word |= (pulses[order[2]].position / 5) << 7;
      return static_cast<Word16>(word);
    }
  } while (std::next_permutation(order, order + count));
  return 0;  // unreachable while signs are fixed per position
}

// Correlations of the search: the target filtered backwards and the
// impulse response's autocorrelation matrix, scaled so the criterion fits
// 128 bits.
struct SSearch {
  int64_t d[kSubframe];
  int64_t phi[kSubframe][kSubframe];
};

void Prepare(const Word16* x, const Word16* h, SSearch& s) {
  int64_t largest = 1;
  for (int n = 0; n < kSubframe; ++n) {
    int64_t acc = 0;
    for (int k = n; k < kSubframe; ++k) acc += int64_t{x[k]} * h[k - n];
    s.d[n] = acc;
    largest = std::max(largest, acc < 0 ? -acc : acc);
  }
  int dShift = 0;
  while ((largest >> dShift) >= (int64_t{1} << 24)) ++dShift;
  for (int64_t& v : s.d) v >>= dShift;
  int64_t energy = 0;
  for (int k = 0; k < kSubframe; ++k) energy += int64_t{h[k]} * h[k];
  int pShift = 0;
  while ((energy >> pShift) >= (int64_t{1} << 26)) ++pShift;
  for (int i = 0; i < kSubframe; ++i) {
    for (int j = i; j < kSubframe; ++j) {
      int64_t acc = 0;
      for (int n = j; n < kSubframe; ++n) acc += int64_t{h[n - i]} * h[n - j];
      s.phi[i][j] = s.phi[j][i] = acc >> pShift;
    }
  }
}

struct SScore {
  int64_t correlation = 0;
  int64_t energy = 0;
  bool Better(int64_t c, int64_t e) const {
    if (e <= 0) return false;
    if (energy <= 0) return true;
    return Wide(c) * c * energy > Wide(correlation) * correlation * e;
  }
};

struct SPulses {
  int count = 0;
  int position[kMaxPulses] = {};
  int sign[kMaxPulses] = {};
};

SScore Score(const SSearch& s, const SPulses& p) {
  SScore score;
  for (int i = 0; i < p.count; ++i) {
    score.correlation += p.sign[i] * s.d[p.position[i]];
    for (int j = 0; j < p.count; ++j) score.energy += p.sign[i] * p.sign[j] * s.phi[p.position[i]][p.position[j]];
  }
  return score;
}

// Two pulses on one position must share their sign (the words cannot say
// otherwise, and opposite ones would cancel).
bool Conflicts(const SPulses& p, int skip, int position, int sign) {
  for (int i = 0; i < p.count; ++i)
    if (i != skip && p.position[i] == position && p.sign[i] != sign) return true;
  return false;
}

// Pulses (position and sign) added one at a time on the tracks' quotas,
// starting from a given position, then each moved to the best place and
// sign of its track given the others, twice over.
SScore SearchFrom(const SSearch& s, const int* quota, int start, SPulses& p) {
  int left[kTracks];
  std::memcpy(left, quota, sizeof(left));
  int total = 0;
  for (int t = 0; t < kTracks; ++t) total += quota[t];
  int64_t cross[kSubframe] = {};  // sum over the pulses of sign x phi
  SScore score;
  p.count = 0;
  while (p.count < total) {
    int best = -1;
    int bestSign = 1;
    SScore bestScore;
    for (int n = 0; n < kSubframe; ++n) {
      if (left[n % kTracks] == 0 || (p.count == 0 && n != start)) continue;
      for (int sign : {1, -1}) {
        if (Conflicts(p, -1, n, sign)) continue;
        const int64_t c = score.correlation + sign * s.d[n];
        const int64_t e = score.energy + s.phi[n][n] + 2 * sign * cross[n];
        if (best < 0 || bestScore.Better(c, e)) {
          best = n;
          bestSign = sign;
          bestScore = {c, e};
        }
      }
    }
    p.position[p.count] = best;
    p.sign[p.count] = bestSign;
    ++p.count;
    --left[best % kTracks];
    score = bestScore;
    for (int n = 0; n < kSubframe; ++n) cross[n] += bestSign * s.phi[n][best];
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < p.count; ++i) {
      const int keepPosition = p.position[i];
      const int keepSign = p.sign[i];
      int bestPosition = keepPosition;
      int bestSign = keepSign;
      SScore bestScore = Score(s, p);
      for (int n = keepPosition % kTracks; n < kSubframe; n += kTracks) {
        for (int sign : {1, -1}) {
          if (Conflicts(p, i, n, sign)) continue;
          p.position[i] = n;
          p.sign[i] = sign;
          const SScore candidate = Score(s, p);
          if (bestScore.Better(candidate.correlation, candidate.energy)) {
            bestPosition = n;
            bestSign = sign;
            bestScore = candidate;
          }
        }
      }
      p.position[i] = bestPosition;
      p.sign[i] = bestSign;
      score = bestScore;
    }
  }
  // The criterion cannot tell a vector from its negative; the gains are
  // positive, so the vector must correlate positively with the target.
  if (score.correlation < 0) {
    for (int i = 0; i < p.count; ++i) p.sign[i] = -p.sign[i];
    score.correlation = -score.correlation;
  }
  return score;
}

// The greedy search started from each of the positions the target
// correlates with most, the best result kept.
SScore Search(const SSearch& s, const int* quota, SPulses& p) {
  constexpr int kStarts = 4;
  int order[kSubframe];
  for (int n = 0; n < kSubframe; ++n) order[n] = n;
  std::partial_sort(order, order + kStarts, order + kSubframe, [&](int a, int b) {
    const int64_t da = s.d[a] < 0 ? -s.d[a] : s.d[a];
    const int64_t db = s.d[b] < 0 ? -s.d[b] : s.d[b];
    return da > db || (da == db && a < b);
  });
  SScore best;
  for (int k = 0; k < kStarts; ++k) {
    if (quota[order[k] % kTracks] == 0) continue;
    SPulses candidate;
    const SScore score = SearchFrom(s, quota, order[k], candidate);
    if (best.energy <= 0 || best.Better(score.correlation, score.energy)) {
      best = score;
      p = candidate;
    }
  }
  return best;
}

// The words of the chosen pulses, tracks in the order the words name them.
void EncodeWords(const SPulses& p, int firstTrack, Word16* words) {
  for (int w = 0; w < kTracks; ++w) {
    const int track = (firstTrack + w) % kTracks;
    SPulse pulses[3];
    int n = 0;
    for (int i = 0; i < p.count; ++i) {
      if (p.position[i] % kTracks == track && n < 3) pulses[n++] = {p.position[i], p.sign[i]};
    }
    words[w] = EncodeTrack(pulses, n);
  }
}

void Filter(const Word16* code, const Word16* h, Word16* y) {
  for (int n = 0; n < kSubframe; ++n) {
    int64_t acc = 0;
    for (int k = 0; k <= n; ++k) acc += int64_t{code[k]} * h[n - k];
    acc >>= 13;
    y[n] = static_cast<Word16>(std::clamp<int64_t>(acc, kMin16, kMax16));
  }
}

}  // namespace

void DecodeForwardPulses(const Word16* words, Word16* code) {
  std::memset(code, 0, sizeof(Word16) * kSubframe);
  for (int j = 0; j < kTracks; ++j) DecodeTrack(words[j], j, 2, code);
}

void DecodeBackwardPulses(const Word16* words, Word16* code) {
  std::memset(code, 0, sizeof(Word16) * kSubframe);
  int track = FirstBackwardTrack(words[0]);
  for (int j = 0; j < kTracks; ++j) {
    DecodeTrack(words[j], track, j < 2 ? 3 : 2, code);
    track = track == 4 ? 0 : track + 1;
  }
}

void SearchForwardPulses(const Word16* x, const Word16* h, Word16* words, Word16* code, Word16* y) {
  SSearch search;
  Prepare(x, h, search);
  const int quota[kTracks] = {2, 2, 2, 2, 2};
  SPulses pulses;
  Search(search, quota, pulses);
  EncodeWords(pulses, 0, words);
  DecodeForwardPulses(words, code);
  Filter(code, h, y);
}

void SearchBackwardPulses(const Word16* x, const Word16* h, Word16* words, Word16* code, Word16* y) {
  SSearch search;
  Prepare(x, h, search);
  SScore best;
  int bestFirst = -1;
  SPulses bestPulses;
  for (int first = 0; first < kTracks; ++first) {
    int quota[kTracks] = {2, 2, 2, 2, 2};
    quota[first] = 3;
    quota[(first + 1) % kTracks] = 3;
    SPulses pulses;
    const SScore score = Search(search, quota, pulses);
    if (bestFirst < 0 || best.Better(score.correlation, score.energy)) {
      best = score;
      bestFirst = first;
      bestPulses = pulses;
    }
  }
  EncodeWords(bestPulses, bestFirst, words);
  words[0] = static_cast<Word16>(words[0] | bestFirst << 10);
  DecodeBackwardPulses(words, code);
  Filter(code, h, y);
}

}  // namespace G729
