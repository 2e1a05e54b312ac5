// One business event as the event-analysis service sends it, one message
// per UDP datagram: who reported it (Originator), its place in the
// reporter's sequence, what happened (EventType) and its details as named
// features, one array per value type. An information-element message of the
// framework's codec (messaging/Messaging.h); every element is optional.
//
//   CEventAnalysisMessage event;
//   event.m_cEventType.SetPresent(true);
//   event.m_cEventType.eEventType.Set(CEventAnalysisMessage::ClientLogon);
//   auto& feature = event.m_aStringFeatures.GetElement(event.m_aStringFeatures.GetCount());
//   feature.sName.SetValue("user");
//   feature.sValue.SetValue("alice");
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Messages {

// The elements bind themselves to the message through `*this`, so the declaration order of the
// members at the end of the class is the wire order. An event whose type is set before its
// sequence number still encodes SequenceNumber first. Moving a member changes the bytes that peers
// receive.
class CEventAnalysisMessage : public Messaging::CMessage {
 public:
  // The numbers travel on the wire as four bytes, so a name may be added but an existing value
  // must not be reused or shifted. The fixed underlying type lets a variable hold an int32_t
  // without a name here, such as 59 or -5, which decoding therefore keeps instead of refusing.
  enum EventType : int32_t {
    ClientLogon = 1,
    ClientLogoff = 2,
    ClientRegister = 3,
    CallEnd = 4,
    NAWUpdate = 5,
    NAWRequest = 6,
    AllPurchasesRequest = 7,
    MyCallListPerMonthRequest = 8,
    MyRecentCallListRequest = 9,
    ResellerDetailsRequest = 10,
    GetAllVouchersRequest = 11,
    AutoRechargeSettingsRequest = 12,
    ChamberOfCommerceNrAndVatNrRequest = 13,
    GeoShortCutsRequest = 14,
    GeoShortCutInsertRequest = 15,
    GeoShortCutDeleteRequest = 16,
    GeoShortCutUpdateRequest = 17,
    CCInfoRequest = 18,
    GetUserResellerListRequest = 19,
    GetVoucherDetailsRequest = 20,
    InsertChamberOfCommerceNrAndVatNrRequest = 21,
    InvoiceRequest = 22,
    ResetPasswordRequest = 23,
    ValidateChangeForgottenPasswordLink = 24,
    ChangeForgottenPassword = 25,
    GetUserCallInfoRequest = 26,
    ForgotUserNameRequest = 27,
    StartPayment = 28,
    Sms = 29,
    ChangeEmailAddress = 30,
    UserAction = 31,
    AddContact = 32,
    DelContact = 33,
    ModifyContact = 34,
    Email = 35,
    ResellerDetailsUpdate = 36,
    RedeemVoucher = 37,
    WebCall = 38,
    BulkSms = 39,
    ChangeProfile = 40,
    WebSms = 41,
    ChangePaymentDetails = 42,
    GetNotifications = 43,
    ChangePassword = 44,
    PaymentStatusChanged = 45,
    VerifyStarted = 46,
    VerifyEnded = 47,
    EmailRevocation = 48,
    PayPerCall = 49,
    RequestPassword = 50,
    WebLogon = 51,
    MoneyToFriend = 52,
    ResellerStatusChange = 53,
    GenerateVouchersRequest = 54,
    WebRegister = 55,
    SetAutoRechargeSetting = 56,
    TopupNoCodeRequest = 57,
    LinkLogon = 58,
    // 59 has no name.
    ResellerRegisterUser = 60,
    GetIpAllowedList = 61,
    InsertIpAllowed = 62,
    UpdateIpAllowed = 63,
    DeleteIpAllowed = 64,
    PrepareLogon = 65,
    SetIpAllowedOptions = 66,
    ResetCreditCardVisible = 67,
    ResellerGetTransferOptions = 68,
    ClientForgotPassword = 69,
    ClientSendInvitation = 70,
    ClientSetPhoneNumbers = 71,
    ClientSendFeedBack = 72,
    ClientRequestAutoLoginCode = 73,
    ClientChangePassword = 74,
    ClientChangeEmailAddress = 75,
    ClientChangePhoneNumbers = 76,
    ClientAddContact = 77,
    ClientDeleteContact = 78,
    ClientModifyContact = 79,
    SetSipAllowed = 80,
  };
  // "Unknown" for a value without a name.
  static std::string GetEventTypeText(EventType value);

  CEventAnalysisMessage();
  // Memberwise: the elements and arrays of the target are assigned from their counterparts, after
  // the target's own constructor has bound them to it.
  CEventAnalysisMessage& operator=(const CEventAnalysisMessage&) = default;

  class CSubscribe : public Messaging::CIE {
   public:
    explicit CSubscribe(Messaging::CIEParent parent) : CIE(parent, "Subscribe") {}
    Messaging::CStringField sFilter{*this, "sFilter"};
  };
  class COriginator : public Messaging::CIE {
   public:
    explicit COriginator(Messaging::CIEParent parent) : CIE(parent, "Originator") {}
    // The trailing spaces are part of the name. They pad it to the 20 characters of
    // iApplicationInstance so that the equals signs of a dump line up, and the tests search for
    // the padded text.
    Messaging::CStringField sMachineName{*this, "sMachineName        "};
    Messaging::CStringField sApplicationName{*this, "sApplicationName    "};
    Messaging::CIntField iApplicationInstance{*this, "iApplicationInstance"};
  };
  // Numbering starts at 0 in the sending service, so a zero here is a valid number. Whether an
  // event is numbered at all is told by IsPresent, not by the value.
  class CSequenceNumber : public Messaging::CIE {
   public:
    explicit CSequenceNumber(Messaging::CIEParent parent) : CIE(parent, "SequenceNumber") {}
    Messaging::CUnsignedIntField uiSequenceNumber{*this, "uiSequenceNumber"};
  };
  class CEventType : public Messaging::CIE {
   public:
    explicit CEventType(Messaging::CIEParent parent) : CIE(parent, "EventType") {}
    // The text function serves the dump, which prints the name and the number, for example "Sms
    // (29)" or "Unknown (59)". It takes no part in encoding or in accepting a value.
    Messaging::CEnumField<EventType> eEventType{*this, "eEventType", &GetEventTypeText};
  };

  // Array elements take no parent in their constructor, unlike the single elements above, because
  // the array creates them. A name is not a key: two features called "user" both travel and keep
  // their order.
  class CStringFeatures : public Messaging::CIEArrayElement {
   public:
    CStringFeatures() : CIEArrayElement("StringFeatures") {}
    Messaging::CStringField sName{*this, "sName "};
    Messaging::CStringField sValue{*this, "sValue"};
  };
  class CIntFeatures : public Messaging::CIEArrayElement {
   public:
    CIntFeatures() : CIEArrayElement("IntFeatures") {}
    Messaging::CStringField sName{*this, "sName "};
    Messaging::CIntField iValue{*this, "iValue"};
  };
  // Needed beside the signed kind for values above 2147483647: 0xfffffff0 arrives as 4294967280
  // here, while a signed 32-bit field would show it as -16.
  class CUnsignedIntFeatures : public Messaging::CIEArrayElement {
   public:
    CUnsignedIntFeatures() : CIEArrayElement("UnsignedIntFeatures") {}
    // Padded with two spaces here, to the seven characters of uiValue; next to the six characters
    // of iValue one space is enough.
    Messaging::CStringField sName{*this, "sName  "};
    Messaging::CUnsignedIntField uiValue{*this, "uiValue"};
  };
  // For amounts that do not fit 32 bits, such as -(1 << 40), which is -1099511627776.
  class CInt64Features : public Messaging::CIEArrayElement {
   public:
    CInt64Features() : CIEArrayElement("Int64Features") {}
    Messaging::CStringField sName{*this, "sName "};
    Messaging::CInt64Field i64Value{*this, "i64Value"};
  };
  class CIPAddressFeatures : public Messaging::CIEArrayElement {
   public:
    CIPAddressFeatures() : CIEArrayElement("IPAddressFeatures") {}
    Messaging::CStringField sName{*this, "sName "};
    Messaging::CIPAddressField cValue{*this, "cValue"};
  };
  class CDateTimeFeatures : public Messaging::CIEArrayElement {
   public:
    CDateTimeFeatures() : CIEArrayElement("DateTimeFeatures") {}
    Messaging::CStringField sName{*this, "sName "};
    Messaging::CDateTimeField cValue{*this, "cValue"};
  };

  CSubscribe m_cSubscribe{*this};
  COriginator m_cOriginator{*this};
  CSequenceNumber m_cSequenceNumber{*this};
  CEventType m_cEventType{*this};
  // GetElement with an index equal to GetCount appends: on an empty array GetElement(0) makes the
  // first element and GetElement(1) then the second. A reader therefore checks GetCount before
  // asking for an element. An array left empty is not present and adds no record to the message.
  Messaging::CIEArray<CStringFeatures> m_aStringFeatures{*this};
  Messaging::CIEArray<CIntFeatures> m_aIntFeatures{*this};
  Messaging::CIEArray<CUnsignedIntFeatures> m_aUnsignedIntFeatures{*this};
  Messaging::CIEArray<CInt64Features> m_aInt64Features{*this};
  Messaging::CIEArray<CIPAddressFeatures> m_aIPAddressFeatures{*this};
  Messaging::CIEArray<CDateTimeFeatures> m_aDateTimeFeatures{*this};
};

}  // namespace Zorv::Ng::Messages
