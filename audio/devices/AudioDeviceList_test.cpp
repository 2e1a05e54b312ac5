/*
 * Runs the device list against a fake sound system whose names are chosen to hit the filters, the
 * duplicate check, the trimming and the case rules. The fixture installs the fake through an
 * override, so the list-free operations see it as well as list objects do. The tests cover filling
 * and lookup, then translation between names and numbers, then a system with no devices.
 */
#include "audio/devices/AudioDeviceList.h"

#include <gtest/gtest.h>

#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

class AudioDeviceListTest : public ::testing::Test {
 protected:
  AudioDeviceListTest() {
    const SPcmFormat format{ESampleType::Int16, 1, 48000};
    // Order decides the numbers: the modem is 0, the first speakers 1, the headset 2, the second
    // speakers 3 and the recorder 4.
    for (const char* name : {"USB MODEM Line", "Speakers  ", "Desk HeadSet", "Speakers  ", "TotalRecorder out"})
      sound_.AddDevice({std::string("out-") + std::to_string(outs_++), name, EDataFlow::Render, format});
    for (const char* name : {"  Built-in Microphone ", "Headset Microphone"})
      sound_.AddDevice({std::string("in-") + std::to_string(ins_++), name, EDataFlow::Capture, format});
    sound_.SetDefault(EDataFlow::Render, "out-2");
  }

  // Each override is declared after the object it refers to, so it is destroyed before that
  // object.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  int outs_ = 0, ins_ = 0;
};

TEST_F(AudioDeviceListTest, ListsTheDevicesOfAKindWithTheirSystemNumbers) {
  CAudioDeviceList list;
  list.GetDevices(CAudioDeviceList::kPlayback);
  // The modem and the recording tool's device are left out, the second
  // "Speakers  " is a duplicate; numbers keep the system's numbering.
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetName(0), "Speakers  ");
  EXPECT_EQ(list.GetName(1), "Desk HeadSet");
  EXPECT_EQ(list.DefaultPlaybackDevice(), 1);
  CAudioDevice* entry = nullptr;
  ASSERT_TRUE(list.Lookup(2, entry));
  EXPECT_EQ(entry->Name(), "Desk HeadSet");
  EXPECT_EQ(entry->Kind(), 2);
  // Number 3 is the second "Speakers  ". Add refused it for its name, so its number was never
  // entered either.
  EXPECT_FALSE(list.Lookup(3, entry));
  EXPECT_FALSE(list.Find("Speakers"));  // playback names keep their blanks

  std::string name = "unchanged";
  ASSERT_TRUE(list.FindHeadSet(name));
  EXPECT_EQ(name, "Desk HeadSet");
  ASSERT_TRUE(list.FindNoHeadSet(name));
  EXPECT_EQ(name, "Speakers  ");

  // The same list is refilled, so the playback entries are gone and `entry` must be looked up
  // again before use.
  list.GetDevices(CAudioDeviceList::kCapture);
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetName(0), "Built-in Microphone");
  ASSERT_TRUE(list.Lookup("Headset Microphone", entry));
  EXPECT_EQ(entry->Kind(), 1);
  list.GetDevices(CAudioDeviceList::kMixer);
  // Mixers are read from the playback devices but trimmed, so the two blanks kept above are
  // missing here.
  EXPECT_EQ(list.GetName(0), "Speakers");
  EXPECT_EQ(list.DefaultMixerDevice(), 1);
  // Kind 7 reaches no Enumerate call, so the two mixer entries remain.
  list.GetDevices(7);
  EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(AudioDeviceListTest, NamesTurnIntoNumbersWithTheDefaultAsFallback) {
  struct Case {
    const char* name;
    int kind;
    std::string given, name_after;
    int number;
  } cases[] = {
      {"listed playback name", 2, "Desk HeadSet", "Desk HeadSet", 2},
      {"playback name with its blanks", 2, "Speakers  ", "Speakers  ", 1},
      {"playback name without them", 2, "Speakers", "Speakers  ", 1},
      {"other letter case", 2, "desk headset", "Speakers  ", 1},
      {"trimmed capture name", 1, "Built-in Microphone", "Built-in Microphone", 0},
      {"empty name", 1, "", "Built-in Microphone", 0},
      {"unknown kind", 7, "Desk HeadSet", "Desk HeadSet", 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own copy, because Name2Id may overwrite the name it is given.
    std::string name = c.given;
    EXPECT_EQ(CAudioDeviceList::Name2Id(c.kind, name), c.number) << c.name;
    EXPECT_EQ(name, c.name_after) << c.name;
  }
  EXPECT_EQ(CAudioDeviceList::Id2Name(2, 2), "Desk HeadSet");
  // 0x10002 cut to 16 bits is 2, the headset's number.
  EXPECT_EQ(CAudioDeviceList::Id2Name(2, 0x10002), "Desk HeadSet");  // low 16 bits
  // Number 4 exists in the system, but it is the recorder, which Enumerate skips.
  EXPECT_EQ(CAudioDeviceList::Id2Name(2, 4), "");
  EXPECT_TRUE(CAudioDeviceList::IsTotalRecorderInstalled());

  int number = -5;
  std::string name;
  ASSERT_TRUE(CAudioDeviceList::GetDefaultAudioOutDevice(&number, &name));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(name, "Desk HeadSet");
  // The preferred number comes straight from the sound system, unfiltered, so 0 is reported
  // although Id2Name finds no name for it.
  sound_.SetDefault(EDataFlow::Render, "out-0");  // the modem: preferred but not listed
  ASSERT_TRUE(CAudioDeviceList::GetDefaultAudioOutDevice(&number, nullptr));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(CAudioDeviceList::Id2Name(2, 0), "");
}

TEST_F(AudioDeviceListTest, NoDeviceOfAKind) {
  CFakeSoundSystem empty;
  // Replaces the fixture's devices for this test, so both directions have a count of zero.
  CSoundSystemOverride useEmpty(empty);
  std::string name = "Built-in Microphone";
  // With nothing kept the fallback stays -1, and the name passed in is emptied rather than left.
  EXPECT_EQ(CAudioDeviceList::Name2Id(1, name), -1);
  EXPECT_EQ(name, "");
  EXPECT_EQ(CAudioDeviceList::Id2Name(1, 0), "");
  EXPECT_FALSE(CAudioDeviceList::GetDefaultAudioOutDevice(nullptr, &name));
  EXPECT_FALSE(CAudioDeviceList::IsTotalRecorderInstalled());
}

}  // namespace
}  // namespace Zorv::Audio
