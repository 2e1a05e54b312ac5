// The registry: a hierarchical store of typed values, our stand-in for the
// system registry the framework and the client keep their settings in.
//
// Four roots (classes, current user, local machine, users), each kept as one
// text file in the user's configuration folder ($XDG_CONFIG_HOME, default
// ~/.config, under the company name). A root holds keys; a key holds
// subkeys and named values; the unnamed (empty) name is the key's default
// value. Key and value names compare without regard to ASCII case and keep
// the case they were created with. Key paths separate names by backslashes;
// leading and trailing backslashes are ignored.
//
// Every change is written whole to a temporary file, synced and renamed over
// the root's file while a file lock is held, with mode 0600 (the file holds
// remembered accounts): a process killed during a write leaves the old or
// the new file, never a torn one, and a second process sees the change on
// its next call. A root file that reads whole but does not parse is renamed
// aside by the next write (never over an earlier aside file), never
// overwritten. A root file that cannot be opened or read (too many open
// files, no permission, an I/O error) fails the call and is left as it is.
//
// The calls answer Win32 error codes (LastError.h): kErrorSuccess,
// kErrorFileNotFound for a missing key or value, kErrorNoMoreItems at the end
// of an enumeration, kErrorAccessDenied for a right the handle was not opened
// with, kErrorInvalidHandle, kErrorKeyDeleted for a handle whose key another
// caller removed. All calls are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zorv::Platform {

// An open key, or one of the roots below. Pointer-sized.
using HRegKey = uintptr_t;

inline constexpr HRegKey kRegClassesRoot = 0x80000000u;
inline constexpr HRegKey kRegCurrentUser = 0x80000001u;
inline constexpr HRegKey kRegLocalMachine = 0x80000002u;
inline constexpr HRegKey kRegUsers = 0x80000003u;

// Value types, with the numbers the system registry gives them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Access rights of a handle.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
// The 64-bit and 32-bit views are one and the same store here.
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;
inline constexpr uint32_t kRegDelete = 0x00010000;
inline constexpr uint32_t kKeyRead = 0x00020019;
inline constexpr uint32_t kKeyWrite = 0x00020006;
inline constexpr uint32_t kKeyAllAccess = 0x000F003F;

inline constexpr uint32_t kErrorKeyDeleted = 1018;

// Opens parent\subKey (an empty subKey opens parent itself again).
uint32_t RegistryOpenKey(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key);
// Opens parent\subKey, creating it and its missing parents. `created` tells
// whether the key was new.
uint32_t RegistryCreateKey(HRegKey parent, std::string_view subKey, uint32_t access, HRegKey& key,
                           bool* created = nullptr);
uint32_t RegistryCloseKey(HRegKey key);

// Reads a value (empty name: the default value): its type and its bytes.
uint32_t RegistryQueryValue(HRegKey key, std::string_view name, uint32_t* type, std::string* data);
// Writes a value of any type; the bytes are kept as given.
uint32_t RegistrySetValue(HRegKey key, std::string_view name, uint32_t type, const void* data,
                          size_t size);
uint32_t RegistryDeleteValue(HRegKey key, std::string_view name);

// The subkey at `index`, in name order (case-insensitive).
uint32_t RegistryEnumKey(HRegKey key, uint32_t index, std::string& name);
// The value at `index`, in the order the values were created.
uint32_t RegistryEnumValue(HRegKey key, uint32_t index, std::string& name, uint32_t* type,
                           std::string* data);
uint32_t RegistryQueryInfoKey(HRegKey key, uint32_t* subKeys, uint32_t* values);

// Deletes parent\subKey, which must have no subkeys (kErrorAccessDenied
// otherwise). A root cannot be deleted.
uint32_t RegistryDeleteKey(HRegKey parent, std::string_view subKey);

// The folder of the root files: $XDG_CONFIG_HOME/<company name>, created
// with mode 0700 on the first change.
std::string RegistryFolder();
// The company name under which the folder lies ("Plovik" until set); the
// application start sets it from its version block.
void SetRegistryCompanyName(const std::string& company);
// Puts the root files in `folder` (empty: back to the default). Every open
// handle stays valid; the roots are read again from the new folder. Tests
// give each case its own folder this way.
void SetRegistryFolder(const std::string& folder);
// The file that holds `root`, empty for a handle that is not a root.
std::string RegistryRootFile(HRegKey root);

// While at least one batch lives, this process's changes to the current
// user's root are kept in memory and written once, when the last batch
// ends (the usual way: temporary file, sync, rename), instead of a file
// write and two syncs each: for a burst of changes on a path that must be
// quick, as the program's start. Meanwhile every thread of this process
// sees the changes; other processes see the file as it was, and their
// changes to it wait for the batch's end (the root's file lock is held from
// the batch's first change), so that none is lost. A process that dies
// meanwhile loses the changes held, never half a file; so does a write that
// fails at the end (the file stays as it was and is read again). Changing
// the folder or the company name writes what is held first. The other
// roots are written at once as always.
class CRegistryBatch {
 public:
  CRegistryBatch();
  ~CRegistryBatch();
  CRegistryBatch(const CRegistryBatch&) = delete;
  CRegistryBatch& operator=(const CRegistryBatch&) = delete;
};

}  // namespace Zorv::Platform
