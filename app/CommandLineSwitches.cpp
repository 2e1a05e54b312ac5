/*
 * Holds the table of known switches and builds the command line for a restart from it.
 * RestartApplication fills in the running program and its own command line, RestartProgram rules
 * out what cannot be started, and RestartArguments walks the table to pick what the new process
 * inherits. The table's order is therefore also the order of the arguments, and a new switch needs
 * the right form and carry rule there to survive a restart. The readers in between pass their
 * question on to the process's command line.
 */
#include "app/CommandLineSwitches.h"

#include "app/ShellFolders.h"
#include "engine/brand/CommandLine.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/ProcessControl.h"

namespace Zorv::App {

namespace {

using Engine::CCommandLine;

// Flags before values, each group in the order a restart writes them.
constexpr SCommandLineSwitch kSwitches[] = {
    // Carried flags, in restart order.
    {"https", ESwitchForm::kFlag, ECarried::kYes},
    {"tcp", ESwitchForm::kFlag, ECarried::kYes},
    {"multistart", ESwitchForm::kFlag, ECarried::kYes},
    {"nosplash", ESwitchForm::kFlag, ECarried::kYes},
    {"editskin", ESwitchForm::kFlag, ECarried::kYes},
    {"skinedit", ESwitchForm::kFlag, ECarried::kYes},
    {"novoipapi", ESwitchForm::kFlag, ECarried::kYes},
    {"skypeapi", ESwitchForm::kFlag, ECarried::kYes},
    {"minimized", ESwitchForm::kFlag, ECarried::kWhenHidden},
    {"wavetrace", ESwitchForm::kFlag, ECarried::kYes},
    {"rd", ESwitchForm::kFlag, ECarried::kYes},
    {"voipapitrace", ESwitchForm::kFlag, ECarried::kYes},
    {"forcechat", ESwitchForm::kFlag, ECarried::kYes},
    {"delaystart", ESwitchForm::kFlag, ECarried::kYes},
    // Carried values, in restart order.
    {"Server", ESwitchForm::kValue, ECarried::kYes},
    {"Server0", ESwitchForm::kValue, ECarried::kYes},
    {"Server1", ESwitchForm::kValue, ECarried::kYes},
    {"port", ESwitchForm::kInteger, ECarried::kYes},
    {"gateway", ESwitchForm::kUnsigned, ECarried::kYes},
    {"node", ESwitchForm::kUnsigned, ECarried::kYes},
    {"wan", ESwitchForm::kUnsigned, ECarried::kYes},
    {"rv", ESwitchForm::kInteger, ECarried::kYes},
    // What a restart sets itself.
    {"pid", ESwitchForm::kUnsigned, ECarried::kReplacedByPid},
    {"donotlogon", ESwitchForm::kFlag, ECarried::kAddedWhenAsked},
    // Switches of this run only.
    {"callto", ESwitchForm::kValue, ECarried::kNo},
    {"call", ESwitchForm::kValue, ECarried::kNo},
    {"sms", ESwitchForm::kValue, ECarried::kNo},
    {"smsnumber", ESwitchForm::kValue, ECarried::kNo},
    {"smstext", ESwitchForm::kValue, ECarried::kNo},
    {"DoLiveUpdate", ESwitchForm::kFlagOrUnsigned, ECarried::kNo},
    {"Username", ESwitchForm::kValue, ECarried::kNo},
    {"Password", ESwitchForm::kValue, ECarried::kNo},
    {"elevated", ESwitchForm::kFlag, ECarried::kNo},
    {"UpdateMessageDisplayed", ESwitchForm::kFlag, ECarried::kNo},
    {"vtp", ESwitchForm::kFlag, ECarried::kNo},
    {"udp", ESwitchForm::kFlag, ECarried::kNo},
    {"status", ESwitchForm::kValue, ECarried::kNo},
    {"logonsilent", ESwitchForm::kFlag, ECarried::kNo},
    {"ServiceProcessor", ESwitchForm::kValue, ECarried::kNo},
    {"ResellerModule", ESwitchForm::kValue, ECarried::kNo},
    {"noversioncheck", ESwitchForm::kFlag, ECarried::kNo},
    {"noballoon", ESwitchForm::kFlag, ECarried::kNo},
    {"n", ESwitchForm::kValue, ECarried::kNo},
};

// The extra switch text: blank-separated switches, the first without its "-".
void AppendExtraSwitches(const std::string& extra, std::vector<std::string>& arguments) {
  // For example "elevated -DoLiveUpdate:1" splits into two words and gives "-elevated" and
  // "-DoLiveUpdate:1".
  const std::vector<std::string> words = CCommandLine::SplitLine(extra);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    // The dash goes by position, not by looking at the word: a first word that already has one
    // would end up with two.
    arguments.push_back(i == 0 ? "-" + words[i] : words[i]);
  }
}

}  // namespace

