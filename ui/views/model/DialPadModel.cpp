/*
 * Translates the pad's control ids into key characters, skin names and tooltips, and passes
 * presses on. A press becomes a character first; if there is one, the host plays its tone and then
 * appends it to the number, both under the framework lock. Nothing is stored besides the host
 * reference.
 */
#include "ui/views/model/DialPadModel.h"

#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/views/model/ViewsHost.h"

namespace Zorv::Views {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::array<CDialPadModel::SKey, 13>& CDialPadModel::Bindings() {
  // "0" comes after "9" here although its id is the first of the range.
  static const std::array<SKey, 13> kBindings = {{
      {DialPad::kInfo, "numpad.info"},
      {1004, "numpad.1"},
      {1005, "numpad.2"},
      {1006, "numpad.3"},
      {1007, "numpad.4"},
      {1008, "numpad.5"},
      {1009, "numpad.6"},
      {1010, "numpad.7"},
      {1011, "numpad.8"},
      {1012, "numpad.9"},
      {DialPad::kZero, "numpad.0"},
      {DialPad::kStar, "numpad.asterisk"},
      {DialPad::kHash, "numpad.hash"},
  }};
  return kBindings;
}

char CDialPadModel::KeyOf(int controlId) {
  if (controlId >= DialPad::kZero && controlId <= DialPad::kNine) {
    // Relies on the ten digit ids being consecutive: 1008 - 1003 is 5, which gives '5'.
    return static_cast<char>('0' + (controlId - DialPad::kZero));
  }
  if (controlId == DialPad::kStar) return '*';
  if (controlId == DialPad::kHash) return '#';
  return 0;
}

void CDialPadModel::OnKey(int controlId) {
  const char key = KeyOf(controlId);
  // The digit zero passes this test, since the character '0' is not the value 0.
  if (key == 0) return;
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CChildDlgNumpad::OnBnClickedButtonNumpad");
  host_.PlayDtmf(key);
  host_.AppendToNumber(std::string(1, key));
}

// The text ids need a table: the digits 1 to 9 use 257 to 265 in order, but 0 uses 214.
std::string CDialPadModel::TooltipText(int controlId) {
  switch (controlId) {
    case 1003: return LoadTranslatedString(214, "The '0' digit");
    case 1004: return LoadTranslatedString(257, "The '1' digit");
    case 1005: return LoadTranslatedString(258, "The '2' digit");
    case 1006: return LoadTranslatedString(259, "The '3' digit");
    case 1007: return LoadTranslatedString(260, "The '4' digit");
    case 1008: return LoadTranslatedString(261, "The '5' digit");
    case 1009: return LoadTranslatedString(262, "The '6' digit");
    case 1010: return LoadTranslatedString(263, "The '7' digit");
    case 1011: return LoadTranslatedString(264, "The '8' digit");
    case 1012: return LoadTranslatedString(265, "The '9' digit");
    case DialPad::kStar: return LoadTranslatedString(266, "The asterisk");
    case DialPad::kHash: return LoadTranslatedString(267, "The hash");
    default: return {};
  }
}

}  // namespace Zorv::Views
