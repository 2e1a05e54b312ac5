/*
 * Pins down, character by character, the text that DumpIE gives for single signalling elements and
 * that Dump gives for a whole message. The element tests fill a record, dump it and compare with a
 * literal, so padding, indentation and closing line feeds are part of the contract. The message
 * tests mark elements present on a CVoipSignalingMessageV2, or decode one from bytes, and check
 * which elements appear, in which order and how they are joined. Secrets are checked in both
 * groups. The last test switches the process-wide trace and checks that TraceDump builds text only
 * while the trace is on.
 */
#include "signalling/SignalingDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/trace/Trace.h"
#include "signalling/SignalingTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

using C = CVoipSignalingMessageV2;

// Copies the four octets in the order given, so they lie in memory in network order whatever the
// byte order of the host. Ipv4(192, 168, 1, 10) is stored as C0 A8 01 0A, which a little-endian
// machine reads as the number 0x0A01A8C0. Comparing or printing the result as a plain integer
// would therefore differ between machines.
uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

// Splits at line feeds without keeping them. A closing line feed adds no empty last line, but an
// empty line in the middle stays: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines, so
// a caller that indexes from the end has to check the size first.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- The examples the dumps are defined by ----

TEST(ElementDump, ResultShowsItsNumberBesideUnknown) {
  IEResultV1 result;
  // A number without a name keeps its value in brackets after Unknown, so nothing is lost from the
  // dump. A single record like this one ends without a line feed, even when its last value is
  // empty.
  result.result = 3;
  EXPECT_EQ(DumpIE(result),
            "IEResultV1:\n"
            "    result   =Unknown (3)\n"
            "    errorcode=0\n"
            "    info     =");
}

// The list has its own header and count, and its entries are dumped one level deeper. Unlike a
// single record, the last entry is closed with a line feed too, which matters when a whole message
// joins its elements.
TEST(ElementDump, ListOfTwoUserNamesEndsWithALineFeed) {
  IEUsernameList names(2);
  names[0].username = "user1";
  names[1].username = "user2";
  EXPECT_EQ(DumpIE(names),
            "IEUsernameList:\n"
            "    count=2\n"
            "    IEUsernameV1:\n"
            "        username=user1\n"
            "    IEUsernameV1:\n"
            "        username=user2\n");
}

TEST(ElementDump, MediaInfoV2WithTwoCodecs) {
  IEMediaInfoV2 media;
  media.eInternetConnectionType = LegacyEnums::natOpenInternet;
  media.tPrivateAddress = SLegacyEndpoint{Ipv4(192, 168, 1, 10), 5004};
  media.tPublicAddress = SLegacyEndpoint{Ipv4(203, 0, 113, 7), 5004};
  media.ePublicPortInfoType = LegacyEnums::ppiKnown;
  media.uiNrOfPublicPorts = 1;
  media.iPublicPortStep = 0;
  media.uiStreamId = 7;
  // The count decides how many of the five slots are shown: with 2, only 16 and 1 get a "Codec
  // prio" line and the three zeros stay out. The lines after the count are padded to other columns
  // than those before it, so the literal has to be kept exactly as it is.
  media.tCodecs.ValidCodecs = 2;
  media.tCodecs.Codecs = {16, 1, 0, 0, 0};
  media.Encryption = true;
  media.tMediaEncapsulation.bRtp = true;
  EXPECT_EQ(DumpIE(media),
            "IEMediaInfoV2:\n"
            "    eInternetConnectionType=Open internet (1)\n"
            "    tPrivateAddress        =192.168.1.10:5004\n"
            "    tPublicAddress         =203.0.113.7:5004\n"
            "    ePublicPortInfoType    =Known (1)\n"
            "    uiNrOfPublicPorts      =1\n"
            "    iPublicPortStep        =0\n"
            "    uiStreamId             =7\n"
            "    ValidCodecs            =2\n"
            "    Codec prio 0                  =G729a (16)\n"
            "    Codec prio 1                  =Pcm 8khz alaw (1)\n"
            "    Encryption                     =yes\n"
            "    tMediaEncapsulation.bZorvCustom1=no\n"
            "    tMediaEncapsulation.bZorvCustom2=no\n"
            "    tMediaEncapsulation.bZorvCustom3=no\n"
            "    tMediaEncapsulation.bRtp       =yes");
}

TEST(ElementDump, UserInformationShowsEveryKindOfValue) {
  IEUserInfoV2 user;
  user.type = LegacyEnums::ctKelvaro;
  user.allow = true;
  user.username = "alice";
  user.displayname = "Alice";
  user.status = LegacyEnums::usOnline;
  user.voipinnr = "+3120";
  // Each of the five phone slots becomes one line whose label is the name and number of its type,
  // not a fixed field name. Slots 2 to 4 are not set here and still show, as "Unspecified (0)"
  // with an empty number.
  user.phonenrtype[0] = LegacyEnums::pntMobile;
  user.phonenr[0] = "+31611";
  user.phonenrtype[1] = LegacyEnums::pntHome;
  user.phonenr[1] = "+3120";
  user.birthdate = SLegacyDate{1980, 2, 3};
  user.gender = LegacyEnums::genFemale;
  user.country = 528;
  user.state = "NH";
  user.city = "Amsterdam";
  user.address = "Dam 1";
  // The two bytes are the ASCII letters 'n' (0x6E) and 'l' (0x6C), so the number is 110 * 256 +
  // 108 = 28268, which the dump shows beside Dutch.
  user.language = 0x6E6C;
  user.timezone = -1;
  // The value must not contain an '@', because the expected text below replaces each '@' by
  // indentation and the comparison would then fail.
  user.emailaddress = "alice.example.org";
  const std::string fields =
      "type           =Kelvaro (1)\n"
      "@allow          =yes\n"
      "@username       =alice\n"
      "@displayname    =Alice\n"
      "@status         =Online (3)\n"
      "@voip-in-nr     =+3120\n"
      "@Mobile      (3)=+31611\n"
      "@Home        (1)=+3120\n"
      "@Unspecified (0)=\n"
      "@Unspecified (0)=\n"
      "@Unspecified (0)=\n"
      "@birthdate      =1980-02-03\n"
      "@gender         =Female (2)\n"
      "@country        =Netherlands (528)\n"
      "@state          =NH\n"
      "@city           =Amsterdam\n"
      "@address        =Dam 1\n"
      "@language       =Dutch (28268)\n"
      "@timezone       =Unknown (-1)\n"
      "@emailaddress   =alice.example.org\n"
      "@homepage       =\n"
      "@pres. restr.   =no";
  // '@' stands for the field indentation of the level.
  auto expected = [&fields](const std::string& header, const std::string& field) {
    // The field list starts with "type" and no '@', so the indentation of the first field is added
    // here and that of the later ones in the loop.
    std::string text = header + "IEUserInfoV2:\n" + field;
    for (char c : fields) {
      if (c == '@') {
        text += field;
      } else {
        text += c;
      }
    }
    return text;
  };
  // The second argument is the level, at four spaces each: the header gets 4 * level spaces and
  // the fields four more. Level 2 gives 8 and 12, and level 0 gives none and 4.
  EXPECT_EQ(DumpIE(user, 0), expected("", "    "));
  EXPECT_EQ(DumpIE(user, 2), expected("        ", "            "));
}

