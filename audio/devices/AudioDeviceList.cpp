/*
 * Builds a list of one kind of device from the sound system's numbering, then answers questions
 * from two maps, by name and by the low 16 bits of the number. Enumerate does the filling: it
 * empties the list, walks the system's devices, drops unwanted ones and hands the rest to Add,
 * which refuses duplicates. The first device kept becomes the fallback that Name2Id uses for names
 * it can't find. Name2Id and Id2Name run all this on a temporary list, while
 * IsTotalRecorderInstalled asks the sound system directly.
 */
#include "audio/devices/AudioDeviceList.h"

#include "audio/devices/AudioTrace.h"
#include "audio/devices/WaveDevices.h"

namespace Zorv::Audio {

namespace {

// Changes the letters A to Z only, so other bytes, such as those of accented characters, pass
// through unaltered and the locale plays no part.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Only `text` is lowered, so `part` must be given in lower case or it can't match.
bool Contains(const std::string& text, const char* part) { return Lower(text).find(part) != std::string::npos; }

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Blank-only text has to leave here, because substr throws when its start is npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Mixers belong to playback devices and carry their names.
EDataFlow FlowOf(int kind) { return kind == CAudioDeviceList::kCapture ? EDataFlow::Capture : EDataFlow::Render; }

}  // namespace

CAudioDeviceList::CAudioDeviceList() { ZORV_AUDIO_ENTRY("CAudioDeviceList::CAudioDeviceList"); }

CAudioDeviceList::~CAudioDeviceList() = default;

void CAudioDeviceList::GetDevices(int kind) {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::GetDevices");
  switch (kind) {
    case kCapture: GetInputDevices(); break;
    case kPlayback: GetOutputDevices(); break;
    case kMixer: GetMixerDevices(); break;
    default: break;
  }
}

void CAudioDeviceList::GetOutputDevices() {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::GetOutputDevices");
  Enumerate(kPlayback);
}

void CAudioDeviceList::GetInputDevices() {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::GetInputDevices");
  Enumerate(kCapture);
}

void CAudioDeviceList::GetMixerDevices() {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::GetMixerDevices");
  Enumerate(kMixer);
}

void CAudioDeviceList::Enumerate(int kind) {
  RemoveAll();
  // Kinds 1 to 3 use slots 0 to 2. Only this kind's slot is reset, so defaults found by earlier
  // fills for other kinds stay.
  int32_t& fallback = defaults_[kind - 1];
  fallback = -1;
  const EDataFlow flow = FlowOf(kind);
  const uint32_t count = WaveDeviceCount(flow);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    // A skipped device still uses up its index, so `i` stays the system's number: with a modem at
    // 0 and speakers at 1, the speakers are listed as 1.
    if (WaveDeviceName(flow, static_cast<int>(i), name) != kWaveOk) continue;
    if (Contains(name, "modem") || Contains(name, "totalrecorder")) continue;
    // The first device kept meets an empty list, so Add can't refuse it as a duplicate and the
    // fallback is sure to be listed.
    if (fallback == -1) fallback = static_cast<int32_t>(i);
    // Playback names are kept as reported, the others without surrounding blanks.
    Add(kind == kPlayback ? name : Trim(name), i, kind == kPlayback ? kPlayback : kCapture);
  }
}

void CAudioDeviceList::Add(const std::string& name, uint32_t number, int32_t kind) {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::Add");
  const auto low = static_cast<uint16_t>(number);
  // The first holder of a name or number wins. Both maps are checked before anything is stored,
  // which keeps maps and vectors in step.
  if (byName_.count(name) || byNumber_.count(low)) return;
  entries_.push_back(std::make_unique<CAudioDevice>(name, number, kind));
  byName_[name] = entries_.back().get();
  // The maps borrow pointers to objects that entries_ owns. Growth of the vector moves the
  // unique_ptrs, not the devices, so the pointers hold until RemoveAll or the list's end.
  byNumber_[low] = entries_.back().get();
  names_.push_back(name);
  numbers_.push_back(number);
}

