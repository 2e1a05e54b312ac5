/*
 * Loads pictures into image_, computes where they land and paints them. Files and bytes are
 * decoded in DecodeFrom, which keeps frames_ and delays_ only when it got more than one frame;
 * ready QImages enter through LoadFromImage. The draw calls and RenderToBitmap all funnel into
 * Render, which takes its rectangles from ComputeImagePlacement and its pixels from
 * ImageForDrawing. The edits build a new QImage and hand it to ReplaceByStill. A running animation
 * refers to frames_ instead of copying it, so it has to be stopped before frames_ changes, as Free
 * and ReplaceByStill do.
 */
#include "ui/skin/base/GdiImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "framework/trace/Trace.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "ui/skin/base/ResourceTable.h"

namespace Zorv::Ui {

namespace {

// Loaded pictures and frames are converted to this format. MakeColorTransparent depends on it: it
// reads scan lines as 32-bit QRgb and undoes the premultiplication.
constexpr QImage::Format kHeldFormat = QImage::Format_ARGB32_Premultiplied;

// One axis without keeping the aspect: the image keeps its scale and is
// placed at the start, centred or at the end; a smaller destination shows
// the matching part of the image.
void PlaceAxis(int imageLength, bool center, bool alignEnd, int& start, int& end, int& sourceStart, int& sourceEnd) {
  // The source range must come in as 0 to imageLength. Centring is tested first, so it wins when
  // both placement bits are set.
  const int length = end - start;
  if (center) {
    if (length > imageLength) {
      // An image of 40 in 0..100 starts at 50 - 20 = 30 and ends at 70.
      start = (start + end) / 2 - imageLength / 2;
      end = start + imageLength;
    } else {
      // An image of 100 in a length of 40 shows its pixels 30 to 70.
      sourceStart += (imageLength - length) / 2;
      sourceEnd = sourceStart + length;
    }
  } else if (alignEnd) {
    if (length > imageLength) {
      start = end - imageLength;
    } else if (imageLength > length) {
      // The source end already is the image's end, so only the start moves: 100 pixels in a length
      // of 40 show 60 to 100.
      sourceStart += imageLength - length;
    }
  } else {
    if (length > imageLength) {
      end = start + imageLength;
    } else {
      sourceEnd = length;
    }
  }
}

// Both tests are for exact values. kImageThroughBitmap together with a centre bit gets no stretch
// bits, and neither does kImageMeasureOnly alone. Applying this twice changes nothing more, so
// Render and ComputeImagePlacement can both call it.
int NormalizedFlags(int flags) {
  if (flags == 0) return kImageDefaultPlacement;
  if (flags == kImageThroughBitmap) return kImageThroughBitmap | kImageDefaultPlacement;
  return flags;
}

// Clamping comes before the conversion, so a matrix result outside 0..1 cannot wrap round in the
// byte; 0.5 gives 127.5 and rounds to 128.
uint8_t ToChannel(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Exact comparison is enough here: zero percent in SetTransparency or SetBrightness writes exactly
// the identity's cells again.
bool IsIdentity(const ColorMatrix& matrix) { return matrix == IdentityColorMatrix(); }

// Turns milliseconds into hundredths, rounding down: 20 ms gives 2 and is kept, while 19 ms gives
// 1 and becomes 10, a tenth of a second. Zero and negative answers from the reader end up as 10
// too.
int DelayOfFrame(int milliseconds) {
  const int hundredths = milliseconds / 10;
  return hundredths < CGdiImage::kMinFrameDelay ? CGdiImage::kShortFrameDelay : hundredths;
}

// Draws `part` of `image` into `target`, smoothed when it is scaled.
void DrawPart(QPainter& painter, const QRect& target, const QImage& image, const QRect& part) {
  // Save and restore keep the smoothing hint from leaking into the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != part.size());
  painter.drawImage(target, image, part);
  painter.restore();
}

// Both the frame thread and the GUI thread call this. The static local is initialised exactly
// once, so they agree on one event number.
QEvent::Type RepaintEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

ColorMatrix IdentityColorMatrix() {
  ColorMatrix matrix{};
  for (size_t i = 0; i < 5; ++i) matrix[i][i] = 1.0f;
  return matrix;
}

QImage ApplyColorMatrix(const QImage& image, const ColorMatrix& matrix) {
  // The matrix works on plain colour values, so premultiplied pixels must be converted back first.
  const QImage source = image.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      const float channels[4] = {qRed(in[x]) / 255.0f, qGreen(in[x]) / 255.0f, qBlue(in[x]) / 255.0f,
                                 qAlpha(in[x]) / 255.0f};
      uint8_t outputs[4];
      for (size_t column = 0; column < 4; ++column) {
        // The sum starts with the offset row, then adds the four weighted inputs. With brightness
        // 20, a red of 204 gives 0.2 + 0.8 = 1.0, hence 255.
        float value = matrix[4][column];
        for (size_t row = 0; row < 4; ++row) value += channels[row] * matrix[row][column];
        outputs[column] = ToChannel(value);
      }
      out[x] = qRgba(outputs[0], outputs[1], outputs[2], outputs[3]);
    }
  }
  return result;
}

// Starts from the full destination and the whole image, then narrows one or both. A stretched axis
// keeps both ranges unchanged; with kImageKeepAspect the stretch bits are ignored and the source
// stays the whole image.
void ComputeImagePlacement(SSize imageSize, const SRect& destination, int flags, SRect& drawn, SRect& source) {
  const int imageWidth = imageSize.cx;
  const int imageHeight = imageSize.cy;
  flags = NormalizedFlags(flags);
  SRect d = destination;
  SRect s{0, 0, imageWidth, imageHeight};
  const SRect original = d;
  auto centerX = [](const SRect& r) { return (r.left + r.right) / 2; };
  auto centerY = [](const SRect& r) { return (r.top + r.bottom) / 2; };

  if (flags & kImageKeepAspect) {
    // Guards the divisions below; an image without size keeps the full destination.
    if (imageWidth > 0 && imageHeight > 0) {
      const double ratio = static_cast<double>(imageWidth) / imageHeight;
      const double scaleX = static_cast<double>(d.Width()) / imageWidth;
      const double scaleY = static_cast<double>(d.Height()) / imageHeight;
      // The smaller scale decides. An image of 200 × 100 in 100 × 100 has scales 0.5 and 1, so the
      // width stays 100 and the height becomes 100 / 2 = 50. With kImageCenterV it then moves down
      // by 50 - 25 = 25.
      if (scaleY > scaleX) {
        d.bottom = d.top + static_cast<int>(d.Width() / ratio);
      } else {
        d.right = d.left + static_cast<int>(d.Height() * ratio);
      }
    }
    // The centres are taken once, before any move.
    const int fittedX = centerX(d);
    const int fittedY = centerY(d);
    if (flags & kImageCenterV) d.Offset(0, centerY(original) - fittedY);
    if (flags & kImageCenterH) d.Offset(centerX(original) - fittedX, 0);
    // Measured from the current right edge, after any centring, so here right and bottom alignment
    // win over centring, the reverse of PlaceAxis.
    if (flags & kImageAlignRight) d.Offset(original.right - d.right, 0);
    if (flags & kImageAlignBottom) d.Offset(0, original.bottom - d.bottom);
  } else {
    if (!(flags & kImageStretchH)) {
      PlaceAxis(imageWidth, flags & kImageCenterH, flags & kImageAlignRight, d.left, d.right, s.left, s.right);
    }
    if (!(flags & kImageStretchV)) {
      PlaceAxis(imageHeight, flags & kImageCenterV, flags & kImageAlignBottom, d.top, d.bottom, s.top, s.bottom);
    }
  }
  drawn = d;
  source = s;
}

// The frame thread of an animated picture, and the child window that shows
// its frames. The thread shares only atomics and the two events with the
// GUI thread; it asks for a repaint with a posted event, coalesced so that
// a slow GUI thread is not flooded.
class CGdiImage::CAnimation {
 public:
  // `frames` must outlive this object, because only a reference is kept. The receiver is created
  // here, in the GUI thread, so that Qt delivers its posted events there.
  CAnimation(const std::vector<QImage>& frames, std::vector<int> delays, bool paused)
      : frames_(frames), delays_(std::move(delays)), pause_(Platform::CEvent::EReset::Manual, !paused) {
    receiver_ = std::make_unique<CRepaintReceiver>(*this);
  }

