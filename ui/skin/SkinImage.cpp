/*
 * Places and draws skin pictures in two steps. Reading measures an item's extents against the
 * parent's client rectangle of that moment; drawing lays the same extents out again in the current
 * client area. CSkinImageList leads both: loading runs Read and ParseSkinImageExtent for the
 * listed ids, painting runs Draw, LayoutIn and LayoutSkinImageAxis. design_ and bottomMargin_
 * carry the state between the steps, so Read has to come before Draw. CSkinImage stands apart and
 * keeps only a record of name, size and place.
 */
#include "ui/skin/SkinImage.h"

#include <QPainter>
#include <cmath>

#include "platform/Text.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinPosition.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

namespace {

constexpr ColorRef kTransparent = Rgb(255, 0, 255);
constexpr const char* kMainViewImagePath = "skin/view/image";

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (word == w) return true;
  }
  return false;
}

int Truncated(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

// ---------------------------------------------------------------------------

CSkinImage::CSkinImage(CSkinDialog* owner) : owner_(owner) {}

// The name is kept even when the picture cannot be loaded; only the size falls back to zero.
void CSkinImage::Load(const std::string& name) {
  name_ = name;
  CGdiImage image;
  if (GetSkinManager().LoadSkinImage(name, &image, nullptr)) {
    size_ = SSize{image.GetWidth(), image.GetHeight()};
  } else {
    size_ = SSize{};
  }
}

void CSkinImage::SetBitmap(const QImage& bitmap, ColorRef /*transparent*/) {
  // A null bitmap changes nothing, and size_ keeps its value in either case.
  if (!bitmap.isNull()) name_.clear();
}

// ---------------------------------------------------------------------------

void LayoutSkinImageAxis(const SSkinImageAxis& axis, int imageSize, int growth, double scale, double& first,
                         double& last) {
  const bool hasFirst = axis.first != kSkinNotGiven;
  const bool hasLast = axis.last != kSkinNotGiven;
  const bool hasSize = axis.size != kSkinNotGiven;
  first = axis.first;
  last = axis.last;
  // With one edge given, the other follows from the size, or from the picture's own size when none
  // is given. With both edges given the size is not used.
  if (hasFirst && !hasLast) {
    last = first + (hasSize ? axis.size : imageSize);
  } else if (!hasFirst && hasLast) {
    first = last - (hasSize ? axis.size : imageSize);
  } else if (!hasFirst && !hasLast) {
    first = 0;
    last = imageSize;
  }
  // Taken before growth or scaling, so the branches that anchor the size can restore it.
  const int extent = Truncated(last - first);
  const bool f = axis.anchorFirst;
  const bool l = axis.anchorLast;
  const bool s = axis.anchorSize;
  // The order of the tests matters: with both edges anchored the item stretches, even if its size
  // is anchored too. For edges 10 and 60 and a growth of 100, both edges give 10 to 160, last with
  // size 110 to 160, and first with size 10 to 60.
  if (l && f) {
    last += growth;
  } else if (l && s) {
    last += growth;
    first = last - extent;
  } else if (f && s) {
    last = first + extent;
  } else if (s) {
    // both edges stay
  } else if (f) {
    // A lone edge anchor holds that edge while the other one scales: 10 to 60 at scale 2 becomes
    // 10 to 120.
    last *= scale;
  } else if (l) {
    first *= scale;
    last += growth;
  } else {
    first *= scale;
    last *= scale;
  }
}

int ParseSkinImageExtent(std::string_view text, const SRect& design) {
  const std::string upper = Platform::ToUpperAscii(text);
  // The sign stays with the offset: "B-140" splits into "B" and -140, which is 390 for a design
  // bottom of 530. A plain number has no split, matches no keyword and reaches the last return.
  size_t split = upper.find('-');
  if (split == std::string::npos) split = upper.find('+');
  const std::string_view whole = upper;
  const std::string_view keyword = split == std::string::npos ? whole : whole.substr(0, split);
  const int offset = SkinTextToInt(split == std::string::npos ? whole : whole.substr(split));
  if (IsOneOf(keyword, {"L", "LEFT", "T", "TOP"})) return offset;
  if (IsOneOf(keyword, {"R", "RIGHT"})) return design.right + offset;
  if (IsOneOf(keyword, {"B", "BOTTOM"})) return design.bottom + offset;
  if (IsOneOf(keyword, {"W", "WIDTH"})) return design.Width() + offset;
  if (IsOneOf(keyword, {"H", "HEIGHT"})) return design.Height() + offset;
  // The half is a whole-number division: "CX+10" in a width of 435 gives 217 + 10 = 227.
  if (IsOneOf(keyword, {"CX", "CENTERX", "CH", "CENTERH", "CENTERHORIZONTAL"})) return design.Width() / 2 + offset;
  if (IsOneOf(keyword, {"CY", "CENTERY", "CV", "CENTERV", "CENTERVERTICAL"})) return design.Height() / 2 + offset;
  return offset;
}

bool CSkinImageV2::Read(CSkinManager& manager, const CWindow& parent, std::string_view elementPath,
                        std::string_view id) {
  design_ = parent.GetClientRect();
  if (Platform::EqualsNoCase(elementPath, kMainViewImagePath)) {
    if (const auto* dialog = dynamic_cast<const CSkinDialog*>(&parent)) bottomMargin_ = dialog->GetStatusBarHeight();
    // Draw takes the same margin off the current client area, so growth compares like with like:
    // with a bar of 20, heights of 500 and then 600 become 480 and 580, a growth of 100.
    design_.bottom -= bottomMargin_;
  }
  // The first attribute found wins, and the later ones are not asked for.
  if (!manager.GetElementAttribute(elementPath, id, "bitmap", name_) &&
      !manager.GetElementAttribute(elementPath, id, "image", name_) &&
      !manager.GetElementAttribute(elementPath, id, "file", name_)) {
    return false;
  }
  auto extent = [&](const char* attribute) {
    std::string text;
    if (!manager.GetElementAttribute(elementPath, id, attribute, text)) return kSkinNotGiven;
    return ParseSkinImageExtent(text, design_);
  };
  // The order has to match the fields of SSkinImageAxis: first edge, last edge, size.
  horizontal_ = SSkinImageAxis{extent("left"), extent("right"), extent("width")};
  vertical_ = SSkinImageAxis{extent("top"), extent("bottom"), extent("height")};

  std::string anchor;
  if (manager.GetElementAttribute(elementPath, id, "anchor", anchor)) {
    // Finds the word anywhere in the text, so separators do not matter, but letter case does.
    auto has = [&](const char* word) { return anchor.find(word) != std::string::npos; };
    horizontal_.anchorFirst = has("left");
    horizontal_.anchorLast = has("right");
    horizontal_.anchorSize = has("width");
    vertical_.anchorFirst = has("top");
    vertical_.anchorLast = has("bottom");
    vertical_.anchorSize = has("height");
  }
  if (manager.GetVersion() < 2) {
    // First-generation skins: an item keeps its place and size unless its
    // anchors say otherwise.
    for (SSkinImageAxis* axis : {&horizontal_, &vertical_}) {
      // Anchoring first edge and size together is what keeps place and size; "left" alone is
      // widened to this as well.
      if (!axis->anchorSize && !axis->anchorLast) axis->anchorFirst = axis->anchorSize = true;
      // With neither size nor last edge given, a right-anchored picture moves with the edge at its
      // own size instead of having its left edge scaled.
      if (axis->size == kSkinNotGiven && axis->last == kSkinNotGiven) axis->anchorSize = true;
    }
  }
  // The result is not checked: an item whose bitmap stays null still counts as read, and Draw
  // skips it.
  manager.LoadSkinImage(name_, nullptr, &bitmap_);
  return true;
}

int CSkinImageV2::GetImageWidth() const {
  // Without a bitmap the active skin is asked again on each call, as nothing is stored here.
  if (!bitmap_.isNull()) return bitmap_.width();
  CGdiImage image;
  return GetSkinManager().LoadSkinImage(name_, &image, nullptr) ? image.GetWidth() : 0;
}

int CSkinImageV2::GetImageHeight() const {
  if (!bitmap_.isNull()) return bitmap_.height();
  CGdiImage image;
  return GetSkinManager().LoadSkinImage(name_, &image, nullptr) ? image.GetHeight() : 0;
}

SRect CSkinImageV2::LayoutIn(SSize client) const {
  // A design size of 0 gives no scale: such an item keeps its size.
  const double rx = design_.Width() != 0 ? static_cast<double>(client.cx) / design_.Width() : 1.0;
  const double ry = design_.Height() != 0 ? static_cast<double>(client.cy) / design_.Height() : 1.0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  LayoutSkinImageAxis(horizontal_, GetImageWidth(), client.cx - design_.Width(), rx, x1, x2);
  LayoutSkinImageAxis(vertical_, GetImageHeight(), client.cy - design_.Height(), ry, y1, y2);
  // Each edge is cut to a whole pixel by itself, so a scaled size can vary by one: 7 to 12 at
  // scale 1.5 is 10.5 to 18, drawn as 10 to 18.
  return SRect{Truncated(x1), Truncated(y1), Truncated(x2), Truncated(y2)};
}

void CSkinImageV2::Draw(CPainter& dc, const CWindow& window) const {
  // The layer's client area of a list already includes its scroll bars, so
  // items are laid out as if none were shown.
  SRect client = window.GetClientRect();
  client.bottom -= bottomMargin_;
  const SRect r = LayoutIn(client.Size());
  if (bitmap_.isNull()) return;
  DrawBitmapTransparentStretched(dc.Qt(), bitmap_, kTransparent, r.left, r.top, r.Width(), r.Height());
}

// ---------------------------------------------------------------------------

bool CSkinImageList::LoadSkinImages(CSkinManager& manager, const CWindow& parent, std::string_view elementPath,
                                    std::string_view id) {
  // Emptied first, so an element without usable images leaves an empty list and gives false.
  FreeSkinImages();
  std::vector<std::string> ids;
  manager.GetChildAttributes(elementPath, id, "image", ids);
  const std::string itemPath = std::string(elementPath) + "/image";
  for (const std::string& itemId : ids) {
    if (!itemId.empty() && itemId.front() == '#') continue;
    auto item = std::make_unique<CSkinImageV2>();
    if (item->Read(manager, parent, itemPath, itemId)) items_.push_back(std::move(item));
  }
  return !items_.empty();
}

int CSkinImageList::DrawSkinImages(CPainter& dc, const CWindow& window) const {
  // Items are painted in list order, so a later one covers an earlier one where they overlap.
  for (const auto& item : items_) item->Draw(dc, window);
  return static_cast<int>(items_.size());
}

}  // namespace Zorv::Ui
