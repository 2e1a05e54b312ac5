/*
 * Pins the exact text of message dumps and of definition signatures, down to blanks and line
 * breaks. The dump cases mark elements present, fill some fields and compare the whole text, in
 * which unset fields of a present element show their defaults. The layout case also sends its
 * message through an encode and a decode, so that an element the receiver does not know can
 * appear. Signatures are taken from freshly built messages, since they describe the definition and
 * not the values.
 */
#include <gtest/gtest.h>

#include "messaging/CodecContext.h"
#include "messaging/CodecTestMessages.h"
#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

// Supplies the special cases of naming: a secret field, a field without a name and a name with a
// dot. Each test marks just one of the two elements present, and the other leaves no trace in the
// dump.
class CUserMessage : public CMessage {
 public:
  class CUserInfo : public CIE {
   public:
    explicit CUserInfo(CIEParent parent) : CIE(parent, "UserInfo") {}
    CStringField cUserName{*this, "cUserName"};
    CStringField cPassword{*this, "cPassword", kSecret};
  };
  class CNameless : public CIE {
   public:
    explicit CNameless(CIEParent parent) : CIE(parent, "Nameless") {}
    // Without a name the dump falls back on the type name, here "Int".
    CIntField iValue{*this};
    CFieldArray<CIntField> aiIds{*this, "Ids"};
    // The dump shows this name unchanged, while the signature replaces the dot and has "axb".
    CStringField sDotted{*this, "a.b"};
  };
  CUserInfo m_cUserInfo{*this};
  CNameless m_cNameless{*this};
};

TEST(DumpTest, FieldsShowNameEqualsValueAndSecretsShowAsterisks) {
  CUserMessage message;
  message.m_cUserInfo.SetPresent(true);
  message.m_cUserInfo.cUserName.Set("abc");
  message.m_cUserInfo.cPassword.Set("hunter2");
  // The secret mark follows the field name, and the last line ends without a line break.
  EXPECT_EQ(message.Dump(), "UserInfo:\n  cUserName= \"abc\"\n  cPassword (secret)= *****");
}

TEST(DumpTest, NamelessFieldShowsItsTypeAndArraysListTheirElements) {
  CUserMessage message;
  message.m_cNameless.SetPresent(true);
  message.m_cNameless.iValue.Set(-3);
  // An empty array ends after its count with no colon; once it has elements, a colon and one
  // indented line for each follow.
  EXPECT_EQ(message.Dump(), "Nameless:\n  Int= -3\n  Ids (array[0])\n  a.b= \"\"");
  message.m_cNameless.aiIds.Add().Set(1);
  message.m_cNameless.aiIds.Add().Set(2);
  EXPECT_EQ(message.Dump(), "Nameless:\n  Int= -3\n  Ids (array[2]):\n    [0]:1\n    [1]:2\n  a.b= \"\"");
}

// Masking keeps the punctuation of each kind: a comma for binary data, "=" without a blank for a
// message, "= " for a number. An array still reveals its count and masks its elements one by one.
TEST(DumpTest, EverySecretKindIsMasked) {
  class CSecrets : public CMessage {
   public:
    class CAll : public CIE {
     public:
      explicit CAll(CIEParent parent) : CIE(parent, "All") {}
      CBinaryField cKey{*this, "cKey", kSecret};
      CFieldArray<CStringField> asCodes{*this, "asCodes", kSecret};
      CMessageField<CInnerMessage> cInner{*this, "cInner", kSecret};
      CIntField iPin{*this, "iPin", kSecret};
    };
    CAll m_cAll{*this};
  };
  CSecrets message;
  message.m_cAll.SetPresent(true);
  const uint8_t key[] = {1, 2, 3};
  message.m_cAll.cKey.Set(key, 3, false);
  message.m_cAll.asCodes.Add().Set("1234");
  // The carried message gets real content, so a dump that went into it despite the secret mark
  // would show "hidden" and fail the comparison.
  message.m_cAll.cInner->m_cText.SetPresent(true);
  message.m_cAll.cInner->m_cText.sText.Set("hidden");
  message.m_cAll.iPin.Set(4321);
  const std::string dump = message.Dump();
  EXPECT_EQ(dump,
            "All:\n"
            "  cKey (secret), *****\n"
            "  asCodes (secret) (array[1]):\n"
            "    [0]:*****\n"
            "  cInner (secret)=*****\n"
            "  iPin (secret)= *****");
}