  ~CAnimation() {
    // The order matters. A paused thread has to be let out of its pause before it can reach the
    // wait that sees stop_, and the receiver may go only after the join, since Run posts to it.
    pause_.Set();
    stop_.Set();
    thread_.Join();
    receiver_.reset();  // drops a repaint still queued
    delete surface_.data();
  }

  bool Start() {
    return thread_.Start("ImageAnimation", [this] { Run(); });
  }

  // A pause takes hold at the top of Run's loop: the current frame finishes its delay first, and
  // resuming goes on with the next frame.
  void Pause(bool pause) {
    if (pause) {
      pause_.Reset();
    } else {
      pause_.Set();
    }
  }

  size_t Shown() const { return shown_.load(std::memory_order_acquire); }

  void Show(QWidget* target, int x, int y, QSize size) {
    // The surface is a child of one widget, so another target needs a new one. A null target just
    // removes the surface while the thread keeps running.
    if (surface_ && surface_->parentWidget() != target) delete surface_.data();
    if (target == nullptr) return;
    // Also true when the old target was destroyed and took its child with it; the QPointer is null
    // then.
    if (!surface_) surface_ = new CFrameSurface(*this, target);
    surface_->setGeometry(QRect(QPoint(x, y), size));
    surface_->raise();
    surface_->show();
  }