TEST(ElementDump, HeaderPrintsItsNumbersSigned) {
  IEHeaderV2 header;
  // All 32 bits set print as -1, since the header shows its session number as a signed 32-bit
  // value. Someone looking for an id above 2147483647 in a dump has to search for its negative
  // form.
  header.sessionid = 4294967295u;
  header.sequencenr = 12;
  header.messagetype = LegacyEnums::mtSyncDataComplete;
  header.username = "bob";
  header.P2PMessage = true;
  EXPECT_EQ(DumpIE(header),
            "IEHeaderV2:\n"
            "    version    =1\n"
            "    sessionid  =-1\n"
            "    sequencenr =12\n"
            "    messagetype=mtSyncDataComplete (423)\n"
            "    username   =bob\n"
            "    P2PMessage =yes");
}

// ---- Edge cases of single elements ----

TEST(ElementDump, LevelsIndentHeaderAndFields) {
  IEUsernameV1 name;
  name.username = "carol";
  EXPECT_EQ(DumpIE(name, 0), "IEUsernameV1:\n    username=carol");
  EXPECT_EQ(DumpIE(name, 2), "        IEUsernameV1:\n            username=carol");
  IEContactGroupV1 group;
  // The largest 16-bit value stays positive in the text, so this field is not printed through a
  // signed 16-bit type.
  group.Root = 65535;
  group.Group = 7;
  group.Groupname = "Family";
  EXPECT_EQ(DumpIE(group, 1),
            "    IEContactGroupV1:\n        Root     =65535\n        Group    =7\n        Groupname=Family");
  IESmsCarrierExcludeV1 carrier;
  // Above the signed 32-bit limit of 2147483647, and still printed as a positive number, unlike
  // the session number of the header.
  carrier.uiSmsCarrier = 4000000000u;
  EXPECT_EQ(DumpIE(carrier, 0), "IESmsCarrierExcludeV1:\n    uiSmsCarrier=4000000000");
}

// An empty list is shown with a count of 0 instead of being left out, so a reader can tell a list
// that came empty from one that was absent.
TEST(ElementDump, EmptyListsShowTheirCount) {
  EXPECT_EQ(DumpIE(IEUsernameList{}), "IEUsernameList:\n    count=0\n");
  EXPECT_EQ(DumpIE(IEUserInfoList{}), "IEUserInfoList:\n    count=0\n");
  EXPECT_EQ(DumpIE(IEContactGroupList{}), "IEContactGroupList:\n    count=0\n");
  // The carrier list alone drops its trailing line feeds.
  EXPECT_EQ(DumpIE(IESmsCarrierExcludeList{}), "IESmsCarrierExcludeList:\n    count=0");
  // Line feeds between the entries remain and only those at the very end go, so the text stops
  // right after "uiSmsCarrier=2".
  IESmsCarrierExcludeList carriers(2);
  carriers[0].uiSmsCarrier = 1;
  carriers[1].uiSmsCarrier = 2;
  EXPECT_EQ(DumpIE(carriers),
            "IESmsCarrierExcludeList:\n    count=2\n"
            "    IESmsCarrierExcludeV1:\n        uiSmsCarrier=1\n"
            "    IESmsCarrierExcludeV1:\n        uiSmsCarrier=2");
}

// Passwords and codes are replaced by a mask of seven asterisks, while keys and binary blocks are
// reduced to their size. A new element that carries a secret needs the same treatment and a case
// here.
TEST(ElementDump, SecretsNeverShow) {
  IEPasswordV1 password;
  password.password = "hunter2";
  EXPECT_EQ(DumpIE(password), "IEPasswordV1:\n    password=*******");
  // "hunter2" happens to have seven letters, like the mask. The empty password here and the single
  // letter below show that the mask has a fixed length and gives away neither the length nor
  // whether a value was set.
  password.password.clear();
  EXPECT_EQ(DumpIE(password), "IEPasswordV1:\n    password=*******");
  IEOldPasswordV1 old;
  old.password = "x";
  EXPECT_EQ(DumpIE(old), "IEOldPasswordV1:\n    password=*******");
  IEVerificationCodeV1 code;
  code.VerificationCode = "482913";
  EXPECT_EQ(DumpIE(code), "IEVerificationCodeV1:\n    VerificationCode=*******");
  IECryptoKeyV1 key;
  key.length = 16;
  // The bytes are the printable letter 'A', so a dump that copied the key into its text would show
  // it and fail the comparison.
  key.key.fill(0x41);
  EXPECT_EQ(DumpIE(key), "IECryptoKeyV1:\n    length=16");
  IENgErrorServerMessage blob;
  // The content is plain letters, yet the text still calls it unreadable: the placeholder does not
  // depend on what the bytes are, and only the size comes from the data.
  blob.Data.assign(12, 'A');
  EXPECT_EQ(DumpIE(blob), "IENgErrorServerMessage:\n    Size=12\n    Data=<unreadable binary data>");
  IEBinaryDataV1 binary;
  EXPECT_EQ(DumpIE(binary), "IEBinaryDataV1:\n    Size=0\n    Data=<unreadable binary data>");
}

// The identifier is given in decimal and in hexadecimal, the latter padded to at least two digits:
// 300 becomes 0x12c and 5 becomes 0x05. Of the data only the length is shown, also when it is 0.
TEST(ElementDump, UnknownElementShowsItsTypeTwice) {
  IEUnknown unknown;
  unknown.Identifier = 300;
  unknown.Data.resize(12);
  EXPECT_EQ(DumpIE(unknown), "IEUnknown:\n    Identifier=dec:300 hex:0x12c\n    DataSize  =12");
  unknown.Identifier = 5;
  unknown.Data.clear();
  EXPECT_EQ(DumpIE(unknown), "IEUnknown:\n    Identifier=dec:5 hex:0x05\n    DataSize  =0");
}

