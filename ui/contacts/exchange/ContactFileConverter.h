// The two contact backup formats and their converter: a vCard 3.0 file
// (".vcf", one card per contact) and the program's own XML-like contact
// list (".cbk"). The writers turn one contact record into the text of one
// card or one contact element; the readers apply one line of a file to the
// contact record being built. CContactFileExchange (ContactFileExchange.h)
// opens the files, writes what the writers return and feeds the readers.
//
//   CContactFileConverter converter;
//   std::string card;
//   converter.WriteVCard(card, contact);      // "BEGIN:VCARD\r\nVERSION:3.0\r\n..."
//   CContactRecord read;
//   CContactGroupRecord group;
//   converter.ReadVCardLine("N:anna", read, group);   // 0; read.userName "anna"
//
// Both formats are line-oriented: every line written ends with CR LF, and
// the readers look at one line at a time, recognising fixed texts at fixed
// places (they are no vCard or XML parsers). Other programs' vCards fold
// long lines; the caller unfolds them (UnfoldVCardLines) before the reader
// sees them. The writer's output stays byte for byte the same as older
// versions wrote it, except that a value holding CR or LF is written as an
// empty value (a name must not inject lines into a backup).
//
// Threads: no lock. The writers keep no state; the readers use the two
// fields below, so one thread at a time reads.
#pragma once

#include <cstdint>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"

namespace Zorv::Contacts {

class CContactFileConverter {
 public:
  // Results of ReadVCardLine.
  static constexpr int kVCardOther = 0;
  static constexpr int kVCardBegin = 1;
  static constexpr int kVCardEnd = 2;
  // Results of ReadContactListLine.
  static constexpr int kListNotTaken = 0;
  static constexpr int kListTaken = 1;
  static constexpr int kListUserEnd = 2;
  static constexpr int kListPhoneEnd = 3;

  // The head and tail lines of a ".cbk" file (the exchange writes them).
  static const char* const kContactListHead;
  static const char* const kContactListTail;

  // `output` receives one whole card.
  void WriteVCard(std::string& output, CContactRecord contact) const;
  // `output` receives one contact element, or stays empty.
  void WriteContactListEntry(std::string& output, CContactRecord contact) const;
  int ReadVCardLine(std::string line, CContactRecord& contact, CContactGroupRecord& group);
  int ReadContactListLine(std::string line, CContactRecord& contact);

  // The text of a file line as the program keeps it: UTF-8 stays as it is,
  // bytes that are no valid UTF-8 (a file of an older version, written in
  // Windows-1252) are turned into UTF-8.
  static void DecodeUtf8Characters(std::string& text);

 private:
  int nextNumberSlot_ = 0;
  int currentContactType_ = 0;
};

// "Unknown" (0 and any other value), "Male" (1), "Female" (2).
std::string GenderName(int32_t gender);
// 1 for "Male", 2 for "Female", compared exactly; 0 for anything else.
int32_t GenderFromName(const std::string& text);
// A two-letter ISO 639 code (any case) or an English language name (any
// case) as the packed code ("en" 0x656E); 0 when it names no language.
int32_t LanguageCodeFromText(std::string text);
// True when the packed code names a language.
bool IsValidLanguageCode(int32_t code);

// Joins folded vCard lines: a line that begins with a blank or a tab goes
// on the line before it, without that first character. Call with each line
// as read; a complete logical line comes out of Take when the next one
// starts, and the last one from Flush at the end of the file.
class CVCardUnfolder {
 public:
  // True when `line` starts a new line: `complete` then holds the line
  // before it (false for the first line and for a continuation).
  bool Add(const std::string& line, std::string& complete);
  // The line still held; false when none is.
  bool Flush(std::string& complete);

 private:
  std::string held_;
  bool holding_ = false;
};

}  // namespace Zorv::Contacts
