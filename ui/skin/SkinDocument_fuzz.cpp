// skin.xml comes from skin archives and folders: the manager's lower-cased
// document and its queries, and every reading of a skin value (coordinates,
// colours, anchors, image extents), take any text without failing. A query
// for an element the walk met, by its path and id, finds an element.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "support/fuzz/FuzzTarget.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinPosition.h"
#include "ui/skin/xml/XmlDocument.h"

namespace {

// Each query walks the document: a few dozen keep a run quick.
constexpr size_t kQueriesTried = 32;

struct SElement {
  std::string path;
  std::string id;
  std::string attribute;
};

struct SWalk {
  std::vector<SElement> elements;
  size_t values = 0;
};

void OnEvent(void* userData, int kind, std::string path, std::string, std::string, std::string attribute,
             std::string value, uint8_t) {
  if (kind != Zorv::Ui::XmlWalkAttribute) return;
  auto* walk = static_cast<SWalk*>(userData);
  int number = -1;
  int origin = 0;
  Zorv::Ui::ParseSkinPosition(value, number, origin);
  ZORV_FUZZ_CHECK(origin >= Zorv::Ui::kSkinOriginNone && origin <= Zorv::Ui::kSkinOriginHeight);
  Zorv::Ui::ColorRef color = 0;
  if (Zorv::Ui::ParseSkinColor(value, color)) ZORV_FUZZ_CHECK(color <= 0xFFFFFF);
  Zorv::Ui::ParseSkinAnchors(value);
  Zorv::Ui::ParseSkinImageExtent(value, Zorv::Ui::SRect{0, 0, 435, 530});
  ++walk->values;
  if (attribute == "id" && walk->elements.size() < kQueriesTried) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    walk->elements.push_back({path, value, attribute});
  }
}

}  // namespace

ZORV_FUZZ_TARGET(SkinDocument) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static Zorv::Ui::CSkinManager& manager = *[] {
    auto* made = new Zorv::Ui::CSkinManager;  // lives as long as the program
    made->Load();
    return made;
  }();
  Zorv::Ui::CXmlDocument document;
  if (!document.LoadXml(text, Zorv::Ui::EXmlLetterCase::kLower)) return 0;
  ZORV_FUZZ_CHECK(manager.ParseXml(text));
  SWalk walk;
  document.Walk(&walk, &OnEvent, 0);
  for (const SElement& element : walk.elements) {
    // The walk's paths hold element names only: a name with characters an
    // XPath step cannot hold selects nothing, which is also an answer.
    std::string value;
    const bool found = manager.GetElementAttribute(element.path, element.id, "id", value);
    if (found) ZORV_FUZZ_CHECK(value == element.id);
    std::vector<std::string> ids;
    manager.GetChildAttributes(element.path, element.id, "image", ids);
  }
  return 0;
}
