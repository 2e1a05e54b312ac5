/*
 * Translates the settings tables between memory and XML text, and moves that text to and from a
 * file under a size bound. Loading prefixes tags that begin with a digit, parses the result with
 * pugixml, then walks the three sections in order and inserts records under their unescaped names.
 * Writing walks the tables the other way and leaves digit-led tags bare. Real numbers travel as
 * integers scaled by kFixedPoint. The correction and level accessors share one device record, so
 * their store methods read it, change their own fields and insert it again.
 */
#include "audio/computation/SettingsStore.h"

#include <pugixml.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "audio/computation/XmlElementName.h"
#include "platform/File.h"

namespace Zorv::Audio {

namespace {

// Scale between a real value and its stored integer: 1.0 is written as 1000000000000. In 64 bits
// this leaves room for values up to about 18.4 million unsigned and 9.2 million signed.
constexpr double kFixedPoint = 1e12;
// Texts before this version hold device pairs measured another way.
constexpr int kOldVersionHigh = 5;
constexpr int kOldVersionLow = 14;
// Record names may begin with a digit, which XML parsers refuse as a tag's
// first character; such tags are read with this prefix in front. Escaped
// names never hold '-', so the prefix cannot be part of one.
constexpr const char kDigitTagPrefix[] = "Z-";

// "%d" as the text starts: leading blanks, a sign, digits; 0 for none.
long long LeadingInteger(const char* text) { return std::strtoll(text, nullptr, 10); }

// Scales, cuts the rest toward zero and clamps before the cast, because converting a double
// outside the integer's range is undefined behaviour. The longest result has 20 characters, so 32
// are enough with the terminator.
std::string FixedPoint(double value, bool isUnsigned) {
  char text[32];
  const double scaled = std::trunc(value * kFixedPoint);
  if (isUnsigned) {
    // The limit lies a little below 2^64 (about 1.845e19), so a large value saturates before the
    // cast can overflow. Negative values become 0.
    const uint64_t number = scaled <= 0 ? 0 : scaled >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(scaled);
    std::snprintf(text, sizeof text, "%" PRIu64, number);
  } else {
    // Same idea for the signed range, whose ends are near 9.223e18.
    const int64_t number = scaled <= -9.2e18 ? INT64_MIN : scaled >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(scaled);
    std::snprintf(text, sizeof text, "%" PRId64, number);
  }
  return text;
}

// Inverse of FixedPoint: "1000000000000" gives 1.0. Text without leading digits gives 0, and
// digits beyond the 64-bit range saturate in the strto functions.
double ReadFixedPoint(const char* text, bool isUnsigned) {
  if (isUnsigned) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    // strtoull accepts a minus sign and negates modulo 2^64, so "-1" would come back as an
    // enormous number without this test. The blanks are skipped first so that the sign is seen.
    if (*text == '-') return 0;
    return static_cast<double>(std::strtoull(text, nullptr, 10)) / kFixedPoint;
  }
  return static_cast<double>(std::strtoll(text, nullptr, 10)) / kFixedPoint;
}

// Copies the text and puts the prefix after "<" or "</" when a digit follows: "<2_x>5</2_x>"
// becomes "<Z-2_x>5</Z-2_x>". Opening and closing tags must change alike, or the parser would find
// them mismatched.
std::string WithDigitTagsPrefixed(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 64);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '<') continue;
    size_t next = i + 1;
    // Both increments belong to the if. The slash is copied here and i moves past it, so the loop
    // does not copy it a second time.
    if (next < text.size() && text[next] == '/') out += '/', ++i, ++next;
    if (next < text.size() && text[next] >= '0' && text[next] <= '9') out += kDigitTagPrefix;
  }
  return out;
}

// Takes the prefix off again, so callers see the name as it stood in the text. The subtraction
// leaves out the array's terminating zero: two characters are erased.
std::string TagName(const pugi::xml_node& node) {
  std::string name = node.name();
  if (name.rfind(kDigitTagPrefix, 0) == 0) name.erase(0, sizeof(kDigitTagPrefix) - 1);
  return name;
}

// The next sibling element after `from` (or the first child of `parent`
// when `from` is empty) named `name`.
pugi::xml_node FindAfter(const pugi::xml_node& parent, const pugi::xml_node& from, const char* name) {
  for (pugi::xml_node node = from ? from.next_sibling() : parent.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0) return node;
  return {};
}

// Searches forward from the last element found; a missing element leaves
// its value 0 and the search where it was.
class CForward {
 public:
  explicit CForward(const pugi::xml_node& parent) : parent_(parent) {}
  // Null means the element was not found; an empty element gives "" instead, which the number
  // readers turn into 0. The pointer refers to the document's memory and must not outlive it.
  // Callers must ask in the order of the text: after a hit, elements in front of it are out of
  // reach.
  const char* Text(const char* name) {
    const pugi::xml_node found = FindAfter(parent_, at_, name);
    if (!found) return nullptr;
    at_ = found;
    return found.child_value();
  }