// Numbers that have a name show it in front of the bracketed value. Those without one fall back to
// a word that depends on the element: "Unknown" for languages, countries and enumerations, but
// lower-case "unknown" for the type of a holder.
TEST(ElementDump, NamedNumbersAndTheirDefaults) {
  IELanguageV1 language;
  // 25966 is 0x656E, the ASCII letters 'e' and 'n', built in the same way as the Dutch number in
  // the user information test.
  language.language = 25966;
  EXPECT_EQ(DumpIE(language), "IELanguageV1:\n    language=English (25966)");
  language.language = 0;
  EXPECT_EQ(DumpIE(language), "IELanguageV1:\n    language=Unknown (0)");
  IECountryV1 country;
  country.country = 276;
  EXPECT_EQ(DumpIE(country), "IECountryV1:\n    country=Germany (276)");
  country.country = 0;
  EXPECT_EQ(DumpIE(country), "IECountryV1:\n    country=Unknown (0)");
  // The constructor takes the element type that the holder stands for. 314 has no name and 144
  // below does, so the two cover both outcomes of the lookup.
  IESingleString holder(314);
  holder.Value = "x";
  EXPECT_EQ(DumpIE(holder), "IESingleString:\n    Type =unknown (314)\n    Value=x");
  IESingleUInt number(144);
  number.uiValue = 4294967295u;
  EXPECT_EQ(DumpIE(number), "IESingleUInt:\n    Type   =FileSizeV1 (144)\n    uiValue=4294967295");
  IEOtherPartyTypeV1 other;
  other.eOtherPartyType = static_cast<LegacyEnums::EOtherPartyType>(-2);
  EXPECT_EQ(DumpIE(other), "IEOtherPartyTypeV1:\n    eOtherPartyType=Unknown (-2)");
  IEHeartbeatIntervalV1 heartbeat;
  // The text turns the members round: the second one, 30, is the amount and comes first, while the
  // first one, 3, is the unit and is shown by name with its number in brackets.
  heartbeat.interval = SLegacyInterval{3, 30};
  EXPECT_EQ(DumpIE(heartbeat), "IEHeartbeatIntervalV1:\n    interval=30 Seconds (3)");
  IESubscriptionMutationV1 mutation;
  mutation.eSubscriptionType = 3;
  mutation.eIsoCountryCode = 840;
  // Only two lines of this record are fixed here. The first search includes the line feed, so it
  // also proves that no number follows the name; the second one stops at the name and leaves open
  // what comes after it.
  const std::string text = DumpIE(mutation);
  EXPECT_NE(text.find("    eSubscriptionType        =Unlimited North-America\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    eIsoCountryCode          =United States"), std::string::npos) << text;
}

// Booleans have no common form: depending on the record they appear as a sentence, as enabled or
// disabled, or as true or false, where other elements use yes and no. Check the record's own
// literal before changing a shared helper.
TEST(ElementDump, FlagsAndSentences) {
  IECallerIdV2 caller;
  caller.bDoNotModifyCallerId = true;
  caller.CallerId = "+3120";
  EXPECT_EQ(DumpIE(caller), "IECallerIdV2:\n    Do not modify caller id\n    CallerId=+3120");
  caller.bDoNotModifyCallerId = false;
  EXPECT_EQ(DumpIE(caller), "IECallerIdV2:\n    caller id may be modified\n    CallerId=+3120");

  IEForwardInfoV1 forward;
  forward.Condition = LegacyEnums::fcWhenOffline;
  // A number is shown even when its alternative is switched off, as Alternative3 does.
  // Alternative2 is left at its defaults, so its line has nothing between the equals sign and
  // "(disabled)".
  forward.Alternative1 = SForwardAlternative{true, "+31611"};
  forward.Alternative3 = SForwardAlternative{false, "+3120"};
  EXPECT_EQ(DumpIE(forward),
            "IEForwardInfoV1:\n"
            "    Condition   =WhenOffline\n"
            "    Alternative1=+31611 (enabled)\n"
            "    Alternative2= (disabled)\n"
            "    Alternative3=+3120 (disabled)");

  IEBonusV2 bonus;
  bonus.bonussms = true;
  EXPECT_EQ(DumpIE(bonus), "IEBonusV2:\n    bonusduration=false\n    bonussms     =true\n    bonusfreedays=false");
  EXPECT_EQ(DumpIE(IESubscriptionInfoV1{}), "IESubscriptionInfoV1\n    bCanBuySubscription=false");
  IEWindowMsgV1 window;
  // The handle is padded to eight lower-case hexadecimal digits, while the message number beside
  // it is decimal. This single record ends with a line feed of its own, which most of its
  // neighbours here do not.
  window.WindowHandle = 0xBEEF;
  window.Message = 1025;
  window.Guid = "g";
  EXPECT_EQ(DumpIE(window), "IEWindowMsgV1:\n    WindowHandle=0x0000beef\n    Message     =1025\n    Guid        =g\n");
  IEMacAddressV1 mac;
  // Bytes are printed in array order as two upper-case digits each, so 0x00 stays "00" and 0xfe
  // becomes "FE".
  mac.address = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
  EXPECT_EQ(DumpIE(mac), "IEMacAddressV1:\n    address=00-1A-2B-3C-4D-FE");
  IEProcessVersionV1 version;
  version.process = LegacyEnums::procClient;
  // The minor number is padded to two digits and the build to three, so 4, 5 and 7 read "4.05
  // build 007".
  version.major = 4;
  version.minor = 5;
  version.build = 7;
  EXPECT_EQ(DumpIE(version), "IEProcessVersionV1:\n    process=Unknown (1)\n    version=4.05 build 007");
  IERIRAVersionV1 rira;
  rira.uiRIRAVersionMax = 3;
  rira.uiRIRAVersionMin = -1;
  EXPECT_EQ(DumpIE(rira), "IEVCCBVersionV1:\n    uiRIRAVersionMax=3\n    uiRIRAVersionMin=-1");
}

