// The simple key classes: 32-bit integers, pointers and texts.
//
//   CMemDbsUInt, CMemDbsDWORD  unsigned 32-bit, 16 digits
//   CMemDbsInt                 signed 32-bit (sign bit inverted for the digits)
//   CMemDbsPtr                 an address, all 64 bits, 32 digits, by address
//   CMemDbsString<N>           a std::string compared without regard to the
//                              case of ASCII letters; 4 x N fixed digits and,
//                              for texts of N characters or more, the digits
//                              of the rest (see MemDbsKey.h), so texts that
//                              agree in their first N characters stay apart
//   CMemDbsSZ<255>             a text of at most 254 bytes held inside the
//                              record (CMemDbsSZStore), ASCII letters folded;
//                              a search text longer than a record holds has
//                              the digits of its rest too, so it sorts after
//                              its cut form as Compare says
//
// A text key is its text up to the first NUL. UTF-8 bytes from 0x80 up are
// compared as unsigned bytes and never folded: two different names must
// never become one key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/tables/MemDbsKey.h"

namespace Zorv::Ng {

namespace _Private {

// Digits of a 32-bit pattern, 2 bits at a time from the top.
struct SWord32View {
  uint32_t bits;
  static constexpr uint32_t Length() { return 16; }
  uint32_t Digit(uint32_t position) const { return position < 16 ? (bits >> (30 - 2 * position)) & 3u : 0u; }
};

struct SWord64View {
  uint64_t bits;
  static constexpr uint32_t Length() { return 32; }
  uint32_t Digit(uint32_t position) const {
    return position < 32 ? static_cast<uint32_t>(bits >> (62 - 2 * position)) & 3u : 0u;
  }
};

inline uint32_t FirstDifference32(uint32_t a, uint32_t b) {
  const uint32_t x = a ^ b;
  return x ? FirstDigitIn32(x) : kMemDbsNoDifference;
}
inline uint32_t FirstDifference64(uint64_t a, uint64_t b) {
  const uint64_t x = a ^ b;
  return x ? FirstDigitIn64(x) : kMemDbsNoDifference;
}

// A text's folded bytes as digits: `fixedChars` characters of 4 digits (0
// past the end), then, when `extended` and the text has at least fixedChars
// characters, 5 digits per further character (1, then its 4 digits) and a
// closing 0.
struct STextView {
  const char* text;
  uint32_t length;  // bytes before the first NUL
  uint32_t fixedChars;
  bool extended;

  uint32_t Length() const {
    return (!extended || length < fixedChars) ? 4 * fixedChars : 4 * fixedChars + 5 * (length - fixedChars) + 1;
  }
  uint32_t Digit(uint32_t position) const {
    if (position < 4 * fixedChars) {
      const uint32_t c = position >> 2;
      return c < length ? (FoldAscii(text[c]) >> (6 - 2 * (position & 3))) & 3u : 0u;
    }
    if (!extended) return 0;
    const uint32_t q = position - 4 * fixedChars;
    const uint32_t c = fixedChars + q / 5;
    const uint32_t r = q % 5;
    if (c >= length) return 0;
    if (r == 0) return 1;
    return (FoldAscii(text[c]) >> (6 - 2 * (r - 1))) & 3u;
  }
};

uint32_t TextFirstDifference(const STextView& a, const STextView& b);

// The digits under which an insertion files a key: those of the form the
// record will hold. Only a key class that cuts keys when storing them
// (CMemDbsSZ) has an InsertView of its own.
template <class K>
auto InsertViewOf(typename K::ArgType key) {
  if constexpr (requires { K::InsertView(key); }) {
    return K::InsertView(key);
  } else {
    return K::SearchView(key);
  }
}
// Folded, byte by byte as unsigned values, a text before every longer text
// that begins with it.
int CompareTextNoCase(const char* a, size_t aLength, const char* b, size_t bLength);
// The same for two strings, each taken up to its first NUL, in one pass
// (no separate length scans).
int CompareStringNoCase(const std::string& a, const std::string& b);

inline uint32_t TextLength(const std::string& text) {
  return static_cast<uint32_t>(::strnlen(text.data(), text.size()));
}

}  // namespace _Private

// Unsigned 32-bit keys.
class CMemDbsUInt : public CMemDbsKey<uint32_t, uint32_t, uint32_t&, uint32_t> {
 public:
  using View = _Private::SWord32View;
  static View SearchView(uint32_t key) { return {key}; }
  static View StoredView(uint32_t stored) { return {stored}; }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::FirstDifference32(a.bits, b.bits); }
  static int CompareKeys(uint32_t stored, uint32_t key) { return _Private::ThreeWay(stored, key); }
  static void CopyOutKey(uint32_t& out, uint32_t stored) { out = stored; }
  static void StoredKeyOf(uint32_t& out, uint32_t stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, 1, 32); }
  int GetSearchDigit(uint32_t key, int position) override {
    return static_cast<int>((key & m_pMask[position]) >> m_pShift[position]);
  }
  int GetStoredDigit(uint32_t stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(uint32_t stored, uint32_t key) override { return CompareKeys(stored, key); }
  void CopyOut(uint32_t& out, uint32_t stored) override { out = stored; }
  void GetStoredKey(uint32_t& out, uint32_t stored) override { out = stored; }
};

