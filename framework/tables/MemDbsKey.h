// The key interface of the indexed tables.
//
// A key object is the only part of a table that knows the key type. It cuts a
// key into digits of 2 bits, most significant first, which the table's trie
// follows level by level; it compares two keys three-way (negative, 0 or
// positive as the stored key sorts before, equal to or after the given one),
// and it moves keys between the caller, the record that stores them and a
// second table. The order of the digit sequences is the order that Compare
// gives, so the table's ordered walks return records in key order.
//
// Every key class has two faces:
//  - the virtual interface of CMemDbsKey (layout arrays built by SetLayout
//    from a description, digit and comparison operations), and
//  - a static one that the table template calls directly, without virtual
//    calls: a View of a key (its digit length and Digit(p)), the first
//    position where two views differ, CompareKeys and CopyOutKey, and
//    optionally PrefetchStoredKey, for a stored key whose parts lie outside
//    the record (the table's key-order walks fetch them ahead).
// Both give the same digits.
//
// Digit lengths: every key class has a fixed number of digit positions
// (GetDigitCount), except that a CMemDbsString<N> text of N characters or more
// goes on past its 4 x N positions with 5 digits per further character (a
// digit 1 "a character follows" and its 4 digits) and a closing digit 0, so
// that two texts that agree in their first N characters are still two keys,
// and a CMemDbsSZ search text longer than a record holds goes on the same way
// past the stored texts' end (MemDbsKeys.h).
//
// Threading: key objects have no lock and are used under the serialisation of
// the table that owns them.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Zorv::Ng {

// FirstDifference's answer when two views have the same digits throughout.
constexpr uint32_t kMemDbsNoDifference = 0xFFFFFFFFu;

// The part of every key object that does not depend on the key type: the
// digit layout.
class CMemDbsKeyBase {
 public:
  CMemDbsKeyBase() = default;
  virtual ~CMemDbsKeyBase() = default;
  CMemDbsKeyBase(const CMemDbsKeyBase&) = delete;
  CMemDbsKeyBase& operator=(const CMemDbsKeyBase&) = delete;

  // Builds the class's own layout (DescribeKeyDigits with its units).
  virtual void SetDefaultLayout() = 0;
  // Reads a layout description: the number of digit positions D, then unit
  // groups (unit index, unit width W, then digit widths from the most
  // significant until they cover W bits) until D digits are described.
  // Answers how many integers it read, D included. A second call replaces
  // the earlier layout.
  virtual int SetLayout(const int32_t* description);
  // Extra bytes the key needs in every record (0 in every key class here).
  virtual int GetExtraSize() { return 0; }
  virtual int GetDigitCount() { return m_iDigitCount; }
  virtual int GetDigitRadix(int position) { return m_pRadix[position]; }
  // Announces a new walk over a key's digits (CMemDbsSZ resets its latches).
  virtual void BeginDigits() {}

  // The count that this object's own layout set, whatever GetDigitCount of a
  // derived class adds (the split point of a duplicates key).
  int GetLayoutDigitCount() const { return m_iDigitCount; }
  uint32_t GetDigitMask(int position) const { return m_pMask[position]; }
  int GetDigitShift(int position) const { return m_pShift[position]; }
  int GetDigitUnit(int position) const { return m_pUnit[position]; }

 protected:
  std::unique_ptr<uint32_t[]> m_pMask;
  std::unique_ptr<int32_t[]> m_pShift;
  std::unique_ptr<int32_t[]> m_pUnit;
  int32_t m_iDigitCount = 0;
  std::unique_ptr<int32_t[]> m_pRadix;
};

// Builds the description of `unitCount` units of `unitWidth` bits, each cut
// into 2-bit digits, and hands it to the key's SetLayout.
void DescribeKeyDigits(CMemDbsKeyBase& key, int unitCount, int unitWidth);

// TYPE: a key held in a variable. ARG_TYPE: how a caller's key reaches the
// operations. REF_TYPE: the caller's output for CopyOut. STORE_TYPE: how the
// operations receive a key held in a record (the record holds
// std::remove_cvref_t<STORE_TYPE>).
template <class TYPE, class ARG_TYPE, class REF_TYPE, class STORE_TYPE>
class CMemDbsKey : public CMemDbsKeyBase {
 public:
  using Type = TYPE;
  using ArgType = ARG_TYPE;
  using RefType = REF_TYPE;
  using StoreArg = STORE_TYPE;
  using Store = std::remove_cvref_t<STORE_TYPE>;

  // Called once per insertion with the record's key store and its extra
  // bytes, before the key is copied in. Nothing to do in any key class here.
  virtual void StoreExtra(STORE_TYPE /*stored*/, void* /*extra*/) {}
  virtual int GetSearchDigit(ARG_TYPE key, int position) = 0;
  virtual int GetStoredDigit(STORE_TYPE stored, int position) = 0;
  // Negative, 0 or positive as `stored` sorts before, equal to or after `key`.
  virtual int Compare(STORE_TYPE stored, ARG_TYPE key) = 0;
  virtual void CopyOut(REF_TYPE out, STORE_TYPE stored) = 0;
  virtual void GetStoredKey(TYPE& out, STORE_TYPE stored) = 0;
};

namespace _Private {

// Position (0..3) of the first 2-bit digit that differs in two bytes whose
// XOR is `x` (not 0), counting from the top.
inline uint32_t FirstDigitInByte(uint32_t x) {
  return static_cast<uint32_t>(std::countl_zero(static_cast<uint8_t>(x))) >> 1;
}
inline uint32_t FirstDigitIn32(uint32_t x) { return static_cast<uint32_t>(std::countl_zero(x)) >> 1; }
inline uint32_t FirstDigitIn64(uint64_t x) { return static_cast<uint32_t>(std::countl_zero(x)) >> 1; }

inline int ThreeWay(uint64_t a, uint64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }
inline int ThreeWaySigned(int64_t a, int64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Texts fold ASCII letters only: names here are UTF-8.
inline uint8_t FoldAscii(char c) {
  const auto b = static_cast<uint8_t>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 0x20) : b;
}

}  // namespace _Private

}  // namespace Zorv::Ng