TEST(ElementDump, AddressesInTheirTextForms) {
  IEPublicAddressIPV6V1 v6;
  // Only the last of the 16 bytes is set. The text writes out all eight groups with their leading
  // zeros instead of shortening them to "::1", and puts the port in square brackets.
  v6.address.address[15] = 1;
  v6.address.port = 5060;
  EXPECT_EQ(DumpIE(v6), "IEPublicAddressIPV6V1:\n    address=0000:0000:0000:0000:0000:0000:0000:0001[5060]");
  IEMediaEndPoints points;
  // With no end points the text stops after the count, without a line feed. Once there are some,
  // each goes on its own line, one level deeper than a normal field.
  EXPECT_EQ(DumpIE(points), "IEMediaEndPoints:\n    uiNumberOfEndPoints = 0");
  const SLegacyEndpoint entries[] = {{Ipv4(10, 0, 0, 1), 4000}, {Ipv4(10, 0, 0, 2), 4002}};
  points.SetEndPoints(entries, 2);
  EXPECT_EQ(DumpIE(points),
            "IEMediaEndPoints:\n    uiNumberOfEndPoints = 2\n        10.0.0.1:4000\n        10.0.0.2:4002");
  IEVoipStatReferenceV2 reference;
  reference.sGenerationPoint = "gw";
  reference.eCountry = 276;
  // The address is held in the same byte order that Ipv4 builds, but without a port, so the text
  // is the dotted form alone.
  reference.tGatewayIpAddress = Ipv4(127, 0, 0, 9);
  EXPECT_EQ(DumpIE(reference),
            "IEVoipStatReferenceV2:\n    sGenerationPoint=gw\n    uiTransactionNumber=0\n    eCountry=Germany\n"
            "    uiASN=0\n    tGatewayIpAddress=127.0.0.9");
}

// ---- Counted arrays ----

TEST(CountedArrays, EntriesFollowOnlyWithinTheFiveSlots) {
  IERtpPayLoadTypeV1 payloads;
  payloads.uiRtpPayLoadTypes = 2;
  // The 99s lie beyond the count of 2. They would turn up in the text if the dump walked through
  // all five slots instead of stopping at the count.
  payloads.auiRtpPayLoadTypes = {0, 8, 99, 99, 99};
  EXPECT_EQ(DumpIE(payloads),
            "IERtpPayLoadTypeV1:\n    uiRtpPayLoadTypes=2\n    auiRtpPayLoadTypes[0]=0\n    auiRtpPayLoadTypes[1]=8");
  // A count can be larger than the array it describes. With 6 for five slots the count itself is
  // still shown, followed by a line feed, but no entry is, so nothing is read past the end of the
  // array.
  payloads.uiRtpPayLoadTypes = 6;
  EXPECT_EQ(DumpIE(payloads), "IERtpPayLoadTypeV1:\n    uiRtpPayLoadTypes=6\n");

  IEMediaFrameInfoV1 frames;
  frames.uiMediaFrameSizes = 1;
  frames.auiMediaFrameSizes[0] = 2;
  EXPECT_EQ(DumpIE(frames), "IEMediaFrameInfoV1:\n    uiMediaFrameSizes=1\n    auiMediaFrameSizes[0]=30msFrames (2)");
  frames.uiMediaFrameSizes = 255;
  EXPECT_EQ(DumpIE(frames), "IEMediaFrameInfoV1:\n    uiMediaFrameSizes=255\n");

  IEMediaEncryptionV1 encryption;
  // Three endings for one record: a count of 0 ends without a line feed, a count within the slots
  // puts one after each entry, and a count beyond them leaves one after the count.
  EXPECT_EQ(DumpIE(encryption), "IEMediaEncryptionV1:\n    uiMediaEncryptionCount=0");
  encryption.uiMediaEncryptionCount = 1;
  encryption.MediaEncryption[0] = 1;
  EXPECT_EQ(DumpIE(encryption),
            "IEMediaEncryptionV1:\n    uiMediaEncryptionCount=1\n    MediaEncryption 0=AesMasterKey (1)\n");
  encryption.uiMediaEncryptionCount = 9;
  EXPECT_EQ(DumpIE(encryption), "IEMediaEncryptionV1:\n    uiMediaEncryptionCount=9\n");

  IEMediaInfoV1 media;
  EXPECT_EQ(DumpIE(media),
            "IEMediaInfoV1:\n"
            "    eInternetConnectionType=Unknown (0)\n"
            "    tPrivateAddress        =0.0.0.0:0\n"
            "    tPublicAddress         =0.0.0.0:0\n"
            "    ePublicPortInfoType    =Unknown (0)\n"
            "    uiNrOfPublicPorts      =0\n"
            "    iPublicPortStep        =0\n"
            "    uiStreamId             =0\n"
            "    ValidCodecs            =0\n"
            "    Encryption             =no");
  // With a count beyond the five slots the text ends at the count line, so the "Encryption" line
  // seen in the default dump above is missing as well.
  media.tCodecs.ValidCodecs = 6;
  EXPECT_TRUE(DumpIE(media).ends_with("    ValidCodecs            =6\n"));

  IELogonMediaInfoV1 logon;
  logon.tCodecs.ValidCodecs = 6;
  logon.tMediaEncapsulation.bZorvCustom1 = true;
  // The encapsulation lines come whatever the count.
  EXPECT_EQ(DumpIE(logon),
            "IELogonMediaInfoV1:\n"
            "    ValidCodecs                    =6\n"
            "    tMediaEncapsulation.bZorvCustom1=yes\n"
            "    tMediaEncapsulation.bZorvCustom2=no\n"
            "    tMediaEncapsulation.bZorvCustom3=no\n"
            "    tMediaEncapsulation.bRtp       =no");

  IEVideoCodecV1 video;
  video.uiPortNr = 5000;
  video.sTransport = "RTP/AVP";
  // One codec takes four lines, each read from a different array at the same index, so the arrays
  // have to be filled in step. The last line of a codec ends with a line feed.
  video.uiCodecCount = 1;
  video.CodecPrio[0] = 54;
  video.CodecString[0] = "opus";
  video.CodecFmtp[0] = "useinbandfec=1";
  video.CodecRtpMap[0] = 111;
  EXPECT_EQ(DumpIE(video),
            "IEVideoCodecV1:\n    uiPortNr    =5000\n    sTransport  =RTP/AVP\n    uiCodecCount=1\n"
            "    Codec prio  0=OPUS (54)\n    CodecString 0=opus\n    CodecFmtp   0=useinbandfec=1\n"
            "    CodecRtpMap 0=111\n");
}

