/*
 * Grabs key combinations on the X root window, so that they arrive whichever program has the
 * focus, and turns their presses into hot key ids. The class opens its own X connection. Register
 * replaces the whole set of grabs and records in grabs_ those it obtained; TakePressed matches
 * waiting events against that list, and ConnectionFd gives the descriptor to watch for them.
 * Without a display, or built without X11, Register returns false and TakePressed returns nothing.
 */
#include "app/mainwindow/GlobalHotKeys.h"

#include <atomic>

#include "framework/trace/Trace.h"

#ifdef ZORV_HAVE_X11
// Last: Xlib's macros (Status, Bool, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Zorv::App {

namespace {

// The hot keys' modifier bits (1 Alt, 2 Control, 4 Shift, 8 the logo key).
unsigned XModifiers(uint32_t modifiers) {
  // A value of 3, Alt with Control, becomes Mod1Mask | ControlMask. Bits above 8 are ignored.
  unsigned mask = 0;
  if (modifiers & 1) mask |= Mod1Mask;
  if (modifiers & 2) mask |= ControlMask;
  if (modifiers & 4) mask |= ShiftMask;
  if (modifiers & 8) mask |= Mod4Mask;
  return mask;
}

// Caps Lock and Num Lock do not change a hot key.
constexpr unsigned kIgnoredLocks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Grabs are answered asynchronously: a refusal comes as an error, caught
// here while Register waits for the server.
std::atomic<bool> gRefused{false};
// While installed it receives the errors of every X connection in the process. Only BadAccess is
// noted; others are swallowed, where Xlib's default handler would end the program.
int CatchRefusal(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) gRefused = true;
  return 0;
}

}  // namespace

// Takes Windows virtual key codes and returns 0 for a code it does not know. The ranges rely on
// keysyms running in sequence: 0x74 gives XK_F1 + 4, which is XK_F5. Letters map to the lower-case
// keysym, as Shift travels in the modifier bits.
unsigned long KeySymOfVirtualKey(uint32_t key) {
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
  if (key >= 0x60 && key <= 0x69) return XK_KP_0 + (key - 0x60);
  if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70);
  switch (key) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6D: return XK_KP_Subtract;
    default: return 0;
  }
}

CGlobalHotKeys::CGlobalHotKeys(const std::string& display) {
  // A null name makes Xlib use the DISPLAY environment variable.
  display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (display_ == nullptr) ZORV_TRACE("CGlobalHotKeys - no X display: the global hot keys are not available");
}

// The grabs are released first, as that needs the connection still open.
CGlobalHotKeys::~CGlobalHotKeys() {
  if (display_ == nullptr) return;
  UngrabAll();
  XCloseDisplay(display_);
}

int CGlobalHotKeys::ConnectionFd() const { return display_ != nullptr ? ConnectionNumber(display_) : -1; }

// Expects an open display, which both callers check. Each grab is undone with the same four lock
// combinations it was made with. XSync sends the buffered requests; False keeps events already
// queued.
void CGlobalHotKeys::UngrabAll() {
  const Window root = DefaultRootWindow(display_);
  for (const SGrab& grab : grabs_) {
    for (const unsigned locks : kIgnoredLocks) {
      XUngrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers | locks, root);
    }
  }
  grabs_.clear();
  XSync(display_, False);
}

// One failed key does not stop the others: they stay grabbed and the result is false. With a
// display and no key asked for, the result is true.
bool CGlobalHotKeys::Register(const std::array<SHotkeyGrab, kHotkeyCount>& grabs) {
  ZORV_TRACE("CCalvanetDlg::RegisterHotKeys");
  if (display_ == nullptr) return false;
  UngrabAll();
  const Window root = DefaultRootWindow(display_);
  bool allGrabbed = true;
  for (const SHotkeyGrab& grab : grabs) {
    if (!grab.grab) continue;
    const KeySym symbol = KeySymOfVirtualKey(grab.key.keyCode);
    const KeyCode keycode = symbol != 0 ? XKeysymToKeycode(display_, symbol) : 0;
    // Zero means an unknown code or a key the keyboard lacks. It must not reach XGrabKey, where
    // keycode 0 is AnyKey and would grab the whole keyboard.
    if (keycode == 0) {
      ZORV_TRACE("CCalvanetDlg::RegisterHotKeys - no key for code %u", grab.key.keyCode);
      allGrabbed = false;
      continue;
    }
    const SGrab entry{grab.id, keycode, XModifiers(grab.key.modifiers)};
    // Errors from earlier requests are delivered before the handler is swapped, so they are not
    // mistaken for a refusal of this key.
    XSync(display_, False);
    gRefused = false;
    XErrorHandler previous = XSetErrorHandler(&CatchRefusal);
    // X compares modifiers exactly, so a grab of Control+A alone would miss the press while Num
    // Lock is on. Hence one grab for each lock combination.
    for (const unsigned locks : kIgnoredLocks) {
      XGrabKey(display_, keycode, entry.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    // Waits until the server has handled the four grabs; restoring the handler sooner would send a
    // refusal to the previous one.
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (gRefused) {
      // Another program holds the key: what we did get goes back.
      for (const unsigned locks : kIgnoredLocks) XUngrabKey(display_, keycode, entry.modifiers | locks, root);
      XSync(display_, False);
      ZORV_TRACE("CCalvanetDlg::RegisterHotKeys - hot key %d is another program's", grab.id);
      allGrabbed = false;
      continue;
    }
    // Only keys obtained in all four combinations are recorded.
    grabs_.push_back(entry);
  }
  return allGrabbed;
}

// Returns ids in the order pressed. An id can appear several times, for instance when a held key
// repeats.
std::vector<int> CGlobalHotKeys::TakePressed() {
  std::vector<int> pressed;
  if (display_ == nullptr) return pressed;
  // XPending does not wait, and XNextEvent runs only when an event is there, so this never blocks.
  // The queue is emptied completely because events Xlib has already read no longer make the
  // descriptor readable.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != KeyPress) continue;
    // With Num Lock on, Control arrives as ControlMask | Mod2Mask and is reduced to ControlMask.
    // The mask in the comparison below also drops other bits, such as mouse buttons.
    const unsigned state = event.xkey.state & ~(LockMask | Mod2Mask);
    for (const SGrab& grab : grabs_) {
      if (grab.keycode == event.xkey.keycode && grab.modifiers == (state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask))) {
        pressed.push_back(grab.id);
      }
    }
  }
  return pressed;
}

}  // namespace Zorv::App

#else  // no X11: the platform gives no global hot keys

namespace Zorv::App {

unsigned long KeySymOfVirtualKey(uint32_t) { return 0; }
CGlobalHotKeys::CGlobalHotKeys(const std::string&) {
  ZORV_TRACE("CGlobalHotKeys - built without X11: the global hot keys are not available");
}
CGlobalHotKeys::~CGlobalHotKeys() = default;
int CGlobalHotKeys::ConnectionFd() const { return -1; }
void CGlobalHotKeys::UngrabAll() {}
// False even when no key is asked for, unlike the X11 build with an open display.
bool CGlobalHotKeys::Register(const std::array<SHotkeyGrab, kHotkeyCount>&) { return false; }
std::vector<int> CGlobalHotKeys::TakePressed() { return {}; }

}  // namespace Zorv::App

#endif