std::string CAudioDeviceList::GetName(size_t position) const {
  return position < names_.size() ? names_[position] : std::string();
}

bool CAudioDeviceList::Find(const std::string& name) const {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::Find");
  return byName_.count(name) != 0;
}

// On failure `entry` is left untouched. On success it points into this list and must not be used
// after the next fill.
bool CAudioDeviceList::Lookup(const std::string& name, CAudioDevice*& entry) const {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::Lookup");
  auto it = byName_.find(name);
  if (it == byName_.end()) return false;
  entry = it->second;
  return true;
}

bool CAudioDeviceList::Lookup(uint32_t number, CAudioDevice*& entry) const {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::Lookup");
  auto it = byNumber_.find(static_cast<uint16_t>(number));
  if (it == byNumber_.end()) return false;
  entry = it->second;
  return true;
}

bool CAudioDeviceList::FindHeadSet(std::string& name) const {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::FindHeadSet");
  for (const std::string& each : names_)
    if (Contains(each, "headset")) {
      name = each;
      return true;
    }
  return false;
}

bool CAudioDeviceList::FindNoHeadSet(std::string& name) const {
  ZORV_AUDIO_ENTRY("CAudioDeviceList::FindNoHeadSet");
  for (const std::string& each : names_)
    if (!Contains(each, "headset")) {
      name = each;
      return true;
    }
  return false;
}

void CAudioDeviceList::RemoveAll() {
  byName_.clear();
  byNumber_.clear();
  names_.clear();
  numbers_.clear();
  entries_.clear();
}

int CAudioDeviceList::Name2Id(int kind, std::string& name) {
  ZORV_AUDIO_ENTRY_STATIC("CAudioDeviceList::Name2Id");
  // Also guards the index into defaults_ below.
  if (kind < kCapture || kind > kMixer) return 0;
  CAudioDeviceList list;
  list.GetDevices(kind);
  CAudioDevice* entry = nullptr;
  if (list.Lookup(name, entry)) return static_cast<int>(entry->Number());
  const int32_t fallback = list.defaults_[kind - 1];
  // The -1 test comes first because -1 cast to uint32_t would be looked up as number 65535.
  name = fallback == -1 ? std::string() : (list.Lookup(static_cast<uint32_t>(fallback), entry) ? entry->Name() : "");
  return fallback;
}

std::string CAudioDeviceList::Id2Name(int kind, uint32_t number) {
  ZORV_AUDIO_ENTRY_STATIC("CAudioDeviceList::Id2Name");
  CAudioDeviceList list;
  // An unknown kind leaves the new list empty, so the answer is an empty name.
  list.GetDevices(kind);
  CAudioDevice* entry = nullptr;
  return list.Lookup(number, entry) ? entry->Name() : std::string();
}

bool CAudioDeviceList::IsTotalRecorderInstalled() {
  ZORV_AUDIO_ENTRY_STATIC("CAudioDeviceList::IsTotalRecorderInstalled");
  // A filled list can't answer this, since Enumerate drops these very names.
  const uint32_t count = WaveDeviceCount(EDataFlow::Render);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (WaveDeviceName(EDataFlow::Render, static_cast<int>(i), name) == kWaveOk && Contains(name, "totalrecorder"))
      return true;
  }
  return false;
}

bool CAudioDeviceList::GetDefaultAudioOutDevice(int* number, std::string* name) {
  ZORV_AUDIO_ENTRY_STATIC("CAudioDeviceList::GetDefaultAudioOutDevice");
  const int preferred = WavePreferredDevice(EDataFlow::Render);
  if (preferred == -1) return false;
  if (number) *number = preferred;
  // The name comes out empty, with true still returned, when the preferred device is one that the
  // list leaves out.
  if (name) *name = Id2Name(kPlayback, static_cast<uint32_t>(preferred));
  return true;
}

}  // namespace Zorv::Audio
