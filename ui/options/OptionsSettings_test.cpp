// The options' settings model: the first opening shows the defaults of a
// fresh profile, OK stores what the pages changed so that the next start
// reads it again, and applies what needs more than storing (the local port
// with a logoff and logon, the link and autostart entries, the devices of
// the calls, the profile sent to the service) only when it changed.
#include "ui/options/OptionsSettings.h"

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "ui/options/OptionRules.h"
#include "ui/options/OptionsTestSupport.h"

namespace Zorv::Options {
namespace {

using App::Testing::CProfileScope;
using Testing::CFakeOptionsHost;

// Answers the preference loader with fixed data: one device of each kind, a callto link that
// counts as registered, and setters that drop their argument. Chat history is the exception; it is
// kept in a field, so it lasts as long as this object and starts at false in each new opening.
class CFakeUserHost final : public App::IUserSettingsHost {
 public:
  std::vector<std::string> InputDeviceNames() override { return {"Mic"}; }
  std::vector<std::string> OutputDeviceNames() override { return {"Speakers"}; }
  void SetConnectionSpeed(uint32_t) override {}
  void SetAutostart(bool) override {}
  bool IsCalltoProtocolRegistered() override { return true; }
  bool RegisterCalltoProtocol(bool) override { return true; }
  bool GetKeepChatHistory() override { return keep; }
  void SetKeepChatHistory(bool on) override { keep = on; }
  void ChangeMixer(const std::string&) override {}
  bool keep = false;
};

// One opening of the sheet over a profile: the main window's preferences,
// the account's settings, the application profile and the host.
struct SOpening {
  // The body runs once all members exist, so the preferences are loaded before a test can call the
  // model. The save hook lets the fake host write those preferences to the profile; it captures
  // this, so an opening must stay where it was built and not be copied or moved.
  SOpening() : user(userHost), model(user.Values(), client, profile, host) {
    user.LoadSettings();
    host.save = [this] { user.SaveSettings(); };
  }
  // Members are built in this order, not in the order of the initializer list. user takes
  // userHost, and model takes the values of user plus client, profile and host, so model has to
  // stay last.
  CFakeUserHost userHost;
  App::CUserSettings user;
  App::CSettingsCalvanet client;
  App::CProfileValues profile;
  CFakeOptionsHost host;
  COptionsSettings model;
};

TEST(OptionsSettings, FirstOpeningShowsTheDefaults) {
  // Declared before the opening, so it is destroyed after it and still stands while the opening's
  // members are torn down. The other tests keep the same order.
  CProfileScope scope;
  SOpening opening;
  const SOptionsValues v = opening.model.Load("alice");
  // Flags, signed and unsigned values are widened to int64_t so that one table and one loop can
  // check them. Modifiers are sums of the registration bits: the dial key's 6 is Ctrl 2 plus Shift
  // 4. Key codes are virtual keys, so 123 is F12, 68 is D and 79 is O.
  struct Case {
    const char* name;
    int64_t actual;
    int64_t expected;
  } cases[] = {
      {"away minutes", v.awayMinutes, 5},
      {"not-available minutes", v.notAvailableMinutes, 20},
      {"allow calls", v.allowCalls, 0},
      {"allow chats", v.allowChats, 0},
      {"keep chat history", v.keepChatHistory, 0},
      {"comes online", v.comesOnline, 1},
      {"calls me", v.callMe, 1},
      {"authorizes me", v.authorizesMe, 1},
      {"show on incoming call", v.showOnIncomingCall, 1},
      {"show on outgoing call", v.showOnOutgoingCall, 1},
      {"show on error", v.showOnError, 1},
      {"hide on connection", v.hideOnConnection, 0},
      {"keep on top", v.onTopWhenConnected, 0},
      {"ring PC speaker", v.pcSpeaker, 0},
      {"automatic volume", v.autoVolumeControl, 1},
      {"global hot keys", v.hotkeysEnabled, 1},
      {"clipboard key on", v.hotkeys[0].enabled, 1},
      {"clipboard key F12", v.hotkeys[0].keyCode, 123},
      {"clipboard modifiers", v.hotkeys[0].modifiers, 0},
      {"dial key off", v.hotkeys[1].enabled, 0},
      {"dial key D", v.hotkeys[1].keyCode, 68},
      {"dial Ctrl+Shift", v.hotkeys[1].modifiers, 6},
      {"off-hook key O", v.hotkeys[4].keyCode, 79},
      {"alternatives", v.alternatives, 1},
      {"use port", v.usePort, 0},
      {"own port", v.ownPort, 3830},
      {"proxy detection", v.detection, 0},
      {"proxy port", v.port, 0},
      {"speed", v.speed, 0},
      {"start with the desktop", v.startWithWindows, 1},
      {"check for updates", v.checkForUpdates, 1},
      {"chat time", v.showChatTime, 1},
      {"chat pop-up", v.chatPopup, 1},
      {"pause the player", v.pauseWinamp, 0},
      {"chat style", v.chatStyle, 0},
      {"phonebook pop-up", v.autoPhonebook, 1},
      {"show most used", v.showMostUsed, 1},
      {"most-used count", v.mostUsedCount, 10},
      {"allow multiple calls", v.allowMultiCalls, 0},
      {"voicemail delay", v.voiceMailDelay, 25},
      {"page shown first", opening.model.LastPage(), kPageGeneral},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each default that differs, by
  // its name.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // The profile names no device yet, so the fields show the single names that CFakeUserHost lists.
  EXPECT_EQ(v.input, "Mic");
  EXPECT_EQ(v.output, "Speakers");
  EXPECT_EQ(v.ownNumber, "");
}

TEST(OptionsSettings, WhatOkTakesBackIsReadAgainAtTheNextStart) {
  CProfileScope scope;
  {
    // The inner block destroys this opening before the next is built. Both live under the same
    // profile scope, so what the second one reads must have come through the stored profile and
    // not from memory.
    SOpening opening;
    SOptionsValues v = opening.model.Load("alice");
    v.awayMinutes = 0;  // stored as 0, read as the default
    v.notAvailableMinutes = 45;
    v.allowCalls = 1;
    v.allowChats = 1;
    v.comesOnline = false;
    v.showOnError = false;
    v.hideOnConnection = true;
    // Edited as the list would show a missing device. Apply has to cut the suffix, so the next
    // opening reads plain "USB Headset"; a stored suffix would become part of the device name.
    v.output = "USB Headset" + NotAvailableSuffix();
    v.ring = "Speakers";
    v.pcSpeaker = true;
    v.hotkeysEnabled = false;
    // Enabled, modifiers, key code: 5 is Alt 1 plus Shift 4, and 'K' is read back as 75.
    v.hotkeys[3] = {true, 5, 'K'};
    v.speed = 1;
    v.chatStyle = 1;  // hidden: goes back as it came in the page, here changed by hand
    v.showMostUsed = false;
    v.mostUsedCount = 4;
    v.ownNumber = "+31201234567";
    v.allowMultiCalls = 1;
    opening.model.Apply(v, "alice");
    // The page is remembered apart from Apply, as in the sheet, which does it when its window is
    // destroyed.
    opening.model.RememberPage(kPageHotkeys);
  }
  SOpening next;
  const SOptionsValues v = next.model.Load("alice");
  // The 0 written above comes back as 5, while 45 for the not-available minutes comes back
  // unchanged: zero stands for "use the default" and does not survive a restart.
  EXPECT_EQ(v.awayMinutes, 5);
  EXPECT_EQ(v.notAvailableMinutes, 45);
  EXPECT_EQ(v.allowCalls, 1);
  EXPECT_EQ(v.allowChats, 1);
  EXPECT_FALSE(v.comesOnline);
  EXPECT_FALSE(v.showOnError);
  EXPECT_TRUE(v.hideOnConnection);
  EXPECT_EQ(v.output, "USB Headset");
  EXPECT_EQ(v.ring, "Speakers");
  EXPECT_TRUE(v.pcSpeaker);
  EXPECT_FALSE(v.hotkeysEnabled);
  EXPECT_TRUE(v.hotkeys[3].enabled);
  EXPECT_EQ(v.hotkeys[3].modifiers, 5u);
  EXPECT_EQ(v.hotkeys[3].keyCode, 75u);
  EXPECT_EQ(v.speed, 1);
  EXPECT_EQ(v.chatStyle, 1u);
  EXPECT_EQ(v.allowMultiCalls, 1);
  EXPECT_EQ(next.model.LastPage(), kPageHotkeys);
  // The own number is the user's, not another's.
  EXPECT_EQ(v.ownNumber, "+31201234567");
  // Same profile, other user name: the number stored for alice must not show up for bob.
  EXPECT_EQ(next.model.Load("bob").ownNumber, "");
}

// What counts is the port in effect, not the stored fields. From off/3830 to off/5000 no port is
// in use before or after, so nothing happens; from on/3830 to on/5000 the client has to log on
// again; from on to off the host gets -1, which means no preference.
TEST(OptionsSettings, LocalPortChangeLogsOffAndOnAgain) {
  struct Case {
    const char* name;
    bool useBefore;
    int32_t portBefore;
    bool useAfter;
    int32_t portAfter;
    const char* listening;  // nullptr: no logoff
  } cases[] = {
      {"unchanged", false, 3830, false, 3830, nullptr},
      {"only the port while Use port is off", false, 3830, false, 5000, nullptr},
      {"Use port turned on", false, 3830, true, 3830, "port 3830"},
      {"the port while Use port is on", true, 3830, true, 5000, "port 5000"},
      {"Use port turned off clears the preference", true, 3830, false, 3830, "port -1"},
      {"Use port on, the port unchanged", true, 5000, true, 5000, nullptr},
  };
  for (const Case& c : cases) {
    CProfileScope scope;
    SOpening opening;
    // Put straight into the preferences before Load, so this is the state in force that Apply
    // finds when it receives the edited values.
    opening.user.Values().usePortSetting = c.useBefore ? 1 : 0;
    opening.user.Values().useOwnerPort = static_cast<uint32_t>(c.portBefore);
    SOptionsValues v = opening.model.Load("alice");
    v.usePort = c.useAfter;
    v.ownPort = c.portAfter;
    opening.model.Apply(v, "alice");
    const auto& log = opening.host.log;
    if (c.listening == nullptr) {
      EXPECT_FALSE(opening.host.DidStartWith("logoff")) << c.name;
      // No port may be handed over either: an unchanged setting must leave the host's preference
      // alone, not set it again to the same value.
      EXPECT_FALSE(opening.host.DidStartWith("port")) << c.name;
      // The checks below compare log entries with c.listening, which is null in these rows.
      continue;
    }
    const auto port = std::find(log.begin(), log.end(), c.listening);
    ASSERT_NE(port, log.end()) << c.name;
    // The new port first, then off and on again.
    ASSERT_GE(log.end() - port, 3) << c.name;
    // Indexing from the found entry demands that the three calls follow each other directly: port,
    // logoff, logon. The 2 and the text are kPortChangeReason and kPortChangeText. The size check
    // above keeps port[1] and port[2] inside the log.
    EXPECT_EQ(port[1], "logoff 2 Port settings changed in the options screen") << c.name;
    EXPECT_EQ(port[2], "logon") << c.name;
    // The stored fields keep what the user entered even when the host was told something else:
    // with Use port turned off the host hears -1, yet 3830 stays stored for the next time it is
    // turned on.
    EXPECT_EQ(opening.user.Values().usePortSetting, c.useAfter ? 1u : 0u) << c.name;
    EXPECT_EQ(opening.user.Values().useOwnerPort, static_cast<uint32_t>(c.portAfter)) << c.name;
  }
}

// The first table covers the callto link, where the host can refuse; the second covers autostart
// and the phonebook, which have no result to check.
TEST(OptionsSettings, LinkAutostartAndPhonebookChangeOnlyWhenAsked) {
  // associate is the state really reached, not the one wanted. Turning on with a refusal ends at
  // 0, and turning off with a refusal ends at 1, because the link is then still registered.
  struct Case {
    const char* name;
    bool registered;
    bool works;
    bool wanted;
    const char* call;  // nullptr: none
    uint32_t associate;
  } cases[] = {
      {"on and registered: nothing", true, true, true, nullptr, 1},
      {"off and not registered: nothing", false, true, false, nullptr, 0},
      {"turned on", false, true, true, "register callto", 1},
      {"turned on, refused", false, false, true, "register callto", 0},
      {"turned off", true, true, false, "remove callto", 0},
      {"turned off, refused: stays on", true, false, false, "remove callto", 1},
  };
  for (const Case& c : cases) {
    CProfileScope scope;
    SOpening opening;
    opening.host.registered = c.registered;
    opening.host.registrationWorks = c.works;
    SOptionsValues v = opening.model.Load("alice");
    // The check box starts from the host's answer about the registration, so it shows the link as
    // it is now even if the stored preference says otherwise.
    EXPECT_EQ(v.calltoAssociation, c.registered) << c.name;
    v.calltoAssociation = c.wanted;
    opening.model.Apply(v, "alice");
    // First whether any registration call was made at all, then, below, that it was the right one
    // of the two.
    EXPECT_EQ(opening.host.DidStartWith("register callto") || opening.host.DidStartWith("remove callto"),
              c.call != nullptr)
        << c.name;
    if (c.call != nullptr) {
      EXPECT_TRUE(opening.host.Did(c.call)) << c.name;
    }
    EXPECT_EQ(opening.user.Values().otherAssociate, c.associate) << c.name;
  }

  // Both switches start at 1, the default. Each row changes at most one, and absent lists the
  // entries that must stay untouched, so a change to one switch cannot set the other again
  // unnoticed.
  struct Switch {
    const char* name;
    uint32_t startWithWindows, autoPhonebook;
    std::vector<std::string> expected, absent;
  } switches[] = {
      {"unchanged: the entries are left alone", 1, 1, {}, {"autostart on", "autostart off", "phonebook on", "phonebook off"}},
      {"autostart turned off", 0, 1, {"autostart off"}, {"phonebook on", "phonebook off"}},
      {"phonebook turned off", 1, 0, {"phonebook off"}, {"autostart on", "autostart off"}},
  };
  for (const Switch& s : switches) {
    CProfileScope scope;
    SOpening opening;
    SOptionsValues v = opening.model.Load("alice");
    v.startWithWindows = s.startWithWindows;
    v.autoPhonebook = s.autoPhonebook;
    opening.model.Apply(v, "alice");
    for (const std::string& e : s.expected) EXPECT_TRUE(opening.host.Did(e)) << s.name << ": " << e;
    for (const std::string& e : s.absent) EXPECT_FALSE(opening.host.Did(e)) << s.name << ": " << e;
  }
}

// The edited record is compared with the one the service sent. The first forwarding flag is set by
// Apply itself, so a record that arrives with it clear differs even without an edit and is sent
// once; with the flag already set, an untouched sheet sends nothing.
TEST(OptionsSettings, ProfileGoesToTheServiceOnlyWhenTheEditChangedIt) {
  struct Case {
    const char* name;
    bool firstFlag;
    int32_t mode;
    const char* number;
    const char* area;
    bool sent;
  } cases[] = {
      {"nothing changed, flag set", true, 0, "", "", false},
      {"nothing changed, flag clear: the window sets it", false, 0, "", "", true},
      {"forwarding always to a number", true, 1, "+3120555", "", true},
      {"area code", true, 0, "", "020", true},
  };
  for (const Case& c : cases) {
    CProfileScope scope;
    SOpening opening;
    // Set before Load, because this record is both the source of the page's values and what the
    // edit is measured against.
    opening.host.profile.forwardEnabled[0] = c.firstFlag;
    opening.host.profile.userName = "alice";
    SOptionsValues v = opening.model.Load("alice");
    // Fields a row leaves at 0 or empty keep what Load read, so such a row tests an untouched
    // field and not one overwritten with a blank.
    if (c.mode != 0) v.forwardingMode = c.mode;
    if (*c.number) v.forwardingNumber = c.number;
    if (*c.area) v.areaCode = c.area;
    opening.model.Apply(v, "alice");
    // ASSERT and not EXPECT, since sent[0] is read below and must exist.
    ASSERT_EQ(opening.host.sent.size(), c.sent ? 1u : 0u) << c.name;
    if (!c.sent) continue;
    const CContactRecord& sent = opening.host.sent[0];
    EXPECT_TRUE(sent.forwardEnabled[0]) << c.name;
    EXPECT_EQ(sent.forwardCondition, c.mode) << c.name;
    EXPECT_EQ(sent.forwardAlternatives[0], c.number) << c.name;
    EXPECT_EQ(sent.areaCode, c.area) << c.name;
    // The record sent is the service's own with the edits put in, so fields the sheet does not
    // show, such as the user name, have to come through unchanged.
    EXPECT_EQ(sent.userName, "alice") << c.name;
  }
}

// A profile change needs the session that the port change is about to end, so it must be sent
// first. With both changed there are two places where it could go out, and the count of exactly 1
// rules out a second sending after the logon.
TEST(OptionsSettings, ProfileChangedWithThePortGoesOutBeforeTheLogoff) {
  for (bool portToo : {false, true}) {
    CProfileScope scope;
    SOpening opening;
    SOptionsValues v = opening.model.Load("alice");
    v.forwardingMode = 1;
    v.forwardingNumber = "+3120555";
    // Use port is off in a fresh profile, so true is a port change and false leaves it as it was.
    v.usePort = portToo;
    opening.model.Apply(v, "alice");
    const auto& log = opening.host.log;
    const auto profile = std::find(log.begin(), log.end(), "profile");
    ASSERT_NE(profile, log.end()) << portToo;
    EXPECT_EQ(std::count(log.begin(), log.end(), "profile"), 1) << portToo;
    // Compared by its beginning, because the entry goes on with the reason and the text.
    const auto logoff = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("logoff", 0) == 0; });
    EXPECT_EQ(logoff != log.end(), portToo);
    if (portToo) {
      EXPECT_LT(profile - log.begin(), logoff - log.begin());
    }
  }
}

TEST(OptionsSettings, CallsTakeTheDevicesOfTheModeAndNothingIsLostOnTheWay) {
  for (bool speakerPhone : {false, true}) {
    CProfileScope scope;
    SOpening opening;
    // Chooses which pair the calls get. The edits below fill both pairs with different names, so
    // taking the wrong one shows in the log.
    opening.user.Values().speakerPhone = speakerPhone;
    SOptionsValues v = opening.model.Load("alice");
    v.input = "Headset Mic";
    v.output = "Headset" + NotAvailableSuffix();
    v.inputSpeakerPhone = "Room Mic";
    v.outputSpeakerPhone = "Room Speakers";
    v.onTopWhenConnected = false;
    opening.model.Apply(v, "alice");
    EXPECT_TRUE(opening.host.Did(speakerPhone ? "devices Room Mic / Room Speakers" : "devices Headset Mic / Headset"))
        << speakerPhone;
    EXPECT_TRUE(opening.host.Did("hot keys"));
    EXPECT_TRUE(opening.host.Did("not topmost"));
    EXPECT_TRUE(opening.host.Did("click2call on"));
    // Sent although neither value was edited: 1 for shown and 10 for the default count.
    EXPECT_TRUE(opening.host.Did("most used 1 10"));
  }
  // Keeping on top leaves the window as it is; the gateway goes only where allowed.
  for (bool allowed : {false, true}) {
    CProfileScope scope;
    SOpening opening;
    opening.host.gatewayAllowed = allowed;
    opening.host.gateway = "gw.example:443";
    opening.host.loggedOn = false;
    SOptionsValues v = opening.model.Load("alice");
    // The gateway is loaded whether or not entry is allowed; the permission decides only whether
    // Apply hands it back, as the last check of this loop shows.
    EXPECT_EQ(v.manualGateway, "gw.example:443");
    v.onTopWhenConnected = true;
    opening.model.Apply(v, "alice");
    EXPECT_FALSE(opening.host.Did("not topmost"));
    // The host is logged off in this loop, and click-to-call is turned off with it.
    EXPECT_TRUE(opening.host.Did("click2call off"));
    EXPECT_EQ(opening.host.Did("gateway gw.example:443"), allowed);
  }
}

TEST(OptionsSettings, OwnNumberOfAUserNameThatIsNoKeyIsNeitherReadNorWritten) {
  CProfileScope scope;
  SOpening opening;
  SOptionsValues v = opening.model.Load("alice");
  v.ownNumber = "111";
  opening.model.Apply(v, "alice");
  v.ownNumber = "222";
  // The name reads ..\alice, with a parent step and a separator in it. If it were used as a key,
  // 222 could land in some other place; alice must still have 111 afterwards.
  opening.model.Apply(v, "..\\alice");
  EXPECT_EQ(opening.model.OwnNumber("alice"), "111");
  EXPECT_EQ(opening.model.OwnNumber(""), "");
  // v still has the default count of 10, the upper limit, which is valid.
  EXPECT_EQ(COptionsSettings::InvalidPage(v), -1);
  // The nearest values outside the range on both sides, 1 to 10 being valid.
  for (int32_t count : {0, 11}) {
    v.mostUsedCount = count;
    EXPECT_EQ(COptionsSettings::InvalidPage(v), kPageAdvanced) << count;
  }
}

}  // namespace
}  // namespace Zorv::Options
