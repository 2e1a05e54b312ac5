/*
 * Checks the settings store through its text form and the file functions through a temporary
 * folder. Most cases fill a store or compose a text, pass it through Write or Read, and look at
 * the resulting records. Exact strings pin the format, so a change in element order, escaping or
 * scaling shows up here. Others cover the version limit, unusable field values, digit-led names,
 * malformed text and the record shared by two writers.
 */
#include "audio/computation/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

// Text between the tags, for the element whose opening tag is `tag`.
std::string Between(const std::string& text, const std::string& tag) {
  // Looks at the first occurrence only, so a tag that appears in several records gives the first
  // record's value. The fallback "<missing>" cannot be mistaken for a value, because a returned
  // value stops before any "<".
  const size_t open = text.find("<" + tag + ">");
  if (open == std::string::npos) return "<missing>";
  // The 2 stands for the angle brackets around the tag name.
  const size_t from = open + tag.size() + 2;
  return text.substr(from, text.find('<', from) - from);
}

TEST(SettingsStore, WritesTheDocumentedExampleAndReadsItBack) {
  CSettingsStore store;
  // These fractions are whole multiples of 1/64, which a float of this size holds exactly, and
  // their scaled products are exact doubles. That is why the digits and the values read back can
  // be compared for equality.
  store.StoreMicSpecific("Mic (USB)_48000", {200000.0f, 199992.171875f, -196469.265625f});
  // In field order: factor 1.0, 0 frames, gain 45000, no boost.
  store.DeviceSpecific().InsertAtTail("Speakers-Mic[16000]", {1.0, 0, 45000, false});
  const std::string text = store.Write(CSettingsStore::kVersionHigh, CSettingsStore::kVersionLow);
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  // The first "<" of the text opens Version, so there is neither a declaration nor an enclosing
  // root.
  EXPECT_EQ(text.find("<Version>"), text.find('<'));
  EXPECT_LT(text.find("<Version>"), text.find("<MicSpecific>"));
  EXPECT_LT(text.find("<MicSpecific>"), text.find("<DeviceSpecific>"));
  EXPECT_EQ(Between(text, "VersionHigh"), "7");
  EXPECT_EQ(Between(text, "VersionLow"), "8");
  // The underscore of the key is itself escaped, as _x005f_, which keeps it apart from the
  // underscores that belong to escapes.
  EXPECT_NE(text.find("<Mic_x0020__x0028_USB_x0029__x005f_48000>"), std::string::npos) << text;
  EXPECT_EQ(Between(text, "StepSize"), "2" + std::string(17, '0'));
  EXPECT_EQ(Between(text, "TimeLine1"), "199992171875000000");
  EXPECT_EQ(Between(text, "TimeLine2"), "-196469265625000000");
  EXPECT_NE(text.find("<Speakers_x002d_Mic_x005b_16000_x005d_>"), std::string::npos) << text;
  EXPECT_EQ(Between(text, "MicGain"), "45000");
  EXPECT_EQ(Between(text, "fCorrection"), "1" + std::string(12, '0'));
  EXPECT_EQ(Between(text, "iFrames"), "0");
  EXPECT_EQ(Between(text, "bBoostEnabled"), "0");

  CSettingsStore again;
  ASSERT_TRUE(again.Read(text));
  EXPECT_EQ(again.VersionHigh(), 7);
  EXPECT_EQ(again.VersionLow(), 8);
  MicSpecificRecord mic;
  ASSERT_TRUE(again.FindMicSpecific("Mic (USB)_48000", mic));
  EXPECT_EQ(mic.StepSize, 200000.0f);
  EXPECT_EQ(mic.TimeLine1, 199992.171875f);
  EXPECT_EQ(mic.TimeLine2, -196469.265625f);
  DeviceSpecificRecord device;
  ASSERT_TRUE(again.DeviceSpecific().Find("Speakers-Mic[16000]", device));
  EXPECT_EQ(device.fCorrection, 1.0);
  EXPECT_EQ(device.MicGain, 45000);
  EXPECT_EQ(device.iFrames, 0);
  EXPECT_FALSE(device.bBoostEnabled);
  // Writing the loaded store must reproduce the text exactly, so repeated load and save cycles do
  // not drift.
  EXPECT_EQ(again.Write(7, 8), text);
}

