// Where the engine keeps the user's files: the program's folder in the
// user's data folder ($XDG_DATA_HOME/<product>, by default
// ~/.local/share/Plovik), a folder per user below it, and the contacts'
// display pictures. Names that came from outside (user names) become one
// encoded path component each (platform/File.h EncodeFileName), with every
// "*" written as "@" as the service's names have always been stored.
//
// Folders are created (mode 0700: history and contacts are private) when
// missing. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

// The program's folder; false when it cannot be had (no product name in the
// version block, a file in the way, no right to create it).
bool GetAppDataFolder(std::string& folder);
// The user's own folder inside it; false also for a refused user name.
bool GetUserFolder(const std::string& userName, std::string& folder);
// A user name as one path component: "*" written as "@", then encoded;
// empty when refused.
std::string UserNameToFileName(const std::string& userName);
// A named folder inside the user's folder (separators at either end of the
// name left out); false when either name is refused or the folder cannot be
// made.
bool GetUserSubFolder(const std::string& userName, const std::string& subFolder, std::string& path);
// A contact's picture file name: the user name's file name and ".png" (the
// name the peer-to-peer picture receiver writes); empty when refused.
std::string DisplayPictureFileName(const std::string& userName);
// "<program's folder>/Display Pictures"; empty when it cannot be had.
std::string GetDisplayPictureFolder();
// The sum of every byte of the file as an unsigned 32-bit value; false (sum
// 0) when the file cannot be read or is empty.
bool ComputeFileChecksum(const std::string& path, uint32_t& sum);
