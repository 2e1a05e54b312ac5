/*
 * Keeps label rows in an array that grows only while the table is constructed, completes a partly
 * known label from a matching row, and reads labels and strings from the registry. The finders
 * walk the rows in order and answer an index. The getters take that index, and a failed search may
 * go straight into them, since -1 simply gives an empty or -1 answer. The table's registry reads
 * pass through ReadRegistryValue, whose result says which scratch member holds the value until the
 * next read overwrites both.
 */
#include "engine/brand/LabelTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/brand/LabelInfo.h"
#include "framework/trace/Trace.h"

namespace Zorv::Engine {

namespace {

constexpr const char* kSiblingSettingsKey = "SOFTWARE\\Halvenor\\Halvenor\\Settings\\";
constexpr const char* kSiblingLabelValue = "Label";

std::string Lowered(const std::string& text) {
  std::string lowered = text;
  // Takes each byte as unsigned char because std::tolower is undefined for the negative values a
  // plain char can have.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The build's own label.
CLabelTableEntry OwnLabel() {
  // Trailing slashes go, so that GetRatesUrl can append "/rates" without doubling the slash.
  std::string web = GetWwwBaseUrl();
  while (!web.empty() && web.back() == '/') web.pop_back();
  const std::string domain = GetLabelDomain();
  const size_t dot = domain.rfind('.');
  // The suffix runs from the last dot on, dot included: "shop.example" gives ".example", and a
  // domain without a dot gives an empty suffix.
  const std::string suffix = dot == std::string::npos ? std::string() : domain.substr(dot);
  return CLabelTableEntry(GetProductName(), web, suffix, static_cast<uint16_t>(GetBrandNumber()),
                          static_cast<uint16_t>(GetProductNumber()), static_cast<uint16_t>(GetLabelNumber()));
}

}  // namespace

CLabelTable& CLabelTable::GetInstance() {
  static CLabelTable table;
  return table;
}

CLabelTable::CLabelTable() { Add(OwnLabel()); }

CLabelTable::CLabelTable(const std::vector<CLabelTableEntry>& rows) {
  for (const CLabelTableEntry& row : rows) Add(row);
}

void CLabelTable::Add(const CLabelTableEntry& row) {
  // A row past the 128th is dropped silently. Rows sit behind pointers because an entry has const
  // fields and no default constructor, so an array of entries could not be filled later.
  if (count_ < kMaxRows) rows_[count_++] = std::make_unique<CLabelTableEntry>(row);
}

// The one bounds check behind all the getters; the table keeps ownership of the row.
const CLabelTableEntry* CLabelTable::Row(int index) const {
  return index >= 0 && index < count_ ? rows_[index].get() : nullptr;
}

int CLabelTable::FindByLabelNumber(uint16_t labelNumber) const {
  for (int i = 0; i < count_; ++i) {
    if (rows_[i]->LabelNumber == labelNumber) return i;
  }
  return -1;
}

int CLabelTable::FindByBrandAndProduct(uint16_t brandNumber, uint16_t productNumber) const {
  for (int i = 0; i < count_; ++i) {
    if (rows_[i]->BrandNumber == brandNumber && rows_[i]->ProductNumber == productNumber) return i;
  }
  return -1;
}

int CLabelTable::FindByName(const std::string& name) const {
  const std::string searched = Lowered(name);
  for (int i = 0; i < count_; ++i) {
    if (Lowered(rows_[i]->Name) == searched) return i;
  }
  return -1;
}

std::string CLabelTable::GetName(int index) const { return Row(index) ? Row(index)->Name : std::string(); }
std::string CLabelTable::GetWebAddress(int index) const { return Row(index) ? Row(index)->WebAddress : std::string(); }
std::string CLabelTable::GetFolderSuffix(int index) const {
  return Row(index) ? Row(index)->FolderSuffix : std::string();
}
std::string CLabelTable::GetRatesUrl(int index) const {
  return Row(index) ? Row(index)->WebAddress + "/rates" : std::string();
}
// The conditional has type int, so a miss stays -1 and differs from a stored 65535.
int32_t CLabelTable::GetEntryBrandNumber(int index) const { return Row(index) ? Row(index)->BrandNumber : -1; }
int32_t CLabelTable::GetEntryProductNumber(int index) const { return Row(index) ? Row(index)->ProductNumber : -1; }
int32_t CLabelTable::GetEntryLabelNumber(int index) const { return Row(index) ? Row(index)->LabelNumber : -1; }

int CLabelTable::ReadRegistryValue(Platform::HRegKey root, const std::string& keyPath, const std::string& valueName) {
  // Both scratch members are reset first, so nothing of an earlier read shows through when this
  // one finds another type or nothing.
  scratchNumber_ = 0;
  scratchText_.clear();
  int result = 2;
  Platform::HRegKey key = 0;
  // Asks for the 64-bit view of the registry, whatever the bitness of the calling process.
  if (Platform::RegistryOpenKey(root, keyPath, Platform::kKeyRead | Platform::kKeyWow64_64Key, key) == 0) {
    uint32_t type = 0;
    std::string data;
    if (Platform::RegistryQueryValue(key, valueName, &type, &data) == 0) {
      if (type == Platform::kRegSz) {
        scratchText_ = std::string(data.c_str());  // up to the terminating zero, when stored with one
        result = 0;
      } else if (type == Platform::kRegDword && data.size() >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, data.data(), 4);
        // Only the low 16 bits count, taken as signed: 5 stays 5, while 40000 becomes -25536.
        scratchNumber_ = static_cast<int16_t>(value & 0xFFFF);
        result = 1;
      }
    }
    Platform::RegistryCloseKey(key);
  }
  // A text result leaves the number at 0; only a read without a usable value sets it to -1.
  if (result == 2) scratchNumber_ = -1;
  return result;
}

int32_t CLabelTable::GetSiblingLabelNumber() {
  switch (ReadRegistryValue(Platform::kRegCurrentUser, kSiblingSettingsKey, kSiblingLabelValue)) {
    // Text is converted without the 16-bit cut that numbers get, so the text "40000" gives 40000.
    // Text that does not start with a number gives 0, not -1.
    case 0: return std::atoi(scratchText_.c_str());
    case 1: return scratchNumber_;
    default: return -1;
  }
}

std::string CLabelTable::GetSiblingLabelText() {
  switch (ReadRegistryValue(Platform::kRegCurrentUser, kSiblingSettingsKey, kSiblingLabelValue)) {
    case 0: return scratchText_;
    case 1: return std::to_string(scratchNumber_);
    default: return {};
  }
}

void CLabelIdentity::Complete() {
  // Only one case runs, and a failed look-up does not fall through to the next: with an unmatched
  // label number the name is never tried.
  if (labelNumber_ != 0 && (productNumber_ == 0 || brandNumber_ == 0 || name_.empty())) {
    CompleteFromLabelNumber();
  } else if (labelNumber_ == 0 && brandNumber_ != 0 && productNumber_ != 0) {
    CompleteFromBrandAndProduct();
  } else if (!name_.empty() && (labelNumber_ == 0 || productNumber_ == 0 || brandNumber_ == 0)) {
    CompleteFromName();
  }
}

void CLabelIdentity::CompleteFromLabelNumber() {
  const int row = table_->FindByLabelNumber(labelNumber_);
  if (row < 0) {
    // A miss also clears a product or brand number the caller had set; the label number and the
    // name stay.
    productNumber_ = 0;
    brandNumber_ = 0;
    return;
  }
  // Only unknown keys are filled, and a known key that disagrees with the row is kept. The row
  // exists here, so the getters cannot answer -1 and the casts lose nothing.
  if (productNumber_ == 0) productNumber_ = static_cast<uint16_t>(table_->GetEntryProductNumber(row));
  if (brandNumber_ == 0) brandNumber_ = static_cast<uint16_t>(table_->GetEntryBrandNumber(row));
  if (name_.empty()) name_ = table_->GetName(row);
}

void CLabelIdentity::CompleteFromBrandAndProduct() {
  const int row = table_->FindByBrandAndProduct(brandNumber_, productNumber_);
  if (row < 0) {
    // Complete comes here with 0 already; the reset matters when this method is called directly.
    labelNumber_ = 0;
    return;
  }
  if (labelNumber_ == 0) labelNumber_ = static_cast<uint16_t>(table_->GetEntryLabelNumber(row));
  if (name_.empty()) name_ = table_->GetName(row);
}

void CLabelIdentity::CompleteFromName() {
  const int row = table_->FindByName(name_);
  if (row < 0) {
    // A name without a row clears all three numbers, even those given. On a match the name keeps
    // the caller's spelling.
    labelNumber_ = productNumber_ = brandNumber_ = 0;
    return;
  }
  if (labelNumber_ == 0) labelNumber_ = static_cast<uint16_t>(table_->GetEntryLabelNumber(row));
  if (productNumber_ == 0) productNumber_ = static_cast<uint16_t>(table_->GetEntryProductNumber(row));
  if (brandNumber_ == 0) brandNumber_ = static_cast<uint16_t>(table_->GetEntryBrandNumber(row));
}

CRegistryStringReader& CRegistryStringReader::GetInstance() {
  static CRegistryStringReader reader;
  return reader;
}

std::string CRegistryStringReader::ReadString(Platform::HRegKey root, const std::string& keyPath,
                                              const std::string& valueName) const {
  Platform::HRegKey key = 0;
  if (Platform::RegistryOpenKey(root, keyPath, Platform::kKeyRead, key) != 0) return {};
  uint32_t type = 0;
  std::string data;
  // The outcome is stored so that the key is closed before either return.
  const bool read = Platform::RegistryQueryValue(key, valueName, &type, &data) == 0;
  Platform::RegistryCloseKey(key);
  if (!read) return {};
  // Keeps at most 511 bytes, and the text then ends at the first zero byte, whatever type the
  // value has.
  if (data.size() > 511) data.resize(511);
  return std::string(data.c_str());
}

}  // namespace Zorv::Engine