 private:
  class CFrameSurface final : public QWidget {
   public:
    CFrameSurface(const CAnimation& animation, QWidget* parent) : QWidget(parent), animation_(animation) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setFocusPolicy(Qt::NoFocus);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      // The index is in range because Run wraps it at the number of delays, which equals the
      // number of frames.
      painter.drawImage(0, 0, animation_.frames_[animation_.Shown()]);
    }

   private:
    const CAnimation& animation_;
  };

  // Brings the frame thread's repaint requests over to the GUI thread, so that surface_ is touched
  // only there.
  class CRepaintReceiver final : public QObject {
   public:
    explicit CRepaintReceiver(CAnimation& animation) : animation_(animation) {}
    bool event(QEvent* event) override {
      // Pairs with the frame thread's store after it made the event: Qt's
      // queue hands the event over under locks the thread sanitizer does
      // not see.
      (void)animation_.repaintPending_.load(std::memory_order_acquire);
      if (event->type() != RepaintEventType()) return QObject::event(event);
      // Cleared before the update, so a frame published from now on can post its own event.
      animation_.repaintPending_.store(false, std::memory_order_release);
      if (animation_.surface_) animation_.surface_->update();
      return true;
    }

   private:
    CAnimation& animation_;
  };

  // Each frame is shown once per round and held for its own delay; a stop
  // ends the wait at once.
  void Run() {
    size_t index = 0;
    for (;;) {
      pause_.Wait();
      // Published before the flag is checked. While a request is still queued no second one is
      // posted; the paint it leads to reads whatever index is current by then.
      shown_.store(index, std::memory_order_release);
      // Only this thread sets the flag and only the GUI thread clears it.
      if (!repaintPending_.load(std::memory_order_acquire)) {
        auto* repaint = new QEvent(RepaintEventType());
        // Set before posting: the GUI thread could otherwise handle the event first, and a late
        // store would leave the flag set with nothing queued, ending all further repaints.
        repaintPending_.store(true, std::memory_order_release);
        QCoreApplication::postEvent(receiver_.get(), repaint);
      }
      // Read before the index moves on, so the delay belongs to the frame just published.
      const int delay = delays_[index];
      index = (index + 1) % delays_.size();
      // Hundredths become milliseconds: a delay of 4 waits 40 ms. A true result means stop_ was
      // set.
      if (stop_.Wait(static_cast<uint32_t>(delay) * 10)) return;
    }
  }

