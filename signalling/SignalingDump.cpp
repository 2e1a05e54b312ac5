/*
 * Turns decoded signalling records into trace text through one overloaded function, DumpIE, chosen
 * by the record's type. A dump starts with the record's name, followed by one indented
 * "label=value" line for each field, with enum values, dates and addresses worded by the text
 * helpers of other headers. Related record versions share line builders, lists go through
 * DumpList, and counted arrays are tested against their slot count before an entry is read.
 * Secrets and binary payloads show a fixed placeholder. Records are only read and nothing is kept
 * between calls, so calls may come in any order.
 */
#include "signalling/SignalingDump.h"

#include <cstdint>

#include "messaging/LegacyEnumTexts.h"
#include "messaging/VoipCommonTypes.h"
#include "phone/numbers/CountryTable.h"
#include "platform/Text.h"
#include "signalling/NeighbourTexts.h"
#include "signalling/SignalingNames.h"
#include "signalling/SignalingTexts.h"

using Zorv::Platform::Format;

namespace {

// One indentation unit; a record dumped on its own puts one before each
// field line and none before its header.
constexpr const char* kIndent = "    ";
// Must equal the number of spaces in kIndent. Records without a level indent with that literal,
// records with a level build their indentation from this number, and a change to one alone would
// put the two kinds in different columns.
constexpr int kIndentWidth = 4;
// What stands for a secret's value, whatever its length.
constexpr const char* kMasked = "*******";
// Printed in place of the payload of a binary record, even an empty one; the size line beside it
// is what tells an empty payload from a full one.
constexpr const char* kUnreadable = "<unreadable binary data>";

// The wording belongs to a record's trace text: IEUserStatusV2 says yes or no,
// IEQoxUserPropertiesV1 says true or false. Swapping the helper in a dump changes what a search of
// the trace finds. Both helpers return literals, so their pointers stay valid for the whole run.
const char* YesNo(bool value) { return value ? "yes" : "no"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Gives four spaces for each level, so level 2 gives eight. A negative level counts as 0: without
// that test the cast to size_t would turn -1 into a huge count and the string constructor would
// throw.
std::string Indentation(int level) {
  // The round brackets select the constructor that takes a count and a character. With braces the
  // compiler would pick the one that takes a list of characters, and the line would not compile.
  return std::string(static_cast<size_t>(level < 0 ? 0 : level) * kIndentWidth, ' ');
}

// int64_t is long on some platforms and long long on others, while %lld reads exactly a long long.
// The 64-bit fields pass through here so that argument and format agree on both.
long long I64(int64_t value) { return static_cast<long long>(value); }
// Numbers that the formats print signed, whatever the field holds.
int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// A code without a name still shows in the trace where the caller prints the number after the
// name. IESubscriptionMutationV1 and IEVoipStatReferenceV2 print the name alone, so there two
// unnamed codes look the same.
std::string Country(int32_t code) { return GetCountryName(code, "Unknown"); }
// Each caller prints the number beside this text, so two languages that both read "Unknown" can
// still be told apart.
std::string Language(int32_t code) { return GetLanguageNameFromIso639Code(code, "Unknown"); }

// "%-11s (%d)=%s": a phone number with its type, padded so that the "="
// signs of the five lines stand in one column.
std::string PhoneNumberLine(const std::string& indentation, int32_t type, const std::string& number) {
  // %-11s fills the type's name up to eleven characters with spaces on the right and never cuts
  // it: a name of four characters gets seven spaces, a longer one pushes its "=" to the right. The
  // number in brackets is not padded, so a type of two digits also moves the "=" by one.
  return Format("%s%-11s (%d)=%s", indentation.c_str(), GetPhoneNumberTypeText(type).c_str(), type, number.c_str());
}

// A list dump: its count line, then every element at level 1, each
// followed by a line feed.
template <class List>
std::string DumpList(const char* name, const List& list) {
  // The size is cast because %d reads an int, while size() usually returns a wider type. An empty
  // list yields just the name and "count=0", with a line feed after each.
  std::string text = Format("%s:\n%scount=%d\n", name, kIndent, static_cast<int32_t>(list.size()));
  for (const auto& element : list) {
    // Level 1 puts the element's header at four spaces and its fields at eight. An element type
    // used in such a list therefore needs a DumpIE overload that takes a level.
    text += DumpIE(element, 1);
    // The level overloads end without a line feed, so it is added here, after the last element
    // too. The text of a list thus ends with a line feed, which the dump of
    // IESmsCarrierExcludeList takes off again.
    text += '\n';
  }
  return text;
}

// Serves the three binary records, which differ in the name they pass. Only the size is read from
// the record; the payload is not touched.
std::string DumpBinary(const char* name, const IEBinaryDataV1& record) {
  // The braces in unsigned{...} widen a small field to what %u reads, and they refuse a narrowing
  // conversion: if Size() came to return a signed or 64-bit type, the build would stop here
  // instead of printing a wrong number.
  return Format("%s:\n%sSize=%u\n%sData=%s", name, kIndent, unsigned{record.Size()}, kIndent, kUnreadable);
}

// The codec lines of the media elements; `wide` aligns them with the
// encapsulation lines of LogonMediaInfoV1 and MediaInfoV2.
std::string CodecLines(const SLegacyCodecs& codecs, bool wide) {
  std::string text;
  // The index is the priority shown, so the first slot prints as "prio 0". Callers have already
  // tested the count with FitsSlots; the second bound keeps the loop inside the array for a caller
  // that has not. A count of 0 gives an empty string.
  for (int i = 0; i < codecs.ValidCodecs && i < kLegacyArraySlots; ++i) {
    const int32_t codec = codecs.Codecs[i];
    // Both formats take the same arguments in the same order and differ only in the spaces before
    // "=", so a change to one must be made to the other. Each line ends with a line feed, which
    // lets the caller append its next line directly.
    text += wide ? Format("%sCodec prio %d                  =%s (%d)\n", kIndent, i, GetCodecText(codec).c_str(), codec)
                 : Format("%sCodec prio %d          =%s (%d)\n", kIndent, i, GetCodecText(codec).c_str(), codec);
  }
  return text;
}

std::string EncapsulationLines(const SMediaEncapsulation& encapsulation) {
  // The last line has no line feed, because these lines close both dumps that use them. A field
  // added after them would have to bring its own line feed in front.
  return Format(
      "%stMediaEncapsulation.bZorvCustom1=%s\n%stMediaEncapsulation.bZorvCustom2=%s\n"
      "%stMediaEncapsulation.bZorvCustom3=%s\n%stMediaEncapsulation.bRtp       =%s",
      kIndent, YesNo(encapsulation.bZorvCustom1), kIndent, YesNo(encapsulation.bZorvCustom2), kIndent,
      YesNo(encapsulation.bZorvCustom3), kIndent, YesNo(encapsulation.bRtp));
}

// The lines the two media-info versions share, up to the count of codecs.
std::string MediaInfoHead(const char* name, const IEMediaInfoV1& record) {
  // Ends after the count of codecs, line feed included, so that a caller can either go on with the
  // entries or stop there. IEMediaInfoV2 is passed in as an IEMediaInfoV1, so one format serves
  // both and only the name differs.
  return Format(
      "%s:\n%seInternetConnectionType=%s (%d)\n%stPrivateAddress        =%s\n%stPublicAddress         =%s\n"
      "%sePublicPortInfoType    =%s (%d)\n%suiNrOfPublicPorts      =%u\n%siPublicPortStep        =%d\n"
      "%suiStreamId             =%u\n%sValidCodecs            =%u\n",
      name, kIndent, GetInternetConnectionTypeText(Signed(record.eInternetConnectionType)).c_str(),
      Signed(record.eInternetConnectionType), kIndent, FormatTransportAddress(record.tPrivateAddress).c_str(), kIndent,
      FormatTransportAddress(record.tPublicAddress).c_str(), kIndent,
      GetPublicPortInfoTypeText(Signed(record.ePublicPortInfoType)).c_str(), Signed(record.ePublicPortInfoType),
      kIndent, record.uiNrOfPublicPorts, kIndent, record.iPublicPortStep, kIndent, record.uiStreamId, kIndent,
      unsigned{record.tCodecs.ValidCodecs});
}

// A count equal to the number of slots still fits: with five slots, 5 passes and 6 does not. The
// count is tested, not clamped, so the trace shows the number the record really holds, and a count
// of 6 appears without entries. The fuzz target asks for a dump after failed decodes too, so a
// count cannot be taken as valid here.
bool FitsSlots(unsigned count) { return count <= static_cast<unsigned>(kLegacyArraySlots); }

}  // namespace

// ---- Message frame, generic, unknown and control elements ----

std::string DumpIE(const IEHeaderV2& r) {
  // Converted once, because both the text lookup and the %d need the signed form. A value with its
  // top bit set comes out negative: 4294967295 shows as -1, and the same goes for sessionid and
  // sequencenr below.
  const int32_t type = Signed(r.messagetype);
  // The string a text helper returns lives until the end of the whole Format expression, so its
  // c_str() may go straight in as an argument. Kept in a variable for a later statement, such a
  // pointer would dangle. Since fields are passed as C strings, a zero byte inside a text ends
  // what the trace shows of it.
  return Format(
      "IEHeaderV2:\n%sversion    =%d\n%ssessionid  =%d\n%ssequencenr =%d\n%smessagetype=%s (%d)\n%susername   =%s\n"
      "%sP2PMessage =%s",
      kIndent, r.version, kIndent, Signed(r.sessionid), kIndent, Signed(r.sequencenr), kIndent,
      GetMessageTypeText(type).c_str(), type, kIndent, r.username.c_str(), kIndent, YesNo(r.P2PMessage));
}

// The record says in Type which element its value belongs to, so both the name and the number of
// that type are printed. The result of GetIETypeName goes to %s as it is, without the c_str() that
// the other text helpers need.
std::string DumpIE(const IESingleString& r) {
  return Format("IESingleString:\n%sType =%s (%d)\n%sValue=%s", kIndent, GetIETypeName(r.Type), r.Type, kIndent,
                r.Value.c_str());
}

std::string DumpIE(const IESingleUInt& r) {
  return Format("IESingleUInt:\n%sType   =%s (%d)\n%suiValue=%u", kIndent, GetIETypeName(r.Type), r.Type, kIndent,
                r.uiValue);
}

// Shows the identifier in both bases, as no name is known for it: 10 prints as "dec:10 hex:0x0a".
// Of the content only the size is given.
std::string DumpIE(const IEUnknown& r) {
  return Format("IEUnknown:\n%sIdentifier=dec:%u hex:0x%02x\n%sDataSize  =%u", kIndent, unsigned{r.Identifier},
                unsigned{r.Identifier}, kIndent, unsigned{r.DataSize()});
}

std::string DumpIE(const IEBinaryDataV1& r) { return DumpBinary("IEBinaryDataV1", r); }

std::string DumpIE(const IENgAdditionalCallControlVoipBearerMessageV1& r) {
  return DumpBinary("IENgAdditionalCallControlVoipBearerMessageV1", r);
}

std::string DumpIE(const IENgErrorServerMessage& r) { return DumpBinary("IENgErrorServerMessage", r); }

// The two numbers are printed as held; nothing here checks that part lies within partcount, so a
// trace can show a pair that makes no sense.
std::string DumpIE(const IEMultiPartV1& r) {
  return Format("IEMultiPartV1:\n%spart     =%d\n%spartcount=%d", kIndent, Signed(r.part), kIndent,
                Signed(r.partcount));
}

std::string DumpIE(const IEMultiPartV2& r) {
  return Format("IEMultiPartV2:\n%spart      =%d\n%spartcount =%d\n%smessageref=%d", kIndent, Signed(r.part), kIndent,
                Signed(r.partcount), kIndent, Signed(r.messageref));
}

std::string DumpIE(const IEGroupAcknowledgeV1& r) {
  return Format("IEGroupAcknowledgeV1:\n%ssequencenumber=%d", kIndent, Signed(r.sequencenumber));
}

std::string DumpIE(const IEQueryIdV1& r) { return Format("IEQueryIdV1:\n%squeryid=%u", kIndent, r.queryid); }

// The count is shown signed, so it turns negative in its upper half: 3000000000 prints as
// -1294967296.
std::string DumpIE(const IETickCountV1& r) {
  return Format("IETickCountV1:\n%stickcount=%d", kIndent, Signed(r.tickcount));
}

// The text ends with a line feed of its own, so a caller that adds another gets an empty line
// after this record.
std::string DumpIE(const IEWindowMsgV1& r) {
  return Format("IEWindowMsgV1:\n%sWindowHandle=0x%08x\n%sMessage     =%u\n%sGuid        =%s\n", kIndent,
                r.WindowHandle, kIndent, r.Message, kIndent, r.Guid.c_str());
}

std::string DumpIE(const IERIRAVersionV1& r) {
  return Format("IEVCCBVersionV1:\n%suiRIRAVersionMax=%d\n%suiRIRAVersionMin=%d", kIndent, r.uiRIRAVersionMax,
                kIndent, r.uiRIRAVersionMin);
}

// Name and number are joined with colons and there is no "=" on the line: a server called "a" with
// the number 3 prints as "Server:a:3".
std::string DumpIE(const IEProcessOriginV1& r) {
  return Format("IEProcessOriginV1:\n%sServer:%s:%u", kIndent, r.sServer.c_str(), r.uiServerId);
}

std::string DumpIE(const IEAppInfo& r) {
  return Format("IEAppInfo:\n%ssName    = %s\n%ssVersion = %s", kIndent, r.sName.c_str(), kIndent,
                r.sVersion.c_str());
}

// ---- Identity, log-on and account ----

std::string DumpIE(const IEUsernameV1& r, int level) {
  // At level 0 the header gets no spaces and the field four; at level 1, the one DumpList passes,
  // it is four and eight. The header is indented here, not by the caller, because the field lines
  // must move along with it.
  const std::string header = Indentation(level);
  const std::string field = Indentation(level + 1);
  return Format("%sIEUsernameV1:\n%susername=%s", header.c_str(), field.c_str(), r.username.c_str());
}

std::string DumpIE(const IEUsernameList& list) { return DumpList("IEUsernameList", list); }

// Passwords never reach the trace, not even their length.
std::string DumpIE(const IEPasswordV1&) { return Format("IEPasswordV1:\n%spassword=%s", kIndent, kMasked); }

// The parameter has no name, so the body cannot read the password even by mistake. The mask has a
// fixed length and tells nothing about the value.
std::string DumpIE(const IEOldPasswordV1&) { return Format("IEOldPasswordV1:\n%spassword=%s", kIndent, kMasked); }

std::string DumpIE(const IEEmailAddressV1& r) {
  return Format("IEEmailAddressV1:\n%semailaddress=%s", kIndent, r.emailaddress.c_str());
}

std::string DumpIE(const IEEmailAddressV2& r) {
  return Format("IEEmailAddressV2:\n%semailaddress=%s", kIndent, r.emailaddress.c_str());
}

std::string DumpIE(const IEOldEmailAddressV2& r) {
  return Format("IEOldEmailAddressV2:\n%semailaddress=%s", kIndent, r.emailaddress.c_str());
}

std::string DumpIE(const IEDisplayNameV1& r) {
  return Format("IEDisplayNameV1:\n%sDisplayName=%s", kIndent, r.DisplayName.c_str());
}

std::string DumpIE(const IEUserStatusV1& r) {
  return Format("IEUserStatusV1:\n%sstatus=%s (%d)", kIndent, GetUserStatusText(r.status).c_str(), r.status);
}

std::string DumpIE(const IEUserStatusV2& r) {
  return Format("IEUserStatusV2:\n%sstatus=%s (%d)\n%ssilent=%s", kIndent, GetUserStatusText(r.status).c_str(),
                r.status, kIndent, YesNo(r.silent));
}

std::string DumpIE(const IEProductInfoV1& r) {
  return Format("IEProductInfoV1:\n%sproduct=%d\n%sbrand  =%d", kIndent, r.product, kIndent, r.brand);
}

std::string DumpIE(const IEProcessVersionV1& r) {
  return Format("IEProcessVersionV1:\n%sprocess=%s (%d)\n%sversion=%d.%02d build %03d", kIndent,
                UnknownEnumText(r.process).c_str(), r.process, kIndent, Signed(r.major), Signed(r.minor),
                Signed(r.build));
}

std::string DumpIE(const IEQoxInfoV1& r) {
  return Format("IEQoxInfoV1:\n%scustomer=%d\n%sproduct =%d", kIndent, Signed(r.customer), kIndent, r.product);
}

std::string DumpIE(const IEResellerQoxInfo& r) {
  return Format("IEResellerQoxInfo:\n%suiQoxCustomerNr  =%d\n%susProduct        =%d", kIndent,
                Signed(r.uiQoxCustomerNr), kIndent, r.usProduct);
}

std::string DumpIE(const IEClientIdentifierV1& r) {
  return Format("IEClientIdentifierV1:\n%suiConnectionServerId=%d\n%suiSessionId         =%d", kIndent,
                Signed(r.uiConnectionServerId), kIndent, Signed(r.uiSessionId));
}

std::string DumpIE(const IESessionInfoV1& r) {
  return Format("IESessionInfoV1:\n%sconnectionserver id=%d\n%ssession id         =%d\n%sactive             =%s",
                kIndent, Signed(r.uiConnectionServerId), kIndent, Signed(r.uiSessionId), kIndent, YesNo(r.active));
}

// Only the key's length: the key itself never reaches the trace.
std::string DumpIE(const IECryptoKeyV1& r) { return Format("IECryptoKeyV1:\n%slength=%d", kIndent, r.length); }

std::string DumpIE(const IEHeartbeatIntervalV1& r) {
  return Format("IEHeartbeatIntervalV1:\n%sinterval=%s", kIndent, FormatInterval(r.interval, false).c_str());
}

std::string DumpIE(const IEIntervalV1& r) {
  return Format("IEIntervalV1:\n%sinterval=%s", kIndent, FormatInterval(r.interval, false).c_str());
}

// The result has no text helper of its own: UnknownEnumText supplies the words, as for the process
// in IEProcessVersionV1, and the number in brackets is what tells two results apart.
std::string DumpIE(const IEResultV1& r) {
  return Format("IEResultV1:\n%sresult   =%s (%d)\n%serrorcode=%d\n%sinfo     =%s", kIndent,
                UnknownEnumText(r.result).c_str(), r.result, kIndent, Signed(r.errorcode), kIndent, r.info.c_str());
}

std::string DumpIE(const IEUniqueIdV1& r) {
  return Format("IEUniqueIdV1:\n%sunique id=%s", kIndent, r.uniqueid.c_str());
}

std::string DumpIE(const IEGuidV1& r) { return Format("IEGuidV1:\n%sText=%s", kIndent, r.Text.c_str()); }

// This and the two records after it differ only in name. They share FormatLegacyDateTime, so the
// same moment reads the same in all three.
std::string DumpIE(const IEDateTimeV1& r) {
  return Format("IEDateTimeV1:\n%sdatetime=%s", kIndent, FormatLegacyDateTime(r.datetime).c_str());
}

std::string DumpIE(const IEClientDateTimeV1& r) {
  return Format("IEClientDateTimeV1:\n%sdatetime=%s", kIndent, FormatLegacyDateTime(r.datetime).c_str());
}

std::string DumpIE(const IEAccountCreationDateV1& r) {
  return Format("IEAccountCreationDateV1:\n%sdatetime=%s", kIndent, FormatLegacyDateTime(r.datetime).c_str());
}

// The status appears as text without its number, unlike in IEUserStatusV1. The trace therefore
// shows no more of an unexpected value than GetAccountStatusText puts into its text. The same
// holds for status and reason in V2.
std::string DumpIE(const IEAccountStatusV1& r) {
  return Format("IEAccountStatusV1:\n%sstatus=%s", kIndent, GetAccountStatusText(r.status).c_str());
}

std::string DumpIE(const IEAccountStatusV2& r) {
  return Format("IEAccountStatusV2:\n%sstatus=%s\n%sreason=%s", kIndent, GetAccountStatusText(r.status).c_str(),
                kIndent, GetAccountStatusReasonText(r.reason).c_str());
}

std::string DumpIE(const IEConnectionMethodV1& r) {
  return Format("IEConnectionMethodV1:\n%smethod=%s (%d)", kIndent, GetConnectionProtocolText(r.method).c_str(),
                r.method);
}

std::string DumpIE(const IEPlatformIdV1& r) {
  return Format("IEPlatformIdV1:\n%sPlatformId=%s (%d)", kIndent, GetPlatformText(r.PlatformId).c_str(),
                r.PlatformId);
}

std::string DumpIE(const IEQoxUserPropertiesV1& r) {
  return Format("IEQoxUserPropertiesV1:\n%sRegularOrder=%s", kIndent, TrueFalse(r.RegularOrder));
}

// The one header without a colon after its name.
std::string DumpIE(const IESubscriptionInfoV1& r) {
  return Format("IESubscriptionInfoV1\n%sbCanBuySubscription=%s", kIndent, TrueFalse(r.bCanBuySubscription));
}

std::string DumpIE(const IEMailRequestV1& r) {
  return Format(
      "IEMailRequestV1:\n%sUsername  =%s\n%sEmail     =%s\n%sEvent     =%s\n%sInfo      =%s\n%sStatus    =%d\n"
      "%sQoxProduct=%d",
      kIndent, r.Username.c_str(), kIndent, r.Email.c_str(), kIndent, r.Event.c_str(), kIndent, r.Info.c_str(),
      kIndent, r.Status, kIndent, r.QoxProduct);
}

// ---- User information, search and contacts ----

std::string DumpIE(const IECountryV1& r) {
  return Format("IECountryV1:\n%scountry=%s (%d)", kIndent, Country(r.country).c_str(), r.country);
}

std::string DumpIE(const IENawCountryV1& r) {
  return Format("IENawCountryV1:\n%scountry     =%s (%d)\n%sretrievetime=%s", kIndent, Country(r.country).c_str(),
                r.country, kIndent, FormatLegacyDateTime(r.retrievetime).c_str());
}

std::string DumpIE(const IELanguageV1& r) {
  return Format("IELanguageV1:\n%slanguage=%s (%d)", kIndent, Language(r.language).c_str(), r.language);
}

std::string DumpIE(const IETimezoneV1& r) {
  return Format("IETimezoneV1:\n%seTimezone=%s (%d)", kIndent, GetTimezoneText(r.eTimezone).c_str(), r.eTimezone);
}

std::string DumpIE(const IEVoipInPhoneNrV1& r) {
  return Format("IEVoipInPhoneNrV1:\n%sPresentationRestricted=%s\n%sVoipInPhoneNr         =%s", kIndent,
                YesNo(r.PresentationRestricted), kIndent, r.VoipInPhoneNr.c_str());
}

std::string DumpIE(const IEUserInfoV2& r, int level) {
  const std::string header = Indentation(level);
  const std::string field = Indentation(level + 1);
  // Points into field, so field must stay alive and unchanged until the last Format below has run.
  // It is const, which rules out a change that would move its characters.
  const char* in = field.c_str();
  const int32_t type = Signed(r.type);
  // The text is built in three pieces: the head, the phone lines and the rest. The head ends
  // without a line feed and each later piece starts with one, so the whole ends without one, as
  // DumpList expects.
  std::string text = Format(
      "%sIEUserInfoV2:\n%stype           =%s (%d)\n%sallow          =%s\n%susername       =%s\n"
      "%sdisplayname    =%s\n%sstatus         =%s (%d)\n%svoip-in-nr     =%s",
      header.c_str(), in, GetContactTypeText(type).c_str(), type, in, YesNo(r.allow), in, r.username.c_str(), in,
      r.displayname.c_str(), in, GetUserStatusText(r.status).c_str(), r.status, in, r.voipinnr.c_str());
  // There is no count of used slots in this dump, so each slot gets its line, an empty one too.
  // The number of lines in the record is therefore the same for every user.
  for (int i = 0; i < kLegacyArraySlots; ++i) {
    text += '\n';
    text += PhoneNumberLine(field, r.phonenrtype[i], r.phonenr[i]);
  }
  // The leading line feed closes the last phone line. Country is passed through Signed for both
  // the lookup and the %d, while language, gender and timezone are handed over as held.
  text += Format(
      "\n%sbirthdate      =%s\n%sgender         =%s (%d)\n%scountry        =%s (%d)\n%sstate          =%s\n"
      "%scity           =%s\n%saddress        =%s\n%slanguage       =%s (%d)\n%stimezone       =%s (%d)\n"
      "%semailaddress   =%s\n%shomepage       =%s\n%spres. restr.   =%s",
      in, FormatLegacyDate(r.birthdate).c_str(), in, GetGenderText(r.gender).c_str(), r.gender, in,
      Country(Signed(r.country)).c_str(), Signed(r.country), in, r.state.c_str(), in, r.city.c_str(), in,
      r.address.c_str(), in, Language(r.language).c_str(), r.language, in, GetTimezoneText(r.timezone).c_str(),
      r.timezone, in, r.emailaddress.c_str(), in, r.homepage.c_str(), in, YesNo(r.presentationrestricted));
  return text;
}

std::string DumpIE(const IEUserInfoList& list) { return DumpList("IEUserInfoList", list); }

std::string DumpIE(const IESearchInfoV1& r) {
  return Format("IESearchInfoV1:\n%ssearchstring=%s", kIndent, r.searchstring.c_str());
}

std::string DumpIE(const IESearchInfoV2& r) {
  return Format(
      "IESearchInfoV2:\n%ssearchstring=%s\n%sstate       =%s\n%scity        =%s\n%scountry     =%s (%d)\n"
      "%slanguage    =%s (%d)\n%sgender      =%s (%d)\n%smin. age    =%d\n%smax. age    =%d",
      kIndent, r.searchstring.c_str(), kIndent, r.state.c_str(), kIndent, r.city.c_str(), kIndent,
      Country(r.country).c_str(), r.country, kIndent, Language(r.language).c_str(), r.language, kIndent,
      GetGenderText(r.gender).c_str(), r.gender, kIndent, r.minage, kIndent, r.maxage);
}

// Repeats the lines of V2 and adds the flags in front and LowPrio at the end. No helper is shared,
// so a change to a common line has to be made in both. The flags are printed with %u, so a value
// with its top bit set does not turn negative.
std::string DumpIE(const IESearchInfoV3& r) {
  return Format(
      "IESearchInfoV3:\n%ssearchflags =%s (%u)\n%ssearchstring=%s\n%sstate       =%s\n%scity        =%s\n"
      "%scountry     =%s (%d)\n%slanguage    =%s (%d)\n%sgender      =%s (%d)\n%smin. age    =%d\n"
      "%smax. age    =%d\n%sLowPrio     =%s",
      kIndent, GetSearchFlagsText(r.searchflags).c_str(), r.searchflags, kIndent, r.searchstring.c_str(), kIndent,
      r.state.c_str(), kIndent, r.city.c_str(), kIndent, Country(r.country).c_str(), r.country, kIndent,
      Language(r.language).c_str(), r.language, kIndent, GetGenderText(r.gender).c_str(), r.gender, kIndent,
      r.minage, kIndent, r.maxage, kIndent, YesNo(r.LowPrio));
}

// Takes a level because IEContactGroupList dumps its elements through DumpList. Each field line
// needs the level's own indentation; kIndent would leave the fields in the same column as the
// header at level 1.
std::string DumpIE(const IEContactGroupV1& r, int level) {
  const std::string header = Indentation(level);
  const std::string field = Indentation(level + 1);
  return Format("%sIEContactGroupV1:\n%sRoot     =%d\n%sGroup    =%d\n%sGroupname=%s", header.c_str(), field.c_str(),
                r.Root, field.c_str(), r.Group, field.c_str(), r.Groupname.c_str());
}

std::string DumpIE(const IEContactGroupList& list) { return DumpList("IEContactGroupList", list); }

// GroupNr is printed as a 64-bit number and so goes through I64, whereas the Group of
// IEContactGroupV1 is printed with %d. The two lines cannot be copied from one to the other
// without changing the format.
std::string DumpIE(const IEContactGroupNrV1& r) {
  return Format("IEContactGroupNrV1:\n%sGroupNr=%lld", kIndent, I64(r.GroupNr));
}

std::string DumpIE(const IEContactTypeV1& r) {
  const int32_t type = Signed(r.eContactType);
  return Format("IEContactTypeV1:\n%seContactType=%s (%d)", kIndent, GetContactTypeText(type).c_str(), type);
}

std::string DumpIE(const IEContactAttributesV1& r) {
  return Format("IEContactAttributesV1:\n%suiNrOfGroups  =%u\n%suiNrOfContacts=%u", kIndent, r.uiNrOfGroups,
                kIndent, r.uiNrOfContacts);
}

std::string DumpIE(const IEContactAttributesV2& r) {
  return Format(
      "IEContactAttributesV2:\n%suiNrOfGroups              =%u\n%suiNrOfUnknownContacts     =%u\n"
      "%suiNrOfKelvaroContacts=%u\n%suiNrOfDirectNumberContacts=%u\n%suiNrOfOutlookContacts     =%u\n"
      "%suiNrOfPellaroContacts  =%u",
      kIndent, r.uiNrOfGroups, kIndent, r.uiNrOfUnknownContacts, kIndent, r.uiNrOfKelvaroContacts, kIndent,
      r.uiNrOfDirectNumberContacts, kIndent, r.uiNrOfOutlookContacts, kIndent, r.uiNrOfPellaroContacts);
}

std::string DumpIE(const IEDisplayPictureChecksumV1& r) {
  return Format("IEDisplayPictureChecksumV1:\n%sChecksum=%u", kIndent, r.Checksum);
}

// Ends with a line feed after its last field, so a caller's own line feed leaves an empty line
// behind this record.
std::string DumpIE(const IEAutoModifyContactStatsV1& r) {
  return Format(
      "IEAutoModifyContactStatsV1:\n%sAction            =%d\n%sDoNotAskAgain     =%s\n%sEmailAddressChange=%s\n"
      "%sNumberAdded       =%s\n%sOtherFieldModified=%s\n",
      kIndent, Signed(r.Action), kIndent, YesNo(r.DoNotAskAgain), kIndent, YesNo(r.EmailAddressChange), kIndent,
      YesNo(r.NumberAdded), kIndent, YesNo(r.OtherFieldModified));
}

std::string DumpIE(const IEUserServerStatsV1& r) {
  return Format(
      "IEUserServerStatsV1:\n%sUsersInMemory     =%u\n%sUsersLoggedOn     =%u\n%sUsersOnline       =%u\n"
      "%sUsersOnlineSIP    =%u\n%sUsersAway         =%u\n%sUsersNotAvailable =%u\n%sUsersBusy         =%u\n"
      "%sUsersAppearOffline=%u",
      kIndent, r.UsersInMemory, kIndent, r.UsersLoggedOn, kIndent, r.UsersOnline, kIndent, r.UsersOnlineSIP, kIndent,
      r.UsersAway, kIndent, r.UsersNotAvailable, kIndent, r.UsersBusy, kIndent, r.UsersAppearOffline);
}

// ---- Chat, messaging and file transfer ----

std::string DumpIE(const IEChatInfoV1& r) {
  // One value in two forms: the signed one looks up the text, the unsigned one is printed. The
  // number in brackets is therefore never negative, unlike that of an enum printed with %d.
  const uint32_t type = r.infotype;
  return Format("IEChatInfoV1:\n%sinfotype=%s (%u)\n%svalue   =%s", kIndent, GetChatInfoTypeText(Signed(type)).c_str(),
                type, kIndent, YesNo(r.value));
}

std::string DumpIE(const IEChatTextV1& r) { return Format("IEChatTextV1:\n%sText=%s", kIndent, r.Text.c_str()); }

std::string DumpIE(const IEGenericTextV1& r) {
  return Format("IEGenericTextV1:\n%sText=%s", kIndent, r.Text.c_str());
}

std::string DumpIE(const IEApprovalTextV1& r) {
  return Format("IEApprovalTextV1:\n%sText=%s", kIndent, r.Text.c_str());
}

std::string DumpIE(const IESessionTypeV1& r) {
  const int32_t type = Signed(r.eSessionType);
  return Format("IESessionTypeV1:\n%seSessionType=%s (%d)", kIndent, GetSessionTypeText(type).c_str(), type);
}

std::string DumpIE(const IEFileIdV2& r) {
  return Format("IEFileIdV2:\n%sbCreator=%s\n%suiId    =%u", kIndent, YesNo(r.bCreator), kIndent, r.uiId);
}

std::string DumpIE(const IEChecksumV1& r) { return Format("IEChecksumV1:\n%sChecksum=%u", kIndent, r.Checksum); }

// The message type is shown as text without its number. V2 repeats these lines with the sender in
// front, so a change to a shared line has to be made in both.
std::string DumpIE(const IEQueuedMessageV1& r) {
  return Format("IEQueuedMessageV1:\n%smessageId   =%u\n%screationdate=%s\n%smessagetype =%s\n%smessage     =%s",
                kIndent, r.messageId, kIndent, FormatLegacyDateTime(r.creationdate).c_str(), kIndent,
                GetQueuedMessageTypeText(Signed(r.messagetype)).c_str(), kIndent, r.message.c_str());
}

std::string DumpIE(const IEQueuedMessageV2& r) {
  return Format(
      "IEQueuedMessageV2:\n%ssender      =%s\n%smessageId   =%u\n%screationdate=%s\n%smessagetype =%s\n"
      "%smessage     =%s",
      kIndent, r.sender.c_str(), kIndent, r.messageId, kIndent, FormatLegacyDateTime(r.creationdate).c_str(), kIndent,
      GetQueuedMessageTypeText(Signed(r.messagetype)).c_str(), kIndent, r.message.c_str());
}

// ---- Verification ----

std::string DumpIE(const IEVerificationInfoV1& r) {
  return Format("IEVerificationInfoV1:\n%sVerified1=%s\n%sVerified2=%s\n%sVerified3=%s\n%sVerified4=%s\n%sVerified5=%s",
                kIndent, TrueFalse(r.Verified1), kIndent, TrueFalse(r.Verified2), kIndent, TrueFalse(r.Verified3),
                kIndent, TrueFalse(r.Verified4), kIndent, TrueFalse(r.Verified5));
}

// A verification code proves the ownership of a number, like a password:
// the trace shows that one was sent, never which.
std::string DumpIE(const IEVerificationCodeV1&) {
  // The unnamed parameter keeps the code out of reach of the body, and the mask is the one used
  // for passwords, so the length of the code stays hidden as well.
  return Format("IEVerificationCodeV1:\n%sVerificationCode=%s", kIndent, kMasked);
}

std::string DumpIE(const IETransactionStateV1& r) {
  return Format("IETransactionStateV1:\n%sTransactionState=%s", kIndent, r.TransactionState.c_str());
}

// The label repeats the element's name.
std::string DumpIE(const IEVerificationAttemptsV1& r) {
  return Format("IEVerificationAttemptsV1:\n%sIEVerificationAttemptsV1=%u", kIndent, r.uiVerificationAttempts);
}

std::string DumpIE(const IEVerificationCallDurationV1& r) {
  return Format("IEVerificationCallDurationV1:\n%sVerificationCallDurationV1=%u", kIndent,
                r.uiVerificationCallDuration);
}

// The five types are separate fields, not an array with a count, so each of the five lines is
// always printed, whether or not the sender filled the field.
std::string DumpIE(const IEVerifyTypeV1& r) {
  return Format(
      "IEVerifyTypeV1:\n%seVerifyType1=%s (%d)\n%seVerifyType2=%s (%d)\n%seVerifyType3=%s (%d)\n"
      "%seVerifyType4=%s (%d)\n%seVerifyType5=%s (%d)",
      kIndent, GetVerifyTypeText(r.eVerifyType1).c_str(), r.eVerifyType1, kIndent,
      GetVerifyTypeText(r.eVerifyType2).c_str(), r.eVerifyType2, kIndent, GetVerifyTypeText(r.eVerifyType3).c_str(),
      r.eVerifyType3, kIndent, GetVerifyTypeText(r.eVerifyType4).c_str(), r.eVerifyType4, kIndent,
      GetVerifyTypeText(r.eVerifyType5).c_str(), r.eVerifyType5);
}

std::string DumpIE(const IEVerificationStatusV1& r) {
  const int32_t status = Signed(r.status);
  return Format("IEVerificationStatusV1:\n%sstatus=%s (%d)", kIndent, GetVerificationStatusText(status).c_str(),
                status);
}

std::string DumpIE(const IEValidateDateV1& r) {
  return Format("IEValidateDateV1:\n%svalidatedate=%s", kIndent, FormatLegacyDate(r.validatedate).c_str());
}

// ---- Call parties and call control ----

std::string DumpIE(const IECallIdV1& r) {
  return Format("IECallIdV1:\n%sbInitiator=%s\n%suiCallId  =%u", kIndent, YesNo(r.bInitiator), kIndent, r.uiCallId);
}

std::string DumpIE(const IESourceV1& r) {
  const int32_t type = Signed(r.eType);
  return Format("IESourceV1:\n%seType            =%s (%d)\n%ssSource          =%s\n%sbPresentationRest=%s", kIndent,
                GetPartyTypeText(type).c_str(), type, kIndent, r.sSource.c_str(), kIndent,
                YesNo(r.bPresentationRest));
}

std::string DumpIE(const IESourceV2& r) {
  const int32_t type = Signed(r.eType);
  return Format(
      "IESourceV2:\n%seType            =%s (%d)\n%ssSource          =%s\n%sbPresentationRest=%s\n"
      "%sCountry          =%s (%d)",
      kIndent, GetPartyTypeText(type).c_str(), type, kIndent, r.sSource.c_str(), kIndent, YesNo(r.bPresentationRest),
      kIndent, Country(r.Country).c_str(), r.Country);
}

// Does not build on the text of V2, because bDummySource stands between the type and the source:
// its line could not simply be appended. A change to a common line must be made in all three
// versions.
std::string DumpIE(const IESourceV3& r) {
  const int32_t type = Signed(r.eType);
  return Format(
      "IESourceV3:\n%seType            =%s (%d)\n%sbDummySource     =%s\n%ssSource          =%s\n"
      "%sbPresentationRest=%s\n%sCountry          =%s (%d)",
      kIndent, GetPartyTypeText(type).c_str(), type, kIndent, YesNo(r.bDummySource), kIndent, r.sSource.c_str(),
      kIndent, YesNo(r.bPresentationRest), kIndent, Country(r.Country).c_str(), r.Country);
}

std::string DumpIE(const IEDestinationV1& r) {
  const int32_t type = Signed(r.eType);
  return Format("IEDestinationV1:\n%seType       =%s (%d)\n%ssDestination=%s", kIndent, GetPartyTypeText(type).c_str(),
                type, kIndent, r.sDestination.c_str());
}

std::string DumpIE(const IEOtherPartyTypeV1& r) {
  const int32_t type = Signed(r.eOtherPartyType);
  return Format("IEOtherPartyTypeV1:\n%seOtherPartyType=%s (%d)", kIndent, GetOtherPartyTypeText(type).c_str(), type);
}

// The first line is a sentence instead of a "label=value" pair, so a tool that splits each line at
// "=" finds nothing there. The caller id is printed whatever the flag says.
std::string DumpIE(const IECallerIdV2& r) {
  return Format("IECallerIdV2:\n%s%s\n%sCallerId=%s", kIndent,
                r.bDoNotModifyCallerId ? "Do not modify caller id" : "caller id may be modified", kIndent,
                r.CallerId.c_str());
}

// Two causes stand side by side: the words for eCause are looked up here, while sCause is the text
// the record itself carries. They are not compared, so they may disagree.
std::string DumpIE(const IEEndCauseV1& r) {
  const int32_t cause = Signed(r.eCause);
  return Format("IEEndCauseV1:\n%seCause=%s (%d)\n%ssCause=%s", kIndent, GetEndCauseText(cause).c_str(), cause,
                kIndent, r.sCause.c_str());
}

std::string DumpIE(const IEReasonV1& r) {
  return Format("IEReasonV1:\n%seReason=%u\n%ssReason=%s", kIndent, r.eReason, kIndent, r.sReason.c_str());
}

// The text helper gets the value unsigned, as held; only the printed number is made signed.
// IECallStatsV3 prints its end location unsigned, so 4294967295 reads as -1 here and as 4294967295
// there.
std::string DumpIE(const IEEndLocationV1& r) {
  const uint32_t location = r.eEndLocation;
  return Format("IEEndLocationV1:\n%seEndLocation=%s (%d)", kIndent, GetEndLocationText(location).c_str(),
                Signed(location));
}

std::string DumpIE(const IEQ850CauseValueV1& r) {
  return Format("IEQ850CauseValueV1:\n%sucQ850CauseValue=%u", kIndent, unsigned{r.ucQ850CauseValue});
}

// Like IEWindowMsgV1, this text brings its own line feed at the end.
std::string DumpIE(const IECallingPartysCategory& r) {
  return Format("IECallingPartysCategory:\n%sCallingPartysCategory=%s (%d)\n", kIndent,
                GetCallingPartysCategoryText(r.CallingPartysCategory).c_str(), Signed(r.CallingPartysCategory));
}

std::string DumpIE(const IESipAllowed& r) {
  return Format("IESipAllowed:\n%sAllowed=%s (%d)", kIndent, GetSipAllowedText(r.Allowed).c_str(), r.Allowed);
}

std::string DumpIE(const IEProgress& r) { return Format("IEProgress:\n%suiProgress=%u", kIndent, r.uiProgress); }

std::string DumpIE(const IECallDurationV1& r) {
  return Format("IECallDurationV1:\n%suiCallDuration=%u", kIndent, r.uiCallDuration);
}

std::string DumpIE(const IEClientTypeV1& r) {
  const int32_t type = Signed(r.eClientType);
  return Format("IEClientTypeV1:\n%seClientType=%s (%d)", kIndent, GetClientTypeText(type).c_str(), type);
}

std::string DumpIE(const IEClickToCallTypeV1& r) {
  const int32_t type = Signed(r.eClickToCallType);
  return Format("IEClickToCallTypeV1:\n%seClickToCallType=%s (%d)", kIndent, GetClickToCallTypeText(type).c_str(),
                type);
}

std::string DumpIE(const IEDialoutRequestTypeV1& r) {
  const int32_t type = Signed(r.eDialoutRequestType);
  return Format("IEDialoutRequestTypeV1:\n%seDialoutRequestType=%s (%d)", kIndent,
                GetDialoutRequestTypeText(type).c_str(), type);
}

std::string DumpIE(const IEInboundCapabilitiesV1& r) {
  return Format(
      "IEInboundCapabilitiesV1:\n%sbP2PCall   =%s\n%sbPSTNCall  =%s\n%sbChat      =%s\n%sbReserved1 =%s\n"
      "%sbReserved2 =%s\n%sbReserved3 =%s",
      kIndent, TrueFalse(r.bP2PCall), kIndent, TrueFalse(r.bPSTNCall), kIndent, TrueFalse(r.bChat), kIndent,
      TrueFalse(r.bReserved1), kIndent, TrueFalse(r.bReserved2), kIndent, TrueFalse(r.bReserved3));
}

std::string DumpIE(const IEPhoneNrInfoV1& r) {
  // The name stands without a line feed, because each phone line below brings one in front. That
  // way the text ends with the last number and not with an empty line.
  std::string text = "IEPhoneNrInfoV1:";
  // PhoneNumberLine takes a std::string, so the indentation is built here instead of passing
  // kIndent; level 1 gives the same four spaces.
  const std::string field = Indentation(1);
  for (int i = 0; i < kLegacyArraySlots; ++i) {
    text += '\n';
    text += PhoneNumberLine(field, r.phonenrtype[i], r.phonenr[i]);
  }
  return text;
}

std::string DumpIE(const IEMyGeoNumberIdV1& r) {
  return Format("IEMyGeoNumberIdV1:\n%sGeoNumberId:%u", kIndent, r.GeoNumberId);
}

std::string DumpIE(const IEService_ONumberV1& r) {
  return Format("IEService_ONumberV1:\n%ssDestination=%s", kIndent, r.sDestination.c_str());
}

std::string DumpIE(const IEPrefixV1& r) { return Format("IEPrefixV1:\n%sPrefix=%s", kIndent, r.Prefix.c_str()); }

std::string DumpIE(const IEDtmfInfoV1& r) {
  const int32_t direction = Signed(r.eDtmfDirection);
  return Format("IEDtmfInfoV1:\n%seDtmfDirection=%s (%d)\n%ssDtmf         =%s", kIndent,
                GetDtmfDirectionText(direction).c_str(), direction, kIndent, r.sDtmf.c_str());
}

// ---- Forwarding ----

std::string DumpIE(const IEForwardInfoV1& r) {
  // Returns a literal, so its pointer can go straight to %s. The number is printed in either
  // state: one that is kept but switched off shows as the number followed by "(disabled)".
  auto state = [](const SForwardAlternative& alternative) { return alternative.enabled ? "enabled" : "disabled"; };
  return Format(
      "IEForwardInfoV1:\n%sCondition   =%s\n%sAlternative1=%s (%s)\n%sAlternative2=%s (%s)\n%sAlternative3=%s (%s)",
      kIndent, GetForwardConditionText(r.Condition).c_str(), kIndent, r.Alternative1.number.c_str(),
      state(r.Alternative1), kIndent, r.Alternative2.number.c_str(), state(r.Alternative2), kIndent,
      r.Alternative3.number.c_str(), state(r.Alternative3));
}

std::string DumpIE(const IEStartForwardInfoV1& r) {
  // The three destinations are read by fixed index with no count to test, so the array must hold
  // at least three entries. Empty ones show as a label with nothing after the "=".
  return Format(
      "IEStartForwardInfoV1:\n%sbPSTNCallStarted      =%s\n%sbRestartP2PCall       =%s\n"
      "%sasNewP2PDestination[0]=%s\n%sasNewP2PDestination[1]=%s\n%sasNewP2PDestination[2]=%s",
      kIndent, YesNo(r.bPSTNCallStarted), kIndent, YesNo(r.bRestartP2PCall), kIndent,
      r.asNewP2PDestination[0].c_str(), kIndent, r.asNewP2PDestination[1].c_str(), kIndent,
      r.asNewP2PDestination[2].c_str());
}

std::string DumpIE(const IEP2PForwardOriginalCallIdV1& r) {
  return Format("IEP2PForwardOriginalCallIdV1:\n%suiOriginalCallId=%u", kIndent, r.uiOriginalCallId);
}

// ---- Media and codecs ----
//
// A counted array shows its count line first; its entries follow only when
// the count fits the five slots, so no entry past the fifth is ever read.

std::string DumpIE(const IELogonMediaInfoV1& r) {
  // The count is printed before it is tested, so that a count which is too large can still be seen
  // in the trace.
  std::string text = Format("IELogonMediaInfoV1:\n%sValidCodecs                    =%u\n", kIndent,
                            unsigned{r.tCodecs.ValidCodecs});
  // Skipping the entries does not end the dump here, unlike in the two media-info records: with a
  // count of 6 the encapsulation lines come directly after the count line.
  if (FitsSlots(r.tCodecs.ValidCodecs)) text += CodecLines(r.tCodecs, true);
  // The encapsulation lines follow whatever the count.
  text += EncapsulationLines(r.tMediaEncapsulation);
  return text;
}

// With more codecs than slots the count line stands alone, the Encryption
// line too being part of the entries.
std::string DumpIE(const IEMediaInfoV1& r) {
  std::string text = MediaInfoHead("IEMediaInfoV1", r);
  // The head already ends with a line feed, so for a count of 6 the text stops after "=6" and a
  // line feed. For a count of 2 there follow "prio 0", "prio 1" and the Encryption line, and the
  // text then ends without one.
  if (!FitsSlots(r.tCodecs.ValidCodecs)) return text;
  text += CodecLines(r.tCodecs, false);
  text += Format("%sEncryption             =%s", kIndent, YesNo(r.Encryption));
  return text;
}

std::string DumpIE(const IEMediaInfoV2& r) {
  std::string text = MediaInfoHead("IEMediaInfoV2", r);
  // Returning here leaves out Encryption and also the encapsulation lines, which the log-on record
  // prints for any count. Their absence in a trace means too many codecs, not that the flags were
  // off.
  if (!FitsSlots(r.tCodecs.ValidCodecs)) return text;
  text += CodecLines(r.tCodecs, true);
  // Has a line feed where V1 has none, because the encapsulation lines follow directly. Leaving it
  // out would glue the first of them to this line.
  text += Format("%sEncryption                     =%s\n", kIndent, YesNo(r.Encryption));
  text += EncapsulationLines(r.tMediaEncapsulation);
  return text;
}

std::string DumpIE(const IECodecInfoV1& r) {
  const int32_t codec = Signed(r.eCodec);
  return Format("IECodecInfoV1:\n%seCodec          =%s (%d)\n%suiRtpPayloadType=%u", kIndent,
                GetCodecText(codec).c_str(), codec, kIndent, r.uiRtpPayloadType);
}

std::string DumpIE(const IERtpPayLoadTypeV1& r) {
  // The count line carries its line feed whether or not entries follow. With a count of 0, or one
  // above the slots, the text therefore ends with a line feed; with entries it does not.
  std::string text = Format("IERtpPayLoadTypeV1:\n%suiRtpPayLoadTypes=%u\n", kIndent, unsigned{r.uiRtpPayLoadTypes});
  if (!FitsSlots(r.uiRtpPayLoadTypes)) return text;
  for (int i = 0; i < r.uiRtpPayLoadTypes; ++i) {
    // The line feed goes between entries, not after each: three entries get two, and the last line
    // stays open for the caller to close.
    if (i != 0) text += '\n';
    text += Format("%sauiRtpPayLoadTypes[%d]=%u", kIndent, i, r.auiRtpPayLoadTypes[i]);
  }
  return text;
}

std::string DumpIE(const IEMediaFrameInfoV1& r) {
  std::string text = Format("IEMediaFrameInfoV1:\n%suiMediaFrameSizes=%u\n", kIndent, unsigned{r.uiMediaFrameSizes});
  // Same rule as for the payload types: more sizes than slots leaves the count alone in the trace,
  // and no slot is read.
  if (!FitsSlots(r.uiMediaFrameSizes)) return text;
  for (int i = 0; i < r.uiMediaFrameSizes; ++i) {
    if (i != 0) text += '\n';
    // The size is printed unsigned in brackets, while the lookup of its text takes it signed.
    const uint32_t size = r.auiMediaFrameSizes[i];
    text += Format("%sauiMediaFrameSizes[%d]=%s (%u)", kIndent, i, GetMediaFrameSizeText(Signed(size)).c_str(), size);
  }
  return text;
}

std::string DumpIE(const IEMediaEncryptionV1& r) {
  const unsigned count = r.uiMediaEncryptionCount;
  std::string text = Format("IEMediaEncryptionV1:\n%suiMediaEncryptionCount=%u", kIndent, count);
  // A count of 0 thus ends without a line feed, unlike in the other counted arrays. Any other
  // count ends with one: a count of 2 because each entry line closes itself, a count of 6 because
  // this line feed comes before the test below.
  if (count != 0) text += '\n';
  if (!FitsSlots(count)) return text;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t kind = r.MediaEncryption[i];
    // The kind goes to the text helper unsigned and is printed signed. The %u belongs to the
    // index, which is unsigned in this loop, unlike the int counters of the neighbouring dumps.
    text += Format("%sMediaEncryption %u=%s (%d)\n", kIndent, i, GetMediaEncryptionText(kind).c_str(), Signed(kind));
  }
  return text;
}