 private:
  pugi::xml_node parent_;
  // Empty until the first hit, which makes FindAfter begin at the parent's first child.
  pugi::xml_node at_;
};

}  // namespace

// The store methods insert under keys that may already exist and count on this mode to replace the
// old record.
CSettingsStore::CSettingsStore()
    : devices_(Ng::kMemDbsUniqueReplace, "DeviceSpecific"), mics_(Ng::kMemDbsUniqueReplace, "MicSpecific") {}

bool CSettingsStore::Read(const std::string& text, std::string* reason) {
  pugi::xml_document document;
  const std::string prepared = WithDigitTagsPrefixed(text);
  // parse_fragment admits several top-level elements and also an empty text, so the empty text
  // that ReadSettingsFile gives for a missing file loads successfully and leaves no device
  // records.
  const pugi::xml_parse_result parsed =
      document.load_buffer(prepared.data(), prepared.size(), pugi::parse_default | pugi::parse_fragment);
  if (!parsed) {
    if (reason) *reason = std::string("not well-formed XML: ") + parsed.description();
    return false;
  }
  // Nothing in the store may change above this point, since a failed parse has to leave it as it
  // was.
  devices_.RemoveAll();
  versionHigh_ = versionLow_ = 0;
  // Carries the place reached from section to section, so they are found only in the order
  // Version, MicSpecific, DeviceSpecific. A missing section leaves it in place and the next can
  // still be found.
  pugi::xml_node at;
  if (const pugi::xml_node version = FindAfter(document, at, "Version")) {
    at = version;
    for (const pugi::xml_node child : version.children()) {
      if (child.type() != pugi::node_element) continue;
      // The two version fields are matched without regard to case and in either order, unlike the
      // record fields below.
      if (strcasecmp(child.name(), "versionhigh") == 0) versionHigh_ = static_cast<int>(LeadingInteger(child.child_value()));
      if (strcasecmp(child.name(), "versionlow") == 0) versionLow_ = static_cast<int>(LeadingInteger(child.child_value()));
    }
  }
  if (const pugi::xml_node mics = FindAfter(document, at, "MicSpecific")) {
    at = mics;
    for (const pugi::xml_node child : mics.children()) {
      if (child.type() != pugi::node_element) continue;
      MicSpecificRecord record;
      CForward fields(child);
      // The order of these lookups must match the order in which Write appends the fields.
      // StepSize is read as unsigned, the time lines as signed because they can be negative.
      if (const char* value = fields.Text("StepSize")) record.StepSize = static_cast<float>(ReadFixedPoint(value, true));
      if (const char* value = fields.Text("TimeLine1")) record.TimeLine1 = static_cast<float>(ReadFixedPoint(value, false));
      if (const char* value = fields.Text("TimeLine2")) record.TimeLine2 = static_cast<float>(ReadFixedPoint(value, false));
      mics_.InsertAtTail(DecodeXmlElementName(TagName(child)), record);
    }
  }
  if (const pugi::xml_node devices = FindAfter(document, at, "DeviceSpecific")) {
    for (const pugi::xml_node child : devices.children()) {
      if (child.type() != pugi::node_element) continue;
      const pugi::xml_node correction = child.child("SpeakerMicCorrection");
      // A child without the correction element yields no record at all, rather than one full of
      // zeros.
      if (!correction) continue;
      DeviceSpecificRecord record;
      CForward fields(correction);
      if (const char* value = fields.Text("MicGain")) record.MicGain = static_cast<int>(LeadingInteger(value));
      if (const char* value = fields.Text("fCorrection")) record.fCorrection = ReadFixedPoint(value, true);
      if (const char* value = fields.Text("iFrames")) record.iFrames = static_cast<int>(LeadingInteger(value));
      // Text such as "yes" has no leading digits, counts as 0 and so means false.
      if (const char* value = fields.Text("bBoostEnabled")) record.bBoostEnabled = LeadingInteger(value) > 0;
      devices_.InsertAtTail(DecodeXmlElementName(TagName(child)), record);
    }
  }
  // Has to follow the loading above. 5.13 loses its device records, 5.14 and 6.0 keep them; a text
  // without a version counts as 0.0 and loses them too. Microphone records are not affected.
  if (versionHigh_ <= kOldVersionHigh && versionLow_ < kOldVersionLow) devices_.RemoveAll();
  return true;
}

