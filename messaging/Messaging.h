// The Ng message codec (namespace Zorv::Ng::Messaging): typed message
// objects that encode to bytes and back. Include this header to declare a
// message.
//
// A message is a class derived from CMessage whose members are information
// elements (IEs); an IE is a class derived from CIE whose members are typed
// fields and nested IEs. Every member is declared with its parent, `*this`
// of the class it is declared in, and joins that parent in declaration
// order: the order of the declarations is the order on the wire, and nothing
// is listed by hand.
//
//   class CUserMessage : public CMessage {
//    public:
//     enum EStatus : int32_t { kOffline = 0, kOnline = 1 };  // 32-bit underlying type
//     static std::string StatusName(EStatus status);          // its dump texts
//
//     // An IE: wire name in the constructor, hashed into its identifier.
//     class CUserInfo : public CIE {
//      public:
//       explicit CUserInfo(CIEParent parent) : CIE(parent, "UserInfo") {}
//       CStringField cUserName{*this, "cUserName"};
//       CStringField cPassword{*this, "cPassword", kSecret};   // dumps "*****"
//       CEnumField<EStatus> eStatus{*this, "eStatus", &StatusName};
//       CFieldArray<CIntField> aiGroups{*this, "aiGroups"};
//       // A nested IE: the same kind of class, with this IE as parent.
//       class CEndPoint : public CIE {
//        public:
//         explicit CEndPoint(CIEParent parent) : CIE(parent, "EndPoint") {}
//         CIPAddressField cIPAddress{*this, "cIPAddress"};
//         CUnsignedIntField uiPort{*this, "uiPort"};
//       };
//       CEndPoint cEndPoint{*this};
//       CBoolField bVerified{*this};                           // no name: dumps "Bool"
//     };
//
//     // A record of an IE array: a name, no identifier, no presence.
//     class CContact : public CIEArrayElement {
//      public:
//       CContact() : CIEArrayElement("Contact") {}
//       CStringField sPhoneNumber{*this, "sPhoneNumber"};
//     };
//
//     // A presence-only IE has no members.
//     class CAckRequest : public CIE {
//      public:
//       explicit CAckRequest(CIEParent parent) : CIE(parent, "AckRequest") {}
//     };
//
//     class CAccount : public CIE {
//      public:
//       explicit CAccount(CIEParent parent) : CIE(parent, "Account") {}
//       CMessageField<COtherMessage> cMessage{*this, "cMessage"};   // a whole nested message
//     };
//
//     CUserInfo m_cUserInfo{*this};
//     CIEArray<CContact> m_aContacts{*this};   // wire name "Contact"
//     CAckRequest m_cAckRequest{*this};
//     CAccount m_cAccount{*this};
//   };
//
// Using it:
//
//   CUserMessage message;
//   message.m_cUserInfo.SetPresent(true);            // only present IEs are sent
//   message.m_cUserInfo.cUserName.Set("abc");
//   message.m_aContacts.GetElement(0).sPhoneNumber.Set("12");   // adds a record
//   message.Encode();                                // never fails
//   Send(message.GetEncodedData(), message.GetEncodedLength());
//
//   CUserMessage received;
//   if (!received.Decode(bytes, length)) Trace(received.GetErrorText());
//   if (received.m_cUserInfo.IsPresent()) Use(received.m_cUserInfo.cUserName.Get());
//   Trace(received.Dump());
//
// Rules the types enforce: a field is declared only inside an IE or a record
// (a message is no field parent); fields and IEs are not copy-constructed,
// and assigning a message, IE, record or field copies its values. A
// definition error the compiler cannot see (two IEs of one message with the
// same identifier, an IE declared after the message was first used, a
// version outside 1..255, deleted members in a version-1 element) stops the
// process at the message's first use with the reason on standard error.
//
// Versioning, for a later definition: the IE's constructor raises its version
// (SetVersion(2)) and marks retired fields deleted (field.MarkDeleted(2));
// deleted fields stay declared so that member positions never change, and
// new members are only ever added at the end.
//
// Threads: a message object is used by one thread at a time. The encode
// buffer, the codec context and the nesting depth are per thread, so each
// thread encodes into its own buffer; GetEncodedData is valid until the next
// encode on the same thread.
#pragma once

#include "messaging/BinaryField.h"
#include "messaging/DateTimeField.h"
#include "messaging/DecimalField.h"
#include "messaging/EnumField.h"
#include "messaging/FieldArray.h"
#include "messaging/IE.h"
#include "messaging/IEArray.h"
#include "messaging/IPAddressField.h"
#include "messaging/IntField.h"
#include "messaging/Message.h"
#include "messaging/MessageBuffer.h"
#include "messaging/MessageField.h"
#include "messaging/StringField.h"
