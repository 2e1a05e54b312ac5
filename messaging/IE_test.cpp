/*
 * Checks the exact bytes of encoded elements and the state left after decoding, for plain, nested
 * and versioned definitions. Expected records are assembled by hand from a version byte and member
 * bytes, so they do not depend on the encoder's output. Several decoding tests first put stale
 * values into the target, which makes a reset member distinguishable from an untouched one.
 */
#include "messaging/IE.h"

#include <gtest/gtest.h>

#include "messaging/CodecTestMessages.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// A field, a nested IE and a field, as in the examples of newer senders.
class CMixedMessage : public CMessage {
 public:
  // Members are encoded in declaration order, which also gives their positions in deleted lists:
  // iFirst 1, cInner 2, iThird 3. Reordering them changes the expected bytes.
  class CMixed : public CIE {
   public:
    explicit CMixed(CIEParent parent) : CIE(parent, "Mixed") {}
    CIntField iFirst{*this, "iFirst"};
    class CInner : public CIE {
     public:
      explicit CInner(CIEParent parent) : CIE(parent, "Inner") {}
      CByteField btValue{*this, "btValue"};
    };
    CInner cInner{*this};
    CIntField iThird{*this, "iThird"};
  };
  CMixed m_cMixed{*this};
};

// From version 2 on, afterVersion starts with the lowest deleted version, the deleted count and
// the deleted positions; the members follow.
Bytes MixedContents(uint8_t version, const Bytes& afterVersion) {
  return Record("Mixed", Concat({{version}, afterVersion}));
}

// Presence is the only information here: the sender sets it by hand, and the receiver gets it from
// decoding the record.
TEST(IETest, EmptyIEIsTheVersionByteAlone) {
  CAllFieldsMessage message;
  message.m_cFlag.SetPresent(true);
  EXPECT_EQ(Encoded(message), Record("Flag", {0x01}));
  CAllFieldsMessage received;
  ASSERT_TRUE(Decode(received, Record("Flag", {0x01})));
  EXPECT_TRUE(received.m_cFlag.IsPresent());
}

TEST(IETest, NestedIEIsAPresenceByteThenLengthAndContents) {
  CMixedMessage message;
  message.m_cMixed.SetPresent(true);
  message.m_cMixed.iFirst.Set(1);
  message.m_cMixed.iThird.Set(3);
  // The absent nested element costs one byte, so the contents take 1 + 4 + 1 + 4 = 10 bytes.
  EXPECT_EQ(Encoded(message), MixedContents(1, Concat({Be32(1), {0x00}, Be32(3)})));
  message.m_cMixed.cInner.SetPresent(true);
  message.m_cMixed.cInner.btValue.Set(0x42);
  // The nested length 2 counts cInner's own version byte and btValue, which brings the contents to
  // 16 bytes.
  EXPECT_EQ(Encoded(message), MixedContents(1, Concat({Be32(1), {0x01}, Be32(2), {0x01, 0x42}, Be32(3)})));
}

