// What the control interface's host needs of the main window: the things a
// user does in it, which other programs may ask for too (bring it to the
// front, show a tab, press its keys, edit the number being dialled), the
// direct-call and SMS panes, and the user's own profile that it keeps.
//
// The main window fills it when it exists; until then the host has none,
// and the commands that need it get no answer.
//
// Every operation is called on the control interface's message thread; the
// window does the work on its own thread (it posts to itself), except
// GetDialText, GetCurrentTab and GetOwnProfile, which read what it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CContactRecord;

namespace Zorv::App {

class IControlWindow {
 public:
  // Key codes PostKey takes beside characters.
  static constexpr uint32_t kKeyEnter = 13;
  static constexpr uint32_t kKeyEscape = 27;
  static constexpr uint32_t kKeyLeft = 37;
  static constexpr uint32_t kKeyUp = 38;
  static constexpr uint32_t kKeyRight = 39;
  static constexpr uint32_t kKeyDown = 40;
  static constexpr uint32_t kKeyDelete = 46;
  // Tabs: 1050 start, 1051 contacts, 1052 dial pad, 1053 direct call, 1054
  // SMS, 1055 history, 1056 active calls.
  static constexpr uint32_t kFirstTab = 1050;

  virtual void BringToFront() = 0;
  virtual void HideToTray() = 0;
  virtual void ShowTab(uint32_t tabId) = 0;
  // A key as the control interface presses it: a character (its code
  // point) or one of the codes above.
  virtual void PostKey(uint32_t key) = 0;
  virtual void ClearDialText() = 0;
  virtual void SetDialText(const std::string& text) = 0;
  virtual std::string GetDialText() = 0;
  virtual uint32_t GetCurrentTab() = 0;
  // The direct-call pane takes the numbers that the interface stored.
  virtual void ShowDirectCallNumbers(const std::string& to, const std::string& from) = 0;
  // Dials through the direct-call pane's path with the numbers stored;
  // `callType` as Dial's. False when refused.
  virtual bool DialDirect(uint32_t callType, const std::string& target, uint32_t& callId) = 0;
  // Dials through the main window's own dialling (its refusals, rows and
  // history, on its thread) with its call type: 0 the dialling tells from
  // the text, 1 a user of the service. The answer (with the call's id) when
  // the window dials, none when it leaves the call to the host.
  virtual std::optional<bool> Dial(uint32_t callType, const std::string& target, bool destinationIsContact,
                                   uint32_t& callId) {
    (void)callType;
    (void)target;
    (void)destinationIsContact;
    (void)callId;
    return std::nullopt;
  }
  // The user's own status, chosen as in the window's status menu (with its
  // idle timer, and the sign-in or sign-out with its question): 3 online
  // (a sign-in when logged off), 2 signed out (`forgetPassword`: and the
  // password forgotten), 4 away, 5 not available, 6 busy, 7 appear offline.
  virtual void SetUserStatus(int32_t status, bool forgetPassword) = 0;
  // Sends `text` to each recipient of the list; false when nothing was sent.
  virtual bool SendSms(const std::string& recipients, const std::string& originator, const std::string& text) = 0;
  // The user's own profile with its presence; false when not logged on.
  virtual bool GetOwnProfile(CContactRecord& profile) = 0;

 protected:
  ~IControlWindow() = default;
};

}  // namespace Zorv::App
