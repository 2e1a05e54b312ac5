// The five global hot keys (app/MainKeys.h) as key grabs on the X server's
// root window: where the desktop session runs on X11 they reach the program
// whichever window has the keyboard. Elsewhere (Wayland, no display) the
// platform offers no such grab and they are not available.
//
//   CGlobalHotKeys hotKeys;                        // $DISPLAY
//   if (hotKeys.IsAvailable()) hotKeys.Register(HotkeysToGrab(settings));
//   ... the connection's descriptor is readable:
//   for (int id : hotKeys.TakePressed()) keys.OnHotKey(id);
//
// A key another program has grabbed already is refused by the X server; the
// others are grabbed all the same (Register answers false). The key's
// modifiers are matched with Caps Lock and Num Lock either way.
// One thread at a time.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/MainKeys.h"

typedef struct _XDisplay Display;

namespace Zorv::App {

class CGlobalHotKeys {
 public:
  // `display` empty: the session's ($DISPLAY).
  explicit CGlobalHotKeys(const std::string& display = {});
  ~CGlobalHotKeys();
  CGlobalHotKeys(const CGlobalHotKeys&) = delete;
  CGlobalHotKeys& operator=(const CGlobalHotKeys&) = delete;

  bool IsAvailable() const { return display_ != nullptr; }
  // Grabs the keys to grab and gives up the others; false when the X server
  // refused one (or there is no X server).
  bool Register(const std::array<SHotkeyGrab, kHotkeyCount>& grabs);
  // The X connection's descriptor (-1 without one).
  int ConnectionFd() const;
  // The ids of the hot keys pressed since the last call, in order.
  std::vector<int> TakePressed();

 private:
  struct SGrab {
    int id;
    unsigned keycode;
    unsigned modifiers;
  };
  void UngrabAll();

  Display* display_ = nullptr;
  std::vector<SGrab> grabs_;
};

// The X key symbol of a virtual-key code (0: none we know).
unsigned long KeySymOfVirtualKey(uint32_t virtualKey);

}  // namespace Zorv::App
