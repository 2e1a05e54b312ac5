/*
 * Checks the signalling message class by encoding messages into bytes, reading those bytes element
 * by element, and decoding them into a second message that must hold the same values. Helpers
 * encode behind an 18-byte prefix, strip that prefix and pick out single element bodies, and most
 * of the encoder tests are built on them. Three tests expand one element list through macros, so
 * round trips, body sizes and names are checked for the same set of elements. The decoder tests
 * work the other way: they build bytes by hand, often malformed, and check the error code or the
 * values filled in. The last tests cover copying, clearing, defaults, date conversion and
 * component registration.
 */
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/util/ComponentVersion.h"
#include "signalling/SignalingCodec.h"
#include "signalling/SignalingNames.h"
#include "signalling/SignalingTestSupport.h"

namespace {

using C = CVoipSignalingMessageV2;
using LegacyTest::CBytes;
using LegacyTest::CFiller;
using LegacyTest::WireTypes;

// Prefix length in front of the flags byte. It is not zero, so a mix-up between positions in the
// buffer and positions in the message shows up in the length checks.
constexpr uint32_t kOffset = 18;

// The encoded bytes from the flags byte on.
std::vector<uint8_t> Wire(const C& message) {
  // m_uiEncodedLength counts the prefix too, so the end is taken from the start of the buffer and
  // not from kOffset. For a 68-byte encode this gives 50 bytes.
  return std::vector<uint8_t>(message.m_pucBuffer.get() + kOffset, message.m_pucBuffer.get() + message.m_uiEncodedLength);
}

// Encodes with kind 0 at offset 18 and checks what every encode must hold:
// a zero prefix and the measured length equal to the bytes written.
::testing::AssertionResult EncodeAndMeasure(C& message, bool enciphered = true) {
  // GetEncodedLength counts the header pair only while HeaderV2 is present; a new message measures
  // just 5 bytes. Without this line the measured length would fall short of what Encode writes.
  message.SetPresent(C::ieHeaderV2);  // as Encode does first
  // Measured before Encode, because Encode changes the message: it cuts texts and marks derived
  // older versions as present. The measure has to foresee both.
  const uint32_t measured = message.GetEncodedLength();
  if (!message.Encode(C::kCheckConnectionServerSession, kOffset, enciphered)) {
    return ::testing::AssertionFailure() << "Encode failed with error " << message.m_uiErrorCode;
  }
  for (uint32_t i = 0; i < kOffset; ++i) {
    if (message.m_pucBuffer[i] != 0) return ::testing::AssertionFailure() << "prefix byte " << i << " not 0";
  }
  // The measured length starts at the flags byte and the encoded length at the start of the
  // buffer, so they differ by exactly the prefix.
  if (message.m_uiEncodedLength != kOffset + measured) {
    return ::testing::AssertionFailure() << "measured " << measured << " but wrote " << message.m_uiEncodedLength - kOffset;
  }
  return ::testing::AssertionSuccess();
}

// Uses the kind that has no mandatory elements, so a message with a single element decodes
// whatever its message type. With strict set, an element's declared length must match the bytes
// its fields take up.
bool DecodeWire(C& received, const std::vector<uint8_t>& wire, bool strict = true) {
  return received.Decode(C::kCheckConnectionServerSession, wire.data(), static_cast<uint32_t>(wire.size()), strict);
}

// The body of the first element of `type` in an encoded message.
std::vector<uint8_t> ElementBody(const std::vector<uint8_t>& wire, uint16_t type, int occurrence = 0) {
  // Position 0 is the flags byte; the first element starts right after it.
  uint32_t position = 1;
  // An element starts with four bytes, a big-endian type and a big-endian body size, so the loop
  // ends once fewer than four are left.
  while (position + 4 <= wire.size()) {
    const uint16_t found = static_cast<uint16_t>((wire[position] << 8) | wire[position + 1]);
    const uint16_t size = static_cast<uint16_t>((wire[position + 2] << 8) | wire[position + 3]);
    // The count goes down only on a matching type, because && stops at the first false operand.
    // With types 35, 256, 35 and occurrence 1, the first 35 lowers the count to 0 and the second
    // one is returned.
    if (found == type && occurrence-- == 0) {
      return std::vector<uint8_t>(wire.begin() + position + 4, wire.begin() + position + 4 + size);
    }
    position += 4 + size;
  }
  // An element that is missing and one with no body both give an empty vector. Tests that must
  // tell them apart also look at the list of types.
  return {};
}

// ---- One round-trip row per element type, from the element list ----

class ElementRows : public ::testing::Test {
 public:
  // The record function picks the same field out of whichever message it is given, so one function
  // fills the sent message and reads the received one and the copy. The ASSERT macros return from
  // this method only, so a failed row does not stop the rows after it.
  template <class R>
  void RecordRow(C::EIE element, uint16_t type, const char* name, const std::function<R&(C&)>& record) {
    SCOPED_TRACE(name);
    C sent;
    sent.m_tHeader.messagetype = C::mtTest;
    CFiller(type).Fill(record(sent));
    sent.SetPresent(element);
    ASSERT_TRUE(EncodeAndMeasure(sent));
    const std::vector<uint8_t> wire = Wire(sent);
    const std::vector<uint16_t> types = WireTypes(wire.data(), static_cast<uint32_t>(wire.size()));
    // Searches for the type instead of comparing the whole list, because a newer version brings
    // its older ones along: UserstatusV2, for example, is sent as 31 followed by 4.
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end());
    EXPECT_EQ(types.back(), C::kTypeEndOfMessage);

    C received;
    ASSERT_TRUE(DecodeWire(received, wire)) << received.m_uiErrorCode;
    // A decoded SmsCarrierExcludeV1 always goes to its list; the single
    // slot still holds the first value.
    EXPECT_TRUE(received.IsPresent(element) || (element == C::ieSmsCarrierExcludeV1 &&
                                                received.IsPresent(C::ieSmsCarrierExcludeV1List)));
    // Encode has already cut and trimmed the texts inside sent, so this compares with what really
    // travelled and not with what the filler first put in.
    EXPECT_TRUE(record(received) == record(sent));
    // An empty list shows that the decoder knew each type in the data, the derived older versions
    // included.
    EXPECT_TRUE(received.m_lstUnknownIEs.empty());

    // A copy holds the element as the original does.
    C copy(sent);
    EXPECT_TRUE(copy.IsPresent(element));
    EXPECT_TRUE(record(copy) == record(sent));
  }

