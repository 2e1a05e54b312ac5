/*
 * Turns what the options pages hold (typed text, device names, hotkey codes, connection details)
 * into checked values and display text, and finds and deletes chat history files. The functions
 * keep no state of their own: what they need comes in as arguments, apart from translated strings
 * and the file system. Some work in pairs: the suffix that marks a missing device in DeviceRows is
 * what StripNotAvailable cuts off again, and DeleteChatHistory removes exactly what
 * ChatHistoryFiles lists. Bad input mostly yields a fallback value or an empty result, not an
 * exception.
 */
#include "ui/options/OptionRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Options {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChatHistoryPrefix = "ChatHistory_";
// Must stay lower case: IsChatHistoryName lowers only the file name's ending before comparing.
constexpr const char* kChatHistorySuffix = ".xml";

// Folds ASCII letters only. An empty prefix matches any text, so callers must rule that out where
// it matters.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return Platform::ToLowerAscii(text.substr(0, prefix.size())) == Platform::ToLowerAscii(prefix);
}

bool IsChatHistoryName(const std::string& name) {
  const std::string prefix = kChatHistoryPrefix;
  const std::string suffix = kChatHistorySuffix;
  // Keeps prefix and suffix from overlapping and the substr start below from wrapping.
  // "ChatHistory_.xml", with nothing in between, is just long enough and passes.
  if (name.size() < prefix.size() + suffix.size()) return false;
  // The pattern's letters match without regard to case, as the file
  // system of the pattern's origin does.
  return StartsWithNoCase(name, prefix) &&
         Platform::ToLowerAscii(name.substr(name.size() - suffix.size())) == suffix;
}

}  // namespace