  const std::vector<QImage>& frames_;  // unchanged while the animation lives
  const std::vector<int> delays_;
  Platform::CEvent pause_;  // set: running
  Platform::CEvent stop_{Platform::CEvent::EReset::Manual, false};
  std::atomic<size_t> shown_{0};
  std::atomic<bool> repaintPending_{false};
  std::unique_ptr<CRepaintReceiver> receiver_;
  // Clears itself when the target widget deletes its children, so neither Show nor the destructor
  // meets a dangling pointer.
  QPointer<CFrameSurface> surface_;
  Platform::CThread thread_;
};

CGdiImage::CGdiImage() : matrix_(IdentityColorMatrix()) {}

CGdiImage::CGdiImage(const CGdiImage& source) : CGdiImage() { Assign(source); }

CGdiImage::CGdiImage(const QImage& image) : CGdiImage() { LoadFromImage(image); }

CGdiImage& CGdiImage::operator=(const CGdiImage& source) {
  Assign(source);
  return *this;
}

CGdiImage::~CGdiImage() { Free(); }

// Always returns false, so callers can report and return in one statement. It is const, with
// lastError_ mutable, because Save is const too.
bool CGdiImage::Fail(const char* method, std::string reason) const {
  lastError_ = std::move(reason);
  ZORV_TRACE("CGdiImage::%s - %s", method, lastError_.c_str());
  return false;
}

void CGdiImage::Assign(const CGdiImage& source) {
  // Without this test, Free would empty the very picture to be copied.
  if (&source == this) return;
  Free();
  image_ = source.image_;
  frames_ = source.frames_;
  // The copy has its own vectors, so it is animated by its own StartAnimation call and does not
  // depend on the source's thread.
  delays_ = source.delays_;
}

void CGdiImage::Free() {
  resourceId_ = 0;
  // Must come before frames_ is cleared, since the frame surface would otherwise paint from an
  // empty vector. The background colour and the last error survive Free.
  StopAnimation();
  ResetColorMatrix();
  image_ = QImage();
  frames_.clear();
  delays_.clear();
}

// paused_ is reset only if an animation was running.
void CGdiImage::StopAnimation() {
  if (!animation_) return;
  animation_.reset();
  paused_ = false;
}

bool CGdiImage::LoadFromResource(int id, std::string_view type) {
  // resourceId_ is 0 while no resource is loaded, so an id of 0 also ends here.
  if (id == resourceId_) return false;
  Free();
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!FindResource(id, type, data, size) || size == 0) {
    return Fail("LoadFromResource", "no resource " + std::to_string(id) + " of type " + std::string(type));
  }
  if (!LoadFromMemory(data, size)) return false;
  // Set last, because LoadFromMemory calls Free, which zeroes it. After a failure it stays 0, so
  // the same id can be tried again.
  resourceId_ = id;
  return true;
}

bool CGdiImage::Load(const std::string& path, bool viaMemory) {
  Free();
  if (viaMemory) {
    std::string bytes;
    if (!Platform::ReadWholeFile(path, bytes, kMaxEncodedBytes)) {
      if (Platform::GetLastError() == Platform::kErrorFileTooLarge) {
        return Fail("Load", path + " holds more than " + std::to_string(kMaxEncodedBytes) + " bytes");
      }
      return Fail("Load", "cannot read " + path);
    }
    return LoadFromMemory(bytes.data(), bytes.size());
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Fail("Load", "cannot read " + path);
  return DecodeFrom("Load", file);
}

bool CGdiImage::LoadFromMemory(const void* bytes, size_t count) {
  Free();
  if (bytes == nullptr || count == 0) return Fail("LoadFromMemory", "no bytes");
  if (count > kMaxEncodedBytes) return Fail("LoadFromMemory", "more than " + std::to_string(kMaxEncodedBytes) + " bytes");
  // Wraps the caller's bytes without copying them. They need to live only until DecodeFrom
  // returns, as the decoded images own their pixels.
  const QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes), static_cast<qsizetype>(count));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return DecodeFrom("LoadFromMemory", buffer);
}

