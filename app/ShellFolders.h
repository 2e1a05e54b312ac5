// Where the client keeps its files, and the small file jobs the shell does:
// the program's own file and folder, folders made on demand, a folder
// emptied, a file's byte sum, and the two process-wide switches the shell
// keeps.
//
// The program's data folder ($XDG_DATA_HOME/<product>), a user's folder in
// it and the user's sub-folders come from the engine (engine/brand/UserFolders.h:
// GetAppDataFolder, GetUserFolder, GetUserSubFolder, ComputeFileChecksum),
// so both use one rule for names that come from outside: a user name never
// chooses a path except as one encoded component of it.
//
// Folder paths have no trailing '/' except the executable's folder, which
// callers join file names to directly.
//
// Any thread may call these; the two switches are atomic.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::App {

// The running program's folder, ending with '/'; empty when unknown.
std::string GetExeFolder();
// The program's file name, or with `fullPath` its whole path; empty when unknown.
std::string GetExeFileName(bool fullPath);
// True when the path exists (a file or a folder), else creates it with every
// missing parent (mode 0700: the client's folders hold private files).
bool EnsureFolderExists(const std::string& path);
// Removes everything inside the folder, sub-folders emptied first; the
// folder itself stays. Symbolic links are removed, never followed. A folder
// that cannot be listed is left alone.
void DeleteFolderContents(const std::string& folder);
// The byte sum of the running program's file; 0 when it cannot be read.
uint32_t GetExeChecksum();

// Whether a called number not among the contacts is offered for the
// phonebook (the user's setting, applied when settings are read).
void SetAutoPhonebook(bool on);
bool GetAutoPhonebook();
// The command line's number or SMS is handed over after the first logon only.
void MarkStartupCommandHandled();
bool IsStartupCommandHandled();

}  // namespace Zorv::App
