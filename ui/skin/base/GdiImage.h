// CGdiImage: the one image type of the user interface. It holds one picture
// (PNG, GIF, JPEG, BMP, ICO: what Qt's image readers decode), loaded from a
// built-in resource, a file, bytes in memory or a QImage; draws it through a
// colour matrix (grey, transparency, brightness) under placement flags;
// edits it (crop, scale, colour key) and saves it. A picture of several
// frames (an animated GIF) is animated by a thread of its own.
//
//   CGdiImage logo;
//   if (logo.LoadFromResource(947, "PNG")) {
//     logo.SetGrayscale(!IsEnabled());
//     logo.DrawInRect(dc.Qt(), GetClientRect(), kImageCenterH | kImageCenterV);
//   }
//
// Placement (kImage... flags; 0 means kImageDefaultPlacement, stretched both
// ways; exactly kImageThroughBitmap means that plus stretching): each axis is
// stretched when its stretch bit is set; otherwise the image keeps its scale
// on that axis and is placed left/top, centred or right/bottom in the
// destination, and when the destination is smaller only the part that fits
// is shown (the left, central or right part). kImageKeepAspect fits the
// whole image inside the destination with its proportions, then aligns it.
// kImageMeasureOnly computes the rectangle and draws nothing.
// ComputeImagePlacement gives the rectangles without drawing.
//
// Animation: StartAnimation(widget, x, y) shows the frames in the widget at
// (x, y) in the image's own size, each held for its delay, round and round,
// until PauseAnimation, Free, a new load, an edit or the holder's end. The
// frame thread only picks the frame and asks the GUI thread to repaint; the
// frames are drawn on the GUI thread by a small child of the widget that
// lets the mouse through, so the widget's own paint leaves that area alone.
//
// Copies share the decoded pixels (Qt's implicit sharing): a copy made with
// Assign or the copy constructor stays valid when the source is freed, and
// neither copies the colour matrix, background colour or resource id.
//
// Pictures come from skins, files and peers, so decoding is bounded: at most
// kMaxFrames frames and kMaxDecodedBytes of decoded pixels in all (Qt's own
// limit refuses a single frame over 128 MB first); a file read via memory
// may hold at most kMaxEncodedBytes.
//
// GUI thread only, except for the holder's own frame thread.
#pragma once

#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/platform/Geometry.h"

class QIcon;
class QIODevice;
class QPainter;
class QPixmap;
class QWidget;

namespace Zorv::Ui {

enum EImagePlacement : int {
  kImageCenterH = 0x001,
  kImageCenterV = 0x002,
  kImageStretchH = 0x004,
  kImageStretchV = 0x008,
  kImageAlignRight = 0x040,
  kImageAlignBottom = 0x080,
  kImageKeepAspect = 0x100,
  kImageMeasureOnly = 0x200,
  kImageThroughBitmap = 0x400,
  kImageDefaultPlacement = kImageStretchH | kImageStretchV,
};

// Save's format numbers.
enum EImageFileFormat : int { kImageBmp = 0, kImageGif = 1, kImageJpeg = 2, kImagePng = 3, kImageTiff = 4 };

// A 5 × 5 colour matrix: row = input channel (red, green, blue, alpha, 1),
// column = output channel (red, green, blue, alpha, unused), on channel
// values from 0 to 1 without premultiplied alpha; row 5 adds offsets.
using ColorMatrix = std::array<std::array<float, 5>, 5>;
ColorMatrix IdentityColorMatrix();
// The image with every pixel passed through the matrix, clamped to 0..1 and
// rounded to the nearest of 256 steps (ARGB32, not premultiplied).
QImage ApplyColorMatrix(const QImage& image, const ColorMatrix& matrix);

// Where an image of `imageSize` lands in `destination` under `flags`:
// `drawn` in destination coordinates and `source`, the part of the image
// drawn there.
void ComputeImagePlacement(SSize imageSize, const SRect& destination, int flags, SRect& drawn, SRect& source);

class CGdiImage {
 public:
  static constexpr size_t kMaxFrames = 1000;
  static constexpr uint64_t kMaxDecodedBytes = 256ull * 1024 * 1024;
  static constexpr uint64_t kMaxEncodedBytes = 64ull * 1024 * 1024;
  // Frames that ask for less (many GIFs say 0) are shown this long, in
  // hundredths of a second, as browsers do, so that a frame thread never
  // spins.
  static constexpr int kMinFrameDelay = 2;
  static constexpr int kShortFrameDelay = 10;

  CGdiImage();
  CGdiImage(const CGdiImage& source);
  explicit CGdiImage(const QImage& image);
  CGdiImage& operator=(const CGdiImage& source);
  ~CGdiImage();

  // Free, then share the source's picture and frames.
  void Assign(const CGdiImage& source);