// Collects everything in locals and fills the holder only at the end. Only a failure on the first
// frame fails the load; later trouble just shortens the animation.
bool CGdiImage::DecodeFrom(const char* method, QIODevice& device) {
  QImageReader reader(&device);
  QImage first;
  if (!reader.read(&first)) return Fail(method, "cannot decode the picture: " + reader.errorString().toStdString());
  std::vector<QImage> frames{first.convertToFormat(kHeldFormat)};
  std::vector<int> delays{DelayOfFrame(reader.nextImageDelay())};
  uint64_t decodedBytes = static_cast<uint64_t>(frames.front().sizeInBytes());
  if (reader.supportsAnimation()) {
    while (frames.size() < kMaxFrames && reader.canRead()) {
      QImage frame;
      if (!reader.read(&frame)) break;  // a damaged later frame ends the animation there
      decodedBytes += static_cast<uint64_t>(frame.sizeInBytes());
      // The frame that crosses the limit is dropped. At 1000 × 1000 pixels of four bytes, 67
      // frames take 268,000,000 of the 268,435,456 bytes allowed, and the 68th is left out.
      if (decodedBytes > kMaxDecodedBytes) {
        ZORV_TRACE("CGdiImage::%s - frames beyond %zu left out: more than %llu bytes decoded", method, frames.size(),
                   static_cast<unsigned long long>(kMaxDecodedBytes));
        break;
      }
      frames.push_back(frame.convertToFormat(kHeldFormat));
      delays.push_back(DelayOfFrame(reader.nextImageDelay()));
    }
  }
  image_ = frames.front();
  // A single frame leaves frames_ empty, which is what makes IsAnimated false.
  if (frames.size() > 1) {
    frames_ = std::move(frames);
    delays_ = std::move(delays);
  }
  lastError_.clear();
  return true;
}

bool CGdiImage::LoadFromImage(const QImage& image) {
  Free();
  if (image.isNull()) return Fail("LoadFromImage", "no picture");
  image_ = image.convertToFormat(kHeldFormat);
  lastError_.clear();
  return true;
}

bool CGdiImage::LoadFromPixmap(const QPixmap& pixmap) { return LoadFromImage(pixmap.toImage()); }

size_t CGdiImage::GetShownFrame() const { return animation_ ? animation_->Shown() : 0; }

void CGdiImage::ResetColorMatrix() { matrix_ = IdentityColorMatrix(); }

// Rows are input channels, so each output column gets the same three weights: pure green gives
// 0.59 × 255, about 150, in all three. Only these nine cells are written, so transparency and
// brightness stay in force.
void CGdiImage::SetGrayscale(bool grayscale) {
  static constexpr float kWeights[3] = {0.3f, 0.59f, 0.11f};
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) {
      matrix_[row][column] = grayscale ? kWeights[row] : (row == column ? 1.0f : 0.0f);
    }
  }
}

// 25 percent gives a factor of 0.75, turning an alpha of 200 into 150. The percentage is not
// limited here; ToChannel clamps the result.
void CGdiImage::SetTransparency(int percent) { matrix_[3][3] = 1.0f - static_cast<float>(percent) / 100.0f; }

// 20 percent adds 0.2, or 51 of 255 steps; a negative value darkens.
void CGdiImage::SetBrightness(int percent) {
  for (size_t column = 0; column < 3; ++column) matrix_[4][column] = static_cast<float>(percent) / 100.0f;
}

// The null test comes before any change, so a failed edit leaves the picture and a running
// animation as they were. The colour matrix is kept.
bool CGdiImage::ReplaceByStill(const char* method, QImage image) {
  if (image.isNull()) return Fail(method, "the new picture could not be made");
  StopAnimation();
  frames_.clear();
  delays_.clear();
  image_ = std::move(image);
  return true;
}

bool CGdiImage::CropToSquareAndScale(int width, int height) {
  if (!IsLoaded()) return Fail("CropToSquareAndScale", "no picture");
  if (width <= 0 || height <= 0) return Fail("CropToSquareAndScale", "no size");
  const int side = std::min(GetWidth(), GetHeight());
  // A picture of 300 × 200 has a side of 200 and is cut from x = (300 - 200) / 2 = 50, y = 0.
  const QRect square(GetWidth() > side ? (GetWidth() - GetHeight()) / 2 : 0,
                     GetHeight() > side ? (GetHeight() - GetWidth()) / 2 : 0, side, side);
  QImage scaled(width, height, kHeldFormat);
  // A new QImage holds uninitialised pixels, and the picture is blended onto them, so they must be
  // cleared first.
  scaled.fill(Qt::transparent);
  QPainter painter(&scaled);
  DrawPart(painter, scaled.rect(), image_, square);
  painter.end();
  return ReplaceByStill("CropToSquareAndScale", std::move(scaled));
}