// ---- The balance amount ----

TEST(BalanceAmount, InvertedSignTwoDecimalsCutIn64Bits) {
  // A whole currency unit is 100000 steps of the balance and the sign is turned round: -1234567 is
  // 12.34567 and shows as "12.34". Digits after the second decimal are cut, not rounded, so -99999
  // gives "0.99". The minus depends on the stored value and not on the digits left: 999 gives
  // "-0.00", while 0 gives "0.00". The smallest 64-bit value has no positive counterpart in its
  // own type, so simply negating it would overflow.
  const struct {
    int64_t balance;
    const char* amount;
  } kCases[] = {
      {-1234567, "12.34"},
      {500000, "-5.00"},
      {0, "0.00"},
      {-100000000, "1000.00"},
      {-99999, "0.99"},
      {1000, "-0.01"},
      {999, "-0.00"},
      {-1, "0.00"},
      // Past 32 bits of units.
      {-500000000000000, "5000000000.00"},
      {std::numeric_limits<int64_t>::max(), "-92233720368547.75"},
      {std::numeric_limits<int64_t>::min(), "92233720368547.75"},
  };
  for (const auto& c : kCases) {
    IEBalanceV4 balance;
    balance.balance = c.balance;
    // With true the function returns the amount alone, without a header or other fields. The
    // balance is streamed after the check so that a failure names its case.
    EXPECT_EQ(DumpIE(balance, true), c.amount) << c.balance;
  }
}

// A condition that was not set must add no character at all. A zero character in the text would
// end it early for anyone who reads it as a C string, hiding the fields that follow.
TEST(BalanceAmount, RecordWithoutConditionKeepsTheTextWhole) {
  C message;
  message.SetPresent(C::ieBalanceV2);
  message.SetPresent(C::ieBalanceV3);
  const std::string text = message.Dump();
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("IEBalanceV2:\n    condition  =\n    balance    =0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    expirydate =1980-01-01\n    daysleft   =0"), std::string::npos) << text;
}

TEST(BalanceAmount, OrdinaryDumpShowsTheRecord) {
  // With false the same balance appears as a normal record with its stored number, -1234567,
  // neither scaled nor with its sign turned round.
  IEBalanceV4 balance;
  balance.condition = 'G';
  balance.balance = -1234567;
  balance.usertype = 2;
  balance.paymenttype = -1;
  balance.rating = 3;
  balance.currency = "EUR";
  EXPECT_EQ(DumpIE(balance, false),
            "IEBalanceV4:\n    condition  =G\n    balance    =-1234567\n    usertype   =2\n    paymenttype=-1\n"
            "    rating     =3\n    currency   =EUR");
}

// ---- The whole message ----

TEST(MessageDump, EmptyHeaderOnlyAndTwoElements) {
  // Presence decides what is dumped, not whether a member has been filled. Elements are joined by
  // one line feed between them and none is added after the last, so a message with a single
  // element gives exactly the text of that element.
  C message;
  EXPECT_EQ(message.Dump(), "");
  message.SetPresent(C::ieHeaderV2);
  message.m_tHeader.username = "bob";
  EXPECT_EQ(message.Dump(), DumpIE(message.m_tHeader));
  message.SetPresent(C::ieDemoV1);
  EXPECT_EQ(message.Dump(), DumpIE(message.m_tHeader) + "\nIEDemoV1:\n    -");
  EXPECT_EQ(DumpMessage(message), message.Dump());
}

// One element is masked or shown depending on the message type in the header. The header is not
// marked present here and so is absent from the text, yet its type still decides. Any further
// message type that carries a token in this element would need its own case.
TEST(MessageDump, TheAccountPagesTokenIsMaskedAndOtherGuidsShow) {
  struct SCase {
    LegacyEnums::EMessageType type;
    const char* text;
  };
  for (const SCase c : {SCase{C::mtLogonToMyAccount, "*******"}, SCase{C::mtLogonToMyAccountResponse, "*******"},
                        SCase{C::mtSmsRequest, "0f1e2d3c"}}) {
    C message;
    message.m_tHeader.messagetype = c.type;
    message.SetPresent(C::ieGuidV1);
    message.m_tGuidV1.Text = "0f1e2d3c";
    EXPECT_EQ(message.Dump(), std::string("IEGuidV1:\n    Text=") + c.text) << static_cast<int>(c.type);
  }
}

// The joining line feed is added without looking at how the previous text ended. A list that
// already closes with one is therefore followed by an empty line, and when it is the last element
// its own line feed remains at the end.
TEST(MessageDump, OwnLineFeedsStayAndLeaveAnEmptyLine) {
  C message;
  message.SetPresent(C::ieUsernameV1List);
  message.SetPresent(C::ieResponseRequiredV1);
  EXPECT_EQ(message.Dump(), "IEUsernameList:\n    count=0\n\nIEResponseRequiredV1:");
  message.SetPresent(C::ieResponseRequiredV1, false);
  EXPECT_EQ(message.Dump(), "IEUsernameList:\n    count=0\n");
}

TEST(MessageDump, UnknownElementsComeLastInArrivalOrder) {
  // On the wire the unknown elements come first.
  LegacyTest::CBytes body;
  body.U32(1);
  LegacyTest::CBytes wire = LegacyTest::CBytes::WithHeader(C::mtPing);
  // Builds the elements 400 with four bytes, 336 with none and 12, a call id with one byte for the
  // initiator and four for the number 77. The two unknown ones are put first so that the dump has
  // to move them behind the known one.
  wire.Element(400, body).Element(336, LegacyTest::CBytes{}).Element(12, LegacyTest::CBytes{}.U8(1).U32(77)).End();
  C message;
  ASSERT_TRUE(message.Decode(C::kCheckConnectionServerSession, wire.data(), wire.size(), true));
  const std::vector<std::string> lines = Lines(message.Dump());
  // Stops the test before the lines are indexed from the end, because size() - 6 would wrap round
  // to a huge index if there were fewer. The six are two unknown elements of three lines each.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[lines.size() - 6], "IEUnknown:");
  EXPECT_EQ(lines[lines.size() - 5], "    Identifier=dec:400 hex:0x190");
  EXPECT_EQ(lines[lines.size() - 4], "    DataSize  =4");
  EXPECT_EQ(lines[lines.size() - 2], "    Identifier=dec:336 hex:0x150");
  EXPECT_NE(message.Dump().find("IECallIdV1:\n    bInitiator=yes\n    uiCallId  =77\nIEUnknown:"), std::string::npos);
}