std::string DumpIE(const IEVideoCodecV1& r) {
  // Port, transport and count are printed before the test, so they appear even when the count is
  // too large and the entries are left out.
  std::string text = Format("IEVideoCodecV1:\n%suiPortNr    =%u\n%ssTransport  =%s\n%suiCodecCount=%u\n", kIndent,
                            r.uiPortNr, kIndent, r.sTransport.c_str(), kIndent, unsigned{r.uiCodecCount});
  if (!FitsSlots(r.uiCodecCount)) return text;
  for (int i = 0; i < r.uiCodecCount; ++i) {
    // CodecPrio holds a codec for each priority: the index is the priority and the value the
    // codec, as in CodecLines.
    const int32_t codec = r.CodecPrio[i];
    // Four arrays are read in step with one index, so each codec gives four lines; two codecs give
    // eight after the head. The entry closes its last line itself, and the text ends with a line
    // feed even when there are no codecs.
    text += Format("%sCodec prio  %d=%s (%d)\n%sCodecString %d=%s\n%sCodecFmtp   %d=%s\n%sCodecRtpMap %d=%d\n",
                   kIndent, i, GetCodecText(codec).c_str(), codec, kIndent, i, r.CodecString[i].c_str(), kIndent, i,
                   r.CodecFmtp[i].c_str(), kIndent, i, r.CodecRtpMap[i]);
  }
  return text;
}

