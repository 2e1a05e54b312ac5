// The switches of the program's command line as the engine reads them:
// written with "-", "/" or "+" in front, a value behind ":" or "=".
//
//   CCommandLine line("plovik -tcp /server=127.0.0.5 +status:\"Not Available\"");
//   line.HasSwitch("tcp");                   // true
//   line.GetSwitchValue("server", value);    // "127.0.0.5"
//
// A switch is found in the lower-cased line; its value is cut from the
// line as given (a quoted value up to the next quote, else up to the next
// blank). The process's own line is CCommandLine::Process().
//
// Threads: immutable after construction.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Engine {

class CCommandLine {
 public:
  explicit CCommandLine(std::string line);
  // The process's arguments, joined by blanks.
  static const CCommandLine& Process();

  bool HasSwitch(const std::string& name) const;
  // False when absent or without a value.
  bool GetSwitchValue(const std::string& name, std::string& value) const;
  // The value read as a signed or unsigned decimal number; false when absent
  // or not a number.
  bool GetSwitchInt(const std::string& name, int32_t& value) const;
  bool GetSwitchUnsigned(const std::string& name, uint32_t& value) const;

  const std::string& Text() const { return line_; }

 private:
  // Where the switch's name ends in the line, npos when it is not there;
  // `withValue` asks for one followed by ":" or "=".
  size_t Find(const std::string& name, bool withValue) const;

  std::string line_;
  std::string lower_;
};

}  // namespace Zorv::Engine
