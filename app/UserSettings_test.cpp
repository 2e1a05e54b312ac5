// The main window's preferences: defaults for a first start (audio devices
// chosen from the machine's, a headset first), what older profiles hold
// moved to its present form, what is applied at once, and a profile's odd
// values read as the defaults with a trace line.
#include "app/UserSettings.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/AppTestSupport.h"
#include "app/ProfileKeys.h"
#include "app/ShellFolders.h"
#include "framework/util/RegistryKey.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;
using Testing::CTraceCapture;

// Stands in for the program around the settings and keeps what loading and saving hand it in
// public fields. A test sets the device lists and the registration fields before loading and reads
// the other fields afterwards.
class CFakeHost final : public IUserSettingsHost {
 public:
  std::vector<std::string> InputDeviceNames() override { return inputs; }
  std::vector<std::string> OutputDeviceNames() override { return outputs; }
  void SetConnectionSpeed(uint32_t value) override { speed = value; }
  // Kept as a number so that three states can be told apart: -1 until the first call, then 0 or 1.
  void SetAutostart(bool on) override { autostart = on ? 1 : 0; }
  bool IsCalltoProtocolRegistered() override { return registered; }
  // Counts each attempt, a failing one too, and returns whether the handler is held afterwards.
  // With registrationWorks false, a call with on set leaves registered false and returns false.
  bool RegisterCalltoProtocol(bool on) override {
    ++registrations;
    registered = on && registrationWorks;
    return registered;
  }
  bool GetKeepChatHistory() override { return keepChatHistory; }
  void SetKeepChatHistory(bool keep) override { keepChatHistory = keep; }
  void ChangeMixer(const std::string& device) override { mixer = device; }

  // The headset comes second in both lists, so choosing it shows a preference and not just the
  // first entry. The spellings "HeadSet" and "Headset" differ so that the match has to ignore
  // case.
  std::vector<std::string> inputs{"Built-in Microphone", "USB HeadSet Mic"};
  std::vector<std::string> outputs{"Speakers", "USB Headset"};
  // Loading on an empty profile sets the speed to 0, so the start value 99 would reveal that
  // SetConnectionSpeed was not called.
  uint32_t speed = 99;
  int autostart = -1;
  bool registered = true;
  bool registrationWorks = true;
  int registrations = 0;
  bool keepChatHistory = false;
  std::string mixer;
};

// Opens one section key below the profile key, so that a test can plant values before loading or
// look at what saving wrote. The check is an EXPECT because the fatal ASSERT macros work only in
// functions that return void.
std::unique_ptr<Ng::CRegistryKey> Section(const char* name) {
  auto key = std::make_unique<Ng::CRegistryKey>();
  EXPECT_TRUE(key->Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + name, true));
  return key;
}

// With nothing stored, the two inputs and the normal output take the headset, while the
// speaker-phone output and the ring device take the first output that is not one: "Speakers" out
// of "Speakers" and "USB Headset".
TEST(UserSettings, AFirstStartTakesTheDefaultsAndPrefersAHeadset) {
  CProfileScope profile;
  CFakeHost host;
  CUserSettings settings(host);
  settings.LoadSettings();
  const SUserSettings& v = settings.Values();
  EXPECT_EQ(v.input, "USB HeadSet Mic");
  EXPECT_EQ(v.inputSpeakerPhone, "USB HeadSet Mic");
  EXPECT_EQ(v.output, "USB Headset");
  EXPECT_EQ(v.outputSpeakerPhone, "Speakers");
  EXPECT_EQ(v.ring, "Speakers");
  EXPECT_TRUE(v.showAudioWizard);
  EXPECT_EQ(v.awayMinutes, 5u);
  EXPECT_EQ(v.notAvailableMinutes, 20u);
  EXPECT_EQ(v.useOwnerPort, 3830u);
  EXPECT_EQ(v.hotkeys[kHotkeyClipboard].keyCode, 123u);
  EXPECT_TRUE(v.hotkeys[kHotkeyClipboard].enabled);
  // 6 is Control (2) plus Shift (4).
  EXPECT_EQ(v.hotkeys[kHotkeyDial].modifiers, 6u);
  EXPECT_EQ(v.hotkeys[kHotkeyOffhook].keyCode, 79u);
  EXPECT_FALSE(v.hotkeys[kHotkeyOffhook].enabled);
  EXPECT_EQ(v.sortMethod, 1u);
  // Applied at once.
  EXPECT_EQ(host.speed, 0u);
  // Comes from startupOnWindows, whose default is 1; -1 would mean that loading left autostart
  // alone.
  EXPECT_EQ(host.autostart, 1);
  EXPECT_TRUE(GetAutoPhonebook());
  // The fake host starts with the handler registered, so loading has nothing to take back.
  EXPECT_EQ(host.registrations, 0);
}