std::string DumpIE(const IERtpRfc2833InfoV1& r) {
  return Format("IERtpRfc2833InfoV1:\n%suiRtpRfc2833PayloadType=%u\n%sbDtmfFromTdmToRfc2833  =%s", kIndent,
                r.uiRtpRfc2833PayloadType, kIndent, YesNo(r.bDtmfFromTdmToRfc2833));
}

std::string DumpIE(const IET38InfoV1& r) {
  return Format("IET38InfoV1:\n%suiFaxMaxDatagram=%u\n%suiFaxSpeed      =%u", kIndent, r.uiFaxMaxDatagram, kIndent,
                r.uiFaxSpeed);
}

std::string DumpIE(const IEDirectRtpNumberV1& r) {
  return Format("IEDirectRtpNumberV1:\n%suiDirectRtpNumber=%u", kIndent, r.uiDirectRtpNumber);
}

// ---- Network addresses and transport ----

std::string DumpIE(const IEMacAddressV1& r) {
  const auto& a = r.address;
  // Six bytes are read by fixed index, so address must hold at least six. Each prints as two
  // capital hex digits with a leading zero: 10 shows as 0A. The reference taken above only
  // shortens the arguments and copies nothing.
  return Format("IEMacAddressV1:\n%saddress=%02X-%02X-%02X-%02X-%02X-%02X", kIndent, a[0], a[1], a[2], a[3], a[4],
                a[5]);
}