// Width and height are scaled independently, so the proportions may change.
bool CGdiImage::Scale(int width, int height) {
  if (!IsLoaded()) return Fail("Scale", "no picture");
  if (width <= 0 || height <= 0) return Fail("Scale", "no size");
  QImage scaled(width, height, kHeldFormat);
  scaled.fill(Qt::transparent);
  QPainter painter(&scaled);
  DrawPart(painter, scaled.rect(), image_, image_.rect());
  painter.end();
  return ReplaceByStill("Scale", std::move(scaled));
}

bool CGdiImage::Crop(const SRect& rect) {
  if (!IsLoaded()) return Fail("Crop", "no picture");
  if (rect.IsEmpty()) return Fail("Crop", "no size");
  return ReplaceByStill("Crop", image_.copy(ToQRect(rect)));
}

void CGdiImage::MakeColorTransparent(ColorRef key) {
  if (!IsLoaded()) return;
  // Shares pixels with image_ until the first scanLine call detaches it, so copies made with
  // Assign keep their colours.
  QImage image = image_;
  const QRgb wanted = ToQColor(key).rgb() & RGB_MASK;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // The held colours are multiplied by alpha, so they are compared after undoing that: pure
      // red at alpha 128 is stored as 128 but matches a key of 255.
      if ((qUnpremultiply(line[x]) & RGB_MASK) == wanted && qAlpha(line[x]) != 0) line[x] = 0;
    }
  }
  ReplaceByStill("MakeColorTransparent", std::move(image));
}

// Writes image_ as it is: the colour matrix is not applied, and of an animation only the first
// frame is saved.
bool CGdiImage::Save(const std::string& path, int format) const {
  // Indexed by EImageFileFormat, so the order must follow its numbers.
  static const char* const kFormats[] = {"bmp", "gif", "jpeg", "png", "tiff"};
  if (!IsLoaded()) return Fail("Save", "no picture");
  if (format < kImageBmp || format > kImageTiff) return Fail("Save", "no format number " + std::to_string(format));
  const QByteArray name = kFormats[format];
  // Checked before the file is opened, so an unsupported format leaves `path` untouched.
  if (!QImageWriter::supportedImageFormats().contains(name)) {
    return Fail("Save", "no writer for " + name.toStdString() + " pictures");
  }
  // A temporary file beside the target, renamed over it once complete.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return Fail("Save", "cannot write " + path);
  QImageWriter writer(&file, name);
  if (!writer.write(image_)) {
    file.cancelWriting();
    return Fail("Save", "cannot write " + path + ": " + writer.errorString().toStdString());
  }
  // The rename happens here; until then an existing file at `path` keeps its contents.
  if (!file.commit()) return Fail("Save", "cannot write " + path);
  return true;
}

QIcon CGdiImage::GetIcon() const { return IsLoaded() ? QIcon(QPixmap::fromImage(image_)) : QIcon(); }

// Like GetIcon, this uses the plain picture without the colour matrix.
QImage CGdiImage::GetBitmap() const {
  if (!IsLoaded()) return QImage();
  QImage bitmap(image_.size(), QImage::Format_RGB32);
  bitmap.fill(Qt::black);
  QPainter painter(&bitmap);
  painter.drawImage(0, 0, image_);
  return bitmap;
}

// With a changed matrix the whole picture is recomputed on every draw; with the identity the held
// pixels are shared at no cost.
QImage CGdiImage::ImageForDrawing() const { return IsIdentity(matrix_) ? image_ : ApplyColorMatrix(image_, matrix_); }

void CGdiImage::Draw(QPainter& painter) { Render(nullptr, &painter, nullptr, nullptr, kImageDefaultPlacement); }

void CGdiImage::DrawAt(QPainter& painter, int x, int y) {
  const SRect destination = SRect::FromSize(x, y, GetWidth(), GetHeight());
  Render(nullptr, &painter, &destination, nullptr, kImageDefaultPlacement);
}

