// The program's command line: every switch it knows (with what a restart
// passes on), the four readers every part of the shell uses, and the
// restart of the program.
//
//   if (HasCommandLineSwitch("nosplash")) ...
//   std::string number;
//   if (GetCommandLineSwitchValue("callto", number)) ...
//   RestartApplication(true, false, "", nullptr, false);   // the caller then ends this process
//
// A switch is written with "-", "/" or "+", a value after ":" or "="; each
// argument holds one switch at most (engine/brand/CommandLine.h). A restart
// starts the program file again, on its own, with the switches of this run
// that the table carries, each one argument (no shell reads them), and
// "-pid:" with this process's id, so that the new process waits for this
// one to end (app/InstanceGuard.h).
//
// Any thread may call these; the process's command line does not change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Zorv::Engine {
class CCommandLine;
}

namespace Zorv::App {

enum class ESwitchForm : uint8_t {
  kFlag,
  kValue,
  kUnsigned,
  kInteger,
  kFlagOrUnsigned,  // a flag, or with an unsigned value
};

// What RestartApplication does with a switch of this run.
enum class ECarried : uint8_t {
  kNo,
  kYes,
  kWhenHidden,      // only for a restart that does not show the window
  kReplacedByPid,   // the new process gets this process's id instead
  kAddedWhenAsked,  // added for a restart without logon
};

struct SCommandLineSwitch {
  const char* name;  // spelled as a restart writes it
  ESwitchForm form;
  ECarried carried;
};

// Every switch the program reads or passes on.
std::span<const SCommandLineSwitch> CommandLineSwitches();

// The process's own command line.
bool HasCommandLineSwitch(const std::string& name);
bool GetCommandLineSwitchValue(const std::string& name, std::string& value);
bool GetCommandLineSwitchInt(const std::string& name, int32_t& value);
bool GetCommandLineSwitchUnsigned(const std::string& name, uint32_t& value);

struct SRestart {
  // False passes a "minimized" of this run on.
  bool showWindow = true;
  // Administrator rights: not offered on this desktop (the restart fails).
  bool elevate = false;
  // Further switches, without the leading "-" of the first, blank-separated.
  std::string extraSwitch;
  bool noLogon = false;
};

// The new process's arguments, in the order: the extra switches, the
// carried flags, the carried values, "-pid:<processId>", "-donotlogon".
std::vector<std::string> RestartArguments(const Engine::CCommandLine& line, const SRestart& restart,
                                          uint32_t processId);

// Starts `program` with the restart arguments of `line`; `result` (may be
// null) receives 0 when it started, else the system's error. True when it
// started; this process goes on (the caller ends it).
bool RestartProgram(const std::string& program, const Engine::CCommandLine& line, const SRestart& restart,
                    uint32_t* result);
// The running program with its own command line.
bool RestartApplication(bool showWindow, bool elevate, const std::string& extraSwitch, uint32_t* result,
                        bool noLogon);

}  // namespace Zorv::App
