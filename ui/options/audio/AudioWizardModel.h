// CAudioWizardModel: the modal audio wizard (template 1027, "Audio Wizard")
// without its window. Five pages, one at a time: welcome (or, in the
// no-audio mode, "Audio problems detected"), speaker and ring device,
// microphone, verification, finish. "< Back" and "Next >" move between
// them; each page is told when it is shown and left, device names go from
// page to page, and the finish page's "Finish" ends the wizard with OK and
// the names chosen on the speaker and microphone pages:
//
//   CAudioWizardModel wizard(view);
//   wizard.SetAudioSettings(input, output, ring, 10, false);
//   wizard.SetPages(&speaker, &microphone, &verify);   // when the window has made them
//   wizard.ActivatePage(0);
//   ...                                                 // OnNext, OnPrevious
//   if (result == kIdOk) use(wizard.InputDevice(), wizard.OutputDevice(), wizard.RingDevice());
//
// The wizard itself plays and records nothing: the pages' own audio tests
// do. GUI thread; the operations take the framework lock.
#pragma once

#include <string>

#include "ui/options/audio/MicrophoneSetupModel.h"
#include "ui/options/audio/SpeakerSetupModel.h"
#include "ui/options/audio/VerifySetupModel.h"

namespace Zorv::Options {

namespace AudioWizard {
inline constexpr int kTemplate = 1027;
inline constexpr int kNext = 1047;
inline constexpr int kBack = 1654;
inline constexpr int kTitle = 1649;
inline constexpr int kPages = 1692;
inline constexpr int kDoNotShowAgain = 1704;
inline constexpr int kWelcomeTemplate = 1022;
inline constexpr int kNoAudioWelcomeTemplate = 1077;
inline constexpr int kFinishTemplate = 1026;
inline constexpr int kLogo = 1048;
inline constexpr int kPageCount = 5;
enum EPage { kWelcome, kSpeaker, kMicrophone, kVerify, kFinish };
}  // namespace AudioWizard

class IAudioWizardView {
 public:
  virtual void ShowPage(int index, bool show) = 0;
  virtual void EnableBack(bool enable) = 0;
  virtual void SetNextText(const std::string& text) = 0;
  // The finish page's closing line (HTML).
  virtual void SetFinishText(const std::string& html) = 0;
  virtual void InvalidateTitle() = 0;
  virtual void EndDialog(int result) = 0;

 protected:
  ~IAudioWizardView() = default;
};

class CAudioWizardModel {
 public:
  static constexpr int kIdOk = 1;

  explicit CAudioWizardModel(IAudioWizardView& view) : view_(view) {}

  void SetAudioSettings(const std::string& input, const std::string& output, const std::string& ring,
                        int recordingLength, bool noAudio);
  // The window's pages exist (null before and after).
  void SetPages(CSpeakerSetupModel* speaker, CMicrophoneSetupModel* microphone, CVerifySetupModel* verify);
  void ActivatePage(int index);
  void OnNext();
  void OnPrevious();
  void SetDoNotShowAgain(bool on) { doNotShowAgain_ = on; }

  int CurrentPage() const { return current_; }
  bool IsNoAudioMode() const { return noAudio_; }
  bool DoNotShowAgain() const { return doNotShowAgain_; }
  int RecordingLength() const { return recordingLength_; }
  const std::string& InputDevice() const { return input_; }
  const std::string& OutputDevice() const { return output_; }
  const std::string& RingDevice() const { return ring_; }
  // The current page's title, as HTML.
  std::string TitleHtml() const;

 private:
  bool HasPages() const { return speaker_ && microphone_ && verify_; }

  IAudioWizardView& view_;
  std::string input_;
  std::string output_;
  std::string ring_;
  int recordingLength_ = CVerifySetupModel::kDefaultSeconds;
  bool doNotShowAgain_ = false;
  bool noAudio_ = false;
  int current_ = 0;
  CSpeakerSetupModel* speaker_ = nullptr;
  CMicrophoneSetupModel* microphone_ = nullptr;
  CVerifySetupModel* verify_ = nullptr;
};

}  // namespace Zorv::Options
