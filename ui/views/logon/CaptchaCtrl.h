// CCaptchaCtrl: the picture of distorted letters on the new-account page.
// The user copies the letters into a field before an account can be
// registered. The control makes up the text, draws it into an image of its
// own with one font, angle and colour per letter and crossing lines, and
// keeps only the MD5 digest of the lower-cased text for the check, never
// the text itself. The check runs on the client and keeps out typing
// robots that do not read images; it is no protection for the service.
//
// Dialog templates place it by its class name, "ZorvCaptchaCtrl":
//
//   captcha_.SubclassItem(1698, page.GetId());
//   captcha_.NewText(6);               // the next paint makes text and image
//   ... captcha_.Verify(typed)         // case is ignored
//
// Its letters come from the system's random source. The letters o, O, l,
// L, i, I (too like digits) and z never occur. GUI thread only.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/skin/controls/CustomCtrl.h"

namespace Zorv::Views {

class CCaptchaCtrl : public Ui::CCustomCtrl {
 public:
  static constexpr const char* kClassName = "ZorvCaptchaCtrl";
  static constexpr int kLetterSpacing = 5;
  static constexpr int kLines = 10;
  using Random = std::function<uint32_t()>;

  // A letter's look: its face, height and weight, angle in tenths of a
  // degree, and colour.
  struct SLetterStyle {
    std::string face;
    int height = 0;
    int weight = 0;
    int escapement = 0;
    uint32_t color = 0;
  };

  // `random` (tests) replaces the system's random source.
  explicit CCaptchaCtrl(Random random = {});

  void NewText(int length);
  // True when the typed text, lower-cased, has the stored digest; false
  // while no image was drawn.
  bool Verify(std::string typed) const;
  bool HasImage() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }
  const std::vector<SLetterStyle>& Styles() const { return styles_; }

  // The letters and styles as the control draws them from `random`.
  static std::string MakeText(int length, const Random& random);
  static std::vector<SLetterStyle> MakeStyles(int length, const Random& random);

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  void OnDestroy() override;

 private:
  void MakeImage(const std::string& text);

  Random random_;
  std::vector<SLetterStyle> styles_;
  int length_ = 6;
  std::string digest_;  // empty until drawn
  QImage image_;
};

}  // namespace Zorv::Views
