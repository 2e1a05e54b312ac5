// CDialPadModel: the dial pad behind the main window's "Dialpad" tab,
// without its window. Twelve keys, 0 to 9, star and hash: a press sends the
// key's tone into the connected call (when there is one), plays its sound
// and appends the key to the main window's number, so the one pad dials and
// sends tones during a call.
//
//   CDialPadModel pad(host);
//   pad.OnKey(DialPad::kFive);   // PlayDtmf('5'), AppendToNumber("5")
//
// Threads: the GUI thread; OnKey holds the framework lock.
#pragma once

#include <array>
#include <string>

namespace Zorv::Views {

class IViewsHost;

namespace DialPad {
inline constexpr int kInfo = 1382;
inline constexpr int kZero = 1003;  // 1003 to 1012: the digits 0 to 9
inline constexpr int kFive = 1008;
inline constexpr int kNine = 1012;
inline constexpr int kStar = 1013;
inline constexpr int kHash = 1014;
}  // namespace DialPad

class CDialPadModel {
 public:
  // The controls in the order the pane binds them to the skin.
  struct SKey {
    int controlId;
    const char* skinId;
  };
  static const std::array<SKey, 13>& Bindings();

  explicit CDialPadModel(IViewsHost& host) : host_(host) {}

  // The key of a control ('0' to '9', '*', '#'); 0 for another control.
  static char KeyOf(int controlId);
  void OnKey(int controlId);
  // The key's tooltip; empty for other controls.
  static std::string TooltipText(int controlId);

 private:
  IViewsHost& host_;
};

}  // namespace Zorv::Views
