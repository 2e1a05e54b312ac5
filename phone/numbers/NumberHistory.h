// The recent numbers of a number field with a history button: at most 10,
// newest first, kept in the application's profile under a section and a
// value-name prefix that the field's owner chooses.
//
//   CNumberHistory history(&profile);
//   history.Load("DialHistory", "Number");   // "Count", "Number00" ... "Number09"
//   history.Add("+31201234567");             // on top, saved at once
//
// The profile holds "Count" and one string per entry named by the prefix
// and the entry's index in two digits. Without a section (Load never called,
// or called with an empty one) the history lives in memory only.
//
// No lock: its owner serialises every call (the user-interface thread).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The application profile's values, as the shell keeps them. Section and
// name select a value; a value that is missing or cannot be read gives the
// default.
class IProfileValues {
 public:
  virtual int GetProfileInt(const std::string& section, const std::string& name, int defaultValue) = 0;
  virtual std::string GetProfileString(const std::string& section, const std::string& name,
                                       const std::string& defaultValue) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& name, int value) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& name, const std::string& value) = 0;

 protected:
  ~IProfileValues() = default;
};

class CNumberHistory {
 public:
  static constexpr size_t kMaxEntries = 10;

  // `profile` (not owned) may be null: nothing is read or written.
  explicit CNumberHistory(IProfileValues* profile) : profile_(profile) {}

  // Keeps the section and prefix for every later save, and appends the
  // stored entries after those already held, each text once.
  void Load(const std::string& section, const std::string& prefix);
  // Writes "Count" and every entry; values beyond the count stay as they
  // are (they are no longer read).
  void Save();
  // Puts the number on top (moving it there when it is held already), keeps
  // the newest 10 and saves. An empty number is ignored.
  void Add(const std::string& number);
  // Takes the text out of the history, when held, and saves.
  void Remove(const std::string& text);
  // Forgets every entry; the profile is not written.
  void Clear() { entries_.clear(); }

  const std::vector<std::string>& GetEntries() const { return entries_; }

 private:
  std::string ValueName(size_t index) const;
  bool Holds(const std::string& number) const;

  IProfileValues* profile_;
  std::string section_;
  std::string prefix_;
  std::vector<std::string> entries_;  // newest first
};