// A single record and a list of the same element type have separate presence. AddUsername marks
// the list present by itself, whereas the single record needs SetPresent.
TEST(MessageDump, SingleRecordAndListAreBothShown) {
  C message;
  message.m_tUsernameV1.username = "single";
  message.SetPresent(C::ieUsernameV1);
  IEUsernameV1 listed;
  listed.username = "listed";
  message.AddUsername(listed);
  EXPECT_EQ(message.Dump(),
            "IEUsernameV1:\n    username=single\n"
            "IEUsernameList:\n    count=1\n    IEUsernameV1:\n        username=listed\n");
}

TEST(MessageDump, HoldersWithoutANameShowUnknown) {
  C message;
  // The number is marked present before the string but is dumped after it: neither the order of
  // the SetPresent calls nor the element numbers 305 and 314 decide the order of the text.
  message.SetPresent(C::ieSingleUInt305);
  message.m_tSingleUInt305.uiValue = 9;
  message.SetPresent(C::ieSingleString314);
  message.m_tSingleString314.Value = std::string(1, 'v');  // not = "v": a false -Wrestrict of GCC 12
  EXPECT_EQ(message.Dump(),
            "IESingleString:\n    Type =unknown (314)\n    Value=v\n"
            "IESingleUInt:\n    Type   =unknown (305)\n    uiValue=9");
}