// The span points into a constant table of static lifetime, so callers may keep it.
std::span<const SCommandLineSwitch> CommandLineSwitches() { return kSwitches; }

bool HasCommandLineSwitch(const std::string& name) { return CCommandLine::Process().HasSwitch(name); }

bool GetCommandLineSwitchValue(const std::string& name, std::string& value) {
  return CCommandLine::Process().GetSwitchValue(name, value);
}

bool GetCommandLineSwitchInt(const std::string& name, int32_t& value) {
  return CCommandLine::Process().GetSwitchInt(name, value);
}

bool GetCommandLineSwitchUnsigned(const std::string& name, uint32_t& value) {
  return CCommandLine::Process().GetSwitchUnsigned(name, value);
}

// Goes over the table once for flags and once for values, whatever order the switches were typed
// in. With the window shown, "-Server:example -multistart -minimized" and process id 4711 become
// "-multistart", "-Server:example", "-pid:4711".
std::vector<std::string> RestartArguments(const CCommandLine& line, const SRestart& restart, uint32_t processId) {
  std::vector<std::string> arguments;
  AppendExtraSwitches(restart.extraSwitch, arguments);
  for (const SCommandLineSwitch& each : kSwitches) {
    // The other carry rules fail this test, so a "-donotlogon" of this run is not inherited; it is
    // added below only when the restart asks for it.
    const bool carried = each.carried == ECarried::kYes || (each.carried == ECarried::kWhenHidden && !restart.showWindow);
    if (carried && each.form == ESwitchForm::kFlag && line.HasSwitch(each.name)) {
      // The name comes from the table, not from what was typed: "-DELAYSTART" is passed on as
      // "-delaystart".
      arguments.push_back(std::string("-") + each.name);
    }
  }
  for (const SCommandLineSwitch& each : kSwitches) {
    std::string value;
    // Tests for kYes alone, so a switch with a value that was marked kWhenHidden would be dropped
    // even from a hidden restart. The value is copied as text and not parsed as a number;
    // "/port=5060" becomes "-port:5060".
    if (each.carried == ECarried::kYes && each.form != ESwitchForm::kFlag && line.GetSwitchValue(each.name, value)) {
      arguments.push_back(std::string("-") + each.name + ":" + value);
    }
  }
  // The id is the one passed in. A "-pid" that this run was started with is not carried, so the
  // new process does not get the id of an older one.
  arguments.push_back("-pid:" + std::to_string(processId));
  if (restart.noLogon) arguments.push_back("-donotlogon");
  return arguments;
}

bool RestartProgram(const std::string& program, const CCommandLine& line, const SRestart& restart, uint32_t* result) {
  ZORV_TRACE("RestartApplication - show window %d, elevate %d, no logon %d", restart.showWindow, restart.elevate,
             restart.noLogon);
  // Cleared first, so that a caller's old value cannot pass for an error; each failure below then
  // sets its own code.
  if (result != nullptr) *result = 0;
  if (restart.elevate) {
    // Nothing on this desktop raises a program's rights on request; the
    // callers tell the user the restart did not happen.
    ZORV_TRACE("RestartApplication - an elevated start is not offered on this desktop");
    if (result != nullptr) *result = Platform::kErrorNotSupported;
    return false;
  }
  if (program.empty()) {
    ZORV_TRACE("RestartApplication - the program's file is not known");
    if (result != nullptr) *result = Platform::kErrorFileNotFound;
    return false;
  }
  const std::vector<std::string> arguments = RestartArguments(line, restart, Platform::ProcessId());
  if (!Platform::StartDetached(program, arguments)) {
    // Read straight after the failed start, before the trace call or anything else can replace the
    // last error.
    const uint32_t error = Platform::GetLastError();
    ZORV_TRACE("RestartApplication - %s did not start: error %u", program.c_str(), error);
    if (result != nullptr) *result = error;
    return false;
  }
  ZORV_TRACE("RestartApplication - started %s with %zu arguments", program.c_str(), arguments.size());
  return true;
}

bool RestartApplication(bool showWindow, bool elevate, const std::string& extraSwitch, uint32_t* result,
                        bool noLogon) {
  // Filled by position, so the order must match the fields of SRestart. Swapping two of the bool
  // values would still compile.
  const SRestart restart{showWindow, elevate, extraSwitch, noLogon};
  // If the program's file name comes back empty, RestartProgram reports kErrorFileNotFound and
  // starts nothing.
  return RestartProgram(GetExeFileName(true), CCommandLine::Process(), restart, result);
}

}  // namespace Zorv::App