// Accepts plain digits only, so a sign or a space gives nullopt; leading zeros are fine ("007"
// gives 7).
std::optional<int32_t> ParseIntegerField(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value can't overflow however long the text is.
    // "2147483647" passes, "2147483648" is refused at its last digit.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// An index outside the range goes to the first page, not to the nearest one.
int ClampPageIndex(int index) { return index < 0 || index >= kPageCount ? 0 : index; }

bool IsValidMostUsedCount(int32_t count) { return count >= kMinMostUsedCount && count <= kMaxMostUsedCount; }

// An emptied field keeps `current` and is not refused; a number up to kMaxPort, 0 included, is
// taken; anything else sets `refused` and falls back to `portAtOpening`.
int32_t CheckOwnPort(const std::string& text, int32_t current, int32_t portAtOpening, bool& refused) {
  refused = false;
  if (text.empty()) return current;
  // Digits only: any other text is no port either.
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  const std::optional<int32_t> value = digits ? ParseIntegerField(text) : std::nullopt;
  if (value && *value <= kMaxPort) return *value;
  refused = true;
  return portAtOpening;
}

std::string ConnectionTypeToString(uint32_t type) {
  switch (type) {
    case 0:
      return "UDP";
    case 1:
      return "TCP";
    case 2:
      return "VTP";
    default:
      return "UNKNOWN";
  }
}

std::string ConnectionStatusText(const SConnectionDetails& d, const std::string& productName) {
  if (!d.loggedOn) {
    return FormatTranslatedString(794, "You are currently not connected to the %s service.", productName.c_str());
  }
  const std::string type = ConnectionTypeToString(d.type);
  std::string text =
      d.viaProxy ? FormatTranslatedString(802, "You are connected to the %s service via proxy %s using %s.",
                                          productName.c_str(), d.proxyAddress.c_str(), type.c_str())
                 : FormatTranslatedString(795, "You are directly connected to the %s service using %s.",
                                          productName.c_str(), type.c_str());
  if (!d.publicAddress.empty()) {
    text += "\r\n" + FormatTranslatedString(803, "Your public IP address is %s.", d.publicAddress.c_str());
  }
  // The NAT type is reported for UDP (type 0) only.
  if (d.type != 0) return text;
  std::string nat;
  switch (d.natType) {
    case 1:
      nat = LoadTranslatedString(797, "You are connected to the Internet through a direct internet connection.");
      break;
    case 2:
      nat = LoadTranslatedString(798, "You are connected to the Internet through a full or restricted cone NAT.");
      break;
    case 3:
      nat = LoadTranslatedString(799, "You are connected to the Internet through a port restricted cone NAT.");
      break;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: {
      const std::string kind = "type " + std::to_string(d.natType);
      nat = FormatTranslatedString(800, "You are connected to the Internet through a symmetric NAT (%s).",
                                   kind.c_str());
      break;
    }
    // Types without a sentence, such as 0 and 5, leave `nat` empty, so no blank paragraph is
    // appended.
    default:
      break;
  }
  if (!nat.empty()) text += "\r\n\r\n" + nat;
  return text;
}

std::string NotAvailableSuffix() { return " (" + LoadTranslatedString(162, "Not available") + ")"; }

SDeviceRows DeviceRows(const std::vector<std::string>& present, const std::string& stored, const std::string& suffix) {
  SDeviceRows result;
  result.rows = present;
  // Presence is tested with exact case, unlike the sorting and selection below. A stored "Headset"
  // that is absent becomes the row "Headset (Not available)".
  if (!stored.empty() && std::find(present.begin(), present.end(), stored) == present.end()) {
    result.rows.push_back(stored + suffix);
  }
  // The lists sort their rows as a list control does: without regard to case.
  std::stable_sort(result.rows.begin(), result.rows.end(), [](const std::string& a, const std::string& b) {
    return Platform::ToLowerAscii(a) < Platform::ToLowerAscii(b);
  });
  // Without this return the empty name would match as a prefix of row 0 and select it.
  if (stored.empty()) return result;
  for (size_t i = 0; i < result.rows.size(); ++i) {
    // Compares by prefix because the stored device's row may carry the suffix. It runs after the
    // sort, as `selected` must index the final order.
    if (StartsWithNoCase(result.rows[i], stored)) {
      result.selected = static_cast<int>(i);
      break;
    }
  }
  return result;
}

std::string StripNotAvailable(const std::string& shown, const std::string& suffix) {
  // Searching for an empty suffix would succeed at position 0 and cut the whole name away.
  if (suffix.empty()) return shown;
  const size_t at = shown.find(suffix);
  return at == std::string::npos ? shown : shown.substr(0, at);
}

// Exchanges bits 0 and 2, which FormatHotkeyText reads as ALT and SHIFT, and keeps bits 1 and 3.
// So 3 (binary 0011) becomes 6 (0110), and a second call restores 3. Values above 15 pass
// unchanged.
uint32_t SwapHotkeyBits(uint32_t bits) {
  if (bits > 15) return bits;
  return (bits & 0xA) | ((bits & 1) << 2) | ((bits & 4) >> 2);
}

std::string VirtualKeyName(uint32_t code) {
  if (code == 0) return {};
  // Virtual-key codes of digits and letters equal their ASCII characters.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, static_cast<char>(code));
  // 0x70 gives F1 and 0x87 gives F24.
  if (code >= 0x70 && code <= 0x87) return "F" + std::to_string(code - 0x70 + 1);
  if (code >= 0x60 && code <= 0x69) return "Num " + std::to_string(code - 0x60);
  struct SName {
    uint32_t code;
    const char* name;
  };
  static constexpr SName kNames[] = {
      {0x08, "Backspace"}, {0x09, "Tab"},       {0x0D, "Enter"},      {0x13, "Pause"},      {0x14, "Caps Lock"},
      {0x1B, "Esc"},       {0x20, "Space"},     {0x21, "Page Up"},    {0x22, "Page Down"},  {0x23, "End"},
      {0x24, "Home"},      {0x25, "Left"},      {0x26, "Up"},         {0x27, "Right"},      {0x28, "Down"},
      {0x2C, "Print"},     {0x2D, "Insert"},    {0x2E, "Delete"},     {0x6A, "Num *"},      {0x6B, "Num +"},
      {0x6D, "Num -"},     {0x6E, "Num Del"},   {0x6F, "Num /"},      {0x90, "Num Lock"},   {0x91, "Scroll Lock"},
      {0xBA, ";"},         {0xBB, "="},         {0xBC, ","},          {0xBD, "-"},          {0xBE, "."},
      {0xBF, "/"},         {0xC0, "`"},         {0xDB, "["},          {0xDC, "\\"},         {0xDD, "]"},
      {0xDE, "'"},
  };
  for (const SName& n : kNames) {
    if (n.code == code) return n.name;
  }
  // Room for the longest result: "Key 0x", eight hex digits and the terminator take 15 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "Key 0x%02X", code);
  return text;
}

// Modifiers 3 with code 0x4B give "CTRL + ALT + K". With key code 0 the text ends in the last " +
// ".
std::string FormatHotkeyText(uint32_t modifiers, uint32_t keyCode) {
  std::string text;
  if (modifiers & 2) text += "CTRL + ";
  if (modifiers & 1) text += "ALT + ";
  if (modifiers & 4) text += "SHIFT + ";
  return text + VirtualKeyName(keyCode);
}

// Strips non-digits in place and returns true if anything was removed: "(020)" becomes "020".
bool FilterAreaCode(std::string& areaCode) {
  const size_t before = areaCode.size();
  areaCode.erase(std::remove_if(areaCode.begin(), areaCode.end(), [](char c) { return c < '0' || c > '9'; }),
                 areaCode.end());
  return areaCode.size() != before;
}

// Modes 1 to 3 are their own row; any other mode shows row 0.
int ForwardingRow(int32_t mode) { return mode >= 1 && mode <= 3 ? mode : 0; }

// Looks in the folder itself, not in subfolders. A folder that can't be opened gives an empty
// list; an error midway ends the walk with the files found so far.
std::vector<std::string> ChatHistoryFiles(const std::string& userFolder) {
  std::vector<std::string> files;
  if (userFolder.empty()) return files;
  std::error_code error;
  fs::directory_iterator it(userFolder, error);
  if (error) return files;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *it;
    // Only the folder's own regular files: a link could point anywhere.
    std::error_code statusError;
    // is_regular_file follows links, so a link to a file would pass without the second test.
    if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError)) continue;
    if (IsChatHistoryName(entry.path().filename().string())) files.push_back(entry.path().string());
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

int DeleteChatHistory(const std::string& userFolder) {
  int deleted = 0;
  // The list is complete before the first removal, so deleting can't disturb the directory walk.
  for (const std::string& file : ChatHistoryFiles(userFolder)) {
    std::error_code error;
    // remove also returns false when the file is already gone. A file that fails is traced and not
    // counted, and the loop goes on with the rest.
    if (fs::remove(file, error)) {
      ++deleted;
    } else {
      ZORV_TRACE("COptionsPagePrivacy::OnClearHistory - %s stays: %s", file.c_str(), error.message().c_str());
    }
  }
  return deleted;
}

}  // namespace Zorv::Options
