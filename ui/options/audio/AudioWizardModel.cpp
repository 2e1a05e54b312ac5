/*
 * Moves the audio wizard from page to page and carries the device names between them.
 * SetAudioSettings stores the host's names, SetPages attaches the three test pages, and OnNext and
 * OnPrevious both go through ActivatePage, which swaps the visible page, sets the buttons and
 * leaves the neighbouring pages before the new one starts. The choices flow from the speaker and
 * microphone pages into the verification, and on the finish page back into this object's names.
 */
#include "ui/options/audio/AudioWizardModel.h"

#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Options {

using namespace AudioWizard;

void CAudioWizardModel::SetAudioSettings(const std::string& input, const std::string& output, const std::string& ring,
                                         int recordingLength, bool noAudio) {
  input_ = input;
  output_ = output;
  ring_ = ring;
  recordingLength_ = recordingLength;
  noAudio_ = noAudio;
  // Before SetPages there is nothing to prepare; the values are only stored, and the pages get the
  // names later, from ActivatePage.
  if (!HasPages()) return;
  speaker_->PrepareTest();
  microphone_->PrepareTest();
  verify_->PrepareTest(recordingLength_);
}

void CAudioWizardModel::SetPages(CSpeakerSetupModel* speaker, CMicrophoneSetupModel* microphone,
                                 CVerifySetupModel* verify) {
  speaker_ = speaker;
  microphone_ = microphone;
  verify_ = verify;
}

void CAudioWizardModel::ActivatePage(int index) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizard::ActivatePage");
  if (index < 0 || index >= kPageCount) return;
  // Without the pages only the index moves; TitleHtml() already follows it.
  if (!HasPages()) {
    current_ = index;
    return;
  }
  view_.ShowPage(current_, false);
  current_ = index;
  view_.ShowPage(current_, true);
  const std::string next = LoadTranslatedString(844, "Next >");
  switch (index) {
    case kWelcome:
      view_.EnableBack(false);
      view_.SetNextText(next);
      speaker_->OnPageLeave(false);
      break;
    case kSpeaker:
      view_.EnableBack(true);
      view_.SetNextText(next);
      speaker_->SetDevices(input_, output_, ring_);
      microphone_->OnPageLeave(false);
      speaker_->Start();
      break;
    case kMicrophone:
      view_.EnableBack(true);
      view_.SetNextText(next);
      // This page is reached from both sides, by Next from the speakers and by Back from the
      // verification, so both neighbours are left before the microphone test starts.
      speaker_->OnPageLeave(false);
      verify_->OnPageLeave(false);
      microphone_->SetDevices(input_, output_);
      microphone_->Start();
      break;
    case kVerify:
      view_.EnableBack(true);
      view_.SetNextText(next);
      microphone_->StopTest();
      // The names come from the pages because input_ and output_ take up the user's choices only
      // on the finish page.
      verify_->SetDevices(microphone_->InputDevice(), speaker_->SpeakerDevice());
      verify_->Start();
      break;
    case kFinish:
      view_.EnableBack(true);
      view_.SetNextText(LoadTranslatedString(843, "Finish"));
      view_.SetFinishText(LoadTranslatedString(825, "Click <b>'Finish'</b> to continue"));
      verify_->OnPageLeave(false);
      output_ = speaker_->SpeakerDevice();
      ring_ = speaker_->RingDevice();
      input_ = microphone_->InputDevice();
      break;
    default:
      break;
  }
  view_.InvalidateTitle();
}

void CAudioWizardModel::OnNext() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizard::OnBnClickedButtonNext");
  if (current_ == kFinish) {
    view_.EndDialog(kIdOk);
    return;
  }
  // ActivatePage takes the framework lock again while it is held here, so the lock must allow
  // nesting on one thread.
  ActivatePage(current_ + 1);
}

void CAudioWizardModel::OnPrevious() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizard::OnBnClickedButtonPrevious");
  if (current_ > 0) ActivatePage(current_ - 1);
}

std::string CAudioWizardModel::TitleHtml() const {
  const auto title = [](uint32_t id, const char* text) {
    return LoadTranslatedString(id, (std::string("<font color=\"#9E9E9E\" size=14><b>") + text + "</b></font>").c_str());
  };
  switch (current_) {
    case kWelcome:
      return noAudio_ ? title(884, "Audio problems detected") : title(838, "Welcome");
    case kSpeaker:
      return title(839, "Step 1: Speaker, Ringdevice setup");
    case kMicrophone:
      return title(840, "Step 2: Microphone setup");
    case kVerify:
      return title(841, "Step 3: Verify setup");
    default:
      return title(842, "Finish");
  }
}

}  // namespace Zorv::Options