TEST(SettingsStore, WritesNothingWithoutDevicePairs) {
  CSettingsStore store;
  store.StoreMicSpecific("Mic_48000", {1, 2, 3});
  // The microphone record is present, yet the text stays empty because no device record
  // accompanies it.
  EXPECT_EQ(store.Write(7, 8), "");
}

// 5.13 and 5.14 sit on either side of the limit. 6.0 shows that a low second number does not
// matter once the first is higher, the mixed-case row that version names ignore case, and the
// empty row that a missing version counts as old.
TEST(SettingsStore, DropsTheDevicePairsOfOldTexts) {
  struct Case {
    const char* version;
    bool devicesKept;
  } cases[] = {
      {"<Version><VersionHigh>5</VersionHigh><VersionLow>13</VersionLow></Version>", false},
      {"<Version><VersionHigh>5</VersionHigh><VersionLow>14</VersionLow></Version>", true},
      {"<Version><VersionHigh>6</VersionHigh><VersionLow>0</VersionLow></Version>", true},
      {"<Version><VERSIONHIGH>7</VERSIONHIGH><versionlow>8</versionlow></Version>", true},
      {"", false},
  };
  for (const Case& c : cases) {
    CSettingsStore store;
    const std::string text = std::string(c.version) +
                             "<MicSpecific><M_x005f_8000><StepSize>1000000000000</StepSize></M_x005f_8000></MicSpecific>"
                             "<DeviceSpecific><S_x002d_M_x005b_8000_x005d_><SpeakerMicCorrection><MicGain>9</MicGain>"
                             "</SpeakerMicCorrection></S_x002d_M_x005b_8000_x005d_></DeviceSpecific>";
    ASSERT_TRUE(store.Read(text)) << c.version;
    EXPECT_EQ(store.DeviceSpecific().GetCount(), c.devicesKept ? 1 : 0) << c.version;
    MicSpecificRecord mic;
    // The microphone record must survive in each case, including those that lose their device
    // records. Its stored 1000000000000 reads as 1.0.
    EXPECT_TRUE(store.FindMicSpecific("M_8000", mic)) << c.version;
    EXPECT_EQ(mic.StepSize, 1.0f);
  }
}

// Each row gives the fields of one record and what must come out. Absent fields stay 0 or false,
// and "yes" reads as 0 because it has no leading digits.
TEST(SettingsStore, ReadsMissingAndBrokenValuesAsZero) {
  struct Case {
    const char* fields;
    DeviceSpecificRecord expected;
  } cases[] = {
      {"<MicGain>300</MicGain><fCorrection>1000100000000</fCorrection><iFrames>4000</iFrames><bBoostEnabled>1</bBoostEnabled>",
       {1.0001, 4000, 300, true}},
      {"<MicGain>300</MicGain><fCorrection>1000000000000</fCorrection><iFrames>12</iFrames>", {1.0, 12, 300, false}},
      {"<MicGain>300</MicGain><bBoostEnabled>yes</bBoostEnabled>", {0, 0, 300, false}},
      {"<iFrames>5</iFrames><MicGain>300</MicGain>", {0, 0, 300, false}},  // out of order: iFrames not found
  };
  for (const Case& c : cases) {
    CSettingsStore store;
    // K carries the fields under test. NoCorrection stands beside it to show that such a child is
    // passed over, which the count at the end confirms.
    ASSERT_TRUE(store.Read(std::string("<Version><VersionHigh>7</VersionHigh><VersionLow>8</VersionLow></Version>"
                                       "<MicSpecific/><DeviceSpecific><K><SpeakerMicCorrection>") +
                           c.fields + "</SpeakerMicCorrection></K><NoCorrection/></DeviceSpecific>"));
    DeviceSpecificRecord record;
    ASSERT_TRUE(store.DeviceSpecific().Find("K", record)) << c.fields;
    EXPECT_DOUBLE_EQ(record.fCorrection, c.expected.fCorrection) << c.fields;
    EXPECT_EQ(record.iFrames, c.expected.iFrames) << c.fields;
    EXPECT_EQ(record.MicGain, c.expected.MicGain) << c.fields;
    EXPECT_EQ(record.bBoostEnabled, c.expected.bBoostEnabled) << c.fields;
    EXPECT_EQ(store.DeviceSpecific().GetCount(), 1) << "a child without SpeakerMicCorrection gives no record";
  }
}

