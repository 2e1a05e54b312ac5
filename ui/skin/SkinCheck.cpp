/*
 * Walks a skin's XML and keeps the first problem found as the text for the caller. OnEvent gathers
 * attributes until a non-attribute event comes; FinishElement then looks the gathered names up in
 * the tables, measures numbers and passes pictures to CheckPicture. problem_ is both result and
 * brake: once it is set, later elements are dropped unchecked. The reader must be usable before
 * the walk starts, since the pictures are read through it.
 */
#include "ui/skin/SkinCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinFileReader.h"
#include "ui/skin/SkinPosition.h"
#include "ui/skin/xml/XmlDocument.h"

namespace Zorv::Ui {

namespace {

constexpr const char* kPictureAttributes[] = {"bitmap", "image", "normal", "pressed", "disabled", "file"};
constexpr const char* kCoordinateAttributes[] = {"left", "top", "right", "bottom", "width", "height", "itemheight",
                                                 "horizontaltextmargin", "htm", "verticaltextmargin", "vtm"};
constexpr const char* kFontSizeAttributes[] = {"fontsize", "fs", "fontsizepressed", "fzp"};

bool IsOneOf(const std::string& name, const auto& names) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// The number in a coordinate, whatever its origin word ("R-202", "CX+10",
// "bottom-30"): what follows the leading letters.
int NumberOf(const std::string& text) {
  // For "R-202" the loop stops at the sign, and "-202" gives -202. The callers compare absolute
  // values, so a limit holds on both sides of zero.
  size_t i = 0;
  while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == ' ')) ++i;
  return SkinTextToInt(std::string_view(text).substr(i));
}

class CChecker {
 public:
  explicit CChecker(CSkinFileReader& reader) : reader_(reader) {}

  static void OnEvent(void* userData, int kind, std::string /*path*/, std::string name, std::string /*parentId*/,
                      std::string attribute, std::string value, uint8_t /*flag*/) {
    auto* checker = static_cast<CChecker*>(userData);
    if (kind == XmlWalkAttribute) {
      // Lowered to match the tables, which hold lower-case names: "ItemHeight" is found as
      // "itemheight".
      checker->attributes_.emplace_back(Platform::ToLowerAscii(attribute), std::move(value));
    } else {
      checker->FinishElement();
      checker->element_ = std::move(name);
    }
  }

  bool Ok() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }

 private:
  // Works on the whole set, because an id may follow the attributes it governs and a leading #
  // exempts them all. The set is moved out first, so an early return cannot carry it into the next
  // element.
  void FinishElement() {
    std::vector<std::pair<std::string, std::string>> attributes = std::move(attributes_);
    attributes_.clear();
    if (!problem_.empty()) return;
    std::string id;
    for (const auto& [name, value] : attributes) {
      if (name == "id") id = value;
    }
    if (!id.empty() && id.front() == '#') return;
    const std::string what = "<" + element_ + (id.empty() ? "" : " id=\"" + id + "\"") + ">";
    for (const auto& [name, value] : attributes) {
      if (IsOneOf(name, kPictureAttributes)) {
        CheckPicture(what, value);
      } else if (IsOneOf(name, kCoordinateAttributes) && std::abs(static_cast<long>(NumberOf(value))) > kMaxSkinCoordinate) {
        problem_ = what + " " + name + "=\"" + value + "\" lies beyond " + std::to_string(kMaxSkinCoordinate) + " pixels";
      } else if (IsOneOf(name, kFontSizeAttributes) && std::abs(static_cast<long>(NumberOf(value))) > kMaxSkinFontSize) {
        problem_ = what + " " + name + "=\"" + value + "\" is larger than " + std::to_string(kMaxSkinFontSize);
      }
      if (!problem_.empty()) return;
    }
  }

  void CheckPicture(const std::string& what, const std::string& name) {
    const std::string key = Platform::ToLowerAscii(name);
    // The lower-case key makes "A.bmp" and "a.bmp" one picture, read once and counted once in the
    // pixel total.
    if (name.empty() || !checked_.insert(key).second) return;
    std::vector<uint8_t> bytes;
    if (!reader_.ReadBytes(name, bytes)) {
      problem_ = what + " names the picture \"" + name + "\", which the skin does not hold";
      return;
    }
    // fromRawData does not copy, so bytes must stay alive and unchanged as long as the buffer and
    // the image reader use it.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader image(&buffer);
    // Many formats give their size from the header, so an oversized picture can be refused without
    // decoding its pixels.
    const QSize size = image.size();
    if (!size.isValid()) {
      problem_ = what + " names the picture \"" + name + "\", which is no picture";
    } else if (size.width() > kMaxSkinImageSide || size.height() > kMaxSkinImageSide) {
      problem_ = what + " names the picture \"" + name + "\" of " + std::to_string(size.width()) + " x " +
                 std::to_string(size.height()) + " pixels, more than " + std::to_string(kMaxSkinImageSide) +
                 " each way";
    } else if ((pixels_ += static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height())) >
               kMaxSkinPixels) {
      // The sum is raised inside the condition, so only pictures within the side limit add to it.
      // The factors are widened to 64 bits before multiplying, which keeps the product from
      // overflowing an int.
      problem_ = "its pictures hold more than " + std::to_string(kMaxSkinPixels) + " pixels together";
    }
  }

  CSkinFileReader& reader_;
  std::string element_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::set<std::string> checked_;
  uint64_t pixels_ = 0;  // of the pictures checked so far
  std::string problem_;
};

}  // namespace

bool CheckSkinDocument(CXmlDocument& document, CSkinFileReader& reader, std::string& problem) {
  if (!reader.IsUsable()) {
    problem = "its archive cannot be opened";
    return false;
  }
  CChecker checker(reader);
  document.Walk(&checker, &CChecker::OnEvent, 0);
  // Written on success too, so any earlier text in problem is cleared.
  problem = checker.Problem();
  return checker.Ok();
}

}  // namespace Zorv::Ui
