#include "messaging/VoipCommonTypes.h"

#include <algorithm>
#include <iterator>

#include "messaging/EnumTexts.h"
#include "phone/numbers/CountryTable.h"

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

namespace {

constexpr SEnumText kPlatformTexts[] = {
    {1, "WindowsDesktop"}, {2, "iOS"},           {3, "Android"},       {4, "Symbian"},
    {5, "BlackBerry"},     {6, "WP7"},           {7, "Calvanet-Mac"},  {8, "WindowsMobile"},
    {9, "WindowsPhone8"},  {10, "WindowsRT"},    {11, "Browser"},      {12, "MobileBrowser"},
    {13, "ChromePlugin"},  {14, "SymbianJava"},  {15, "Asha"},
};

constexpr SEnumText kDevicePlatformTexts[] = {
    {-1, "Error"},         {1, "Windows"},        {2, "iOS"},            {3, "Android"},
    {4, "Symbian"},        {5, "BlackBerry"},     {6, "WindowsPhone7"},  {7, "Calvanet-Mac"},
    {8, "WindowsMobile"},  {9, "WindowsPhone8"},  {10, "WindowsRT"},     {11, "Browser"},
    {12, "MobileBrowser"}, {13, "ChromePlugin"},  {14, "SymbianJava"},   {15, "Asha"},
};

constexpr SEnumText kLanguageTypeTexts[] = {
    {0, "Iso639Alpha2"}, {1, "Iso639Alpha3Bibliographic"}, {2, "Iso639Alpha3Terminologic"}, {3, "MsLocaleID"}};

constexpr SEnumText kConnectionProtocolTexts[] = {
    {1, "UDP"}, {2, "TCP"}, {3, "SIP"}, {4, "H323"}, {5, "VTP"}, {6, "SSL"}, {7, "Tunnel"},
};

// In code order.
constexpr SEnumText kLanguages[] = {
    {0x6161, "Afar"},  // aa
    {0x6162, "Abkhazian"},  // ab
    {0x6166, "Afrikaans"},  // af
    {0x616D, "Amharic"},  // am
    {0x6172, "Arabic"},  // ar
    {0x6173, "Assamese"},  // as
    {0x6179, "Aymara"},  // ay
    {0x617A, "Azerbaijani"},  // az
    {0x6261, "Bashkir"},  // ba
    {0x6265, "Byelorussian"},  // be
    {0x6267, "Bulgarian"},  // bg
    {0x6268, "Bihari"},  // bh
    {0x6269, "Bislama"},  // bi
    {0x626E, "Bengali"},  // bn
    {0x626F, "Tibetan"},  // bo
    {0x6272, "Breton"},  // br
    {0x6361, "Catalan"},  // ca
    {0x636F, "Corsican"},  // co
    {0x6373, "Czech"},  // cs
    {0x6379, "Welsh"},  // cy
    {0x6461, "Danish"},  // da
    {0x6465, "German"},  // de
    {0x647A, "Bhutani"},  // dz
    {0x656C, "Greek"},  // el
    {0x656E, "English"},  // en
    {0x656F, "Esperanto"},  // eo
    {0x6573, "Spanish"},  // es
    {0x6574, "Estonian"},  // et
    {0x6575, "Basque"},  // eu
    {0x6661, "Persian"},  // fa
    {0x6669, "Finnish"},  // fi
    {0x666A, "Fiji"},  // fj
    {0x666F, "Faeroese"},  // fo
    {0x6672, "French"},  // fr
    {0x6679, "Frisian"},  // fy
    {0x6761, "Irish"},  // ga
    {0x6764, "Scots Gaelic"},  // gd
    {0x676C, "Galician"},  // gl
    {0x676E, "Guarani"},  // gn
    {0x6775, "Gujarati"},  // gu
    {0x6861, "Hausa"},  // ha
    {0x6869, "Hindi"},  // hi
    {0x6872, "Croatian"},  // hr
    {0x6875, "Hungarian"},  // hu
    {0x6879, "Armenian"},  // hy
    {0x6961, "Interlingua"},  // ia
    {0x6965, "Interlingue"},  // ie
    {0x696B, "Inupiak"},  // ik
    {0x696E, "Indonesian"},  // in
    {0x6973, "Icelandic"},  // is
    {0x6974, "Italian"},  // it
    {0x6975, "Inuktut"},  // iu
    {0x6977, "Hebrew"},  // iw
    {0x6A61, "Japanese"},  // ja
    {0x6A69, "Yiddish"},  // ji
    {0x6A77, "Javanese"},  // jw
    {0x6B61, "Georgian"},  // ka
    {0x6B6B, "Kazakh"},  // kk
    {0x6B6C, "Greenlandic"},  // kl
    {0x6B6D, "Cambodian"},  // km
    {0x6B6E, "Kannada"},  // kn
    {0x6B6F, "Korean"},  // ko
    {0x6B73, "Kashmiri"},  // ks
    {0x6B75, "Kurdish"},  // ku
    {0x6B79, "Kirghiz"},  // ky
    {0x6C61, "Latin"},  // la
    {0x6C6E, "Lingala"},  // ln
    {0x6C6F, "Laothian"},  // lo
    {0x6C74, "Lithuanian"},  // lt
    {0x6C76, "Latvian, Lettish"},  // lv
    {0x6D67, "Malagasy"},  // mg
    {0x6D69, "Maori"},  // mi
    {0x6D6B, "Macedonian"},  // mk
    {0x6D6C, "Malayalam"},  // ml
    {0x6D6E, "Mongolian"},  // mn
    {0x6D6F, "Moldavian"},  // mo
    {0x6D72, "Marathi"},  // mr
    {0x6D73, "Malay"},  // ms
    {0x6D74, "Maltese"},  // mt
    {0x6D79, "Burmese"},  // my
    {0x6E61, "Nauru"},  // na
    {0x6E65, "Nepali"},  // ne
    {0x6E6C, "Dutch"},  // nl
    {0x6E6F, "Norwegian"},  // no
    {0x6F63, "Occitan"},  // oc
    {0x6F6D, "Oromo"},  // om
    {0x6F72, "Oriya"},  // or
    {0x7061, "Punjabi"},  // pa
    {0x706C, "Polish"},  // pl
    {0x7073, "Pashto"},  // ps
    {0x7074, "Portuguese"},  // pt
    {0x7175, "Quechua"},  // qu
    {0x726D, "Rhaeto-Romance"},  // rm
    {0x726E, "Kirundi"},  // rn
    {0x726F, "Romanian"},  // ro
    {0x7275, "Russian"},  // ru
    {0x7277, "Kinyarwanda"},  // rw
    {0x7361, "Sanskrit"},  // sa
    {0x7364, "Sindhi"},  // sd
    {0x7367, "Sangro"},  // sg
    {0x7368, "Serbo-Croatian"},  // sh
    {0x7369, "Singhalese"},  // si
    {0x736B, "Slovak"},  // sk
    {0x736C, "Slovenian"},  // sl
    {0x736D, "Samoan"},  // sm
    {0x736E, "Shona"},  // sn
    {0x736F, "Somali"},  // so
    {0x7371, "Albanian"},  // sq
    {0x7372, "Serbian"},  // sr
    {0x7373, "Siswati"},  // ss
    {0x7374, "Sesotho"},  // st
    {0x7375, "Sundanese"},  // su
    {0x7376, "Swedish"},  // sv
    {0x7377, "Swahili"},  // sw
    {0x7461, "Tamil"},  // ta
    {0x7465, "Tegulu"},  // te
    {0x7467, "Tajik"},  // tg
    {0x7468, "Thai"},  // th
    {0x7469, "Tigrinya"},  // ti
    {0x746B, "Turkmen"},  // tk
    {0x746C, "Tagalog"},  // tl
    {0x746E, "Setswana"},  // tn
    {0x746F, "Tonga"},  // to
    {0x7472, "Turkish"},  // tr
    {0x7473, "Tsonga"},  // ts
    {0x7474, "Tatar"},  // tt
    {0x7477, "Twi"},  // tw
    {0x756B, "Ukrainian"},  // uk
    {0x7572, "Urdu"},  // ur
    {0x757A, "Uzbek"},  // uz
    {0x7669, "Vietnamese"},  // vi
    {0x766F, "Volapuk"},  // vo
    {0x776F, "Wolof"},  // wo
    {0x7868, "Xhosa"},  // xh
    {0x796F, "Yoruba"},  // yo
    {0x7A61, "Zhuang"},  // za
    {0x7A68, "Chinese"},  // zh
    {0x7A75, "Zulu"},  // zu
};

constexpr bool IsSorted() {
  for (size_t i = 1; i < std::size(kLanguages); ++i) {
    if (kLanguages[i - 1].value >= kLanguages[i].value) return false;
  }
  return true;
}
static_assert(IsSorted(), "the lookup needs the codes in ascending order");

}  // namespace

std::string GetCountryText(int32_t country) { return GetCountryName(country, "Unknown"); }

std::string GetPlatformText(int32_t platform) { return EnumText(kPlatformTexts, platform); }

std::string GetDevicePlatformText(int32_t platform, int32_t highest) {
  return platform > highest ? "Unknown" : EnumText(kDevicePlatformTexts, platform);
}

std::string GetLanguageTypeText(int32_t type) { return EnumText(kLanguageTypeTexts, type); }

std::string GetConnectionProtocolText(int32_t protocol) { return EnumText(kConnectionProtocolTexts, protocol); }

std::string GetLanguageText(int32_t language) { return GetLanguageNameFromIso639Code(language, "Unknown"); }

std::string GetLanguageNameFromIso639Code(int32_t code, const char* defaultText) {
  const SEnumText* end = std::end(kLanguages);
  const SEnumText* found = std::lower_bound(std::begin(kLanguages), end, code,
                                            [](const SEnumText& row, int32_t k) { return row.value < k; });
  if (found != end && found->value == code) return found->text;
  return defaultText ? defaultText : "";
}