TEST(MessageDump, SecretsOfAWholeMessageNeverShow) {
  C message;
  message.m_tPasswordV1.password = "hunter2";
  message.m_tOldPasswordV1.password = "hunter1";
  message.m_tVerificationCodeV1.VerificationCode = "482913";
  message.m_tCryptoKeyV1.length = 6;
  const char key[] = "SECRET";
  // Copies the six letters without the closing zero, matching the length set above. The same word
  // is part of the server message below, so one search covers both places.
  std::memcpy(message.m_tCryptoKeyV1.key.data(), key, 6);
  message.m_tNgErrorServerMessage.Set("TOPSECRET", 9);
  for (C::EIE ie : {C::ieHeaderV2, C::iePasswordV1, C::ieOldPasswordV1, C::ieVerificationCodeV1, C::ieCryptoKeyV1,
                    C::ieNgErrorServerMessage}) {
    message.SetPresent(ie);
  }
  const std::string text = message.Dump();
  // "hunter" is the common start of both passwords, so one search finds either of them. The whole
  // text is added to a failure to show which element let it through.
  for (const char* secret : {"hunter", "482913", "SECRET"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}

// The order in which a message with every element present dumps them: the
// element (or list) and its type.
struct SOrderEntry {
  const char* header;
  // Compared only for IESingleString and IESingleUInt, whose headers repeat and whose dumps show
  // the type. For the other rows it says which element is meant, but the test does not check it.
  int type;
};
// A new element has to be entered at the place where the dump puts it, which is not in the order
// of the numbers. A list follows directly after the single record of the same type.
const SOrderEntry kDumpOrder[] = {
    {"IEHeaderV2", 37}, {"IEUsernameV1", 2}, {"IEUsernameList", 2}, {"IEPasswordV1", 3},
    {"IEOldPasswordV1", 264}, {"IEEmailAddressV1", 28}, {"IEEmailAddressV2", 126}, {"IEOldEmailAddressV2", 268},
    {"IEDisplayNameV1", 59}, {"IESingleString", 262}, {"IESingleString", 314}, {"IESingleString", 127},
    {"IESingleString", 128}, {"IESingleString", 129}, {"IESingleString", 130}, {"IESingleString", 131},
    {"IESingleString", 132}, {"IESingleString", 142}, {"IESingleUInt", 144}, {"IESmsIdV1", 146},
    {"IEUserStatusV1", 4}, {"IEUserStatusV2", 31}, {"IECountryV1", 33}, {"IELanguageV1", 38},
    {"IEProductInfoV1", 5}, {"IELogonMediaInfoV1", 52}, {"IEProcessVersionV1", 43}, {"IEQoxInfoV1", 20},
    {"IEMultiPartV1", 258}, {"IEMultiPartV2", 302}, {"IEUserInfoV2", 19}, {"IEUserInfoList", 19},
    {"IEHeartbeatIntervalV1", 9}, {"IEIntervalV1", 158}, {"IEResultV1", 10}, {"IESearchInfoV1", 11},
    {"IESearchInfoV2", 48}, {"IESearchInfoV3", 73}, {"IECallIdV1", 12}, {"IEFileIdV2", 145},
    {"IETimezoneV1", 13}, {"IESourceV1", 14}, {"IESourceV2", 29}, {"IESourceV3", 112}, {"IEDestinationV1", 15},
    {"IEDestinationIsContactV1", 139}, {"IEOtherPartyTypeV1", 23}, {"IEMediaInfoV1", 16}, {"IEMediaInfoV2", 50},
    {"IEClientIdentifierV1", 17}, {"IEEndCauseV1", 18}, {"IEReasonV1", 81}, {"IEBalanceV2", 32},
    {"IEBalanceV3", 77}, {"IEBalanceV4", 85}, {"IEBonusV1", 269}, {"IEBonusV2", 279}, {"IESessionInfoV1", 22},
    {"IEChatInfoV1", 82}, {"IEUSRestorationInfoV1", 24}, {"IECryptoKeyV1", 25}, {"IEMacAddressV1", 26},
    {"IEPublicAddressV1", 44}, {"IEPublicAddressIPV6V1", 319}, {"IEPrivateAddressV1", 36},
    {"IEResponseRequiredV1", 27}, {"IEReUseSessionV1", 55}, {"IEDateTimeV1", 30}, {"IEClientDateTimeV1", 114},
    {"IEVoipInPhoneNrV1", 45}, {"IETickCountV1", 34}, {"IEChargeInfoV1", 35}, {"IEChargeInfoV2", 256},
    {"IEClientStatsV1", 39}, {"IEClientStatsV2", 49}, {"IECallStatsV3", 58}, {"IEPSTNCallStartStatsV1", 68},
    {"IEPSTNCallEndStatsV1", 69}, {"IEUniqueIdV1", 47}, {"IEMailRequestV1", 51}, {"IEForwardInfoV1", 53},
    {"IEQueryIdV1", 54}, {"IEWindowMsgV1", 263}, {"IEGroupAcknowledgeV1", 56}, {"IEDisablePingTestV1", 57},
    {"IESAREnabledV1", 70}, {"IEContactGroupV1", 60}, {"IEContactGroupList", 60}, {"IEContactGroupNrV1", 106},
    {"IEApprovalTextV1", 61}, {"IESessionTypeV1", 62}, {"IEStartForwardInfoV1", 67},
    {"IEP2PForwardOriginalCallIdV1", 63}, {"IEOverruleForwardingV1", 64}, {"IEForwardingActiveV1", 65},
    {"IEChatTextV1", 66}, {"IEChecksumV1", 71}, {"IEGenericTextV1", 72}, {"IERtpPayLoadTypeV1", 74},
    {"IEFairUsePolicyExceededV1", 75}, {"IEUsingHttpsConnectionV1", 76}, {"IEGatewaySpecifierV1", 78},
    {"IENodeSpecifierV1", 79}, {"IEWanSpecifierV2", 138}, {"IEUseP2PProxyV1", 84},
    {"IEFreeDaysExpirationInfoV1", 105}, {"IEVoucherExpirationInfoV1", 87}, {"IEQueuedMessageV1", 88},
    {"IEQueuedMessageV2", 91}, {"IEClickToCallChargeInfoV1", 89}, {"IEBinaryDataV1", 90},
    {"IENgAdditionalCallControlVoipBearerMessageV1", 322}, {"IENgErrorServerMessage", 323},
    {"IEEndLocationV1", 92}, {"IEDemoV1", 93}, {"IENoEmailV1", 265}, {"IEChangeEmailWithoutVerification", 266},
    {"IEEmailVerified", 272}, {"IEVerificationToOldMailAddressSent", 267}, {"IEGuidV1", 94},
    {"IESmsChargeInfoV1", 95}, {"IEPhoneNrInfoV1", 96}, {"IEClientTypeV1", 97}, {"IEMaxTariffV1", 98},
    {"IEClickToCallTypeV1", 99}, {"IEAlternativeChargeInfoV2", 101}, {"IECallerIdV2", 133},
    {"IESmsRequestTypeV1", 103}, {"IEDialoutRequestTypeV1", 277}, {"IEVerificationInfoV1", 104},
    {"IEContactTypeV1", 107}, {"IEDpcV1", 108}, {"IENodeGroupV1", 109}, {"IESystemUsernameV1", 110},
    {"IEMediaAddressV1", 111}, {"IESmsResultV1", 155}, {"IEVerificationCodeV1", 115},
    {"IETransactionStateV1", 283}, {"IEVerificationAttemptsV1", 285}, {"IEVerificationCallDurationV1", 118},
    {"IECarrierNumberV1", 116}, {"IESmsBillingStatisticsInfoV1", 117}, {"IESmsVcardV1", 150},
    {"IEUserServerStatsV1", 119}, {"IERtpRfc2833InfoV1", 120}, {"IEDtmfInfoV1", 121}, {"IECodecInfoV1", 122},
    {"IEMediaFrameInfoV1", 123}, {"IEQ850CauseValueV1", 124}, {"IEAutoModifyContactStatsV1", 259},
    {"IESmsBillingStatisticsInfoV2", 125}, {"IELeastCostChargeInfoV1", 134},
    {"IELeastCostClickToCallChargeInfoV1", 135}, {"IELeastCostSmsChargeInfoV1", 136},
    {"IEExtendedChargeInfoV1", 137}, {"IEContactAttributesV1", 140}, {"IEContactAttributesV2", 317},
    {"IEDisplayPictureChecksumV1", 141}, {"IECallDurationV1", 147}, {"IEService_ONumberV1", 148},
    {"IEOutboundNodeOpcDpcSpecifierV1", 149}, {"IEDirectRtpNumberV1", 151}, {"IEDirectRtpActiveV1", 152},
    {"IEVideoCodecV1", 153}, {"IEPrefixV1", 154}, {"IESPRuleIdV1", 157}, {"IEAccountCreationDateV1", 159},
    {"IEAccountStatusV1", 289}, {"IEAccountStatusV2", 316}, {"IEConnectionMethodV1", 291},
    {"IEPlatformIdV1", 301}, {"IEMediaEncryptionV1", 308}, {"IESmsCarrierExcludeV1", 257},
    {"IESmsCarrierExcludeList", 257}, {"IESyncInfoValidV1", 261}, {"IEDoNotCreateQoxAccountV1", 270},
    {"IEQoxUserPropertiesV1", 271}, {"IEValidateDateV1", 273}, {"IESingleString", 274}, {"IESingleString", 275},
    {"IESingleString", 276}, {"IET38InfoV1", 278}, {"IESingleString", 280}, {"IEVerifyTypeV1", 281},
    {"IEProcessOriginV1", 282}, {"IEMyGeoNumberIdV1", 284}, {"IECurrencyDetailsV1", 286},
    {"IESingleString", 287}, {"IESingleString", 288}, {"IESubscriptionMutationV1", 290},
    {"IEHttpsProxyAddressV1", 292}, {"IEHttpsProxyAbleV1", 294}, {"IESubscriptionIdentifier", 293},
    {"IEChargedV1", 295}, {"IESubscriptionInfoV1", 296}, {"IEConnectionTypeV1", 297},
    {"IEConnectionTypeV2", 315}, {"IENativeCellularNetworkType", 335}, {"IETotalChargeV1", 298},
    {"IEVerificationStatusV1", 299}, {"IEClientTxAddressAndCoMediaV1", 300}, {"IESingleUInt", 303},
    {"IESingleString", 304}, {"IESingleUInt", 305}, {"IESingleUInt", 306}, {"IESingleUInt", 307},
    {"IESingleUInt", 309}, {"IERequireTcpTransportV1", 310}, {"IEInboundCapabilitiesV1", 311},
    {"IESingleUInt", 312}, {"IESingleString", 313}, {"IESingleUInt", 318}, {"IEVoipStatReferenceV1", 320},
    {"IEVoipStatReferenceV2", 321}, {"IESingleUInt", 324}, {"IEVCCBVersionV1", 325}, {"IEResellerQoxInfo", 326},
    {"IEMediaEndPoints", 327}, {"IEAppInfo", 328}, {"IETotalChargeUnknown", 329}, {"IESipAllowed", 330},
    {"IECallingPartysCategory", 331}, {"IEProgress", 332}, {"IENonChargedTraffic", 333}, {"IENawCountryV1", 334},
};

TEST(MessageDump, EveryElementInTheFixedOrder) {
  C message;
  for (int flag = 0; flag < C::kPresenceFlagCount; ++flag) message.SetPresent(static_cast<C::EIE>(flag));
  const std::vector<std::string> lines = Lines(message.Dump());
  std::vector<std::string> headers;
  std::vector<std::string> holderTypes;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Element headers start in the first column, whereas fields and the entries of a list are
    // indented. Records nested in a list are therefore not taken for elements of their own.
    if (!lines[i].starts_with("IE")) continue;
    // A header without a colon, such as IESubscriptionInfoV1, is kept whole, because a failed
    // search gives npos and substr then runs to the end of the line.
    headers.push_back(lines[i].substr(0, lines[i].find(':')));
    if (headers.back() == "IESingleString" || headers.back() == "IESingleUInt") {
      ASSERT_LT(i + 1, lines.size());
      // The type is on the line after the header, for example "    Type =unknown (314)", and
      // everything from the bracket on is kept, here "(314)". The bracket must be there: without
      // it substr would throw.
      holderTypes.push_back(lines[i + 1].substr(lines[i + 1].find('(')));
    }
  }
  // Ends the test when the counts differ, because the loop below uses one index for both sequences
  // and would otherwise read past the end of the table.
  ASSERT_EQ(headers.size(), std::size(kDumpOrder));
  // Counts the holders seen so far, since holderTypes has an entry only for them and the element
  // index cannot be used there.
  size_t holder = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(headers[i], kDumpOrder[i].header) << "position " << i + 1;
    if (headers[i] == "IESingleString" || headers[i] == "IESingleUInt") {
      std::string type = "(";  // not "(" + ...: a false -Wrestrict of GCC 12
      type += std::to_string(kDumpOrder[i].type) + ")";
      EXPECT_EQ(holderTypes[holder++], type) << "position " << i + 1;
    }
  }
}

