// The audio wizard's window offscreen on the fake sound system: its five
// pages one after the other with "Next >", the verification recording its
// ten seconds, "Finish" with the devices chosen; a picture of each page.
#include "ui/options/audio/windows/AudioWizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QProgressBar>

#include "ui/options/audio/AudioPageTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Options {
namespace {

using namespace Ui;

// Drives a real CAudioWizard with the fake clock: Click presses a button, Run lets test time pass,
// and both process the pending events, so the expectations after them see their effect. The wizard
// is a local of each test and is destroyed before rig_, whose timers it uses.
class AudioWizardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    GetSkinManager().Load();
    RegisterControlPictures();  // as the program does at its start: the logo
  }
  void Click(CDialogWindow& dialog, int id) {
    // QAbstractButton::click does nothing on a disabled button, so a button that is wrongly grey
    // shows up in the expectations that follow.
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  // The fake clock in 100 ms steps, the posted reports delivered after each.
  void Run(uint64_t ms) {
    // Each round moves the clock by 10 ms, so Run(500) makes 50 rounds. A failed ASSERT_TRUE
    // leaves only this function, not the test that called it.
    for (uint64_t t = 0; t < ms; t += 10) {
      ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(clock(), 10));
      UiTest::ProcessEvents();
    }
  }
  Platform::CFakeClock& clock() { return rig_.Clock(); }

  Testing::CAudioPageRig rig_;
};

