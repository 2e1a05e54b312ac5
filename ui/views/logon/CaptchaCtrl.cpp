/*
 * Makes a picture of random letters and later compares typed text with it. The work is put off
 * until painting: NewText only drops the old digest and image, and the next OnPaint picks the
 * letters, draws them and stores the digest. Later paints scale the same image to the control, so
 * the text stays until NewText or until the image is lost. Verify fails as long as no paint has
 * followed NewText. Letters, styles and lines all draw from the one random source, in a fixed
 * order.
 */
#include "ui/views/logon/CaptchaCtrl.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <random>

#include "framework/util/MD5Checksum.h"
#include "ui/platform/Color.h"
#include "ui/platform/Painter.h"

namespace Zorv::Views {

namespace {

constexpr const char* kFaces[] = {"Arial",
                                  "Arial Black",
                                  "Comic Sans MS",
                                  "Courier New",
                                  "Georgia",
                                  "Impact",
                                  "Lucida Console",
                                  "Lucida Sans Unicode",
                                  "Microsoft Sans Serif",
                                  "Palatino Linotype",
                                  "Roman",
                                  "Script",
                                  "Tahoma",
                                  "Times New Roman",
                                  "Trebuchet MS",
                                  "Verdana",
                                  "Estrangelo Edessa",
                                  "Frankling Gothic Medium",
                                  "Italic",
                                  "Gautami",
                                  "Latha",
                                  "MV Boli",
                                  "Tunga"};
// Derived from the table, so that a face added there is drawn by MakeStyles without another
// change.
constexpr int kFaceCount = sizeof(kFaces) / sizeof(kFaces[0]);
// Letters too like a digit or each other.
constexpr const char* kExcluded = "oOlLiI";

// A device of its own for each call: a captcha asks a few times, and a
// device kept per thread would take its 5 KB in every thread of the process.
uint32_t SystemRandom() {
  std::random_device device;
  return device();
}

// Changes only ASCII letters, whatever the locale. MakeImage and Verify must both use it, or their
// digests would not match.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Red is in the lowest byte and blue in the third: 0x0A0A82 becomes red 130, green 10, blue 10.
QColor ToQColor(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

// Used for measuring and for drawing alike, so that a letter fits the cell computed for it. The
// height is in pixels, independent of the screen's resolution.
QFont FontOf(const CCaptchaCtrl::SLetterStyle& style) {
  QFont font{QString::fromStdString(style.face)};
  font.setPixelSize(style.height);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 1, 1000)));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// `count` lines across the image at random places in equal bands.
void DrawLines(QPainter& painter, const QSize& size, int count, const QColor& color,
               const CCaptchaCtrl::Random& random) {
  painter.setPen(QPen(color, 1));
  // With height 120 and 10 lines the band is 10: the first line falls on rows 5 to 14, the last on
  // 95 to 104. The minimum of 1 keeps the remainder below from dividing by zero in a tiny image.
  const int rowBand = std::max(1, size.height() / (count + 1));
  for (int i = 0; i < count; ++i) {
    const int y = i * rowBand + rowBand / 2 + static_cast<int>(random() % static_cast<uint32_t>(rowBand));
    painter.drawLine(0, y, size.width() - 1, y);
  }
  const int columnBand = std::max(1, size.width() / (count + 1));
  for (int i = 0; i < count; ++i) {
    const int x = i * columnBand + columnBand / 2 + static_cast<int>(random() % static_cast<uint32_t>(columnBand));
    painter.drawLine(x, 0, x, size.height() - 1);
  }
}

}  // namespace

// An empty function selects the system's source, so random_ can be called without a test.
CCaptchaCtrl::CCaptchaCtrl(Random random)
    : CCustomCtrl(kClassName), random_(random ? std::move(random) : Random(SystemRandom)) {}

std::string CCaptchaCtrl::MakeText(int length, const Random& random) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    char c = 0;
    do {
      c = static_cast<char>(random() % 57 + 65);  // 'A' to 'y'
    } while ((c >= 91 && c <= 96) || std::strchr(kExcluded, c) != nullptr);
    text += c;
  }
  return text;
}

