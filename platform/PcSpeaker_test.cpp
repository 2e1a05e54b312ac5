#include "platform/PcSpeaker.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// What the kernel's input layer receives: a tone event and a report for
// each change, and silence on close. A plain file stands in for the
// device node, which test machines seldom have.
TEST(PcSpeaker, SendsToneEventsAndSilencesOnClose) {
  CTestTempFolder folder;
  const std::string node = folder / "event-spkr";
  { std::ofstream create(node); }
  CPcSpeaker speaker;
  ASSERT_TRUE(speaker.Open(node));
  EXPECT_EQ(speaker.DevicePath(), node);
  ASSERT_TRUE(speaker.Tone(1000));
  ASSERT_TRUE(speaker.Tone(970));
  speaker.Close();
  EXPECT_FALSE(speaker.Tone(440));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);

  std::ifstream in(node, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 6 * sizeof(input_event));
  const auto* events = reinterpret_cast<const input_event*>(bytes.data());
  const int expected[][3] = {{EV_SND, SND_TONE, 1000}, {EV_SYN, SYN_REPORT, 0}, {EV_SND, SND_TONE, 970},
                             {EV_SYN, SYN_REPORT, 0},  {EV_SND, SND_TONE, 0},    {EV_SYN, SYN_REPORT, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(events[i].type, expected[i][0]) << i;
    EXPECT_EQ(events[i].code, expected[i][1]) << i;
    EXPECT_EQ(events[i].value, expected[i][2]) << i;
  }
}

TEST(PcSpeaker, AMissingDeviceIsRefused) {
  CPcSpeaker speaker;
  EXPECT_FALSE(speaker.Open("/nonexistent/event-spkr"));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_FALSE(speaker.IsOpen());
  // Without a PC speaker in the system there is nothing to open.
  if (CPcSpeaker::FindDevice().empty()) {
    EXPECT_FALSE(speaker.Open());
    EXPECT_EQ(GetLastError(), kErrorDevNotExist);
  }
}

}  // namespace
}  // namespace Zorv::Platform
