// What the call views ask of the main window and of the program around them
// (the direct-call pane, the dial pad and the active-calls pane): dialling,
// the key tones and the number field, answering, the main window's own
// context menu and volume, the account's own profile and country, and the
// two values of the web configuration they read. The main window fills it;
// tests record.
//
// Threads: the GUI thread, with the framework lock held by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "engine/contacts/ContactRecord.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

// Call kinds of Dial1.
inline constexpr uint32_t kDialDecide = 0;
inline constexpr uint32_t kDialUser = 1;
inline constexpr uint32_t kDialTelephone = 2;

class IViewsHost {
 public:
  // Starts a call (with `direct`, a server-set-up call from the own number
  // to the target); true when it started. The main window reports its own
  // refusals.
  virtual bool Dial1(uint32_t callKind, const std::string& target, bool direct) = 0;
  // The key's tone into the connected call, when there is one, and its sound.
  virtual void PlayDtmf(char key) = 0;
  // The main window's number field gets the text at its end, as if typed.
  virtual void AppendToNumber(const std::string& text) = 0;
  virtual void AnswerCall(int callId) = 0;
  // The main window's own context menu at a point of the screen.
  virtual void ShowMainContextMenu(int x, int y) = 0;
  // The output volume from a slider position 0 to 100.
  virtual void OnVolumeSlider(int position) = 0;
  // The account's own profile as the main window holds it (its five
  // numbers, the verified ones marked) and the account's country key.
  virtual CContactRecord OwnContact() = 0;
  virtual int32_t AccountCountry() = 0;
  // False when a chat window or one of the main window's own is in front.
  virtual bool IsOtherWindowInForeground() = 0;
  // A message box with the product name as caption; the button pressed.
  virtual int MessageBox(const std::string& text, uint32_t style) = 0;
  // The web configuration: REQUESTCHARGEINFO, and a local access number of
  // the country (false when it lists none).
  virtual bool IsRequestChargeInfoEnabled() = 0;
  virtual bool GetLocalAccessNumber(int32_t country, std::string& number) = 0;
  // The active language's number (the "language" value of web addresses).
  virtual uint32_t LanguageId() = 0;

 protected:
  ~IViewsHost() = default;
};

// The tone of `key` into the connected call, when there is one: the engine's
// part of a dial key (PlayDtmf), which the main window's dial keys all take
// (CMainTones::DialKey). False without a connected call.
bool SendDtmfToConnectedCall(Engine::CKernel& kernel, char key);

}  // namespace Zorv::Views
