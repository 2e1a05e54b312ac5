// The machine's capture, playback or mixer devices by name and number.
//
// Settings store device names, never numbers: numbers change when devices
// come and go. A list turns the sound system's devices of one kind into the
// names a user picks (modem devices and a recording tool's virtual devices
// left out) and answers name-to-number and number-to-name questions; the
// list-free operations build a fresh list for each question, so they always
// see the devices present now. Numbers are the devices' places in the sound
// system's list of their direction (what the buffer-queue devices open);
// each playback device has a mixer of its own name and number.
//
//   int number = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, name);  // name may change
//
// A list object is used by one thread at a time; the list-free operations
// share nothing and may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Audio {

class CAudioDevice {
 public:
  CAudioDevice(std::string name, uint32_t number, int32_t kind) : name_(std::move(name)), number_(number), kind_(kind) {}
  virtual ~CAudioDevice() = default;
  const std::string& Name() const { return name_; }
  uint32_t Number() const { return number_; }
  // 2 for playback entries, 1 for capture and mixer entries.
  int32_t Kind() const { return kind_; }

 private:
  std::string name_;
  uint32_t number_;
  int32_t kind_;
};

class CAudioDeviceList {
 public:
  static constexpr int kCapture = 1;
  static constexpr int kPlayback = 2;
  static constexpr int kMixer = 3;

  CAudioDeviceList();
  ~CAudioDeviceList();
  CAudioDeviceList(const CAudioDeviceList&) = delete;
  CAudioDeviceList& operator=(const CAudioDeviceList&) = delete;

  // Fills the list with the devices of a kind; other kinds leave it as it is.
  void GetDevices(int kind);
  void GetOutputDevices();
  void GetInputDevices();
  void GetMixerDevices();

  // Nothing when the name or the number's low 16 bits are already listed.
  void Add(const std::string& name, uint32_t number, int32_t kind);
  size_t GetCount() const { return names_.size(); }
  std::string GetName(size_t position) const;
  bool Find(const std::string& name) const;
  bool Lookup(const std::string& name, CAudioDevice*& entry) const;
  bool Lookup(uint32_t number, CAudioDevice*& entry) const;
  // The first name (in list order) that contains "headset" in any case, or
  // the first that does not; false, the name untouched, when there is none.
  bool FindHeadSet(std::string& name) const;
  bool FindNoHeadSet(std::string& name) const;
  void RemoveAll();

  // -1 while the kind was not filled or nothing of it was kept.
  int32_t DefaultCaptureDevice() const { return defaults_[0]; }
  int32_t DefaultPlaybackDevice() const { return defaults_[1]; }
  int32_t DefaultMixerDevice() const { return defaults_[2]; }

  // The number of the device with exactly this name; otherwise the kind's
  // default device, whose name replaces `name` (empty, and -1, when the kind
  // has none). Kinds other than 1 to 3 answer 0 and leave the name.
  static int Name2Id(int kind, std::string& name);
  // The name of the device whose number has the same low 16 bits, or "".
  static std::string Id2Name(int kind, uint32_t number);
  // Whether a playback device of the recording tool is installed (listed or not).
  static bool IsTotalRecorderInstalled();
  // The system's preferred playback device; either output may be null.
  static bool GetDefaultAudioOutDevice(int* number, std::string* name);

 private:
  void Enumerate(int kind);

  int32_t defaults_[3] = {-1, -1, -1};
  std::vector<std::unique_ptr<CAudioDevice>> entries_;
  std::map<std::string, CAudioDevice*> byName_;
  std::map<uint16_t, CAudioDevice*> byNumber_;
  std::vector<std::string> names_;
  std::vector<uint32_t> numbers_;
};

}  // namespace Zorv::Audio