// A 32-bit word: the same key as CMemDbsUInt under its own name.
class CMemDbsDWORD : public CMemDbsUInt {};

// Signed 32-bit keys.
class CMemDbsInt : public CMemDbsKey<int32_t, int32_t, int32_t&, int32_t> {
 public:
  using View = _Private::SWord32View;
  static View SearchView(int32_t key) { return {static_cast<uint32_t>(key) ^ 0x80000000u}; }
  static View StoredView(int32_t stored) { return SearchView(stored); }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::FirstDifference32(a.bits, b.bits); }
  static int CompareKeys(int32_t stored, int32_t key) { return _Private::ThreeWaySigned(stored, key); }
  static void CopyOutKey(int32_t& out, int32_t stored) { out = stored; }
  static void StoredKeyOf(int32_t& out, int32_t stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, 1, 32); }
  int GetSearchDigit(int32_t key, int position) override {
    const uint32_t bits = static_cast<uint32_t>(key) ^ 0x80000000u;
    return static_cast<int>((bits & m_pMask[position]) >> m_pShift[position]);
  }
  int GetStoredDigit(int32_t stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(int32_t stored, int32_t key) override { return CompareKeys(stored, key); }
  void CopyOut(int32_t& out, int32_t stored) override { out = stored; }
  void GetStoredKey(int32_t& out, int32_t stored) override { out = stored; }
};

// Addresses, ordered as unsigned numbers; two units of 32 bits.
class CMemDbsPtr : public CMemDbsKey<void*, void*, void*&, void*> {
 public:
  using View = _Private::SWord64View;
  static View SearchView(const void* key) { return {reinterpret_cast<uintptr_t>(key)}; }
  static View StoredView(const void* stored) { return SearchView(stored); }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::FirstDifference64(a.bits, b.bits); }
  static int CompareKeys(const void* stored, const void* key) {
    return _Private::ThreeWay(reinterpret_cast<uintptr_t>(stored), reinterpret_cast<uintptr_t>(key));
  }
  static void CopyOutKey(void*& out, void* stored) { out = stored; }
  static void StoredKeyOf(void*& out, void* stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, 2, 32); }
  int GetSearchDigit(void* key, int position) override {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    const auto half = static_cast<uint32_t>(position < 16 ? bits >> 32 : bits);
    return static_cast<int>((half & m_pMask[position]) >> m_pShift[position]);
  }
  int GetStoredDigit(void* stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(void* stored, void* key) override { return CompareKeys(stored, key); }
  void CopyOut(void*& out, void* stored) override { out = stored; }
  void GetStoredKey(void*& out, void* stored) override { out = stored; }
};

// Texts of N characters that index, compared without regard to the case of
// ASCII letters. The second argument has no meaning and is always 0.
template <int N, int kUnused = 0>
class CMemDbsString
    : public CMemDbsKey<std::string, const std::string&, std::string&, const std::string&> {
  static_assert(N > 0 && kUnused == 0);

 public:
  using View = _Private::STextView;
  static View SearchView(const std::string& key) { return {key.data(), _Private::TextLength(key), N, true}; }
  static View StoredView(const std::string& stored) { return SearchView(stored); }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::TextFirstDifference(a, b); }
  static int CompareKeys(const std::string& stored, const std::string& key) {
    return _Private::CompareStringNoCase(stored, key);
  }
  // The same bytes: equal keys, found without folding (a walk's key was
  // copied out of the record it is compared with).
  static bool IdenticalKeys(const std::string& stored, const std::string& key) {
    return stored.size() == key.size() && std::memcmp(stored.data(), key.data(), key.size()) == 0;
  }
  static void CopyOutKey(std::string& out, const std::string& stored) { out = stored; }
  static void StoredKeyOf(std::string& out, const std::string& stored) { out = stored; }
  // A text too long for the string's own buffer lies elsewhere on the heap:
  // key-order walks start fetching it before they reach its record.
  static void PrefetchStoredKey(const std::string& stored) { __builtin_prefetch(stored.data()); }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, N, 8); }
  // The digits of the fixed positions; a position past the text gives 0.
  int GetSearchDigit(const std::string& key, int position) override {
    const auto c = static_cast<uint32_t>(m_pUnit[position]);
    if (c >= _Private::TextLength(key)) return 0;
    return static_cast<int>((_Private::FoldAscii(key[c]) & m_pMask[position]) >> m_pShift[position]);
  }
  int GetStoredDigit(const std::string& stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(const std::string& stored, const std::string& key) override { return CompareKeys(stored, key); }
  void CopyOut(std::string& out, const std::string& stored) override { out = stored; }
  void GetStoredKey(std::string& out, const std::string& stored) override { out = stored; }
};

