// Images that skin.xml places on windows.
//
// CSkinImage is the record a skinned dialog keeps for each "Image" element
// of its view: the image's name, its natural size and where the layout put
// it. The dialog draws it (SkinDialog.h).
//
// CSkinImageV2 is an image item: an "image" child of a skin element, with
// extents of its own ("B-140", "W", "CX+10") and anchors (left, top, right,
// bottom, width, height) that say how it follows the window's size. A
// window keeps its items in a CSkinImageList and draws them when it paints:
//
//   CSkinImageList images_;
//   images_.LoadSkinImages(GetSkinManager(), *this, "skin/view/view", "ActiveCalls");
//   ...
//   void DrawClient(CPainter& dc) override { ...; images_.DrawSkinImages(dc, *this); }
//
// Skins of the first generation (version below 2, also the built-in one)
// give their items default anchors: an item keeps its place and size unless
// the skin says otherwise. Without anchors an item scales with the window.
// Magenta (255, 0, 255) is transparent.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Geometry.h"
#include "ui/platform/Painter.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CSkinDialog;
class CSkinManager;

class CSkinImage {
 public:
  explicit CSkinImage(CSkinDialog* owner);
  virtual ~CSkinImage() = default;

  // Sets the name and takes the natural size of that image of the active
  // skin (0 x 0 when it cannot be loaded).
  void Load(const std::string& name);
  // A bitmap given directly empties the name; the bitmap itself is not kept.
  void SetBitmap(const QImage& bitmap, ColorRef transparent = Rgb(255, 0, 255));

  CSkinDialog* GetOwner() const { return owner_; }
  const std::string& GetName() const { return name_; }
  SSize GetSize() const { return size_; }
  const SRect& GetRect() const { return rect_; }
  void SetRect(const SRect& rect) { rect_ = rect; }

 private:
  std::string name_;
  SSize size_;
  CSkinDialog* owner_;
  SRect rect_{-1, -1, -1, -1};
};

// One axis of an image item: its first and last edge and its size as the
// skin gives them (kSkinNotGiven when absent), and which of the three are
// anchored.
struct SSkinImageAxis {
  int first = -1;
  int last = -1;
  int size = -1;
  bool anchorFirst = false;
  bool anchorLast = false;
  bool anchorSize = false;
};

// The item's edges on one axis in a window whose client area grew by
// `growth` pixels, or was scaled by `scale`, since the item was read.
void LayoutSkinImageAxis(const SSkinImageAxis& axis, int imageSize, int growth, double scale, double& first,
                         double& last);

// One extent of an image item measured in `design` (the window's client
// rectangle when the item was read): "L", "T", "R", "B", "W", "H", "CX",
// "CY" and their long names, followed by a signed offset; a plain number
// stands for itself ("C+80" too: C alone is no origin here).
int ParseSkinImageExtent(std::string_view text, const SRect& design);

class CSkinImageV2 {
 public:
  // Reads the item with that id under the element path (the image's name
  // from "bitmap", "image" or "file"; its extents and anchors) and loads its
  // bitmap from the active skin. False when the element names no image.
  bool Read(CSkinManager& manager, const CWindow& parent, std::string_view elementPath, std::string_view id);
  int GetImageWidth() const;
  int GetImageHeight() const;
  // Lays the item out in the window's client area and draws it.
  void Draw(CPainter& dc, const CWindow& window) const;

  const std::string& GetName() const { return name_; }
  const SRect& GetDesignRect() const { return design_; }
  SSkinImageAxis Horizontal() const { return horizontal_; }
  SSkinImageAxis Vertical() const { return vertical_; }
  // The rectangle Draw uses in a client area of that size.
  SRect LayoutIn(SSize client) const;

 private:
  std::string name_;
  QImage bitmap_;
  SRect design_;
  int bottomMargin_ = 0;
  SSkinImageAxis horizontal_;
  SSkinImageAxis vertical_;
};

class CSkinImageList {
 public:
  // Replaces the list by the items of the "image" children of the element
  // with that id (ids beginning with '#' are skipped). True when one was read.
  bool LoadSkinImages(CSkinManager& manager, const CWindow& parent, std::string_view elementPath,
                      std::string_view id);
  void FreeSkinImages() { items_.clear(); }
  // Draws every item in order; the number of items.
  int DrawSkinImages(CPainter& dc, const CWindow& window) const;
  const std::vector<std::unique_ptr<CSkinImageV2>>& Items() const { return items_; }

 private:
  std::vector<std::unique_ptr<CSkinImageV2>> items_;
};

}  // namespace Zorv::Ui
