/*
 * Exercises messages from the outside. The round-trip tests fill a message, take its encoded
 * bytes, decode them into a second message and compare the two. Others feed in hand-built records
 * to pin down the layout, the error texts and the treatment of unknown or repeated records, and
 * the holder tests let two CMessageBuffer objects take turns on one message. The tests run one
 * after another on one thread and share its encode buffer, whose capacity an earlier test may have
 * raised, so capacities are checked against a lower bound or a value read at run time.
 */
#include "messaging/Message.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/util/ComponentVersion.h"
#include "messaging/CodecTestMessages.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// A small message for tests that spell out bytes by hand. Each element and field is given its
// owner as it is constructed, so the order of the member declarations fixes the order on the wire.
class CTypedMessage : public CMessage {
 public:
  class CMessageType : public CIE {
   public:
    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CIntField iType{*this, "Type"};
  };
  class CUserInfo : public CIE {
   public:
    explicit CUserInfo(CIEParent parent) : CIE(parent, "UserInfo") {}
    CStringField cUserName{*this, "cUserName"};
    CStringField cPassword{*this, "cPassword", kSecret};
  };
  // MessageType's record comes first even when a test fills UserInfo first, because records follow
  // this order and not that of the SetPresent calls.
  CMessageType m_cMessageType{*this};
  CUserInfo m_cUserInfo{*this};
};

class CDroppingMessage : public CTypedMessage {
 public:
  // The option setter is protected and meant for constructors, so changing it takes a derived
  // class.
  CDroppingMessage() { SetKeepUnrecognisedIEs(false); }
};

TEST(MessageTest, FilledMessageEncodesAndDecodesBack) {
  CAllFieldsMessage message;
  message.m_cScalars.SetPresent(true);
  message.m_cScalars.iInt.Set(-7);
  message.m_cScalars.eColour.Set(kBlue);
  message.m_cTexts.SetPresent(true);
  message.m_cTexts.sName.Set("Jane");
  message.m_cLists.SetPresent(true);
  message.m_cLists.asNames.Add().Set("x");
  // GetElement extends the array up to the index asked for. Index 1 therefore creates elements 0
  // and 1, which is why a count of 2 is expected after decoding, and no SetPresent call is needed
  // for them to be sent.
  message.m_aPoints.GetElement(1).iY.Set(3);
  message.m_cNesting.SetPresent(true);
  message.m_cNesting.cInner.SetPresent(true);
  message.m_cNesting.cInner.sValue.Set("in");
  message.m_cCarrier.SetPresent(true);
  message.m_cCarrier.cMessage->m_cText.SetPresent(true);
  message.m_cCarrier.cMessage->m_cText.sText.Set("nested");
  const Bytes bytes = Encoded(message);

  CAllFieldsMessage received;
  ASSERT_TRUE(Decode(received, bytes)) << received.GetErrorText();
  EXPECT_EQ(received.m_cScalars.iInt.Get(), -7);
  EXPECT_EQ(received.m_cScalars.eColour.Get(), kBlue);
  EXPECT_EQ(received.m_cTexts.sName.Get(), "Jane");
  ASSERT_EQ(received.m_cLists.asNames.GetCount(), 1u);
  EXPECT_EQ(received.m_cLists.asNames.GetElement(0).Get(), "x");
  ASSERT_EQ(received.m_aPoints.GetCount(), 2u);
  EXPECT_EQ(received.m_aPoints.GetElement(1).iY.Get(), 3);
  EXPECT_TRUE(received.m_cNesting.cInner.IsPresent());
  // Presence is carried separately at each level: cInner was sent, but the element inside it was
  // never set and must not appear on the receiving side.
  EXPECT_FALSE(received.m_cNesting.cInner.cDeep.IsPresent());
  EXPECT_EQ(received.m_cCarrier.cMessage->m_cText.sText.Get(), "nested");
  EXPECT_FALSE(received.m_cVersioned.IsPresent());
  EXPECT_FALSE(received.m_cFlag.IsPresent());
  EXPECT_EQ(received.Dump(), message.Dump());
  // Encoding the received message again must give the same bytes, which also catches a difference
  // that the field checks above do not look at.
  EXPECT_EQ(Encoded(received), bytes);
}

