// The two entries that tie the client into the user's desktop, both the
// user's own (nothing system-wide): the autostart entry, which starts the
// client with "-nosplash -minimized" when the user logs in, and the handler
// of "callto:" links, which starts it with the link as an argument of its
// own (openers expand "%u" only where it stands alone; the program takes a
// "callto:" argument as it takes "-callto:", app/HandOver.h). The
// settings decide whether they exist; these functions write, remove and
// test them.
//
//   SetAutostart(true);              // $XDG_CONFIG_HOME/autostart/<product>.desktop
//   RegisterCalltoProtocol(true);    // $XDG_DATA_HOME/applications/<product>-callto.desktop,
//                                    // made the default for x-scheme-handler/callto (xdg-mime)
//   IsCalltoProtocolRegistered();    // our entry, with this program's command, is the default
//
// Entries are desktop entry files, written to a temporary file and renamed
// into place; the program's path is quoted where the desktop entry format
// asks for it (a reserved character in it), and a path the format cannot
// carry (a line break in it) is never
// written. The desktop hands the link over as one argument: it is a value,
// never a command (engine/brand/CommandLine.h).
//
// Threads: any one thread at a time (the files are the user's).
#pragma once

#include <optional>
#include <string>

namespace Zorv::App {

// Whose entries: the program's file and its product name.
struct SDesktopProgram {
  std::string program;      // full path of the executable
  std::string productName;  // the entries' names and titles
};

// The running program.
SDesktopProgram ThisDesktopProgram();

// The entries' files and the handler's desktop id.
std::string AutostartEntryPath(const SDesktopProgram& program);
std::string CalltoEntryId(const SDesktopProgram& program);
std::string CalltoEntryPath(const SDesktopProgram& program);

// A desktop entry's Exec value: the program quoted as the format wants and
// the arguments as given (they are the program's own, with field codes).
// nullopt when the path holds a character the format cannot carry.
std::optional<std::string> DesktopExecLine(const std::string& program, const std::string& arguments);

// On: writes the autostart entry unless the present one already starts
// this program; off: removes it.
void SetAutostart(bool on);
void SetAutostart(const SDesktopProgram& program, bool on);
// Register: writes the handler's entry and makes it the default for
// "callto:" links; off: removes the entry and the default that names it.
// True when all of it succeeded.
bool RegisterCalltoProtocol(bool registerIt);
bool RegisterCalltoProtocol(const SDesktopProgram& program, bool registerIt);
// True when the default handler of "callto:" links is this program's entry
// with exactly this program's command.
bool IsCalltoProtocolRegistered();
bool IsCalltoProtocolRegistered(const SDesktopProgram& program);

}  // namespace Zorv::App