  // Each load first frees the holder, so a failed one leaves it empty, and
  // says why in GetLastError. LoadFromResource answers false at once, and
  // changes nothing, when the id is the one loaded last.
  bool LoadFromResource(int id, std::string_view type);
  bool Load(const std::string& path, bool viaMemory = true);
  bool LoadFromMemory(const void* bytes, size_t count);
  bool LoadFromImage(const QImage& image);
  bool LoadFromPixmap(const QPixmap& pixmap);

  bool IsLoaded() const { return !image_.isNull(); }
  int GetWidth() const { return image_.width(); }
  int GetHeight() const { return image_.height(); }
  bool IsAnimated() const { return frames_.size() > 1; }
  // The picture (the first frame of an animation), premultiplied ARGB32.
  const QImage& GetImage() const { return image_; }
  int GetResourceId() const { return resourceId_; }
  const std::string& GetLastError() const { return lastError_; }
  // The frames and their delays (hundredths of a second) of an animation.
  size_t GetFrameCount() const { return frames_.size(); }
  const QImage& GetFrame(size_t index) const { return frames_[index]; }
  int GetFrameDelay(size_t index) const { return delays_[index]; }
  // The frame the animation shows now; frames advance on the frame thread.
  size_t GetShownFrame() const;

  // Stops an animation, resets the colour matrix and empties the holder.
  void Free();

  // The colour matrix applies to every later draw, not to animation frames.
  void ResetColorMatrix();
  // Each output colour becomes 0.3 R + 0.59 G + 0.11 B; false restores the
  // nine colour cells of the identity.
  void SetGrayscale(bool grayscale);
  // Alpha is multiplied by 1 - percent / 100.
  void SetTransparency(int percent);
  // percent / 100 is added to red, green and blue.
  void SetBrightness(int percent);
  const ColorMatrix& GetColorMatrix() const { return matrix_; }
  // What RenderToBitmap fills its bitmap with before drawing.
  void SetBackColor(ColorRef color) { backColor_ = color; }

  // Edits replace the picture by a new one and leave it a still picture (a
  // running animation stops first). False when empty.
  // The centred square of the shorter side, scaled to width × height.
  bool CropToSquareAndScale(int width, int height);
  bool Scale(int width, int height);
  // The part in `rect`; what lies outside the picture is transparent.
  bool Crop(const SRect& rect);
  // Pixels of exactly that red, green and blue become transparent black.
  void MakeColorTransparent(ColorRef key);

  // Writes the picture in format kImageBmp ... kImageTiff through a
  // temporary file renamed over `path`. False when empty, for another
  // number, or when Qt has no writer for the format (GIF, and TIFF without
  // Qt's extra image formats).
  bool Save(const std::string& path, int format) const;
  QIcon GetIcon() const;
  // The picture over opaque black (RGB32); null when empty.
  QImage GetBitmap() const;

  // Drawing, through the colour matrix; an empty holder draws nothing.
  void Draw(QPainter& painter);                        // at 0,0 in its own size
  void DrawAt(QPainter& painter, int x, int y);        // its own size
  void DrawInRect(QPainter& painter, int x, int y, int width, int height, int flags = kImageDefaultPlacement);
  void DrawInRect(QPainter& painter, const SRect& rect, int flags = kImageDefaultPlacement);
  // With kImageMeasureOnly the placed rectangle is written into `rect` and
  // nothing is drawn.
  void DrawInRect(QPainter& painter, SRect* rect, int flags);
  // A new opaque image of rect's right × bottom pixels, filled with the
  // background colour, with the picture drawn into `rect`; with
  // kImageMeasureOnly `out` becomes null and `rect` the placed rectangle.
  void RenderToBitmap(QImage& out, SRect* rect, int flags);

  // Shows the frames of an animated picture in `target` at (x, y); a call
  // while the animation runs only moves it. Nothing starts for a still
  // picture.
  void StartAnimation(QWidget* target, int x, int y);
  void PauseAnimation(bool pause);
  bool IsAnimationPaused() const { return paused_; }

 private:
  class CAnimation;
  bool Fail(const char* method, std::string reason) const;
  bool DecodeFrom(const char* method, QIODevice& device);
  void StopAnimation();
  bool ReplaceByStill(const char* method, QImage image);
  void Render(QImage* out, QPainter* painter, const SRect* destination, SRect* result, int flags);
  QImage ImageForDrawing() const;

  int resourceId_ = 0;
  ColorMatrix matrix_;
  ColorRef backColor_ = Rgb(255, 255, 255);
  QImage image_;
  std::vector<QImage> frames_;  // only for an animation
  std::vector<int> delays_;     // hundredths of a second, one per frame
  bool paused_ = false;
  std::unique_ptr<CAnimation> animation_;
  mutable std::string lastError_;
};

}  // namespace Zorv::Ui