TEST(MessageTest, RecordLayoutAndIdentifier) {
  CTypedMessage message;
  // md5sum of "MessageType" begins 20b67ff6d86442b2.
  EXPECT_EQ(message.m_cMessageType.GetIdentifier(), 0x20b67ff6d86442b2ull);
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.iType.Set(0x01020304);
  message.m_cUserInfo.SetPresent(true);
  message.m_cUserInfo.cUserName.Set("ab");
  // The contents length of 5 is one version byte plus the four bytes of the integer; the 12 header
  // bytes are not counted in it.
  const Bytes expected = {
      0x20, 0xb6, 0x7f, 0xf6, 0xd8, 0x64, 0x42, 0xb2,  // identifier in digest order
      0x00, 0x00, 0x00, 0x05,                          // contents length
      0x01,                                            // version
      0x01, 0x02, 0x03, 0x04,                          // Type
  };
  Bytes all = expected;
  // The password was never set, yet it is written as an empty string: a present element sends its
  // fields whether or not they were given a value.
  Append(all, Record("UserInfo", Concat({{0x01}, Str("ab"), Str("")})));
  EXPECT_EQ(Encoded(message), all);
}

TEST(MessageTest, EmptyMessageIsZeroBytesBothWays) {
  CAllFieldsMessage message;
  EXPECT_TRUE(Encoded(message).empty());
  message.m_cFlag.SetPresent(true);
  ASSERT_FALSE(Encoded(message).empty());
  // A null pointer is accepted with a length of zero. Decode clears the message before reading, so
  // the flag set above is gone although no record was read.
  EXPECT_TRUE(message.Decode(nullptr, 0));
  EXPECT_FALSE(message.m_cFlag.IsPresent());
  EXPECT_TRUE(Encoded(message).empty());
}

TEST(MessageTest, MalformedRecordsFailWithTheirPositions) {
  CTypedMessage source;
  source.m_cMessageType.SetPresent(true);
  const Bytes record = Encoded(source);  // 17 bytes
  // The first case leaves 11 bytes after the 17 good ones, one short of a 12-byte record header.
  // In the second the header ends at position 29 and announces 5 bytes, which needs 34 where the
  // message has 33. In the third the version byte leaves one byte for a four-byte integer, so the
  // text comes from the field and not from CMessage.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } const cases[] = {
      {"11 trailing bytes", Concat({record, Bytes(11, 0xaa)}),
       "CMessage::Decode - IE hash value and length over message boundary. uiMessageLength 28, uiBufferPosition 17"},
      {"contents beyond the end", Concat({record, Be64(1), Be32(5), {1, 2, 3, 4}}),
       "CMessage::Decode - IE contents over message boundary. uiMessageLength 33, uiBufferPosition of contents 29, "
       "uiCurrentIELength 5"},
      {"element-level failure", Record("MessageType", {0x01, 0x00}),
       "CIntFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTypedMessage message;
    EXPECT_FALSE(Decode(message, c.bytes));
    EXPECT_EQ(message.GetErrorText(), c.error);
    // A later successful decode keeps the text.
    EXPECT_TRUE(Decode(message, record));
    EXPECT_EQ(message.GetErrorText(), c.error);
  }
}

TEST(MessageTest, FailedDecodeKeepsWhatWasDecodedBefore) {
  CTypedMessage message;
  // The first record is complete. The second has a version byte and then a single byte, too few
  // for its first string, so the decode fails after MessageType has been read.
  const Bytes bytes = Concat({Record("MessageType", Concat({{0x01}, Be32(9)})), Record("UserInfo", {0x01, 0x00})});
  EXPECT_FALSE(Decode(message, bytes));
  EXPECT_TRUE(message.m_cMessageType.IsPresent());
  EXPECT_EQ(message.m_cMessageType.iType.Get(), 9);
  // The element whose contents failed is present as well, so after a failed decode presence does
  // not mean that the element's fields were read.
  EXPECT_TRUE(message.m_cUserInfo.IsPresent());
}

