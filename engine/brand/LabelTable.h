// The brand labels the program knows: one row per label (display name, web
// address, folder suffix, brand, product and label numbers), looked up by
// label number, by brand and product number, or by display name, and a
// small record that completes a label known by some of its keys.
//
//   CLabelTable& table = CLabelTable::GetInstance();
//   const int row = table.FindByLabelNumber(GetLabelNumber());
//   table.GetFolderSuffix(row)                      // ".example"
//
//   CLabelIdentity label;
//   label.SetName("PLOVIK");
//   label.Complete();                               // the numbers from the row, the name as typed
//
// The built-in table holds the label this build carries (its numbers and
// product name from the version block and engine/brand/LabelInfo.h, its web
// address the brand's www site); no other label's data is known to this
// service. A table of given rows serves tests.
//
// The sibling product's label is the value "Label" under the current
// user's key "SOFTWARE\Halvenor\Halvenor\Settings\" (platform/Registry.h).
//
// Threads: the table never changes after construction; ReadRegistryValue
// fills the table's scratch values and is for one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace Zorv::Engine {

class CLabelTableEntry {
 public:
  CLabelTableEntry(std::string name, std::string webAddress, std::string folderSuffix, uint16_t brandNumber,
                   uint16_t productNumber, uint16_t labelNumber)
      : Name(std::move(name)),
        WebAddress(std::move(webAddress)),
        FolderSuffix(std::move(folderSuffix)),
        BrandNumber(brandNumber),
        ProductNumber(productNumber),
        LabelNumber(labelNumber) {}

  const std::string Name;
  const std::string WebAddress;
  const std::string FolderSuffix;
  const uint16_t BrandNumber;
  const uint16_t ProductNumber;
  const uint16_t LabelNumber;
};

class CLabelTable {
 public:
  static constexpr int kMaxRows = 128;

  static CLabelTable& GetInstance();
  // The built-in rows.
  CLabelTable();
  // Rows of the caller's (at most kMaxRows are kept).
  explicit CLabelTable(const std::vector<CLabelTableEntry>& rows);

  int GetCount() const { return count_; }
  // The index of the first matching row; -1 when none.
  int FindByLabelNumber(uint16_t labelNumber) const;
  int FindByBrandAndProduct(uint16_t brandNumber, uint16_t productNumber) const;
  // Compared lower-cased, exactly otherwise.
  int FindByName(const std::string& name) const;

  // Empty for an index outside the table.
  std::string GetName(int index) const;
  std::string GetWebAddress(int index) const;
  std::string GetFolderSuffix(int index) const;
  // The web address followed by "/rates".
  std::string GetRatesUrl(int index) const;
  // -1 for an index outside the table.
  int32_t GetEntryBrandNumber(int index) const;
  int32_t GetEntryProductNumber(int index) const;
  int32_t GetEntryLabelNumber(int index) const;

  // 0: a text was read (ScratchText), 1: a number (ScratchNumber, its low
  // 16 bits as a signed value), 2: no value of either type (number -1, text
  // empty).
  int ReadRegistryValue(Platform::HRegKey root, const std::string& keyPath, const std::string& valueName);
  int32_t ScratchNumber() const { return scratchNumber_; }
  const std::string& ScratchText() const { return scratchText_; }

  // The label the sibling product stored: -1 (0xFFFF as 16 bits) or empty
  // when none.
  int32_t GetSiblingLabelNumber();
  std::string GetSiblingLabelText();

 private:
  void Add(const CLabelTableEntry& row);
  const CLabelTableEntry* Row(int index) const;

  int count_ = 0;
  std::unique_ptr<CLabelTableEntry> rows_[kMaxRows];
  int32_t scratchNumber_ = 0;
  std::string scratchText_;
};

// A label known by any of its keys; 0 and an empty name mean unknown.
class CLabelIdentity {
 public:
  explicit CLabelIdentity(const CLabelTable& table = CLabelTable::GetInstance()) : table_(&table) {}

  void SetLabelNumber(uint16_t value) { labelNumber_ = value; }
  void SetProductNumber(uint16_t value) { productNumber_ = value; }
  void SetBrandNumber(uint16_t value) { brandNumber_ = value; }
  void SetName(const std::string& value) { name_ = value; }
  uint16_t GetLabelNumber() const { return labelNumber_; }
  uint16_t GetProductNumber() const { return productNumber_; }
  uint16_t GetBrandNumber() const { return brandNumber_; }
  const std::string& GetName() const { return name_; }

  // Fills the unknown keys from the table by the first case that applies:
  // the label number with another key unknown; brand and product without
  // the label number; the name with a number unknown.
  void Complete();
  void CompleteFromLabelNumber();
  void CompleteFromBrandAndProduct();
  void CompleteFromName();

 private:
  const CLabelTable* table_;
  uint16_t labelNumber_ = 0;
  uint16_t productNumber_ = 0;
  uint16_t brandNumber_ = 0;
  std::string name_;
};

// Registry string values, read without regard to their type.
class CRegistryStringReader {
 public:
  static CRegistryStringReader& GetInstance();
  // The value's bytes as text (at most 512); empty when it cannot be read.
  std::string ReadString(Platform::HRegKey root, const std::string& keyPath, const std::string& valueName) const;
};

}  // namespace Zorv::Engine
