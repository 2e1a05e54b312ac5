/*
 * Exercises repeated records, field arrays and nested messages through encode, decode and copy,
 * mostly against hand-built bytes. Repeated records go out as a count, then a length and contents
 * for each; a field array has no lengths per element, and a nested message is its total length
 * followed by its own records. Arrays keep their element objects when the count falls, so several
 * tests prefill a message and check that reuse leaves no old values behind.
 */
#include <gtest/gtest.h>

#include "messaging/CodecTestMessages.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

class CArrayMessage : public CMessage {
 public:
  // An element without fields encodes as its version byte alone, which makes it the smallest
  // record to build malformed arrays from.
  class CEmpty : public CIEArrayElement {
   public:
    CEmpty() : CIEArrayElement("Empty") {}
  };
  class CContact : public CIEArrayElement {
   public:
    CContact() : CIEArrayElement("Contact") {}
    CStringField sPhoneNumber{*this, "sPhoneNumber"};
    CStringField sName{*this, "sName       "};
  };
  // Puts an array inside another IE, where a presence byte stands before it in place of a record
  // header of its own.
  class CHolder : public CIE {
   public:
    explicit CHolder(CIEParent parent) : CIE(parent, "Holder") {}
    CIEArray<CContact> aContacts{*this};
  };
  CIEArray<CEmpty> m_aEmpty{*this};
  CIEArray<CContact> m_aContacts{*this};
  CHolder m_cHolder{*this};
};

TEST(IEArrayTest, PresentOnlyWithRecords) {
  CArrayMessage message;
  EXPECT_TRUE(Encoded(message).empty());
  message.m_cHolder.SetPresent(true);
  EXPECT_EQ(Encoded(message), Record("Holder", {0x01, 0x00}));  // nested and empty: presence byte 0
  message.m_cHolder.SetPresent(false);
  // GetElement creates the elements up to the index asked for, and that alone makes the array
  // present, without SetPresent.
  message.m_aEmpty.GetElement(0);
  EXPECT_TRUE(message.m_aEmpty.IsPresent());
  EXPECT_EQ(Encoded(message), Record("Empty", {0, 0, 0, 1, 0, 0, 0, 1, 1}));
}

TEST(IEArrayTest, RecordsEncodeAsCountThenLengthAndContentsEach) {
  CArrayMessage message;
  CArrayMessage::CContact& contact = message.m_aContacts.GetElement(0);
  contact.sPhoneNumber.Set("12");
  contact.sName.Set("Al");
  // One record of 0x0f bytes: the version byte, then two strings of 7 bytes each (4 for the
  // length, 2 characters, a closing zero). The string length of 3 counts that zero.
  const Bytes contents = {0, 0, 0, 1, 0, 0, 0, 0x0f, 0x01, 0, 0, 0, 3, 0x31, 0x32, 0, 0, 0, 0, 3, 0x41, 0x6c, 0};
  EXPECT_EQ(Encoded(message), Record("Contact", contents));
  // The identifier comes from the element's name, not from that of the array member.
  EXPECT_EQ(message.m_aContacts.GetIdentifier(), Md5Hash64("Contact"));

  message.m_cHolder.SetPresent(true);
  message.m_cHolder.aContacts = message.m_aContacts;
  const Bytes holder = Concat({{0x01, 0x01}, Be32(uint32_t(contents.size())), contents});
  EXPECT_EQ(Encoded(message), Concat({Record("Contact", contents), Record("Holder", holder)}));

  CArrayMessage received;
  ASSERT_TRUE(Decode(received, Encoded(message))) << received.GetErrorText();
  ASSERT_EQ(received.m_cHolder.aContacts.GetCount(), 1u);
  EXPECT_EQ(received.m_cHolder.aContacts.GetElement(0).sName.Get(), "Al");
}

