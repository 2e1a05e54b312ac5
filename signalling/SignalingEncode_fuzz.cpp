// Messages built from arbitrary values (texts with blanks, zeros or past
// their maxima, counts past their slots, oversized keys, binary blocks up to
// the largest size and beyond, lists and unknown elements): the message
// dumps without a fault, the encoder writes exactly the length it measures,
// refuses only what cannot fit, a key or a binary block that is too long,
// and what it writes decodes and encodes again to a fixed point.
#include <cstring>
#include <string>
#include <vector>

#include "signalling/DumpFuzzCheck.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using C = CVoipSignalingMessageV2;

constexpr uint32_t kOffset = 18;
constexpr int kMostElements = 24;

// Takes every field value from the fuzz input; zeros once it runs out.
class CInputFiller {
 public:
  CInputFiller(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint64_t Number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | Byte();
    return value;
  }

  void U8(uint8_t& value, const char*) { value = Byte(); }
  void Bool(bool& value, const char*) { value = (Byte() & 1) != 0; }
  void U16(uint16_t& value, const char*) { value = static_cast<uint16_t>(Number(2)); }
  void I16(int16_t& value, const char*) { value = static_cast<int16_t>(Number(2)); }
  void U32(uint32_t& value, const char*) { value = static_cast<uint32_t>(Number(4)); }
  void I32(int32_t& value, const char*) { value = static_cast<int32_t>(Number(4)); }
  void U64(uint64_t& value, const char*) { value = Number(8); }
  void I64(int64_t& value, const char*) { value = static_cast<int64_t>(Number(8)); }
  template <class E>
  void E8(E& value, const char*) {
    value = static_cast<E>(Byte());
  }
  template <class E>
  void E16(E& value, const char*) {
    value = static_cast<E>(Number(2));
  }
  template <class E>
  void ES16(E& value, const char*) {
    value = static_cast<E>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Number(2)))));
  }
  template <class E>
  void E32(E& value, const char*) {
    value = static_cast<E>(Number(4));
  }
  void Str(std::string& text, uint32_t, const char*, uint8_t = 0) {
    const uint8_t length = Byte();
    if (length == 0xFF) {
      // A long text, to pass any maximum.
      text.assign(Number(2), static_cast<char>(Byte()));
      return;
    }
    text.clear();
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
  }
  // A size byte of 0xFE or 0xFF makes a long block of one repeated byte:
  // 0xFF one within 8 bytes of the largest a receiver takes, on either
  // side of it; 0xFE one of any 16-bit size.
  void Binary(std::vector<uint8_t>& data, const char*) {
    const uint8_t size = Byte();
    if (size >= 0xFE) {
      const size_t length = size == 0xFF ? C::kMaxBinaryDataLength - 8 + Byte() % 17 : Number(2);
      data.assign(length, Byte());
      return;
    }
    data.resize(size);
    for (uint8_t& byte : data) byte = Byte();
  }
  void Ipv4(uint32_t& address, const char*) { address = static_cast<uint32_t>(Number(4)); }
  void Endpoint(SLegacyEndpoint& endpoint, const char*) {
    endpoint.address = static_cast<uint32_t>(Number(4));
    endpoint.port = static_cast<uint32_t>(Number(4));
  }
  void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    for (uint8_t& byte : endpoint.address) byte = Byte();
    endpoint.port = static_cast<uint32_t>(Number(4));
  }
  void Date(SLegacyDate& date, const char*) {
    U16(date.year, nullptr);
    U16(date.month, nullptr);
    U16(date.day, nullptr);
  }
  void Time(SLegacyTime& time, const char*) {
    U16(time.hour, nullptr);
    U16(time.minute, nullptr);
    U16(time.second, nullptr);
  }
  void DateTime(SLegacyDateTime& value, const char*) {
    for (uint16_t* part : {&value.year, &value.month, &value.day, &value.hour, &value.minute, &value.second}) {
      U16(*part, nullptr);
    }
  }
  void Interval(SLegacyInterval& interval, const char*) {
    U16(interval.unit, nullptr);
    U32(interval.value, nullptr);
  }
  void Bytes(uint8_t* bytes, size_t count, const char*) {
    for (size_t i = 0; i < count; ++i) bytes[i] = Byte();
  }
  void Count(uint8_t& count, const char*, bool) { count = Byte(); }
  void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    length = Byte();
    for (int i = 0; i < length; ++i) key[i] = Byte();
  }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) {
    endPoints.resize(Byte() % 8);
    for (SLegacyEndpoint& endpoint : endPoints) Endpoint(endpoint, nullptr);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Fills element `choice` (an index into the element list, or one of the
// extras after it) and marks it present.
void FillElement(C& m, CInputFiller& in, int choice) {
  switch (choice) {
#define ZORV_FILL_RECORD(name, member) \
  case C::ie##name:                    \
    m.member.Visit(in);                \
    m.SetPresent(C::ie##name);         \
    return;
#define ZORV_FILL_Header(type, name, record) ZORV_FILL_RECORD(name, m_tHeader)
#define ZORV_FILL_Record(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_Repeated(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_SingleString(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_SingleUInt(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_ReadOnly(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_WriteOnly(type, name, record) ZORV_FILL_RECORD(name, m_t##name)
#define ZORV_FILL_Flag(type, name, record) \
  case C::ie##name:                        \
    m.SetPresent(C::ie##name);             \
    return;
#define ZORV_FILL(type, name, form, record, named) ZORV_FILL_##form(type, name, record)
    ZORV_LEGACY_ELEMENTS(ZORV_FILL)
#undef ZORV_FILL
    case C::kElementCount: {
      IEUsernameV1 name;
      name.Visit(in);
      m.AddUsername(name);
      return;
    }
    case C::kElementCount + 1: {
      IEUserInfoV2 user;
      user.Visit(in);
      m.AddUserInfo(user);
      return;
    }
    case C::kElementCount + 2: {
      IEContactGroupV1 group;
      group.Visit(in);
      m.m_lstContactGroupV1.push_back(group);
      m.SetPresent(C::ieContactGroupV1List);
      return;
    }
    case C::kElementCount + 3: {
      IESmsCarrierExcludeV1 carrier;
      carrier.Visit(in);
      m.m_lstSmsCarrierExcludeV1.push_back(carrier);
      m.SetPresent(C::ieSmsCarrierExcludeV1List);
      return;
    }
    default: {
      IEUnknown unknown;
      unknown.Identifier = static_cast<uint16_t>(in.Number(2));
      in.Binary(unknown.Data, nullptr);
      // Types the decoder knows would not come back as unknown.
      if (unknown.Identifier > C::kHighestElementType) m.m_lstUnknownIEs.push_back(unknown);
      return;
    }
  }
}

// Whether a present binary block is longer than a receiver takes.
bool HasBinaryBlockTooLong(const C& message) {
  const auto tooLong = [&](C::EIE element, const IEBinaryDataV1& block) {
    return message.IsPresent(element) && block.Data.size() > C::kMaxBinaryDataLength;
  };
  return tooLong(C::ieBinaryDataV1, message.m_tBinaryDataV1) ||
         tooLong(C::ieNgAdditionalCallControlVoipBearerMessageV1, message.m_tNgAdditionalCallControlVoipBearerMessageV1) ||
         tooLong(C::ieNgErrorServerMessage, message.m_tNgErrorServerMessage);
}

// Encodes at offset 18; the bytes from the flags byte on, or none when the
// message may rightly be refused.
bool Encode(C& message, std::vector<uint8_t>& wire) {
  message.SetPresent(C::ieHeaderV2);
  const uint32_t measured = message.GetEncodedLength();
  const bool blockTooLong = HasBinaryBlockTooLong(message);
  if (!message.Encode(C::kCheckConnectionServerSession, kOffset, true)) {
    const bool tooLarge = message.m_uiErrorCode == C::errNoRoom && measured + kOffset > 0xFFFF;
    const bool keyTooLong = message.m_uiErrorCode == C::errBinaryDataTooLong && message.IsPresent(C::ieCryptoKeyV1) &&
                            message.m_tCryptoKeyV1.length > kMaxCryptoKeyLength;
    const bool blockRefused = message.m_uiErrorCode == C::errBinaryDataTooLong && blockTooLong;
    ZORV_FUZZ_CHECK(tooLarge || keyTooLong || blockRefused);
    return false;
  }
  ZORV_FUZZ_CHECK(!blockTooLong);
  ZORV_FUZZ_CHECK(message.m_uiEncodedLength == kOffset + measured);
  wire.assign(message.m_pucBuffer.get() + kOffset, message.m_pucBuffer.get() + message.m_uiEncodedLength);
  return true;
}

}  // namespace

ZORV_FUZZ_TARGET(SignalingEncode) {
  CInputFiller in(data, size);
  C message;
  for (int count = 0; count < kMostElements && !in.Empty(); ++count) {
    FillElement(message, in, in.Byte() % (C::kElementCount + 5));
  }
  // Counts past their slots, texts past their maxima and any number: the
  // dump shows them as they are, before the encoder cuts anything. (Texts
  // here may be long: the copy's dump is compared on the decode side.)
  LegacyFuzz::CheckDump(message, false);
  std::vector<uint8_t> first;
  if (!Encode(message, first)) return 0;

  // What was written decodes strictly, and one more round reaches a fixed
  // point (the first round normalises: texts trimmed or cut at a zero,
  // counts capped, ChargeInfoV1 doubled beside ChargeInfoV2).
  C received;
  ZORV_FUZZ_CHECK(received.Decode(C::kCheckConnectionServerSession, first.data(), static_cast<uint32_t>(first.size()), true));
  LegacyFuzz::CheckDump(received, true);
  std::vector<uint8_t> second;
  if (!Encode(received, second)) return 0;
  C again;
  ZORV_FUZZ_CHECK(again.Decode(C::kCheckConnectionServerSession, second.data(), static_cast<uint32_t>(second.size()), true));
  std::vector<uint8_t> third;
  ZORV_FUZZ_CHECK(Encode(again, third));
  ZORV_FUZZ_CHECK(third == second);
  return 0;
}
