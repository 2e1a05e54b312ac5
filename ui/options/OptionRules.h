// The options' rules that need no window: what a field accepts, how a page
// shows a value and how it reads it back. The option pages (OptionsPages.h)
// and the settings model (OptionsSettings.h) call these; tests drive them as
// tables.
//
//   std::string code = "08a1";
//   if (FilterAreaCode(code)) ShowInvalidCharacter();   // code is now "081"
//
// Pure functions, any thread; the chat-history ones touch the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Options {

// ---- Numbers typed into digit-only boxes ----
// The value of a box that takes digits only: nullopt for an empty box, a
// non-digit or a number past a 32-bit int (the page then says
// kEnterAnInteger and keeps its earlier value).
std::optional<int32_t> ParseIntegerField(const std::string& text);
inline constexpr const char* kEnterAnInteger = "Enter an integer.";

// ---- Page list ----
inline constexpr int kPageCount = 8;
enum EOptionsPage {
  kPageGeneral,
  kPagePrivacy,
  kPageNotifications,
  kPageSoundDevices,
  kPageHotkeys,
  kPageConnection,
  kPageAdvanced,
  kPageCallSettings
};
// An index outside the rows shows the first page.
int ClampPageIndex(int index);

// ---- Advanced page ----
inline constexpr int kMinMostUsedCount = 1;
inline constexpr int kMaxMostUsedCount = 10;
bool IsValidMostUsedCount(int32_t count);

// ---- Connection page ----
inline constexpr int32_t kMaxPort = 65535;
// The own port after its box changed: the typed value when it is a port,
// else `portAtOpening` with `refused` set (the page then says so). An
// emptied box keeps `current` without a refusal: reading the page fails
// with kEnterAnInteger instead.
int32_t CheckOwnPort(const std::string& text, int32_t current, int32_t portAtOpening, bool& refused);
// 0 "UDP", 1 "TCP", 2 "VTP", else "UNKNOWN".
std::string ConnectionTypeToString(uint32_t type);

struct SConnectionDetails {
  bool loggedOn = false;
  uint32_t type = 0;
  std::string publicAddress;
  bool viaProxy = false;
  std::string proxyAddress;
  uint32_t natType = 0;
};
// The page's status text (translated through the program's string table).
std::string ConnectionStatusText(const SConnectionDetails& details, const std::string& productName);

// ---- Sound device page ----
// " (" + the translated "Not available" + ")".
std::string NotAvailableSuffix();
struct SDeviceRows {
  std::vector<std::string> rows;  // sorted as the page's lists sort
  int selected = -1;
};
// The rows of one device list: the present devices and, when the stored
// device is not among them, its name with `suffix`; the stored device's
// row (the first that begins with its name, without regard to case) is
// selected. An empty stored name adds no row.
SDeviceRows DeviceRows(const std::vector<std::string>& present, const std::string& stored, const std::string& suffix);
// The name cut at the first `suffix`, so that a missing device is stored
// under its own name again.
std::string StripNotAvailable(const std::string& shown, const std::string& suffix);

// ---- Hot-key page ----
// Registration bits (1 Alt, 2 Ctrl, 4 Shift, 8 Windows) to the key
// editor's (1 Shift, 2 Ctrl, 4 Alt, 8 extended) and back: bits 1 and 4
// swap, 2 and 8 stay; a value above 15 is left as it is.
uint32_t SwapHotkeyBits(uint32_t bits);
// The name of a virtual-key code as a key editor shows it ("F12", "K",
// "Num 5"); empty for code 0.
std::string VirtualKeyName(uint32_t keyCode);
// "CTRL + ", "ALT + ", "SHIFT + " as the registration bits say, then the
// key's name; the Windows bit adds nothing.
std::string FormatHotkeyText(uint32_t modifiers, uint32_t keyCode);

// ---- Call settings page ----
inline constexpr int kMaxAreaCode = 9;
inline constexpr int kMaxForwardNumber = 39;
inline constexpr int kMaxOwnNumber = 39;
// Removes every character but 0 to 9; true when any was removed.
bool FilterAreaCode(std::string& areaCode);
// The forwarding list's row of a mode: 1, 2 and 3 themselves, else 0.
int ForwardingRow(int32_t mode);

// ---- Privacy page ----
// The chat-history files of the user's folder ("ChatHistory_*.xml",
// regular files in the folder itself, no links followed).
std::vector<std::string> ChatHistoryFiles(const std::string& userFolder);
// Deletes them; a file that cannot go stays. The number deleted.
int DeleteChatHistory(const std::string& userFolder);

}  // namespace Zorv::Options