TEST_F(AudioWizardWindow, FivePagesRecordTenSecondsAndFinishWithTheChosenDevices) {
  CAudioWizard wizard(kNoWindow, rig_.Folder() + "/AT_Recording.wav", rig_.Timers());
  wizard.SetAudioSettings("Microphone", "Speakers", "Speakers", 10, false);
  wizard.ActivatePage(0);
  // Create instead of DoModal: no modal loop runs, and the test processes the events itself.
  ASSERT_TRUE(wizard.Create());
  wizard.Show(true);
  UiTest::ProcessEvents();
  EXPECT_FALSE(wizard.ItemWidget(AudioWizard::kBack)->isEnabled());
  EXPECT_FALSE(wizard.ItemWidget(AudioWizard::kDoNotShowAgain)->isVisible());
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-welcome");
  // The program's logo over the banner at (5, 5): its violet disc's left
  // edge, ten pixels in.
  const QImage shot = wizard.TopWidget()->grab().toImage();
  // The point (15, 29) lies on the disc; (15, 65) in the same column is below the logo.
  EXPECT_EQ(shot.pixelColor(5 + 10, 5 + 24), QColor(92, 59, 121));
  EXPECT_NE(shot.pixelColor(5 + 10, 5 + 60), QColor(92, 59, 121)) << "below the logo: the banner";

  Click(wizard, AudioWizard::kNext);
  EXPECT_EQ(wizard.Model().CurrentPage(), AudioWizard::kSpeaker);
  auto* speakers = qobject_cast<QComboBox*>(wizard.SpeakerPage().ItemWidget(SpeakerSetup::kSpeakerList));
  ASSERT_NE(speakers, nullptr);
  EXPECT_EQ(speakers->count(), 2);
  EXPECT_EQ(speakers->currentText().toStdString(), "Speakers");
  // The headset for the speaker; its sound plays.
  speakers->setCurrentIndex(speakers->findText("USB Headset"));
  // setCurrentIndex does not emit activated, which Qt keeps for the user's choice, so the test
  // emits it by hand.
  Q_EMIT speakers->activated(speakers->currentIndex());  // as the user's choice
  UiTest::ProcessEvents();
  EXPECT_EQ(wizard.SpeakerPage().Model().SpeakerDevice(), "USB Headset");
  Click(wizard.SpeakerPage(), SpeakerSetup::kSpeakerPlay);
  Run(500);
  // The argument false asks for the speaker, not the ring device; while its sound plays, the
  // ring's button is grey.
  EXPECT_TRUE(wizard.SpeakerPage().Model().IsPlaying(false));
  EXPECT_FALSE(wizard.SpeakerPage().ItemWidget(SpeakerSetup::kRingPlay)->isEnabled());
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-speaker");

  Click(wizard, AudioWizard::kNext);
  EXPECT_FALSE(wizard.SpeakerPage().Model().IsPlaying(false)) << "leaving the page stops its sound";
  EXPECT_EQ(wizard.Model().CurrentPage(), AudioWizard::kMicrophone);
  Run(1000);
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-microphone");

  Click(wizard, AudioWizard::kNext);
  EXPECT_EQ(wizard.Model().CurrentPage(), AudioWizard::kVerify);
  CAudioWizardVerifySetupDlg& verify = wizard.VerifyPage();
  Click(verify, VerifySetup::kRecord);
  // Ten seconds are 100 tenths; the extra 100 ms let the recording end by itself, and the count
  // stays at 100.
  Run(10100);
  EXPECT_EQ(verify.Model().RecordedTenths(), 100);
  EXPECT_EQ(verify.Model().TimeText(), "10.00 seconds");
  EXPECT_EQ(qobject_cast<QProgressBar*>(verify.ItemWidget(VerifySetup::kProgress))->value(), 100);
  EXPECT_TRUE(verify.ItemWidget(VerifySetup::kPlay)->isEnabled());
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-verify");
  Click(verify, VerifySetup::kPlay);
  // 4000 ms are 40 tenths, so 100 - 40 = 60 tenths remain.
  Run(4000);
  EXPECT_EQ(verify.Model().TimeText(), "6.00 seconds");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-verify-playing");

  // Clicked with 6 of the 10 seconds still to play.
  Click(wizard, AudioWizard::kNext);
  EXPECT_FALSE(verify.Model().HasTest()) << "leaving the page stops the playback";
  EXPECT_EQ(wizard.Model().CurrentPage(), AudioWizard::kFinish);
  EXPECT_EQ(wizard.GetItemText(AudioWizard::kNext), "Finish");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-finish");
  // On the last page the same button ends the dialog, and the result becomes kIdOk.
  Click(wizard, AudioWizard::kNext);
  EXPECT_EQ(wizard.GetResult(), kIdOk);
  // Only the speaker was changed; the microphone and the ring device come back as given to
  // SetAudioSettings.
  EXPECT_EQ(wizard.Model().OutputDevice(), "USB Headset");
  EXPECT_EQ(wizard.Model().InputDevice(), "Microphone");
  EXPECT_EQ(wizard.Model().RingDevice(), "Speakers");
}

TEST_F(AudioWizardWindow, TheNoAudioModeOpensOnItsOwnWelcome) {
  CAudioWizard wizard(kNoWindow, rig_.Folder() + "/AT_Recording.wav", rig_.Timers());
  // The last argument makes Page(kWelcome) return the no-audio dialog. No ActivatePage is needed,
  // as OnInitDialog activates page 0 itself.
  wizard.SetAudioSettings("", "", "", 10, true);
  ASSERT_TRUE(wizard.Create());
  wizard.Show(true);
  UiTest::ProcessEvents();
  EXPECT_TRUE(wizard.ItemWidget(AudioWizard::kDoNotShowAgain)->isVisible());
  EXPECT_TRUE(wizard.Page(AudioWizard::kWelcome)->Widget()->isVisible());
  EXPECT_EQ(wizard.Page(AudioWizard::kWelcome)->GetTemplateId(), AudioWizard::kNoAudioWelcomeTemplate);
  UiTest::WritePng(wizard.TopWidget(), "dialog-1027-audio-wizard-no-audio");
  Click(wizard, AudioWizard::kDoNotShowAgain);
  // The click checks the box first; OnCommand then reads its state into the model.
  EXPECT_TRUE(wizard.Model().DoNotShowAgain());
}

}  // namespace
}  // namespace Zorv::Options
