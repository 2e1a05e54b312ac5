// The value records of the status-message cache: a status message with the
// header it came with (TStatusMessageEntry) and the cache's bookkeeping of
// it (TCachedStatusMessage). The cache keys them by reporting process
// (CCachedStatusMessageKey: six words, then the host and the key text) and
// copies them in and out of its table as plain values:
//
//   CMemDbs<CCachedStatusMessageKey, TCachedStatusMessage> cache(kMemDbsUniqueReplace,
//                                                                "CStatusMessageCache/CacheDbs");
//
// A copy takes every member in declaration order: numbers as values, the
// fixed texts whole (every byte, those after the terminating NUL too), the
// status message deep (a copy of each field's bytes), so that a record
// copied out shares nothing with the stored one and may be used on another
// thread after the table's lock is released.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/status/StatusMessage.h"
#include "framework/tables/MemDbsCombi.h"
#include "framework/tables/MemDbsKeys.h"
#include "framework/tables/MemDbsMW.h"

namespace Zorv::Ng::Fcr {

// A text of at most N - 1 characters and its NUL, copied whole.
template <size_t N>
struct TFixedText {
  std::array<char, N> bytes{};

  // Keeps the first N - 1 characters; the bytes after the NUL stay as they were.
  void Set(const std::string& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(bytes.data(), text.data(), length);
    bytes[length] = '\0';
  }
  std::string Get() const { return std::string(bytes.data(), ::strnlen(bytes.data(), N)); }
};

struct TStatusMessageEntry {
  static constexpr size_t kNameSize = 41;

  uint32_t process = 0;      // number of the reporting process
  uint32_t instance = 0;     // its instance number
  uint32_t repeats = 0;      // repeats asked for
  TFixedText<kNameSize> hostName;
  TFixedText<kNameSize> concerning;
  uint32_t headerNumber1 = 0;  // header values given with the message, sent again with it
  uint32_t headerNumber2 = 0;
  int64_t time = 0;            // seconds since 1970-01-01
  CStatusMessage message;
};

struct TCachedStatusMessage : TStatusMessageEntry {
  static constexpr size_t kHeaderTextSize = 80;

  int64_t setTime = 0;       // when the message was last set, seconds since 1970-01-01
  uint32_t lastRepeat = 0;   // repeats sent so far
  TFixedText<kHeaderTextSize> headerText;
  uint8_t acknowledged = 0;  // the receiver acknowledged the message
  uintptr_t timer = 0;       // the entry's running timer (a timer handle); 0: none
  uint64_t cachePosition = 0;  // the entry's key in the cache's order table
};

// The cache's key: six words of the reporting process, the host, the key text.
using CCachedStatusMessageKey = CMemDbsCombi<CMemDbsMW<6>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsString<512, 0>>>;
using CCachedStatusMessageKeyData =
    CMemDbsCombiData<CMemDbsMW<6>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsString<512, 0>>>;

}  // namespace Zorv::Ng::Fcr