// Takes six draws for each letter: face, height, weight, angle, one unused, colour. A test with a
// scripted source depends on this order.
std::vector<CCaptchaCtrl::SLetterStyle> CCaptchaCtrl::MakeStyles(int length, const Random& random) {
  std::vector<SLetterStyle> styles;
  for (int i = 0; i < length; ++i) {
    SLetterStyle style;
    style.face = kFaces[random() % kFaceCount];
    // Height and weight each lie between 90 and 119.
    style.height = static_cast<int>(random() % 30) + 90;
    style.weight = static_cast<int>(random() % 30) + 90;
    // The first letter leans back, the last forward, the others either way.
    const int draw = static_cast<int>(random() & 0x7FFF);
    (void)random();  // the orientation's draw: Qt turns the letter by its escapement alone
    // In tenths of a degree. A draw of 1000 gives 100 for the first letter, -100 for the last and
    // -50 for one between. A single letter counts as the first.
    if (i == 0) {
      style.escapement = draw % 150;
    } else if (i == length - 1) {
      style.escapement = -draw % 150;
    } else {
      style.escapement = draw % 300 - 150;
    }
    // Green and blue are c and red is c + 120, at most 239, so each part fits its byte and the
    // letter is always reddish.
    const uint32_t c = random() % 120;
    style.color = (c + 120) | (c << 8) | (c << 16);
    styles.push_back(style);
  }
  return styles;
}

void CCaptchaCtrl::NewText(int length) {
  // At least one letter, so that the next paint has something to draw.
  length_ = std::max(1, length);
  digest_.clear();
  image_ = QImage();
  styles_.clear();
  Invalidate();
}

// Works on its own copy of the typed text and changes no state, so the same picture can be tried
// again.
bool CCaptchaCtrl::Verify(std::string typed) const {
  if (digest_.empty() || typed.empty()) return false;
  typed = Lower(std::move(typed));
  std::string digest;
  Ng::Md5Text(typed, digest);
  return digest == digest_;
}

void CCaptchaCtrl::MakeImage(const std::string& text) {
  // The styles come first, because measuring needs each letter's font, and the image's size must
  // be known before anything is drawn.
  styles_ = MakeStyles(static_cast<int>(text.size()), random_);
  // Each letter measured alone in its font, 5 pixels after each.
  std::vector<QSize> sizes;
  int width = 0, height = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const QFontMetrics metrics(FontOf(styles_[i]));
    const QSize size(metrics.horizontalAdvance(QChar(text[i])), metrics.height());
    sizes.push_back(size);
    // Letters 60 and 50 wide give 65 + 55 = 120, with the spacing after the last one included.
    width += size.width() + kLetterSpacing;
    height = std::max(height, size.height());
  }
  // An image without width or height would be null and could not be painted on.
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The blue lines lie beneath the letters, the red ones drawn at the end cross over them.
  DrawLines(painter, image.size(), kLines, QColor(0, 0, 255), random_);
  int x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const QFont font = FontOf(styles_[i]);
    // Saved for each letter, so that the rotation does not add up over the following ones.
    painter.save();
    painter.setFont(font);
    painter.setPen(ToQColor(styles_[i].color));
    // Turned about the letter's middle, so that it stays in its cell.
    const QPointF middle(x + sizes[i].width() / 2.0, height / 2.0);
    painter.translate(middle);
    // Positive escapement turns anticlockwise but QPainter turns clockwise, hence the minus sign:
    // 100 becomes -10 degrees.
    painter.rotate(-styles_[i].escapement / 10.0);
    painter.translate(-middle);
    painter.drawText(QRect(x, 0, sizes[i].width(), height), Qt::AlignCenter | Qt::TextSingleLine,
                     QString(QChar(text[i])));
    painter.restore();
    x += sizes[i].width() + kLetterSpacing;
  }
  DrawLines(painter, image.size(), kLines, QColor(255, 0, 0), random_);
  // The painter must let go of the image before it is moved away.
  painter.end();
  image_ = std::move(image);
  Ng::Md5Text(Lower(text), digest_);
}

bool CCaptchaCtrl::OnPaint(Ui::CPainter& dc) {
  // The digest is empty after NewText and the image is null after OnDestroy; either one leads to
  // new letters and a new digest.
  if (digest_.empty() || image_.isNull()) {
    std::string text = MakeText(length_, random_);
    MakeImage(text);
    std::fill(text.begin(), text.end(), '\0');
  }
  const Ui::SRect client = GetClientRect();
  QPainter& painter = dc.Qt();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(client.left, client.top, client.Width(), client.Height()), image_);
  // Drawn after the image, which fills the client area and would cover the edge.
  dc.Draw3dRect(client, Ui::GetSysColor(Ui::ESysColor::kBtnShadow), Ui::GetSysColor(Ui::ESysColor::kBtnHighlight));
  return true;
}

void CCaptchaCtrl::OnDestroy() {
  // Only the image goes. The digest stays, so Verify still answers for the last text after the
  // window is gone.
  image_ = QImage();
  CCustomCtrl::OnDestroy();
}

}  // namespace Zorv::Views
