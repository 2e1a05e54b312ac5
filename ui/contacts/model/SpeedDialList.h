// CSpeedDialList: the logged-on user's speed-dial keys — short texts such
// as "5" that, typed into the main window's number field and dialled, call
// one contact. The keys live in two tables (key to contact, contact to key)
// and in the user's file "SpeedDial_<user>.dat" in the program's data
// folder, one line "key=name;kind" per key (CR LF ends each line), in the
// key table's order (bytes with letters folded, "10" before "2").
//
// The main window owns one list for the program's life: it loads the user's
// list at logon (Load), empties it at log-off (Clear) and tries a dialled
// text as a key first (FindContactByKey). The contacts pane shows each
// contact's key (GetKeyForContact) and sets keys through the speed-dial
// dialog (SpeedDialDlg.h), storing them with RemoveKey, RemoveContact and
// Add with the save flag.
//
//   CSpeedDialList list;
//   list.Load("anna");                 // reads <data>/SpeedDial_anna.dat
//   list.Add("bert", 1, "5", true);    // and writes it back at once
//   CContactRecord contact;
//   if (list.FindContactByKey(store, "5", contact)) ...
//
// Keys and contact names are compared without regard to case (the tables'
// index uses at most their first 40 characters). A key the file could not
// give back as it was given — one with ';' or '=' or a line break in it, or
// one that begins with white space — is refused by Add, so what is saved
// always loads again unchanged.
//
// Every change that saves rewrites the whole file (a temporary file, then a
// rename); nothing is written while no user is loaded. The user's name
// becomes a file name by the rule of every per-user file
// (engine/brand/UserFolders.h): a name it refuses keeps its list in memory
// only.
//
// Older storage is taken over once at load: the registry's "SpeedDial" key
// of the application (values SpeedDial00 to SpeedDial99 for the keys 0 to
// 99, each "name" or "name;kind") replaces the user's file and is deleted.
//
// GUI thread only; the list takes no lock.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tables/MemDbs.h"

class CContactRecord;
class CContactStore;

namespace Zorv::Contacts {

class CSpeedDialList {
 public:
  static constexpr int kIndexedLength = 40;
  static constexpr int kRegistrySlots = 100;
  static constexpr const char* kRegistryKey = "SpeedDial";

  CSpeedDialList();
  ~CSpeedDialList();
  CSpeedDialList(const CSpeedDialList&) = delete;
  CSpeedDialList& operator=(const CSpeedDialList&) = delete;

  // The list of that user (every '*' read as '@'); an empty name changes
  // nothing.
  void Load(std::string userName);
  // Empties the tables and forgets the user; writes nothing.
  void Clear();
  // key -> (name, kind) and (name, kind) -> key, replacing what either
  // table held under its own key; other keys of the contact stay. False,
  // with nothing changed, for an empty key or name and for a key the file
  // could not give back (IsStorableKey).
  bool Add(const std::string& name, uint32_t kind, const std::string& key, bool save);
  // Each saves, also when nothing was removed.
  void RemoveKey(const std::string& key);
  void RemoveContact(const std::string& name, uint32_t kind);
  // The contact stored under the key; the outputs untouched when missing.
  bool GetEntry(const std::string& key, std::string& name, uint32_t& kind);
  // The store's contact under the key's stored name and kind.
  bool FindContactByKey(CContactStore& store, const std::string& key, CContactRecord& contact);
  // The key of (name, kind), else of (name, 0), else empty.
  std::string GetKeyForContact(const std::string& name, uint32_t kind);
  bool GetKeyForContact(const std::string& name, uint32_t kind, std::string& key);

  // False for a key that would come back from the file altered or not at
  // all: empty, with ';', '=', CR or LF in it, or beginning with white space.
  static bool IsStorableKey(const std::string& key);

  // The list's user (asterisks already '@'); empty when none is loaded.
  const std::string& GetUserName() const { return userName_; }
  // The user's file; empty when no user is loaded, the data folder cannot
  // be had or the name is refused.
  std::string GetFilePath() const;

  // Reads a file's lines into the tables (no save); a file that cannot be
  // opened changes nothing.
  void LoadFile(const std::string& path);
  // Writes the whole key table to the user's file; false when nothing was
  // written (no user, no folder, the write failed).
  bool Save();

 private:
  struct SContact {
    std::string name;
    uint32_t kind = 0;
  };
  using KeyTable = Ng::CMemDbs<Ng::CMemDbsString<kIndexedLength>, SContact>;
  using ReverseKey = Ng::CMemDbsCombi<Ng::CMemDbsString<kIndexedLength>, Ng::CMemDbsUInt>;
  using ReverseTable = Ng::CMemDbs<ReverseKey, std::string>;

  bool Put(const std::string& name, uint32_t kind, const std::string& key);
  bool TakeOverRegistry();

  std::string userName_;
  KeyTable keys_;
  ReverseTable contacts_;
};

}  // namespace Zorv::Contacts