std::string DumpIE(const IEPublicAddressV1& r) {
  return Format("IEPublicAddressV1:\n%saddress=%s", kIndent, FormatTransportAddress(r.address).c_str());
}

std::string DumpIE(const IEPrivateAddressV1& r) {
  return Format("IEPrivateAddressV1:\n%saddress=%s", kIndent, FormatTransportAddress(r.address).c_str());
}

std::string DumpIE(const IEPublicAddressIPV6V1& r) {
  return Format("IEPublicAddressIPV6V1:\n%saddress=%s", kIndent, FormatIPv6TransportAddress(r.address).c_str());
}

std::string DumpIE(const IEMediaAddressV1& r) {
  return Format("IEMediaAddressV1:\n%stAddress=%s", kIndent, FormatTransportAddress(r.tAddress).c_str());
}

std::string DumpIE(const IEHttpsProxyAddressV1& r) {
  return Format("IEHttpsProxyAddressV1:\n%stHttpsProxyAddress=%s", kIndent,
                FormatTransportAddress(r.tHttpsProxyAddress).c_str());
}

std::string DumpIE(const IEMediaEndPoints& r) {
  // The number comes from the record's own method, while the loop below walks EndPoints itself, so
  // no line depends on the printed number being right.
  std::string text = Format("IEMediaEndPoints:\n%suiNumberOfEndPoints = %u", kIndent, r.uiNumberOfEndPoints());
  for (const SLegacyEndpoint& endpoint : r.EndPoints) {
    // The line feed stands in front, so an empty list leaves the count line alone and the text
    // never ends with one. The two indents put the end points at eight spaces, one step below the
    // count.
    text += Format("\n%s%s%s:%u", kIndent, kIndent, FormatIPv4Address(endpoint.address).c_str(), endpoint.port);
  }
  return text;
}

