#include "ui/options/audio/VerifySetupModel.h"

#include <gtest/gtest.h>

#include "ui/options/audio/AudioPageTestSupport.h"

namespace Zorv::Options {
namespace {

using namespace VerifySetup;
using Testing::CReportQueue;
using Testing::SPageView;

class VerifySetupPage : public ::testing::Test {
 protected:
  VerifySetupPage() {
    page_.SetPoster(queue_.Poster());
    page_.SetDevices("Microphone", "Speakers");
    page_.SetRecordingFile(rig_.Folder() + "/" + kRecordingFileName);
    page_.PrepareTest(10);
  }
  void Run(uint64_t ms) { rig_.Run(ms, queue_, page_); }

  Testing::CAudioPageRig rig_;
  CReportQueue queue_;
  SPageView view_;
  CVerifySetupModel page_{view_, rig_.Timers()};
};

// The default ten seconds: a hundred levels bring the bar to 100 and the
// time to "10.00 seconds", the recording ends by itself and "Play" comes
// on; the playback counts the same tenths down to 0 and "0.00 seconds".
TEST_F(VerifySetupPage, TenSecondsRecordAndPlayBack) {
  EXPECT_FALSE(view_.Enabled(kPlay)) << "nothing recorded yet";
  EXPECT_FALSE(view_.Shown(kTime));
  EXPECT_EQ(view_.Text(kInstruction), "Click the 'Record' button and speak in the microphone for 10 seconds.");
  page_.StartStopRecord(true);
  EXPECT_EQ(view_.Text(kStatus), "Recording...");
  EXPECT_EQ(view_.Text(kRecord), "Stop Record");
  EXPECT_TRUE(view_.Shown(kTime));
  Run(5000);
  EXPECT_EQ(page_.RecordedTenths(), 50);
  EXPECT_EQ(view_.progress, 50);
  EXPECT_EQ(view_.Text(kTime), "5.00 seconds");
  EXPECT_GT(view_.meters[kMeter], -40) << "the microphone's level";
  Run(5100);
  EXPECT_FALSE(page_.IsRecording());
  EXPECT_EQ(page_.RecordedTenths(), 100);
  EXPECT_EQ(view_.progress, 100);
  EXPECT_EQ(view_.Text(kTime), "10.00 seconds");
  EXPECT_EQ(view_.Text(kStatus), "Stop");
  EXPECT_EQ(view_.Text(kRecord), "Record");
  EXPECT_TRUE(view_.Enabled(kPlay));
  EXPECT_EQ(view_.meters[kMeter], -70);

  page_.StartStopPlay(true);
  EXPECT_EQ(view_.Text(kStatus), "Playing...");
  EXPECT_EQ(view_.Text(kPlay), "Stop Play");
  EXPECT_FALSE(view_.Enabled(kRecord));
  EXPECT_EQ(view_.progress, 100) << "the playback starts where the recording stood";
  Run(3000);
  EXPECT_EQ(page_.PlaybackTenths(), 70);
  EXPECT_EQ(view_.Text(kTime), "7.00 seconds");
  EXPECT_EQ(view_.progress, 70);
  Run(8000);
  EXPECT_FALSE(page_.IsPlaying());
  EXPECT_EQ(view_.Text(kTime), "0.00 seconds");
  EXPECT_EQ(view_.progress, 0);
  EXPECT_EQ(view_.Text(kPlay), "Play");
  EXPECT_TRUE(view_.Enabled(kRecord));
}

// Stops by the user: an early recording keeps its tenths and the playback
// counts down from them; a playback stopped by the user keeps its time.
TEST_F(VerifySetupPage, StoppedEarlyPlaysFromWhereItStood) {
  page_.StartStopRecord(true);
  Run(3000);
  page_.StartStopRecord(true);
  Run(200);
  EXPECT_FALSE(page_.IsRecording());
  EXPECT_EQ(page_.RecordedTenths(), 30);
  EXPECT_EQ(view_.Text(kTime), "3.00 seconds");
  EXPECT_TRUE(view_.Enabled(kPlay));
  page_.StartStopPlay(true);
  EXPECT_EQ(view_.progress, 30);
  Run(1000);
  EXPECT_EQ(page_.PlaybackTenths(), 20);
  page_.StartStopPlay(true);
  Run(200);
  EXPECT_FALSE(page_.IsPlaying());
  EXPECT_EQ(view_.Text(kTime), "2.00 seconds") << "a stop by the user leaves the time";
  EXPECT_EQ(view_.progress, 0);
  EXPECT_TRUE(view_.Enabled(kRecord));
  page_.Stop();
  EXPECT_FALSE(page_.HasTest());
}

// A recording that cannot be loaded ends the playing at once: the page
// does not stay "playing" with "Record" grey and nothing to stop.
TEST_F(VerifySetupPage, ARecordingThatCannotBeLoadedEndsThePlaying) {
  page_.SetRecordingFile(rig_.Folder() + "/missing/AT_Recording.wav");
  page_.StartStopPlay(true);
  Run(100);
  EXPECT_FALSE(page_.IsPlaying());
  EXPECT_EQ(view_.Text(kPlay), "Play");
  EXPECT_TRUE(view_.Enabled(kRecord));
  EXPECT_EQ(view_.meters[kMeter], -70);
}

}  // namespace
}  // namespace Zorv::Options