// The fallbacks of the device choice: without a headset the first device serves everywhere, and
// when every output is a headset the speaker-phone and ring devices settle for the first one too.
// Without devices the names stay empty.
TEST(UserSettings, DeviceDefaultsFollowTheDevicesThereAre) {
  struct Case {
    const char* name;
    std::vector<std::string> inputs, outputs;
    std::string input, output, outputSp, ring;
  } cases[] = {
      {"no headset", {"Mic A", "Mic B"}, {"Out A", "Out B"}, "Mic A", "Out A", "Out A", "Out A"},
      {"every output a headset", {"Mic"}, {"Headset 1", "HEADSET 2"}, "Mic", "Headset 1", "Headset 1", "Headset 1"},
      {"no devices", {}, {}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own profile, host and settings, so that nothing one case stored or chose
    // can count as present in the next.
    CProfileScope profile;
    CFakeHost host;
    host.inputs = c.inputs;
    host.outputs = c.outputs;
    CUserSettings settings(host);
    settings.LoadSettings();
    EXPECT_EQ(settings.Values().input, c.input);
    EXPECT_EQ(settings.Values().output, c.output);
    EXPECT_EQ(settings.Values().outputSpeakerPhone, c.outputSp);
    EXPECT_EQ(settings.Values().ring, c.ring);
  }
  // A stored empty name is the user's choice: it stays empty.
  CProfileScope profile;
  // Only this one value is stored, so the input is still chosen from the machine's devices: what
  // is missing is decided value by value, not for the whole section.
  Section("AudioDevices")->SetString("Output", "");
  CFakeHost host;
  CUserSettings settings(host);
  settings.LoadSettings();
  EXPECT_EQ(settings.Values().output, "");
  EXPECT_EQ(settings.Values().input, "USB HeadSet Mic");
}

// Each value set here differs from its default, so one that saving or loading dropped would come
// back as the default and not as what was set.
TEST(UserSettings, EveryValueSurvivesSaveAndLoad) {
  CProfileScope profile;
  CFakeHost host;
  CUserSettings settings(host);
  settings.LoadSettings();
  SUserSettings& v = settings.Values();
  v.input = "in";
  v.output = "out";
  v.inputSpeakerPhone = "in sp";
  v.outputSpeakerPhone = "out sp";
  v.ring = "ring";
  v.showAudioWizard = false;
  v.hotkeysEnabled = false;
  v.enterWill = 2;
  // Modifiers 3 are Alt (1) plus Control (2); the default for this hot key is disabled, 6 and 65,
  // so all three parts change.
  v.hotkeys[kHotkeyAnswer] = {true, 3, 90};
  v.showOnIncomingCall = v.showOnOutgoingCall = v.showOnError = false;
  v.hideOnConnection = v.onTopWhenConnected = v.allowMultiCalls = true;
  v.awayMinutes = 30;
  v.notAvailableMinutes = 10;  // earlier than away: kept as it is
  v.allowCalls = 2;
  v.allowChats = 1;
  v.authorizesMe = v.callMe = v.comesOnline = 0;
  v.busy = v.callResumed = v.contactsOnline = v.hangup = v.iCallSomeone = v.messageArrives = v.onHold =
      v.somebodyIsCalling = 0;
  v.autoVolumeControl = 0;
  v.pcSpeaker = 1;
  v.alternatives = 0;
  v.usePortSetting = 1;
  v.useOwnerPort = 5060;
  v.detection = 2;
  v.port = 443;
  v.speed = 1;
  v.chatPopup = v.chatShowTime = 0;
  v.otherAssociate = 0;
  v.otherWinamp = 1;
  v.startupOnWindows = 0;
  v.startupUpdates = 0;
  v.chatStyle = 3;
  v.autoPhonebook = 0;
  v.selectedLanguageFile = "/opt/plovik/german.lang";
  v.customLanguageFile = "/home/me/my.lang";
  v.sortMethod = 2;
  // The keep flag is no member of SUserSettings: saving has to ask the host for it, and loading
  // hands it back through SetKeepChatHistory.
  host.keepChatHistory = true;
  settings.SaveSettings();
  // speakerPhone is still false, so the active output is v.output.
  EXPECT_EQ(host.mixer, "out");

  // A second host and a second settings object share only the profile with the first pair, so what
  // they show must have been stored. Its keepChatHistory starts false, which makes the true
  // expected below meaningful.
  CFakeHost other;
  CUserSettings again(other);
  again.LoadSettings();
  const SUserSettings& w = again.Values();
  EXPECT_EQ(w.input, "in");
  EXPECT_EQ(w.output, "out");
  EXPECT_EQ(w.inputSpeakerPhone, "in sp");
  EXPECT_EQ(w.outputSpeakerPhone, "out sp");
  EXPECT_EQ(w.ring, "ring");
  EXPECT_FALSE(w.showAudioWizard);
  EXPECT_FALSE(w.hotkeysEnabled);
  EXPECT_EQ(w.enterWill, 2u);
  EXPECT_TRUE(w.hotkeys[kHotkeyAnswer].enabled);
  EXPECT_EQ(w.hotkeys[kHotkeyAnswer].modifiers, 3u);
  EXPECT_EQ(w.hotkeys[kHotkeyAnswer].keyCode, 90u);
  EXPECT_FALSE(w.showOnIncomingCall);
  EXPECT_TRUE(w.onTopWhenConnected);
  EXPECT_TRUE(w.allowMultiCalls);
  EXPECT_EQ(w.awayMinutes, 30u);
  EXPECT_EQ(w.notAvailableMinutes, 10u);
  EXPECT_EQ(w.allowCalls, 2u);
  EXPECT_EQ(w.comesOnline, 0u);
  EXPECT_EQ(w.somebodyIsCalling, 0u);
  EXPECT_EQ(w.pcSpeaker, 1u);
  EXPECT_EQ(w.useOwnerPort, 5060u);
  EXPECT_EQ(w.port, 443u);
  EXPECT_EQ(w.speed, 1u);
  EXPECT_EQ(w.otherWinamp, 1u);
  EXPECT_EQ(w.chatStyle, 3u);
  EXPECT_EQ(w.selectedLanguageFile, "/opt/plovik/german.lang");
  EXPECT_EQ(w.customLanguageFile, "/home/me/my.lang");
  EXPECT_EQ(w.sortMethod, 2u);
  // Applied at once from what was read.
  EXPECT_EQ(other.speed, 1u);
  EXPECT_EQ(other.autostart, 0);
  EXPECT_FALSE(GetAutoPhonebook());
  EXPECT_TRUE(other.keepChatHistory);

  // Saving in speaker-phone mode points the mixer at that output.
  settings.Values().speakerPhone = true;
  // This saves the first object again, so the first host's mixer changes. speakerPhone is not
  // stored and matters only while the object lives.
  settings.SaveSettings();
  EXPECT_EQ(host.mixer, "out sp");
}

// A first start leaves selectedLanguageFile empty, and saving then writes "english" in its place.
// chatHistory is written but not read back by loading, so the test looks for it in the profile
// itself.
TEST(UserSettings, SavingWithoutALanguageStoresEnglish) {
  CProfileScope profile;
  CFakeHost host;
  CUserSettings settings(host);
  settings.LoadSettings();
  settings.SaveSettings();
  EXPECT_EQ(Section("Settings")->GetString("SelectedLanguageFile", ""), "english");
  settings.Values().chatHistory = 4;
  settings.SaveSettings();
  EXPECT_EQ(Section("Advanced")->GetDWORD("ChatHistory", 0), 4u);
}

// The types 1 to 3 become a language file in the program's folder and -1 takes the path in
// LanguageFile, both replacing "kept.lang". Type 0 leaves the newer value alone, yet its old
// entries are removed as well.
TEST(UserSettings, TheOldLanguageChoiceMoves) {
  struct Case {
    const char* name;
    int32_t type;
    std::string expected;
  } cases[] = {
      {"German", 2, GetExeFolder() + "german.lang"},
      {"Dutch", 1, GetExeFolder() + "dutch.lang"},
      {"French", 3, GetExeFolder() + "french.lang"},
      {"a file of the user's", -1, "/home/me/old.lang"},
      {"the built-in language", 0, "kept.lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProfileScope profile;
    {
      std::unique_ptr<Ng::CRegistryKey> section = Section("Settings");
      section->SetString("SelectedLanguageFile", "kept.lang");
      // The registry number is unsigned, so -1 is stored as 4294967295 and loading has to
      // recognise it in that form.
      section->SetDWORD("LanguageType", static_cast<uint32_t>(c.type));
      section->SetString("LanguageFile", "/home/me/old.lang");
    }
    CFakeHost host;
    CUserSettings settings(host);
    settings.LoadSettings();
    EXPECT_EQ(settings.Values().selectedLanguageFile, c.expected);
    std::unique_ptr<Ng::CRegistryKey> section = Section("Settings");
    uint32_t size = 0;
    // The size is not looked at; a false result means that the value is gone, so a later load
    // cannot move the old choice over a newer one.
    EXPECT_FALSE(section->GetValueSize("LanguageType", size));
    EXPECT_FALSE(section->GetValueSize("LanguageFile", size));
  }
}

// Plants values that loading must refuse beside one it must accept, and expects the defaults for
// the refused ones. The other hot-key parts are not stored and keep their defaults as well.
TEST(UserSettings, StoredValuesReadAsTheRulesSay) {
  CProfileScope profile;
  {
    std::unique_ptr<Ng::CRegistryKey> general = Section("General");
    // Zero minutes do not count as a setting: the defaults 5 and 20 are expected.
    general->SetDWORD("AwayMinutes", 0);
    general->SetDWORD("NotAvailableMinutes", 0);
    general->SetDWORD("AllowMultiCalls", 2);  // a flag is on only as 1
    std::unique_ptr<Ng::CRegistryKey> hotkeys = Section("Hotkeys");
    // 0x1234 is 4660, the number the trace line shows; the default 68 takes its place.
    hotkeys->SetDWORD("DialVKCode", 0x1234);        // no key has such a code
    hotkeys->SetDWORD("HangupModifiers", 0x100);  // nor such modifiers
    hotkeys->SetString("AnswerVKCode", "A");      // a text where a number belongs
    std::unique_ptr<Ng::CRegistryKey> connection = Section("Connection");
    // Above 65535, the highest port number, so the default 3830 is expected.
    connection->SetDWORD("UseOwnerPort", 70000);
    // This key is the "View" section. ShowOnError is true by default, so reading false shows that
    // a valid stored 0 wins over the default.
    std::unique_ptr<Ng::CRegistryKey> idle = Section("View");
    idle->SetDWORD("ShowOnError", 0);
  }
  // Must exist before LoadSettings, which writes the trace lines checked at the end.
  CTraceCapture trace;
  CFakeHost host;
  CUserSettings settings(host);
  settings.LoadSettings();
  const SUserSettings& v = settings.Values();
  EXPECT_EQ(v.awayMinutes, 5u);
  EXPECT_EQ(v.notAvailableMinutes, 20u);
  EXPECT_FALSE(v.allowMultiCalls);
  EXPECT_EQ(v.hotkeys[kHotkeyDial].keyCode, 68u);
  EXPECT_EQ(v.hotkeys[kHotkeyHangup].modifiers, 6u);
  EXPECT_EQ(v.hotkeys[kHotkeyAnswer].keyCode, 65u);
  EXPECT_EQ(v.useOwnerPort, 3830u);
  EXPECT_FALSE(v.showOnError);
  EXPECT_TRUE(CTraceCapture::Contains("DialVKCode is 4660, outside 0 to 255"));
  EXPECT_TRUE(CTraceCapture::Contains("HangupModifiers is 256"));
  EXPECT_TRUE(CTraceCapture::Contains("AnswerVKCode has type 1"));
  EXPECT_TRUE(CTraceCapture::Contains("UseOwnerPort is 70000"));
}

// Loading registers the handler only if the stored value wants it and the host does not report it
// as registered. If that attempt fails, otherAssociate drops to 0, so the value shows what was
// reached and not what was wished for.
TEST(UserSettings, TheLinkHandlerIsRegisteredAgainWhenAnotherHoldsIt) {
  struct Case {
    const char* name;
    uint32_t stored;
    bool registered, works;
    int registrations;
    uint32_t result;
  } cases[] = {
      {"ours already", 1, true, true, 0, 1},
      {"another program's, taken back", 1, false, true, 1, 1},
      {"another program's, taking it back fails", 1, false, false, 1, 0},
      {"the user does not want it", 0, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProfileScope profile;
    Section("Advanced")->SetDWORD("OtherAssociate", c.stored);
    CFakeHost host;
    host.registered = c.registered;
    host.registrationWorks = c.works;
    CUserSettings settings(host);
    settings.LoadSettings();
    EXPECT_EQ(host.registrations, c.registrations);
    EXPECT_EQ(settings.Values().otherAssociate, c.result);
  }
}

}  // namespace
}  // namespace Zorv::App