std::string DumpIE(const IEConnectionTypeV1& r) {
  const int32_t type = Signed(r.eConnectionType);
  return Format("IEConnectionTypeV1:\n%seConnectionType=%s (%d)", kIndent, GetConnectionTypeText(type).c_str(), type);
}

std::string DumpIE(const IEConnectionTypeV2& r) {
  const int32_t type = Signed(r.eConnectionType);
  return Format("IEConnectionTypeV2:\n%seConnectionType=%s (%d)\n%ssConnectionType=%s", kIndent,
                GetConnectionTypeText(type).c_str(), type, kIndent, r.sConnectionType.c_str());
}

std::string DumpIE(const IENativeCellularNetworkType& r) {
  return Format("IENativeCellularNetworkType:\n%ssNativeCellularNetworkType=%s", kIndent,
                r.sNativeCellularNetworkType.c_str());
}

std::string DumpIE(const IERequireTcpTransportV1& r) {
  return Format("IERequireTcpTransportV1:\n%sbRequireTcpTransport=%s", kIndent, TrueFalse(r.bRequireTcpTransport));
}

// The session number is printed whatever bSessionId holds, so the flag has to be read first to
// know whether the number counts.
std::string DumpIE(const IEUseP2PProxyV1& r) {
  return Format("IEUseP2PProxyV1:\n%sbSessionId =%s\n%susSessionId=%u", kIndent, YesNo(r.bSessionId), kIndent,
                unsigned{r.usSessionId});
}

