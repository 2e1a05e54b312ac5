// The tips the start page offers after the logon, one at a time, until the
// user has read them: each tip a number and a short HTML text. A read tip's
// number is kept per user (under "<user>\Tips\Read" of the program's
// profile, a value named by the number holding the number), so that the same
// user is not offered it again on this computer.
//
//   CTipList tips("anna");
//   tips.AddTip(1, "<a href=import outlook contacts>Import contacts from outlook</a><br>");
//   if (CTip* tip = tips.FindFirstUnreadTip()) ... tip->SetRead(true);
//
// GUI thread only (the profile's helpers take their own locks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Views {

class CTip {
 public:
  // Reads the user's mark: read when the stored value equals the number.
  CTip(uint32_t id, std::string text, std::string userName);
  uint32_t Id() const { return id_; }
  const std::string& Text() const { return text_; }
  bool IsRead() const { return read_; }
  // With `persist` the mark is stored for the user (a failure to store is
  // ignored: the tip stays read for this run).
  void SetRead(bool persist);
  // "<user>\Tips\Read".
  static std::string ReadKey(const std::string& userName);

 private:
  uint32_t id_;
  std::string text_;
  std::string userName_;
  bool read_ = false;
};

class CTipList {
 public:
  void SetUser(const std::string& userName) { userName_ = userName; }
  CTip& AddTip(uint32_t id, const std::string& text);
  // The first unread tip in the order added; nullptr when none.
  CTip* FindFirstUnreadTip();
  void RemoveAllTips() { tips_.clear(); }
  size_t Count() const { return tips_.size(); }

 private:
  std::string userName_;
  std::vector<std::unique_ptr<CTip>> tips_;
};

}  // namespace Zorv::Views
