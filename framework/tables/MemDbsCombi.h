// Composite keys: two key classes joined into one key, ordered by the first
// part and then by the second. A part may itself be a composite, so keys of
// three or more parts nest to the right. The timers' expiry tables:
//
//   CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>, CTimer*> byExpiry(1, "");
//   CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr> key(expiry, timer);
//   byExpiry.InsertAtTail(key, timer);
//
// The digits are the first part's followed by the second part's. A text
// part of N characters or more carries its further digits with it (see
// MemDbsKey.h), so the second part's digits begin after them and the digit
// order stays the order of Compare. The virtual digit operations cover the
// fixed positions only (the first part's GetDigitCount, then the second's).
#pragma once

#include <cstdint>

#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Ng {

// A composite key's value: the first part's value, then the second's.
template <class K1, class K2>
struct CMemDbsCombiData {
  typename K1::Type m_Key1{};
  typename K2::Type m_Key2{};

  CMemDbsCombiData() = default;
  CMemDbsCombiData(const typename K1::Type& key1, const typename K2::Type& key2) : m_Key1(key1), m_Key2(key2) {}
};

// A composite key as a record holds it: each part's stored form.
template <class K1, class K2>
struct CMemDbsCombiStore {
  typename K1::Store m_Key1{};
  typename K2::Store m_Key2{};

  CMemDbsCombiStore& operator=(const CMemDbsCombiData<K1, K2>& data) {
    m_Key1 = data.m_Key1;
    m_Key2 = data.m_Key2;
    return *this;
  }
};

template <class K1, class K2>
class CMemDbsCombi : public CMemDbsKey<CMemDbsCombiData<K1, K2>, const CMemDbsCombiData<K1, K2>&,
                                       CMemDbsCombiData<K1, K2>&, const CMemDbsCombiStore<K1, K2>&> {
 public:
  using Data = CMemDbsCombiData<K1, K2>;
  using StoreData = CMemDbsCombiStore<K1, K2>;

  struct View {
    typename K1::View part1;
    typename K2::View part2;
    uint32_t Length() const { return part1.Length() + part2.Length(); }
    uint32_t Digit(uint32_t position) const {
      const uint32_t length1 = part1.Length();
      return position < length1 ? part1.Digit(position) : part2.Digit(position - length1);
    }
  };
  static View SearchView(const Data& key) { return {K1::SearchView(key.m_Key1), K2::SearchView(key.m_Key2)}; }
  static View InsertView(const Data& key) {
    return {_Private::InsertViewOf<K1>(key.m_Key1), _Private::InsertViewOf<K2>(key.m_Key2)};
  }
  static View StoredView(const StoreData& stored) {
    return {K1::StoredView(stored.m_Key1), K2::StoredView(stored.m_Key2)};
  }
  static uint32_t FirstDifference(const View& a, const View& b) {
    const uint32_t first = K1::FirstDifference(a.part1, b.part1);
    if (first != kMemDbsNoDifference) return first;
    const uint32_t second = K2::FirstDifference(a.part2, b.part2);
    return second == kMemDbsNoDifference ? second : a.part1.Length() + second;
  }
  static int CompareKeys(const StoreData& stored, const Data& key) {
    const int first = K1::CompareKeys(stored.m_Key1, key.m_Key1);
    return first != 0 ? first : K2::CompareKeys(stored.m_Key2, key.m_Key2);
  }
  static void CopyOutKey(Data& out, const StoreData& stored) {
    K1::CopyOutKey(out.m_Key1, stored.m_Key1);
    K2::CopyOutKey(out.m_Key2, stored.m_Key2);
  }
  static void StoredKeyOf(Data& out, const StoreData& stored) {
    K1::StoredKeyOf(out.m_Key1, stored.m_Key1);
    K2::StoredKeyOf(out.m_Key2, stored.m_Key2);
  }

  void SetDefaultLayout() override {
    m_Key1.SetDefaultLayout();
    m_Key2.SetDefaultLayout();
    FormLayout();
  }
  // A composite's description is the first part's followed by the second's.
  int SetLayout(const int32_t* description) override {
    const int consumed1 = m_Key1.SetLayout(description);
    const int consumed2 = m_Key2.SetLayout(description + consumed1);
    FormLayout();
    return consumed1 + consumed2;
  }
  void BeginDigits() override {
    m_Key1.BeginDigits();
    m_Key2.BeginDigits();
  }
  int GetSearchDigit(const Data& key, int position) override {
    return position < m_iKey1Digits ? m_Key1.GetSearchDigit(key.m_Key1, position)
                                    : m_Key2.GetSearchDigit(key.m_Key2, position - m_iKey1Digits);
  }
  int GetStoredDigit(const StoreData& stored, int position) override {
    return position < m_iKey1Digits ? m_Key1.GetStoredDigit(stored.m_Key1, position)
                                    : m_Key2.GetStoredDigit(stored.m_Key2, position - m_iKey1Digits);
  }
  int Compare(const StoreData& stored, const Data& key) override { return CompareKeys(stored, key); }
  void CopyOut(Data& out, const StoreData& stored) override { CopyOutKey(out, stored); }
  void GetStoredKey(Data& out, const StoreData& stored) override { StoredKeyOf(out, stored); }

  K1 m_Key1;
  K2 m_Key2;
  int32_t m_iKey1Digits = 0;

 private:
  // Only the count and the radixes: every digit comes from a part.
  void FormLayout() {
    m_iKey1Digits = m_Key1.GetDigitCount();
    const int total = m_iKey1Digits + m_Key2.GetDigitCount();
    this->m_iDigitCount = total;
    this->m_pRadix = std::make_unique<int32_t[]>(static_cast<size_t>(total));
    for (int p = 0; p < total; ++p) {
      this->m_pRadix[p] = p < m_iKey1Digits ? m_Key1.GetDigitRadix(p) : m_Key2.GetDigitRadix(p - m_iKey1Digits);
    }
  }
};

}  // namespace Zorv::Ng