std::string DumpIE(const IEGatewaySpecifierV1& r) {
  return Format("IEGatewaySpecifierV1:\n%sspecifier=%u", kIndent, r.specifier);
}

std::string DumpIE(const IENodeSpecifierV1& r) {
  return Format("IENodeSpecifierV1:\n%sspecifier=%u", kIndent, r.specifier);
}

std::string DumpIE(const IEWanSpecifierV2& r) {
  return Format("IEWanSpecifierV2:\n%sfixed    =%s\n%swannumber=%u", kIndent, YesNo(r.fixed), kIndent, r.wannumber);
}

std::string DumpIE(const IEDpcV1& r) { return Format("IEDpcV1:\n%suiDpc=%u", kIndent, r.uiDpc); }

std::string DumpIE(const IEOutboundNodeOpcDpcSpecifierV1& r) {
  return Format("IEOutboundNodeOpcDpcSpecifierV1:\n%suiNode=%u\n%suiOpc =%u\n%suiDpc =%u", kIndent, r.uiNode, kIndent,
                r.uiOpc, kIndent, r.uiDpc);
}

std::string DumpIE(const IENodeGroupV1& r) {
  return Format("IENodeGroupV1:\n%ssNodeGroup=%s", kIndent, r.sNodeGroup.c_str());
}

std::string DumpIE(const IECarrierNumberV1& r) {
  return Format("IECarrierNumberV1:\n%suiCarrierNumber=%u", kIndent, r.uiCarrierNumber);
}

// ---- Balance, bonus and charging ----

namespace {

// The lines BalanceV2, V3 and V4 share after their name.
// The condition is one character; a record without one (0, as new records
// hold) shows nothing, so that no zero byte cuts the text where a trace line
// ends it.
std::string BalanceLines(const IEBalanceV2& r) {
  // Held in a named string, so that the pointer given to Format stays valid during the call. A
  // condition of 65 shows as the letter A.
  const std::string condition = r.condition == 0 ? std::string() : std::string(1, static_cast<char>(r.condition));
  // Starts with a line feed and ends without one: callers put the record's name in front and may
  // add lines behind. The balance is printed raw, so -150000 appears here as -150000, while
  // BalanceAmount makes 1.50 of it.
  return Format(
      "\n%scondition  =%s\n%sbalance    =%lld\n%susertype   =%d\n%spaymenttype=%d\n%srating     =%d\n"
      "%scurrency   =%s",
      kIndent, condition.c_str(), kIndent, I64(r.balance), kIndent, r.usertype, kIndent, r.paymenttype, kIndent, r.rating,
      kIndent, r.currency.c_str());
}

// The balance is held in hundred-thousandths and shown with its sign
// inverted, in units with two decimals that are cut, never rounded. The
// magnitude is taken unsigned, so that even the most negative balance has
// one, and the units keep all 64 bits.
std::string BalanceAmount(int64_t balance) {
  // One whole unit is 100000 and a hundredth of it 1000. The two must change together, as
  // kHundredth has to stay kUnit divided by 100 for the two decimals to be right.
  constexpr uint64_t kUnit = 100000;
  constexpr uint64_t kHundredth = 1000;
  // A positive balance gets the minus sign and a negative one gets none, so -150000 shows as 1.50
  // and 150000 as -1.50. Zero counts as not negative and shows as 0.00.
  const bool shownNegative = balance > 0;
  // Subtracting from an unsigned zero wraps in a defined way, whereas negating the most negative
  // int64_t would overflow. That balance gives the magnitude 9223372036854775808 and prints as
  // 92233720368547.75.
  const uint64_t magnitude =
      balance < 0 ? uint64_t{0} - static_cast<uint64_t>(balance) : static_cast<uint64_t>(balance);
  const unsigned long long units = magnitude / kUnit;
  // Dividing first drops everything below a hundredth, and the remainder then takes off the whole
  // units: 199999 gives 199 and then 99, so the amount reads 1.99 and not 2.00.
  const unsigned long long cents = (magnitude / kHundredth) % 100;
  // %02llu keeps the zero of a small remainder: a balance of -105000 gives 1 unit and 5 hundredths
  // and must read 1.05, not 1.5.
  return Format("%s%llu.%02llu", shownNegative ? "-" : "", units, cents);
}

}  // namespace

std::string DumpIE(const IEBalanceV2& r) { return "IEBalanceV2:" + BalanceLines(r); }

// Passed to BalanceLines as an IEBalanceV2, so a change to the shared lines shows in all three
// versions. The added piece opens with a line feed, because the shared lines end without one.
std::string DumpIE(const IEBalanceV3& r) {
  return "IEBalanceV3:" + BalanceLines(r) +
         Format("\n%sexpirydate =%s\n%sdaysleft   =%d", kIndent, FormatLegacyDate(r.expirydate).c_str(), kIndent,
                r.daysleft);
}