// Covers the layout of the shared test message in one text. CVersioned is left absent on purpose
// of the comparison: it must have no line between Carrier and Flag.
TEST(DumpTest, WholeMessageLayout) {
  CAllFieldsMessage message;
  message.m_cScalars.SetPresent(true);
  message.m_cScalars.iInt.Set(-1);
  message.m_cScalars.uiUnsigned.Set(2);
  message.m_cScalars.i64Big.Set(-3);
  message.m_cScalars.ui64Big.Set(4);
  message.m_cScalars.btByte.Set(5);
  message.m_cScalars.bFlag.Set(true);
  message.m_cScalars.dAmount.Set(6.25);
  message.m_cScalars.cIPAddress.SetText("10.0.0.7");
  message.m_cScalars.cDate.Set(2024, 2, 29);
  message.m_cScalars.cWhen.GetDate().Set(2001, 12, 31);
  message.m_cScalars.cWhen.GetTime().Set(23, 59, 8);
  message.m_cScalars.eColour.Set(kGreen);
  message.m_cTexts.SetPresent(true);
  const uint8_t data[] = {1, 2};
  // Unlike text, binary data that is not secret shows only its length, with two blanks before the
  // 2.
  message.m_cTexts.cData.Set(data, 2, false);
  message.m_cLists.SetPresent(true);
  message.m_cLists.aeColours.Add().Set(kBlue);
  // Asking for index 1 of an empty array creates elements 0 and 1, so the dump counts two points
  // and the first keeps its zeros.
  message.m_aPoints.GetElement(1).iX.Set(7);
  // The array inside this element stays empty and gets no line at all between Deep and iAfter.
  message.m_cNesting.SetPresent(true);
  message.m_cNesting.cInner.SetPresent(true);
  message.m_cNesting.cInner.cDeep.SetPresent(true);
  message.m_cNesting.cInner.cDeep.btLevel.Set(3);
  message.m_cCarrier.SetPresent(true);
  message.m_cCarrier.cMessage->m_cNumber.SetPresent(true);
  message.m_cCarrier.cMessage->m_cNumber.iNumber.Set(9);
  message.m_cFlag.SetPresent(true);
  CAllFieldsMessage received;
  // The appended record has an identifier the receiver does not define. Decoding still succeeds
  // and keeps it; its dumped length is that of the whole record: 8 bytes of identifier, 4 of
  // length and 5 of contents make 17.
  ASSERT_TRUE(Decode(received, Concat({Encoded(message), Record("Stranger", {1, 2, 3, 4, 5})})));
  // The argument shifts the whole text by 2 blanks, and each nesting level adds 2 more.
  EXPECT_EQ(received.Dump(2),
            "  Scalars:\n"
            "    iInt= -1\n"
            "    uiUnsigned= 2\n"
            "    i64Big= -3\n"
            "    ui64Big= 4\n"
            "    btByte= 5\n"
            "    bFlag= true\n"
            "    dAmount= 6.250000\n"
            "    cIPAddress= 10.0.0.7\n"
            "    cDate= 2024-02-29\n"
            "    cWhen= 2001-12-31 23:59:08\n"
            "    eColour= Green (1)\n"
            "  Texts:\n"
            "    sName= \"\"\n"
            "    cData, length  2\n"
            "    sPassword (secret)= *****\n"
            "  Lists:\n"
            "    aiIds (array[0])\n"
            "    asNames (array[0])\n"
            "    aeColours (array[1]):\n"
            "      [0]:Blue (2)\n"
            "  Point (array[2]):\n"
            "    Element[0]:\n"
            "      iX= 0\n"
            "      iY= 0\n"
            "    Element[1]:\n"
            "      iX= 7\n"
            "      iY= 0\n"
            "  Nesting:\n"
            "    iBefore= 0\n"
            "    Inner:\n"
            "      sValue= \"\"\n"
            "      Deep:\n"
            "        btLevel= 3\n"
            "    iAfter= 0\n"
            "  Carrier:\n"
            "    cMessage=\n"
            "      Number:\n"
            "        iNumber= 9\n"
            "  Flag:\n"
            "  Unknown Information Element, length 17");
}

TEST(DumpTest, IndentationStopsAt99AndEmptyThingsAreShort) {
  std::string text;
  _Private::AppendIndent(150, text);
  EXPECT_EQ(text, std::string(99, ' '));
  CAllFieldsMessage message;
  EXPECT_EQ(message.Dump(), "");
  // An empty array dumped directly does give a line, with a line break at its end, although the
  // dump of the message around it leaves the array out.
  EXPECT_EQ(message.m_aPoints.Dump(3), "   Point (array[0])\n");
}

// A field closes with '.', then its element's contents and the element
// itself each close with one more.
TEST(DumpTest, SignaturesDescribeTheDefinition) {
  CUserMessage message;
  EXPECT_EQ(message.m_cNameless.sDotted.GetSignature(), "f'axb','String'.");
  // The number after the element name is the 64-bit hash of that name in decimal. The secret mark
  // is part of the field's entry, so making a field secret changes the signature.
  EXPECT_EQ(message.m_cUserInfo.GetSignature(),
            "I'UserInfo'," + std::to_string(Md5Hash64("UserInfo")) +
                ",mf'cUserName','String'.f'cPassword (secret)','String'...");
  CAllFieldsMessage all;
  // An array starts with 'A' instead of 'I' and describes its element type even though it holds no
  // elements here.
  EXPECT_EQ(all.m_aPoints.GetSignature(),
            "A'Point'," + std::to_string(Md5Hash64("Point")) + ",mf'iX','Int'.f'iY','Int'...");
  // The five dots after 'Byte' close three things: one for the field btLevel, two for Deep and two
  // for Inner. The three after iY are one for the field and two for Point.
  EXPECT_EQ(all.m_cNesting.GetSignature(),
            "I'Nesting'," + std::to_string(Md5Hash64("Nesting")) + ",mf'iBefore','Int'.I'Inner'," +
                std::to_string(Md5Hash64("Inner")) + ",mf'sValue','String'.I'Deep'," + std::to_string(Md5Hash64("Deep")) +
                ",mf'btLevel','Byte'.....A'Point'," + std::to_string(Md5Hash64("Point")) +
                ",mf'iX','Int'.f'iY','Int'...f'iAfter','Int'...");
  // Deleted fields are part of the definition.
  EXPECT_NE(all.m_cVersioned.GetSignature().find("f'iRetired','Int'."), std::string::npos);
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