// Each case fails at a different check. 3 bytes cannot hold the 4-byte count; 2 elements need at
// least 8 bytes for their lengths, and 7 remain; with exactly 8 remaining that check passes, but
// the first element ends at position 9 of 12 and leaves 3 bytes for the next length; an element of
// 5 bytes has only 2 behind it; a length of 0 leaves no room for the version byte.
TEST(IEArrayTest, MalformedArraysFail) {
  struct Case {
    Bytes contents;
    const char* error;
  } const cases[] = {
      {{0, 0, 1}, "CIEArray::CPrivate::Decode - Number of elements over IE boundary. uiIELength 3"},
      {Concat({Be32(2), Bytes(7, 0)}),
       "CIEArray::CPrivate::Decode - Number of elements too high. m_uiNumberOfFilledElements 2,  remaining number of "
       "bytes 7"},
      {Concat({Be32(2), Be32(1), {0x01}, {0, 0, 0}}),
       "CIEArray::CPrivate::Decode - Element length over IE boundary. uiIELength 12, uiBufferPosition 9"},
      {Concat({Be32(1), Be32(5), {0x01, 0x02}}),
       "CIEArray::CPrivate::Decode - Element contents over IE boundary. uiIELength 10, uiBufferPosition of contents "
       "8, uiCurrentArrayElementLength 5"},
      {Concat({Be32(2), Be32(1), {0x01}, Be32(0)}), "CEncodableInformationElement::Decode - Version over IE boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CArrayMessage message;
    EXPECT_FALSE(Decode(message, Record("Empty", c.contents)));
    EXPECT_EQ(message.GetErrorText(), c.error);
    // A declared count of 2 must not stay behind after a failure; at most the one element decoded
    // before it may.
    EXPECT_LE(message.m_aEmpty.GetCount(), 1u);
  }
}

TEST(IEArrayTest, DecodingFewerRecordsKeepsTheRecordObjects) {
  CArrayMessage message;
  for (uint32_t i = 0; i < 5; ++i) message.m_aContacts.GetElement(i).sName.Set("old");
  const CArrayMessage::CContact* fifth = &message.m_aContacts.GetElement(4);

  CArrayMessage source;
  source.m_aContacts.GetElement(1).sName.Set("new");
  const Bytes bytes = Encoded(source);
  ASSERT_TRUE(Decode(message, bytes));
  EXPECT_EQ(message.m_aContacts.GetCount(), 2u);
  EXPECT_EQ(message.m_aContacts.GetElement(1).sName.Get(), "new");
  EXPECT_EQ(Encoded(message), bytes);
  // This call raises the count from 2 back to 5. The unchanged address shows that a shorter decode
  // keeps the surplus objects, so references to them stay valid.
  EXPECT_EQ(&message.m_aContacts.GetElement(4), fifth);
  EXPECT_EQ(message.m_aContacts.GetCount(), 5u);
}

// A receiver's limit: records past it are stepped over unread (no record
// object is made for them), the rest of the message is still read, and a
// skipped record must still lie within its array.
TEST(IEArrayTest, DecodeLimitStepsOverTheRecordsPastIt) {
  CArrayMessage source;
  for (uint32_t i = 0; i < 5; ++i) source.m_aContacts.GetElement(i).sName.Set("n" + std::to_string(i));
  source.m_cHolder.SetPresent(true);
  source.m_cHolder.aContacts.GetElement(0).sName.Set("held");
  CArrayMessage received;
  // The limit belongs to this one array: of 5 records 2 are kept and 3 skipped, while the Contact
  // array inside Holder is read whole.
  received.m_aContacts.SetDecodeLimit(2);
  ASSERT_TRUE(Decode(received, Encoded(source))) << received.GetErrorText();
  ASSERT_EQ(received.m_aContacts.GetCount(), 2u);
  EXPECT_EQ(received.m_aContacts.GetElement(1).sName.Get(), "n1");
  EXPECT_EQ(received.m_aContacts.GetSkippedCount(), 3u);
  ASSERT_EQ(received.m_cHolder.aContacts.GetCount(), 1u);
  EXPECT_EQ(received.m_cHolder.aContacts.GetElement(0).sName.Get(), "held");
  EXPECT_EQ(received.m_aContacts.GetElement(2).sName.Get(), "");  // made only now, empty

  CArrayMessage none;
  // With a limit of 0 the decode succeeds, yet the array counts as absent.
  none.m_aEmpty.SetDecodeLimit(0);
  EXPECT_TRUE(Decode(none, Record("Empty", Concat({Be32(2), Be32(1), {0x01}, Be32(1), {0x01}}))));
  EXPECT_FALSE(none.m_aEmpty.IsPresent());
  EXPECT_EQ(none.m_aEmpty.GetSkippedCount(), 2u);
  EXPECT_FALSE(Decode(none, Record("Empty", Concat({Be32(1), Be32(5), {0x01, 0x02}}))));
}

TEST(IEArrayTest, CopiedRecordsKeepTheirTrailingBytesInOldAndNewRecordObjects) {
  // One record whose contents carry three bytes of a newer definition.
  const Bytes recordContents = Concat({{0x01}, Str("12"), Str("Al"), {0xb1, 0xb2, 0xb3}});
  const Bytes bytes = Record("Contact", Concat({Be32(1), Be32(uint32_t(recordContents.size())), recordContents}));
  CArrayMessage source;
  ASSERT_TRUE(Decode(source, bytes));

  CArrayMessage appendedIntoOld;
  appendedIntoOld.m_aContacts.GetElement(0).sName.Set("old");
  appendedIntoOld.m_aContacts.Reset();  // the record object stays
  appendedIntoOld.m_aContacts.CopyFrom(source.m_aContacts);
  CArrayMessage appendedIntoNew;
  appendedIntoNew.m_aContacts.CopyFrom(source.m_aContacts);
  CArrayMessage assigned;
  // Gives the target three records, so the single one left afterwards shows that assignment
  // replaces where CopyFrom appends.
  assigned.m_aContacts.GetElement(2);
  assigned.m_aContacts = source.m_aContacts;
  EXPECT_EQ(Encoded(appendedIntoOld), bytes);
  EXPECT_EQ(Encoded(appendedIntoNew), bytes);
  EXPECT_EQ(Encoded(assigned), bytes);

  // Appending adds after the records there are.
  appendedIntoNew.m_aContacts.CopyFrom(appendedIntoNew.m_aContacts);
  // Appending an array to itself must stop at the records it had at the start: 1 becomes 2.
  EXPECT_EQ(appendedIntoNew.m_aContacts.GetCount(), 2u);
  EXPECT_EQ(appendedIntoNew.m_aContacts.GetElement(1).sName.Get(), "Al");
}

TEST(FieldArrayTest, DecodingFewerElementsKeepsObjectsAndCopiesReplace) {
  CAllFieldsMessage message;
  for (int i = 0; i < 4; ++i) message.m_cLists.aiIds.Add().Set(i);
  uint32_t consumed = 0;
  const Bytes two = {0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 8};
  // Decodes the field directly, without a record around it: 4 bytes of count and two 4-byte values
  // make the 12 consumed.
  ASSERT_TRUE(message.m_cLists.aiIds.Decode(two.data(), uint32_t(two.size()), consumed));
  EXPECT_EQ(consumed, 12u);
  ASSERT_EQ(message.m_cLists.aiIds.GetCount(), 2u);
  EXPECT_EQ(message.m_cLists.aiIds.GetElement(1).Get(), 8);
  EXPECT_EQ(message.m_cLists.aiIds.Add().Get(), 0);  // a reused object starts at its default

  CAllFieldsMessage other;
  other.m_cLists.aeColours.Add().Set(kBlue);
  message.m_cLists.aeColours.Add().Set(kRed);
  message.m_cLists.aeColours.Add().Set(kGreen);
  // Assigning the IE replaces both lists: two colours give way to one, and three ids, counting the
  // one just added, to none.
  message.m_cLists = other.m_cLists;
  ASSERT_EQ(message.m_cLists.aeColours.GetCount(), 1u);
  EXPECT_EQ(message.m_cLists.aeColours.GetElement(0).Get(), kBlue);
  EXPECT_EQ(message.m_cLists.aiIds.GetCount(), 0u);
}

TEST(MessageFieldTest, NestedMessageIsItsLengthThenItsRecords) {
  CAllFieldsMessage message;
  message.m_cCarrier.SetPresent(true);
  EXPECT_EQ(Encoded(message), Record("Carrier", {0x01, 0, 0, 0, 0}));
  message.m_cCarrier.cMessage->m_cNumber.SetPresent(true);
  message.m_cCarrier.cMessage->m_cNumber.iNumber.Set(3);
  const Bytes inner = Record("Number", Concat({{0x01}, Be32(3)}));
  // The nested length covers the whole inner record, header included.
  EXPECT_EQ(Encoded(message), Record("Carrier", Concat({{0x01}, Be32(uint32_t(inner.size())), inner})));
}

TEST(MessageFieldTest, NestedFailuresReportWhereTheyHappened) {
  // An element-level failure inside the nested message goes to the outermost
  // message; a message-level one is the nested message's and the outermost's.
  CAllFieldsMessage message;
  // After the version byte only 1 byte is left for a 4-byte integer, hence the size of 1 in the
  // error.
  const Bytes badNumber = Record("Number", {0x01, 0x00});
  EXPECT_FALSE(Decode(message, Record("Carrier", Concat({{0x01}, Be32(uint32_t(badNumber.size())), badNumber}))));
  EXPECT_EQ(message.GetErrorText(), "CIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 1");

  CAllFieldsMessage other;
  // Three bytes are too few for a record's hash and length, so the nested message fails before it
  // reaches an element.
  EXPECT_FALSE(Decode(other, Record("Carrier", Concat({{0x01}, Be32(3), {1, 2, 3}}))));
  EXPECT_EQ(other.m_cCarrier.cMessage->GetErrorText(),
            "CMessage::Decode - IE hash value and length over message boundary. uiMessageLength 3, uiBufferPosition 0");
  EXPECT_EQ(other.GetErrorText(), other.m_cCarrier.cMessage->GetErrorText());
}

TEST(MessageFieldTest, CopyAssignsTheNestedMessageAndComparesByIdentity) {
  CAllFieldsMessage a;
  CAllFieldsMessage b;
  a.m_cCarrier.cMessage->m_cText.SetPresent(true);
  a.m_cCarrier.cMessage->m_cText.sText.Set("t");
  b.m_cCarrier.cMessage.CopyFrom(a.m_cCarrier.cMessage);
  EXPECT_TRUE(b.m_cCarrier.cMessage->m_cText.IsPresent());
  EXPECT_EQ(b.m_cCarrier.cMessage->m_cText.sText.Get(), "t");
  // IsEqual asks whether both are the same nested message object: the copy holds the same text but
  // is a separate object.
  EXPECT_FALSE(b.m_cCarrier.cMessage.IsEqual(a.m_cCarrier.cMessage));
  EXPECT_TRUE(a.m_cCarrier.cMessage.IsEqual(a.m_cCarrier.cMessage));
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