std::string DumpIE(const IEBalanceV4& r, bool bAmountOnly) {
  // Returns the bare number, such as 1.50, without the record's name, an indentation or the
  // currency. The full dump shows the raw balance with its own sign, so the two forms of one
  // record look opposite in sign.
  if (bAmountOnly) return BalanceAmount(r.balance);
  return "IEBalanceV4:" + BalanceLines(r);
}

std::string DumpIE(const IEBonusV1& r) {
  return Format("IEBonusV1:\n%sbonusduration=%s\n%sbonussms     =%s", kIndent, TrueFalse(r.bonusduration), kIndent,
                TrueFalse(r.bonussms));
}

std::string DumpIE(const IEBonusV2& r) {
  return Format("IEBonusV2:\n%sbonusduration=%s\n%sbonussms     =%s\n%sbonusfreedays=%s", kIndent,
                TrueFalse(r.bonusduration), kIndent, TrueFalse(r.bonussms), kIndent, TrueFalse(r.bonusfreedays));
}

// Here expirydate is shown as a date with the days left, in the voucher record below as a date and
// time with the seconds left. The field has the same name in both, but the lines use different
// formatters and cannot be exchanged.
std::string DumpIE(const IEFreeDaysExpirationInfoV1& r) {
  return Format("IEFreeDaysExpirationInfoV1:\n%sexpirydate=%s\n%sdaysleft  =%d", kIndent,
                FormatLegacyDate(r.expirydate).c_str(), kIndent, r.daysleft);
}

std::string DumpIE(const IEVoucherExpirationInfoV1& r) {
  return Format("IEVoucherExpirationInfoV1:\n%sexpirydate =%s\n%ssecondsleft=%d", kIndent,
                FormatLegacyDateTime(r.expirydate).c_str(), kIndent, r.secondsleft);
}

// Charges and tariff are printed as the raw 64-bit numbers; the scaling and sign change of
// BalanceAmount are not applied to them. V2 repeats these three lines and adds the charge class.
std::string DumpIE(const IEChargeInfoV1& r) {
  return Format("IEChargeInfoV1:\n%siSetupCharge    =%lld\n%siTariff         =%lld\n%suiTariffInterval=%u", kIndent,
                I64(r.iSetupCharge), kIndent, I64(r.iTariff), kIndent, r.uiTariffInterval);
}

std::string DumpIE(const IEChargeInfoV2& r) {
  return Format(
      "IEChargeInfoV2:\n%siSetupCharge    =%lld\n%siTariff         =%lld\n%suiTariffInterval=%u\n"
      "%siChargeClass    =%d",
      kIndent, I64(r.iSetupCharge), kIndent, I64(r.iTariff), kIndent, r.uiTariffInterval, kIndent, r.iChargeClass);
}

namespace {

// Prints the A side and then the B side, each with setup charge, tariff and interval. It opens
// with a line feed so that the caller can put its record's name directly in front, which is all
// that differs between the normal and the least-cost record.
std::string ClickToCallChargeLines(const IEClickToCallChargeInfoV1& r) {
  return Format(
      "\n%siASideSetupCharge    =%lld\n%siASideTariff         =%lld\n%suiASideTariffInterval=%u\n"
      "%siBSideSetupCharge    =%lld\n%siBSideTariff         =%lld\n%suiBSideTariffInterval=%u",
      kIndent, I64(r.iASideSetupCharge), kIndent, I64(r.iASideTariff), kIndent, r.uiASideTariffInterval, kIndent,
      I64(r.iBSideSetupCharge), kIndent, I64(r.iBSideTariff), kIndent, r.uiBSideTariffInterval);
}

}  // namespace

std::string DumpIE(const IEClickToCallChargeInfoV1& r) {
  return "IEClickToCallChargeInfoV1:" + ClickToCallChargeLines(r);
}

std::string DumpIE(const IEAlternativeChargeInfoV2& r) {
  return Format(
      "IEAlternativeChargeInfoV2:\n%ssProductName         =%s\n%siSetupCharge         =%lld\n"
      "%siTariff              =%lld\n%suiTariffInterval     =%u\n%stTariffActivationTime=%s",
      kIndent, r.sProductName.c_str(), kIndent, I64(r.iSetupCharge), kIndent, I64(r.iTariff), kIndent,
      r.uiTariffInterval, kIndent, FormatLegacyDateTime(r.tTariffActivationTime).c_str());
}

std::string DumpIE(const IEMaxTariffV1& r) {
  return Format("IEMaxTariffV1:\n%siMaxTariff=%lld", kIndent, I64(r.iMaxTariff));
}

// Has the same three fields and layout as IEChargeInfoV1 but its own format, so the two must be
// kept alike by hand.
std::string DumpIE(const IELeastCostChargeInfoV1& r) {
  return Format("IELeastCostChargeInfoV1:\n%siSetupCharge    =%lld\n%siTariff         =%lld\n%suiTariffInterval=%u",
                kIndent, I64(r.iSetupCharge), kIndent, I64(r.iTariff), kIndent, r.uiTariffInterval);
}

std::string DumpIE(const IELeastCostClickToCallChargeInfoV1& r) {
  return "IELeastCostClickToCallChargeInfoV1:" + ClickToCallChargeLines(r);
}

std::string DumpIE(const IELeastCostSmsChargeInfoV1& r) {
  return Format("IELeastCostSmsChargeInfoV1:\n%siTotalCharge=%lld", kIndent, I64(r.iTotalCharge));
}

std::string DumpIE(const IEExtendedChargeInfoV1& r) {
  const int32_t reason = Signed(r.eReason);
  return Format("IEExtendedChargeInfoV1:\n%seReason=%s (%d)", kIndent, GetExtendedChargeInfoReasonText(reason).c_str(),
                reason);
}

std::string DumpIE(const IETotalChargeV1& r) {
  return Format("IETotalChargeV1:\n%siTotalCharge=%lld", kIndent, I64(r.iTotalCharge));
}

std::string DumpIE(const IEChargedV1& r) { return Format("IEChargedV1:\n%sCharged=%s", kIndent, TrueFalse(r.Charged)); }

std::string DumpIE(const IECurrencyDetailsV1& r) {
  return Format("IECurrencyDetailsV1:\n%sConversion=%lld\n%sCurrency  =%s", kIndent, I64(r.Conversion), kIndent,
                r.Currency.c_str());
}

// Subscription type and country appear as text without their numbers, so a value the helpers do
// not know cannot be identified from this dump unless the helper's text holds it. The start and
// end times are plain numbers and are not formatted as dates.
std::string DumpIE(const IESubscriptionMutationV1& r) {
  return Format(
      "IESubscriptionMutationV1:\n%si64Identifier            =%lld\n%siSubscriptionServerTypeId=%d\n"
      "%siRelativeStartTime       =%d\n%siRelativeEndTime         =%d\n%siSecondsLeft             =%d\n"
      "%sbActive                  =%s\n%siVersion                 =%d\n%seSubscriptionType        =%s\n"
      "%seIsoCountryCode          =%s",
      kIndent, I64(r.i64Identifier), kIndent, r.iSubscriptionServerTypeId, kIndent, r.iRelativeStartTime, kIndent,
      r.iRelativeEndTime, kIndent, r.iSecondsLeft, kIndent, TrueFalse(r.bActive), kIndent, r.iVersion, kIndent,
      GetSubscriptionTypeText(r.eSubscriptionType).c_str(), kIndent, Country(r.eIsoCountryCode).c_str());
}

std::string DumpIE(const IESubscriptionIdentifier& r) {
  return Format("IESubscriptionIdentifier:\n%si64Identifier=%lld", kIndent, I64(r.i64Identifier));
}

std::string DumpIE(const IESPRuleIdV1& r) {
  return Format("IESPRuleIdV1:\n%seRuleId=%s (%d)", kIndent, GetRuleIdText(r.eRuleId).c_str(), Signed(r.eRuleId));
}

// ---- SMS ----

// The record keeps the identifier under the name GroupNr; the dump names it
// for what it is.
std::string DumpIE(const IESmsIdV1& r) { return Format("IESmsIdV1:\n%sSmsId=%lld", kIndent, I64(r.GroupNr)); }

std::string DumpIE(const IESmsChargeInfoV1& r) {
  return Format("IESmsChargeInfoV1:\n%siTotalCharge=%lld", kIndent, I64(r.iTotalCharge));
}

std::string DumpIE(const IESmsRequestTypeV1& r) {
  const int32_t type = Signed(r.eSmsRequestType);
  return Format("IESmsRequestTypeV1:\n%seSmsRequestType=%s (%d)", kIndent, GetSmsRequestTypeText(type).c_str(), type);
}

std::string DumpIE(const IESmsResultV1& r) {
  return Format("IESmsResultV1:\n%seSmsResult=%s (%d)", kIndent, GetSmsResultText(r.eSmsResult).c_str(),
                Signed(r.eSmsResult));
}

namespace {

std::string SmsBillingLines(const IESmsBillingStatisticsInfoV1& r) {
  // The field is unsigned, while Country and %d take a signed number, so it is converted once and
  // used for both.
  const int32_t country = Signed(r.eUserIpIsoCountryCode);
  return Format(
      "\n%seUserIpIsoCountryCode=%s (%d)\n%siCharge              =%lld\n%siChargeClass         =%d\n"
      "%suiQoxCustomer        =%u",
      kIndent, Country(country).c_str(), country, kIndent, I64(r.iCharge), kIndent, r.iChargeClass, kIndent,
      r.uiQoxCustomer);
}

}  // namespace

std::string DumpIE(const IESmsBillingStatisticsInfoV1& r) {
  return "IESmsBillingStatisticsInfoV1:" + SmsBillingLines(r);
}

// Prints the lines of V1 and then the rule. The V1 part ends without a line feed, so the added
// line starts with one.
std::string DumpIE(const IESmsBillingStatisticsInfoV2& r) {
  return "IESmsBillingStatisticsInfoV2:" + SmsBillingLines(r) +
         Format("\n%seRuleId              =%s (%d)", kIndent, GetRuleIdText(r.eRuleId).c_str(), Signed(r.eRuleId));
}

std::string DumpIE(const IESmsVcardV1& r) {
  return Format(
      "IESmsVcardV1:\n%sName         =%s\n%sSurname      =%s\n%sOrganisation =%s\n%sTel_Main     =%s\n"
      "%sTel_Cell     =%s\n%sTel_Home     =%s\n%sTel_Work     =%s\n%sTel_Fax      =%s\n%sEmail        =%s\n"
      "%sUrl          =%s\n%sAddress      =%s\n%sNote         =%s",
      kIndent, r.Name.c_str(), kIndent, r.Surname.c_str(), kIndent, r.Organisation.c_str(), kIndent,
      r.Tel_Main.c_str(), kIndent, r.Tel_Cell.c_str(), kIndent, r.Tel_Home.c_str(), kIndent, r.Tel_Work.c_str(),
      kIndent, r.Tel_Fax.c_str(), kIndent, r.Email.c_str(), kIndent, r.Url.c_str(), kIndent, r.Address.c_str(),
      kIndent, r.Note.c_str());
}

