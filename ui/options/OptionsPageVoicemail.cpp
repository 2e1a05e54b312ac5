/*
 * Runs the voicemail page: it exchanges the settings, enables controls according to the check
 * boxes, and plays or records the greeting. Play and Record are toggles whose state is that of the
 * player and the recorder, with the captions set to match. A finished recording goes to the file
 * named by the host, which is also where playback looks for the user's greeting. The player
 * reports the end of a sound through a window message, which turns the Play caption back.
 */
#include "ui/options/OptionsPageVoicemail.h"

#include "audio/devices/AudioDeviceList.h"
#include "audio/sounds/WaveFile.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;

namespace {

std::string PlayText() { return ::LoadTranslatedString(834, "Play"); }
std::string StopText() { return ::LoadTranslatedString(832, "Stop"); }
std::string RecordText() { return ::LoadTranslatedString(833, "Record"); }

}  // namespace

COptionsPageVoicemail::~COptionsPageVoicemail() { StopSounds(); }

bool COptionsPageVoicemail::OnInitDialog() {
  COptionsPage::OnInitDialog();
  MakeTitles({kTitle});
  if (picture_.SubclassItem(kPicture, GetId())) picture_.LoadImageFromResource(kPictureId, "PNG");
  // Has to follow the base's OnInitDialog, which fills the check boxes this reads.
  UpdateControls();
  return true;
}

void COptionsPageVoicemail::DoDataExchange(CDataExchange& dx) {
  CheckFlag(dx, kEnabled, values_.voiceMailEnabled);
  DigitBox(dx, kDelay, values_.voiceMailDelay);
  CheckFlag(dx, kNotifyBySms, values_.notifyBySms);
  dx.Text(kSmsNumbers, values_.notifyNumbers);
  CheckFlag(dx, kAllowNumbers, values_.remotePlayback);
  dx.Text(kNumbers, values_.remotePlaybackNumbers);
  CheckFlag(dx, kCustomGreeting, values_.useCustomWelcomeMessage);
}

void COptionsPageVoicemail::UpdateControls() {
  const bool on = IsButtonChecked(kEnabled);
  for (int id : {kDelayLabel, kDelay, kSecondsLabel, kNotifyBySms, kAllowNumbers, kCustomGreeting})
    EnableItem(id, on);
  // A number box needs both the voicemail and its own option ticked.
  EnableItem(kSmsNumbers, on && IsButtonChecked(kNotifyBySms));
  EnableItem(kNumbers, on && IsButtonChecked(kAllowNumbers));
  // Play and Record don't depend on the voicemail being enabled. With the own greeting ticked,
  // Play also needs the host to report a file; otherwise the built-in greeting can be played but
  // nothing recorded.
  if (IsButtonChecked(kCustomGreeting)) {
    std::string path;
    EnableItem(kRecord, true);
    EnableItem(kPlay, host_.CustomWelcomeMessageFile(path));
  } else {
    EnableItem(kPlay, true);
    EnableItem(kRecord, false);
  }
}

bool COptionsPageVoicemail::OnCommand(int controlId, int code, WindowId from) {
  if (code != kNotifyClicked) return COptionsPage::OnCommand(controlId, code, from);
  switch (controlId) {
    case kEnabled:
    case kNotifyBySms:
    case kAllowNumbers:
    case kCustomGreeting:
      UpdateControls();
      return true;
    case kPlay:
      TogglePlay();
      return true;
    case kRecord:
      ToggleRecord();
      // A first recording may just have created the file that Play waits for.
      UpdateControls();
      return true;
    default:
      return COptionsPage::OnCommand(controlId, code, from);
  }
}

void COptionsPageVoicemail::LoadGreeting() {
  std::string path;
  // Each condition guards the next: an unticked box, no file or a file that won't load all end at
  // the built-in greeting.
  if (IsButtonChecked(kCustomGreeting) && host_.CustomWelcomeMessageFile(path) && sound_.LoadFromFile(path)) return;
  sound_.LoadFromResource(kGreetingSound);
}

void COptionsPageVoicemail::TogglePlay() {
  if (player_.IsPlaying()) {
    player_.Stop();
    SetItemText(kPlay, PlayText());
    return;
  }
  // Nothing plays: the player holds none of the sound's bytes.
  LoadGreeting();
  std::string device = host_.CurrentOutputDevice();
  const int deviceId = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kPlayback, device);
  std::string error;
  // The device is opened in the format of the loaded sound, so LoadGreeting must come first. If
  // opening or playing fails, the caption still says Play.
  if (!player_.Open(deviceId, device, sound_.IsStereo(), sound_.GetSampleRate(), sound_.GetBitsPerSample(),
                    static_cast<Audio::WindowHandle>(GetId()), kPlaybackEnded, 0, 0, nullptr, &error) ||
      !player_.Play(sound_.GetData(), sound_.GetLength(), 1, error)) {
    ZORV_TRACE("COptionsPageVoicemail - the greeting did not play on \"%s\": %s", device.c_str(), error.c_str());
    return;
  }
  SetItemText(kPlay, StopText());
}

void COptionsPageVoicemail::ToggleRecord() {
  if (recorder_.IsRecording()) {
    recorder_.Stop();
    SetItemText(kRecord, RecordText());
    std::string path;
    host_.CustomWelcomeMessageFile(path);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The path decides here, not the host's result. Without a path or recorded data nothing is
    // written, so an earlier greeting stays.
    if (path.empty() || !recorder_.GetRecording(data, length)) return;
    Audio::SWaveFormat format;
    format.formatTag = Audio::kWaveFormatPcm;
    format.channels = 1;
    format.samplesPerSec = kRecordingRate;
    // Must match what the recorder was opened with: one channel of 16 bits is 2 bytes per sample,
    // so 22050 samples make 44100 bytes a second.
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSec = kRecordingRate * 2;
    if (!Audio::WriteWaveFile(path, format, data, length))
      ZORV_TRACE("COptionsPageVoicemail - the greeting could not be written to %s", path.c_str());
    return;
  }
  std::string device = host_.CurrentInputDevice();
  const int deviceId = Audio::CAudioDeviceList::Name2Id(Audio::CAudioDeviceList::kCapture, device);
  std::string error;
  if (!recorder_.Open(deviceId, device, false, kRecordingRate, 16, nullptr, &error) || !recorder_.Start(error)) {
    ZORV_TRACE("COptionsPageVoicemail - no recording from \"%s\": %s", device.c_str(), error.c_str());
    return;
  }
  SetItemText(kRecord, StopText());
}

intptr_t COptionsPageVoicemail::OnMessage(SAppMessage& message) {
  if (message.message != kPlaybackEnded) return COptionsPage::OnMessage(message);
  // The end of a greeting that was stopped comes late: when a newer one
  // plays by then, its button stays.
  if (!player_.IsPlaying()) SetItemText(kPlay, PlayText());
  return 0;
}

void COptionsPageVoicemail::OnDestroy() {
  StopSounds();
  COptionsPage::OnDestroy();
}

// Runs from both OnDestroy and the destructor. A recording still under way is dropped, since only
// ToggleRecord writes the file.
void COptionsPageVoicemail::StopSounds() {
  player_.Stop();
  if (recorder_.IsRecording()) recorder_.Stop();
}

}  // namespace Zorv::Options
