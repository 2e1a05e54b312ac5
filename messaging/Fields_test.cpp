/*
 * Tests the field codecs as bare elements, without a parent: their bytes, texts, error messages,
 * copying and equality. Make wraps a type and an optional setter in a factory, so that one loop
 * can build fresh objects of different types and drive them through CEncodableField. Two tables
 * cover the round trip and the decode failures; the later tests use the concrete classes for
 * setters and conversions the base class does not have. Enumeration name functions belong to the
 * type and decode errors go to the codec context, so both are state shared between objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "messaging/CodecContext.h"
#include "messaging/CodecTestMessages.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

using FieldFactory = std::function<std::unique_ptr<CEncodableField>()>;

// The setter is captured by value, so the factory stays usable after Make returns, and each call
// builds a new element and applies the setter again. The setter gets the concrete type, which lets
// the table rows pass lambdas taking auto&.
template <class E, class Setter>
FieldFactory Make(Setter set) {
  return [set] {
    auto element = std::make_unique<E>();
    set(*element);
    // Naming the base pointer here fixes the lambda's return type, which FieldFactory needs.
    // Deleting through it works because CEncodableField has a virtual destructor.
    return std::unique_ptr<CEncodableField>(std::move(element));
  };
}

// Chosen when no setter is given: the element stays at its default value, as the empty string and
// the failure rows want it.
template <class E>
FieldFactory Make() {
  return [] { return std::unique_ptr<CEncodableField>(std::make_unique<E>()); };
}

// Indentation 0 leaves array elements indented by a single step, the two blanks in the expected
// array text.
std::string ValueText(const CEncodableField& field) {
  std::string text;
  field.AppendValueText(0, text);
  return text;
}

std::string TypeName(const CEncodableField& field) {
  std::string text;
  field.AppendTypeName(text);
  return text;
}

// Kept at namespace scope because the binary row sets it with copying off: the field then refers
// to these bytes, which must outlive it.
const uint8_t kTwoBytes[] = {1, 2};

// Some expected bytes need working out. A string's length counts its terminating zero, so "ab" has
// length 3. A decimal is a mantissa of 8 bytes and a scale of 4: 1.5 at the default scale 6 is
// 1500000, or 0x16e360. At scale 2, 12.345 rounds to 1235, or 0x04d3, which is why its text reads
// 12.350000. An array gives its element's type name, hence "Int" for the int array.
TEST(FieldsTest, EveryTypeEncodesToItsBytesAndDecodesBack) {
  CEnumFieldElement<EColour>::SetNameFunction(&ColourName);
  struct Case {
    const char* name;
    FieldFactory make;
    Bytes bytes;
    const char* text;
    const char* typeName;
  } const cases[] = {
      {"int", Make<CIntFieldElement>([](auto& f) { f.Set(-3); }), {0xff, 0xff, 0xff, 0xfd}, "-3", "Int"},
      {"unsigned int", Make<CUnsignedIntFieldElement>([](auto& f) { f.Set(4000000000u); }), {0xee, 0x6b, 0x28, 0x00},
       "4000000000", "UnsignedInt"},
      {"int64", Make<CInt64FieldElement>([](auto& f) { f.Set(-2); }),
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, "-2", "Int64"},
      {"unsigned int64", Make<CUnsignedInt64FieldElement>([](auto& f) { f.Set(0x0102030405060708ull); }),
       {1, 2, 3, 4, 5, 6, 7, 8}, "72623859790382856", "UnsignedInt64"},
      {"byte", Make<CByteFieldElement>([](auto& f) { f.Set(200); }), {0xc8}, "200", "Byte"},
      {"bool false", Make<CBoolFieldElement>(), {0x00}, "false", "Bool"},
      {"bool true", Make<CBoolFieldElement>([](auto& f) { f.Set(true); }), {0x01}, "true", "Bool"},
      {"empty string", Make<CStringFieldElement>(), {0, 0, 0, 1, 0}, "\"\"", "String"},
      {"string", Make<CStringFieldElement>([](auto& f) { f.Set("ab"); }), {0, 0, 0, 3, 0x61, 0x62, 0}, "\"ab\"",
       "String"},
      {"decimal", Make<CDecimalFieldElement>([](auto& f) { f.Set(1.5); }),
       {0, 0, 0, 0, 0, 0x16, 0xe3, 0x60, 0, 0, 0, 6}, "1.500000", "Decimal"},
      {"negative decimal", Make<CDecimalFieldElement>([](auto& f) { f.Set(-1.5); }),
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xe9, 0x1c, 0xa0, 0, 0, 0, 6}, "-1.500000", "Decimal"},
      {"decimal with scale 2", Make<CDecimalFieldElement>([](auto& f) { f.Set(12.345, 2); }),
       {0, 0, 0, 0, 0, 0, 0x04, 0xd3, 0, 0, 0, 2}, "12.350000", "Decimal"},
      {"address", Make<CIPAddressFieldElement>([](auto& f) { f.SetText("10.0.0.1"); }), {0x0a, 0, 0, 1},
       "10.0.0.1", "IPAddress"},
      {"date", Make<CDateFieldElement>([](auto& f) { f.Set(2012, 3, 4); }), {0x07, 0xdc, 3, 4}, "2012-03-04", "Date"},
      {"date and time", Make<CDateTimeFieldElement>([](auto& f) {
         // The two parts are set separately and encoded one after the other, 4 bytes of date and
         // then 3 of time.
         f.GetDate().Set(2012, 3, 4);
         f.GetTime().Set(5, 6, 7);
       }),
       {0x07, 0xdc, 3, 4, 5, 6, 7}, "2012-03-04 05:06:07", "DateTime"},
      {"binary", Make<CBinaryFieldElement>([](auto& f) { f.Set(kTwoBytes, 2, false); }), {0, 0, 0, 2, 1, 2},
       "length  2", "Binary"},
      {"enumeration", Make<CEnumFieldElement<EColour>>([](auto& f) { f.Set(kGreen); }), {0, 0, 0, 1}, "Green (1)",
       "Enum"},
      {"int array", Make<CFieldArrayElement<CIntFieldElement>>(), {0, 0, 0, 0}, "", "Int"},
      {"string array", Make<CFieldArrayElement<CStringFieldElement>>([](auto& f) {
         // Each reference from Add is used up before the next Add, since growing the array can
         // move its elements. The result takes 17 bytes: 4 for the count, 6 for "a" and 7 for
         // "bc".
         f.Add().Set("a");
         f.Add().Set("bc");
       }),
       {0, 0, 0, 2, 0, 0, 0, 2, 0x61, 0, 0, 0, 0, 3, 0x62, 0x63, 0}, "  [0]:\"a\"\n  [1]:\"bc\"\n", "String"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<CEncodableField> field = c.make();
    // The longest row, the string array, takes 17 bytes, so 64 leave ample room. A longer row must
    // still fit.
    uint8_t out[64];
    uint32_t written = 0;
    ASSERT_TRUE(field->Encode(out, sizeof out, written));
    EXPECT_EQ(Bytes(out, out + written), c.bytes);
    // One byte less than needed must fail; for the byte and bool rows that means no room at all.
    // The output check comes first because a failed Encode need not leave a meaningful length in
    // written.
    EXPECT_FALSE(field->Encode(out, written - 1, written));  // too little room
    EXPECT_EQ(ValueText(*field), c.text);
    EXPECT_EQ(TypeName(*field), c.typeName);

    // Decoded from its bytes followed by others, it consumes its own only.
    const std::unique_ptr<CEncodableField> decoded = c.make();
    // The factory has already applied the setter. Without this Reset, a Decode that stored nothing
    // would still compare equal.
    decoded->Reset();
    Bytes input = c.bytes;
    input.push_back(0xee);
    uint32_t consumed = 0;
    ASSERT_TRUE(decoded->Decode(input.data(), uint32_t(input.size()), consumed));
    EXPECT_EQ(consumed, c.bytes.size());
    EXPECT_TRUE(decoded->IsEqual(*field));
    EXPECT_EQ(ValueText(*decoded), c.text);

    // Made by the same factory because CopyFrom and IsEqual expect a codec of the same type; the
    // array's versions cast without checking.
    const std::unique_ptr<CEncodableField> copy = c.make();
    copy->Reset();
    copy->CopyFrom(*field);
    EXPECT_TRUE(copy->IsEqual(*field));
  }
}

// Composite types report the error of the part that failed. Six bytes of date and time leave 2
// after the date, so the time element complains. An array count of 3 with 2 bytes left is refused
// at once, as each element takes at least one byte. A count of 2 with 6 bytes left passes that
// check, the first int takes 4, and the second fails with 2 remaining.
TEST(FieldsTest, ShortInputFailsWithTheTypesText) {
  struct Case {
    FieldFactory make;
    Bytes bytes;
    const char* error;
  } const cases[] = {
      {Make<CIntFieldElement>(), {1, 2, 3},
       "CIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 3"},
      {Make<CUnsignedIntFieldElement>(), {1, 2},
       "CUnsignedIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 2"},
      {Make<CInt64FieldElement>(), Bytes(7, 0),
       "CInt64FieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 7"},
      {Make<CUnsignedInt64FieldElement>(), {},
       "CUnsignedInt64FieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 0"},
      {Make<CByteFieldElement>(), {}, "CByteFieldElement::CPrivate::Decode - Value over IE boundary"},
      {Make<CBoolFieldElement>(), {}, "CBoolFieldElement::CPrivate::Decode - Value over IE boundary"},
      {Make<CDecimalFieldElement>(), Bytes(11, 0), "CDecimalFieldElement::CPrivate::Decode - Value over IE boundary"},
      {Make<CIPAddressFieldElement>(), {10, 0, 0},
       "CIPAddressFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 3"},
      {Make<CDateFieldElement>(), {7, 0xdc, 3},
       "CDateFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 3"},
      {Make<CDateTimeFieldElement>(), {7, 0xdc, 3, 4, 5, 6},
       "CTimeFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 2"},
      {Make<CEnumFieldElement<EColour>>(), {0, 0, 1},
       "CEnumFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 3"},
      {Make<CStringFieldElement>(), {0, 0, 1},
       "CStringFieldElement::CPrivate::Decode - Number of encoded string bytes over IE boundary. "
       "uiRemainingBufferSize 3"},
      {Make<CStringFieldElement>(), {0, 0, 0, 0, 0}, "CStringFieldElement::CPrivate::Decode - Number of encoded string bytes=0"},
      {Make<CStringFieldElement>(), {0, 0, 0, 5, 0x61, 0x62, 0},
       "CStringFieldElement::CPrivate::Decode - String over IE boundary. uiEncodedStringBytes 5, "
       "uiRemainingBufferSize for string 3"},
      {Make<CStringFieldElement>(), {0, 0, 0, 2, 0x61, 0x62},
       "CStringFieldElement::CPrivate::Decode - String is not zero terminated"},
      {Make<CBinaryFieldElement>(), {0, 0, 0},
       "CBinaryFieldElement::CPrivate::Decode - Length over IE boundary. uiRemainingBufferSize 3"},
      {Make<CBinaryFieldElement>(), {0, 0, 0, 4, 1, 2},
       "CBinaryFieldElement::CPrivate::Decode - Data over IE boundary. uiDataLength 4, uiRemainingBufferSize for "
       "data  2"},
      {Make<CFieldArrayElement<CIntFieldElement>>(), {0, 0, 0},
       "CFieldArray::CPrivate::Decode - Number of elements over IE boundary. uiRemainingBufferSize 3"},
      {Make<CFieldArrayElement<CIntFieldElement>>(), {0, 0, 0, 3, 0, 0},
       "CFieldArray::CPrivate::Decode - Number of elements too high. m_uiNumberOfFilledElements 3,  remaining "
       "number of bytes 2"},
      {Make<CFieldArrayElement<CIntFieldElement>>(), {0, 0, 0, 2, 0, 0, 0, 1, 0, 0},
       "CIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 2"},
      {Make<CMessageFieldElement<CInnerMessage>>(), {0, 0, 0},
       "CMessageFieldElement ::CPrivate::Decode - Length over IE boundary. uiRemainingBufferSize 3"},
      {Make<CMessageFieldElement<CInnerMessage>>(), {0, 0, 0, 5, 1, 2},
       "CMessageFieldElement::CPrivate::Decode - Message over IE boundary. uiMessageLength 5, uiRemainingBufferSize "
       "for message 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::unique_ptr<CEncodableField> field = c.make();
    uint32_t consumed = 0;
    // Rows without bytes pass a remaining size of 0, so a decoder has to test the size before it
    // reads the input.
    EXPECT_FALSE(field->Decode(c.bytes.data(), uint32_t(c.bytes.size()), consumed));
    // Compared inside the loop because the rows all report into the same context.
    EXPECT_EQ(GetCodecContext().GetLastError(), c.error);
  }
}

TEST(FieldsTest, StringIsTheTextUpToItsFirstZero) {
  CStringFieldElement text;
  uint32_t consumed = 0;
  const Bytes embedded = {0, 0, 0, 4, 0x61, 0x00, 0x62, 0x00};
  ASSERT_TRUE(text.Decode(embedded.data(), uint32_t(embedded.size()), consumed));
  EXPECT_EQ(text.Get(), "a");
  // All 8 bytes are used, 4 of length and 4 of text, although the value stops at the first zero.
  // The next field's position depends on the encoded length, not on the text kept.
  EXPECT_EQ(consumed, 8u);
  EXPECT_EQ(text.Set(nullptr), "");
  EXPECT_EQ(text.Set(std::string("xy")), "xy");
}

TEST(FieldsTest, BoolReadsTrueOnlyFromOne) {
  CBoolFieldElement flag;
  uint32_t consumed = 0;
  const uint8_t one = 1;
  const uint8_t two = 2;
  ASSERT_TRUE(flag.Decode(&one, 1, consumed));
  EXPECT_TRUE(flag.Get());
  // The flag is true at this point, so a Decode that left the old value in place would be caught.
  ASSERT_TRUE(flag.Decode(&two, 1, consumed));
  EXPECT_FALSE(flag.Get());
  flag.Set(2);  // held as given, sent as 1
  EXPECT_TRUE(flag.Get());
  uint8_t out = 0;
  ASSERT_TRUE(flag.Encode(&out, 1, consumed));
  EXPECT_EQ(out, 1);
  CBoolFieldElement one1;
  one1.Set(1);
  EXPECT_FALSE(flag.IsEqual(one1));  // the held bytes differ
}

// At scale 6, 0.0000005 is half a unit and rounds to a mantissa of 1, and its negative to -1.
TEST(FieldsTest, DecimalRoundsHalfAwayFromZeroAndSurvivesAnyScale) {
  CDecimalFieldElement amount;
  amount.Set(0.0000005);
  EXPECT_EQ(amount.GetMantissa(), 1);
  amount.Set(-0.0000005);
  EXPECT_EQ(amount.GetMantissa(), -1);
  amount.Set(1e300);  // beyond the mantissa: held at its limit
  EXPECT_EQ(amount.GetMantissa(), INT64_MAX);
  amount.Set(-1e300);
  EXPECT_EQ(amount.GetMantissa(), INT64_MIN);

  // The value is the mantissa divided by ten to the power of the scale, so 1234 at scale 2 is
  // 12.34 and 3 at scale -2 is 300. Extreme scales must give zero or infinity, and a zero mantissa
  // must stay 0 where the power itself overflows, since zero times infinity is not a number.
  // INT32_MIN is listed because its negation does not fit in 32 bits.
  struct Case {
    int32_t scale;
    int64_t mantissa;
    double value;
  } const cases[] = {
      {2, 1234, 12.34}, {0, -5, -5.0}, {-2, 3, 300.0}, {40, 1, 1e-40}, {-400, 1, HUGE_VAL}, {-400, 0, 0.0},
      {INT32_MAX, 7, 0.0}, {INT32_MIN, -7, -HUGE_VAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const Bytes bytes = Concat({Be64(uint64_t(c.mantissa)), Be32(uint32_t(c.scale))});
    uint32_t consumed = 0;
    ASSERT_TRUE(amount.Decode(bytes.data(), 12, consumed));
    EXPECT_DOUBLE_EQ(amount.Get(), c.value);
    // The mantissa survives even where the value has become 0 or infinite.
    EXPECT_EQ(amount.GetMantissa(), c.mantissa);
    EXPECT_FALSE(ValueText(amount).empty());
  }
  // Equal by value or by mantissa and scale.
  CDecimalFieldElement a;
  CDecimalFieldElement b;
  a.Set(1.5);
  // Holds 1500 at scale 3 against 1500000 at scale 6, so only the values agree.
  b.Set(1.5, 3);
  EXPECT_TRUE(a.IsEqual(b));
}

// The last part fills all the bytes that remain: "10.1" gives 0x0a000001, and in "1.2.65536" the
// last part exceeds its 16 bits. A leading 0x means hexadecimal and a leading 0 octal, so "012" is
// 10 and "08" is invalid. Text after a blank is ignored. Failure gives 0xffffffff, which is also
// the result of the valid "4294967295".
TEST(FieldsTest, AddressTextIsReadAsInetAddrReadsIt) {
  struct Case {
    const char* text;
    uint32_t host;
  } const cases[] = {
      {"10.0.0.1", 0x0a000001},       {"10.1", 0x0a000001},           {"10.1.2", 0x0a010002},
      {"167772161", 0x0a000001},      {"0x0a.0.0.01", 0x0a000001},    {"012.0.0.1", 0x0a000001},
      {"0xA.0XB.0.0", 0x0a0b0000},    {"1.2.3.4 trailing", 0x01020304}, {"4294967295", 0xffffffff},
      {"1.16777215", 0x01ffffff},     {"1.2.3.4x", 0xffffffff},       {"256.1.1.1", 0xffffffff},
      {"1.2.3.256", 0xffffffff},      {"08.1.1.1", 0xffffffff},       {"4294967296", 0xffffffff},
      {"", 0xffffffff},               {"1..2", 0xffffffff},           {"1.2.3.4.5", 0xffffffff},
      {"not an address", 0xffffffff}, {" 1.2.3.4", 0xffffffff},       {"1.2.65536", 0xffffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CIPAddressFieldElement address;
    address.SetText(c.text);
    EXPECT_EQ(address.GetHostOrder(), c.host);
    // The swap gives network order on a little-endian machine, which this expectation assumes.
    EXPECT_EQ(address.GetNetworkOrder(), __builtin_bswap32(c.host));
    // The text comes back as it was given, even when it is no address.
    EXPECT_EQ(address.GetText(), c.text);
  }
}

TEST(FieldsTest, AddressFormsConvertFromTheOneSet) {
  CIPAddressFieldElement address;
  EXPECT_EQ(address.GetText(), "0.0.0.0");
  EXPECT_EQ(address.GetHostOrder(), 0u);
  address.SetNetworkOrder(__builtin_bswap32(0xc0a80102));
  EXPECT_EQ(address.GetText(), "192.168.1.2");
  EXPECT_EQ(address.GetHostOrder(), 0xc0a80102u);
  // The text was read just before, so a form kept from the earlier address would show up here as
  // 192.168.1.2.
  address.SetHostOrder(0x7f000001);
  EXPECT_EQ(address.GetText(), "127.0.0.1");
  CIPAddressFieldElement copy;
  copy.CopyFrom(address);
  EXPECT_EQ(copy.GetText(), "127.0.0.1");
  EXPECT_TRUE(copy.IsEqual(address));
  address.Reset();
  EXPECT_EQ(address.GetText(), "0.0.0.0");
  EXPECT_EQ(address.GetNetworkOrder(), 0u);
}

TEST(FieldsTest, BinaryCopiesOrRefers) {
  uint8_t bytes[] = {1, 2, 3, 4};
  CBinaryFieldElement data;
  // With copying off the field keeps the caller's pointer, so the caller must keep the bytes
  // alive.
  data.Set(bytes, 4, false);
  EXPECT_EQ(data.GetData(), bytes);
  data.Set(bytes, 4, true);
  EXPECT_NE(data.GetData(), bytes);
  const uint8_t* owned = data.GetData();
  data.Set(bytes + 1, 2, true);  // fits: the storage is reused
  EXPECT_EQ(data.GetData(), owned);
  EXPECT_EQ(Bytes(data.GetData(), data.GetData() + data.GetLength()), Bytes({2, 3}));
  // Source and destination overlap: the field holds {2, 3} and is set from its own second byte,
  // which must be read before it is overwritten.
  data.Set(data.GetData() + 1, 1, true);  // from its own bytes
  EXPECT_EQ(data.GetData()[0], 3);

  // A copy of a field that owns its bytes gets storage of its own, so changing one leaves the
  // other intact.
  CBinaryFieldElement copy(data);
  EXPECT_NE(copy.GetData(), data.GetData());
  EXPECT_TRUE(copy.IsEqual(data));
  data.ClearContents();
  EXPECT_EQ(data.GetLength(), 0u);
  EXPECT_TRUE(data.NeedsClear());
}

// Noon keeps the local date in January 1970 whatever the zone, while midnight would fall in 1969
// west of UTC. Day and hour depend on the zone and are not checked; the minute check assumes an
// offset of whole hours.
TEST(FieldsTest, DateFromATimeValueIsItsLocalDate) {
  CDateTimeFieldElement when;
  when.SetFromTime(12 * 3600 + 34 * 60 + 56);  // 1970-01-01, noon UTC
  EXPECT_EQ(when.GetDate().GetYear(), 1970);
  EXPECT_EQ(when.GetDate().GetMonth(), 1);
  EXPECT_EQ(when.GetTime().GetMinute(), 34);
  EXPECT_EQ(when.GetTime().GetSecond(), 56);
}

TEST(FieldsTest, EnumerationWithoutNameFunctionShowsTheNumber) {
  // A local enum gives this test its own name function slot, still unset at the first check. The
  // fixed underlying type also lets it hold 77, which has no enumerator.
  enum ENameless : int32_t { kFive = 5 };
  CEnumFieldElement<ENameless> value;
  value.Set(kFive);
  EXPECT_EQ(ValueText(value), "5");
  // Set after the value was made, yet it applies to it, because the function belongs to the type.
  CEnumFieldElement<ENameless>::SetNameFunction([](ENameless v) -> std::string { return v == kFive ? "Offline" : "Unknown"; });
  EXPECT_EQ(ValueText(value), "Offline (5)");
  value.SetValue(77);  // a value the name function does not know
  EXPECT_EQ(ValueText(value), "Unknown (77)");
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
