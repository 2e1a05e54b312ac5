// Inside the translation engine: a language file's bytes as lines, read as
// the file's text mode reads them (a Ctrl+Z byte ends the file, a CR right
// before LF belongs to the line end), as far as they are sound UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Ui {

// The biggest language file read; the program's own are a few hundred KiB.
inline constexpr size_t kMaxLanguageFileBytes = 64u << 20;

// The longest line whose text is read: a translation longer than this would
// only break the window it is shown in.
inline constexpr size_t kMaxLanguageLineBytes = 32u << 10;

class CLangFileText {
 public:
  // `complete`: the bytes are the whole file (else a last line without its
  // end may be cut and is left out). `name` names the file in the problem.
  CLangFileText(std::string_view bytes, bool complete, const std::string& name);

  // The sound lines, each without its line end; views into the bytes. A
  // line longer than kMaxLanguageLineBytes keeps only its key (what comes
  // up to its '='), so that its pair, with an empty side, is dropped, and
  // the problem says so.
  const std::vector<std::string_view>& Lines() const { return lines_; }
  // Why the lines end before the file does; empty when they do not.
  const std::string& Problem() const { return problem_; }

 private:
  std::vector<std::string_view> lines_;
  std::string problem_;
};

// True when the line begins with the key, A-Z compared without regard to case.
bool StartsWithKey(std::string_view line, std::string_view key);
// A decimal number as atoi reads it (blanks and a sign before it, up to the
// first non-digit, 0 without digits), held to the range of 32 bits.
int32_t ParseDecimal(std::string_view text);
// Up to `maxBytes` (and at most kMaxLanguageFileBytes) of the file; `complete`
// when that is all of it. False when it cannot be read.
bool ReadLanguageFile(const std::string& path, size_t maxBytes, std::string& bytes, bool& complete);

}  // namespace Zorv::Ui