std::string CSettingsStore::Write(int versionHigh, int versionLow) {
  // Microphone records alone are not worth a text here: without a device record they are not saved
  // either.
  if (devices_.GetCount() == 0) return {};
  pugi::xml_document document;
  pugi::xml_node version = document.append_child("Version");
  version.append_child("VersionHigh").text().set(std::to_string(versionHigh).c_str());
  version.append_child("VersionLow").text().set(std::to_string(versionLow).c_str());
  pugi::xml_node mics = document.append_child("MicSpecific");
  std::string key;
  MicSpecificRecord* mic = nullptr;
  for (bool ok = mics_.GetFirst(key, mic); ok; ok = mics_.FindNext(key, mic)) {
    // pugixml does not check names when it writes, so a key such as "1- USB Mic" gives a tag that
    // begins with a digit. Read relies on the prefixing step to load it again.
    pugi::xml_node child = mics.append_child(EncodeXmlElementName(key).c_str());
    child.append_child("StepSize").text().set(FixedPoint(mic->StepSize, true).c_str());
    child.append_child("TimeLine1").text().set(FixedPoint(mic->TimeLine1, false).c_str());
    child.append_child("TimeLine2").text().set(FixedPoint(mic->TimeLine2, false).c_str());
  }
  pugi::xml_node devices = document.append_child("DeviceSpecific");
  DeviceSpecificRecord* device = nullptr;
  for (bool ok = devices_.GetFirst(key, device); ok; ok = devices_.FindNext(key, device)) {
    pugi::xml_node correction = devices.append_child(EncodeXmlElementName(key).c_str()).append_child("SpeakerMicCorrection");
    correction.append_child("MicGain").text().set(std::to_string(device->MicGain).c_str());
    correction.append_child("fCorrection").text().set(FixedPoint(device->fCorrection, true).c_str());
    correction.append_child("iFrames").text().set(std::to_string(device->iFrames).c_str());
    correction.append_child("bBoostEnabled").text().set(device->bBoostEnabled ? "1" : "0");
  }
  std::ostringstream text;
  document.save(text, "\t", pugi::format_indent | pugi::format_no_declaration);
  return text.str();
}

// Leaves both outputs untouched when the key is absent. A record created by Store alone is still
// found, with factor 0 and 0 frames.
bool CSettingsStore::FindCorrection(const std::string& key, double& factor, int& frames) {
  DeviceSpecificRecord record;
  if (!devices_.Find(key, record)) return false;
  factor = record.fCorrection;
  frames = record.iFrames;
  return true;
}

void CSettingsStore::StoreCorrection(const std::string& key, double factor, int frames) {
  DeviceSpecificRecord record;
  // A miss is no error: the insert below then creates the record. A hit brings in the gain and
  // boost, which would otherwise be lost when the record is replaced.
  devices_.Find(key, record);
  record.fCorrection = factor;
  record.iFrames = frames;
  devices_.InsertAtTail(key, record);
}

bool CSettingsStore::Find(const std::string& key, int& micGain, bool& boostEnabled) {
  DeviceSpecificRecord record;
  if (!devices_.Find(key, record)) return false;
  micGain = record.MicGain;
  boostEnabled = record.bBoostEnabled;
  return true;
}

void CSettingsStore::Store(const std::string& key, int micGain, bool boostEnabled) {
  DeviceSpecificRecord record;
  // Fetches the correction and frame count first, so that replacing the record keeps them.
  devices_.Find(key, record);
  record.MicGain = micGain;
  record.bBoostEnabled = boostEnabled;
  devices_.InsertAtTail(key, record);
}

bool CSettingsStore::FindMicSpecific(const std::string& identity, MicSpecificRecord& record) {
  return mics_.Find(identity, record);
}

void CSettingsStore::StoreMicSpecific(const std::string& identity, const MicSpecificRecord& record) {
  mics_.InsertAtTail(identity, record);
}

bool ReadSettingsFile(const std::string& path, std::string& text, std::string* reason) {
  text.clear();
  // A missing file is a normal start without saved settings, not a failure.
  if (!Platform::FileExists(path)) return true;
  const int64_t size = Platform::FileSize(path);
  // Checked before reading, so an oversized file is not loaded into memory. Exactly kMaxFileBytes
  // still passes.
  if (size < 0 || static_cast<uint64_t>(size) > CSettingsStore::kMaxFileBytes) {
    if (reason) *reason = size < 0 ? "cannot be read" : "longer than " + std::to_string(CSettingsStore::kMaxFileBytes) + " bytes";
    return false;
  }
  // The length is tested again because the file can grow between the size query and the read.
  // Partial contents are discarded.
  if (!Platform::ReadWholeFile(path, text) || text.size() > CSettingsStore::kMaxFileBytes) {
    text.clear();
    if (reason) *reason = "cannot be read";
    return false;
  }
  return true;
}

bool WriteSettingsFile(const std::string& path, const std::string& text, std::string* reason) {
  // Mode 0600 lets only the file's owner read and write it.
  if (Platform::WriteFileAtomically(path, text, 0600)) return true;
  if (reason) *reason = "cannot be written";
  return false;
}

}  // namespace Zorv::Audio