TEST(MessageTest, UnknownRecordsAreKeptInOrderAndPassedOnAfterKnownOnes) {
  const Bytes unknownA = Record("SomethingNewer", {0x01, 0x05, 0x06, 0x07, 0x08});
  const Bytes unknownB = Record("AndAnother", {0x01});
  const Bytes known = Record("MessageType", Concat({{0x01}, Be32(4)}));
  CTypedMessage message;
  ASSERT_TRUE(Decode(message, Concat({unknownA, known, unknownB})));
  EXPECT_EQ(message.GetUnrecognisedIECount(), 2u);
  // The records arrive as unknownA, known, unknownB but leave with the known one first; only the
  // order among the unknown ones is kept.
  EXPECT_EQ(Encoded(message), Concat({known, unknownA, unknownB}));

  CTypedMessage copy;
  // The kept records belong to the CMessage part, so the copy passes them on only because the
  // derived assignment also runs the base class's.
  copy = message;
  EXPECT_EQ(copy.GetUnrecognisedIECount(), 2u);
  EXPECT_EQ(copy.m_cMessageType.iType.Get(), 4);
  EXPECT_EQ(Encoded(copy), Concat({known, unknownA, unknownB}));

  message.Clear();
  EXPECT_EQ(message.GetUnrecognisedIECount(), 0u);
  EXPECT_TRUE(Encoded(message).empty());

  CDroppingMessage dropping;
  ASSERT_TRUE(Decode(dropping, Concat({unknownA, known, unknownB})));
  EXPECT_EQ(dropping.GetUnrecognisedIECount(), 0u);
  EXPECT_EQ(Encoded(dropping), known);
}

TEST(MessageTest, RepeatedRecordIsDecodedOverTheFirst) {
  CTypedMessage message;
  // A repeated identifier is not an error. The second record is decoded into the same element, so
  // the value 2 replaces 1.
  ASSERT_TRUE(Decode(message, Concat({Record("MessageType", Concat({{0x01}, Be32(1)})),
                                      Record("MessageType", Concat({{0x01}, Be32(2)}))})));
  EXPECT_EQ(message.m_cMessageType.iType.Get(), 2);
}

TEST(MessageTest, MessageLargerThanTheBufferGrowsItOnce) {
  CTypedMessage message;
  message.m_cUserInfo.SetPresent(true);
  message.m_cUserInfo.cUserName.Set(std::string(150000, 'u'));
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.iType.Set(77);
  const Bytes bytes = Encoded(message);
  // The 17 bytes are the MessageType record. UserInfo adds a 12-byte header, a version byte,
  // 150005 bytes for the user name and 5 for the empty password, so a string takes 5 bytes more
  // than its characters, 150040 in total.
  EXPECT_EQ(bytes.size(), 17u + 12 + 1 + 150005 + 5);
  EXPECT_GE(GetSharedEncodeBuffer().GetCapacity(), 200000u);
  const uint32_t grown = GetSharedEncodeBuffer().GetCapacity();

  CTypedMessage received;
  ASSERT_TRUE(Decode(received, bytes));
  EXPECT_EQ(received.m_cUserInfo.cUserName.Get().size(), 150000u);
  EXPECT_EQ(received.m_cMessageType.iType.Get(), 77);
  received.m_cUserInfo.cUserName.Set("small");
  // Encoded for its effect on the buffer only: a small message afterwards must leave the grown
  // capacity as it is.
  Encoded(received);
  EXPECT_EQ(GetSharedEncodeBuffer().GetCapacity(), grown);
}

TEST(MessageTest, NestedMessageLargerThanTheBufferIsEncodedAgainWhole) {
  CAllFieldsMessage message;
  message.m_cTexts.SetPresent(true);
  message.m_cTexts.sName.Set("before");
  message.m_cCarrier.SetPresent(true);
  message.m_cCarrier.cMessage->m_cText.SetPresent(true);
  // A text as long as the current capacity can never fit together with the headers around it, so
  // the buffer has to grow during the nested encode, whatever size earlier tests left it at.
  // Growing drops the contents, and the sName check below shows that the part written before the
  // nested message was encoded again.
  message.m_cCarrier.cMessage->m_cText.sText.Set(std::string(GetSharedEncodeBuffer().GetCapacity(), 'n'));
  const Bytes bytes = Encoded(message);
  CAllFieldsMessage received;
  ASSERT_TRUE(Decode(received, bytes)) << received.GetErrorText();
  EXPECT_EQ(received.m_cTexts.sName.Get(), "before");
  EXPECT_EQ(received.m_cCarrier.cMessage->m_cText.sText.Get(),
            message.m_cCarrier.cMessage->m_cText.sText.Get());
  EXPECT_EQ(Encoded(received), bytes);
}

