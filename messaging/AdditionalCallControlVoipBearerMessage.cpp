/*
 * Supplies the constructor and the enum-to-text functions of the voice bearer message. The header
 * hands those functions to the enum fields, which use them when the message is dumped. Each text
 * table is searched by number, so its numbers must stay equal to the enum values in the header.
 */
#include "messaging/AdditionalCallControlVoipBearerMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kAuthenticationTypeTexts[] = {{0, "None"}, {1, "HMAC SHA1 32"}, {2, "HMAC SHA1 80"}};
// Starts at 1 like the enum, so 0 has no text here.
constexpr SEnumText kCandidateTypeTexts[] = {{1, "RTP"}, {2, "RTCP"}};
constexpr SEnumText kModeTexts[] = {{0, "eClient"}, {1, "eServer"}};
constexpr SEnumText kHashFunctionTexts[] = {{0, "None"},   {1, "SHA1"},   {2, "SHA224"}, {3, "SHA256"},
                                            {4, "SHA384"}, {5, "SHA512"}, {6, "MD5"},    {7, "MD2"}};

}  // namespace

// Runs after all elements declared in the class have been constructed, so the table is built over
// complete members.
CAdditionalCallControlVoipBearerMessage::CAdditionalCallControlVoipBearerMessage() { BuildIETable(); }

std::string CAdditionalCallControlVoipBearerMessage::CPayLoadInfo::GetCodecText(Zorv::Codecs::ECodec codec) {
  return Zorv::Codecs::GetCodecName(codec);
}

std::string CAdditionalCallControlVoipBearerMessage::CEncryption::GetAuthenticationTypeText(
    EAuthenticationType value) {
  return EnumText(kAuthenticationTypeTexts, value);
}

std::string CAdditionalCallControlVoipBearerMessage::CIceCandidate::GetCandidateTypeText(ECandidateType value) {
  return EnumText(kCandidateTypeTexts, value);
}

std::string CAdditionalCallControlVoipBearerMessage::CIEDtls::GetModeText(EMode value) {
  return EnumText(kModeTexts, value);
}

std::string CAdditionalCallControlVoipBearerMessage::CIEDtls::GetHashFunctionText(EHashFunction value) {
  return EnumText(kHashFunctionTexts, value);
}

}  // namespace Zorv::Ng::Messaging
