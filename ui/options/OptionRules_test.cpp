// What the option pages' fields accept and how they show and read back a
// value: digit boxes, the own port, the most-used count, the page index,
// the connection texts, the device lists with a missing device, the
// hot-key encodings and texts, the area code and the chat-history files.
#include "ui/options/OptionRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/TestSupport.h"

namespace Zorv::Options {
namespace {

// The rows compare whole optionals, so a refused text can't pass for a typed 0. 2147483647 is 2^31
// - 1, the last value accepted, and one more already gives nullopt. The twenty nines go past 64
// bits too, so a parser that overflows or wraps on the way would be caught. "-5" would fit an int
// but is refused, because the box takes digits only.
TEST(OptionRules, DigitBoxesTakeDigitsWithinAnInt) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<int32_t> expected;
  } cases[] = {
      {"a number", "25", 25},
      {"zero", "0", 0},
      {"leading zeros", "007", 7},
      {"the largest int", "2147483647", INT32_MAX},
      {"past an int", "2147483648", std::nullopt},
      {"far past an int", "99999999999999999999", std::nullopt},
      {"empty: Enter an integer.", "", std::nullopt},
      {"a letter", "1a", std::nullopt},
      {"a sign", "-5", std::nullopt},
      {"a space", " 5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntegerField(c.text), c.expected) << c.name;
}

// The current port (1234) and the port at opening (3830) differ so that each result shows which
// fallback was taken: a refusal returns 3830, an emptied box 1234. 4294967296 is 2^32 and would
// become the acceptable port 0 if it were cut to 32 bits, so that row expects a refusal.
TEST(OptionRules, OwnPortOutsideThePortRangeFallsBackToThePortAtOpening) {
  struct Case {
    const char* name;
    const char* text;
    int32_t expected;
    bool refused;
  } cases[] = {
      {"a port", "5060", 5060, false},
      {"the lowest", "0", 0, false},
      {"the highest", "65535", 65535, false},
      {"one past", "65536", 3830, true},
      {"70000 as typed", "70000", 3830, true},
      {"past an int", "4294967296", 3830, true},
      {"emptied: the value stays, reading the page fails", "", 1234, false},
  };
  for (const Case& c : cases) {
    // Starts as true so that the accepted rows also prove that CheckOwnPort clears the flag and
    // doesn't only set it.
    bool refused = true;
    EXPECT_EQ(CheckOwnPort(c.text, 1234, 3830, refused), c.expected) << c.name;
    EXPECT_EQ(refused, c.refused) << c.name;
  }
}

// One value drives both functions to show that their ranges differ. 0 is no valid count but is the
// first page; 8 is a valid count but lies past the last page index, 7, and so falls back to page
// 0.
TEST(OptionRules, MostUsedCountIsOneToTenAndPagesOutsideTheRowsShowGeneral) {
  struct Case {
    int32_t value;
    bool validCount;
    int page;
  } cases[] = {
      {-1, false, 0}, {0, false, 0}, {1, true, 1}, {7, true, 7}, {8, true, 0}, {10, true, 0}, {11, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidMostUsedCount(c.value), c.validCount) << c.value;
    EXPECT_EQ(ClampPageIndex(c.value), c.page) << c.value;
  }
}

// The initialisers follow the field order of SConnectionDetails: logged on, type, public address,
// via proxy, proxy address, NAT type. Several rows carry data that must not appear: the logged-off
// row has an address and a NAT type yet yields one sentence, and the TCP and VTP rows have NAT
// types 1 and 3 without a NAT sentence. Only the UDP rows expect one, set off by an empty line.
TEST(OptionRules, ConnectionStatusNamesTheRouteTheAddressAndTheNat) {
  struct Case {
    const char* name;
    SConnectionDetails details;
    const char* expected;
  } cases[] = {
      {"logged off", {false, 0, "1.2.3.4", false, "", 1}, "You are currently not connected to the Plovik service."},
      {"direct UDP, full cone",
       {true, 0, "1.2.3.4", false, "", 2},
       "You are directly connected to the Plovik service using UDP.\r\nYour public IP address is 1.2.3.4.\r\n\r\n"
       "You are connected to the Internet through a full or restricted cone NAT."},
      {"UDP without an address, symmetric type 6",
       {true, 0, "", false, "", 6},
       "You are directly connected to the Plovik service using UDP.\r\n\r\n"
       "You are connected to the Internet through a symmetric NAT (type 6)."},
      {"UDP, NAT type 5 has no sentence",
       {true, 0, "", false, "", 5},
       "You are directly connected to the Plovik service using UDP."},
      {"TCP through a proxy, no NAT sentence",
       {true, 1, "", true, "10.0.0.8:8080", 1},
       "You are connected to the Plovik service via proxy 10.0.0.8:8080 using TCP."},
      {"VTP, no NAT sentence",
       {true, 2, "5.6.7.8", false, "", 3},
       "You are directly connected to the Plovik service using VTP.\r\nYour public IP address is 5.6.7.8."},
      {"an unknown type", {true, 9, "", false, "", 0}, "You are directly connected to the Plovik service using UNKNOWN."},
  };
  for (const Case& c : cases) EXPECT_EQ(ConnectionStatusText(c.details, "Plovik"), c.expected) << c.name;
}

TEST(OptionRules, MissingDeviceIsListedWithTheSuffixAndStoredUnderItsOwnName) {
  const std::string suffix = NotAvailableSuffix();
  // Checked first and fatally, because the expected rows below spell this suffix out.
  ASSERT_EQ(suffix, " (Not available)");
  // In the last row the devices arrive with "Speakers 2" first. Matching by beginning would pick
  // it for the stored "Speakers" if the search ran before the sort; once sorted, "Speakers" is row
  // 0 and wins.
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string stored;
    std::vector<std::string> rows;
    int selected;
  } cases[] = {
      {"sorted, the stored one selected", {"Speakers", "Headphones"}, "Speakers", {"Headphones", "Speakers"}, 1},
      {"unplugged: its name with the suffix, selected",
       {"Speakers"},
       "USB Headset",
       {"Speakers", "USB Headset (Not available)"},
       1},
      {"no devices: only the stored one", {}, "Speakers", {"Speakers (Not available)"}, 0},
      {"nothing stored: no row added", {"Speakers"}, "", {"Speakers"}, -1},
      {"a name that begins another: the first row that begins with it",
       {"Speakers 2", "Speakers"},
       "Speakers",
       {"Speakers", "Speakers 2"},
       0},
  };
  for (const Case& c : cases) {
    const SDeviceRows rows = DeviceRows(c.present, c.stored, suffix);
    EXPECT_EQ(rows.rows, c.rows) << c.name;
    // Fatal, because the index is used on the row list just below. The expected -1, for nothing
    // stored, skips that round trip.
    ASSERT_EQ(rows.selected, c.selected) << c.name;
    // What the list shows goes back as the stored name.
    if (rows.selected >= 0) {
      EXPECT_EQ(StripNotAvailable(rows.rows[rows.selected], suffix), c.stored) << c.name;
    }
  }
  // The cut is at the first suffix, so a name that picked it up twice still comes back as "A".
  EXPECT_EQ(StripNotAvailable("A (Not available) (Not available)", suffix), "A");
  // Only the suffix passed in is recognised; one in another language stays part of the name.
  EXPECT_EQ(StripNotAvailable("A (Nicht verfügbar)", suffix), "A (Nicht verfügbar)");
}

// Exchanging bits 1 and 4 undoes itself, so one function serves both directions and the loop
// checks each row both ways. Ctrl+Shift is 2 + 4 = 6 and becomes 2 + 1 = 3, while Alt+Shift (5)
// holds both swapped bits and stays 5. 17 is 16 + 1 and must stay 17, not become 20.
TEST(OptionRules, HotkeyBitsSwapAltAndShiftBetweenTheTwoEncodings) {
  struct Case {
    const char* name;
    uint32_t registration;
    uint32_t editor;
  } cases[] = {
      {"none", 0, 0},
      {"Alt", 1, 4},
      {"Ctrl", 2, 2},
      {"Shift", 4, 1},
      {"Windows / extended", 8, 8},
      {"Alt+Shift", 5, 5},
      {"Ctrl+Shift", 6, 3},
      {"Ctrl+Alt", 3, 6},
      {"all four", 15, 15},
      {"above 15 left alone", 16, 16},
      {"above 15 with bits left alone", 17, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwapHotkeyBits(c.registration), c.editor) << c.name;
    EXPECT_EQ(SwapHotkeyBits(c.editor), c.registration) << c.name;
  }
  // Alt+Shift+K chosen in the key editor (Shift 1 + Alt 4) is stored as 1 Alt + 4 Shift, key 75.
  EXPECT_EQ(SwapHotkeyBits(1 | 4), 5u);
  // Virtual-key codes of letters equal their capital ASCII codes, which is why the tables here can
  // mix 75 and 'O'.
  EXPECT_EQ(static_cast<uint32_t>('K'), 75u);
}

// The order of the names is fixed and doesn't follow the bit values: 7 is 1 + 2 + 4, yet CTRL (2)
// comes before ALT (1). Modifiers without a key keep their trailing " + ", as code 0 has an empty
// name. A key without a known name falls back to its hexadecimal code.
TEST(OptionRules, HotkeyTextNamesCtrlAltShiftThenTheKey) {
  struct Case {
    uint32_t modifiers;
    uint32_t key;
    const char* expected;
  } cases[] = {
      {0, 123, "F12"},
      {6, 68, "CTRL + SHIFT + D"},
      {5, 75, "ALT + SHIFT + K"},
      {7, 'O', "CTRL + ALT + SHIFT + O"},
      {8, 'A', "A"},
      {2, 0x60, "CTRL + Num 0"},
      {1, 0x2E, "ALT + Delete"},
      {2, 0, "CTRL + "},
      {0, 0xE9, "Key 0xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatHotkeyText(c.modifiers, c.key), c.expected) << c.expected;
}

// The text is filtered in place and the result tells only whether something was dropped. "abc"
// therefore ends up empty and returns true, while an already empty code returns false.
TEST(OptionRules, AreaCodeKeepsOnlyDigits) {
  struct Case {
    const char* typed;
    const char* kept;
    bool removed;
  } cases[] = {
      {"081", "081", false}, {"08a1", "081", true}, {"+31 20", "3120", true}, {"", "", false}, {"abc", "", true},
  };
  for (const Case& c : cases) {
    std::string code = c.typed;
    EXPECT_EQ(FilterAreaCode(code), c.removed) << c.typed;
    EXPECT_EQ(code, c.kept) << c.typed;
  }
  // Modes below, between and above the known ones all land on row 0, so a stored number can't
  // select a row that doesn't exist.
  for (int mode : {-1, 0, 4, 100}) EXPECT_EQ(ForwardingRow(mode), 0) << mode;
  for (int mode : {1, 2, 3}) EXPECT_EQ(ForwardingRow(mode), mode);
}

TEST(OptionRules, ClearingChatHistoryDeletesOnlyTheFolderOwnChatHistoryFiles) {
  Platform::CTestTempFolder folder;
  namespace fs = std::filesystem;
  const fs::path user = folder.Path();
  // The temporary stream closes at the end of the statement, so each file is complete on disk
  // before the next step.
  const auto write = [](const fs::path& path) { std::ofstream(path) << "<chat/>"; };
  write(user / "ChatHistory_alice.xml");
  write(user / "ChatHistory_bob.xml");
  // Near misses of the pattern: this name lacks the underscore and the .xml ending, the next has
  // another beginning, and the third goes on after .xml.
  write(user / "ChatHistory.xsl");
  write(user / "History_me.dat");
  write(user / "ChatHistory_carol.xml.bak");
  // A directory whose name fits the pattern, so the name alone must not be enough.
  fs::create_directory(user / "ChatHistory_folder.xml");
  fs::create_directory(user / "sub");
  // Fits the pattern but lies one level down, so a recursive search would wrongly count it.
  write(user / "sub" / "ChatHistory_dave.xml");
  // A link named like a history file points outside: neither it nor its target goes.
  Platform::CTestTempFolder outside;
  write(fs::path(outside.Path()) / "precious.xml");
  fs::create_symlink(fs::path(outside.Path()) / "precious.xml", user / "ChatHistory_link.xml");

  // Two are left: alice and bob.
  EXPECT_EQ(ChatHistoryFiles(user.string()).size(), 2u);
  EXPECT_EQ(DeleteChatHistory(user.string()), 2);
  EXPECT_TRUE(ChatHistoryFiles(user.string()).empty());
  for (const char* kept : {"ChatHistory.xsl", "History_me.dat", "ChatHistory_carol.xml.bak", "ChatHistory_folder.xml",
                           "sub/ChatHistory_dave.xml", "ChatHistory_link.xml"}) {
    // symlink_status looks at the link itself, whereas a plain exists would follow it and report
    // on the target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(user / kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(fs::path(outside.Path()) / "precious.xml"));
  // No folder: nothing to find, nothing deleted.
  EXPECT_TRUE(ChatHistoryFiles("").empty());
  // A folder that doesn't exist counts as nothing deleted, not as an exception.
  EXPECT_EQ(DeleteChatHistory((user / "missing").string()), 0);
}

}  // namespace
}  // namespace Zorv::Options
