// What the audio engine learns about the user's devices, kept from call to
// call in VoiceEngine.xml.
//
// CSettingsStore holds two tables: MicSpecific (per microphone identity
// "%s_%d": the smoothed interval of its capture buffers) and DeviceSpecific
// (per configuration key "%s-%s[%d]" of speaker, microphone and rate: the
// clock correction with its frame count, and the microphone volume and
// boost the level controller ended with). Read and Write move the tables
// to and from the file's text: three top-level elements, Version,
// MicSpecific and DeviceSpecific, with no enclosing root. Record element
// names are the escaped keys (EncodeXmlElementName).
//
//   CSettingsStore store;
//   std::string text;
//   if (ReadSettingsFile(path, text)) store.Read(text);
//   ...                                         // the call runs
//   text = store.Write(7, 8);
//   if (!text.empty()) WriteSettingsFile(path, text);
//
// One per pipeline. The pipeline serialises every call (its own lock); the
// store takes none.
#pragma once

#include <cstdint>
#include <string>

#include "audio/computation/Microphone.h"
#include "audio/devices/WaveInMixer.h"
#include "framework/tables/MemDbs.h"
#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Audio {

struct DeviceSpecificRecord {
  double fCorrection = 0;
  int iFrames = 0;
  int MicGain = 0;
  bool bBoostEnabled = false;
};

class CSettingsStore : public IMicLevelStore {
 public:
  // The largest file the call reads.
  static constexpr size_t kMaxFileBytes = 30719;
  // The version pair the pipeline writes.
  static constexpr int kVersionHigh = 7;
  static constexpr int kVersionLow = 8;

  using DeviceTable = Ng::CMemDbs<Ng::CMemDbsString<255>, DeviceSpecificRecord>;
  using MicTable = Ng::CMemDbs<Ng::CMemDbsString<255>, MicSpecificRecord>;

  CSettingsStore();

  // Clears DeviceSpecific and the versions and loads the text; MicSpecific
  // records stay unless the text holds their keys. Device pairs of a text
  // older than 5.14 are dropped. False (with the reason), and the store
  // unchanged, when the text is not well-formed XML.
  bool Read(const std::string& text, std::string* reason = nullptr);
  // The store as text; empty when DeviceSpecific has no records.
  std::string Write(int versionHigh, int versionLow);

  int VersionHigh() const { return versionHigh_; }
  int VersionLow() const { return versionLow_; }
  DeviceTable& DeviceSpecific() { return devices_; }
  MicTable& MicSpecific() { return mics_; }

  // The resampling control's part of a device pair's record.
  bool FindCorrection(const std::string& key, double& factor, int& frames);
  void StoreCorrection(const std::string& key, double factor, int frames);
  // The level controller's part (IMicLevelStore).
  bool Find(const std::string& key, int& micGain, bool& boostEnabled) override;
  void Store(const std::string& key, int micGain, bool boostEnabled) override;
  // The microphone's records.
  bool FindMicSpecific(const std::string& identity, MicSpecificRecord& record);
  void StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record);

 private:
  int versionHigh_ = 0;
  int versionLow_ = 0;
  DeviceTable devices_;
  MicTable mics_;
};

// The whole file (at most kMaxFileBytes) into `text`; a missing file gives
// an empty text and true. False, with the reason, for a file that cannot be
// read or is too long.
bool ReadSettingsFile(const std::string& path, std::string& text, std::string* reason = nullptr);
// Writes the text to a temporary file beside `path`, syncs it and renames
// it over `path`: the old file or the new one, never a torn one.
bool WriteSettingsFile(const std::string& path, const std::string& text, std::string* reason = nullptr);

}  // namespace Zorv::Audio