  // A flag has no value to compare, so its presence is the whole content. The exact count of types
  // and the empty body together show that it travels as a bare four-byte element header.
  void FlagRow(C::EIE element, uint16_t type, const char* name) {
    SCOPED_TRACE(name);
    C sent;
    sent.SetPresent(element);
    ASSERT_TRUE(EncodeAndMeasure(sent));
    const std::vector<uint8_t> wire = Wire(sent);
    const std::vector<uint16_t> types = WireTypes(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_EQ(types.size(), 4u);  // HeaderV2, HeaderV1, the flag, EndOfMessage
    EXPECT_EQ(types[2], type);
    EXPECT_TRUE(ElementBody(wire, type).empty());
    C received;
    ASSERT_TRUE(DecodeWire(received, wire));
    EXPECT_TRUE(received.IsPresent(element));
  }

  // Elements that the encoder writes only beside their newer version (or
  // never): read from bytes built here.
  template <class R>
  void ReadOnlyRow(C::EIE element, uint16_t type, const char* name, const std::function<R&(C&)>& record) {
    // Works in two halves: the decoder must accept the element from hand-built bytes, and the
    // encoder must leave it out when it is the only version present.
    SCOPED_TRACE(name);
    R value;
    CFiller(type).Fill(value);
    uint8_t body[256];
    // The body is written through the record's own Visit, so its layout follows the record's field
    // list. Widths are checked separately, by the table of expected sizes.
    LegacyCodec::CLegacyBodyWriter writer(body, false);
    value.Visit(writer);
    ASSERT_EQ(writer.error, 0u);
    CBytes bytes = CBytes::WithHeader(C::mtTest);
    CBytes elementBody;
    // The writer's cursor stands one past the last byte written, so the two pointers enclose just
    // the body and not the whole 256-byte array.
    elementBody.bytes.assign(body, writer.cursor);
    bytes.Element(type, elementBody).End();

    C received;
    ASSERT_TRUE(received.Decode(bytes.data(), bytes.size())) << received.m_uiErrorCode;
    EXPECT_TRUE(received.IsPresent(element));
    EXPECT_TRUE(record(received) == value);

    // Starts from a new message, because the decoded one may have had its newer version filled in,
    // and the encoder would then send the older one beside it.
    C sent;
    record(sent) = value;
    sent.SetPresent(element);
    ASSERT_TRUE(EncodeAndMeasure(sent));
    const std::vector<uint8_t> wire = Wire(sent);
    EXPECT_TRUE(ElementBody(wire, type).empty()) << "written without its newer version";
  }

  // RequireTcpTransportV1: written, but the decoder keeps it as unknown.
  template <class R>
  void WriteOnlyRow(C::EIE element, uint16_t type, const char* name, const std::function<R&(C&)>& record) {
    SCOPED_TRACE(name);
    C sent;
    CFiller(type).Fill(record(sent));
    // Set by hand after Fill, so the value does not depend on what the filler chose. It also ties
    // this template to records that have this field; a write-only row with another record would
    // not compile.
    record(sent).bRequireTcpTransport = true;
    sent.SetPresent(element);
    ASSERT_TRUE(EncodeAndMeasure(sent));
    const std::vector<uint8_t> wire = Wire(sent);
    C received;
    ASSERT_TRUE(DecodeWire(received, wire));
    EXPECT_FALSE(received.IsPresent(element));
    // Exactly one entry: the header pair and EndOfMessage are recognised and do not land in the
    // unknown list.
    ASSERT_EQ(received.m_lstUnknownIEs.size(), 1u);
    EXPECT_EQ(received.m_lstUnknownIEs[0].Identifier, type);
    EXPECT_EQ(received.m_lstUnknownIEs[0].Data, ElementBody(wire, type));
    // Encoding the received message again shows that an element kept as unknown is passed on with
    // its body unchanged.
    ASSERT_TRUE(EncodeAndMeasure(received));
    EXPECT_EQ(ElementBody(Wire(received), type), ElementBody(wire, type));
  }
};

// One small function per row: a test body of some two hundred rows inline
// takes the compiler minutes under the sanitizers.
using RowCheck = void (*)(ElementRows&);
// One table row. The lambdas in the table capture nothing, so they convert to the plain function
// pointer that RowCheck names.
struct SElementRow {
  const char* name;
  RowCheck check;
};

// The element list calls ROW once for each element, and the form argument selects the macro that
// builds the row. A form without a matching ROW_ macro does not compile, so an element of a new
// form cannot slip past this test.
TEST_F(ElementRows, EveryElementTypeRoundTripsAndMeasuresWhatItWrites) {
#define ROW_RECORD(type, name, record, member)                                                      \
  {#name, [](ElementRows& rows) {                                                                  \
     rows.RecordRow<record>(C::ie##name, type, #name, [](C& m) -> record& { return m.member; }); \
   }},
// The header is held in m_tHeader and not in a member named after its element, so this form passes
// the member itself instead of pasting it from the name.
#define ROW_Header(type, name, record) ROW_RECORD(type, name, record, m_tHeader)
#define ROW_Record(type, name, record) ROW_RECORD(type, name, record, m_t##name)
// A repeatable element is checked here through its single slot; sending and reading its list is
// left to the tests on repeated elements.
#define ROW_Repeated(type, name, record) ROW_RECORD(type, name, record, m_t##name)
#define ROW_SingleString(type, name, record) ROW_RECORD(type, name, record, m_t##name)
#define ROW_SingleUInt(type, name, record) ROW_RECORD(type, name, record, m_t##name)
#define ROW_Flag(type, name, record) {#name, [](ElementRows& rows) { rows.FlagRow(C::ie##name, type, #name); }},
#define ROW_ReadOnly(type, name, record)                                                              \
  {#name, [](ElementRows& rows) {                                                                    \
     rows.ReadOnlyRow<record>(C::ie##name, type, #name, [](C& m) -> record& { return m.m_t##name; }); \
   }},
#define ROW_WriteOnly(type, name, record)                                                              \
  {#name, [](ElementRows& rows) {                                                                     \
     rows.WriteOnlyRow<record>(C::ie##name, type, #name, [](C& m) -> record& { return m.m_t##name; }); \
   }},
// The named argument matters only to the name test and is dropped here.
#define ROW(type, name, form, record, named) ROW_##form(type, name, record)
  static const SElementRow kRows[] = {ZORV_LEGACY_ELEMENTS(ROW)};
#undef ROW
  // The rows share one fixture object. It has no data members, and each row makes its own
  // messages, so the order of the rows does not matter.
  for (const SElementRow& row : kRows) row.check(*this);
}

// The expected body size of every element type: the fixed part of the body,
// each text counted with its length field and zero but none of its
// characters, a key, a binary block and the end points empty.
// The round trips above share each record's field list between writer and
// reader, so only this table catches a field of the wrong width.
struct SExpectedBodySize {
  uint16_t type;
  uint32_t size;
};
// One row for each element, looked up by type, so the order is only for reading. An empty text
// takes 3 bytes: a 16-bit length and its zero. HeaderV2, type 37, is version 2, two 32-bit numbers
// 8, message type 2, name 3 and P2PMessage 1, which makes 16. When a record's layout changes on
// purpose, its row has to change with it.
constexpr SExpectedBodySize kExpectedBodySizes[] = {
    // Types 1 to 39.
    {2, 3}, {3, 3}, {4, 2}, {5, 4}, {9, 6}, {10, 9}, {11, 3}, {12, 5}, {13, 2}, {14, 6}, {15, 5}, {16, 44},
    {17, 8}, {18, 5}, {19, 70}, {20, 6}, {22, 9}, {23, 2}, {24, 0}, {25, 1}, {26, 6}, {27, 0}, {28, 3}, {29, 8},
    {30, 12}, {31, 3}, {32, 18}, {33, 2}, {34, 4}, {35, 20}, {36, 8}, {37, 16}, {38, 2}, {39, 52},
    // Types 43 to 100.
    {43, 14}, {44, 8}, {45, 4}, {47, 3}, {48, 18}, {49, 100}, {50, 48}, {51, 16}, {52, 15}, {53, 14}, {54, 4},
    {55, 0}, {56, 4}, {57, 0}, {58, 81}, {59, 3}, {60, 7}, {61, 3}, {62, 2}, {63, 4}, {64, 0}, {65, 0}, {66, 3},
    {67, 11}, {68, 10}, {69, 12}, {70, 0}, {71, 4}, {72, 3}, {73, 23}, {74, 21}, {75, 0}, {76, 0}, {77, 28},
    {78, 4}, {79, 4}, {81, 7}, {82, 3}, {84, 3}, {85, 18}, {87, 16}, {88, 21}, {89, 40}, {90, 2}, {91, 24},
    {92, 2}, {93, 0}, {94, 3}, {95, 8}, {96, 25}, {97, 2}, {98, 8}, {99, 2},
    // Types 101 to 159.
    {101, 35}, {103, 2}, {104, 5}, {105, 10}, {106, 8}, {107, 2}, {108, 4}, {109, 3}, {110, 0}, {111, 8},
    {112, 9}, {114, 12}, {115, 3}, {116, 4}, {117, 20}, {118, 4}, {119, 32}, {120, 5}, {121, 5}, {122, 6},
    {123, 21}, {124, 1}, {125, 24}, {126, 3}, {127, 3}, {128, 3}, {129, 3}, {130, 3}, {131, 3}, {132, 3},
    {133, 4}, {134, 20}, {135, 40}, {136, 8}, {137, 2}, {138, 5}, {139, 0}, {140, 8}, {141, 4}, {142, 3},
    {144, 4}, {145, 5}, {146, 8}, {147, 4}, {148, 3}, {149, 12}, {150, 36}, {151, 4}, {152, 0}, {153, 53},
    {154, 3}, {155, 2}, {157, 2}, {158, 6}, {159, 12},
    // Types 256 to 335.
    {256, 24}, {257, 4}, {258, 8}, {259, 8}, {261, 0}, {262, 3}, {263, 11}, {264, 3}, {265, 0}, {266, 0},
    {267, 0}, {268, 3}, {269, 2}, {270, 0}, {271, 1}, {272, 0}, {273, 6}, {274, 3}, {275, 3}, {276, 3},
    {277, 2}, {278, 8}, {279, 3}, {280, 3}, {281, 10}, {282, 7}, {283, 3}, {284, 4}, {285, 4}, {286, 11},
    {287, 3}, {288, 3}, {289, 2}, {290, 37}, {291, 2}, {292, 8}, {293, 8}, {294, 0}, {295, 1}, {296, 1},
    {297, 2}, {298, 8}, {299, 2}, {300, 0}, {301, 2}, {302, 12}, {303, 4}, {304, 3}, {305, 4}, {306, 4},
    {307, 4}, {308, 11}, {309, 4}, {310, 1}, {311, 6}, {312, 4}, {313, 3}, {314, 3}, {315, 5}, {316, 4},
    {317, 24}, {318, 4}, {319, 20}, {320, 7}, {321, 19}, {322, 2}, {323, 2}, {324, 4}, {325, 8}, {326, 6},
    {327, 4}, {328, 6}, {329, 0}, {330, 2}, {331, 2}, {332, 4}, {333, 0}, {334, 14}, {335, 3},
};

// A new record as the message holds it; the one-value holders carry their
// type.
template <class R>
R NewRecord(uint16_t type) {
  // With if constexpr only the chosen branch is compiled for a given record type, so the one-value
  // holders are built from their type and the other records from an empty initialiser.
  if constexpr (std::is_same_v<R, IESingleString> || std::is_same_v<R, IESingleUInt>) {
    return R(type);
  } else {
    return R{};
  }
}

// A record's measured body size; a flag has no record and no body.
template <class R>
int64_t MeasuredBodySize(uint16_t type) {
  // Visit walks the record's fields and the measure adds up their widths without writing anything.
  // The record is new, so its texts are empty and only the fixed part is counted.
  LegacyCodec::CLegacyMeasure measure;
  NewRecord<R>(type).Visit(measure);
  return static_cast<int64_t>(measure.total);
}

struct SBodySizeRow {
  uint16_t type;
  const char* name;
  // Signed, so that it can be compared with the -1 that stands for a type missing from the table.
  int64_t (*measured)(uint16_t type);  // null for a flag
};

TEST(ElementTable, EveryBodyHasItsExpectedSize) {
  // Gives -1 for a type without a row. No measured size is negative and a flag is expected to have
  // 0, so an element added to the list but not to the table fails in both branches below.
  auto expectedSize = [](uint16_t type) -> int64_t {
    for (const SExpectedBodySize& row : kExpectedBodySizes) {
      if (row.type == type) return row.size;
    }
    return -1;
  };
#define SIZE_RECORD(type, name, record) {type, #name, &MeasuredBodySize<record>},
#define SIZE_Header(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_Record(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_Repeated(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_SingleString(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_SingleUInt(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_ReadOnly(type, name, record) SIZE_RECORD(type, name, record)
#define SIZE_WriteOnly(type, name, record) SIZE_RECORD(type, name, record)
// A flag's record argument is dropped, so no measuring function is instantiated for it, and the
// null pointer sends the loop to the branch that expects size 0.
#define SIZE_Flag(type, name, record) {type, #name, nullptr},
#define SIZE(type, name, form, record, named) SIZE_##form(type, name, record)
  static const SBodySizeRow kRows[] = {ZORV_LEGACY_ELEMENTS(SIZE)};
#undef SIZE
  for (const SBodySizeRow& row : kRows) {
    if (row.measured) {
      EXPECT_EQ(row.measured(row.type), expectedSize(row.type)) << row.name;
    } else {
      EXPECT_EQ(expectedSize(row.type), 0) << row.name;
    }
  }
  // The loop starts from the element list, so it would not notice a table row whose element is
  // gone. Comparing the two counts does.
  EXPECT_EQ(std::size(kRows), std::size(kExpectedBodySizes));
  // HeaderV1 exists only on the wire: the header without P2PMessage.
  LegacyCodec::CLegacyMeasure headerV1;
  // Version 2, two 32-bit numbers 8, message type 2 and an empty name 3 give 15, one byte less
  // than HeaderV2.
  IEHeaderV1{}.Visit(headerV1);
  EXPECT_EQ(static_cast<int64_t>(headerV1.total), 15);
}

// One element with the name it has in the list and whether GetIETypeName is expected to know it.
struct SNameRow {
  uint16_t type;
  const char* name;
  bool named;
};

TEST(ElementTable, NamesAndTypesFollowTheNameTable) {
#define NAME_ROW(type, name, form, record, isNamed) {type, #name, isNamed},
  static const SNameRow kRows[] = {ZORV_LEGACY_ELEMENTS(NAME_ROW)};
#undef NAME_ROW
  int named = 0;
  for (const SNameRow& row : kRows) {
    // Checked in both directions: an element marked as unnamed must give "unknown", so adding its
    // name to the lookup without changing the list fails here too.
    if (row.named) {
      ++named;
      EXPECT_STREQ(GetIETypeName(row.type), row.name);
    } else {
      EXPECT_STREQ(GetIETypeName(row.type), "unknown") << row.name;
    }
  }
  // With HeaderV1, EndOfMessage and AlternativeChargeInfoV1, which have no
  // record: 203 names.
  EXPECT_EQ(named + 3, 203);
  EXPECT_STREQ(GetIETypeName(1), "HeaderV1");
  EXPECT_STREQ(GetIETypeName(46), "EndOfMessage");
  EXPECT_STREQ(GetIETypeName(0), "unknown");
  // The table of expected sizes has 221 rows as well. An element added to the list moves this
  // count, so it has to be updated together with that table.
  EXPECT_EQ(C::kElementCount, 221);
}

// ---- Framing and the encoder ----

TEST(Encode, EmptyMessageIsPrefixFlagsHeaderPairAndEnd) {
  C message;
  message.m_tHeader.username = "bob";
  message.m_tHeader.messagetype = C::mtPing;
  ASSERT_TRUE(EncodeAndMeasure(message));
  const size_t n = 3;
  // Each element has a 4-byte header. HeaderV2 takes 4 + 16 + n, HeaderV1 4 + 15 + n and
  // EndOfMessage 4, with one flags byte in front. For "bob" that is 18 + 1 + 23 + 22 + 4 = 68.
  EXPECT_EQ(message.m_uiEncodedLength, kOffset + 1 + (20 + n) + (19 + n) + 4);
  const std::vector<uint8_t> wire = Wire(message);
  // The flags byte follows the enciphered argument, which EncodeAndMeasure leaves at true; the
  // second message below passes false and gets 0x00.
  EXPECT_EQ(wire[0], 0x01);
  EXPECT_EQ(WireTypes(wire.data(), static_cast<uint32_t>(wire.size())), (std::vector<uint16_t>{37, 1, 46}));
  EXPECT_EQ(ElementBody(wire, 37).size(), 16 + n);
  EXPECT_EQ(ElementBody(wire, 1).size(), 15 + n);

  C keyExchange;
  keyExchange.m_tHeader.messagetype = C::mtKeyExchange;
  keyExchange.SetPresent(C::ieCryptoKeyV1);
  ASSERT_TRUE(keyExchange.Encode(C::kCheckToServers, kOffset, false));
  EXPECT_EQ(keyExchange.m_pucBuffer[kOffset], 0x00);
}

TEST(Encode, HeaderIsForcedPresentWithVersionOneAndTrimmedName) {
  C message;
  message.m_tHeader.version = 7;
  message.m_tHeader.username = "  carol ";
  ASSERT_TRUE(EncodeAndMeasure(message));
  EXPECT_TRUE(message.IsPresent(C::ieHeaderV2));
  // Encode writes the version and the trimmed name back into the message, so the caller sees the
  // corrected header and not the one it set.
  EXPECT_EQ(message.m_tHeader.version, 1);
  EXPECT_EQ(message.m_tHeader.username, "carol");
  C received;
  ASSERT_TRUE(DecodeWire(received, Wire(message)));
  EXPECT_EQ(received.m_tHeader.username, "carol");
  EXPECT_EQ(ElementBody(Wire(message), 37).size(), 16u + 5u);

  // Cut to 39 characters, the name would end in a blank: it goes too, so
  // HeaderV1 and HeaderV2 carry the same name and the length stays exact.
  message.m_tHeader.username = "  " + std::string(38, 'a') + " b";
  ASSERT_TRUE(EncodeAndMeasure(message));
  // The steps are trim, cut, trim. Without its leading blanks the name has 40 characters: 38
  // letters, a blank and "b". The cut to 39 drops the "b", and the second trim drops the blank
  // that is now last, which leaves 38.
  EXPECT_EQ(message.m_tHeader.username, std::string(38, 'a'));
  EXPECT_EQ(ElementBody(Wire(message), 1).size(), 15u + 38u);
}

TEST(Encode, TextsAreCutToTheirMaximaInTheMessage) {
  struct Case {
    const char* name;
    C::EIE element;
    // Picks the text out of a message, so the same row can set it before the encode and read it on
    // both sides afterwards.
    std::function<std::string&(C&)> text;
    size_t given;
    // Characters left after the encode, without the closing zero. A maximum of 40 includes that
    // zero, so 39 remain; an element without a maximum keeps all 500.
    size_t sent;
  };
  const Case cases[] = {
      {"display name string(40)", C::ieDisplayNameV1, [](C& m) -> std::string& { return m.m_tDisplayNameV1.DisplayName; }, 60, 39},
      {"result info string(256)", C::ieResultV1, [](C& m) -> std::string& { return m.m_tResultV1.info; }, 300, 255},
      {"chat text", C::ieChatTextV1, [](C& m) -> std::string& { return m.m_tChatTextV1.Text; }, 40000, 32767},
      {"generic text", C::ieGenericTextV1, [](C& m) -> std::string& { return m.m_tGenericTextV1.Text; }, 5000, 4499},
      {"guid", C::ieGuidV1, [](C& m) -> std::string& { return m.m_tGuidV1.Text; }, 300, 254},
      {"verification code", C::ieVerificationCodeV1,
       [](C& m) -> std::string& { return m.m_tVerificationCodeV1.VerificationCode; }, 12, 9},
      {"user info city", C::ieUserInfoV2, [](C& m) -> std::string& { return m.m_tUserInfoV2.city; }, 45, 39},
      {"text without maximum", C::ieEmailAddressV2, [](C& m) -> std::string& { return m.m_tEmailAddressV2.emailaddress; }, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C message;
    c.text(message) = std::string(c.given, 'x');
    message.SetPresent(c.element);
    ASSERT_TRUE(EncodeAndMeasure(message));
    // The cut is made in the message and not only in the bytes, which is why the received text can
    // be compared with the sender's own below.
    EXPECT_EQ(c.text(message).size(), c.sent);
    C received;
    ASSERT_TRUE(DecodeWire(received, Wire(message)));
    EXPECT_EQ(c.text(received), c.text(message));
  }
}

TEST(Encode, UserInfoCityTravelsBetweenCountryAndState) {
  C message;
  message.m_tUserInfoV2.country = 0x01020304;
  message.m_tUserInfoV2.city = std::string(45, 'c');
  message.m_tUserInfoV2.state = "st";
  message.SetPresent(C::ieUserInfoV2);
  ASSERT_TRUE(EncodeAndMeasure(message));
  const std::vector<uint8_t> body = ElementBody(Wire(message), 19);
  // The country is big-endian, and the city's length field follows it directly: 0, 40 stands for
  // 39 characters and the closing zero. Finding these six bytes together proves the order of the
  // two fields.
  const std::vector<uint8_t> country = {1, 2, 3, 4, 0, 40};
  const auto at = std::search(body.begin(), body.end(), country.begin(), country.end());
  ASSERT_NE(at, body.end());
  // Skips the four country bytes and the two length bytes, to the first character of the city.
  const size_t cityStart = static_cast<size_t>(at - body.begin()) + 6;
  EXPECT_EQ(std::string(body.begin() + cityStart, body.begin() + cityStart + 39), std::string(39, 'c'));
  // The closing zero of the city. The next two bytes are the state's length, so its low byte is at
  // cityStart + 41.
  EXPECT_EQ(body[cityStart + 39], 0);
  EXPECT_EQ(body[cityStart + 41], 3);  // state: length 3, "st", 0
}

TEST(Encode, OlderVersionsTravelAfterTheirNewerOne) {
  struct Case {
    const char* name;
    // The elements the caller sets. Older versions that Encode adds by itself are not listed here,
    // only in the types.
    std::vector<C::EIE> present;
    std::vector<uint16_t> types;  // between the header pair and EndOfMessage
  };
  // Rows name the newest version and expect the chain behind it: SourceV3 gives 112, 29, 14, while
  // SourceV2 starts at 29 and does not bring in V3. Two rows show older versions that do not
  // travel by themselves: MediaInfoV1 alone sends nothing, and BonusV1 is left out even beside V2.
  const Case cases[] = {
      {"user status", {C::ieUserstatusV2}, {31, 4}},
      {"source chain", {C::ieSourceV3}, {112, 29, 14}},
      {"source from V2", {C::ieSourceV2}, {29, 14}},
      {"email address", {C::ieEmailAddressV2}, {126, 28}},
      {"search info", {C::ieSearchInfoV2}, {48, 11}},
      {"media info beside V2", {C::ieMediaInfoV2}, {50, 16}},
      {"media info V1 alone is not sent", {C::ieMediaInfoV1}, {}},
      {"balance chain", {C::ieBalanceV4}, {85, 77, 32}},
      {"balance from V3", {C::ieBalanceV3}, {77, 32}},
      {"charge info beside V2", {C::ieChargeInfoV2}, {256, 35}},
      {"charge info twice", {C::ieChargeInfoV1, C::ieChargeInfoV2}, {35, 256, 35}},
      {"client stats", {C::ieClientStatsV2}, {49, 39}},
      {"queued message", {C::ieQueuedMessageV2}, {91, 88}},
      {"sms billing", {C::ieSmsBillingStatisticsInfoV2}, {125, 117}},
      {"contact attributes", {C::ieContactAttributesV2}, {317, 140}},
      {"account status", {C::ieAccountStatusV2}, {316, 289}},
      {"connection type", {C::ieConnectionTypeV2}, {315, 297}},
      {"bonus V1 is never sent", {C::ieBonusV1, C::ieBonusV2}, {279}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C message;
    for (C::EIE element : c.present) message.SetPresent(element);
    // At the time of measuring, the derived versions are not yet present in the message, so this
    // also checks that the measured length already includes them.
    ASSERT_TRUE(EncodeAndMeasure(message));
    const std::vector<uint8_t> wire = Wire(message);
    std::vector<uint16_t> expected = {37, 1};
    expected.insert(expected.end(), c.types.begin(), c.types.end());
    expected.push_back(46);
    // Compares the complete list, so a type that is out of place, missing or sent once too often
    // fails the row.
    EXPECT_EQ(WireTypes(wire.data(), static_cast<uint32_t>(wire.size())), expected);
  }
}

TEST(Encode, DerivedCopiesCarryTheNewerValuesAndStayInTheMessage) {
  C message;
  message.m_tUserstatusV2.status = C::usBusy;
  message.SetPresent(C::ieUserstatusV2);
  message.m_tSourceV3.eType = C::ptPSTN;
  message.m_tSourceV3.sSource = "+31201234567";
  message.m_tSourceV3.bPresentationRest = true;
  message.m_tSourceV3.Country = 528;
  message.m_tSourceV3.bDummySource = true;
  message.SetPresent(C::ieSourceV3);
  message.m_tBalanceV4.condition = 'G';
  message.m_tBalanceV4.balance = -1234567;
  message.m_tBalanceV4.currency = "EUR";
  message.SetPresent(C::ieBalanceV4);
  // ContactAttributesV1 has one contact count where V2 has five, so the five are added up: 1 + 2 +
  // 3 + 4 + 5 = 15. The leading 3 is not part of the sum.
  message.m_tContactAttributesV2 = IEContactAttributesV2{3, 1, 2, 3, 4, 5};
  message.SetPresent(C::ieContactAttributesV2);
  ASSERT_TRUE(EncodeAndMeasure(message));

  // The derived versions stay present after the encode. A message that is encoded again, or read
  // by its sender, therefore shows elements that its caller never set.
  EXPECT_TRUE(message.IsPresent(C::ieUserstatusV1));
  EXPECT_EQ(message.m_tUserstatusV1.status, C::usBusy);
  EXPECT_TRUE(message.IsPresent(C::ieSourceV1));
  EXPECT_EQ(message.m_tSourceV2.Country, 528);
  // Reached by way of SourceV2: V3 fills V2 and V2 fills V1, so the older records hold the number
  // although only V3 was given it.
  EXPECT_EQ(message.m_tSourceV1.sSource, "+31201234567");
  EXPECT_EQ(message.m_tContactAttributesV1.uiNrOfContacts, 15u);
  EXPECT_EQ(message.m_tBalanceV3.currency, "EUR");
  EXPECT_EQ(message.m_tBalanceV2.balance, -1234567);

  // BalanceV3 travels with expiry 0-0-0 and 4294967295 days left.
  const std::vector<uint8_t> v3 = ElementBody(Wire(message), 77);
  // 28 is the fixed size and "EUR" adds 3. The last ten bytes are three 16-bit date numbers and
  // the 32-bit days left, where -1 shows as four 0xFF bytes.
  ASSERT_EQ(v3.size(), 28u + 3u);
  EXPECT_EQ(std::vector<uint8_t>(v3.end() - 10, v3.end()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Encode, ChargeInfoV1TravelsTwiceWhenBothVersionsArePresent) {
  C message;
  message.m_tChargeInfoV1 = IEChargeInfoV1{1, 2, 3};
  message.m_tChargeInfoV2.iSetupCharge = 10;
  message.m_tChargeInfoV2.iTariff = 20;
  message.m_tChargeInfoV2.uiTariffInterval = 30;
  message.m_tChargeInfoV2.iChargeClass = 40;
  message.SetPresent(C::ieChargeInfoV1);
  message.SetPresent(C::ieChargeInfoV2);
  ASSERT_TRUE(EncodeAndMeasure(message));
  const std::vector<uint8_t> wire = Wire(message);
  const std::vector<uint8_t> first = ElementBody(wire, 35, 0);
  const std::vector<uint8_t> second = ElementBody(wire, 35, 1);
  // Byte 7 is the low byte of the setup charge. The first occurrence carries the 1 of the
  // message's own V1 record, the second the 10 derived from ChargeInfoV2.
  EXPECT_EQ(first[7], 1);
  EXPECT_EQ(second[7], 10);
  const std::vector<uint8_t> newer = ElementBody(wire, 256);
  // The derived V1 body is the first 20 of the 24 bytes of the V2 body, so the fields they share
  // must keep the same order and widths.
  EXPECT_EQ(second, std::vector<uint8_t>(newer.begin(), newer.begin() + 20));

  // ChargeInfoV2 alone: once at first, twice from the second encode on.
  C alone;
  alone.SetPresent(C::ieChargeInfoV2);
  ASSERT_TRUE(EncodeAndMeasure(alone));
  EXPECT_EQ(WireTypes(Wire(alone).data(), static_cast<uint32_t>(Wire(alone).size())),
            (std::vector<uint16_t>{37, 1, 256, 35, 46}));
  // After the first encode the message behaves as if the caller had set both versions: V1 goes out
  // at its own place and once more after V2. Encoding one message twice therefore need not give
  // the same bytes.
  ASSERT_TRUE(EncodeAndMeasure(alone));
  EXPECT_EQ(WireTypes(Wire(alone).data(), static_cast<uint32_t>(Wire(alone).size())),
            (std::vector<uint16_t>{37, 1, 35, 256, 35, 46}));
}

TEST(Encode, RepeatableElementsSendSingleThenListAndTheListKeepsItsValues) {
  C message;
  message.m_tUsernameV1.username = "single";
  message.SetPresent(C::ieUsernameV1);
  message.AddUsername(IEUsernameV1{"first"});
  message.AddUsername(IEUsernameV1{std::string(45, 'n')});
  ASSERT_TRUE(EncodeAndMeasure(message));
  C received;
  ASSERT_TRUE(DecodeWire(received, Wire(message)));
  // The single value and the two list values travel as three elements of one type. The decoder
  // cannot tell them apart and puts them all in its list, the single one first.
  ASSERT_EQ(received.m_lstUsernameV1.size(), 3u);
  EXPECT_EQ(received.m_lstUsernameV1[0].username, "single");
  EXPECT_EQ(received.m_lstUsernameV1[1].username, "first");
  EXPECT_EQ(received.m_lstUsernameV1[2].username, std::string(39, 'n'));
  // Unlike a text in a single record, a list entry is cut only in the bytes: 39 characters arrive,
  // and the sender's entry keeps its 45.
  EXPECT_EQ(message.m_lstUsernameV1[1].username.size(), 45u);
}

TEST(Encode, CountedArraysSendFiveSlotsAndCapTheirCounts) {
  C message;
  // A count above the five slots is lowered to 5 on the wire, so a receiver never reads past the
  // slots that are sent.
  message.m_tMediaInfoV2.tCodecs.ValidCodecs = 7;
  message.SetPresent(C::ieMediaInfoV2);
  message.m_tLogonMediaInfoV1.tCodecs.ValidCodecs = 2;
  // Only two codecs count, but all five slots are filled. They all travel, which keeps the body at
  // 15 bytes whatever the count says.
  message.m_tLogonMediaInfoV1.tCodecs.Codecs = {1, 2, 3, 4, 5};
  message.SetPresent(C::ieLogonMediaInfoV1);
  message.m_tMediaFrameInfoV1.uiMediaFrameSizes = 7;
  message.SetPresent(C::ieMediaFrameInfoV1);
  ASSERT_TRUE(EncodeAndMeasure(message));
  const std::vector<uint8_t> wire = Wire(message);
  EXPECT_EQ(ElementBody(wire, 50).size(), 48u);
  EXPECT_EQ(ElementBody(wire, 50)[32], 5);  // ValidCodecs after 2+8+8+2+4+4+4 bytes
  EXPECT_EQ(ElementBody(wire, 52).size(), 15u);
  EXPECT_EQ(ElementBody(wire, 52)[10], 5);  // the last slot travels as held
  EXPECT_EQ(ElementBody(wire, 123).size(), 21u);
  // The count is the first byte of this body, and the 7 that was set has become 5.
  EXPECT_EQ(ElementBody(wire, 123)[0], 5);
}

TEST(Encode, VideoCodecEntriesBeyondTheCountTravelEmpty) {
  C message;
  IEVideoCodecV1& video = message.m_tVideoCodecV1;
  video.sTransport = std::string(45, 't');
  // Entries 0 and 1 count. The strings set for 2 to 4 must not reach the receiver.
  video.uiCodecCount = 2;
  video.CodecString = {"a", "b", "c", "d", "e"};
  video.CodecString[1] = std::string(100, 's');
  message.SetPresent(C::ieVideoCodecV1);
  ASSERT_TRUE(EncodeAndMeasure(message));
  EXPECT_EQ(video.sTransport.size(), 39u);
  EXPECT_EQ(video.CodecString[1].size(), 99u);
  // Encode empties the uncounted entries in the message itself, so a caller that raises the count
  // later finds them blank.
  EXPECT_EQ(video.CodecString[3], "");
  // 53 is the size with all texts empty. The transport adds 39, "a" adds 1 and the cut second
  // string adds 99, while the three uncounted entries add nothing.
  EXPECT_EQ(ElementBody(Wire(message), 153).size(), 53u + 39u + 1u + 99u);
}

TEST(Encode, CryptoKeyOfMoreThanOneHundredBytesFailsWithACode) {
  C message;
  message.m_tCryptoKeyV1.length = 100;
  message.SetPresent(C::ieCryptoKeyV1);
  ASSERT_TRUE(EncodeAndMeasure(message));
  // One length byte and the 100 key bytes.
  EXPECT_EQ(ElementBody(Wire(message), 25).size(), 101u);
  message.m_tCryptoKeyV1.length = 101;
  // A successful encode does not reset the error code, so it is set here by hand; the code read
  // below can then only come from the failing call.
  message.m_uiErrorCode = C::errNone;
  EXPECT_FALSE(message.Encode(C::kCheckToServers, kOffset, true));
  EXPECT_EQ(message.m_uiErrorCode, C::errBinaryDataTooLong);
}

// Every receiver refuses a binary block above 51,200 bytes, so the encoder
// refuses it too; a block of the largest size goes out and comes back.
TEST(Encode, BinaryBlockAboveTheLargestSizeFailsWithACode) {
  struct Case {
    const char* name;
    C::EIE element;
    // A plain function pointer that returns the block by reference, so one row can fill and read
    // the same member in different messages.
    IEBinaryDataV1& (*block)(C&);
  } cases[] = {
      {"BinaryDataV1", C::ieBinaryDataV1, [](C& m) -> IEBinaryDataV1& { return m.m_tBinaryDataV1; }},
      {"NgAdditionalCallControlVoipBearerMessageV1", C::ieNgAdditionalCallControlVoipBearerMessageV1,
       [](C& m) -> IEBinaryDataV1& { return m.m_tNgAdditionalCallControlVoipBearerMessageV1; }},
      {"NgErrorServerMessage", C::ieNgErrorServerMessage,
       [](C& m) -> IEBinaryDataV1& { return m.m_tNgErrorServerMessage; }},
  };
  for (const Case& c : cases) {
    // Runs each case with and without room set aside beforehand, because an encode that has to
    // allocate and one that finds a large enough buffer must apply the same limit.
    for (const bool withBuffer : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (withBuffer ? ", buffer of an earlier encode" : ""));
      C message(withBuffer ? 0x10000 : 0);
      message.SetPresent(c.element);
      c.block(message).Data.assign(C::kMaxBinaryDataLength, 0x5A);
      ASSERT_TRUE(EncodeAndMeasure(message));
      C received;
      ASSERT_TRUE(DecodeWire(received, Wire(message)));
      EXPECT_EQ(c.block(received).Data, c.block(message).Data);

      // 51,201 is one past the limit and 65,535 the largest value a 16-bit length field can hold.
      // 70,000 does not fit in that field: cut to 16 bits it would be 4,464 and look allowed, so
      // the size must be checked before it is narrowed.
      for (const uint32_t size : {C::kMaxBinaryDataLength + 1, uint32_t{0xFFFF}, uint32_t{70000}}) {
        // A new message for each size, so an error code left by the previous size cannot make this
        // one pass.
        C refused(withBuffer ? 0x10000 : 0);
        refused.SetPresent(c.element);
        c.block(refused).Data.assign(size, 0x5A);
        EXPECT_FALSE(refused.Encode(C::kCheckToServers, kOffset, true)) << size;
        EXPECT_EQ(refused.m_uiErrorCode, C::errBinaryDataTooLong) << size;
      }
    }
  }
}

TEST(Encode, SizeLimitsAndBufferGrowth) {
  C message;
  ASSERT_TRUE(EncodeAndMeasure(message));
  // The first encode sets aside a fixed reserve beyond the offset, although this message needs
  // only a few dozen bytes.
  EXPECT_EQ(message.m_uiBufferSize, kOffset + C::kFirstEncodeReserve);

  // An offset that leaves the flags byte no 16-bit position is refused
  // before anything is allocated.
  C far;
  EXPECT_FALSE(far.Encode(C::kCheckToServers, 0xFFFFFFFF, true));
  EXPECT_EQ(far.m_uiErrorCode, C::errNoRoom);
  EXPECT_EQ(far.m_pucBuffer, nullptr);

  // Larger than the buffer: a new one of L + offset + 1000.
  message.m_tChatTextV1.Text = std::string(8000, 'c');
  message.SetPresent(C::ieChatTextV1);
  // Taken before the encode, while the buffer is still the small one. The new size below is worked
  // out from this length and not from the old buffer.
  const uint32_t length = message.GetEncodedLength();
  ASSERT_TRUE(EncodeAndMeasure(message));
  EXPECT_EQ(message.m_uiBufferSize, length + kOffset + C::kBufferGrowthReserve);

  // Within 2,097,152 but past the 16-bit positions: no room.
  message.m_tSmsVcardV1.Note = std::string(70000, 'v');
  message.SetPresent(C::ieSmsVcardV1);
  // The 8,000 characters of chat text are still in the message, but the 70,000 of the note alone
  // are already past 65,535. The total is far below the limit for long messages, so the refusal
  // has to be errNoRoom.
  EXPECT_FALSE(message.Encode(C::kCheckToServers, kOffset, true));
  EXPECT_EQ(message.m_uiErrorCode, C::errNoRoom);

  // One byte past 2,097,152: too long, whatever the buffer.
  const uint32_t base = message.GetEncodedLength() - 70000;
  // base is the length with the note empty, the chat text included. Choosing the note as limit + 1
  // - base characters puts the total exactly one byte over, which the next line confirms.
  message.m_tSmsVcardV1.Note = std::string(C::kMaxMessageLength + 1 - base, 'v');
  ASSERT_EQ(message.GetEncodedLength(), C::kMaxMessageLength + 1);
  const uint32_t encodedBefore = message.m_uiEncodedLength;
  EXPECT_FALSE(message.Encode(C::kCheckToServers, kOffset, true));
  EXPECT_EQ(message.m_uiErrorCode, C::errMessageTooLong);
  // The refusal leaves the encoded length alone, so a caller must go by the return value and not
  // by this field.
  EXPECT_EQ(message.m_uiEncodedLength, encodedBefore);

  // The code stays through a later successful encode.
  message.SetPresent(C::ieSmsVcardV1, false);
  // Taking away the presence flag is enough to leave the long note out; its text stays in the
  // record and costs nothing.
  ASSERT_TRUE(EncodeAndMeasure(message));
  EXPECT_EQ(message.m_uiErrorCode, C::errMessageTooLong);
}

TEST(Encode, MandatoryCheckFailsBeforeAnythingIsWritten) {
  C message;
  message.m_tHeader.messagetype = C::mtLogon;
  // This kind has rules for a logon, and the message has none of the elements they ask for. The
  // same bare logon passes with the kind that has no rules.
  EXPECT_FALSE(message.Encode(C::kCheckToServers, kOffset, true));
  EXPECT_EQ(message.m_uiErrorCode, C::errMandatoryIEMissing);
  // No buffer yet, so the check came before the allocation as well as before the writing.
  EXPECT_EQ(message.m_pucBuffer, nullptr);
}

TEST(Encode, UnknownElementsTravelBeforeTheEndUnchanged) {
  CBytes bytes = CBytes::WithHeader(C::mtTest);
  // Neither 999 nor 143 is in the element list, so the decoder keeps both with their bodies and in
  // the order in which they came.
  bytes.Element(999, CBytes().Raw({1, 2, 3, 4, 5})).Element(143, CBytes().Raw({9})).End();
  C message;
  ASSERT_TRUE(message.Decode(bytes.data(), bytes.size()));
  ASSERT_EQ(message.m_lstUnknownIEs.size(), 2u);
  ASSERT_TRUE(EncodeAndMeasure(message));
  const std::vector<uint8_t> wire = Wire(message);
  EXPECT_EQ(WireTypes(wire.data(), static_cast<uint32_t>(wire.size())), (std::vector<uint16_t>{37, 1, 999, 143, 46}));
  EXPECT_EQ(ElementBody(wire, 999), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // Clear drops the unknown elements too. Otherwise a reused message would go on sending elements
  // taken from earlier data.
  message.Clear();
  ASSERT_TRUE(EncodeAndMeasure(message));
  EXPECT_EQ(WireTypes(Wire(message).data(), static_cast<uint32_t>(Wire(message).size())),
            (std::vector<uint16_t>{37, 1, 46}));
}

TEST(Encode, MeasuringChangesNothing) {
  C message;
  message.m_tDisplayNameV1.DisplayName = std::string(60, 'd');
  message.SetPresent(C::ieDisplayNameV1);
  message.SetPresent(C::ieSourceV3);
  // SourceV3 is present and SourceV1 holds a value of its own. Encode would overwrite that value
  // with the derived one, so finding "own" afterwards shows that measuring works without filling
  // the older records.
  message.m_tSourceV1.sSource = "own";
  const uint32_t length = message.GetEncodedLength();
  EXPECT_EQ(message.GetEncodedLength(), length);
  EXPECT_EQ(message.m_tDisplayNameV1.DisplayName.size(), 60u);
  EXPECT_FALSE(message.IsPresent(C::ieSourceV2));
  EXPECT_EQ(message.m_tSourceV1.sSource, "own");
  // The flags byte and the four bytes of EndOfMessage. Without HeaderV2 present the header pair is
  // not counted.
  EXPECT_EQ(C().GetEncodedLength(), 5u);
}

// ---- The decoder ----

TEST(Decode, ErrorsInStrictAndLenientMode) {
  // 40 characters and the closing zero give a length field of 41, one more than a string(40) may
  // have.
  const std::string name41(40, 'n');
  // Every row is decoded both ways; errNone means the decode succeeds. Only
  // the strict flag makes a declared length binding, so only the length
  // rows differ between the two columns.
  struct Case {
    const char* name;
    CBytes bytes;
    uint32_t strictError;
    uint32_t lenientError;
  };
  // Makes a new set of bytes at each call, because adding an element changes the object it is
  // called on.
  auto header = [] { return CBytes::WithHeader(C::mtTest); };
  // The length rows use an element whose fields take 1 + 4 = 5 bytes but declare 6 or 4: strict
  // refuses them, lenient goes by the fields. An end point takes 8 bytes, so three need 24 and the
  // 16 given are too few. A count of 0xFFFFFFFF times 8 does not fit in 32 bits, so a bounds check
  // must not rely on a 32-bit product. A missing EndOfMessage is accepted in both modes.
  const Case cases[] = {
      {"flags byte only: no header", CBytes().U8(1), C::errMandatoryIEMissing, C::errMandatoryIEMissing},
      {"no data at all", CBytes(), C::errMandatoryIEMissing, C::errMandatoryIEMissing},
      {"element cut short", header().U16(12).U16(5).Raw({1, 0, 0}), C::errReadPastEnd, C::errReadPastEnd},
      {"element header cut short", header().Raw({0, 12, 0}), C::errReadPastEnd, C::errReadPastEnd},
      {"string(40) of length 41", header().Element(2, CBytes().Text(name41)), C::errBadString, C::errBadString},
      {"string of length 0", header().Element(2, CBytes().U16(0).U8(0)), C::errBadString, C::errBadString},
      {"string longer than the data", header().Element(2, CBytes().U16(9).Raw({'a', 0})), C::errReadPastEnd,
       C::errReadPastEnd},
      {"text without its zero", header().Element(126, CBytes().U16(3).Raw({'a', 'b', 'c'})), C::errBadString,
       C::errBadString},
      {"field past the data", header().Element(12, CBytes().U8(1).U16(0)), C::errReadPastEnd, C::errReadPastEnd},
      {"binary above 51200", header().Element(90, CBytes().U16(51201)), C::errBinaryDataTooLong,
       C::errBinaryDataTooLong},
      {"crypto key above 100", header().Element(25, CBytes().U8(101).Raw(std::vector<uint8_t>(101))),
       C::errBinaryDataTooLong, C::errBinaryDataTooLong},
      {"crypto key past the data", header().Element(25, CBytes().U8(10).Raw({1, 2})), C::errReadPastEnd,
       C::errReadPastEnd},
      {"end points past the data", header().Element(327, CBytes().U32(3).Raw(std::vector<uint8_t>(16))),
       C::errReadPastEnd, C::errReadPastEnd},
      {"end point count that would overflow", header().Element(327, CBytes().U32(0xFFFFFFFF).Raw({1, 2, 3, 4})),
       C::errReadPastEnd, C::errReadPastEnd},
      {"a bare logon: kind 0 has no rules", CBytes::WithHeader(C::mtLogon).End(), C::errNone, C::errNone},
      {"declared length one too long", header().Element(12, CBytes().U8(1).U32(5), 6).End(), C::errLengthMismatch,
       C::errNone},
      {"declared length one too short", header().Element(12, CBytes().U8(1).U32(5), 4).End(), C::errLengthMismatch,
       C::errNone},
      {"end of message with a body", header().U16(46).U16(2).Raw({0, 0}), C::errLengthMismatch, C::errNone},
      {"no end of message", header(), C::errNone, C::errNone},
      {"bytes after the end are not read", header().End().Raw({0xFF}), C::errNone, C::errNone},
      {"unknown types kept", header().Element(999, CBytes().Raw({1, 2, 3, 4, 5})).Element(310, CBytes().U8(1)).End(),
       C::errNone, C::errNone},
  };
  for (const Case& c : cases) {
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ", lenient"));
      const uint32_t expected = strict ? c.strictError : c.lenientError;
      C message;
      message.m_uiErrorCode = C::errNone;
      // Both the return value and the code are checked, so a decode that fails without a code, or
      // sets one and still succeeds, is caught.
      EXPECT_EQ(message.Decode(C::kCheckConnectionServerSession, c.bytes.data(), c.bytes.size(), strict),
                expected == C::errNone);
      EXPECT_EQ(message.m_uiErrorCode, expected);
    }
  }
  // The mandatory elements are checked in both modes for the kinds that
  // have rules.
  const CBytes logon = CBytes::WithHeader(C::mtLogon).End();
  for (const bool strict : {true, false}) {
    C message;
    // The same bare logon that kind 0 accepts above; here the rules apply whether or not lengths
    // are binding.
    EXPECT_FALSE(message.Decode(C::kCheckPeerToPeerReceived, logon.data(), logon.size(), strict));
    EXPECT_EQ(message.m_uiErrorCode, C::errMandatoryIEMissing);
  }
}

TEST(Decode, DataBeyondSixteenBitsIsRefusedUpFront) {
  CBytes bytes = CBytes::WithHeader(C::mtTest);
  // Each block is below the limit of 51,200, so neither is refused by itself. Together with their
  // 6 bytes of type, size and length they take 66,012 bytes, which is more than 65,535.
  bytes.Element(90, CBytes().U16(50000).Raw(std::vector<uint8_t>(50000))).Element(90, CBytes().U16(16000).Raw(std::vector<uint8_t>(16000))).End();
  ASSERT_GT(bytes.size(), 0xFFFFu);
  C message;
  EXPECT_FALSE(message.Decode(bytes.data(), bytes.size()));
  EXPECT_EQ(message.m_uiErrorCode, C::errReadPastEnd);
  // The header is the first element in the data, yet it was not read: the size is checked before
  // any element is parsed.
  EXPECT_FALSE(message.IsPresent(C::ieHeaderV2));
}

TEST(Decode, BinaryOfTheLargestSizeIsReadWhole) {
  CBytes bytes = CBytes::WithHeader(C::mtTest);
  bytes.Element(323, CBytes().U16(51200).Raw(std::vector<uint8_t>(51200, 7))).End();
  C message;
  ASSERT_TRUE(message.Decode(bytes.data(), bytes.size()));
  // Exactly the limit is still accepted, and the check on the last byte shows that the end of the
  // block was copied as well.
  EXPECT_EQ(message.m_tNgErrorServerMessage.Size(), 51200);
  EXPECT_EQ(message.m_tNgErrorServerMessage.Data[51199], 7);
}

TEST(Decode, FailedEndPointsLeaveTheArrayAsItWas) {
  CBytes good = CBytes::WithHeader(C::mtTest);
  good.Element(327, CBytes().U32(1).Raw({10, 0, 0, 1}).U32(5060)).End();
  C message;
  ASSERT_TRUE(message.Decode(good.data(), good.size()));
  ASSERT_EQ(message.m_tMediaEndPoints.uiNumberOfEndPoints(), 1u);
  CBytes bad = CBytes::WithHeader(C::mtTest);
  // Three end points are announced, but there are bytes for only two. The two that could be read
  // must not replace the stored one.
  bad.Element(327, CBytes().U32(3).Raw(std::vector<uint8_t>(16))).End();
  EXPECT_FALSE(message.Decode(bad.data(), bad.size()));
  ASSERT_EQ(message.m_tMediaEndPoints.uiNumberOfEndPoints(), 1u);
  EXPECT_EQ(message.m_tMediaEndPoints.EndPoints[0].port, 5060u);

  CBytes none = CBytes::WithHeader(C::mtTest);
  // A count of 0 is valid and empties the array, unlike the failed decode above, which left it
  // alone.
  none.Element(327, CBytes().U32(0)).End();
  ASSERT_TRUE(message.Decode(none.data(), none.size()));
  EXPECT_TRUE(message.m_tMediaEndPoints.EndPoints.empty());
}

TEST(Decode, RepeatedElementsFillSlotOrList) {
  // Builds a message with the given number of username elements, "user0", "user1" and so on, so
  // each value tells its place in the data.
  auto usernames = [](int count) {
    CBytes bytes = CBytes::WithHeader(C::mtTest);
    for (int i = 0; i < count; ++i) bytes.Element(2, CBytes().Text("user" + std::to_string(i)));
    return bytes.End();
  };
  C message;
  CBytes one = usernames(1);
  ASSERT_TRUE(message.Decode(one.data(), one.size()));
  EXPECT_TRUE(message.IsPresent(C::ieUsernameV1));
  EXPECT_FALSE(message.IsPresent(C::ieUsernameV1List));
  EXPECT_EQ(message.m_tUsernameV1.username, "user0");

  CBytes two = usernames(2);
  ASSERT_TRUE(message.Decode(two.data(), two.size()));
  // A second occurrence moves the element from the slot to the list, and the flags are exclusive:
  // the slot is no longer marked, although it still holds the first value. Readers have to ask for
  // both flags.
  EXPECT_FALSE(message.IsPresent(C::ieUsernameV1));
  EXPECT_TRUE(message.IsPresent(C::ieUsernameV1List));
  ASSERT_EQ(message.m_lstUsernameV1.size(), 2u);
  EXPECT_EQ(message.m_lstUsernameV1[1].username, "user1");
  EXPECT_EQ(message.m_tUsernameV1.username, "user0");

  CBytes carriers = CBytes::WithHeader(C::mtTest);
  for (uint32_t carrier : {5u, 6u, 7u}) carriers.Element(257, CBytes().U32(carrier));
  carriers.End();
  ASSERT_TRUE(message.Decode(carriers.data(), carriers.size()));
  // SmsCarrierExcludeV1 does not follow the username rule: even one occurrence, as in the next
  // message, goes to the list and leaves the slot unmarked.
  EXPECT_FALSE(message.IsPresent(C::ieSmsCarrierExcludeV1));
  ASSERT_EQ(message.m_lstSmsCarrierExcludeV1.size(), 3u);
  EXPECT_EQ(message.m_lstSmsCarrierExcludeV1[2].uiSmsCarrier, 7u);
  CBytes oneCarrier = CBytes::WithHeader(C::mtTest);
  oneCarrier.Element(257, CBytes().U32(9)).End();
  ASSERT_TRUE(message.Decode(oneCarrier.data(), oneCarrier.size()));
  EXPECT_FALSE(message.IsPresent(C::ieSmsCarrierExcludeV1));
  ASSERT_EQ(message.m_lstSmsCarrierExcludeV1.size(), 1u);
  ASSERT_TRUE(EncodeAndMeasure(message));
  // The element goes out once, from the list. The value left in the unmarked slot is not sent
  // beside it.
  EXPECT_EQ(WireTypes(Wire(message).data(), static_cast<uint32_t>(Wire(message).size())),
            (std::vector<uint16_t>{37, 1, 257, 46}));
}

TEST(Decode, NewerVersionsAreFilledFromOlderOnes) {
  // HeaderV1 alone gives HeaderV2 without P2PMessage.
  CBytes v1Only;
  // The flags byte is written by hand, because WithHeader would add a header of its own and
  // HeaderV1 has to be alone here.
  v1Only.U8(1).Element(1, CBytes().U16(1).U32(7).U32(9).U16(C::mtPing).Text(" dave ")).End();
  C message;
  ASSERT_TRUE(message.Decode(v1Only.data(), v1Only.size()));
  EXPECT_TRUE(message.IsPresent(C::ieHeaderV2));
  EXPECT_EQ(message.m_tHeader.messagetype, C::mtPing);
  EXPECT_EQ(message.m_tHeader.username, "dave");
  EXPECT_FALSE(message.m_tHeader.P2PMessage);

  // Whichever order, EmailAddressV2 ends with its own address.
  for (bool v1First : {true, false}) {
    CBytes bytes = CBytes::WithHeader(C::mtTest);
    if (v1First) bytes.Element(28, CBytes().Text("old@x"));
    bytes.Element(126, CBytes().Text("new@x"));
    if (!v1First) bytes.Element(28, CBytes().Text("old@x"));
    bytes.End();
    ASSERT_TRUE(message.Decode(bytes.data(), bytes.size()));
    // Type 28 is the older version. When it comes second, its fill-in must give way to the address
    // that EmailAddressV2 brought itself.
    EXPECT_EQ(message.m_tEmailAddressV2.emailaddress, "new@x");
  }

  struct Case {
    const char* name;
    // One or more finished elements without flags byte, header or end; the loop below adds those.
    CBytes element;
    std::function<void(C&)> check;
  };
  // Three kinds of row. Fill-ins: an older element sets the newer record, and fields it lacks get
  // fixed values. Number reading: 0xFFFF becomes -1, and a count of 9 becomes 5. Text reading: a
  // length of 5 over 'a', 'b', 0, 'c', 0 gives "ab", since the first zero ends the text, and a
  // display name of 100 characters is kept whole, although the encoder would cut it to 39.
  const Case cases[] = {
      {"connection type text", CBytes().Element(297, CBytes().U16(1)),
       [](C& m) {
         EXPECT_TRUE(m.IsPresent(C::ieConnectionTypeV2));
         EXPECT_EQ(m.m_tConnectionTypeV2.sConnectionType, "WiFi");
       }},
      {"connection type without a name", CBytes().Element(297, CBytes().U16(9)),
       [](C& m) { EXPECT_EQ(m.m_tConnectionTypeV2.sConnectionType, "Unknown"); }},
      {"media info", CBytes().Element(16, CBytes().Raw(std::vector<uint8_t>(44, 0))),
       [](C& m) {
         EXPECT_TRUE(m.IsPresent(C::ieMediaInfoV2));
         // The body is all zeros, so this flag cannot come from the data; the fill-in sets it.
         EXPECT_TRUE(m.m_tMediaInfoV2.tMediaEncapsulation.bZorvCustom1);
         EXPECT_FALSE(m.m_tMediaInfoV2.tMediaEncapsulation.bRtp);
       }},
      {"client stats", CBytes().Element(39, CBytes().Raw(std::vector<uint8_t>(52, 1))),
       [](C& m) {
         EXPECT_TRUE(m.IsPresent(C::ieClientStatsV2));
         EXPECT_EQ(m.m_tClientStatsV2.uiConnP2P, 0x01010101u);
         // Each byte read was 1, so a 0 here shows a field that the older element does not carry.
         EXPECT_EQ(m.m_tClientStatsV2.uiPingBestWan2, 0u);
       }},
      {"sms billing rule", CBytes().Element(117, CBytes().Raw(std::vector<uint8_t>(20, 0))),
       [](C& m) { EXPECT_EQ(m.m_tSmsBillingStatisticsInfoV2.eRuleId, 0xFFFFFFFFu); }},
      {"contact attributes", CBytes().Element(140, CBytes().U32(2).U32(17)),
       [](C& m) {
         // The older element has only a total. It cannot be split by kind of contact, so all 17
         // are counted as unknown.
         EXPECT_EQ(m.m_tContactAttributesV2.uiNrOfUnknownContacts, 17u);
         EXPECT_EQ(m.m_tContactAttributesV2.uiNrOfKelvaroContacts, 0u);
       }},
      {"account status", CBytes().Element(289, CBytes().U16(0xFFFF)),
       [](C& m) {
         EXPECT_EQ(m.m_tAccountStatusV2.status, -1);
         EXPECT_EQ(m.m_tAccountStatusV2.reason, 0);
       }},
      {"source V1 after the check", CBytes().Element(14, CBytes().U16(2).Text("123").U8(1)),
       [](C& m) {
         // The chain runs upwards on decoding: V1 fills V2 and V2 fills V3. What V1 has is kept,
         // and country and dummy flag, which it lacks, stay at 0 and false.
         EXPECT_TRUE(m.IsPresent(C::ieSourceV3));
         EXPECT_EQ(m.m_tSourceV3.sSource, "123");
         EXPECT_TRUE(m.m_tSourceV3.bPresentationRest);
         EXPECT_FALSE(m.m_tSourceV3.bDummySource);
         EXPECT_EQ(m.m_tSourceV3.Country, 0);
       }},
      {"source V2 keeps its country", CBytes().Element(29, CBytes().U16(2).Text("1").U8(0).U16(528)),
       [](C& m) { EXPECT_EQ(m.m_tSourceV3.Country, 528); }},
      {"user status", CBytes().Element(4, CBytes().U16(C::usAway)),
       [](C& m) {
         EXPECT_EQ(m.m_tUserstatusV2.status, C::usAway);
         EXPECT_FALSE(m.m_tUserstatusV2.silent);
       }},
      {"balance V2 brings V3 and V4",
       CBytes().Element(32, CBytes().U8('G').U32(0).U32(500).U16(1).U16(2).U16(3).Text("EUR")),
       [](C& m) {
         EXPECT_TRUE(m.IsPresent(C::ieBalanceV4));
         EXPECT_EQ(m.m_tBalanceV4.balance, 500);
         // Only part of BalanceV2 is taken over: the balance arrives, but "EUR" does not, and the
         // date and days left get fixed values instead of the 1, 2, 3 in the data.
         EXPECT_EQ(m.m_tBalanceV3.currency, "");
         EXPECT_EQ(m.m_tBalanceV4.currency, "");
         EXPECT_EQ(m.m_tBalanceV3.daysleft, -1);
         EXPECT_EQ(m.m_tBalanceV3.expirydate, (SLegacyDate{0, 0, 0}));
       }},
      {"search info", CBytes().Element(11, CBytes().Text("needle")),
       [](C& m) {
         EXPECT_EQ(m.m_tSearchInfoV2.searchstring, "needle");
         // The older element is a single text, so both ages come from the fill-in. A search
         // without a maximum age is held as -1 and not as 0.
         EXPECT_EQ(m.m_tSearchInfoV2.maxage, -1);
         EXPECT_EQ(m.m_tSearchInfoV2.minage, 0);
       }},
      {"queued message",
       CBytes().Element(88, CBytes().U32(4).Raw(std::vector<uint8_t>(12, 0)).U16(5).Text(std::string(300, 'q'))),
       [](C& m) {
         EXPECT_TRUE(m.IsPresent(C::ieQueuedMessageV2));
         EXPECT_EQ(m.m_tQueuedMessageV2.message.size(), 300u);
         EXPECT_EQ(m.m_tQueuedMessageV2.sender, "");
       }},
      {"timezone is signed", CBytes().Element(13, CBytes().U16(0xFFFF)),
       [](C& m) { EXPECT_EQ(m.m_tTimezoneV1.eTimezone, -1); }},
      {"other party type is read signed", CBytes().Element(23, CBytes().U16(0xFFFF)),
       [](C& m) { EXPECT_EQ(static_cast<uint32_t>(m.m_tOtherPartyTypeV1.eOtherPartyType), 0xFFFFFFFFu); }},
      {"any non-zero byte is true", CBytes().Element(45, CBytes().U8(2).Text("0201")),
       [](C& m) { EXPECT_TRUE(m.m_tVoipInPhoneNrV1.PresentationRestricted); }},
      {"counts above five read as five", CBytes().Element(308, CBytes().U8(9).Raw(std::vector<uint8_t>(10))),
       [](C& m) { EXPECT_EQ(m.m_tMediaEncryptionV1.uiMediaEncryptionCount, 5); }},
      {"display name read as text", CBytes().Element(59, CBytes().Text(std::string(100, 'd'))),
       [](C& m) { EXPECT_EQ(m.m_tDisplayNameV1.DisplayName.size(), 100u); }},
      {"one-value texts are trimmed", CBytes().Element(127, CBytes().Text("  Eve  ")),
       [](C& m) { EXPECT_EQ(m.m_tFirstNameV1.Value, "Eve"); }},
      {"a text ends at its first zero", CBytes().Element(3, CBytes().U16(5).Raw({'a', 'b', 0, 'c', 0})),
       [](C& m) { EXPECT_EQ(m.m_tPasswordV1.password, "ab"); }},
      {"the last of two occurrences wins", CBytes().Element(34, CBytes().U32(1)).Element(34, CBytes().U32(2)),
       [](C& m) { EXPECT_EQ(m.m_tTickCountV1.tickcount, 2u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBytes bytes = CBytes::WithHeader(C::mtTest);
    // Places the row's raw elements between the header and EndOfMessage.
    bytes.Raw(c.element.bytes).End();
    C received;
    ASSERT_TRUE(received.Decode(bytes.data(), bytes.size())) << received.m_uiErrorCode;
    c.check(received);
  }
}

TEST(Decode, FillInsAfterTheCheckWaitForItToPass) {
  // A SessionStart whose only source is SourceV1 fails its rule, and then
  // SourceV3 stays unfilled.
  CBytes bytes = CBytes::WithHeader(C::mtSessionStart);
  // SourceV1 is the only source given; the other elements are added so that the source is what the
  // rule finds missing.
  bytes.Element(15, CBytes().U16(2).Text("1")).Element(14, CBytes().U16(2).Text("2").U8(0));
  bytes.Element(50, CBytes().Raw(std::vector<uint8_t>(48))).Element(12, CBytes().U8(1).U32(3)).End();
  C message;
  EXPECT_FALSE(message.Decode(C::kCheckPeerToPeerReceived, bytes.data(), bytes.size(), true));
  EXPECT_EQ(message.m_uiErrorCode, C::errMandatoryIEMissing);
  EXPECT_FALSE(message.IsPresent(C::ieSourceV3));
  // SourceV1 itself was read and marked before the check, so a failed decode can leave elements
  // behind. Only the step from it to SourceV3 is held back.
  EXPECT_TRUE(message.IsPresent(C::ieSourceV1));
}

TEST(Decode, DecodeClearsWhatAnEarlierMessageLeft) {
  CBytes first = CBytes::WithHeader(C::mtTest);
  // Two usernames fill the list, 999 fills the unknown elements and the tick count sets a plain
  // flag, so each kind of leftover is there to be cleared.
  first.Element(34, CBytes().U32(1)).Element(999, CBytes().U8(1)).Element(2, CBytes().Text("a")).Element(2, CBytes().Text("b")).End();
  CBytes second = CBytes::WithHeader(C::mtTest);
  second.End();
  C message;
  ASSERT_TRUE(message.Decode(first.data(), first.size()));
  ASSERT_TRUE(message.Decode(second.data(), second.size()));
  EXPECT_FALSE(message.IsPresent(C::ieTickCountV1));
  EXPECT_FALSE(message.IsPresent(C::ieUsernameV1List));
  // The list itself must be empty and not just unmarked, or the next username would be added
  // behind the old ones.
  EXPECT_TRUE(message.m_lstUsernameV1.empty());
  EXPECT_TRUE(message.m_lstUnknownIEs.empty());
}

TEST(DecodeHeader, FindsTheNewestHeaderWithoutTouchingElements) {
  C message;
  message.SetPresent(C::ieTickCountV1);
  CBytes v1Then2;
  // The headers come after another element, so DecodeHeader has to step over elements to find
  // them. HeaderV1 stands before HeaderV2, and the newer one must still win.
  v1Then2.U8(1).Element(34, CBytes().U32(1));
  v1Then2.Element(1, CBytes().U16(1).U32(1).U32(1).U16(C::mtPing).Text("old"));
  v1Then2.Element(37, CBytes().U16(1).U32(2).U32(2).U16(C::mtPong).Text("new").U8(1)).End();
  IEHeaderV2 header;
  ASSERT_TRUE(message.DecodeHeader(v1Then2.data(), v1Then2.size(), header));
  EXPECT_EQ(header.username, "new");
  EXPECT_EQ(header.messagetype, C::mtPong);
  EXPECT_TRUE(header.P2PMessage);
  // The result goes into the caller's record; flags set on the message before the call remain.
  EXPECT_TRUE(message.IsPresent(C::ieTickCountV1));

  CBytes v1Only;
  v1Only.U8(1).Element(1, CBytes().U16(1).U32(1).U32(1).U16(C::mtPing).Text("old")).End();
  ASSERT_TRUE(message.DecodeHeader(v1Only.data(), v1Only.size(), header));
  EXPECT_EQ(header.username, "old");
  // The record still held true from the call before. HeaderV1 has no such field, so false has to
  // be written for a reused record to be right.
  EXPECT_FALSE(header.P2PMessage);

  CBytes none;
  none.U8(1).Element(34, CBytes().U32(1)).End();
  EXPECT_FALSE(message.DecodeHeader(none.data(), none.size(), header));
}

// ---- Copying ----

TEST(Copy, CopiesElementsListsAndUnknownsDeeply) {
  CBytes bytes = CBytes::WithHeader(C::mtContact);
  bytes.Element(999, CBytes().Raw({1, 2})).Element(998, CBytes().Raw({3})).End();
  // Held by pointer so that the source can be destroyed before the copy is used. A copy that
  // shared data with it would then fail below.
  auto source = std::make_unique<C>();
  ASSERT_TRUE(source->Decode(bytes.data(), bytes.size()));
  for (const char* name : {"a", "b", "c"}) source->AddUsername(IEUsernameV1{name});
  source->m_tBinaryDataV1.Set("0123456789", 10);
  source->SetPresent(C::ieBinaryDataV1);
  source->m_tCallIdV1.uiCallId = 77;
  source->SetPresent(C::ieCallIdV1);
  // Set so that the copy can be seen to start without an error instead of taking this one over.
  source->m_uiErrorCode = C::errBadString;

  C copy(*source);
  EXPECT_EQ(copy.m_pucBuffer, nullptr);
  EXPECT_EQ(copy.m_uiErrorCode, C::errNone);
  ASSERT_EQ(copy.m_lstUsernameV1.size(), 3u);
  EXPECT_EQ(copy.m_lstUsernameV1[2].username, "c");
  EXPECT_TRUE(copy.IsPresent(C::ieUsernameV1List));
  EXPECT_EQ(copy.m_tCallIdV1.uiCallId, 77u);
  EXPECT_EQ(copy.m_tBinaryDataV1.Size(), 10);

  ASSERT_TRUE(EncodeAndMeasure(*source));
  const std::vector<uint8_t> sourceWire = Wire(*source);
  // From here on only the copy exists. Its encode must give the same bytes as the source did,
  // lists, binary block and unknown elements included.
  source.reset();
  ASSERT_EQ(copy.m_lstUnknownIEs.size(), 2u);
  ASSERT_TRUE(EncodeAndMeasure(copy));
  EXPECT_EQ(Wire(copy), sourceWire);
}

TEST(Copy, EmptySourceEmptiesAFullMessageAndSelfAssignmentKeepsIt) {
  CBytes bytes = CBytes::WithHeader(C::mtTest);
  bytes.Element(2, CBytes().Text("a")).Element(2, CBytes().Text("b")).Element(999, CBytes().U8(1)).End();
  C full;
  ASSERT_TRUE(full.Decode(bytes.data(), bytes.size()));
  // Assigning through a reference makes this a real self-assignment. An assignment that emptied
  // the destination first would lose both lists here.
  C& alias = full;
  full = alias;
  EXPECT_EQ(full.m_lstUsernameV1.size(), 2u);
  EXPECT_EQ(full.m_lstUnknownIEs.size(), 1u);
  EXPECT_TRUE(full.IsPresent(C::ieHeaderV2));

  // Elements absent from the source must be removed from the destination as well; copying only
  // what is present would leave the old username list in place.
  full = C();
  EXPECT_FALSE(full.IsPresent(C::ieHeaderV2));
  EXPECT_FALSE(full.IsPresent(C::ieUsernameV1List));
  EXPECT_TRUE(full.m_lstUsernameV1.empty());
  EXPECT_TRUE(full.m_lstUnknownIEs.empty());
}

TEST(Copy, KeepsTheDestinationsBufferAndCodes) {
  C source;
  source.SetPresent(C::ieTickCountV1);
  C destination(100);
  destination.m_uiErrorCode = C::errNoRoom;
  // Remembered to show that assignment neither replaces nor frees the buffer. The copy constructor
  // differs: its message starts with no buffer and no error code.
  uint8_t* buffer = destination.m_pucBuffer.get();
  destination = source;
  EXPECT_EQ(destination.m_pucBuffer.get(), buffer);
  EXPECT_EQ(destination.m_uiBufferSize, 100u);
  EXPECT_EQ(destination.m_uiErrorCode, C::errNoRoom);
  EXPECT_TRUE(destination.IsPresent(C::ieTickCountV1));
}

// ---- Lifecycle ----

TEST(Lifecycle, ClearResetsFlagsAndTheNamedFieldsOnly) {
  C message;
  message.m_tHeader = IEHeaderV2{};
  message.m_tHeader.sessionid = 5;
  message.m_tHeader.username = "kept";
  message.m_tHeader.P2PMessage = true;
  message.m_tResultV1 = IEResultV1{3, 4, "info"};
  message.m_tCallIdV1.uiCallId = 9;
  message.m_tCallerIdV2.bDoNotModifyCallerId = true;
  message.SetPresent(C::ieCallIdV1);
  message.m_uiErrorCode = C::errBadString;
  // Only some fields go back to a start value. Here the session id, P2PMessage, the error code and
  // info of the result and the caller id flag are reset, while the user name, the result value and
  // the call id stay.
  message.Clear();
  EXPECT_FALSE(message.IsPresent(C::ieCallIdV1));
  EXPECT_EQ(message.m_tHeader.sessionid, 0u);
  EXPECT_EQ(message.m_tHeader.username, "kept");
  EXPECT_FALSE(message.m_tHeader.P2PMessage);
  EXPECT_EQ(message.m_tResultV1.result, 3);
  EXPECT_EQ(message.m_tResultV1.errorcode, 0u);
  EXPECT_EQ(message.m_tResultV1.info, "");
  // The value outlives its presence flag, so code that reads a record without asking IsPresent
  // first can see data from an earlier message.
  EXPECT_EQ(message.m_tCallIdV1.uiCallId, 9u);
  EXPECT_FALSE(message.m_tCallerIdV2.bDoNotModifyCallerId);
  EXPECT_EQ(message.m_uiErrorCode, C::errBadString);
}

TEST(Lifecycle, NewRecordsHoldTheirDefaults) {
  C message;
  // Dates start at 1 January 1980 and not at zeros. The timezone below starts at -1, so an unset
  // one differs from timezone 0.
  EXPECT_EQ(message.m_tDateTimeV1.datetime, (SLegacyDateTime{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(message.m_tUserInfoV2.birthdate, (SLegacyDate{1980, 1, 1}));
  EXPECT_TRUE(message.m_tUserInfoV2.allow);
  EXPECT_EQ(message.m_tUserInfoV2.timezone, -1);
  // The one-value holders share a record type and are told apart by this number, which must be the
  // element's type on the wire.
  EXPECT_EQ(message.m_tFirstNameV1.Type, 127);
  EXPECT_EQ(message.m_tAudioViaVtp.Type, 324);
  EXPECT_EQ(message.m_tHeader.version, 1);
  // The constructor argument is the size of the buffer to begin with, as the copying and binary
  // block tests use it.
  EXPECT_EQ(C(64).m_uiBufferSize, 64u);
}

TEST(Lifecycle, FlagsByteLowBit) {
  // 0x03 and 0xFF have other bits set as well, and 0xFE has all but the lowest; only bit 0 may
  // decide the result.
  for (uint8_t flags : {0x01, 0xFF, 0x03}) EXPECT_EQ(C::TestLowBit(flags), 1);
  for (uint8_t flags : {0x00, 0xFE}) EXPECT_EQ(C::TestLowBit(flags), 0);
}

TEST(Lifecycle, DateRecordsFromAPointInTime) {
  SLegacyDateTime dateTime;
  C::SetLegacyDateTimeFromCTime(dateTime, 0);
  // Time 0 stands for no date and gives zeros in all fields, not 1 January 1970.
  EXPECT_EQ(dateTime, (SLegacyDateTime{0, 0, 0, 0, 0, 0}));
  const int64_t time = 1700000000;
  C::SetLegacyDateTimeFromCTime(dateTime, time);
  // Checked by converting back and not against a written-out date, so the test does not depend on
  // how the conversion treats time zones.
  EXPECT_EQ(C::LegacyDateTimeToCTime(dateTime), time);
  SLegacyDate date;
  SLegacyTime clock;
  C::SetLegacyDateFromCTime(date, time);
  C::SetLegacyTimeFromCTime(clock, time);
  // The separate date and clock conversions must agree with the combined one, so a record split in
  // two still names the same moment.
  EXPECT_EQ(date, (SLegacyDate{dateTime.year, dateTime.month, dateTime.day}));
  EXPECT_EQ(clock, (SLegacyTime{dateTime.hour, dateTime.minute, dateTime.second}));
}

// A program that uses the message has its component in the version
// registry before main.
TEST(Component, TheMessageRegistersItsComponent) {
  const Zorv::Ng::ComponentVersionMap registered = Zorv::Ng::GetComponentVersions();
  // ASSERT ends the test if the name is missing, so the lookup with at below is reached only when
  // the key is there.
  ASSERT_EQ(registered.count(Zorv::Ng::kCommonComponentName), 1u);
  EXPECT_EQ(registered.at(Zorv::Ng::kCommonComponentName), 1);
}

}  // namespace