TEST(MessageTest, EncodeOffsetLeavesRoomForAHeader) {
  CTypedMessage message;
  message.m_cMessageType.SetPresent(true);
  const Bytes plain = Encoded(message);
  // The first 5 bytes are left for the caller. GetEncodedData still returns the start of the
  // buffer and GetEncodedLength leaves the offset out, so the records lie between data + 5 and
  // data + GetEncodedEnd.
  message.SetEncodeOffset(5);
  message.Encode();
  EXPECT_EQ(message.GetEncodedData(), GetSharedEncodeBuffer().GetData());
  EXPECT_EQ(message.GetEncodedLength(), plain.size());
  EXPECT_EQ(message.GetEncodedEnd(), 5 + plain.size());
  EXPECT_EQ(Bytes(message.GetEncodedData() + 5, message.GetEncodedData() + message.GetEncodedEnd()), plain);
}

TEST(MessageTest, ClearLeavesPlainFieldsButEmptiesBinaryArraysAndNestedMessages) {
  CAllFieldsMessage message;
  message.m_cScalars.SetPresent(true);
  message.m_cScalars.iInt.Set(5);
  message.m_cTexts.SetPresent(true);
  message.m_cTexts.sName.Set("kept");
  const uint8_t data[] = {1, 2, 3};
  message.m_cTexts.cData.Set(data, 3, true);
  // Neither this list's element nor the carrier below is marked present, so Clear has to reach the
  // fields of absent elements too.
  message.m_cLists.aiIds.Add().Set(1);
  message.m_aPoints.GetElement(2);
  message.m_cCarrier.cMessage->m_cNumber.SetPresent(true);
  message.m_cNesting.cInner.SetPresent(true);
  message.Clear();
  EXPECT_FALSE(message.m_cScalars.IsPresent());
  EXPECT_EQ(message.m_cScalars.iInt.Get(), 5);
  EXPECT_EQ(message.m_cTexts.sName.Get(), "kept");
  EXPECT_EQ(message.m_cTexts.cData.GetLength(), 0u);
  EXPECT_EQ(message.m_cLists.aiIds.GetCount(), 0u);
  EXPECT_EQ(message.m_aPoints.GetCount(), 0u);
  EXPECT_FALSE(message.m_aPoints.IsPresent());
  EXPECT_FALSE(message.m_cCarrier.cMessage->m_cNumber.IsPresent());
  EXPECT_FALSE(message.m_cNesting.cInner.IsPresent());
}

TEST(MessageTest, BinaryValueRefersIntoDecodedBytesUnlessTheMessageCopies) {
  class CCopyingMessage : public CAllFieldsMessage {
   public:
    CCopyingMessage() { SetCopyBinaryOnDecode(true); }
  };
  CAllFieldsMessage source;
  source.m_cTexts.SetPresent(true);
  const uint8_t data[] = {9, 8, 7};
  // With false as the last argument the field refers to the caller's array instead of copying it,
  // as the pointer comparison below shows; the array must then outlive the field's use.
  source.m_cTexts.cData.Set(data, 3, false);
  EXPECT_EQ(source.m_cTexts.cData.GetData(), data);
  const Bytes bytes = Encoded(source);

  CAllFieldsMessage referring;
  ASSERT_TRUE(Decode(referring, bytes));
  // The decoded value points into bytes itself, so by default the received buffer has to stay
  // alive and unchanged for as long as the binary field is read.
  EXPECT_GE(referring.m_cTexts.cData.GetData(), bytes.data());
  EXPECT_LT(referring.m_cTexts.cData.GetData(), bytes.data() + bytes.size());

  CCopyingMessage copying;
  ASSERT_TRUE(Decode(copying, bytes));
  const uint8_t* held = copying.m_cTexts.cData.GetData();
  EXPECT_TRUE(held < bytes.data() || held >= bytes.data() + bytes.size());
  EXPECT_EQ(Bytes(held, held + 3), Bytes({9, 8, 7}));
}