namespace _Private {

// The byte count of the UTF-8 character that `lead` starts: 2 to 4, or 0 for
// a byte that starts no character of two or more bytes (ASCII, continuation
// bytes, 0xC0, 0xC1 and 0xF5 up).
constexpr uint32_t Utf8LeadLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr bool IsUtf8Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Where to cut `text` (at least `cut` + 1 bytes before its NUL) so that it
// keeps at most `cut` bytes: before a whole UTF-8 character that starts at
// most three bytes before the cut and goes on past it, else at `cut`. Bytes
// from 0x80 to 0xBF that no lead byte starts (text in a single-byte code
// page) are no such character: that text is cut where the plain cut is, so
// two such texts never shrink to one shorter key.
uint32_t Utf8SafeCut(const char* text, uint32_t cut);

}  // namespace _Private

// A text of at most N - 1 bytes inside the record. A longer text is cut to
// N - 1 bytes, or up to three fewer so that no UTF-8 character is cut in two.
template <int N>
struct CMemDbsSZStore {
  static_assert(N > 1);
  char m_szText[N];

  CMemDbsSZStore() { m_szText[0] = 0; }
  CMemDbsSZStore& operator=(const char* text) {
    const uint32_t length = StoredLength(text);
    std::memcpy(m_szText, text, length);
    m_szText[length] = 0;
    return *this;
  }
  // How many bytes of `text` a store keeps.
  static uint32_t StoredLength(const char* text) {
    const auto length = static_cast<uint32_t>(::strnlen(text, N));
    if (length < N) return length;
    return _Private::Utf8SafeCut(text, N - 1);
  }
};

// Texts held in the record, N - 1 bytes at most (N is 255 in the system).
// A search key longer than that finds no record, since Compare sees the
// stored text end first, and the ordered searches place it after its cut
// form: its view goes on past N - 1 characters like a CMemDbsString's (one
// character more is all a stored text can be told apart by). Inserting it
// stores its cut form and so meets a record that holds that form.
template <int N = 255>
class CMemDbsSZ : public CMemDbsKey<char*, const char*, char*, const CMemDbsSZStore<N>&> {
  using Base = CMemDbsKey<char*, const char*, char*, const CMemDbsSZStore<N>&>;

 public:
  using View = _Private::STextView;
  static View SearchView(const char* key) { return {key, static_cast<uint32_t>(::strnlen(key, N)), N - 1, true}; }
  static View InsertView(const char* key) { return {key, CMemDbsSZStore<N>::StoredLength(key), N - 1, true}; }
  static View StoredView(const CMemDbsSZStore<N>& stored) {
    return {stored.m_szText, static_cast<uint32_t>(::strnlen(stored.m_szText, N - 1)), N - 1, true};
  }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::TextFirstDifference(a, b); }
  static int CompareKeys(const CMemDbsSZStore<N>& stored, const char* key) {
    return _Private::CompareTextNoCase(stored.m_szText, ::strnlen(stored.m_szText, N - 1), key, std::strlen(key));
  }
  // `out` is a buffer of at least N bytes.
  static void CopyOutKey(char* out, const CMemDbsSZStore<N>& stored) {
    const size_t length = ::strnlen(stored.m_szText, N - 1);
    std::memcpy(out, stored.m_szText, length);
    out[length] = 0;
  }
  // The stored text itself, valid while its record exists.
  static void StoredKeyOf(char*& out, const CMemDbsSZStore<N>& stored) { out = const_cast<char*>(stored.m_szText); }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, N - 1, 8); }
  void BeginDigits() override {
    m_bSearchEnded = 0;
    m_bStoredEnded = 0;
  }
  // The latch keeps a walk from reading past the text's NUL; a walk that
  // skips ahead is measured against the text first.
  int GetSearchDigit(const char* key, int position) override { return TextDigit(key, position, m_bSearchEnded); }
  int GetStoredDigit(const CMemDbsSZStore<N>& stored, int position) override {
    return TextDigit(stored.m_szText, position, m_bStoredEnded);
  }
  int Compare(const CMemDbsSZStore<N>& stored, const char* key) override { return CompareKeys(stored, key); }
  void CopyOut(char* out, const CMemDbsSZStore<N>& stored) override { CopyOutKey(out, stored); }
  void GetStoredKey(char*& out, const CMemDbsSZStore<N>& stored) override { StoredKeyOf(out, stored); }

  uint32_t m_bSearchEnded = 0;
  uint32_t m_bStoredEnded = 0;

 private:
  int TextDigit(const char* text, int position, uint32_t& ended) {
    if (ended) return 0;
    const auto c = static_cast<size_t>(this->m_pUnit[position]);
    if (::strnlen(text, c + 1) <= c) {
      ended = 1;
      return 0;
    }
    return static_cast<int>((_Private::FoldAscii(text[c]) & this->m_pMask[position]) >> this->m_pShift[position]);
  }
};

}  // namespace Zorv::Ng
