// The switches of the program's command line as the engine and the shell
// read them: written with "-", "/" or "+" in front, a value behind ":" or
// "=".
//
//   CCommandLine line("plovik -tcp /server=127.0.0.5 +status:\"Not Available\"");
//   line.HasSwitch("tcp");                   // true
//   line.GetSwitchValue("server", value);    // "127.0.0.5"
//
// Every argument is one switch at most, and a switch is looked for only at
// the start of an argument: a value never hides a second switch, whatever
// it holds (a link "callto:1 -pid:7" handed over as one argument is one
// value, not a process id). Names are compared without regard to case;
// values are cut from the argument as given (a value that begins with a
// double quote runs to the next one). A line given as one text is first
// split into arguments at blanks, double quotes grouping (and removed), as
// a shell would. The process's own switches are CCommandLine::Process(),
// from its arguments after the program's name.
//
// Threads: immutable after construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Engine {

class CCommandLine {
 public:
  explicit CCommandLine(const std::string& line);
  explicit CCommandLine(std::vector<std::string> arguments);
  // The process's arguments after the program's name.
  static const CCommandLine& Process();

  bool HasSwitch(const std::string& name) const;
  // False when absent or without a value.
  bool GetSwitchValue(const std::string& name, std::string& value) const;
  // The value read as a signed or unsigned decimal number; false when absent
  // or not a number.
  bool GetSwitchInt(const std::string& name, int32_t& value) const;
  bool GetSwitchUnsigned(const std::string& name, uint32_t& value) const;

  const std::vector<std::string>& Arguments() const { return arguments_; }
  // A line as a shell splits it.
  static std::vector<std::string> SplitLine(const std::string& line);

 private:
  // The first argument that is the switch: its index and where its name
  // ends; `withValue` asks for one followed by ":" or "=". False when none.
  bool Find(const std::string& name, bool withValue, size_t& index, size_t& end) const;

  std::vector<std::string> arguments_;
};

}  // namespace Zorv::Engine
