// Device names as XML element names: the per-microphone settings file keeps
// one element per device, named after the device, and a device name may
// hold any byte ("Microphone (USB Audio)").
//
// EncodeXmlElementName keeps ASCII letters and digits and writes every other
// byte, the underscore too, as "_x" and four lower-case hexadecimal digits
// and "_" (a blank becomes _x0020_); DecodeXmlElementName reverses it, so
// every name comes back byte for byte. Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Zorv::Audio {

std::string EncodeXmlElementName(std::string_view name);
// An underscore followed by at least six characters starts an escape: the
// (up to four) hexadecimal digits two places after it give the byte (its
// low eight bits) and the seven characters are consumed. Anything else,
// such as an underscore near the end, is copied as it stands.
std::string DecodeXmlElementName(std::string_view text);

}  // namespace Zorv::Audio