void CGdiImage::DrawInRect(QPainter& painter, int x, int y, int width, int height, int flags) {
  const SRect destination = SRect::FromSize(x, y, width, height);
  Render(nullptr, &painter, &destination, nullptr, flags);
}

void CGdiImage::DrawInRect(QPainter& painter, const SRect& rect, int flags) {
  Render(nullptr, &painter, &rect, nullptr, flags);
}

void CGdiImage::DrawInRect(QPainter& painter, SRect* rect, int flags) {
  // `rect` serves as both input and output. Render copies the destination before it writes the
  // result, so the overlap does no harm. A null `rect` means the picture's own size at 0,0.
  Render(nullptr, &painter, rect, (flags & kImageMeasureOnly) ? rect : nullptr, flags);
}

void CGdiImage::RenderToBitmap(QImage& out, SRect* rect, int flags) {
  Render(&out, nullptr, rect, (flags & kImageMeasureOnly) ? rect : nullptr, flags);
}

void CGdiImage::Render(QImage* out, QPainter* painter, const SRect* destination, SRect* result, int flags) {
  // Cleared first, so an empty holder, a measuring call or a destination without reach leaves a
  // null bitmap.
  if (out != nullptr) *out = QImage();
  if (!IsLoaded()) return;
  flags = NormalizedFlags(flags);
  const SRect target = destination != nullptr ? *destination : SRect::FromSize(0, 0, GetWidth(), GetHeight());
  SRect drawn, part;
  ComputeImagePlacement(SSize{GetWidth(), GetHeight()}, target, flags, drawn, part);
  if (result != nullptr) *result = drawn;
  if (flags & kImageMeasureOnly) return;

  QImage surface;
  QPainter surfacePainter;
  if (out != nullptr) {
    // The bitmap reaches from 0,0 to the destination's far corner.
    if (target.right <= 0 || target.bottom <= 0) return;
    // A destination from (10,10) to (110,60) gives a bitmap of 110 × 60 with background colour in
    // the margin.
    surface = QImage(target.right, target.bottom, QImage::Format_RGB32);
    surface.fill(ToQColor(backColor_));
    surfacePainter.begin(&surface);
    painter = &surfacePainter;
  }
  if (painter == nullptr) return;

  const QImage picture = ImageForDrawing();
  if (flags & kImageThroughBitmap) {
    // The picture flattened onto the background colour first, then its
    // part stretched onto the destination.
    QImage flat(picture.size(), QImage::Format_RGB32);
    // Flattening before scaling means opaque pixels are interpolated, and what was behind the
    // destination no longer shows through transparent parts.
    flat.fill(ToQColor(backColor_));
    QPainter flatPainter(&flat);
    flatPainter.drawImage(0, 0, picture);
    flatPainter.end();
    DrawPart(*painter, ToQRect(drawn), flat, ToQRect(part));
  } else {
    DrawPart(*painter, ToQRect(drawn), picture, ToQRect(part));
  }
  if (out != nullptr) {
    // The painter must let go of the surface before it is moved out.
    surfacePainter.end();
    *out = std::move(surface);
  }
}

void CGdiImage::StartAnimation(QWidget* target, int x, int y) {
  if (!IsAnimated()) return;
  if (!animation_) {
    // Kept in a local until the thread runs, so a failed start leaves animation_ null and a later
    // call tries again. paused_ is passed on, so a pause asked for beforehand holds the first
    // frame.
    auto animation = std::make_unique<CAnimation>(frames_, delays_, paused_);
    if (!animation->Start()) {
      Fail("StartAnimation", "no frame thread: " + std::to_string(Platform::GetLastError()));
      return;
    }
    animation_ = std::move(animation);
  }
  animation_->Show(target, x, y, image_.size());
}

void CGdiImage::PauseAnimation(bool pause) {
  if (!IsAnimated()) return;
  // Only a change is passed to the thread. Without a running animation the wish is just remembered
  // for StartAnimation.
  if (animation_ && pause != paused_) animation_->Pause(pause);
  paused_ = pause;
}

}  // namespace Zorv::Ui