TEST(MessageTest, BinaryFieldCarriesAnEncodedMessage) {
  CTypedMessage inner;
  inner.m_cMessageType.SetPresent(true);
  inner.m_cMessageType.iType.Set(12);
  // The offset puts 3 bytes that are no record in front of the encoded message. Decoding the field
  // succeeds only if SetFromMessage leaves them out.
  inner.SetEncodeOffset(3);
  CAllFieldsMessage outer;
  outer.m_cTexts.cData.SetFromMessage(inner);
  CTypedMessage back;
  ASSERT_TRUE(back.DecodeByteArray(outer.m_cTexts.cData));
  EXPECT_EQ(back.m_cMessageType.iType.Get(), 12);
}

TEST(MessageTest, AssignmentCopiesEveryElement) {
  CAllFieldsMessage source;
  source.m_cScalars.SetPresent(true);
  source.m_cScalars.dAmount.Set(2.25);
  source.m_cLists.SetPresent(true);
  source.m_cLists.aiIds.Add().Set(4);
  source.m_aPoints.GetElement(0).iX.Set(1);
  source.m_cCarrier.SetPresent(true);
  source.m_cCarrier.cMessage->m_cNumber.SetPresent(true);
  source.m_cCarrier.cMessage->m_cNumber.iNumber.Set(8);
  source.m_cNesting.SetPresent(true);
  source.m_cNesting.aPoints.GetElement(0).iY.Set(6);
  CAllFieldsMessage copy;
  copy.m_aPoints.GetElement(3);  // more records than the source: replaced, not appended
  copy = source;
  EXPECT_EQ(copy.m_aPoints.GetCount(), 1u);
  // The nested message is copied by content: the field's assignment assigns to the message the
  // copy already owns and does not share the source's.
  EXPECT_EQ(copy.m_cCarrier.cMessage->m_cNumber.iNumber.Get(), 8);
  EXPECT_EQ(copy.Dump(), source.Dump());
  EXPECT_EQ(Encoded(copy), Encoded(source));
}