// The level lets DumpList indent this element inside its list; dumped on its own at level 0, its
// header starts at the left edge.
std::string DumpIE(const IESmsCarrierExcludeV1& r, int level) {
  const std::string header = Indentation(level);
  const std::string field = Indentation(level + 1);
  return Format("%sIESmsCarrierExcludeV1:\n%suiSmsCarrier=%u", header.c_str(), field.c_str(), r.uiSmsCarrier);
}

// The one list whose dump ends with its last value, not a line feed.
std::string DumpIE(const IESmsCarrierExcludeList& list) {
  // DumpList closes each element with a line feed, so the text always ends with at least one, even
  // for an empty list.
  std::string text = DumpList("IESmsCarrierExcludeList", list);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // For carriers 7 and 9 the text now ends with "uiSmsCarrier=9", and for an empty list with
  // "count=0". Line feeds between the elements stay, because the loop stops at the first other
  // character from the end.
  return text;
}

// ---- Statistics ----

namespace {

// Builds the twelve lines both versions share. The wide form pads the labels to fourteen
// characters, the length of uiPingBestWan0, so that they line up with the ping lines V2 appends;
// the narrow form pads to eleven, the length of uiAutoStops.
std::string ClientStatsLines(const IEClientStatsV1& r, bool wide) {
  if (!wide) {
    return Format(
        "\n%sDate       =%s\n%sTime       =%s\n%suiStarts   =%u\n%suiManStops =%u\n%suiCrashes  =%u\n"
        "%suiAutoStops=%u\n%suiLogonOk  =%u\n%suiLogonFail=%u\n%suiStartPSTN=%u\n%suiStartP2P =%u\n"
        "%suiConnPSTN =%u\n%suiConnP2P  =%u",
        kIndent, FormatLegacyDate(r.Date).c_str(), kIndent, FormatLegacyTime(r.Time).c_str(), kIndent, r.uiStarts,
        kIndent, r.uiManStops, kIndent, r.uiCrashes, kIndent, r.uiAutoStops, kIndent, r.uiLogonOk, kIndent,
        r.uiLogonFail, kIndent, r.uiStartPSTN, kIndent, r.uiStartP2P, kIndent, r.uiConnPSTN, kIndent, r.uiConnP2P);
  }
  // Same labels, order and arguments as the narrow form above; only the padding differs. A field
  // added or moved in one must be added or moved in the other, or the two versions would drift
  // apart.
  return Format(
      "\n%sDate          =%s\n%sTime          =%s\n%suiStarts      =%u\n%suiManStops    =%u\n%suiCrashes     =%u\n"
      "%suiAutoStops   =%u\n%suiLogonOk     =%u\n%suiLogonFail   =%u\n%suiStartPSTN   =%u\n%suiStartP2P    =%u\n"
      "%suiConnPSTN    =%u\n%suiConnP2P     =%u",
      kIndent, FormatLegacyDate(r.Date).c_str(), kIndent, FormatLegacyTime(r.Time).c_str(), kIndent, r.uiStarts,
      kIndent, r.uiManStops, kIndent, r.uiCrashes, kIndent, r.uiAutoStops, kIndent, r.uiLogonOk, kIndent,
      r.uiLogonFail, kIndent, r.uiStartPSTN, kIndent, r.uiStartP2P, kIndent, r.uiConnPSTN, kIndent, r.uiConnP2P);
}

}  // namespace

std::string DumpIE(const IEClientStatsV1& r) { return "IEClientStatsV1:" + ClientStatsLines(r, false); }

// Passed to the shared builder as an IEClientStatsV1. The ping lines are grouped by measure
// (average, maximum, minimum, best) and within each by Wan0 to Wan2. All of them are %u, so a
// swapped argument would compile and print a plausible number under the wrong label.
std::string DumpIE(const IEClientStatsV2& r) {
  return "IEClientStatsV2:" + ClientStatsLines(r, true) +
         Format(
             "\n%suiPingAvgWan0 =%u\n%suiPingAvgWan1 =%u\n%suiPingAvgWan2 =%u\n%suiPingMaxWan0 =%u\n"
             "%suiPingMaxWan1 =%u\n%suiPingMaxWan2 =%u\n%suiPingMinWan0 =%u\n%suiPingMinWan1 =%u\n"
             "%suiPingMinWan2 =%u\n%suiPingBestWan0=%u\n%suiPingBestWan1=%u\n%suiPingBestWan2=%u",
             kIndent, r.uiPingAvgWan0, kIndent, r.uiPingAvgWan1, kIndent, r.uiPingAvgWan2, kIndent, r.uiPingMaxWan0,
             kIndent, r.uiPingMaxWan1, kIndent, r.uiPingMaxWan2, kIndent, r.uiPingMinWan0, kIndent, r.uiPingMinWan1,
             kIndent, r.uiPingMinWan2, kIndent, r.uiPingBestWan0, kIndent, r.uiPingBestWan1, kIndent,
             r.uiPingBestWan2);
}

std::string DumpIE(const IECallStatsV3& r) {
  // These six values are each printed twice, once as text and once as an unsigned number, so they
  // are taken out first. Some text helpers get the value as held, others through Signed.
  const uint32_t callType = r.CallType;
  const uint32_t codec = r.Codec;
  const uint32_t endLocation = r.EndLocation;
  const uint32_t endCause = r.EndCause;
  const uint32_t source = r.SourceConnType;
  const uint32_t destination = r.DestConnType;
  // Each of the 21 lines takes kIndent first and then its value, and the six enum lines take text
  // and number, 48 arguments in all. A line added to the format needs its arguments at the same
  // place in the list: one too few shifts all that follow, and a %s would then read a number as a
  // pointer. PublicAddress and MacAddress are plain texts in this record and need no address
  // formatter.
  return Format(
      "IECallStatsV3:\n%sCallType             =%s (%u)\n%sSource               =%s\n%sDestination          =%s\n"
      "%sPublicAddress        =%s\n%sMacAddress           =%s\n%sCallStart            =%s\n"
      "%sConnectionStart      =%s\n%sDialingDuration      =%u\n%sRingingDuration      =%u\n"
      "%sConnectDuration      =%u\n%sCodec                =%s (%u)\n%sEndLocation          =%s (%u)\n"
      "%sEndCause             =%s (%u)\n%sClientVersion        =%s\n%sInputDevice          =%s\n"
      "%sOutputDevice         =%s\n%sSourceConnType       =%s (%u)\n%sDestConnType         =%s (%u)\n"
      "%sPacketsReceived      =%u\n%sPacketsLost          =%u\n%sAudibleSilencePeriods=%u",
      kIndent, CallTypeToString(callType).c_str(), callType, kIndent, r.Source.c_str(), kIndent,
      r.Destination.c_str(), kIndent, r.PublicAddress.c_str(), kIndent, r.MacAddress.c_str(), kIndent,
      FormatLegacyDateTime(r.CallStart).c_str(), kIndent, FormatLegacyDateTime(r.ConnectionStart).c_str(), kIndent,
      r.DialingDuration, kIndent, r.RingingDuration, kIndent, r.ConnectDuration, kIndent,
      GetCodecText(Signed(codec)).c_str(), codec, kIndent, GetEndLocationText(endLocation).c_str(), endLocation,
      kIndent, GetEndCauseText(Signed(endCause)).c_str(), endCause, kIndent, r.ClientVersion.c_str(), kIndent,
      r.InputDevice.c_str(), kIndent, r.OutputDevice.c_str(), kIndent,
      GetInternetConnectionTypeText(Signed(source)).c_str(), source, kIndent,
      GetInternetConnectionTypeText(Signed(destination)).c_str(), destination, kIndent, r.PacketsReceived, kIndent,
      r.PacketsLost, kIndent, r.AudibleSilencePeriods);
}

// Carries the device and connection lines that IECallStatsV3 also has, with the enum numbers
// unsigned as there, so the values of both records can be compared directly in a trace.
std::string DumpIE(const IEPSTNCallStartStatsV1& r) {
  const uint32_t source = r.SourceConnType;
  const uint32_t destination = r.DestConnType;
  return Format(
      "IEPSTNCallStartStatsV1:\n%sInputDevice   =%s\n%sOutputDevice  =%s\n%sSourceConnType=%s (%u)\n"
      "%sDestConnType  =%s (%u)",
      kIndent, r.InputDevice.c_str(), kIndent, r.OutputDevice.c_str(), kIndent,
      GetInternetConnectionTypeText(Signed(source)).c_str(), source, kIndent,
      GetInternetConnectionTypeText(Signed(destination)).c_str(), destination);
}

// The three counters have the same labels and padding as the last three lines of IECallStatsV3, so
// one search finds them in both records.
std::string DumpIE(const IEPSTNCallEndStatsV1& r) {
  return Format(
      "IEPSTNCallEndStatsV1:\n%sPacketsReceived      =%u\n%sPacketsLost          =%u\n%sAudibleSilencePeriods=%u",
      kIndent, r.PacketsReceived, kIndent, r.PacketsLost, kIndent, r.AudibleSilencePeriods);
}

std::string DumpIE(const IEVoipStatReferenceV1& r) {
  return Format("IEVoipStatReferenceV1:\n%ssGenerationPoint=%s\n%suiTransactionNumber=%u", kIndent,
                r.sGenerationPoint.c_str(), kIndent, r.uiTransactionNumber);
}

// Adds country, number and gateway to the two lines of V1. The country is given by name only, and
// the gateway is a bare IPv4 address without a port, hence FormatIPv4Address and not
// FormatTransportAddress.
std::string DumpIE(const IEVoipStatReferenceV2& r) {
  return Format(
      "IEVoipStatReferenceV2:\n%ssGenerationPoint=%s\n%suiTransactionNumber=%u\n%seCountry=%s\n%suiASN=%u\n"
      "%stGatewayIpAddress=%s",
      kIndent, r.sGenerationPoint.c_str(), kIndent, r.uiTransactionNumber, kIndent, Country(r.eCountry).c_str(),
      kIndent, r.uiASN, kIndent, FormatIPv4Address(r.tGatewayIpAddress).c_str());
}
