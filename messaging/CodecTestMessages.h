// Message definitions that exercise every part of the codec, for the tests,
// the fuzz target and the benchmark. Not used by the system itself.
#pragma once

#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging::Test {

// The fixed underlying type lets a variable hold any 32-bit number, not just the three named ones.
enum EColour : int32_t { kRed = 0, kGreen = 1, kBlue = 2 };

inline std::string ColourName(EColour colour) {
  switch (colour) {
    case kRed: return "Red";
    case kGreen: return "Green";
    case kBlue: return "Blue";
  }
  // Reached for a number that matches no case, such as 7, so the function returns a text for every
  // value.
  return "Unknown";
}

// The message a message field carries.
class CInnerMessage : public CMessage {
 public:
  class CText : public CIE {
   public:
    explicit CText(CIEParent parent) : CIE(parent, "Text") {}
    CStringField sText{*this, "sText"};
  };
  class CNumber : public CIE {
   public:
    explicit CNumber(CIEParent parent) : CIE(parent, "Number") {}
    CIntField iNumber{*this, "iNumber"};
  };

  CText m_cText{*this};
  CNumber m_cNumber{*this};
};

class CAllFieldsMessage : public CMessage {
 public:
  // One field of each single-value kind. Dumps list them in the order of declaration, so moving a
  // field here changes the text the dump test expects.
  class CScalars : public CIE {
   public:
    explicit CScalars(CIEParent parent) : CIE(parent, "Scalars") {}
    CIntField iInt{*this, "iInt"};
    CUnsignedIntField uiUnsigned{*this, "uiUnsigned"};
    CInt64Field i64Big{*this, "i64Big"};
    CUnsignedInt64Field ui64Big{*this, "ui64Big"};
    CByteField btByte{*this, "btByte"};
    CBoolField bFlag{*this, "bFlag"};
    CDecimalField dAmount{*this, "dAmount"};
    CIPAddressField cIPAddress{*this, "cIPAddress"};
    CDateField cDate{*this, "cDate"};
    CDateTimeField cWhen{*this, "cWhen"};
    // The name function supplies the word in a dump and the number follows it: kGreen shows as
    // "Green (1)".
    CEnumField<EColour> eColour{*this, "eColour", &ColourName};
  };

  class CTexts : public CIE {
   public:
    explicit CTexts(CIEParent parent) : CIE(parent, "Texts") {}
    CStringField sName{*this, "sName"};
    CBinaryField cData{*this, "cData"};
    // kSecret makes the dump print asterisks in place of the value, even when the text is empty.
    CStringField sPassword{*this, "sPassword", kSecret};
  };

  class CLists : public CIE {
   public:
    explicit CLists(CIEParent parent) : CIE(parent, "Lists") {}
    CFieldArray<CIntField> aiIds{*this, "aiIds"};
    CFieldArray<CStringField> asNames{*this, "asNames"};
    CFieldArray<CEnumField<EColour>> aeColours{*this, "aeColours"};
  };

  // An array element has no parent argument, unlike the plain elements, so an array can create it
  // on demand. The type serves both the array at message level and the one inside CNesting.
  class CPoint : public CIEArrayElement {
   public:
    CPoint() : CIEArrayElement("Point") {}
    CIntField iX{*this, "iX"};
    CIntField iY{*this, "iY"};
  };

  // Puts a two-level nested element and an array between two plain fields. The signature keeps the
  // order iBefore, Inner, Point, iAfter, so fields and nested members share one sequence.
  class CNesting : public CIE {
   public:
    explicit CNesting(CIEParent parent) : CIE(parent, "Nesting") {}
    CIntField iBefore{*this, "iBefore"};
    class CInner : public CIE {
     public:
      explicit CInner(CIEParent parent) : CIE(parent, "Inner") {}
      CStringField sValue{*this, "sValue"};
      class CDeep : public CIE {
       public:
        explicit CDeep(CIEParent parent) : CIE(parent, "Deep") {}
        CByteField btLevel{*this, "btLevel"};
      };
      CDeep cDeep{*this};
    };
    CInner cInner{*this};
    CIEArray<CPoint> aPoints{*this};
    CIntField iAfter{*this, "iAfter"};
  };

  class CCarrier : public CIE {
   public:
    explicit CCarrier(CIEParent parent) : CIE(parent, "Carrier") {}
    // Carries a whole message as the value of one field; its elements are reached through the
    // arrow operator and dumped one level deeper.
    CMessageField<CInnerMessage> cMessage{*this, "cMessage"};
  };

  // A definition at version 2 that retired a field as of version 2.
  class CVersioned : public CIE {
   public:
    // The version must be above 1 here, because a deleted member in a version-1 element is a
    // definition error that ends the process. The constructor body runs after the fields below it
    // have been constructed, so iRetired can already be marked.
    explicit CVersioned(CIEParent parent) : CIE(parent, "Versioned") {
      SetVersion(2);
      iRetired.MarkDeleted(2);
    }
    CIntField iKept{*this, "iKept"};
    // Stays declared after its retirement: a deleted field is still part of the element's
    // signature.
    CIntField iRetired{*this, "iRetired"};
    CStringField sAdded{*this, "sAdded"};
  };

  // An element without fields, where presence is the whole information; a dump shows just the line
  // "Flag:".
  class CFlag : public CIE {
   public:
    explicit CFlag(CIEParent parent) : CIE(parent, "Flag") {}
  };

  CScalars m_cScalars{*this};
  CTexts m_cTexts{*this};
  CLists m_cLists{*this};
  CIEArray<CPoint> m_aPoints{*this};
  CNesting m_cNesting{*this};
  CCarrier m_cCarrier{*this};
  CVersioned m_cVersioned{*this};
  CFlag m_cFlag{*this};
};

}  // namespace Zorv::Ng::Messaging::Test