TEST(MessageTest, EachThreadEncodesIntoItsOwnBuffer) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      CTypedMessage message;
      CTypedMessage received;
      message.m_cMessageType.SetPresent(true);
      for (int round = 0; round < kRounds; ++round) {
        // Each thread has its own range of numbers, for example 1000 to 1199 for thread 1, so
        // bytes written by another thread would show up as a wrong value.
        message.m_cMessageType.iType.Set(t * 1000 + round);
        message.Encode();
        const uint8_t* bytes = message.GetEncodedData();
        if (!received.Decode(bytes, message.GetEncodedLength()) ||
            received.m_cMessageType.iType.Get() != t * 1000 + round) {
          // No lock is needed: the vector has its full size before the threads start, each thread
          // touches only its own element, and the counts are read after the joins.
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Errors in a message's definition end the process instead of returning a failure. EXPECT_DEATH
// runs each block in a child process and matches the text against its error output, so the test
// program itself goes on.
TEST(MessageDeathTest, DefinitionErrorsStopAtFirstUse) {
  class CTwinMessage : public CMessage {
   public:
    class CA : public CIE {
     public:
      explicit CA(CIEParent parent) : CIE(parent, "Twin") {}
    };
    // Identifiers are made from the names alone, so two members of the same class with the name
    // "Twin" collide. Constructing the message is still allowed; the clash is found when the first
    // encode builds the table.
    CA m_cFirst{*this};
    CA m_cSecond{*this};
  };
  EXPECT_DEATH(
      {
        CTwinMessage message;
        message.Encode();
      },
      "CMessage::BuildIETable - elements \"Twin\" and \"Twin\" have the same identifier");

  class CVersionOneWithDeleted : public CMessage {
   public:
    class CA : public CIE {
     public:
      explicit CA(CIEParent parent) : CIE(parent, "A") { iOld.MarkDeleted(2); }
      CIntField iOld{*this, "iOld"};
    };
    CA m_cA{*this};
  };
  EXPECT_DEATH(
      {
        CVersionOneWithDeleted message;
        message.m_cA.SetPresent(true);
        message.Encode();
      },
      "1 deleted members in an element of version 1");
}

// Holders keep one user's state each of a message that several share.
TEST(MessageBufferTest, HoldersSaveAndRestoreTheirOwnState) {
  // Declared before the holders so that it is destroyed after them, since the destructor of a
  // holder that is still bound calls into its message.
  CTypedMessage shared;
  CMessageBuffer first;
  CMessageBuffer second;
  first.InitHolder();
  first.BindMessage(shared);
  second.InitHolder();
  second.BindMessage(shared);

  CTypedMessage* message = static_cast<CTypedMessage*>(first.GetMessage());
  message->m_cMessageType.SetPresent(true);
  message->m_cMessageType.iType.Set(1);
  // A holder's first use leaves the message as the previous holder left it.
  message = static_cast<CTypedMessage*>(second.GetMessage());
  EXPECT_EQ(message->m_cMessageType.iType.Get(), 1);
  message->m_cMessageType.iType.Set(2);
  message->m_cUserInfo.SetPresent(true);

  // This switch first saves second's state, the value 2 with UserInfo present, and then decodes
  // first's saved bytes. That decode starts from a cleared message, so UserInfo is absent again.
  message = static_cast<CTypedMessage*>(first.GetMessage());
  EXPECT_EQ(message->m_cMessageType.iType.Get(), 1);
  EXPECT_FALSE(message->m_cUserInfo.IsPresent());
  EXPECT_GE(first.GetCapacity(), 1000u);
  message = static_cast<CTypedMessage*>(second.GetMessage());
  EXPECT_EQ(message->m_cMessageType.iType.Get(), 2);
  EXPECT_TRUE(message->m_cUserInfo.IsPresent());
  EXPECT_EQ(second.GetMessage(), &shared);  // already current: nothing changes

  first.ReleaseHolder();
  second.ReleaseHolder();
  // A released holder is no longer bound and gives null, so callers that may run after a release
  // have to check the result.
  EXPECT_EQ(first.GetMessage(), nullptr);
}

// A restored binary value must not live in the holder's storage: the next
// save writes over that storage (or grows it away) while encoding the value.
TEST(MessageBufferTest, RestoredBinaryValueSurvivesTheNextSave) {
  CAllFieldsMessage shared;
  CMessageBuffer first;
  CMessageBuffer second;
  first.InitHolder();
  first.BindMessage(shared);
  second.InitHolder();
  second.BindMessage(shared);

  auto* message = static_cast<CAllFieldsMessage*>(first.GetMessage());
  message->m_cTexts.SetPresent(true);
  message->m_cTexts.sName.Set("a");
  const Bytes data(200, 0x5a);
  message->m_cTexts.cData.Set(data.data(), uint32_t(data.size()), true);
  // Called for its side effect: making second current saves first's state into first's own
  // storage, from which the next line decodes it.
  second.GetMessage();
  message = static_cast<CAllFieldsMessage*>(first.GetMessage());

  // The text before the binary value grows past the holder's storage, so the
  // save moves the value and grows the storage.
  message->m_cTexts.sName.Set(std::string(3000, 'n'));
  second.GetMessage();
  message = static_cast<CAllFieldsMessage*>(first.GetMessage());
  ASSERT_EQ(message->m_cTexts.cData.GetLength(), data.size());
  EXPECT_EQ(Bytes(message->m_cTexts.cData.GetData(), message->m_cTexts.cData.GetData() + data.size()), data);
  EXPECT_EQ(message->m_cTexts.sName.Get().size(), 3000u);
  // Restoring copies binary values regardless of the message's option, and must leave that option
  // as the message had it.
  EXPECT_FALSE(shared.GetCopyBinaryOnDecode());  // an ordinary decode still refers
}

// A program that uses the codec has its component in the version registry
// before main.
TEST(MessageTest, TheCodecRegistersItsComponent) {
  const ComponentVersionMap registered = GetComponentVersions();
  // An assertion, so that a missing entry ends the test before the lookup below.
  ASSERT_EQ(registered.count(kCommonComponentName), 1u);
  EXPECT_EQ(registered.at(kCommonComponentName), 1);
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