// Catches a presence flag that no part of the dump handles: its text would be empty and would not
// start with "IE".
TEST(MessageDump, EachPresenceFlagAloneShowsOneElement) {
  for (int flag = 0; flag < C::kPresenceFlagCount; ++flag) {
    C message;
    message.SetPresent(static_cast<C::EIE>(flag));
    const std::string text = message.Dump();
    EXPECT_TRUE(text.starts_with("IE")) << "flag " << flag << ": " << text;
  }
}

// Every record, filled with values of every size, dumps; the text begins
// with its record's name.
TEST(MessageDump, EveryRecordFilledAtRandomDumps) {
  // The seed is part of the failure messages, so a failing round can be run again by itself.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    LegacyTest::CFiller filler(seed);
    C message;
// ZORV_LEGACY_ELEMENTS calls ZORV_FILL for each element, and the element's form is pasted onto the
// helper's name to choose what to fill. The header has a member name that does not follow the m_t
// pattern, and a plain flag has no record, so these two have helpers of their own. A new form
// without a helper here does not compile.
#define ZORV_FILL_Header(type, name, record) filler.Fill(message.m_tHeader);
#define ZORV_FILL_Flag(type, name, record)
#define ZORV_FILL_OTHER(type, name, record) filler.Fill(message.m_t##name);
#define ZORV_FILL_Record ZORV_FILL_OTHER
#define ZORV_FILL_Repeated ZORV_FILL_OTHER
#define ZORV_FILL_SingleString ZORV_FILL_OTHER
#define ZORV_FILL_SingleUInt ZORV_FILL_OTHER
#define ZORV_FILL_ReadOnly ZORV_FILL_OTHER
#define ZORV_FILL_WriteOnly ZORV_FILL_OTHER
#define ZORV_FILL(type, name, form, record, named) ZORV_FILL_##form(type, name, record)
    ZORV_LEGACY_ELEMENTS(ZORV_FILL)
#undef ZORV_FILL
    for (int i = 0; i < 3; ++i) {
      // The lists are filled by hand with three entries each, because the element table above
      // reaches only the single records.
      message.AddUsername(IEUsernameV1{filler.Letters(5)});
      message.m_lstContactGroupV1.emplace_back();
      filler.Fill(message.m_lstContactGroupV1.back());
      message.m_lstSmsCarrierExcludeV1.emplace_back();
      filler.Fill(message.m_lstSmsCarrierExcludeV1.back());
      IEUserInfoV2 user;
      filler.Fill(user);
      message.AddUserInfo(user);
    }
    // Marks everything present, including the two lists filled directly through their members, so
    // that no filled record is left out of the dump.
    for (int flag = 0; flag < C::kPresenceFlagCount; ++flag) message.SetPresent(static_cast<C::EIE>(flag));
    const std::string text = message.Dump();
    EXPECT_TRUE(text.starts_with("IEHeaderV2:\n")) << seed;
    // A copy of the message has to dump to the same number of lines, which would fail if copying
    // lost an element or a list entry.
    EXPECT_EQ(Lines(text).size(), Lines(C(message).Dump()).size());
  }
}

// ---- Writing to the trace ----

struct SCountedDump {
  // Mutable because Dump is const, as TraceDump may take its argument by const reference. The
  // counter is how the test sees whether the text was built at all.
  mutable int built = 0;
  std::string Dump() const {
    ++built;
    return "dump";
  }
};

TEST(TraceDump, BuildsTheTextOnlyWhileTheTraceTakesIt) {
  using Zorv::Ng::LogTrace::CTrace;
  CTrace& trace = CTrace::GetInstance();
  // The trace is one object for the whole process, so its state is saved here and put back at the
  // end; otherwise later tests would run with it switched on or off by this one. The checks in
  // between are EXPECT and not ASSERT, so a failed one still reaches the line that restores it.
  const bool wasOn = trace.IsOn();
  SCountedDump object;
  trace.Enable(false, false);
  EXPECT_FALSE(IsDumpTraced());
  // While the trace is off the object is not asked for its text, which spares the cost of building
  // a large dump that nobody would read.
  TraceDump(object);
  EXPECT_EQ(object.built, 0);
  trace.Enable(true, false);
  EXPECT_TRUE(IsDumpTraced());
  TraceDump(object);
  EXPECT_EQ(object.built, 1);
  trace.Enable(wasOn, false);
}

}  // namespace