// In the fourth case the 13 remaining bytes run from the presence byte: 1, then 4 for the length,
// then 8 zeros, too few for the announced 10. The deleted list likewise announces 5 positions with
// 3 bytes left. The last case uses version 2 because version 1 contents may end before a member.
TEST(IETest, MalformedContentsFailWithTheirLengths) {
  struct Case {
    const char* name;
    Bytes record;
    const char* error;
  } const cases[] = {
      {"no version byte", Record("Mixed", {}), "CEncodableInformationElement::Decode - Version over IE boundary"},
      {"version 2 without its header", Record("Mixed", {0x02, 0x00}),
       "CEncodableInformationElement::Decode - Additional version info over IE boundary. uiIELength 2"},
      {"deleted list beyond the contents", Record("Mixed", {0x03, 0x01, 0x05, 0x01, 0x02, 0x03}),
       "CEncodableInformationElement::Decode - Deleted members list over IE boundary. uiIELength 6, deleted "
       "members list length 5"},
      {"nested IE longer than what encloses it", MixedContents(1, Concat({Be32(1), {0x01}, Be32(10), Bytes(8, 0)})),
       "CEncodableInformationElement::DecodeNestedIE - Nested IE contents over enclosing IE boundary. "
       "uiRemainingBytesInEnclosingIE 13, uiNestedIELength 10"},
      {"nested IE length cut", MixedContents(1, Concat({Be32(1), {0x01, 0x00, 0x00}})),
       "CEncodableInformationElement::DecodeNestedIE - Nested IE length over enclosing IE boundary"},
      {"nested IE presence missing in a newer sender's bytes", MixedContents(2, Concat({{0x00, 0x00}, Be32(1)})),
       "CEncodableInformationElement::DecodeNestedIE - Nested IE presence indicator over enclosing IE boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMixedMessage message;
    EXPECT_FALSE(Decode(message, c.record));
    EXPECT_EQ(message.GetErrorText(), c.error);
    EXPECT_TRUE(message.m_cMixed.IsPresent());  // present whatever the result
  }
}

// Contents of version 1 or 0 may stop between members; the rest take their empty state and the
// decode succeeds.
TEST(IETest, MembersTheBytesEndBeforeAreReset) {
  CMixedMessage message;
  message.m_cMixed.iThird.Set(99);
  message.m_cMixed.cInner.SetPresent(true);
  ASSERT_TRUE(Decode(message, MixedContents(1, Be32(5))));
  EXPECT_EQ(message.m_cMixed.iFirst.Get(), 5);
  EXPECT_FALSE(message.m_cMixed.cInner.IsPresent());
  EXPECT_EQ(message.m_cMixed.iThird.Get(), 0);
  // Same for an older sender (version 0).
  message.m_cMixed.iThird.Set(99);
  ASSERT_TRUE(Decode(message, MixedContents(0, Be32(6))));
  EXPECT_EQ(message.m_cMixed.iFirst.Get(), 6);
  EXPECT_EQ(message.m_cMixed.iThird.Get(), 0);
}

// The three bytes follow the last member this definition knows. Encoding puts them back after
// iThird, so the record comes out unchanged.
TEST(IETest, TrailingBytesOfANewerDefinitionAreKeptAndPassedOn) {
  const Bytes record = MixedContents(1, Concat({Be32(1), {0x00}, Be32(3), {0xa1, 0xa2, 0xa3}}));
  CMixedMessage message;
  ASSERT_TRUE(Decode(message, record));
  EXPECT_EQ(message.m_cMixed.GetContents().GetKeptTrailingBytes(), Bytes({0xa1, 0xa2, 0xa3}));
  EXPECT_EQ(Encoded(message), record);
  EXPECT_NE(message.Dump().find("  Unknown member(s), length 3"), std::string::npos) << message.Dump();
  message.Clear();
  EXPECT_TRUE(message.m_cMixed.GetContents().GetKeptTrailingBytes().empty());
}

// After 0x02 no length or contents are expected, so the next four bytes are already iThird.
TEST(IETest, PresenceByteOtherThanOneIsAbsent) {
  CMixedMessage message;
  ASSERT_TRUE(Decode(message, MixedContents(1, Concat({Be32(1), {0x02}, Be32(3)}))));
  EXPECT_FALSE(message.m_cMixed.cInner.IsPresent());
  EXPECT_EQ(message.m_cMixed.iThird.Get(), 3);
}

// Position 3 is iThird, so the bytes end after cInner. The receiver's own definition still has the
// field, and its 99 gives way to 0.
TEST(IETest, NewerSenderThatDeletedAFieldResetsIt) {
  CMixedMessage message;
  message.m_cMixed.iThird.Set(99);
  // Version 2, lowest deleted version 2, one deleted member at position 3.
  ASSERT_TRUE(Decode(message, MixedContents(2, Concat({{0x02, 0x01, 0x03}, Be32(7), {0x01}, Be32(2), {0x01, 0x09}}))))
      << message.GetErrorText();
  EXPECT_EQ(message.m_cMixed.iFirst.Get(), 7);
  EXPECT_TRUE(message.m_cMixed.cInner.IsPresent());
  EXPECT_EQ(message.m_cMixed.cInner.btValue.Get(), 9);
  EXPECT_EQ(message.m_cMixed.iThird.Get(), 0);
}

// iRetired is deleted in this definition itself: its 2 is not encoded, so sAdded directly follows
// iKept, and Dump leaves it out. Decoding keeps the receiver's 55, unlike a field that only the
// sender has deleted, which is reset.
TEST(IETest, VersionedDefinitionWritesItsDeletedList) {
  CAllFieldsMessage message;
  message.m_cVersioned.SetPresent(true);
  message.m_cVersioned.iKept.Set(1);
  message.m_cVersioned.iRetired.Set(2);
  message.m_cVersioned.sAdded.Set("n");
  // Version 2, lowest deleted version 2, one deleted member: position 2.
  const Bytes record = Record("Versioned", Concat({{0x02, 0x02, 0x01, 0x02}, Be32(1), Str("n")}));
  EXPECT_EQ(Encoded(message), record);

  CAllFieldsMessage received;
  received.m_cVersioned.iRetired.Set(55);
  ASSERT_TRUE(Decode(received, record));
  EXPECT_EQ(received.m_cVersioned.iKept.Get(), 1);
  EXPECT_EQ(received.m_cVersioned.iRetired.Get(), 55);  // not sent, not touched
  EXPECT_EQ(received.m_cVersioned.sAdded.Get(), "n");
  EXPECT_EQ(received.m_cVersioned.Dump(), "Versioned:\n  iKept= 1\n  sAdded= \"n\"\n");

  // A version-1 sender still sends the retired field, and knows nothing of
  // the one added after it.
  received.m_cVersioned.sAdded.Set("stale");
  // Version 1 carries no deleted list, so the second integer goes to iRetired; the bytes end
  // before sAdded, which loses its stale text.
  ASSERT_TRUE(Decode(received, Record("Versioned", Concat({{0x01}, Be32(3), Be32(4)}))));
  EXPECT_EQ(received.m_cVersioned.iKept.Get(), 3);
  EXPECT_EQ(received.m_cVersioned.iRetired.Get(), 4);
  EXPECT_EQ(received.m_cVersioned.sAdded.Get(), "");
}

// CopyFrom merges nested elements: while cInner is absent in the source the target keeps its 5,
// and once present it is overwritten with 8.
TEST(IETest, CopyFromTakesPresentNestedIEsAndLeavesAbsentOnes) {
  CMixedMessage source;
  CMixedMessage target;
  source.m_cMixed.iFirst.Set(1);
  target.m_cMixed.cInner.SetPresent(true);
  target.m_cMixed.cInner.btValue.Set(5);
  target.m_cMixed.CopyFrom(source.m_cMixed);
  EXPECT_TRUE(target.m_cMixed.IsPresent());
  EXPECT_EQ(target.m_cMixed.iFirst.Get(), 1);
  EXPECT_TRUE(target.m_cMixed.cInner.IsPresent());
  EXPECT_EQ(target.m_cMixed.cInner.btValue.Get(), 5);

  source.m_cMixed.cInner.SetPresent(true);
  source.m_cMixed.cInner.btValue.Set(8);
  target.m_cMixed.CopyFrom(source.m_cMixed);
  EXPECT_EQ(target.m_cMixed.cInner.btValue.Get(), 8);
  source.m_cMixed.SetPresent(true);
  // Both sides now hold iFirst 1, a present cInner with 8 and iThird 0.
  EXPECT_TRUE(target.m_cMixed.GetContents().IsEqual(source.m_cMixed.GetContents()));
  source.m_cMixed.iThird.Set(4);
  EXPECT_FALSE(target.m_cMixed.GetContents().IsEqual(source.m_cMixed.GetContents()));
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