TEST(SettingsStore, NamesThatBeginWithADigitComeBack) {
  CSettingsStore store;
  // The key both begins with a digit and contains hyphens, so it exercises the tag prefix and the
  // escaping together.
  store.StoreCorrection("2- USB Speakers-1- USB Mic[8000]", 1.00005, 7000);
  store.StoreMicSpecific("1- USB Mic_48000", {5, 6, 7});
  const std::string text = store.Write(7, 8);
  // The tag is written with its bare leading digit, so the reading below succeeds only if the
  // prefix is added before parsing and removed afterwards.
  EXPECT_NE(text.find("<2_x002d__x0020_USB"), std::string::npos) << text;
  CSettingsStore again;
  ASSERT_TRUE(again.Read(text));
  double factor = 0;
  int frames = 0;
  ASSERT_TRUE(again.FindCorrection("2- USB Speakers-1- USB Mic[8000]", factor, frames));
  // The factor went through truncation to an integer and a division, so it is compared with a
  // small tolerance rather than bit for bit.
  EXPECT_DOUBLE_EQ(factor, 1.00005);
  EXPECT_EQ(frames, 7000);
  MicSpecificRecord mic;
  EXPECT_TRUE(again.FindMicSpecific("1- USB Mic_48000", mic));
}

TEST(SettingsStore, BrokenTextIsRefusedAndChangesNothing) {
  CSettingsStore store;
  store.StoreCorrection("A-B[8000]", 1.0, 10);
  std::string reason;
  // VersionHigh is never closed, so the parse fails. The record stored beforehand must still be
  // there, since Read clears the table only after a successful parse.
  EXPECT_FALSE(store.Read("<Version><VersionHigh>7</Version>", &reason));
  EXPECT_NE(reason.find("XML"), std::string::npos);
  EXPECT_EQ(store.DeviceSpecific().GetCount(), 1);
}

// The level controller's fields and the resampling control's share one
// record; each keeps the other's.
TEST(SettingsStore, CorrectionAndMicLevelShareTheirRecord) {
  CSettingsStore store;
  store.Store("S-M[8000]", 40000, true);
  store.StoreCorrection("S-M[8000]", 1.0002, 9000);
  int gain = 0;
  bool boost = false;
  ASSERT_TRUE(store.Find("S-M[8000]", gain, boost));
  EXPECT_EQ(gain, 40000);
  EXPECT_TRUE(boost);
  // This second call meets a record that already holds a correction. It must change gain and boost
  // and leave 1.0002 and 9000 in place.
  store.Store("S-M[8000]", 30000, false);
  double factor = 0;
  int frames = 0;
  ASSERT_TRUE(store.FindCorrection("S-M[8000]", factor, frames));
  // Exact equality holds because the value stays in memory and is not converted to text.
  EXPECT_EQ(factor, 1.0002);
  EXPECT_EQ(frames, 9000);
}

TEST(SettingsStore, FileIsReplacedWholeAndBoundedOnReading) {
  Platform::CTestTempFolder folder;
  const std::string path = folder.Path() + "/VoiceEngine.xml";
  // Starts with contents so that the check below proves the read clears it.
  std::string text = "old";
  EXPECT_TRUE(ReadSettingsFile(path, text));
  EXPECT_EQ(text, "") << "a missing file reads as an empty text";
  ASSERT_TRUE(WriteSettingsFile(path, "<Version/>"));
  ASSERT_TRUE(ReadSettingsFile(path, text));
  EXPECT_EQ(text, "<Version/>");
  // One byte above the limit, the smallest size that must be refused.
  ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string(CSettingsStore::kMaxFileBytes + 1, ' ')));
  std::string reason;
  EXPECT_FALSE(ReadSettingsFile(path, text, &reason));
  // The earlier contents must not survive a refused read.
  EXPECT_EQ(text, "");
  EXPECT_NE(reason.find("longer"), std::string::npos);
  // The parent folder does not exist, and the write must report failure.
  EXPECT_FALSE(WriteSettingsFile(folder.Path() + "/missing/VoiceEngine.xml", "x"));
}

}  // namespace
}  // namespace Zorv::Audio
