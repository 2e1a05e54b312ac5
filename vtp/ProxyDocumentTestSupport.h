// For tests only: the documents the web retrievers read, made as their
// publisher makes them (Descramble.h's Scramble with each reader's key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtp/Descramble.h"
#include "vtp/ProxyDocumentParsers.h"

namespace Vtp::AddressRetriever::Testing {

struct SDocumentItem {
  bool proxy;
  std::string text;
};

// The binary file: some leading bytes, the records, then the trailer that
// points at the first record.
inline std::string DropBoxDocument(const std::vector<SDocumentItem>& items, const std::string& lead = "ZORV") {
  std::string file = lead;
  for (const SDocumentItem& item : items) {
    const std::vector<uint8_t> payload = Scramble(Parsers::DropBox::kKey, item.text, true);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    file += static_cast<char>(size >> 16);
    file += static_cast<char>(size >> 8);
    file += static_cast<char>(size);
    file += static_cast<char>(item.proxy ? Parsers::DropBox::kFlagProxy : 0x01);
    file.append(payload.begin(), payload.end());
  }
  const uint32_t first = static_cast<uint32_t>(lead.size());
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(first >> shift);
  return file;
}

// The page of a published document: each item scrambled and in hex.
inline std::string GoogleDocument(const std::vector<SDocumentItem>& items) {
  std::string page = "<html><body><p>";
  for (const SDocumentItem& item : items) {
    const char* kind = item.proxy ? "PR" : "UR";
    page += std::string("#") + kind + "X" + BytesToHex(Scramble(Parsers::Google::kKey, item.text, true)) + "!" + kind +
            " ";
  }
  return page + "</p></body></html>";
}

}  // namespace Vtp::AddressRetriever::Testing
